#include "../FilePlacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 16;

// The temporary file's name while it is being filled; removed when the scope ends unless the
// file was moved to its final name.
class TemporaryName final
{
public:
    explicit TemporaryName(std::string path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryName()
    {
        if (!m_moved)
            ::unlink(m_path.c_str());
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    const char *path() const { return m_path.c_str(); }
    void moved() { m_moved = true; }

private:
    std::string m_path;
    bool m_moved = false;
};

bool write_all(int fd, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// FAT and exFAT have no hard links; a few network and user-space file systems refuse them too.
bool links_unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

bool FilePlacement::place_new(const std::string &path, const std::string &content)
{
    std::random_device random;
    std::string temporary_path;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        temporary_path = path + suffix;
        // O_EXCL: a file that happens to have this name is not ours to fill or remove.
        fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    TemporaryName temporary(temporary_path);

    // Synced before it gets its name: otherwise a power loss can leave the name on an empty
    // file, which no later start would ever complete.
    const bool written = write_all(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written)
        return false;

    // A hard link is only made where nothing exists, not even a dangling symbolic link; the
    // temporary name goes with the scope either way.
    if (::link(temporary.path(), path.c_str()) == 0)
        return true;
    if (!links_unsupported(errno))
        return false;
    if (::renameat2(AT_FDCWD, temporary.path(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    temporary.moved();
    return true;
}
