#include "TrustedRoots.h"

#include "CurlHandles.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#ifdef _WIN32
#include "win/SystemRoots.h"
#endif

namespace {

struct StoreDeleter { void operator()(X509_STORE *store) const { X509_STORE_free(store); } };
struct BioDeleter { void operator()(BIO *bio) const { BIO_free(bio); } };
struct InfoStackDeleter
{
    void operator()(STACK_OF(X509_INFO) *infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

#ifndef _WIN32
// The system's roots as libcurl's own connections find them: the whole bundle, and the directory
// looked up by subject as a chain needs it.
bool add_system_roots(X509_STORE *store)
{
    QByteArray file;
    QByteArray directory;
    if (!TrustedRoots::default_locations(&file, &directory) || (file.isEmpty() && directory.isEmpty()))
        return false;
    const char *const file_name = file.isEmpty() ? nullptr : file.constData();
    const char *const directory_name = directory.isEmpty() ? nullptr : directory.constData();
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    return (!file_name || X509_STORE_load_file(store, file_name) == 1)
        && (!directory_name || X509_STORE_load_path(store, directory_name) == 1);
#else
    return X509_STORE_load_locations(store, file_name, directory_name) == 1;
#endif
}
#else
// The system's roots as libcurl reads them from Windows' certificate store for a connection.
bool add_system_roots(X509_STORE *store)
{
    int added = 0;
    for (const std::string &der : SystemRoots::server_roots()) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.data());
        X509 *certificate = d2i_X509(nullptr, &bytes, long(der.size()));
        if (!certificate)
            continue;
        // The store may hold the same certificate twice; the second is simply not added.
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++added;
        X509_free(certificate);
    }
    return added > 0;
}
#endif

// Every certificate in `pem` into `store`; false when there is none or one does not parse, as
// libcurl refuses such extra certificates.
bool add_pem(X509_STORE *store, const QByteArray &pem)
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return false;
    std::unique_ptr<STACK_OF(X509_INFO), InfoStackDeleter> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return false;
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO *info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509 == nullptr)
            continue;
        if (X509_STORE_add_cert(store, info->x509) != 1)
            return false;
        ++added;
    }
    return added > 0;
}

} // namespace

bool TrustedRoots::default_locations(QByteArray *file, QByteArray *directory)
{
    const EasyPtr probe(curl_easy_init());
    if (!probe)
        return false;
    char *ca_file = nullptr;
    char *ca_path = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &ca_file) != CURLE_OK
        || curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &ca_path) != CURLE_OK)
        return false;
    *file = QByteArray(ca_file);
    *directory = QByteArray(ca_path);
    return true;
}

std::unique_ptr<TrustedRoots> TrustedRoots::make(const QByteArray &extra_ca_pem)
{
    StorePtr store(X509_STORE_new());
    if (!store || !add_system_roots(store.get()))
        return nullptr;
    if (!extra_ca_pem.isEmpty() && !add_pem(store.get(), extra_ca_pem))
        return nullptr;
    // What libcurl sets on the store it builds: issuers from the store are tried first, and a
    // trusted intermediate certificate ends a chain as a root does.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return std::unique_ptr<TrustedRoots>(new TrustedRoots(store.release()));
}

TrustedRoots::TrustedRoots(void *store)
    : m_store(store)
{
}

TrustedRoots::~TrustedRoots()
{
    X509_STORE_free(static_cast<X509_STORE *>(m_store));
}

void TrustedRoots::apply_to(void *ssl_ctx) const
{
    // The context takes a reference of its own; the store stays shared and is never changed.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(ssl_ctx), static_cast<X509_STORE *>(m_store));
}
