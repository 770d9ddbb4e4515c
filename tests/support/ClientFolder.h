#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A temporary client folder that tests fill with files and folders and inspect afterwards.
class ClientFolder final
{
public:
    ClientFolder() = default;
    ClientFolder(const ClientFolder &) = delete;
    ClientFolder &operator=(const ClientFolder &) = delete;

    bool is_valid() const;
    QString path() const;
    QString file_path(const QString &relative) const;

    // Writes the file, making its parent folders first.
    bool write(const QString &relative, const QByteArray &content) const;
    // The file's content, or a null QByteArray when it cannot be read.
    QByteArray read(const QString &relative) const;
    bool make_folder(const QString &relative) const;
    // Every file and folder below the client folder, relative, sorted; folders end in "/".
    QStringList tree() const;
    // Every file below the client folder with its content, and every folder (ending in "/")
    // with an empty content: what a fault must leave exactly as it was, byte for byte.
    QMap<QString, QByteArray> snapshot() const;

private:
    QTemporaryDir m_dir;
};
