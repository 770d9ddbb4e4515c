#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Builders for patch list documents as the server would publish them.

// MD5 of the bytes as 32 lower-case hex digits.
QString md5_hex(const QByteArray &content);
// {"path": path, "md5": md5}
QJsonObject list_entry(const QString &path, const QString &md5);
// {"path": path}
QJsonObject list_entry_without_md5(const QString &path);
// {"files": files}, compact UTF-8 without a byte-order mark.
QByteArray patch_list(const QJsonArray &files);
