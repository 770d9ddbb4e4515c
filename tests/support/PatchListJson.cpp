/*
 * Builds patch list JSON in memory: the entry functions make one object per file, and patch_list
 * wraps an array of them as bytes.
 */
#include "PatchListJson.h"

#include <QJsonDocument>

QJsonObject list_entry(const QString &path, const QString &md5)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("md5"), md5}};
}

QJsonObject list_entry_without_md5(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

QByteArray patch_list(const QJsonArray &files)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact);
}
