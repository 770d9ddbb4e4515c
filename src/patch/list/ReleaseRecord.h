#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The highest release of the patch list that the launcher has accepted for one client folder, so
// that a server can never take a player back to an older one. Kept in the player's local
// application data, one small file per client folder, never in the client folder itself (which
// the server's own files fill).
class ReleaseRecord final
{
public:
    struct Reading
    {
        std::optional<qint64> release;   // no value: none recorded
        bool unreadable = false;         // a record stands there but cannot be read or understood
    };

    // `folder`: where the records live; empty: "releases" in the application's local data folder.
    explicit ReleaseRecord(const QString &client_folder, const QString &folder = {});

    Reading read() const;
    // Records `release`. A higher one recorded meanwhile (by the other worker) stays. False with
    // the reason in *error when it could not be written.
    bool raise_to(qint64 release, QString *error) const;

    // The record's file.
    QString path() const { return m_path; }

private:
    QString m_client_folder;
    QString m_path;
};
