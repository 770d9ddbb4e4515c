/*
 * Runs HttpClient against a TestServer on loopback over TLS and checks the outcome from both ends:
 * the result and body the caller gets, and the requests and handshakes the server counted. A test
 * typically scripts a Reply for a path, takes its options from trusting_test_ca(), calls get()
 * with a byte array or a chunk handler, and compares. The server must have its reply before get()
 * is called, because get() returns only when the request is over. Two kinds of state outlive a
 * single test: the proxy variables of the environment, cleared before the first test and after
 * each proxy row, and what libcurl sets up once per process, which the descriptor count has to
 * allow for.
 */
#include "HttpClient.h"
#include "PatchList.h"
#include "TestServer.h"
#include "ConnectionCache.h"

#include <QScopeGuard>
#include <QtTest>

#include <curl/curl.h>

#include <netinet/in.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

using Error = HttpClient::Error;
using Reply = TestServer::Reply;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// QFETCH and addColumn carry values through QVariant, so a type used as a test column has to be
// declared here first. The aliases Error and Reply name the same types and need no declaration of
// their own.
Q_DECLARE_METATYPE(HttpClient::Error)
Q_DECLARE_METATYPE(TestServer::Reply)
Q_DECLARE_METATYPE(TestServer::Certificate)

namespace QTest {
// QCOMPARE looks for this specialization to print the two values when they differ; without it a
// failure would not name the errors. QtTest frees the returned text with delete[], which is why it
// is a copy made by qstrdup and not the literal itself.
template<>
char *toString(const HttpClient::Error &error)
{
    // Indexed by the enumerator's value, so the names must stay in the order of HttpClient::Error
    // and grow together with it.
    static const char *const names[] = {"None",     "Network",   "Tls",       "Timeout", "HttpStatus", "Redirect",
                                        "ShortBody", "Cancelled", "Aborted", "TooLarge", "Setup"};
    return qstrdup(names[int(error)]);
}
}  // namespace QTest

namespace {

// The time-out is an argument because the tests need different ones: 1 s where a wait is meant to
// run out or be outlasted, 30 s in cancel() so that the time-out cannot be mistaken for the
// cancellation, and 10 s elsewhere.
HttpClient::Options trusting_test_ca(int timeout_seconds = 10)
{
    HttpClient::Options options;
    options.timeout_seconds = timeout_seconds;
    options.extra_ca_pem = TestServer::ca_pem();
    return options;
}

// Bytes of every value, so that nothing text-specific (line ends, NULs) goes unnoticed.
QByteArray sample_body(int size)
{
    QByteArray body(size, Qt::Uninitialized);
    // Adding i / 251 keeps the pattern from repeating every 256 bytes, so a block that is lost,
    // doubled or moved shows up in a comparison. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff
    // = 1; without the added term it would be 0 again.
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 7 + i / 251) & 0xff);
    return body;
}

Reply ok_reply(const QByteArray &body)
{
    Reply reply;
    reply.body = body;
    return reply;
}

// The body is there on purpose: a test that compares the final body, or counts handler calls,
// fails if the text of a redirect is ever handed to the caller.
Reply redirect_to(const QByteArray &location, int status = 302)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    reply.body = "moved";
    return reply;
}

// Both initTestCase() and proxy_from_environment() clear exactly these names. A new proxy row that
// sets another variable needs it added here, or its value stays set for the tests that follow.
const char *const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                       "http_proxy",  "no_proxy",    "NO_PROXY"};

// A loopback port with nothing listening: connections to it are refused at once.
quint16 closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    // The port is left at 0, which makes bind() pick a free one; getsockname() then reads the
    // number back. There is no listen(), and the socket is closed before the number is returned.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Counts this process's descriptors through /proc. Sockets and pipes appear there as links whose
// target is no real path, and QDir lists those only with the System filter. Only the difference
// between two counts means anything, not a count by itself.
int open_descriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

// Compared as a whole list, so the order and spelling of the names matter as much as the values.
// Host is left out because its value depends on the server's port; callers put it in front or skip
// the first header.
const Headers &expected_request_headers_without_host()
{
    static const Headers headers = {
        {"User-Agent", "Quorvane/3.0"}, {"Accept-Encoding", "identity"}, {"Connection", "close"}};
    return headers;
}

}  // namespace

// QtTest runs each private slot as a test. Where a slot has a partner with the suffix _data, the
// partner runs first and the test is repeated once for each row it added, with QFETCH reading the
// columns by name. The column names and types in both must therefore agree. Each run builds its
// own TestServer, so recorded requests do not carry over from row to row.
class TestHttpClient final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot by its name, once, before the first test.
    void initTestCase()
    {
        // Every test talks to loopback directly; a proxy set for the machine must not interfere.
        for (const char *name : kProxyVariables)
            qunsetenv(name);
    }

    // With the worker's session cache each later connection resumes the session of an earlier one
    // (an abbreviated handshake); without it every request pays a full handshake. Either way each
    // request has a connection, and a handshake, of its own.
    void tls_session_resumed_data()
    {
        QTest::addColumn<bool>("with_cache");
        QTest::newRow("with the worker's cache") << true;
        QTest::newRow("without") << false;
    }
    void tls_session_resumed()
    {
        QFETCH(bool, with_cache);
        TestServer server;
        server.set_reply("/file", ok_reply("body"));
        // The options keep only a pointer to the cache, so it is declared ahead of them and the
        // client and outlives both.
        ConnectionCache cache;
        QVERIFY(cache.handle() != nullptr);
        HttpClient::Options options = trusting_test_ca();
        if (with_cache)
            options.connection_cache = &cache;
        const HttpClient client(options);
        constexpr int kRequests = 3;
        for (int i = 0; i < kRequests; ++i) {
            QByteArray body;
            QVERIFY(client.get(server.base_url() + QStringLiteral("/file"), &body).ok());
            QCOMPARE(body, QByteArrayLiteral("body"));
        }
        // With the cache, three requests make 1 full handshake and 2 resumed ones; without it, 3
        // full and none resumed. The sum stays 3 in both rows, which also shows that no connection
        // was reused.
        QCOMPARE(server.full_handshakes(), with_cache ? 1 : kRequests);
        QCOMPARE(server.resumed_handshakes(), with_cache ? kRequests - 1 : 0);
    }

    void whole_body_data()
    {
        QTest::addColumn<Reply>("reply");
        // 200 KiB is more than one delivery: libcurl hands on at most 16 KiB per call, so the
        // client has to join at least 13 pieces in order.
        Reply reply = ok_reply(sample_body(200 * 1024));
        QTest::newRow("content-length") << reply;
        reply.chunked = true;
        QTest::newRow("chunked") << reply;
        // The rows change one Reply step by step, so the chunked flag has to be taken back before
        // the length is dropped; otherwise this row would be a second chunked one.
        reply.chunked = false;
        reply.send_content_length = false;
        QTest::newRow("ended by close") << reply;
        QTest::newRow("empty") << ok_reply(QByteArray());
        reply = ok_reply("\x1f\x8b\x08\x00 stays as sent");
        // The header names a coding, yet the caller must get the very bytes that were sent. A
        // client that let libcurl decode the body would fail this row.
        reply.headers = {{"Content-Encoding", "gzip"}};
        QTest::newRow("content coding not undone") << reply;
        reply = ok_reply("no content");
        reply.status = 203;
        QTest::newRow("other 2xx") << reply;
    }
    void whole_body()
    {
        QFETCH(Reply, reply);
        TestServer server;
        server.set_reply("/file.bin", reply);

        // Starts out filled to show that get() replaces the content of the array and does not
        // append to it. The empty row relies on this most: there the array has to end up empty.
        QByteArray body = "stale";
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QStringLiteral("/file.bin"), &body);
        QCOMPARE(result.error, Error::None);
        QCOMPARE(result.status, reply.status);
        QCOMPARE(body, reply.body);
    }

    void chunk_handler_streams_the_body()
    {
        TestServer server;
        Reply reply = ok_reply(sample_body(64));
        reply.chunked = true;
        // The 64 bytes go out as pieces of 16 with pauses between them, so they cannot all arrive
        // in one delivery.
        reply.drip_delay_ms = 20;
        reply.drip_piece = 16;
        server.set_reply("/pieces", reply);

        QByteArray received;
        int calls = 0;
        const HttpClient::Result result = HttpClient(trusting_test_ca())
            .get(server.base_url() + QStringLiteral("/pieces"), [&](const char *data, std::size_t size) {
                received.append(data, int(size));
                ++calls;
                return true;
            });
        QCOMPARE(result.error, Error::None);
        QCOMPARE(received, reply.body);
        // Asks for more than one call and not for exactly four, because pieces may be joined on
        // the way. The handler must only not be kept waiting for the whole body.
        QVERIFY(calls > 1);
    }

    void chunk_handler_can_stop()
    {
        TestServer server;
        Reply reply = ok_reply(sample_body(4096));
        reply.drip_delay_ms = 10;
        reply.drip_piece = 1024;
        server.set_reply("/stop", reply);

        int calls = 0;
        const HttpClient::Result result = HttpClient(trusting_test_ca())
            .get(server.base_url() + QStringLiteral("/stop"), [&](const char *, std::size_t) {
                ++calls;
                // Returning false ends the transfer. It is reported as Aborted, which keeps a stop
                // by the handler apart from Cancelled, the caller's flag. Three more pieces were
                // still to come, so a client that ignored the answer would call again and break
                // the count of 1.
                return false;
            });
        QCOMPARE(result.error, Error::Aborted);
        QCOMPARE(calls, 1);
    }

    void only_the_four_headers_on_the_wire_data()
    {
        QTest::addColumn<bool>("by_name");
        QTest::newRow("127.0.0.1") << false;
        QTest::newRow("localhost") << true;
    }
    void only_the_four_headers_on_the_wire()
    {
        QFETCH(bool, by_name);
        TestServer server;
        server.set_reply("/patch/patch_list.json", ok_reply("{}"));
        const QString base = by_name ? server.localhost_url() : server.base_url();

        QByteArray body;
        QCOMPARE(HttpClient(trusting_test_ca()).get(base + QStringLiteral("/patch/patch_list.json"), &body).error,
                 Error::None);

        const QList<TestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().target, QByteArray("/patch/patch_list.json"));
        // The authority includes the port, as the Host header must when the port is not the
        // default one. Host has to come first, and since whole lists are compared, an extra,
        // missing or reordered header fails the test.
        Headers expected = {{"Host", QUrl(base).authority().toUtf8()}};
        expected += expected_request_headers_without_host();
        QCOMPARE(requests.first().headers, expected);
    }

    void cookies_are_never_sent_back()
    {
        TestServer server;
        Reply login = redirect_to("/home");
        login.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")));
        server.set_reply("/login", login);
        Reply home = ok_reply("home");
        home.headers = {{"Set-Cookie", "seen=1; Path=/"}};
        server.set_reply("/home", home);

        // One client serves both calls, so a cookie it had kept from the first would turn up in
        // the second.
        const HttpClient client(trusting_test_ca());
        QByteArray body;
        QCOMPARE(client.get(server.base_url() + QStringLiteral("/login"), &body).error, Error::None);
        QCOMPARE(client.get(server.base_url() + QStringLiteral("/home"), &body).error, Error::None);

        const QList<TestServer::Request> requests = server.requests();
        // The first get() makes two requests, /login and the redirect's /home, and the second
        // get() makes one, hence three.
        QCOMPARE(requests.size(), 3);
        for (const TestServer::Request &request : requests) {
            // The redirect hop and the later request carry the same four headers, no Cookie.
            QCOMPARE(request.headers.mid(1), expected_request_headers_without_host());
        }
    }

    void failing_status_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        // 304 lies among the 3xx codes but leads nowhere, so it has to be reported as HttpStatus
        // with its number and not as Redirect.
        QTest::newRow("304 is no redirect") << 304;
    }
    void failing_status()
    {
        QFETCH(int, status);
        TestServer server;
        Reply reply = ok_reply("<html>error page</html>");
        reply.status = status;
        server.set_reply("/patch_list.json", reply);

        int calls = 0;
        const HttpClient::Result result = HttpClient(trusting_test_ca())
            .get(server.base_url() + QStringLiteral("/patch_list.json"), [&](const char *, std::size_t) {
                ++calls;
                return true;
            });
        QCOMPARE(result.error, Error::HttpStatus);
        QCOMPARE(result.status, status);
        QCOMPARE(result.description, QStringLiteral("HTTP %1").arg(status));
        // The error page must not reach the handler: a caller that writes chunks to a file would
        // otherwise store the page as if it were the content.
        QCOMPARE(calls, 0);
    }

    // The worker's cache brings its own store of trusted certificates; a request without one
    // leaves them to libcurl. Both must refuse the same servers.
    void certificate_refused_data()
    {
        QTest::addColumn<TestServer::Certificate>("certificate");
        QTest::addColumn<bool>("trust_test_ca");
        QTest::addColumn<bool>("with_cache");
        // Three kinds of refusal, each with and without the cache, give six rows. addRow() formats
        // the row's name like printf, which lets the suffix tell the two halves apart.
        for (const bool with_cache : {false, true}) {
            const char *const how = with_cache ? ", with the worker's cache" : "";
            QTest::addRow("unknown CA%s", how) << TestServer::Certificate::UnknownCa << true << with_cache;
            QTest::addRow("wrong host name%s", how) << TestServer::Certificate::WrongHost << true << with_cache;
            QTest::addRow("test CA not added%s", how) << TestServer::Certificate::Trusted << false << with_cache;
        }
    }
    void certificate_refused()
    {
        QFETCH(TestServer::Certificate, certificate);
        QFETCH(bool, trust_test_ca);
        QFETCH(bool, with_cache);
        TestServer server(certificate);
        server.set_reply("/x", ok_reply("secret"));
        ConnectionCache cache;
        HttpClient::Options options = trusting_test_ca();
        if (!trust_test_ca)
            options.extra_ca_pem.clear();
        if (with_cache)
            options.connection_cache = &cache;

        // Each server is tried by address and by name. The certificate for another host has to be
        // refused under both, so a check that covers only host names or only IP addresses would
        // not pass.
        for (const QString &base : {server.base_url(), server.localhost_url()}) {
            QByteArray body;
            const HttpClient::Result result = HttpClient(options).get(base + QStringLiteral("/x"), &body);
            QCOMPARE(result.error, Error::Tls);
            QVERIFY(body.isEmpty());
        }
        // The refusal comes during the handshake, before anything of the request is sent, so the
        // server never sees the path.
        QCOMPARE(server.request_count("/x"), 0);
    }

    // libcurl's bundle of the system's roots holds over a hundred certificates, and libcurl reads
    // it again for every connection whenever it also has a directory of roots. A worker reads it
    // once for all its connections.
    void system_roots_read_once_per_worker()
    {
        QByteArray bundle;
        {
            std::unique_ptr<CURL, void (*)(CURL *)> probe(curl_easy_init(), curl_easy_cleanup);
            QVERIFY(probe);
            char *name = nullptr;
            curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &name);
            // Copied while the handle still exists, since the pointer came from it and the handle
            // is gone at the end of this block. A null pointer, when libcurl has no default
            // bundle, becomes an empty array and leads to the skip below.
            bundle = QByteArray(name);
        }
        if (bundle.isEmpty() || !QFileInfo(QString::fromLocal8Bit(bundle)).isFile())
            QSKIP("libcurl has no bundle file of system roots here");
        // Other tests running beside this one open the same bundle: only this process's opens
        // count, which fanotify tells apart and inotify does not.
        const int watch_fd = fanotify_init(FAN_CLASS_NOTIF | FAN_NONBLOCK | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        // The kernel may refuse this kind of watch to an unprivileged process. That says nothing
        // about the client, so the test is skipped and not failed.
        if (watch_fd < 0)
            QSKIP("fanotify is not open to this process here");
        const auto closing = qScopeGuard([watch_fd] { ::close(watch_fd); });
        QVERIFY(fanotify_mark(watch_fd, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, bundle.constData()) == 0);

        // Events not read yet are merged with an identical one that follows: they are counted
        // after each request.
        const auto count_opens = [watch_fd] {
            int opens = 0;
            // The buffer is read as an array of event records, so it needs their alignment, which
            // a plain char array does not promise.
            alignas(fanotify_event_metadata) char events[4096];
            ssize_t got = 0;
            // The descriptor does not block: once the queue is empty, read() returns -1 and the
            // loop ends. With a blocking one the count would hang after the last event.
            while ((got = ::read(watch_fd, events, sizeof events)) > 0) {
                const auto *event = reinterpret_cast<const fanotify_event_metadata *>(events);
                for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                    // Every event for the file brings an open descriptor that now belongs to this
                    // process, including events caused by other processes, so it is closed before
                    // the pid is looked at.
                    if (event->fd >= 0)
                        ::close(event->fd);
                    // The pid is that of the process, not of the thread, so an open counts
                    // whichever thread of this process made it.
                    if ((event->mask & FAN_OPEN) && event->pid == ::getpid())
                        ++opens;
                }
            }
            return opens;
        };

        // The test CA is not among the system's roots: every request is refused, after libcurl
        // or the worker has loaded them.
        TestServer server;
        server.set_reply("/x", ok_reply("secret"));
        ConnectionCache cache;
        HttpClient::Options options = trusting_test_ca();
        options.extra_ca_pem.clear();
        options.connection_cache = &cache;
        int opens = 0;
        for (int i = 0; i < 3; ++i) {
            QByteArray body;
            QCOMPARE(HttpClient(options).get(server.base_url() + QStringLiteral("/x"), &body).error, Error::Tls);
            opens += count_opens();
        }
        // Three requests, each with a new HttpClient, share one cache and cause one open in all.
        // Without the shared store the count would grow with the requests.
        QCOMPARE(opens, 1);
    }

    void broken_body_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Error>("error");
        Reply reply = ok_reply(sample_body(5000));
        // 8000 bytes are announced and 5000 sent before the end, so 3000 are missing. The length
        // is the only sign of it, as the connection itself ends in order.
        reply.announced_length = 8000;
        QTest::newRow("shorter than announced") << reply << Error::ShortBody;
        reply = ok_reply(sample_body(5000));
        reply.chunked = true;
        reply.stall_after_bytes = 3000;
        reply.close_after_bytes = true;
        QTest::newRow("chunked cut off") << reply << Error::ShortBody;
        reply = ok_reply(sample_body(5000));
        reply.chunked = true;
        reply.drip_delay_ms = 10;
        reply.drip_piece = 1000;
        // All 5000 bytes arrive here; only the zero-length chunk that marks the end of a chunked
        // body is missing. Without that mark the client cannot know the body is whole, so this too
        // has to be ShortBody.
        reply.stall_after_bytes = 5000;
        reply.close_after_bytes = true;
        QTest::newRow("chunked without last chunk") << reply << Error::ShortBody;
        reply = ok_reply(sample_body(5000));
        reply.stall_after_bytes = 3000;
        // A reset is a failure of the connection and not an early but orderly end, so the expected
        // error is Network although the body is short here as well.
        reply.reset_after_body_bytes = true;
        QTest::newRow("reset mid-body") << reply << Error::Network;
    }
    void broken_body()
    {
        QFETCH(Reply, reply);
        QFETCH(Error, error);
        TestServer server;
        server.set_reply("/big.dat", reply);

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QStringLiteral("/big.dat"), &body);
        QCOMPARE(result.error, error);
        // Thousands of bytes had arrived in these rows, yet the caller's array must not show a
        // partial body that could be taken for a whole one.
        QVERIFY(body.isEmpty());
    }

    void wait_longer_than_time_out_data()
    {
        QTest::addColumn<Reply>("reply");
        Reply reply = ok_reply(sample_body(100));
        reply.stall_after_bytes = 10;
        QTest::newRow("stall mid-body") << reply;
        reply.chunked = true;
        QTest::newRow("stall mid-chunk") << reply;
        // A fresh Reply, so that the stall of the rows above does not carry over: here only the
        // head is late, by 5 s against a time-out of 1 s.
        reply = ok_reply(sample_body(100));
        reply.delay_headers_ms = 5000;
        QTest::newRow("head late") << reply;
    }
    void wait_longer_than_time_out()
    {
        QFETCH(Reply, reply);
        TestServer server;
        server.set_reply("/slow", reply);

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca(1)).get(server.base_url() + QStringLiteral("/slow"), &body);
        QCOMPARE(result.error, Error::Timeout);
        QVERIFY(body.isEmpty());
    }

    void slow_steady_drip_is_not_cut_off()
    {
        // Three seconds in all against a one-second time-out: only single waits are bounded.
        TestServer server;
        Reply reply = ok_reply(sample_body(30));
        reply.drip_delay_ms = 100;
        // Each single wait is about a tenth of the time-out. A limit on the whole transfer, or a
        // minimum speed of more than some ten bytes a second, would cut this off.
        reply.drip_piece = 1;
        server.set_reply("/drip", reply);

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca(1)).get(server.base_url() + QStringLiteral("/drip"), &body);
        QCOMPARE(result.error, Error::None);
        QCOMPARE(body, reply.body);
    }

    // The caller's own work runs once, in the request's first wait for the server once connected
    // (normally its answer to the handshake; here the late head makes sure there is a wait):
    // before the body, however many redirects follow, and without the wait's time-out counting
    // the work's time as silence of the server's.
    void work_while_waiting_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("work_ms");
        QTest::newRow("direct") << QByteArray("/file") << 0;
        QTest::newRow("redirected") << QByteArray("/moved") << 0;
        QTest::newRow("work longer than the time-out") << QByteArray("/file") << 1500;
    }
    void work_while_waiting()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, work_ms);
        TestServer server;
        Reply late = ok_reply("body");
        late.delay_headers_ms = 200;
        server.set_reply("/file", late);
        Reply moved = redirect_to("/file");
        // The redirect is late too, so the redirected row has two waits in which the work could
        // run. Together with the count of 1 below this shows that it belongs to the whole get()
        // and not to each hop.
        moved.delay_headers_ms = 200;
        server.set_reply("/moved", moved);
        int runs = 0;
        QByteArray body;
        bool body_before_work = false;
        HttpClient::Options options = trusting_test_ca(1);
        options.while_waiting = [&] {
            ++runs;
            // Looks at the caller's own array from inside the work: it must still be empty at that
            // moment.
            body_before_work = !body.isEmpty();
            // In the last row the work takes 1.5 s against a time-out of 1 s, while the server
            // answers after about 0.2 s. The request must still succeed, so the time spent here
            // may not be counted as the server's silence.
            QThread::msleep(static_cast<unsigned long>(work_ms));
        };

        const HttpClient::Result result =
            HttpClient(options).get(server.base_url() + QString::fromLatin1(target), &body);
        QCOMPARE(result.error, Error::None);
        QCOMPARE(body, QByteArrayLiteral("body"));
        QCOMPARE(runs, 1);
        QVERIFY(!body_before_work);
    }

    void no_work_without_a_connection()
    {
        int runs = 0;
        HttpClient::Options options = trusting_test_ca();
        // The work is tied to an established connection. A refused one fails with Network and
        // leaves the work undone, so a caller cannot rely on it having run after get() returns.
        options.while_waiting = [&runs] { ++runs; };
        QByteArray body;
        const QString url = QStringLiteral("https://127.0.0.1:%1/x").arg(closed_port());
        QCOMPARE(HttpClient(options).get(url, &body).error, Error::Network);
        QCOMPARE(runs, 0);
    }

    void redirect_statuses_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::newRow(qPrintable(QString::number(status))) << status;
    }
    void redirect_statuses()
    {
        QFETCH(int, status);
        TestServer server;
        server.set_reply("/old", redirect_to("/new", status));
        server.set_reply("/new", ok_reply("content"));

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QStringLiteral("/old"), &body);
        QCOMPARE(result.error, Error::None);
        // The status is that of the last answer, not the redirect's.
        QCOMPARE(result.status, 200);
        QCOMPARE(body, QByteArray("content"));   // the redirect's own body is not in it
        const QList<TestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).method, QByteArray("GET"));
    }

    void redirect_location_resolved_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("final_target");
        QTest::addColumn<QByteArray>("final_host");
        // Resolved against /dir/sub/a: the last segment is dropped, which leaves /dir/sub/, then
        // ".." goes up to /dir/, giving /dir/other/b?x=1.
        QTest::newRow("parent") << QByteArray("../other/b?x=1") << QByteArray("/dir/other/b?x=1")
                                << QByteArray("127.0.0.1");
        QTest::newRow("sibling") << QByteArray("next") << QByteArray("/dir/sub/next")
                                 << QByteArray("127.0.0.1");
        QTest::newRow("absolute path") << QByteArray("/top") << QByteArray("/top") << QByteArray("127.0.0.1");
        // A location with only a query keeps the whole path, including its last segment. The
        // server treats the target with the query as another one, so the second request gets the
        // final reply and not the redirect again.
        QTest::newRow("query only") << QByteArray("?v=2") << QByteArray("/dir/sub/a?v=2")
                                    << QByteArray("127.0.0.1");
        QTest::newRow("other host") << QByteArray("https://localhost:{port}/top") << QByteArray("/top")
                                    << QByteArray("localhost");
        QTest::newRow("scheme-relative") << QByteArray("//localhost:{port}/top") << QByteArray("/top")
                                         << QByteArray("localhost");
    }
    void redirect_location_resolved()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, final_target);
        QFETCH(QByteArray, final_host);
        TestServer server;
        // The port is known only once the server runs, so the table holds a placeholder. QFETCH
        // made a local copy, which may be changed freely.
        location.replace("{port}", QByteArray::number(server.port()));
        server.set_reply("/dir/sub/a", redirect_to(location));
        server.set_reply(final_target, ok_reply("there"));

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QStringLiteral("/dir/sub/a"), &body);
        QCOMPARE(result.error, Error::None);
        QCOMPARE(body, QByteArray("there"));
        const TestServer::Request last = server.requests().last();
        QCOMPARE(last.target, final_target);
        // Host is the first header sent. It has to name the host the redirect led to, not the one
        // the chain began with.
        QCOMPARE(last.headers.first().second, final_host + ':' + QByteArray::number(server.port()));
    }

    void redirect_chain_length_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("succeeds");
        // The addresses a chain leads to are its redirects' targets; the first request is none.
        QTest::newRow("10 redirects, 10 targets") << 10 << true;
        QTest::newRow("11 redirects, 11 targets") << 11 << false;
    }
    void redirect_chain_length()
    {
        QFETCH(int, redirects);
        QFETCH(bool, succeeds);
        TestServer server;
        auto step = [](int i) { return "/step/" + QByteArray::number(i); };
        // Steps 0 to redirects - 1 redirect and the step after them answers, so 10 redirects make
        // 11 requests. Alternating 307 and 301 shows that the limit counts redirects of different
        // kinds together.
        for (int i = 0; i < redirects; ++i)
            server.set_reply(step(i), redirect_to(step(i + 1), i % 2 ? 301 : 307));
        server.set_reply(step(redirects), ok_reply("end"));

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QString::fromLatin1(step(0)), &body);
        QCOMPARE(result.error, succeeds ? Error::None : Error::Redirect);
        QCOMPARE(body, succeeds ? QByteArray("end") : QByteArray());
        // A refused redirect is not followed.
        QCOMPARE(server.request_count(step(redirects)), succeeds ? 1 : 0);
    }

    void redirect_repeats_data()
    {
        QTest::addColumn<QByteArrayList>("cycle");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("succeeds");
        // The first request of a chain is not a redirect to its address.
        QTest::newRow("same address, 4 redirects") << QByteArrayList{"/loop"} << 4 << true;
        // The fifth redirect to one address is refused; four are allowed. The first request also
        // went to /loop but does not count, so the address is requested five times in both rows.
        QTest::newRow("same address, 5 redirects") << QByteArrayList{"/loop"} << 5 << false;
        QTest::newRow("two addresses, 8 redirects") << QByteArrayList{"/a", "/b"} << 8 << true;
        // Eight redirects lead four times to /b and four times to /a. The ninth would lead to /b
        // for the fifth time. Nine is still within the ten redirects a chain may have, so it is
        // the repetition that ends this one.
        QTest::newRow("two addresses, 9 redirects") << QByteArrayList{"/a", "/b"} << 9 << false;
    }
    void redirect_repeats()
    {
        QFETCH(QByteArrayList, cycle);
        QFETCH(int, redirects);
        QFETCH(bool, succeeds);
        TestServer server;
        // Every address of the cycle redirects to the next one until `redirects` have been sent.
        auto sent = std::make_shared<std::atomic_int>(0);
        for (int i = 0; i < cycle.size(); ++i) {
            const QByteArray next = cycle.at((i + 1) % cycle.size());
            // All handlers of the cycle share one counter, so it counts the redirects of the whole
            // chain. fetch_add() returns the value before the addition: with 4 redirects, the
            // requests that read 0 to 3 are sent on and the one that reads 4 gets the body.
            server.set_handler(cycle.at(i), [sent, redirects, next](const QByteArray &) {
                return sent->fetch_add(1) < redirects ? redirect_to(next) : ok_reply("out");
            });
        }

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QString::fromLatin1(cycle.first()), &body);
        QCOMPARE(result.error, succeeds ? Error::None : Error::Redirect);
        // A chain that succeeds has one request more than redirects. One that is refused stops at
        // the last redirect, whose target is not requested, so the numbers are equal: five
        // redirects, five requests.
        QCOMPARE(server.requests().size(), succeeds ? redirects + 1 : redirects);
    }

    void redirect_refused_data()
    {
        QTest::addColumn<Reply>("reply");
        Reply reply = redirect_to("/x");
        reply.headers.clear();
        QTest::newRow("no Location") << reply;
        QTest::newRow("empty Location") << redirect_to("");
        QTest::newRow("https to http") << redirect_to("http://127.0.0.1:{port}/x", 301);
        QTest::newRow("other scheme") << redirect_to("ftp://127.0.0.1:{port}/x");
    }
    void redirect_refused()
    {
        QFETCH(Reply, reply);
        TestServer server;
        // Done before set_reply(), so that the server is given the finished headers. The loop
        // takes references because it changes the fetched copy in place.
        for (auto &header : reply.headers)
            header.second.replace("{port}", QByteArray::number(server.port()));
        server.set_reply("/start", reply);
        server.set_reply("/x", ok_reply("never"));

        int calls = 0;
        const HttpClient::Result result = HttpClient(trusting_test_ca())
            .get(server.base_url() + QStringLiteral("/start"), [&](const char *, std::size_t) {
                ++calls;
                return true;
            });
        QCOMPARE(result.error, Error::Redirect);
        // The refused redirect's own status stays in the result, so the caller can tell which
        // answer ended the chain.
        QCOMPARE(result.status, reply.status);
        QCOMPARE(calls, 0);
        QCOMPARE(server.requests().size(), 1);
    }

    void path_sent_as_written_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("target");
        // By default libcurl removes dot segments from a path before sending it, which would turn
        // this target into /patch/files/dot.dat. The server must get the path as the list has it.
        QTest::newRow("dot-dot") << QStringLiteral("sub/../dot.dat") << QByteArray("/patch/files/sub/../dot.dat");
        QTest::newRow("dot") << QStringLiteral("./a/./b.dat") << QByteArray("/patch/files/./a/./b.dat");
        QTest::newRow("backslash dot-dot") << QStringLiteral("a\\..\\b.dat") << QByteArray("/patch/files/a/../b.dat");
        QTest::newRow("repeated and trailing slash") << QStringLiteral("a//b/") << QByteArray("/patch/files/a//b/");
    }
    void path_sent_as_written()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, target);
        TestServer server;
        // Any path is answered, so a wrongly rewritten one fails at the comparison of the target,
        // which shows both, and not earlier as a 404.
        server.set_default_reply(ok_reply("x"));
        QByteArray body;
        const QString url = file_url(server.base_url() + QStringLiteral("/patch"), entry);
        QCOMPARE(HttpClient(trusting_test_ca()).get(url, &body).error, Error::None);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, target);
    }

    void body_limit_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("chunks_expected");
        Reply announced = ok_reply(sample_body(2000));
        announced.drip_delay_ms = 50;
        // The pauses keep the 500-byte pieces apart, so that the number of handler calls can be
        // predicted.
        announced.drip_piece = 500;
        // The announced length of 2000 already exceeds the limit of 1000, so the request fails on
        // the head alone and the handler is not called.
        QTest::newRow("announced over the limit") << announced << 0;
        Reply chunked = announced;
        chunked.chunked = true;
        QTest::newRow("chunked past the limit") << chunked << 2;
        Reply closed = announced;
        closed.send_content_length = false;
        QTest::newRow("ended by close, past the limit") << closed << 2;
    }
    void body_limit()
    {
        QFETCH(Reply, reply);
        QFETCH(int, chunks_expected);
        TestServer server;
        server.set_reply("/big", reply);
        HttpClient::Options options = trusting_test_ca();
        options.max_body_bytes = 1000;
        int chunks = 0;
        const HttpClient::Result result = HttpClient(options).get(
            server.base_url() + QStringLiteral("/big"), [&](const char *, std::size_t) {
                ++chunks;
                return true;
            });
        QCOMPARE(result.error, Error::TooLarge);
        // Two pieces of 500 bytes reach the limit exactly; the third passes it and is not handed on.
        QCOMPARE(chunks, chunks_expected);

        // The limit is inclusive: the same 2000 bytes pass when exactly 2000 are allowed.
        options.max_body_bytes = 2000;
        QByteArray body;
        QCOMPARE(HttpClient(options).get(server.base_url() + QStringLiteral("/big"), &body).error, Error::None);
        QCOMPARE(body, reply.body);
    }

    // An exception must not cross libcurl: the request fails, and libcurl cleans up its
    // handles and sockets as after any other failure.
    void throwing_handler_leaks_nothing()
    {
        TestServer server;
        server.set_reply("/x", ok_reply(sample_body(1000)));
        const HttpClient client(trusting_test_ca());
        const QString url = server.base_url() + QStringLiteral("/x");
        // The return type has to be written out: a lambda that only throws would be deduced to
        // return void and would not fit a handler that returns bool.
        const auto throwing = [](const char *, std::size_t) -> bool { throw std::runtime_error("writer broke"); };

        // The first request sets up what stays for the process (libcurl's global state, the CA).
        QCOMPARE(client.get(url, throwing).error, Error::Aborted);
        // The count is taken after the first failed request; before it, the lasting descriptors
        // would look like a leak. Five further failures then make even one descriptor lost per
        // request show as a difference.
        const int descriptors = open_descriptors();
        for (int i = 0; i < 5; ++i) {
            const HttpClient::Result result = client.get(url, throwing);
            QCOMPARE(result.error, Error::Aborted);
            // The exception's own text reaches the caller, who otherwise would learn only that the
            // transfer was aborted.
            QCOMPARE(result.description, QStringLiteral("writer broke"));
        }
        QCOMPARE(open_descriptors(), descriptors);
    }

    void only_https_addresses()
    {
        TestServer server;
        QByteArray body;
        const QString plain = QStringLiteral("http://127.0.0.1:%1/x").arg(server.port());
        const HttpClient::Result result = HttpClient(trusting_test_ca()).get(plain, &body);
        // An address that is not https fails like a request that found no connection, and nothing
        // is sent in the clear, not even to a port that does listen.
        QCOMPARE(result.error, Error::Network);
        QCOMPARE(server.requests().size(), 0);
    }

    void proxy_from_environment_data()
    {
        QTest::addColumn<QByteArrayList>("variables");   // name=value pairs
        QTest::addColumn<bool>("proxied");
        QTest::newRow("https_proxy") << QByteArrayList{"https_proxy=http://127.0.0.1:{dead}"} << true;
        QTest::newRow("HTTPS_PROXY") << QByteArrayList{"HTTPS_PROXY=http://127.0.0.1:{dead}"} << true;
        QTest::newRow("all_proxy") << QByteArrayList{"all_proxy=http://127.0.0.1:{dead}"} << true;
        QTest::newRow("http_proxy is for http only")
            << QByteArrayList{"http_proxy=http://127.0.0.1:{dead}"} << false;
        QTest::newRow("no_proxy exception")
            << QByteArrayList{"https_proxy=http://127.0.0.1:{dead}", "no_proxy=localhost,127.0.0.1"} << false;
    }
    void proxy_from_environment()
    {
        QFETCH(QByteArrayList, variables);
        QFETCH(bool, proxied);
        TestServer server;
        server.set_reply("/x", ok_reply("direct"));
        // Stands in for a proxy that refuses connections, so a request sent through it fails
        // quickly and does not wait for the time-out.
        const QByteArray dead = QByteArray::number(closed_port());
        for (QByteArray variable : variables) {
            variable.replace("{dead}", dead);
            // Splits at the first equals sign: the name is what precedes it and the rest, whatever
            // it contains, is the value.
            const int equals = variable.indexOf('=');
            qputenv(variable.left(equals).constData(), variable.mid(equals + 1));
        }
        // A failed QCOMPARE returns from the test at once, so the variables are cleared by a guard
        // and not by code at the end. Otherwise one failed row would send the requests of later
        // tests to the dead proxy.
        const auto restore = qScopeGuard([] {
            for (const char *name : kProxyVariables)
                qunsetenv(name);
        });

        QByteArray body;
        const HttpClient::Result result =
            HttpClient(trusting_test_ca()).get(server.base_url() + QStringLiteral("/x"), &body);
        // A proxy nobody listens on can only fail the request: that shows it was used.
        QCOMPARE(result.error, proxied ? Error::Network : Error::None);
        QCOMPARE(server.request_count("/x"), proxied ? 0 : 1);
    }

    void cancel_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("wait_for_body");
        Reply reply = ok_reply(sample_body(1000));
        reply.stall_after_bytes = 100;
        QTest::newRow("mid-body stall") << reply << true;
        reply = ok_reply(sample_body(1000));
        // Longer than the client's 30 s time-out, so the head cannot arrive while the test waits
        // for the cancellation to take effect.
        reply.delay_headers_ms = 60 * 1000;
        QTest::newRow("waiting for the head") << reply << false;
    }
    void cancel()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, wait_for_body);
        TestServer server;
        server.set_reply("/stalled", reply);
        // Both flags are declared before the future. If a check below fails and the test returns
        // early, the destructor of a future from std::async waits for the request to end, and the
        // flags that request uses still exist until then.
        std::atomic_bool cancel_flag(false);
        std::atomic_bool body_started(false);
        HttpClient::Options options = trusting_test_ca(30);
        options.cancel = &cancel_flag;
        const HttpClient client(options);
        const QString url = server.base_url() + QStringLiteral("/stalled");

        auto running = std::async(std::launch::async, [&] {
            return client.get(url, [&](const char *, std::size_t) {
                body_started = true;
                return true;
            });
        });
        // The flag may be set only once the request has reached the point the row is about: the
        // first body bytes have come, or the server has the request and holds back its head. Set
        // earlier, it would only repeat cancelled_before_start().
        if (wait_for_body)
            QTRY_VERIFY(body_started.load());
        else
            QTRY_COMPARE(server.request_count("/stalled"), 1);
        cancel_flag = true;
        // Without the flag this would end only with the 30 s time-out, as Timeout.
        QCOMPARE(running.get().error, Error::Cancelled);
    }

    void cancelled_before_start()
    {
        TestServer server;
        server.set_reply("/x", ok_reply("x"));
        // A const flag is enough, because the client only reads it. It is already set when get()
        // is called, so the request must end before the server sees any of it.
        const std::atomic_bool cancel_flag(true);
        HttpClient::Options options = trusting_test_ca();
        options.cancel = &cancel_flag;
        QByteArray body;
        QCOMPARE(HttpClient(options).get(server.base_url() + QStringLiteral("/x"), &body).error,
                 Error::Cancelled);
        QCOMPARE(server.requests().size(), 0);
    }
};

// Provides a main() with a QCoreApplication, so the tests run without a display. The class with
// Q_OBJECT is defined in a source file, which is why moc's output for it has to be included after
// it.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
