#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>

class TlsSessionCache;

// One HTTPS GET under the patch server's request rules: only Host, User-Agent "Quorvane/3.0",
// Accept-Encoding identity and Connection close on the wire; no cookies; TLS verified against
// the system roots plus the build's extra CA; the user's proxy settings; redirects followed by
// hand (at most 10 distinct addresses in a chain, the first included; no address the target of
// more than 4 redirects, the first request not counting as one; never from HTTPS to HTTP);
// success only for 2xx; the time-out bounds each connect and each wait for data, never the
// whole transfer; a body shorter than announced is a failure.
class HttpClient final
{
public:
    enum class Error {
        None,
        Network,          // no connection, name lookup, reset, other transport failures
        Tls,              // certificate or handshake failure
        Timeout,          // a connect or a single wait for data took longer than the time-out
        HttpStatus,       // final status outside 200..299
        Redirect,         // a redirect limit, a redirect without a usable Location, a downgrade
        ShortBody,        // the body ended before its announced length
        Cancelled,        // the cancel flag was set
        Aborted,          // the chunk handler asked to stop
    };

    struct Result
    {
        Error error = Error::None;
        int status = 0;          // the final response's status, 0 when none arrived
        QString description;     // short, for logs and failure reports
        bool ok() const { return error == Error::None; }
    };

    struct Options
    {
        int timeout_seconds = 30;
        QByteArray extra_ca_pem;                      // trusted besides the system roots
        const std::atomic_bool *cancel = nullptr;     // noticed within about 100 ms
        TlsSessionCache *tls_sessions = nullptr;      // the calling worker's own, if any
    };

    // Called with each piece of the final response's body as it arrives; return false to stop.
    using ChunkHandler = std::function<bool(const char *data, std::size_t size)>;

    explicit HttpClient(Options options);

    // Streams the body of a successful response into on_chunk. Bodies of redirects and of
    // failing statuses never reach it.
    Result get(const QString &url, const ChunkHandler &on_chunk) const;
    // Reads the whole body into *body (left empty on failure).
    Result get(const QString &url, QByteArray *body) const;

private:
    Options m_options;
};
