/*
 * Makes one libcurl share for TLS sessions and name lookups, and parses the trusted certificates
 * again only when the extra ones differ from those of the call before.
 */
#include "ConnectionCache.h"

#include "TrustedRoots.h"

#include <curl/curl.h>

ConnectionCache::ConnectionCache()
    : m_share(curl_share_init())
{
    if (m_share == nullptr)
        return;
    if (curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK
        || curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        // A share that took only one of the two settings is dropped, so handle() gives either both
        // caches or null.
        curl_share_cleanup(m_share);
        m_share = nullptr;
    }
}

ConnectionCache::~ConnectionCache()
{
    if (m_share != nullptr)
        curl_share_cleanup(m_share);
}

void *ConnectionCache::handle() const
{
    return m_share;
}

const TrustedRoots *ConnectionCache::trusted_roots(const QByteArray &extra_ca_pem)
{
    // Without a value at first, m_roots_made_for differs even from an empty array, so the first
    // call parses. Other certificates replace m_roots, which ends the life of pointers returned
    // earlier.
    if (m_roots_made_for != extra_ca_pem) {
        m_roots = TrustedRoots::make(extra_ca_pem);
        m_roots_made_for = extra_ca_pem;
    }
    return m_roots.get();
}
