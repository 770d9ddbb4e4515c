#include "ReleaseRecord.h"

#include "PatchList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QLatin1String kClientKey("client_folder");
const QLatin1String kReleaseKey("release");
// A record is a few dozen bytes; anything much larger is not one.
constexpr qint64 kMaxRecordBytes = 64 * 1024;

// The same folder, however it was named: the launcher's folder is found anew at every start.
QString folder_identity(const QString &client_folder)
{
    const QFileInfo info(client_folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

ReleaseRecord::ReleaseRecord(const QString &client_folder, const QString &folder)
    : m_client_folder(folder_identity(client_folder))
{
    const QString records = folder.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                      + QStringLiteral("/releases")
                                : folder;
    // One file per client folder, named after it: two launchers in two folders never write the
    // same file.
    const QByteArray name =
        QCryptographicHash::hash(m_client_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    m_path = records + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json");
}

ReleaseRecord::Reading ReleaseRecord::read() const
{
    Reading reading;
    QFile file(m_path);
    if (!file.exists() && !QFileInfo(m_path).isSymLink())
        return reading;
    reading.unreadable = true;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return reading;
    const QJsonObject record = QJsonDocument::fromJson(file.read(kMaxRecordBytes)).object();
    // A record named after another folder (a clash of names) is no record of this one.
    if (record.value(kClientKey).toString() != m_client_folder)
        return reading;
    reading.release = whole_number(record.value(kReleaseKey));
    reading.unreadable = !reading.release;
    return reading;
}

bool ReleaseRecord::raise_to(qint64 release, QString *error) const
{
    const Reading current = read();
    if (current.release && *current.release >= release)
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(m_path).absolutePath());
        return false;
    }
    // Written beside the record, brought to the disk, and renamed over it: a crash leaves the old
    // record or the new one, never a part of either.
    QSaveFile file(m_path);
    const QByteArray text =
        QJsonDocument(QJsonObject{{kClientKey, m_client_folder}, {kReleaseKey, double(release)}}).toJson();
    // flush() first: commit() would take a write that fails as the buffer empties for a success.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
