#pragma once

#include "FileVersion.h"

#include <QHash>
#include <QString>

#include <optional>

// What earlier runs learnt, so that republishing an unchanged client reads nothing but the folder
// listing: for each relative path, the digest of its content, the version of the client file it
// was read from, and the version of the file that files/ held with that content when the run
// ended.
//
// A client file's digest is reused only while the file's version (file number, size, last-write
// and change times: what the launcher's own scan goes by) is the one that was read, and only when
// that version had settled before the read began (FileVersion::settled_before()): a file rewritten
// in place with its old size and modification time still gets a new change time. The cache is a
// hint, never a source of truth that could stop a run: a file that cannot be read or parsed, or
// entries of the wrong shape, are ignored. It belongs to one client folder: pointed at another
// folder, it starts empty.
class DigestCache final
{
public:
    explicit DigestCache(const QString &client_folder);

    // Entries of the cache file at `path` made for the same client folder; an empty cache when
    // there is none or it cannot be read.
    static DigestCache load(const QString &path, const QString &client_folder);

    // The digest read from the client file at this version, if one was.
    std::optional<QString> find(const QString &relative_path, const FileVersion &client_version) const;
    // The SHA-256 read from the client file at this version, if one was (signed lists only).
    std::optional<QString> find_sha256(const QString &relative_path, const FileVersion &client_version) const;
    // Whether the file now at files/relative_path, in version `published_version`, is the one that
    // was left there with content of digest `md5`.
    bool holds(const QString &relative_path, const FileVersion &published_version, const QString &md5) const;

    // client_version: the version the digest was read from, when it had settled; published_version:
    // of the file now in files/.
    // sha256: empty when not taken.
    void insert(const QString &relative_path, const QString &md5, const std::optional<FileVersion> &client_version,
                const std::optional<FileVersion> &published_version, const QString &sha256 = {});
    int size() const { return _entries.size(); }

    // Written to a temporary file and renamed over `path` when complete. False on failure,
    // with the reason in *error.
    bool save(const QString &path, QString *error) const;

private:
    struct Item
    {
        QString md5;
        std::optional<FileVersion> client_version;
        std::optional<FileVersion> published_version;
        QString sha256;   // empty: not taken
    };
    QString _client_folder;
    QHash<QString, Item> _entries;
};
