#pragma once

#include <QtGlobal>

#include <sys/stat.h>

// What mkpatch knows of a file without reading it: its size and modification time to the
// nanosecond, and what tells two names of one file (device and inode).
struct FileStamp
{
    qint64 size = 0;
    qint64 mtime_ns = 0;
    quint64 device = 0;
    quint64 inode = 0;

    static FileStamp of(const struct stat &status)
    {
        FileStamp stamp;
        stamp.size = static_cast<qint64>(status.st_size);
        stamp.mtime_ns = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        stamp.device = static_cast<quint64>(status.st_dev);
        stamp.inode = static_cast<quint64>(status.st_ino);
        return stamp;
    }

    bool same_file(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode;
    }
    // What a new name for the file leaves as it was, while a write changes it.
    bool same_file_and_data(const FileStamp &other) const
    {
        return same_file(other) && size == other.size && mtime_ns == other.mtime_ns;
    }
};
