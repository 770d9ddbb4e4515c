#include "HttpClient.h"
#include "TlsSessionCache.h"
#include "TrustedRoots.h"
#include "UserProxy.h"

#include <QFile>

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollIntervalMs = 100;        // how soon a cancel or a stalled wait is noticed
constexpr int kMaxRedirectTargets = 10;     // different addresses one chain may lead to
constexpr int kMaxRedirectsToOneAddress = 4;
constexpr char kUserAgent[] = "Quorvane/3.0";
// About 24 days: no connect phase lasts that long while the server keeps sending.
constexpr int kNoConnectLimitMs = std::numeric_limits<int>::max();

struct EasyDeleter { void operator()(CURL *easy) const { curl_easy_cleanup(easy); } };
struct MultiDeleter { void operator()(CURLM *multi) const { curl_multi_cleanup(multi); } };
struct ListDeleter { void operator()(curl_slist *list) const { curl_slist_free_all(list); } };
struct UrlDeleter { void operator()(CURLU *url) const { curl_url_cleanup(url); } };
struct CurlStringDeleter { void operator()(char *text) const { curl_free(text); } };
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

void ensure_curl_initialised()
{
    // main initialises libcurl before any thread starts; this covers tests and tools that
    // do not, and curl_global_init counts its calls, so a second one is harmless.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::Result failure(HttpClient::Error error, const QString &description, int status = 0)
{
    HttpClient::Result result;
    result.error = error;
    result.status = status;
    result.description = description;
    return result;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> url_part(CURLU *url, CURLUPart part)
{
    char *text = nullptr;
    if (curl_url_get(url, part, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    CurlString owner(text);
    return std::string(text);
}

// The form in which addresses are requested and compared: scheme and host in lower case, no
// default port, no fragment (never sent, so it does not make an address different).
std::optional<std::string> canonical(CURLU *url)
{
    curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
    return url_part(url, CURLUPART_URL);
}

QString describe_exception(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? QStringLiteral("Aborted") : what;
    } catch (...) {
        return QStringLiteral("Aborted");
    }
}

// ---- Trusted certificates -------------------------------------------------------------------
//
// With OpenSSL, CURLOPT_CAINFO_BLOB takes the place of the default CA bundle file, while the
// default CA directory (Debian: /etc/ssl/certs, hashed) and Windows' native store stay in use.
// Where libcurl was built with a bundle file but no directory, the extra certificates would
// therefore replace the system roots: there the bundle's content goes into the blob as well.
QByteArray system_bundle_for_blob()
{
    QByteArray ca_file;
    QByteArray ca_path;
    if (!TrustedRoots::default_locations(&ca_file, &ca_path) || !ca_path.isEmpty() || ca_file.isEmpty())
        return {};
    QFile bundle(QString::fromLocal8Bit(ca_file));
    if (!bundle.open(QIODevice::ReadOnly))
        return {};
    return bundle.readAll() + '\n';
}

QByteArray with_system_bundle(const QByteArray &extra_pem)
{
    static const QByteArray bundle = system_bundle_for_blob();   // read once, never changed
    return bundle + extra_pem;
}

// ---- One request ----------------------------------------------------------------------------

// What one GET observed, filled by libcurl's callbacks on the calling thread. No exception may
// pass through libcurl (it would leave the transfer half-done and refuse its cleanup), so each
// callback catches everything, keeps it here and stops the transfer.
struct Exchange
{
    CURL *easy = nullptr;
    const HttpClient::ChunkHandler *on_chunk = nullptr;
    qint64 max_body_bytes = -1;
    qint64 received = 0;
    bool head_complete = false;   // the final (non-1xx) response head has arrived
    long status = 0;
    bool handler_stopped = false;
    bool too_large = false;
    std::exception_ptr callback_error;
    char error_text[CURL_ERROR_SIZE] = {};
    const TrustedRoots *roots = nullptr;   // given to the connection's TLS context, when set
    bool tls_started = false;              // the TLS context is made: the handshake is under way
};

// Called as the connection's TLS context is made, just before the handshake's first message goes
// out.
CURLcode on_tls_context(CURL *, void *ssl_ctx, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    exchange->tls_started = true;
    if (exchange->roots)
        exchange->roots->apply_to(ssl_ctx);
    return CURLE_OK;
}

bool is_over(qint64 bytes, qint64 limit) { return limit > 0 && bytes > limit; }

// Called once the final head has arrived; false stops the transfer.
bool accept_head(Exchange *exchange)
{
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199)
        return true;   // an interim head; the real one follows
    exchange->status = status;
    exchange->head_complete = true;
    // The body of a redirect or a failure is never used: stop here rather than wait for it.
    if (!is_success(status))
        return false;
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (is_over(qint64(announced), exchange->max_body_bytes)) {
        exchange->too_large = true;
        return false;
    }
    return true;
}

size_t on_header(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    const bool blank_line = (length == 2 && data[0] == '\r' && data[1] == '\n')
                            || (length == 1 && data[0] == '\n');
    if (!blank_line)
        return length;
    try {
        return accept_head(exchange) ? length : 0;
    } catch (...) {
        exchange->callback_error = std::current_exception();
        return 0;
    }
}

size_t on_body(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    if (length == 0 || !is_success(exchange->status))
        return length;
    exchange->received += qint64(length);
    if (is_over(exchange->received, exchange->max_body_bytes)) {
        exchange->too_large = true;
        return 0;
    }
    try {
        if (!(*exchange->on_chunk)(data, length)) {
            exchange->handler_stopped = true;
            return 0;
        }
    } catch (...) {
        exchange->callback_error = std::current_exception();
        return 0;
    }
    return length;
}

HttpClient::Result transport_failure(CURLcode code, const char *error_text)
{
    using E = HttpClient::Error;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return failure(E::Timeout, QStringLiteral("Timed out"));
    case CURLE_PEER_FAILED_VERIFICATION:
        return failure(E::Tls, QStringLiteral("TLS verification failed"));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return failure(E::Tls, QStringLiteral("TLS handshake failed"));
    case CURLE_PARTIAL_FILE:
        return failure(E::ShortBody, QStringLiteral("Body cut short"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(E::Network, QStringLiteral("Host not found"));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure(E::Network, QStringLiteral("Proxy not found"));
    case CURLE_COULDNT_CONNECT:
        return failure(E::Network, QStringLiteral("Could not connect"));
    case CURLE_GOT_NOTHING:
        return failure(E::Network, QStringLiteral("Empty reply"));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return failure(E::Network, QStringLiteral("Connection lost"));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return failure(E::Network, QStringLiteral("Bad address"));
    default:
        // libcurl's own words for the rest: its error buffer names the detail, its error text
        // the kind.
        if (error_text && error_text[0] != '\0')
            return failure(E::Network, QString::fromLocal8Bit(error_text).trimmed());
        return failure(E::Network, QString::fromLatin1(curl_easy_strerror(code)));
    }
}

struct Hop
{
    HttpClient::Result result;             // status filled in whenever a final head arrived
    std::optional<std::string> location;   // a redirect's Location header, when it has one
};

QList<QPair<QByteArray, QByteArray>> response_headers(CURL *easy)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    curl_header *previous = nullptr;
    while (curl_header *header = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
        headers.append({QByteArray(header->name), QByteArray(header->value)});
        previous = header;
    }
    return headers;
}

Hop failed_hop(HttpClient::Error error, const QString &description)
{
    Hop hop;
    hop.result = failure(error, description);
    return hop;
}

ListPtr request_headers()
{
    // With User-Agent set as an option, exactly Host, User-Agent, Accept-Encoding and Connection
    // go out: "Accept:" with no value removes libcurl's default, and Accept-Encoding is a raw
    // header so that libcurl never asks for, or decodes, a content coding.
    curl_slist *list = nullptr;
    for (const char *header : {"Accept:", "Accept-Encoding: identity", "Connection: close"}) {
        curl_slist *longer = curl_slist_append(list, header);
        if (!longer) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = longer;
    }
    return ListPtr(list);
}

// Sets options on one handle and remembers the first that libcurl refused: every option set here
// is one the request rules depend on, and a request without it must not go out.
class OptionSetter final
{
public:
    explicit OptionSetter(CURL *easy) : m_easy(easy) {}

    template<typename Value>
    void set(CURLoption option, Value value, const char *name)
    {
        if (m_refused == nullptr && curl_easy_setopt(m_easy, option, value) != CURLE_OK)
            m_refused = name;
    }

    // The name of the first option refused, or nullptr.
    const char *refused() const { return m_refused; }

private:
    CURL *m_easy;
    const char *m_refused = nullptr;
};

// Gives the name of the first option libcurl refused, or nullptr when all were taken.
// Windows' automatic proxy detection searches the network and cannot be interrupted; there the
// lookup runs on a thread of its own that a stop leaves behind. Elsewhere it only reads the
// environment and is asked directly.
#ifdef _WIN32
constexpr bool kProxyLookupMayBlock = true;
#else
constexpr bool kProxyLookupMayBlock = false;
#endif

// What UserProxy says for url (see there), or no answer when *cancel was set while waiting.
std::optional<std::optional<std::string>> user_proxy(const std::string &url, const std::atomic_bool *cancel)
{
    using Answer = std::optional<std::string>;
    if (!kProxyLookupMayBlock)
        return UserProxy::for_url(url);
    auto lookup = std::make_shared<std::packaged_task<Answer()>>([url] { return UserProxy::for_url(url); });
    std::future<Answer> answer = lookup->get_future();
    try {
        std::thread([lookup] { (*lookup)(); }).detach();
    } catch (const std::system_error &) {
        return UserProxy::for_url(url);   // no thread to be had: wait, then
    }
    while (answer.wait_for(std::chrono::milliseconds(kPollIntervalMs)) != std::future_status::ready) {
        if (cancel && cancel->load())
            return std::nullopt;
    }
    try {
        return answer.get();
    } catch (...) {
        return Answer();   // libcurl's own choice
    }
}

const char *set_options(CURL *e, const std::string &url, const HttpClient::Options &options,
                        const std::optional<std::string> &proxy, curl_slist *headers, Exchange *exchange)
{
    OptionSetter o(e);
    o.set(CURLOPT_ERRORBUFFER, exchange->error_text, "ERRORBUFFER");
    o.set(CURLOPT_URL, url.c_str(), "URL");
    // The path goes out as the patch list writes it: "." and ".." are the server's to read.
    o.set(CURLOPT_PATH_AS_IS, 1L, "PATH_AS_IS");
    o.set(CURLOPT_HTTPGET, 1L, "HTTPGET");
    // HTTP/1.1 so that the request is the one described above (HTTP/2 has no Connection header).
    o.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
    o.set(CURLOPT_USERAGENT, kUserAgent, "USERAGENT");
    o.set(CURLOPT_HTTPHEADER, headers, "HTTPHEADER");
    // The bytes are used exactly as received, whatever Content-Encoding a server names.
    o.set(CURLOPT_HTTP_CONTENT_DECODING, 0L, "HTTP_CONTENT_DECODING");
    o.set(CURLOPT_PROTOCOLS_STR, "https", "PROTOCOLS_STR");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "https", "REDIR_PROTOCOLS_STR");
    o.set(CURLOPT_FOLLOWLOCATION, 0L, "FOLLOWLOCATION");
    o.set(CURLOPT_FORBID_REUSE, 1L, "FORBID_REUSE");
    o.set(CURLOPT_FRESH_CONNECT, 1L, "FRESH_CONNECT");
    o.set(CURLOPT_NOSIGNAL, 1L, "NOSIGNAL");
    // A stop must not wait for a name lookup that hangs: the lookup's thread is left to end
    // on its own.
    o.set(CURLOPT_QUICK_EXIT, 1L, "QUICK_EXIT");
    o.set(CURLOPT_SSL_VERIFYPEER, 1L, "SSL_VERIFYPEER");
    o.set(CURLOPT_SSL_VERIFYHOST, 2L, "SSL_VERIFYHOST");
    // A proxy's answer to CONNECT is not the server's response.
    o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "SUPPRESS_CONNECT_HEADERS");
    const TrustedRoots *roots =
        options.tls_sessions ? options.tls_sessions->trusted_roots(options.extra_ca_pem) : nullptr;
#ifdef _WIN32
    // There the system roots live in Windows' certificate store, not in a file; a worker's own
    // store already holds them.
    if (!roots)
        o.set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA), "SSL_OPTIONS");
#endif
    if (roots) {
        // The worker's certificates, parsed once, go into each connection's new TLS context;
        // libcurl itself loads none.
        o.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr), "CAINFO");
        o.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr), "CAPATH");
        exchange->roots = roots;
    } else if (!options.extra_ca_pem.isEmpty()) {
        const QByteArray trusted = with_system_bundle(options.extra_ca_pem);
        curl_blob blob;
        blob.data = const_cast<char *>(trusted.constData());
        blob.len = size_t(trusted.size());
        blob.flags = CURL_BLOB_COPY;
        o.set(CURLOPT_CAINFO_BLOB, &blob, "CAINFO_BLOB");
    }
    // Each connection's TLS context is seen as it is made: the worker's certificates go into it,
    // and the caller's work (Options::while_waiting) learns that the handshake is under way.
    if (roots || options.while_waiting) {
        o.set(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context, "SSL_CTX_FUNCTION");
        o.set(CURLOPT_SSL_CTX_DATA, exchange, "SSL_CTX_DATA");
    }
    if (proxy)
        o.set(CURLOPT_PROXY, proxy->c_str(), "PROXY");
    // Where UserProxy leaves the choice to libcurl, it follows the proxy environment variables;
    // and no cookie option is set, so the cookie engine stays off.
    // The wait for the socket below bounds the connect and the TLS handshake as it bounds every
    // other wait. libcurl's own limit on the whole connect phase (300 s when the option is unset
    // or 0) would cut a live handshake that trickles in: it is set as far out as it goes.
    o.set(CURLOPT_CONNECTTIMEOUT_MS, long(kNoConnectLimitMs), "CONNECTTIMEOUT_MS");
    o.set(CURLOPT_HEADERFUNCTION, &on_header, "HEADERFUNCTION");
    o.set(CURLOPT_HEADERDATA, exchange, "HEADERDATA");
    o.set(CURLOPT_WRITEFUNCTION, &on_body, "WRITEFUNCTION");
    o.set(CURLOPT_WRITEDATA, exchange, "WRITEDATA");
    // The worker's own caches: a TLS session resumed from the previous request and the name's
    // address; each request still has a connection of its own.
    if (options.tls_sessions && options.tls_sessions->handle())
        o.set(CURLOPT_SHARE, options.tls_sessions->handle(), "SHARE");
    return o.refused();
}

// One GET on a connection of its own, driven by a small poll loop so that the cancel flag and
// the per-wait time-out are looked at every kPollIntervalMs.
// *while_waiting, when it holds work, is run at the first wait once the TLS handshake is under way
// (normally for the server's answer to its first message), and then emptied.
Hop perform_get(const std::string &url, const HttpClient::Options &options,
                const HttpClient::ChunkHandler &on_chunk, std::function<void()> *while_waiting)
{
    using E = HttpClient::Error;
    EasyPtr easy(curl_easy_init());
    MultiPtr multi(curl_multi_init());
    ListPtr headers = request_headers();
    if (!easy || !multi || !headers)
        return failed_hop(E::Network, QStringLiteral("Out of memory"));

    Exchange exchange;
    exchange.easy = easy.get();
    exchange.on_chunk = &on_chunk;
    exchange.max_body_bytes = options.max_body_bytes;
    const std::optional<std::optional<std::string>> proxy = user_proxy(url, options.cancel);
    if (!proxy)
        return failed_hop(E::Cancelled, QStringLiteral("Cancelled"));
    if (const char *refused = set_options(easy.get(), url, options, *proxy, headers.get(), &exchange))
        return failed_hop(E::Setup, QStringLiteral("libcurl lacks %1").arg(QLatin1String(refused)));

    const auto cancelled = [&options] { return options.cancel && options.cancel->load(); };
    const auto wait_limit = std::chrono::seconds(options.timeout_seconds);

    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return failed_hop(E::Network, QStringLiteral("Out of memory"));
    // Removed before the easy handle goes, whatever way this function is left.
    const auto detach = [&multi, &easy](void *) { curl_multi_remove_handle(multi.get(), easy.get()); };
    std::unique_ptr<void, decltype(detach)> attached(easy.get(), detach);

    // The clock restarts whenever the socket (or the name lookup) has something for libcurl,
    // not only when it hands over bytes: TLS delivers whole records, and a server that sends a
    // record slowly is still sending.
    Clock::time_point last_activity = Clock::now();
    for (;;) {
        if (cancelled())
            return failed_hop(E::Cancelled, QStringLiteral("Cancelled"));
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
        if (running == 0)
            break;
        if (*while_waiting && exchange.tls_started) {
            const std::function<void()> work = std::exchange(*while_waiting, nullptr);
            work();
            // The server's answer may have waited for the work: that is no silence of the server's.
            last_activity = Clock::now();
        }
        if (Clock::now() - last_activity > wait_limit)
            return failed_hop(E::Timeout, QStringLiteral("Timed out"));
        int ready = 0;
        if (curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, &ready) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
        if (ready > 0)
            last_activity = Clock::now();
    }

    CURLcode code = CURLE_OK;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            code = message->data.result;
    }

    Hop hop;
    if (exchange.callback_error)
        return failed_hop(E::Aborted, describe_exception(exchange.callback_error));
    if (exchange.handler_stopped)
        return failed_hop(E::Aborted, QStringLiteral("Aborted"));
    if (exchange.too_large) {
        hop = failed_hop(E::TooLarge, QStringLiteral("Body too large"));
        hop.result.status = int(exchange.status);
        return hop;
    }
    if (exchange.head_complete && !is_success(exchange.status)) {
        // The transfer was stopped on purpose after the head; the status is the outcome.
        hop.result.status = int(exchange.status);
        if (is_redirect(exchange.status)) {
            curl_header *location = nullptr;
            if (curl_easy_header(easy.get(), "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK
                && location->value && location->value[0] != '\0')
                hop.location = std::string(location->value);
        } else {
            hop.result.error = E::HttpStatus;
            hop.result.description = QStringLiteral("HTTP %1").arg(exchange.status);
            hop.result.headers = response_headers(easy.get());
        }
        return hop;
    }
    if (code != CURLE_OK) {
        hop.result = transport_failure(code, exchange.error_text);
        hop.result.status = int(exchange.status);
        return hop;
    }
    hop.result.status = int(exchange.status);
    hop.result.headers = response_headers(easy.get());
    return hop;
}

}  // namespace

HttpClient::HttpClient(Options options)
    : m_options(std::move(options))
{
}

HttpClient::Result HttpClient::get(const QString &url, const ChunkHandler &on_chunk) const
{
    ensure_curl_initialised();

    UrlPtr address(curl_url());
    if (!address)
        return failure(Error::Network, QStringLiteral("Out of memory"));
    const QByteArray requested = url.toUtf8();
    std::optional<std::string> current;
    if (curl_url_set(address.get(), CURLUPART_URL, requested.constData(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS)
        == CURLUE_OK)
        current = canonical(address.get());
    if (!current)
        return failure(Error::Network, QStringLiteral("Bad address"));
    if (url_part(address.get(), CURLUPART_SCHEME) != std::optional<std::string>("https"))
        return failure(Error::Network, QStringLiteral("Not an HTTPS address"));

    // Only redirects lead to an address: the first request's address counts as a target when,
    // and as often as, a redirect leads back to it.
    std::map<std::string, int> redirects_to;
    QStringList followed;
    const auto with_redirects = [&followed](Result result) {
        result.redirects = followed;
        return result;
    };
    std::function<void()> while_waiting = m_options.while_waiting;
    for (;;) {
        const Hop hop = perform_get(*current, m_options, on_chunk, &while_waiting);
        if (!hop.result.ok() || !is_redirect(hop.result.status))
            return with_redirects(hop.result);
        const int status = hop.result.status;
        if (!hop.location)
            return with_redirects(failure(Error::Redirect, QStringLiteral("Redirect without Location"), status));

        // Location may be relative: it is resolved against the address just requested.
        if (curl_url_set(address.get(), CURLUPART_URL, hop.location->c_str(),
                         CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)
            != CURLUE_OK)
            return with_redirects(failure(Error::Redirect, QStringLiteral("Bad redirect address"), status));
        followed.append(QString::fromStdString(url_part(address.get(), CURLUPART_URL).value_or(*hop.location)));
        const std::optional<std::string> scheme = url_part(address.get(), CURLUPART_SCHEME);
        if (scheme == std::optional<std::string>("http"))
            return with_redirects(failure(Error::Redirect, QStringLiteral("Redirect to HTTP refused"), status));
        if (scheme != std::optional<std::string>("https"))
            return with_redirects(failure(Error::Redirect, QStringLiteral("Bad redirect address"), status));
        std::optional<std::string> next = canonical(address.get());
        if (!next)
            return with_redirects(failure(Error::Redirect, QStringLiteral("Bad redirect address"), status));

        if (redirects_to.count(*next) == 0 && int(redirects_to.size()) >= kMaxRedirectTargets)
            return with_redirects(failure(Error::Redirect, QStringLiteral("Too many redirects"), status));
        if (++redirects_to[*next] > kMaxRedirectsToOneAddress)
            return with_redirects(failure(Error::Redirect, QStringLiteral("Redirect loop"), status));
        current = std::move(next);
    }
}

HttpClient::Result HttpClient::get(const QString &url, QByteArray *body) const
{
    body->clear();
    const Result result = get(url, [body](const char *data, std::size_t size) {
        body->append(data, int(size));
        return true;
    });
    if (!result.ok())
        body->clear();
    return result;
}
