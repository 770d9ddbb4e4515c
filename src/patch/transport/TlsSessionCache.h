#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

class TrustedRoots;

// What one worker keeps between its requests so that each new connection to the same server can
// resume the TLS session of an earlier one (an abbreviated handshake instead of a full one, on
// both sides) and reuse the name's address instead of looking it up again. Every request still
// has a connection of its own. Owned by one worker and used by its thread only: it has no locks,
// so it must never serve two requests at once. It also keeps the trusted certificates parsed
// once for all of the worker's connections (TrustedRoots).
class TlsSessionCache final
{
public:
    TlsSessionCache();
    // Every request that used it must have ended (libcurl refuses to free a share still in use).
    ~TlsSessionCache();
    TlsSessionCache(const TlsSessionCache &) = delete;
    TlsSessionCache &operator=(const TlsSessionCache &) = delete;

    // libcurl's share handle (CURLSH); null when libcurl could not make one, and requests then go
    // without it.
    void *handle() const;

    // The certificates to trust with `extra_ca_pem` besides the system's roots, made on first use;
    // null where requests are to leave them to libcurl.
    const TrustedRoots *trusted_roots(const QByteArray &extra_ca_pem);

private:
    void *m_share = nullptr;
    std::unique_ptr<TrustedRoots> m_roots;
    std::optional<QByteArray> m_roots_made_for; // the extra certificates m_roots was made with
};
