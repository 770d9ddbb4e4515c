/*
 * Walks the current user's ROOT store once and copies out the encoded bytes of the certificates
 * that pass three tests: validity period, key usage, enhanced key usage. A certificate that fails
 * a test, or whose usage cannot be read, is skipped and the walk goes on.
 */
#include "SystemRoots.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <memory>

namespace {

// Server authentication, as an enhanced key usage.
constexpr char kServerAuth[] = "1.3.6.1.5.5.7.3.1";

bool valid_now(const CERT_INFO &info)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Both ends count as valid: CompareFileTime gives 0 for equal times.
    return CompareFileTime(&info.NotBefore, &now) <= 0 && CompareFileTime(&now, &info.NotAfter) <= 0;
}

bool may_sign_certificates(const CERT_CONTEXT &certificate)
{
    BYTE usage[2] = {};
    if (CertGetIntendedKeyUsage(certificate.dwCertEncodingType, certificate.pCertInfo, usage, sizeof usage))
        return (usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) != 0;
    // No key usage at all: any use is allowed.
    return GetLastError() == 0;
}

bool serves_tls_servers(const CERT_CONTEXT &certificate)
{
    // The first call only measures. The buffer then holds the structure and the identifier strings
    // it points to, so it must outlive the loop below.
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(&certificate, 0, nullptr, &size))
        return false;
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    auto *usage = reinterpret_cast<CERT_ENHKEY_USAGE *>(buffer.get());
    if (!CertGetEnhancedKeyUsage(&certificate, 0, usage, &size))
        return false;
    // No usage listed: good for every use when the certificate names none (CRYPT_E_NOT_FOUND),
    // for none otherwise.
    if (usage->cUsageIdentifier == 0)
        return HRESULT(GetLastError()) == CRYPT_E_NOT_FOUND;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (usage->rgpszUsageIdentifier[i] && std::strcmp(usage->rgpszUsageIdentifier[i], kServerAuth) == 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> SystemRoots::server_roots()
{
    std::vector<std::string> roots;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return roots;
    const CERT_CONTEXT *certificate = nullptr;
    // Each call frees the certificate passed in, so skipping one leaks nothing, and after the last
    // none is left to free.
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        if ((certificate->dwCertEncodingType & X509_ASN_ENCODING) == 0 || !certificate->pCertInfo
            || !valid_now(*certificate->pCertInfo) || !may_sign_certificates(*certificate)
            || !serves_tls_servers(*certificate))
            continue;
        // Copied with its length, since DER data may contain zero bytes.
        roots.emplace_back(reinterpret_cast<const char *>(certificate->pbCertEncoded), certificate->cbCertEncoded);
    }
    CertCloseStore(store, 0);
    return roots;
}
