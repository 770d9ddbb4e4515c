/*
 * Gives tests a temporary folder, removed with its contents when the object is destroyed. Relative
 * paths are resolved through file_path(), and snapshot() combines tree() with read(), so that two
 * states can be compared as maps.
 */
#include "ClientFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

bool ClientFolder::is_valid() const
{
    return m_dir.isValid();
}

QString ClientFolder::path() const
{
    return m_dir.path();
}

QString ClientFolder::file_path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

bool ClientFolder::write(const QString &relative, const QByteArray &content) const
{
    return write_file(file_path(relative), content);
}

QByteArray ClientFolder::read(const QString &relative) const
{
    return read_file(file_path(relative));
}

bool ClientFolder::make_folder(const QString &relative) const
{
    return QDir().mkpath(file_path(relative));
}

QStringList ClientFolder::tree() const
{
    QStringList entries;
    const QDir root(path());
    // Hidden and System bring in entries otherwise skipped, such as dot files.
    QDirIterator it(path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = root.relativeFilePath(it.filePath());
        entries.append(it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
    }
    // QDirIterator promises no order; sorting makes two listings comparable.
    entries.sort();
    return entries;
}

QMap<QString, QByteArray> ClientFolder::snapshot() const
{
    QMap<QString, QByteArray> entries;
    // The slash that tree() appends tells folders from files, so a folder is never read.
    for (const QString &relative : tree())
        entries.insert(relative, relative.endsWith(QLatin1Char('/')) ? QByteArray("") : read(relative));
    return entries;
}
