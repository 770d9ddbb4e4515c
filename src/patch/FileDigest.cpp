#include "PatchList.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

// One piece of a file in memory at a time, whatever the file's size. 64 KiB rather than 8 KiB:
// a client folder holds thousands of small files, and each read is a system call (a 64 KiB file
// takes 2 instead of 9); the digest itself runs at the same speed either way.
constexpr qint64 piece_size = 64 * 1024;

QString to_lower_hex(const unsigned char *bytes, unsigned int size)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<int>(size)).toHex());
}

} // namespace

std::optional<QString> calc_md5(const QString &path, const std::atomic_bool *cancel)
{
    QFile file(path);
    // Unbuffered: every read goes straight to the system in pieces of our size. A folder fails
    // to open ("file to open is a directory").
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                         &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return std::nullopt;

    const std::unique_ptr<char[]> buffer(new char[piece_size]);
    char *const piece = buffer.get();
    for (;;) {
        if (cancel != nullptr && cancel->load())
            return std::nullopt;
        const qint64 read = file.read(piece, piece_size);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), piece, static_cast<size_t>(read)) != 1)
            return std::nullopt;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        return std::nullopt;
    return to_lower_hex(digest, size);
}

bool md5_matches(const std::optional<QString> &digest, const std::optional<QString> &md5)
{
    return digest.has_value() && md5.has_value() && *digest == *md5;
}
