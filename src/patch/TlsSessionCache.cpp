/*
 * Owns a curl share handle that lets transfers attached to it reuse TLS sessions and DNS answers;
 * if creation or either sharing option fails, handle() gives null.
 */
#include "TlsSessionCache.h"

#include <curl/curl.h>

TlsSessionCache::TlsSessionCache()
    : m_share(curl_share_init())
{
    if (m_share == nullptr)
        return;
    if (curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK
        || curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        curl_share_cleanup(m_share);
        m_share = nullptr;
    }
}

TlsSessionCache::~TlsSessionCache()
{
    if (m_share != nullptr)
        curl_share_cleanup(m_share);
}

void *TlsSessionCache::handle() const
{
    return m_share;
}
