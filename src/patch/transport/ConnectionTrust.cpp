#include "ConnectionTrust.h"

#include "ConnectionCache.h"
#include "OptionSetter.h"
#include "TrustedRoots.h"

#include <QFile>

namespace {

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

} // namespace

ConnectionTrust::ConnectionTrust(ConnectionCache *cache, const QByteArray &extra_ca_pem)
    : m_roots(cache ? cache->trusted_roots(extra_ca_pem) : nullptr)
    , m_extra_ca_pem(extra_ca_pem)
{
}

void ConnectionTrust::set_options(OptionSetter *options) const
{
    if (m_roots) {
        // The worker's certificates, parsed once, go into each connection's new TLS context;
        // libcurl itself loads none.
        options->set(CURLOPT_CAINFO, static_cast<const char *>(nullptr), "CAINFO");
        options->set(CURLOPT_CAPATH, static_cast<const char *>(nullptr), "CAPATH");
        return;
    }
#ifdef _WIN32
    // There the system roots live in Windows' certificate store, not in a file.
    options->set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA), "SSL_OPTIONS");
#endif
    if (!m_extra_ca_pem.isEmpty()) {
        const QByteArray trusted = with_system_bundle(m_extra_ca_pem);
        curl_blob blob;
        blob.data = const_cast<char *>(trusted.constData());
        blob.len = size_t(trusted.size());
        blob.flags = CURL_BLOB_COPY;
        options->set(CURLOPT_CAINFO_BLOB, &blob, "CAINFO_BLOB");
    }
}

void ConnectionTrust::apply_to(void *ssl_ctx) const
{
    if (m_roots)
        m_roots->apply_to(ssl_ctx);
}
