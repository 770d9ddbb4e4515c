#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "TestFiles.h"

// Builders for patch list documents as the server would publish them.

// {"path": path, "md5": md5}
QJsonObject list_entry(const QString &path, const QString &md5);
// {"path": path}
QJsonObject list_entry_without_md5(const QString &path);
// {"files": files}, compact UTF-8 without a byte-order mark.
QByteArray patch_list(const QJsonArray &files);
