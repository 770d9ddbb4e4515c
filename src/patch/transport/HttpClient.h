#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>

class ConnectionCache;

// One HTTPS GET under the patch server's request rules: only Host, User-Agent "Quorvane/3.0",
// Accept-Encoding identity and Connection close on the wire; no cookies; TLS verified against
// the system roots plus the build's extra CA; the user's proxy settings; redirects followed by
// hand (a chain leads to at most 10 different addresses and no address is the target of more
// than 4 redirects; the first request is not a redirect, so its address counts only when a
// redirect leads back to it; never from HTTPS to HTTP); success only for 2xx; the time-out bounds
// each wait for anything to arrive on the socket (connect and TLS handshake included), never the
// whole transfer; a body shorter than announced is a failure. The path of an address is sent as
// written: "." and ".." segments are not resolved.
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
        Aborted,          // the chunk handler asked to stop, or a callback failed
        TooLarge,         // the body is announced or grows beyond Options::max_body_bytes
        Setup,            // libcurl refused an option that the request rules depend on
    };

    struct Result
    {
        Error error = Error::None;
        int status = 0;          // the final response's status, 0 when none arrived
        QString description;     // short, for logs and failure reports
        // The final response's header fields (names as sent, in order), when a head arrived
        // that was no redirect. The launcher ignores them; operators' tools inspect them.
        QList<QPair<QByteArray, QByteArray>> headers;
        // The address each redirect of the chain named, resolved, in order. When a redirect
        // failed, the last one is the address that was refused, not requested.
        QStringList redirects;
        bool ok() const { return error == Error::None; }
    };

    struct Options
    {
        int timeout_seconds = 30;
        QByteArray extra_ca_pem;                      // trusted besides the system roots
        const std::atomic_bool *cancel = nullptr;     // the stop request, noticed within kStopPollMs
        qint64 max_body_bytes = -1;                   // > 0: a longer body fails as TooLarge
        ConnectionCache *connection_cache = nullptr;  // the calling worker's own, if any
        // The caller's own work, run once on the calling thread when the request first waits for
        // the server once its TLS handshake is under way (normally for the server's answer to the
        // handshake's first message), so that it fills that wait instead of adding to the time of
        // the transfer; not run at all when the request ends before. An exception thrown there
        // leaves get().
        std::function<void()> while_waiting;
    };

    // Called with each piece of the final response's body as it arrives; return false to stop.
    // An exception thrown here stops the transfer as Aborted; it never leaves get().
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
