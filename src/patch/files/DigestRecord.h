#pragma once

#include "FileVersion.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// What the last checks of one client folder read: for each listed file that was digested, the
// version of the file read, the moment the read began and the digest. A later check judges a file
// by its recorded digest without reading it only while the file keeps the recorded version, and
// only when that version had settled before the read began (FileVersion::settled_before()): a
// file rewritten in place with its old size and modification time still gets a new change time,
// and one rewritten within the file system's time resolution of the read is read again.
//
// It is only an aid. It lives in the player's cache, never in the client folder; a record that is
// missing, cut short, damaged, of another format or of another folder (or of a folder made anew at
// the same place) is ignored, and the next check rebuilds it. It holds only what the last check
// gave it, so it is bounded by the list.
class DigestRecord final
{
public:
    struct Reading
    {
        FileVersion version;      // of the file that was read
        std::int64_t moment = 0;  // FileVersion::clock_now() before the file was opened
        QString md5;              // 32 lower-case hex digits
    };

    // An empty record of the folder.
    explicit DigestRecord(const QString &client_folder);

    // Where the record of a client folder is kept: a file of its own, named after the folder, in
    // the player's cache location (QStandardPaths::CacheLocation). Empty when there is no such
    // location, or when it lies inside the client folder.
    static QString default_path(const QString &client_folder);
    // The record at path when it is whole, of this format and of this client folder; otherwise an
    // empty record of the folder.
    static DigestRecord load(const QString &path, const QString &client_folder);
    // Written whole beside path and put in place by one rename. False on any failure (path empty
    // included), with whatever was there before left as it was: the record is only an aid.
    bool save(const QString &path) const;

    // The recorded digest of the file at local_path when the file now has version `now`, and the
    // version recorded had settled before the moment it was read.
    std::optional<QString> trusted(const QString &local_path, const FileVersion &now) const;
    // The reading of the file at local_path, whether or not it can be trusted; null when none.
    // Valid until the record changes.
    const Reading *find(const QString &local_path) const;
    // Whether a reading speaks for the file as long as it has version `now`: it is of that very
    // version, and the version had settled before the moment of the reading.
    static bool vouches(const Reading &reading, const FileVersion &now);
    // Whether a reading could ever speak for its file: its version had settled before its moment.
    static bool settled(const Reading &reading);
    // Keeps a reading of the file at local_path (a path inside the client folder), in place of
    // the one before. A digest that is not 32 lower-case hex digits is not kept.
    void remember(const QString &local_path, const Reading &reading);
    void forget(const QString &local_path);
    int size() const { return m_readings.size(); }

private:
    // The length of the client folder's part of a local path (the folder and its separator); 0
    // when the path is not below the folder.
    int folder_part(const QString &local_path) const;
    QByteArray encode() const;
    bool decode(const QByteArray &bytes);

    QString m_client_folder;   // as the scan joins local paths onto it
    // By local path, as the scan names files: looked up without making a key. The file holds the
    // part below the folder.
    QHash<QString, Reading> m_readings;
};
