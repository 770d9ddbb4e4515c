#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

class TrustedRoots;

// The caches one worker keeps for its connections from one request to the next, so that each new
// connection to the same server can resume the TLS session of an earlier one (an abbreviated
// handshake instead of a full one, on both sides) and reuse the name's address instead of looking
// it up again. Every request still has a connection of its own. Owned by one worker and used by its thread only: it has no locks,
// so it must never serve two requests at once. It also keeps the trusted certificates parsed
// once for all of the worker's connections (TrustedRoots).
class ConnectionCache final
{
public:
    ConnectionCache();
    // Every request that used it must have ended (libcurl refuses to free a share still in use).
    ~ConnectionCache();
    ConnectionCache(const ConnectionCache &) = delete;
    ConnectionCache &operator=(const ConnectionCache &) = delete;

    // libcurl's share handle (CURLSH); null when libcurl could not make one, and requests then go
    // without it.
    void *handle() const;

    // The certificates to trust with `extra_ca_pem` besides the system's roots, parsed on first
    // use; null where they cannot be parsed here (see TrustedRoots::make). ConnectionTrust decides
    // how a connection uses them.
    const TrustedRoots *trusted_roots(const QByteArray &extra_ca_pem);

private:
    void *m_share = nullptr;
    std::unique_ptr<TrustedRoots> m_roots;
    std::optional<QByteArray> m_roots_made_for; // the extra certificates m_roots was made with
};
