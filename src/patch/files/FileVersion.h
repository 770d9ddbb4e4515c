#pragma once

#include "NativePath.h"

#include <array>
#include <cstdint>
#include <optional>

class QFile;
struct stat;

// What tells one version of a file's content from another without reading it: which file it is
// (device and file number) and its size, last-write and change times. A digest read ahead of
// its turn stays valid as long as the file's version is unchanged, provided the version was
// already settled when the read began (see settled_before()).
class FileVersion final
{
public:
    // The version of whatever stands at path now, following links; no value when nothing does.
    static std::optional<FileVersion> of_path(const NativePath &path);
    // of_path for a plain file alone: no value for a folder, a device or a pipe too.
    static std::optional<FileVersion> of_plain_file(const NativePath &path);
    // The version of an open file (the file itself, whatever its path now names).
    static std::optional<FileVersion> of_open_file(const QFile &file);
#ifndef _WIN32
    // The version that a stat() or fstat() call gave.
    static FileVersion of_status(const struct stat &status);
#endif
    // The file system's clock now, in the unit of the change time.
    static std::int64_t clock_now();

    // True when the file's last change lies far enough before `moment` (a clock_now() value) that
    // any change at or after that moment must give a different change time. File systems store
    // times coarsely (ext4 by the kernel's tick, FAT by 2 s), so a change soon after an earlier one
    // can leave the same times: a version that is not settled proves nothing about later changes.
    bool settled_before(std::int64_t moment) const;

    // The version as numbers, for a record kept between runs, and back. A version restored from
    // numbers equals the one they came from; on another machine or file system it equals nothing.
    using Numbers = std::array<std::int64_t, 5>;
    Numbers numbers() const;
    static FileVersion from_numbers(const Numbers &numbers);

    // The file's size in bytes.
    std::int64_t size() const { return m_size; }

    bool operator==(const FileVersion &other) const;
    bool operator!=(const FileVersion &other) const { return !(*this == other); }

private:
    FileVersion() = default;
#ifdef _WIN32
    static std::optional<FileVersion> of_handle(void *handle);
#endif

    std::uint64_t m_device = 0;
    std::uint64_t m_file = 0;
    std::int64_t m_size = 0;
    std::int64_t m_write_time = 0;
    std::int64_t m_change_time = 0;
};
