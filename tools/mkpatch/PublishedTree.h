#pragma once

#include "FileStamp.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// The "files" folder the patch server serves: one file at each published relative path. Every
// file arrives under a temporary name beside its place and is renamed there when complete, so
// the web server never sends a half-written file. The tree belongs to mkpatch: whatever stands in
// the way of a published file, or is no longer published, is removed, and links in it are never
// followed.
class PublishedTree final
{
public:
    enum class Placement {
        Unchanged, // already there: the same file, or the same size and modification time
        Linked,    // a hard link to the client's file
        Cloned,    // a reflink: a file of its own that shares the client file's blocks until either is written
        Copied,    // a copy with the client file's modification time
    };

    // hard_links: link where the file system allows it, copy otherwise. false: a file of its own
    // for every path, cloned where the file system can (Btrfs, XFS), copied otherwise, so that
    // writing into the client folder never changes what is served.
    PublishedTree(const QString &folder, bool hard_links);

    // Puts the file at `source` (as seen by `stamp`) at `relative_path`. No value on failure,
    // with the reason in *error.
    std::optional<Placement> place(const QString &relative_path, const QByteArray &source,
                                   const FileStamp &stamp, QString *error);

    // Removes every file whose relative UTF-8 path is not in `kept`, leftovers of interrupted
    // runs included, and then every folder left empty. Failures are collected in *errors.
    void remove_stale(const QSet<QByteArray> &kept, QStringList *errors);

    // Files removed so far, by remove_stale and by place (things in a published file's way).
    int removed_count() const { return _removed; }

private:
    bool make_folders(const QByteArray &relative_folder, QString *error);
    bool remove_tree(const QByteArray &absolute, QString *error);
    // Cloned or Copied; no value on failure.
    std::optional<Placement> copy_file(const QByteArray &source, const QByteArray &target, QString *error);
    QByteArray temporary_name(const QByteArray &folder);
    bool remove_stale_in(const QByteArray &absolute, const QByteArray &relative, const QSet<QByteArray> &kept,
                         QStringList *errors);

    QByteArray _folder;
    bool _hard_links;
    int _removed = 0;
    quint64 _temporary_counter = 0;
};
