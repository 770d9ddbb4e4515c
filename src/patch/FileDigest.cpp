/*
 * Digests a local file through one read loop, which calc_md5 enters with a buffer of its own, and
 * compares the result with an expected MD5.
 */
#include "FileDigest.h"

#include "Md5Hasher.h"
#include "StopFlag.h"

#include <QFile>

#include <memory>

std::optional<QString> calc_md5(const QString &path, const std::atomic_bool *cancel)
{
    const std::unique_ptr<char[]> buffer(new char[kDigestPiece]);
    return digest_file(path, buffer.get(), [cancel] { return is_set(cancel); });
}

std::optional<QString> digest_file(const QString &path, char *buffer, const std::function<bool()> &stopped,
                                   std::optional<FileVersion> *version)
{
    QFile file(path);
    // Unbuffered: every read goes straight to the system in pieces of our size. A folder fails
    // to open ("file to open is a directory").
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;

    Md5Hasher hasher;
    for (;;) {
        if (stopped())
            return std::nullopt;
        // A 150000-byte file typically comes as 65536, 65536 and 18928 bytes, then 0 for its end.
        const qint64 read = file.read(buffer, kDigestPiece);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (!hasher.add(buffer, static_cast<std::size_t>(read)))
            return std::nullopt;
    }
    // Read from the still open file, not the path; the returns above leave *version untouched.
    if (version != nullptr)
        *version = FileVersion::of_open_file(file);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return hasher.hex_digest();
}

bool md5_matches(const std::optional<QString> &digest, const std::optional<QString> &md5)
{
    // Comparing the optionals directly would make two missing values equal, so an unreadable file
    // would match an entry without a digest.
    return digest.has_value() && md5.has_value() && *digest == *md5;
}
