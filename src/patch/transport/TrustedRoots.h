#pragma once

#include <QByteArray>

#include <memory>

// The certificates a worker's connections trust, parsed once for all of them: the system's roots
// where libcurl would find them (its bundle file and its directory; on Windows the system's
// certificate store, read as libcurl reads it) and the extra CA certificates the build adds. Left to itself, libcurl builds a fresh TLS context for every connection and
// reads into it the whole bundle file, or parses the extra certificates, each time again; with
// each file on a connection of its own that is a good part of what a small file costs. Here
// every new context is handed the same store instead.
class TrustedRoots final
{
public:
    // Null when the store cannot be made here (no default locations, an unreadable bundle, an
    // empty system store, or extra certificates that do not parse): requests then leave the
    // certificates to libcurl, which reports such a fault as it always has.
    static std::unique_ptr<TrustedRoots> make(const QByteArray &extra_ca_pem);
    ~TrustedRoots();
    TrustedRoots(const TrustedRoots &) = delete;
    TrustedRoots &operator=(const TrustedRoots &) = delete;

    // libcurl's own default locations of the system's roots: its bundle file and its directory,
    // either of which may be empty. False when libcurl cannot tell.
    static bool default_locations(QByteArray *file, QByteArray *directory);

    // Gives `ssl_ctx` (an OpenSSL SSL_CTX made for one connection) this store.
    void apply_to(void *ssl_ctx) const;

private:
    explicit TrustedRoots(void *store);

    void *m_store; // X509_STORE
};
