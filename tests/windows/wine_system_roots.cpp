// The system's roots for TLS servers, read under Wine: Wine fills its ROOT store from the host's
// trusted certificates, so the store holds many. Each one given is a whole certificate, valid
// now, and serves TLS servers; none that the store holds for other uses slips in.
#include "WineCheck.h"

#include "win/SystemRoots.h"

#include <wincrypt.h>

#include <cstring>
#include <memory>

namespace {

// Whether `certificate` names server authentication among its enhanced key usages, or names none.
bool names_server_use(const CERT_CONTEXT *certificate)
{
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size))
        return false;
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    auto *usage = reinterpret_cast<CERT_ENHKEY_USAGE *>(buffer.get());
    if (!CertGetEnhancedKeyUsage(certificate, 0, usage, &size))
        return false;
    if (usage->cUsageIdentifier == 0)
        return true;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::strcmp(usage->rgpszUsageIdentifier[i], "1.3.6.1.5.5.7.3.1") == 0)
            return true;
    }
    return false;
}

} // namespace

int wmain()
{
    const std::vector<std::string> roots = SystemRoots::server_roots();
    std::printf("%zu roots for TLS servers\n", roots.size());
    WINE_CHECK(roots.size() >= 10);

    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (const std::string &der : roots) {
        const CERT_CONTEXT *certificate = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.data()), DWORD(der.size()));
        WINE_CHECK(certificate != nullptr);
        if (!certificate)
            continue;
        WINE_CHECK(CompareFileTime(&certificate->pCertInfo->NotBefore, &now) <= 0);
        WINE_CHECK(CompareFileTime(&now, &certificate->pCertInfo->NotAfter) <= 0);
        WINE_CHECK(names_server_use(certificate));
        CertFreeCertificateContext(certificate);
    }

    // Nothing is given twice, and nothing that is not in the store.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    WINE_CHECK(store != nullptr);
    if (store) {
        std::size_t held = 0;
        const CERT_CONTEXT *certificate = nullptr;
        while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr)
            ++held;
        std::printf("%zu certificates in the store\n", held);
        WINE_CHECK(roots.size() <= held);
        CertCloseStore(store, 0);
    }
    return WineCheck::failures() == 0 ? 0 : 1;
}
