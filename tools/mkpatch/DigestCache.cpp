/*
 * Carries digests from one run to the next in a JSON file and gives one back only for the file
 * version it was stored with. load() fills a hash from the file, the lookups read it, insert()
 * changes it in memory, and save() writes it all out. A digest or version that is missing or
 * malformed turns into an absent entry or an empty field, which the lookups answer as if nothing
 * were known.
 */
#include "DigestCache.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// 2: versions of files instead of sizes and modification times.
constexpr int format_version = 2;

const QLatin1String md5_key("md5");
const QLatin1String sha256_key("sha256");
// Inside an entry this key holds a file version; the same word at the top level of the document
// holds the client folder.
const QLatin1String client_key("client");
const QLatin1String published_key("published");

// Takes lower-case hex only, 32 digits for MD5 and, where load() asks for it, 64 for SHA-256.
bool is_digest(const QString &text, int length = 32)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !letter)
            return false;
    }
    return true;
}

// 64-bit numbers do not fit the 53 bits a JSON number keeps exactly, so they are written as
// decimal texts.
QJsonValue version_value(const std::optional<FileVersion> &version)
{
    if (!version)
        return QJsonValue();
    QJsonArray numbers;
    for (const std::int64_t number : version->numbers())
        numbers.append(QString::number(number));
    return numbers;
}

// No value for anything but an array of as many decimal texts as a version has.
std::optional<FileVersion> read_version(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    FileVersion::Numbers numbers{};
    if (!value.isArray() || array.size() != static_cast<int>(numbers.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const QJsonValue item = array.at(static_cast<int>(i));
        bool ok = false;
        // toString() gives an empty text for a JSON number, which does not parse; a plain 5 is
        // refused where "5" is taken.
        numbers[i] = item.toString().toLongLong(&ok);
        if (!item.isString() || !ok)
            return std::nullopt;
    }
    return FileVersion::from_numbers(numbers);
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
    // A file that does not parse gives an empty object, whose version reads as 0 and fails here as
    // an old format does.
    if (root.value(QLatin1String("version")).toInt() != format_version
        || root.value(QLatin1String("client")).toString() != client_folder)
        return cache;
    const QJsonObject files = root.value(QLatin1String("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        Item item{entry.value(md5_key).toString(), read_version(entry.value(client_key)),
                  read_version(entry.value(published_key)), entry.value(sha256_key).toString()};
        // A bad SHA-256 costs only itself, while a bad MD5 drops the whole entry.
        if (!is_digest(item.sha256, 64))
            item.sha256.clear();
        if (is_digest(item.md5))
            cache._entries.insert(it.key(), std::move(item));
    }
    return cache;
}

std::optional<QString> DigestCache::find(const QString &relative_path, const FileVersion &client_version) const
{
    const auto it = _entries.constFind(relative_path);
    // An entry stored without a client version never matches, since an empty optional differs from
    // every FileVersion.
    if (it == _entries.constEnd() || it->client_version != client_version)
        return std::nullopt;
    return it->md5;
}

std::optional<QString> DigestCache::find_sha256(const QString &relative_path, const FileVersion &client_version) const
{
    const auto it = _entries.constFind(relative_path);
    if (it == _entries.constEnd() || it->client_version != client_version || it->sha256.isEmpty())
        return std::nullopt;
    return it->sha256;
}

bool DigestCache::holds(const QString &relative_path, const FileVersion &published_version, const QString &md5) const
{
    const auto it = _entries.constFind(relative_path);
    return it != _entries.constEnd() && it->published_version == published_version && it->md5 == md5;
}

void DigestCache::insert(const QString &relative_path, const QString &md5,
                         const std::optional<FileVersion> &client_version,
                         const std::optional<FileVersion> &published_version, const QString &sha256)
{
    // Replaces the whole entry: a call without sha256 forgets one stored earlier for the path.
    _entries.insert(relative_path, Item{md5, client_version, published_version, sha256});
}

bool DigestCache::save(const QString &path, QString *error) const
{
    QJsonObject files;
    for (auto it = _entries.constBegin(); it != _entries.constEnd(); ++it) {
        QJsonObject entry{{md5_key, it->md5}};
        // Fields without a value are left out, and load() reads their absence as the same empty
        // state.
        if (!it->sha256.isEmpty())
            entry.insert(sha256_key, it->sha256);
        if (it->client_version)
            entry.insert(client_key, version_value(it->client_version));
        if (it->published_version)
            entry.insert(published_key, version_value(it->published_version));
        files.insert(it.key(), entry);
    }
    const QJsonObject root{{QStringLiteral("version"), format_version},
                           {QStringLiteral("client"), _client_folder},
                           {QStringLiteral("files"), files}};

    QSaveFile file(path);
    // The file at path is replaced only by commit(), the last link of the chain; if a step before
    // it fails, the old cache stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0
        || !file.flush() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
