#pragma once

#include "FileStamp.h"

#include <QHash>
#include <QString>

#include <optional>

// Digests of earlier runs, so that republishing an unchanged client reads nothing but the folder
// listing. A digest is reused only for the same relative path with the same size and
// modification time to the nanosecond. The cache is a hint, never a source of truth that could
// stop a run: a file that cannot be read or parsed, or entries of the wrong shape, are ignored.
// It belongs to one client folder: pointed at another folder (whose copies may carry the same
// sizes and times with other content), it starts empty.
class DigestCache final
{
public:
    explicit DigestCache(const QString &client_folder);

    // Entries of the cache file at `path` made for the same client folder; an empty cache when
    // there is none or it cannot be read.
    static DigestCache load(const QString &path, const QString &client_folder);

    std::optional<QString> find(const QString &relative_path, const FileStamp &stamp) const;
    void insert(const QString &relative_path, const FileStamp &stamp, const QString &md5);
    int size() const { return _entries.size(); }

    // Written to a temporary file and renamed over `path` when complete. False on failure,
    // with the reason in *error.
    bool save(const QString &path, QString *error) const;

private:
    struct Item
    {
        qint64 size = 0;
        qint64 mtime_ns = 0;
        QString md5;
    };
    QString _client_folder;
    QHash<QString, Item> _entries;
};
