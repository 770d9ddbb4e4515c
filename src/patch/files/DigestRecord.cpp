/*
 * Keeps the digests of earlier reads in a cache file and answers from them when a file has not
 * changed since. load() lets decode() fill an empty record, trusted() or find() consults it,
 * remember() and forget() alter it, and save() writes what encode() gives. In memory the readings
 * are keyed by full local path, on disk by the part below the client folder. encode() and decode()
 * must keep the same order of fields, and both look up the folder's identity afresh, which ties
 * the record to the folder as it stands at that moment.
 */
#include "DigestRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cstring>

// The file, all numbers little-endian:
//   magic "QRDIGEST", format version (u32), the client folder's absolute path (u32 length + UTF-8),
//   its device and file number (i64 each), the number of readings (u32), then per reading its path
//   below the folder (u32 length + UTF-8), the file's version (5 x i64), the moment of the read
//   (i64) and the digest (16 bytes); last, the MD5 of everything before it (16 bytes), so that a
//   record cut short or damaged anywhere is known as such.
namespace {

constexpr char kMagic[8] = {'Q', 'R', 'D', 'I', 'G', 'E', 'S', 'T'};
// 1: the first format.
constexpr quint32 kFormatVersion = 1;
constexpr int kDigestBytes = 16;
// Far more than a record of the longest list the launcher accepts; a larger file is no record.
constexpr qint64 kMaxRecordBytes = 256 * 1024 * 1024;

// The folder as a path that names it alone, and which file it is: a folder removed and made anew
// at the same place starts with an empty record.
struct FolderIdentity
{
    QString path;
    qint64 device = 0;
    qint64 file = 0;

    static std::optional<FolderIdentity> of(const QString &client_folder)
    {
        const QString absolute = QDir::cleanPath(QFileInfo(client_folder).absoluteFilePath());
        const std::optional<FileVersion> version = FileVersion::of_path(native_path(absolute));
        if (!version)
            return std::nullopt;
        // Just the first two numbers of the version go into the identity, so a folder whose other
        // numbers have changed still matches its record.
        const FileVersion::Numbers numbers = version->numbers();
        return FolderIdentity{absolute, numbers[0], numbers[1]};
    }
    bool operator==(const FolderIdentity &other) const
    {
        return path == other.path && device == other.device && file == other.file;
    }
};

class Writer final
{
public:
    void bytes(const char *data, int size) { m_out.append(data, size); }
    void u32(quint32 value)
    {
        const quint32 little = qToLittleEndian(value);
        bytes(reinterpret_cast<const char *>(&little), sizeof little);
    }
    void i64(qint64 value)
    {
        const qint64 little = qToLittleEndian(value);
        bytes(reinterpret_cast<const char *>(&little), sizeof little);
    }
    // The length counts UTF-8 bytes, not characters: "é" is written as 2 followed by two bytes.
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        u32(quint32(utf8.size()));
        m_out.append(utf8);
    }
    QByteArray &out() { return m_out; }

private:
    QByteArray m_out;
};

// Every read fails, and keeps failing, past the end.
class Reader final
{
public:
    Reader(const char *data, qint64 size) : m_data(data), m_left(size) {}

    bool bytes(char *to, qint64 size)
    {
        if (size < 0 || size > m_left)
            return false;
        std::memcpy(to, m_data, std::size_t(size));
        m_data += size;
        m_left -= size;
        return true;
    }
    bool u32(quint32 *value)
    {
        quint32 little = 0;
        if (!bytes(reinterpret_cast<char *>(&little), sizeof little))
            return false;
        *value = qFromLittleEndian(little);
        return true;
    }
    bool i64(qint64 *value)
    {
        qint64 little = 0;
        if (!bytes(reinterpret_cast<char *>(&little), sizeof little))
            return false;
        *value = qFromLittleEndian(little);
        return true;
    }
    bool text(QString *value)
    {
        quint32 size = 0;
        // Compared in 64 bits before the size is narrowed to int, so a damaged length such as
        // 4294967295 is refused instead of turning negative.
        if (!u32(&size) || qint64(size) > m_left)
            return false;
        *value = QString::fromUtf8(m_data, int(size));
        m_data += size;
        m_left -= size;
        return true;
    }
    bool at_end() const { return m_left == 0; }

private:
    const char *m_data;
    qint64 m_left;
};

// encode() turns the text back into bytes with fromHex(), which skips characters that are not hex
// digits. This test ensures that a remembered digest gives exactly 16 bytes; a shorter one would
// shift every field after it.
bool is_digest(const QString &text)
{
    if (text.size() != 2 * kDigestBytes)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

DigestRecord::DigestRecord(const QString &client_folder) : m_client_folder(client_folder)
{
}

QString DigestRecord::default_path(const QString &client_folder)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    // Both paths are made absolute and cleaned so that they can be compared as text. The slash
    // added in the comparison keeps neighbours apart: for the folder /games/a, a cache at
    // /games/ab is not inside it.
    const QString folder = QDir::cleanPath(QFileInfo(client_folder).absoluteFilePath());
    const QString place = QDir::cleanPath(QFileInfo(cache).absoluteFilePath());
    // A cache inside the client folder (a home folder used as one) would put the record among the
    // client's files.
    if (place == folder || place.startsWith(folder + QLatin1Char('/')))
        return {};
    // Hashing the cleaned path gives a name of fixed length without special characters, the same
    // one whether or not the folder was given with a trailing slash. The 32 hex digits kept stand
    // for 16 bytes of the hash.
    const QByteArray name = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return place + QStringLiteral("/digests/") + QString::fromLatin1(name) + QStringLiteral(".rec");
}

DigestRecord DigestRecord::load(const QString &path, const QString &client_folder)
{
    DigestRecord record(client_folder);
    if (path.isEmpty())
        return record;
    QFile file(path);
    // The size is tested before readAll(), so an oversized file is not taken into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return record;
    const QByteArray bytes = file.readAll();
    // decode() may have inserted some readings before it failed, so the half-filled record is
    // dropped for a new one.
    if (file.error() != QFileDevice::NoError || !record.decode(bytes))
        return DigestRecord(client_folder);
    return record;
}

bool DigestRecord::save(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QByteArray bytes = encode();
    // encode() gives no bytes when the client folder cannot be identified; the earlier record then
    // stays in place.
    if (bytes.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // A step that fails leaves the QSaveFile uncommitted, and its destructor then discards the
    // temporary file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::optional<QString> DigestRecord::trusted(const QString &local_path, const FileVersion &now) const
{
    const Reading *const reading = find(local_path);
    if (reading == nullptr || !vouches(*reading, now))
        return std::nullopt;
    return reading->md5;
}

const DigestRecord::Reading *DigestRecord::find(const QString &local_path) const
{
    const auto it = m_readings.constFind(local_path);
    return it == m_readings.constEnd() ? nullptr : &*it;
}

bool DigestRecord::vouches(const Reading &reading, const FileVersion &now)
{
    return reading.version == now && settled(reading);
}

bool DigestRecord::settled(const Reading &reading)
{
    return reading.version.settled_before(reading.moment);
}

void DigestRecord::remember(const QString &local_path, const Reading &reading)
{
    // encode() cuts the folder's part off each key and decode() refuses an empty one, so a path
    // that is not below the folder is dropped here.
    if (folder_part(local_path) == 0 || !is_digest(reading.md5))
        return;
    m_readings.insert(local_path, reading);
}

void DigestRecord::forget(const QString &local_path)
{
    m_readings.remove(local_path);
}

// For the folder "C:/qr" the prefix is 6 long: "C:/qr/a.txt" gives 6, while "C:/qr2/a.txt" gives 0
// because its character at index 5 is no slash. A folder that already ends in a slash counts it
// once. The folder's own path gives 0 too.
int DigestRecord::folder_part(const QString &local_path) const
{
    const bool separated = m_client_folder.endsWith(QLatin1Char('/'));
    const int prefix = m_client_folder.size() + (separated ? 0 : 1);
    if (local_path.size() <= prefix || !local_path.startsWith(m_client_folder)
        || (!separated && local_path.at(m_client_folder.size()) != QLatin1Char('/')))
        return 0;
    return prefix;
}

QByteArray DigestRecord::encode() const
{
    const std::optional<FolderIdentity> folder = FolderIdentity::of(m_client_folder);
    if (!folder)
        return {};
    Writer out;
    out.bytes(kMagic, sizeof kMagic);
    out.u32(kFormatVersion);
    out.text(folder->path);
    out.i64(folder->device);
    out.i64(folder->file);
    out.u32(quint32(m_readings.size()));
    // QHash has no fixed order, so two saves of the same readings may differ byte for byte;
    // decode() does not depend on the order.
    for (auto it = m_readings.constBegin(); it != m_readings.constEnd(); ++it) {
        out.text(it.key().mid(folder_part(it.key())));
        for (const std::int64_t number : it->version.numbers())
            out.i64(number);
        out.i64(it->moment);
        const QByteArray digest = QByteArray::fromHex(it->md5.toLatin1());
        out.bytes(digest.constData(), digest.size());
    }
    // Taken over everything written so far, so a new field has to be added above this line to be
    // covered.
    const QByteArray check = QCryptographicHash::hash(out.out(), QCryptographicHash::Md5);
    out.bytes(check.constData(), check.size());
    return std::move(out.out());
}

bool DigestRecord::decode(const QByteArray &bytes)
{
    // At least 8 + 16 = 24 bytes, which keeps the body length below from going negative.
    if (bytes.size() < int(sizeof kMagic) + kDigestBytes)
        return false;
    const int body = bytes.size() - kDigestBytes;
    // The checksum is compared before any field is read. fromRawData() makes views without
    // copying, which is fine while the caller's bytes live.
    if (QCryptographicHash::hash(QByteArray::fromRawData(bytes.constData(), body), QCryptographicHash::Md5)
        != QByteArray::fromRawData(bytes.constData() + body, kDigestBytes))
        return false;
    Reader in(bytes.constData(), body);
    char magic[sizeof kMagic] = {};
    quint32 format = 0;
    FolderIdentity recorded;
    quint32 count = 0;
    // The chain reads the fields in file order and stops at the first that fails; each read starts
    // where the one before it ended, so the operands cannot be reordered.
    if (!in.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !in.u32(&format)
        || format != kFormatVersion || !in.text(&recorded.path) || !in.i64(&recorded.device)
        || !in.i64(&recorded.file) || !in.u32(&count))
        return false;
    const std::optional<FolderIdentity> folder = FolderIdentity::of(m_client_folder);
    if (!folder || !(recorded == *folder))
        return false;
    // The count comes from the file, so the body's size caps what is reserved. A reading takes at
    // least 4 + 1 + 40 + 8 + 16 = 69 bytes, so a body of 6400 bytes reserves 100 places at most,
    // whatever count it states.
    m_readings.reserve(int(std::min<quint32>(count, quint32(body / 64))));
    // Keys are rebuilt on the folder as the caller wrote it, not on the absolute path in the file,
    // because lookups use local paths joined in that form.
    const QString prefix =
        m_client_folder.endsWith(QLatin1Char('/')) ? m_client_folder : m_client_folder + QLatin1Char('/');
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        FileVersion::Numbers numbers{};
        char digest[kDigestBytes] = {};
        if (!in.text(&key))
            return false;
        for (std::int64_t &number : numbers) {
            qint64 value = 0;
            if (!in.i64(&value))
                return false;
            number = value;
        }
        qint64 moment = 0;
        if (!in.i64(&moment) || !in.bytes(digest, sizeof digest) || key.isEmpty())
            return false;
        // A path that occurs twice keeps its last reading. toHex() writes lower-case digits, the
        // form is_digest() asks for.
        m_readings.insert(prefix + key, Reading{FileVersion::from_numbers(numbers), moment,
                                       QString::fromLatin1(QByteArray::fromRawData(digest, sizeof digest).toHex())});
    }
    // Bytes left over mean that the count and the content disagree, and the whole record is
    // refused.
    return in.at_end();
}
