#pragma once

#include <QtGlobal>

// What mkpatch knows of a file without reading it: its size and modification time to the
// nanosecond, and what tells two names of one file (device and inode).
struct FileStamp
{
    qint64 size = 0;
    qint64 mtime_ns = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool same_file(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode;
    }
};
