#include "DigestCache.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr int format_version = 1;

bool is_digest(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !letter)
            return false;
    }
    return true;
}

// Nanosecond times do not fit the 53 bits a JSON number keeps exactly, so numbers are written
// as decimal texts.
std::optional<qint64> read_number(const QJsonValue &value)
{
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (!value.isString() || !ok)
        return std::nullopt;
    return number;
}

} // namespace

DigestCache::DigestCache(const QString &client_folder) : _client_folder(client_folder)
{
}

DigestCache DigestCache::load(const QString &path, const QString &client_folder)
{
    DigestCache cache(client_folder);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cache;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("version")).toInt() != format_version
        || root.value(QLatin1String("client")).toString() != client_folder)
        return cache;
    const QJsonObject files = root.value(QLatin1String("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const std::optional<qint64> size = read_number(entry.value(QLatin1String("size")));
        const std::optional<qint64> mtime = read_number(entry.value(QLatin1String("mtime_ns")));
        const QString md5 = entry.value(QLatin1String("md5")).toString();
        if (size && mtime && is_digest(md5))
            cache._entries.insert(it.key(), Item{*size, *mtime, md5});
    }
    return cache;
}

std::optional<QString> DigestCache::find(const QString &relative_path, const FileStamp &stamp) const
{
    const auto it = _entries.constFind(relative_path);
    if (it == _entries.constEnd() || it->size != stamp.size || it->mtime_ns != stamp.mtime_ns)
        return std::nullopt;
    return it->md5;
}

void DigestCache::insert(const QString &relative_path, const FileStamp &stamp, const QString &md5)
{
    _entries.insert(relative_path, Item{stamp.size, stamp.mtime_ns, md5});
}

bool DigestCache::save(const QString &path, QString *error) const
{
    QJsonObject files;
    for (auto it = _entries.constBegin(); it != _entries.constEnd(); ++it) {
        files.insert(it.key(), QJsonObject{
                                   {QStringLiteral("size"), QString::number(it->size)},
                                   {QStringLiteral("mtime_ns"), QString::number(it->mtime_ns)},
                                   {QStringLiteral("md5"), it->md5},
                               });
    }
    const QJsonObject root{{QStringLiteral("version"), format_version},
                           {QStringLiteral("client"), _client_folder},
                           {QStringLiteral("files"), files}};

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
