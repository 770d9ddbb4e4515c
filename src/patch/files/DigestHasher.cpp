/*
 * Computes MD5 or SHA-256 through OpenSSL's EVP interface. The constructor begins a digest, add()
 * feeds it and hex_digest() ends it, while one flag carries a failure from step to step, so a
 * caller may look at the final result alone.
 */
#include "DigestHasher.h"

#include <openssl/evp.h>

struct DigestHasher::Private
{
    struct ContextDeleter
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
    bool ok = false;
};

DigestHasher::DigestHasher(Algorithm algorithm)
    : d(std::make_unique<Private>())
{
    const EVP_MD *type = algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256();
    d->ok = d->context && EVP_DigestInit_ex(d->context.get(), type, nullptr) == 1;
}

DigestHasher::~DigestHasher() = default;

bool DigestHasher::add(const char *data, std::size_t size)
{
    if (d->ok && size > 0)
        d->ok = EVP_DigestUpdate(d->context.get(), data, size) == 1;
    return d->ok;
}

std::optional<QString> DigestHasher::hex_digest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!d->ok || EVP_DigestFinal_ex(d->context.get(), digest, &length) != 1)
        return std::nullopt;
    // A finished context takes no more data; with the flag down, add() and hex_digest() fail until
    // restart() succeeds.
    d->ok = false;
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // Two digits per byte, the high half first: 0x3A becomes "3a", and a 16-byte digest fills 32
    // places.
    QString hex(static_cast<int>(2 * length), Qt::Uninitialized);
    QChar *out = hex.data();
    for (unsigned int i = 0; i < length; ++i) {
        *out++ = QLatin1Char(kHexDigits[digest[i] >> 4]);
        *out++ = QLatin1Char(kHexDigits[digest[i] & 0xF]);
    }
    return hex;
}

bool DigestHasher::restart()
{
    // With no type given, the context keeps the algorithm it has already fetched.
    d->ok = d->context && EVP_MD_CTX_get0_md(d->context.get()) != nullptr
            && EVP_DigestInit_ex2(d->context.get(), nullptr, nullptr) == 1;
    return d->ok;
}
