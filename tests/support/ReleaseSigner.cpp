/*
 * Signs patch lists with a throwaway Ed25519 key and builds the lists to sign. The signature
 * covers exact bytes, so what signed_patch_list returns must be served unchanged next to its
 * signature_file result.
 */
#include "ReleaseSigner.h"

#include "PatchListJson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <openssl/evp.h>

struct ReleaseSigner::Private
{
    struct KeyDeleter
    {
        void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

ReleaseSigner::ReleaseSigner()
    : d(std::make_unique<Private>())
{
    // Each signer gets its own key. Should generation fail, the key stays null and both public_key
    // and signature_file return empty values.
    d->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

ReleaseSigner::~ReleaseSigner() = default;

QString ReleaseSigner::public_key() const
{
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (!d->key || EVP_PKEY_get_raw_public_key(d->key.get(), raw, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64());
}

QByteArray ReleaseSigner::signature_file(const QByteArray &list) const
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // Ed25519 hashes internally, so no digest is named and the message goes through one
    // EVP_DigestSign call rather than update steps.
    const bool signed_ok = context != nullptr && d->key
                           && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, d->key.get()) == 1
                           && EVP_DigestSign(context, signature, &length,
                                             reinterpret_cast<const unsigned char *>(list.constData()),
                                             std::size_t(list.size()))
                                  == 1;
    EVP_MD_CTX_free(context);
    if (!signed_ok)
        return {};
    // 64 signature bytes become 88 base64 characters, 89 bytes with the line break.
    return QByteArray(reinterpret_cast<const char *>(signature), int(length)).toBase64() + '\n';
}

QString sha256_hex(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QJsonObject signed_entry(const QString &path, const QByteArray &content)
{
    QJsonObject entry = list_entry(path, md5_hex(content));
    // JSON numbers are doubles here, exact for integers up to 2^53.
    entry.insert(QStringLiteral("size"), double(content.size()));
    entry.insert(QStringLiteral("sha256"), sha256_hex(content));
    return entry;
}

QByteArray signed_patch_list(const QJsonArray &files, qint64 release, const std::optional<QDateTime> &expires)
{
    QJsonObject list{{QStringLiteral("release"), double(release)}, {QStringLiteral("files"), files}};
    // Converted to UTC first, so the text ends in Z: 12:00 at +02:00 is written as 10:00:00Z.
    if (expires)
        list.insert(QStringLiteral("expires"), expires->toUTC().toString(Qt::ISODate));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
