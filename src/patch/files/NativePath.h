#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A local path in the form the system's own file calls take it, converted once where a file is
// opened and looked at more than once: the text itself on Windows, whose wide calls take UTF-16,
// and elsewhere the bytes that the file system stores.
#ifdef _WIN32
using NativePath = QString;
#else
using NativePath = QByteArray;
#endif

inline NativePath native_path(const QString &path)
{
#ifdef _WIN32
    return path;
#else
    return QFile::encodeName(path);
#endif
}

// A name with a NUL in it names no file: the system would read it only up to the NUL, as the
// name of another file.
inline bool names_no_file(const NativePath &path)
{
#ifdef _WIN32
    return path.contains(QChar(0));
#else
    return path.contains('\0');
#endif
}
