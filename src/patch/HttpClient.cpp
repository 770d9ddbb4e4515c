#include "HttpClient.h"

#include "TlsSessionCache.h"

#include <QFile>

#include <curl/curl.h>

#ifdef _WIN32
#include <QStringList>
#include <QtGlobal>

#include <windows.h>
#include <winhttp.h>
#endif

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollIntervalMs = 100;        // how soon a cancel or a stalled wait is noticed
constexpr int kMaxAddresses = 10;           // distinct addresses in one chain, the first included
constexpr int kMaxRedirectsToOneAddress = 4;
constexpr char kUserAgent[] = "Quorvane/3.0";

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

// ---- Trusted certificates -------------------------------------------------------------------
//
// With OpenSSL, CURLOPT_CAINFO_BLOB takes the place of the default CA bundle file, while the
// default CA directory (Debian: /etc/ssl/certs, hashed) and Windows' native store stay in use.
// Where libcurl was built with a bundle file but no directory, the extra certificates would
// therefore replace the system roots: there the bundle's content goes into the blob as well.
QByteArray system_bundle_for_blob()
{
    EasyPtr probe(curl_easy_init());
    if (!probe)
        return {};
    char *ca_path = nullptr;
    char *ca_file = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &ca_path);
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &ca_file);
    if ((ca_path && ca_path[0] != '\0') || !ca_file || ca_file[0] == '\0')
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

// ---- Proxy settings of Windows --------------------------------------------------------------
//
// libcurl reads the proxy environment variables itself (https_proxy, HTTPS_PROXY, all_proxy,
// ALL_PROXY, with the exceptions of no_proxy/NO_PROXY). On Windows, players set their proxy in
// the Internet settings instead; those apply when no proxy variable is set.
#ifdef _WIN32

struct GlobalString
{
    LPWSTR text = nullptr;
    ~GlobalString()
    {
        if (text)
            GlobalFree(text);
    }
};

bool proxy_variable_set()
{
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

// Windows writes its lists with ";" and sometimes with white space between the entries.
QStringList split_list(const QString &text)
{
    QString normalised = text;
    for (QChar &c : normalised) {
        if (c.isSpace())
            c = QLatin1Char(';');
    }
    return normalised.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// "*" matches any run of characters, "?" any one; letters compare without case.
bool wildcard_matches(const QString &pattern, const QString &text)
{
    int p = 0;
    int t = 0;
    int star = -1;
    int resume = 0;
    while (t < text.size()) {
        if (p < pattern.size()
            && (pattern.at(p) == QLatin1Char('?') || pattern.at(p).toLower() == text.at(t).toLower())) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// One entry of the bypass list: a host pattern with wildcards, optionally with a scheme
// ("https://*.example") or a port ("intranet:8443"); "<local>" stands for every name without
// a dot.
bool bypass_matches(QString pattern, const QString &host, int port)
{
    if (pattern.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0)
        return !host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'));
    const int scheme_end = pattern.indexOf(QLatin1String("://"));
    if (scheme_end >= 0) {
        if (pattern.left(scheme_end).compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return false;
        pattern = pattern.mid(scheme_end + 3);
    }
    return wildcard_matches(pattern, host)
           || wildcard_matches(pattern, host + QLatin1Char(':') + QString::number(port));
}

// The proxy named for HTTPS in a list such as "proxy:8080" or
// "http=proxy:80;https=secure:8443;socks=socks:1080". Empty when none applies.
QString proxy_for_https(const QString &list)
{
    QString any;
    QString socks;
    for (const QString &entry : split_list(list)) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (any.isEmpty())
                any = entry;
            continue;
        }
        const QString scheme = entry.left(equals).trimmed().toLower();
        const QString server = entry.mid(equals + 1).trimmed();
        if (server.isEmpty())
            continue;
        if (scheme == QLatin1String("https"))
            return server;
        if (scheme == QLatin1String("socks") && socks.isEmpty())
            socks = server.contains(QLatin1String("://")) ? server : QLatin1String("socks4://") + server;
    }
    return any.isEmpty() ? socks : any;
}

// The proxy for `url` ("" for a direct connection), or no value to leave libcurl's own choice,
// made from the environment, in place.
std::optional<std::string> windows_proxy(CURLU *url)
{
    if (proxy_variable_set())
        return std::nullopt;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return std::nullopt;
    const GlobalString auto_config{settings.lpszAutoConfigUrl};
    const GlobalString proxy{settings.lpszProxy};
    const GlobalString bypass{settings.lpszProxyBypass};
    if (!proxy.text)
        return std::string();
    const QString server = proxy_for_https(QString::fromWCharArray(proxy.text));
    if (server.isEmpty())
        return std::string();

    const std::optional<std::string> host = url_part(url, CURLUPART_HOST);
    int port = 443;
    char *port_text = nullptr;
    if (curl_url_get(url, CURLUPART_PORT, &port_text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const CurlString owner(port_text);
        port = QByteArray(port_text).toInt();
    }
    const QString host_name = host ? QString::fromStdString(*host) : QString();
    if (bypass.text) {
        for (const QString &pattern : split_list(QString::fromWCharArray(bypass.text))) {
            if (bypass_matches(pattern, host_name, port))
                return std::string();
        }
    }
    return server.toStdString();
}

#endif  // _WIN32

// ---- One request ----------------------------------------------------------------------------

// What one GET observed, filled by libcurl's callbacks on the calling thread.
struct Exchange
{
    CURL *easy = nullptr;
    const HttpClient::ChunkHandler *on_chunk = nullptr;
    Clock::time_point last_activity = Clock::now();
    bool connected = false;
    bool head_complete = false;   // the final (non-1xx) response head has arrived
    long status = 0;
    bool handler_stopped = false;
};

int on_connected(void *context, char *, char *, int, int)
{
    auto *exchange = static_cast<Exchange *>(context);
    // From here on the time-out bounds each wait for data; before, the connect time-out does.
    exchange->connected = true;
    exchange->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t on_header(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    exchange->last_activity = Clock::now();
    const bool blank_line = (length == 2 && data[0] == '\r' && data[1] == '\n')
                            || (length == 1 && data[0] == '\n');
    if (!blank_line)
        return length;
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199)
        return length;   // an interim head; the real one follows
    exchange->status = status;
    exchange->head_complete = true;
    // The body of a redirect or a failure is never used: stop here rather than wait for it.
    return is_success(status) ? length : 0;
}

size_t on_body(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    exchange->last_activity = Clock::now();
    if (length == 0 || !is_success(exchange->status))
        return length;
    if (!(*exchange->on_chunk)(data, length)) {
        exchange->handler_stopped = true;
        return 0;
    }
    return length;
}

HttpClient::Result transport_failure(CURLcode code)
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
        return failure(E::Network, QStringLiteral("Network error %1").arg(int(code)));
    }
}

struct Hop
{
    HttpClient::Result result;             // status filled in whenever a final head arrived
    std::optional<std::string> location;   // a redirect's Location header, when it has one
};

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

void set_options(CURL *e, const std::string &url, const HttpClient::Options &options,
                 curl_slist *headers, Exchange *exchange)
{
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // HTTP/1.1 so that the request is the one described above (HTTP/2 has no Connection header).
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // The bytes are used exactly as received, whatever Content-Encoding a server names.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Covers the TCP connect, any proxy tunnel and the TLS handshake.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(options.timeout_seconds) * 1000L);
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#ifdef _WIN32
    // There the system roots live in Windows' certificate store, not in a file.
    curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    if (!options.extra_ca_pem.isEmpty()) {
        const QByteArray trusted = with_system_bundle(options.extra_ca_pem);
        curl_blob blob;
        blob.data = const_cast<char *>(trusted.constData());
        blob.len = size_t(trusted.size());
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
#ifdef _WIN32
    {
        UrlPtr parsed(curl_url());
        if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            if (const std::optional<std::string> proxy = windows_proxy(parsed.get()))
                curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
        }
    }
#endif
    // Nothing here touches CURLOPT_PROXY or CURLOPT_NOPROXY elsewhere, so libcurl follows the
    // proxy environment variables; and no cookie option is set, so the cookie engine stays off.
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, exchange);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, exchange);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, exchange);
    if (options.tls_sessions && options.tls_sessions->handle())
        curl_easy_setopt(e, CURLOPT_SHARE, options.tls_sessions->handle());
}

// One GET on a connection of its own, driven by a small poll loop so that the cancel flag and
// the per-wait time-out are looked at every kPollIntervalMs.
Hop perform_get(const std::string &url, const HttpClient::Options &options,
                const HttpClient::ChunkHandler &on_chunk)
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
    set_options(easy.get(), url, options, headers.get(), &exchange);

    const auto cancelled = [&options] { return options.cancel && options.cancel->load(); };
    const auto wait_limit = std::chrono::seconds(options.timeout_seconds);

    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return failed_hop(E::Network, QStringLiteral("Out of memory"));
    // Removed before the easy handle goes, whatever way this function is left.
    const auto detach = [&multi, &easy](void *) { curl_multi_remove_handle(multi.get(), easy.get()); };
    std::unique_ptr<void, decltype(detach)> attached(easy.get(), detach);

    for (;;) {
        if (cancelled())
            return failed_hop(E::Cancelled, QStringLiteral("Cancelled"));
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
        if (running == 0)
            break;
        if (exchange.connected && Clock::now() - exchange.last_activity > wait_limit)
            return failed_hop(E::Timeout, QStringLiteral("Timed out"));
        if (curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
    }

    CURLcode code = CURLE_OK;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            code = message->data.result;
    }

    Hop hop;
    if (exchange.handler_stopped)
        return failed_hop(E::Aborted, QStringLiteral("Aborted"));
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
        }
        return hop;
    }
    if (code != CURLE_OK) {
        hop.result = transport_failure(code);
        hop.result.status = int(exchange.status);
        return hop;
    }
    hop.result.status = int(exchange.status);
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
    if (curl_url_set(address.get(), CURLUPART_URL, requested.constData(), CURLU_NON_SUPPORT_SCHEME)
        == CURLUE_OK)
        current = canonical(address.get());
    if (!current)
        return failure(Error::Network, QStringLiteral("Bad address"));
    if (url_part(address.get(), CURLUPART_SCHEME) != std::optional<std::string>("https"))
        return failure(Error::Network, QStringLiteral("Not an HTTPS address"));

    std::set<std::string> visited = {*current};
    std::map<std::string, int> redirects_to;
    for (;;) {
        const Hop hop = perform_get(*current, m_options, on_chunk);
        if (!hop.result.ok() || !is_redirect(hop.result.status))
            return hop.result;
        const int status = hop.result.status;
        if (!hop.location)
            return failure(Error::Redirect, QStringLiteral("Redirect without Location"), status);

        // Location may be relative: it is resolved against the address just requested.
        if (curl_url_set(address.get(), CURLUPART_URL, hop.location->c_str(),
                         CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)
            != CURLUE_OK)
            return failure(Error::Redirect, QStringLiteral("Bad redirect address"), status);
        const std::optional<std::string> scheme = url_part(address.get(), CURLUPART_SCHEME);
        if (scheme == std::optional<std::string>("http"))
            return failure(Error::Redirect, QStringLiteral("Redirect to HTTP refused"), status);
        if (scheme != std::optional<std::string>("https"))
            return failure(Error::Redirect, QStringLiteral("Bad redirect address"), status);
        std::optional<std::string> next = canonical(address.get());
        if (!next)
            return failure(Error::Redirect, QStringLiteral("Bad redirect address"), status);

        if (visited.count(*next) == 0 && int(visited.size()) >= kMaxAddresses)
            return failure(Error::Redirect, QStringLiteral("Too many redirects"), status);
        if (++redirects_to[*next] > kMaxRedirectsToOneAddress)
            return failure(Error::Redirect, QStringLiteral("Redirect loop"), status);
        visited.insert(*next);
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
