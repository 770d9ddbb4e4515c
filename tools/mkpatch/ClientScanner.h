#pragma once

#include "ExcludeRules.h"
#include "FileStamp.h"
#include "FileVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Walks the client folder and lists the files to publish, refusing what the launcher could not
// fetch or place back at the same file on a player's Windows system.
//
// Names are read as raw bytes, so a name that is not valid UTF-8 is seen (and refused) instead
// of being dropped. A symbolic link to a file inside the folder is published as a file of its
// own with the target's content; a link to a folder is refused rather than followed, which
// keeps the walk free of loops and every file reachable by one path only.
class ClientScanner final
{
public:
    struct Entry
    {
        QString path; // relative, "/" separators
        FileStamp stamp;
        std::optional<FileVersion> version; // as the launcher's scan tells versions apart; always set

    };

    // client_folder must be canonical (absolute, no links, no "." or "..").
    ClientScanner(const QString &client_folder, const ExcludeRules &rules);

    // False when anything was refused; problems() then says what and why.
    bool scan();

    // Sorted by the bytes of their UTF-8 paths.
    const QVector<Entry> &files() const { return _files; }
    const QStringList &problems() const { return _problems; }
    int excluded_count() const { return _excluded; }

    // Why the launcher could not take this relative path back to the same file of the client
    // folder on a player's system; empty when it can.
    static QString path_problem(const QString &client_folder, const QString &relative_path);
    // Why Windows cannot hold a file or folder of this name; empty when it can.
    static QString windows_name_problem(const QString &name);

private:
    void scan_folder(const QByteArray &absolute, const QByteArray &relative);
    void take_entry(const QByteArray &absolute, const QByteArray &relative);
    void refuse(const QByteArray &relative, const QString &reason);
    void check_case_collisions();

    QString _client_folder;
    QByteArray _client_bytes;
    const ExcludeRules &_rules;
    QVector<Entry> _files;
    QStringList _problems;
    int _excluded = 0;
};
