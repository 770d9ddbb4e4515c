#pragma once

#include <QByteArray>

class ConnectionCache;
class OptionSetter;
class TrustedRoots;

// What one connection trusts, decided in one place: the system's roots (on Windows its
// certificate store) and the build's extra CA certificates, never anything less. How they reach
// the connection depends on what there is:
// - a worker's ConnectionCache with the certificates parsed once: each connection's new TLS
//   context is handed that store, and libcurl loads none of its own;
// - otherwise libcurl loads the system's roots itself (on Windows from the native store), with
//   the extra certificates given as a blob beside them.
class ConnectionTrust final
{
public:
    // `cache` (may be null) must outlive this.
    ConnectionTrust(ConnectionCache *cache, const QByteArray &extra_ca_pem);

    // Sets the handle's certificate options; a refused one is remembered by `options`.
    void set_options(OptionSetter *options) const;
    // Whether each connection's TLS context must be handed to apply_to().
    bool applies_to_tls_context() const { return m_roots != nullptr; }
    // Gives `ssl_ctx` (an OpenSSL SSL_CTX made for one connection) the parsed store, if any.
    void apply_to(void *ssl_ctx) const;

private:
    const TrustedRoots *m_roots = nullptr;
    const QByteArray m_extra_ca_pem;
};
