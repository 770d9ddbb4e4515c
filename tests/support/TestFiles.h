#pragma once

#include <QByteArray>
#include <QString>

// Plain file helpers for fixtures built in temporary folders.

// The file's content, or a null QByteArray when it cannot be read.
QByteArray read_file(const QString &path);
// Creates or truncates the file, making its parent folders first; true when all of `content`
// was written.
bool write_file(const QString &path, const QByteArray &content);
// MD5 of the bytes as 32 lower-case hex digits.
QString md5_hex(const QByteArray &content);
