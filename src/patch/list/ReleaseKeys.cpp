/*
 * Turns base64 text into raw Ed25519 keys and signatures and checks a message against them with
 * OpenSSL. Keys are decoded once, at construction, and keep only their raw bytes; a detached
 * signature is decoded separately and passed to the check raw. Both kinds of text go through one
 * strict decoder that differs only in the length it demands.
 */
#include "ReleaseKeys.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// Strict base64 of exactly `bytes` raw bytes: the standard alphabet with its padding, nothing
// left over, so that one key or signature has one written form.
std::optional<QByteArray> decode_exact(const QByteArray &text, int bytes)
{
    const QByteArray trimmed = text.trimmed();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(trimmed, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again refuses a second spelling of the same bytes: 32 bytes end in a character with
    // 2 spare bits, which a decoder can ignore.
    if (!decoded || decoded.decoded.size() != bytes || decoded.decoded.toBase64() != trimmed)
        return std::nullopt;
    return decoded.decoded;
}

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// OpenSSL returns 1 for success and 0 or a negative number otherwise, so only an exact 1 counts; a
// plain truth test would take an error for a match.
bool verify_with(const QByteArray &raw_key, const QByteArray &message, const QByteArray &signature)
{
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw_key.constData()),
        std::size_t(raw_key.size())));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the message itself (no separate digest step): one-shot only.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
           && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                               std::size_t(signature.size()),
                               reinterpret_cast<const unsigned char *>(message.constData()),
                               std::size_t(message.size()))
                  == 1;
}

} // namespace

ReleaseKeys::ReleaseKeys(const QStringList &base64_keys)
    : m_given(base64_keys.size())
{
    for (const QString &text : base64_keys) {
        // A broken text still counts in m_given: one good and one broken give 2 given, 1 usable.
        if (const std::optional<QByteArray> key = decode_key(text))
            m_keys.append(*key);
    }
}

bool ReleaseKeys::verify(const QByteArray &message, const QByteArray &signature) const
{
    if (signature.size() != kSignatureBytes)
        return false;
    // With no usable key the loop does not run and the answer is false.
    for (const QByteArray &key : m_keys) {
        if (verify_with(key, message, signature))
            return true;
    }
    return false;
}

std::optional<QByteArray> ReleaseKeys::decode_key(const QString &text)
{
    return decode_exact(text.toLatin1(), kKeyBytes);
}

std::optional<QByteArray> ReleaseKeys::decode_signature_file(const QByteArray &text)
{
    return decode_exact(text, kSignatureBytes);
}

QByteArray ReleaseKeys::signature_file_text(const QByteArray &signature)
{
    // 64 bytes become 88 characters plus the line break, which decoding trims off.
    return signature.toBase64() + '\n';
}

QString signature_file_name(const QString &list_file_name)
{
    return list_file_name + QStringLiteral(".sig");
}
