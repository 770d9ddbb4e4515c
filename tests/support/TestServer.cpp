/*
 * Runs an HTTPS server on loopback whose replies can be delayed, dripped, cut, reset or endless.
 * An acceptor thread gives each connection its own worker, which does the TLS handshake, reads one
 * request, records it, picks a handler or the default reply, and sends it through send_reply.
 * Tests change replies and read counters from their own thread, so that state sits behind one
 * mutex. Destruction sets a stop flag, shuts down open connections and wakes the acceptor before
 * joining the threads. The certificates are generated in memory and shared by the servers of the
 * process.
 */
#include "TestServer.h"

#include <QHash>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// ---- Certificates ---------------------------------------------------------------------------

struct KeyDeleter { void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); } };
struct CertDeleter { void operator()(X509 *cert) const { X509_free(cert); } };
struct BioDeleter { void operator()(BIO *bio) const { BIO_free(bio); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

constexpr long kValidityDays = 365L * 80;   // far beyond any test run

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr make_key()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

// Builds the extension from its text form and appends it. X509_add_ext stores a copy, so the local
// one is freed here. On failure the exception text carries the value that was refused.
void add_extension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A CA when issuer is null (self-signed), otherwise a server certificate for `san`.
CertPtr make_certificate(EVP_PKEY *key, const char *common_name, X509 *issuer, EVP_PKEY *issuer_key,
                         const char *san)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509 *x = cert.get();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);

    // 63 random bits keep the serial positive and within eight bytes, and make a clash between
    // certificates of one issuer very unlikely.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x));

    // Valid from 24 hours before now, so a clock slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x), -24L * 3600);
    X509_time_adj_ex(X509_getm_notAfter(x), kValidityDays, 0, nullptr);
    X509_set_pubkey(x, key);

    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Quorvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0);
    const bool is_ca = issuer == nullptr;
    X509_set_issuer_name(x, is_ca ? name : X509_get_subject_name(issuer));

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // For a CA, issuer and subject are the same certificate, the one still being built.
    X509V3_set_ctx(&ctx, is_ca ? x : issuer, x, nullptr, nullptr, 0);
    add_extension(x, &ctx, NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(x, &ctx, NID_key_usage,
                  is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // Must precede the authority key identifier: a self-signed CA takes that value from its own
    // subject key identifier, which has to exist by then.
    add_extension(x, &ctx, NID_subject_key_identifier, "hash");
    add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!is_ca) {
        add_extension(x, &ctx, NID_ext_key_usage, "serverAuth");
        add_extension(x, &ctx, NID_subject_alt_name, san);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's size, hence the test for more than 0.
    check(X509_sign(x, is_ca ? key : issuer_key, EVP_sha256()) > 0, "sign");
    return cert;
}

QByteArray to_pem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The pointer leads into the BIO's own memory, so the bytes are copied before bio is destroyed
    // on return.
    return QByteArray(data, int(size));
}

struct Identity
{
    KeyPtr key;
    CertPtr cert;
};

// Made once per process: key generation is the slow part, and every server of a run shares
// the same trusted CA so a client configured once trusts them all.
struct Certificates
{
    Identity ca;
    Identity untrusted_ca;
    Identity trusted;
    Identity wrong_host;
    Identity unknown_ca;
    QByteArray ca_pem;

    // Each server certificate varies one thing. trusted and wrong_host share an issuer but differ
    // in names; unknown_ca carries the same names as trusted but comes from the second CA. ca_pem
    // holds just the first CA, so a client given it rejects unknown_ca for its issuer and
    // wrong_host for its name.
    Certificates()
    {
        ca.key = make_key();
        ca.cert = make_certificate(ca.key.get(), "Quorvane Test CA", nullptr, nullptr, nullptr);
        untrusted_ca.key = make_key();
        untrusted_ca.cert = make_certificate(untrusted_ca.key.get(), "Untrusted Test CA", nullptr,
                                             nullptr, nullptr);
        const char *local_names = "DNS:localhost,IP:127.0.0.1";
        trusted.key = make_key();
        trusted.cert = make_certificate(trusted.key.get(), "localhost", ca.cert.get(), ca.key.get(),
                                        local_names);
        wrong_host.key = make_key();
        wrong_host.cert = make_certificate(wrong_host.key.get(), "wrong.example", ca.cert.get(),
                                           ca.key.get(), "DNS:wrong.example");
        unknown_ca.key = make_key();
        unknown_ca.cert = make_certificate(unknown_ca.key.get(), "localhost", untrusted_ca.cert.get(),
                                           untrusted_ca.key.get(), local_names);
        ca_pem = to_pem(ca.cert.get());
    }

    const Identity &server(TestServer::Certificate which) const
    {
        switch (which) {
        case TestServer::Certificate::Trusted: return trusted;
        case TestServer::Certificate::WrongHost: return wrong_host;
        case TestServer::Certificate::UnknownCa: return unknown_ca;
        }
        return trusted;
    }
};

const Certificates &certificates()
{
    // Initialisation of a local static is thread-safe, and if the constructor throws, the next
    // call tries again.
    static const Certificates instance;
    return instance;
}

// ---- HTTP helpers ---------------------------------------------------------------------------

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 204: return QByteArrayLiteral("No Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 303: return QByteArrayLiteral("See Other");
    case 304: return QByteArrayLiteral("Not Modified");
    case 307: return QByteArrayLiteral("Temporary Redirect");
    case 308: return QByteArrayLiteral("Permanent Redirect");
    case 400: return QByteArrayLiteral("Bad Request");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Status");
    }
}

// Splits a request head into method, target and headers. The first line must have exactly three
// space-separated parts, though the third is not kept. A header line without a colon, or with
// nothing before it, fails the parse; by then request may be partly filled, so callers must drop
// it on false.
bool parse_request(const QByteArray &head, TestServer::Request *request)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3)
        return false;
    request->method = first.at(0);
    request->target = first.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        // Names keep the case the client sent; values lose surrounding white space. "Host: a"
        // becomes the pair "Host" and "a".
        request->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
}

constexpr int kMaxRequestHead = 64 * 1024;

}  // namespace

// ---- Server ---------------------------------------------------------------------------------

struct TestServer::Private
{
    const Certificates &certs = certificates();
    SSL_CTX *ctx = nullptr;
    int listen_fd = -1;
    // The acceptor polls the read end beside the listener; the destructor writes one byte to end a
    // poll that has no timeout.
    int wake_pipe[2] = {-1, -1};
    quint16 port = 0;

    // Guards the fields from stopping to resumed_handshakes. ctx, listen_fd, wake_pipe and port
    // are set before the acceptor starts and stay fixed until the threads are joined, so they are
    // read without it.
    mutable std::mutex mutex;
    std::condition_variable stop_signal;
    bool stopping = false;
    // Descriptors of live connections: accept_loop adds them, finish removes them, and the
    // destructor shuts down those still present.
    std::set<int> open_fds;
    // One thread per connection. Finished ones are joined as new connections come, so that a
    // run of many thousand requests does not pile up the stacks of ended threads.
    struct Worker
    {
        std::thread thread;
        bool done = false;   // guarded by mutex
    };
    // A list, because each worker's thread holds a reference to its own element, which must stay
    // put while others are added or erased.
    std::list<Worker> workers;
    QHash<QByteArray, Handler> handlers;
    Reply default_reply;
    QList<Request> requests;
    int full_handshakes = 0;
    int resumed_handshakes = 0;

    std::thread acceptor;

    void accept_loop();
    void join_finished_workers();   // with mutex held
    void serve(int fd);
    void send_reply(SSL *ssl, int fd, const Reply &reply);
    // Sleeps up to ms; false when the server is stopping.
    bool pause(int ms);
    void hold_until_stopped();
    void finish(SSL *ssl, int fd, bool clean, bool reset);
};

TestServer::TestServer(Certificate certificate)
    : d(std::make_unique<Private>())
{
    d->default_reply.status = 404;
    d->default_reply.body = QByteArrayLiteral("not found\n");

    d->ctx = SSL_CTX_new(TLS_server_method());
    check(d->ctx != nullptr, "SSL_CTX_new");
    const Identity &identity = d->certs.server(certificate);
    // The certificate goes in before the key, so that loading the key also checks that the two
    // belong together.
    check(SSL_CTX_use_certificate(d->ctx, identity.cert.get()) == 1, "use certificate");
    check(SSL_CTX_use_PrivateKey(d->ctx, identity.key.get()) == 1, "use key");

    d->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(d->listen_fd >= 0, "socket");
    const int one = 1;
    ::setsockopt(d->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname reads it back below.
    address.sin_port = 0;
    check(::bind(d->listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "bind");
    check(::listen(d->listen_fd, 64) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(d->listen_fd, reinterpret_cast<sockaddr *>(&address), &length);
    d->port = ntohs(address.sin_port);
    check(::pipe2(d->wake_pipe, O_CLOEXEC) == 0, "pipe");

    // Started last, since the thread uses the listener, the pipe and the TLS context at once.
    d->acceptor = std::thread([p = d.get()] { p->accept_loop(); });
}

TestServer::~TestServer()
{
    {
        // Setting the flag and shutting down the sockets under one lock leaves no gap: accept_loop
        // registers a connection before this block, or sees stopping after it and closes the new
        // descriptor.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
        // Wakes every thread blocked in a read or write on a client connection.
        for (int fd : d->open_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    d->stop_signal.notify_all();
    const char byte = 'x';
    (void)!::write(d->wake_pipe[1], &byte, 1);
    d->acceptor.join();
    // The acceptor has ended, so no worker is added any more.
    for (Private::Worker &worker : d->workers)
        worker.thread.join();
    ::close(d->listen_fd);
    ::close(d->wake_pipe[0]);
    ::close(d->wake_pipe[1]);
    // Freed after the joins because workers create their SSL objects from it.
    SSL_CTX_free(d->ctx);
}

quint16 TestServer::port() const
{
    return d->port;
}

QString TestServer::base_url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(d->port);
}

QString TestServer::localhost_url() const
{
    return QStringLiteral("https://localhost:%1").arg(d->port);
}

QByteArray TestServer::ca_pem()
{
    return certificates().ca_pem;
}

void TestServer::set_reply(const QByteArray &target, const Reply &reply)
{
    // A fixed reply is stored as a handler that ignores its argument, so the latest set_reply or
    // set_handler for a target replaces the earlier one.
    set_handler(target, [reply](const QByteArray &) { return reply; });
}

void TestServer::set_handler(const QByteArray &target, Handler handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->handlers.insert(target, std::move(handler));
}

void TestServer::set_default_reply(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->default_reply = reply;
}

QList<TestServer::Request> TestServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

int TestServer::full_handshakes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->full_handshakes;
}

int TestServer::resumed_handshakes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->resumed_handshakes;
}

int TestServer::request_count(const QByteArray &target) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Targets are compared byte for byte, query included: "/a" and "/a?x=1" are counted apart.
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(),
                             [&](const Request &request) { return request.target == target; }));
}

void TestServer::Private::accept_loop()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is looked at first, so a stop wins over a connection waiting at the same
        // moment.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Held until the worker is registered and its thread assigned, so the destructor finds
        // both the descriptor and the worker, or neither.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        join_finished_workers();
        open_fds.insert(fd);
        Worker &worker = workers.emplace_back();
        // The new thread marks itself done under the lock, so never before `thread` is set here.
        worker.thread = std::thread([this, fd, &worker] {
            serve(fd);
            std::lock_guard<std::mutex> done_lock(mutex);
            worker.done = true;
        });
    }
}

void TestServer::Private::join_finished_workers()
{
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done) {
            // Past its last use of the lock: the join waits only for the thread's return.
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool TestServer::Private::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the predicate's value, so a plain timeout gives false and pause true. With
    // ms 0 it merely tests the flag.
    return !stop_signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void TestServer::Private::hold_until_stopped()
{
    std::unique_lock<std::mutex> lock(mutex);
    stop_signal.wait(lock, [this] { return stopping; });
}

// Ends a connection: optional close_notify, then the SSL object, then the socket. SSL_set_fd
// leaves the descriptor with the caller, so SSL_free does not close it and it is closed here.
void TestServer::Private::finish(SSL *ssl, int fd, bool clean, bool reset)
{
    if (clean)
        SSL_shutdown(ssl);   // close_notify, so a body ended by the close reads as complete
    SSL_free(ssl);
    if (reset) {
        // Lingering for zero seconds makes close send a TCP reset instead of an orderly end.
        const linger abort_on_close = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }
    {
        // Out of the set before close, so the destructor never shuts down a reused number.
        std::lock_guard<std::mutex> lock(mutex);
        open_fds.erase(fd);
    }
    ::close(fd);
}

// Runs on the connection's own thread. Every return path, send_reply's included, goes through
// finish exactly once, which releases ssl and fd; neither may be used afterwards.
void TestServer::Private::serve(int fd)
{
    // A client that hangs up makes writes raise SIGPIPE; blocked here, it becomes EPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        finish(ssl, fd, false, false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The conditional yields one of the two counters itself, and that one is incremented.
        ++(SSL_session_reused(ssl) ? resumed_handshakes : full_handshakes);
    }

    QByteArray head;
    char buffer[4096];
    while (!head.contains("\r\n\r\n")) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // The size is tested before the append, so head can reach 65536 + 4096 = 69632 bytes; if
        // the blank line is still missing then, the next read ends the connection.
        if (n <= 0 || head.size() > kMaxRequestHead) {
            finish(ssl, fd, false, false);
            return;
        }
        head.append(buffer, n);
    }
    // Keeps the last header's line break and drops the blank line with anything after it, so a
    // request body is ignored.
    head.truncate(head.indexOf("\r\n\r\n") + 2);

    Request request;
    if (!parse_request(head, &request)) {
        finish(ssl, fd, false, false);
        return;
    }
    Handler handler;
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the reply goes out, so a test that has received an answer finds its
        // request in the list.
        requests.append(request);
        handler = handlers.value(request.target);
        reply = default_reply;
    }
    // Called without the lock, so a handler may use the server's own methods without deadlock.
    // Connections run in parallel, so one handler may be called from several threads at once.
    if (handler)
        reply = handler(request.target);
    send_reply(ssl, fd, reply);
}

void TestServer::Private::send_reply(SSL *ssl, int fd, const Reply &reply)
{
    // Without partial writes enabled, a blocking SSL_write reports success once the whole buffer
    // is written, so any other count is a failure.
    auto send = [ssl](const QByteArray &bytes) {
        return bytes.isEmpty() || SSL_write(ssl, bytes.constData(), bytes.size()) == bytes.size();
    };

    if (reply.delay_headers_ms > 0 && !pause(reply.delay_headers_ms)) {
        finish(ssl, fd, false, false);
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reason_phrase(reply.status) : reply.reason) + "\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (reply.send_content_length)
        head += "Content-Length: "
                + QByteArray::number(reply.announced_length >= 0 ? reply.announced_length
                                                                 : qint64(reply.body.size()))
                + "\r\n";
    head += "Connection: close\r\n\r\n";

    // Repeats the body until the client leaves or the server stops; pause(0) checks for the stop
    // between pieces. The end comes without close_notify.
    if (reply.endless) {
        const QByteArray piece = reply.chunked
            ? QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n"
            : reply.body;
        bool sending = send(head);
        while (sending && !piece.isEmpty() && pause(0))
            sending = send(piece);
        finish(ssl, fd, false, false);
        return;
    }

    const bool dripping = reply.drip_delay_ms > 0;
    // At least 1, so that the loop's offset advances. Without a drip the whole body is a single
    // piece.
    const int piece_size = dripping ? std::max(1, reply.drip_piece) : std::max(1, int(reply.body.size()));
    const bool cut = reply.stall_after_bytes >= 0;
    // How many body bytes may leave. A cut at 0 sends the head alone; one beyond the body's end
    // sends it whole, yet still takes the cut path below.
    const int allowance = cut ? std::min(reply.stall_after_bytes, int(reply.body.size())) : int(reply.body.size());

    // Without a drip the head and the first piece leave together, as a real server's would.
    QByteArray pending = head;
    bool ok = true;
    int sent = 0;
    // A 10-byte body dripped in pieces of 4 leaves as the head with 4 bytes, then 4, then 2, with
    // a pause before the second and third. The last piece stays in pending for the send after the
    // loop.
    for (int offset = 0; ok && offset < reply.body.size() && sent < allowance; offset += piece_size) {
        if (offset > 0 && dripping) {
            ok = send(pending) && pause(reply.drip_delay_ms);
            pending.clear();
            if (!ok)
                break;
        }
        const int piece = std::min(piece_size, int(reply.body.size()) - offset);
        // With chunks of 4 and a cut after 6 bytes, the second chunk announces 4 but carries 2 and
        // gets no closing line break, so the client sees it as unfinished.
        const int part = std::min(piece, allowance - sent);
        if (reply.chunked)
            pending += QByteArray::number(piece, 16) + "\r\n";
        pending += reply.body.mid(offset, part);
        sent += part;
        if (part == piece && reply.chunked)
            pending += "\r\n";
    }
    // A cut body never gets its last chunk: whatever follows the cut is withheld.
    if (ok && reply.chunked && !cut)
        pending += "0\r\n\r\n";
    ok = ok && send(pending);

    if (!ok) {
        finish(ssl, fd, false, false);
        return;
    }
    // After a cut the connection is reset, closed with close_notify, or held open until the server
    // stops, in that order of precedence.
    if (cut) {
        if (reply.reset_after_body_bytes) {
            finish(ssl, fd, false, true);
            return;
        }
        if (reply.close_after_bytes) {
            finish(ssl, fd, true, false);
            return;
        }
        hold_until_stopped();
        finish(ssl, fd, false, false);
        return;
    }
    finish(ssl, fd, true, false);
}

TestServer::Reply reply_with(const QByteArray &body, int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    TestServer::Reply reply;
    reply.status = status;
    reply.headers = headers;
    reply.body = body;
    return reply;
}
