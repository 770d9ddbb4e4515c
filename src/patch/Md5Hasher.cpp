/*
 * Runs MD5 through one OpenSSL context, which the constructor starts, add() feeds and hex_digest()
 * finalises.
 */
#include "Md5Hasher.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <new>

struct Md5Hasher::Private
{
    struct ContextDeleter
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
};

Md5Hasher::Md5Hasher()
    : d(std::make_unique<Private>())
{
    // A missing context and a refused MD5 start both end as std::bad_alloc.
    if (!d->context || EVP_DigestInit_ex(d->context.get(), EVP_md5(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete Private to delete it.
Md5Hasher::~Md5Hasher() = default;

void Md5Hasher::add(const char *data, std::size_t size)
{
    EVP_DigestUpdate(d->context.get(), data, size);
}

QString Md5Hasher::hex_digest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(d->context.get(), digest, &length);
    // MD5 fills only 16 bytes of the buffer; length keeps the rest out.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
}
