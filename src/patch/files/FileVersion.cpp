/*
 * Builds a file's identity, size and times from what the system reports, without reading its
 * content, so that two looks at a file can be compared. On Windows each lookup by path or open
 * file ends in of_handle(), elsewhere in of_status(), so both kinds fill the fields alike. File
 * times and clock_now() share one unit per platform, which settled_before() relies on when it
 * takes its margin off the moment.
 */
#include "FileVersion.h"

#include <QFile>

#ifdef _WIN32
#include <QFileInfo>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>
#endif

#include <memory>

namespace {

#ifdef _WIN32
// FILETIME ticks of 100 ns.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
#else
// stat() gives seconds and nanoseconds, so a tick is 1 ns here.
constexpr std::int64_t kTicksPerSecond = 1'000'000'000;
#endif
// The coarsest time stamps in use (FAT's 2 s) plus the kernel's tick and a margin: a file last
// changed at least this long before a read began cannot change after it without a new stamp.
constexpr std::int64_t kSettleTicks = 3 * kTicksPerSecond;

#ifdef _WIN32
// Lets unique_ptr close a HANDLE. INVALID_HANDLE_VALUE is not null, so of_path() must turn it away
// before handing ownership over.
struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
#endif

} // namespace

#ifdef _WIN32

std::optional<FileVersion> FileVersion::of_handle(void *handle)
{
    BY_HANDLE_FILE_INFORMATION identity = {};
    FILE_BASIC_INFO times = {};
    // The first call gives no change time, hence the second; if either fails there is no version.
    if (!GetFileInformationByHandle(handle, &identity)
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times))
        return std::nullopt;
    FileVersion version;
    version.m_device = identity.dwVolumeSerialNumber;
    // Widened before the shift, or the high half would be lost: high 1 and low 5 give 4294967301.
    version.m_file = (std::uint64_t(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
    version.m_size = (std::int64_t(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow;
    version.m_write_time = std::int64_t(times.LastWriteTime.QuadPart);
    // FAT keeps no change time; the last write then stands for it.
    version.m_change_time = times.ChangeTime.QuadPart != 0 ? std::int64_t(times.ChangeTime.QuadPart)
                                                         : version.m_write_time;
    return version;
}

std::optional<FileVersion> FileVersion::of_path(const NativePath &path)
{
    if (names_no_file(path))
        return std::nullopt;
    const std::wstring name = path.toStdWString();
    // Asks for attributes only and shares everything, so other programs can go on reading, writing
    // or deleting the file. FILE_FLAG_BACKUP_SEMANTICS lets a folder open too.
    const HANDLE raw = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::unique_ptr<void, HandleCloser> handle(raw);
    return of_handle(raw);
}

std::optional<FileVersion> FileVersion::of_plain_file(const NativePath &path)
{
    if (names_no_file(path) || !QFileInfo(path).isFile())
        return std::nullopt;
    return of_path(path);
}

std::optional<FileVersion> FileVersion::of_open_file(const QFile &file)
{
    // Qt hands out a C runtime descriptor for its own Windows handle.
    const int descriptor = file.handle();
    if (descriptor < 0)
        return std::nullopt;
    // Borrowed from the QFile, which still owns it: it must not be closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return of_handle(handle);
}

std::int64_t FileVersion::clock_now()
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return (std::int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

#else

FileVersion FileVersion::of_status(const struct stat &status)
{
    FileVersion version;
    version.m_device = status.st_dev;
    version.m_file = status.st_ino;
    version.m_size = status.st_size;
    // 5 s and 20 ns become 5000000020.
    version.m_write_time = std::int64_t(status.st_mtim.tv_sec) * kTicksPerSecond + status.st_mtim.tv_nsec;
    version.m_change_time = std::int64_t(status.st_ctim.tv_sec) * kTicksPerSecond + status.st_ctim.tv_nsec;
    return version;
}

std::optional<FileVersion> FileVersion::of_path(const NativePath &path)
{
    struct stat status = {};
    if (names_no_file(path) || ::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return of_status(status);
}

std::optional<FileVersion> FileVersion::of_plain_file(const NativePath &path)
{
    struct stat status = {};
    // The type is judged on the same stat() result that becomes the version, so both describe one
    // file.
    if (names_no_file(path) || ::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return of_status(status);
}

std::optional<FileVersion> FileVersion::of_open_file(const QFile &file)
{
    struct stat status = {};
    const int descriptor = file.handle();
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return of_status(status);
}

std::int64_t FileVersion::clock_now()
{
    // The clock that file times are taken from (the kernel reads it coarsely: settled_before()
    // allows for that).
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
}

#endif

bool FileVersion::settled_before(std::int64_t moment) const
{
    // A clock set back makes recent files look as if they came from the future: not settled.
    return m_change_time < moment - kSettleTicks && m_write_time < moment - kSettleTicks;
}

FileVersion::Numbers FileVersion::numbers() const
{
    // from_numbers() reads this same order, and kept records depend on it: changing it would make
    // them compare as other files.
    return {static_cast<std::int64_t>(m_device), static_cast<std::int64_t>(m_file), m_size, m_write_time,
            m_change_time};
}

// Undoes the casts of numbers(): a file number of 2^64 - 1 is kept as -1 and comes back unchanged.
FileVersion FileVersion::from_numbers(const Numbers &numbers)
{
    FileVersion version;
    version.m_device = static_cast<std::uint64_t>(numbers[0]);
    version.m_file = static_cast<std::uint64_t>(numbers[1]);
    version.m_size = numbers[2];
    version.m_write_time = numbers[3];
    version.m_change_time = numbers[4];
    return version;
}

bool FileVersion::operator==(const FileVersion &other) const
{
    // A rewrite in place that keeps the size shows only in the times.
    return m_device == other.m_device && m_file == other.m_file && m_size == other.m_size
           && m_write_time == other.m_write_time && m_change_time == other.m_change_time;
}
