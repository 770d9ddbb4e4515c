#include "FileDigest.h"

#include "Md5Hasher.h"
#include "StopFlag.h"

#ifdef _WIN32
#include <QFile>
#include <QFileInfo>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>

namespace {

#ifdef _WIN32

// Unbuffered: every read goes straight to the system in pieces of our size. A folder fails to
// open ("file to open is a directory").
std::optional<QString> digest_through_qfile(const QString &path, char *buffer, DigestHasher *hasher,
                                            const std::function<bool()> &stopped,
                                            std::optional<FileVersion> *version)
{
    QFile file(path);
    if (!hasher->restart() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    for (;;) {
        if (stopped())
            return std::nullopt;
        const qint64 read = file.read(buffer, kDigestPiece);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (!hasher->add(buffer, static_cast<std::size_t>(read)))
            return std::nullopt;
    }
    // Taken after the last read: a change since the read began shows in it.
    if (version != nullptr)
        *version = FileVersion::of_open_file(file);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return hasher->hex_digest();
}

#else

// Plain system calls rather than QFile: on a client of many small files, the toolkit's file
// engine (a stat of its own, path handling and allocations for every file) measured more work per
// file than the system's open and close themselves.
class Descriptor final
{
public:
    // flags besides O_RDONLY | O_CLOEXEC.
    Descriptor(const NativePath &path, int flags)
    {
        if (names_no_file(path))
            return;
        do
            m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | flags);
        while (m_fd < 0 && errno == EINTR);
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    bool status(struct stat *status) const { return m_fd >= 0 && ::fstat(m_fd, status) == 0; }

    // Reads from where the file stands to its end into hasher (restarted first).
    std::optional<QString> digest(char *buffer, DigestHasher *hasher, const std::function<bool()> &stopped) const
    {
        if (!hasher->restart())
            return std::nullopt;
        for (;;) {
            if (stopped())
                return std::nullopt;
            const ssize_t read = ::read(m_fd, buffer, static_cast<std::size_t>(kDigestPiece));
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (read == 0)
                break;
            if (!hasher->add(buffer, static_cast<std::size_t>(read)))
                return std::nullopt;
        }
        return hasher->hex_digest();
    }

private:
    int m_fd = -1;
};

#endif

} // namespace

std::optional<QString> calc_md5(const QString &path, const std::atomic_bool *cancel)
{
    const std::unique_ptr<char[]> buffer(new char[kDigestPiece]);
    Md5Hasher hasher;
    return digest_file(native_path(path), buffer.get(), &hasher, [cancel] { return is_set(cancel); });
}

std::optional<QString> digest_file(const NativePath &path, char *buffer, DigestHasher *hasher,
                                   const std::function<bool()> &stopped, std::optional<FileVersion> *version)
{
    if (version != nullptr)
        version->reset();
#ifdef _WIN32
    return digest_through_qfile(path, buffer, hasher, stopped, version);
#else
    const Descriptor file(path, 0);
    struct stat status = {};
    // A folder opens, but gives no digest.
    if (!file.status(&status) || S_ISDIR(status.st_mode))
        return std::nullopt;
    // Taken before the reads, as digest_ahead takes it.
    if (version != nullptr)
        *version = FileVersion::of_status(status);
    return file.digest(buffer, hasher, stopped);
#endif
}

std::optional<QString> digest_ahead(const NativePath &path, char *buffer, DigestHasher *hasher,
                                    const std::function<bool()> &stopped, std::optional<FileVersion> *version)
{
    version->reset();
#ifdef _WIN32
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return digest_through_qfile(path, buffer, hasher, stopped, version);
#else
    // Without waiting: a named pipe then opens at once, whether or not a writer is there, and is
    // closed unread like anything else that is not a plain file; no terminal becomes ours. Reads
    // of a plain file are the same either way. Opened first and looked at through the descriptor:
    // a stat of the path beforehand would walk the path once more for every file.
    const Descriptor file(path, O_NONBLOCK | O_NOCTTY);
    struct stat status = {};
    if (!file.status(&status) || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Taken before the reads: a change made while they go on gives a later version, which the
    // scan then finds at the file's turn.
    *version = FileVersion::of_status(status);
    return file.digest(buffer, hasher, stopped);
#endif
}

bool md5_matches(const std::optional<QString> &digest, const std::optional<QString> &md5)
{
    return digest.has_value() && md5.has_value() && *digest == *md5;
}
