#pragma once

#include "ReleaseKeys.h"
#include "ReleaseRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Whether a fetched patch list may be used, for a launcher built with release keys: one of the
// keys must verify the detached signature over the exact bytes received, the list's "release"
// must be no lower than the highest accepted before for this client folder (which is then
// raised), and its "expires", when it has one, must not have passed. A list without a signature
// or without a release is refused: switching signing on cannot be undone by a server that stops
// signing. Without keys nothing is checked and the list is read exactly as before.
class ReleaseGuard final
{
public:
    // The reasons a refused list gives, through the workers' general failure report.
    static const char *const kBadSignature;
    static const char *const kRolledBack;
    static const char *const kExpired;
    static const char *const kNoRelease;
    static const char *const kBadExpiry;

    // `record_folder` as ReleaseRecord takes it.
    ReleaseGuard(const QStringList &release_keys, const QString &client_folder, const QString &record_folder = {});

    // Keys were given: the signature is fetched and checked.
    bool active() const { return !m_keys.empty(); }

    // The list parsed (parse_patch_list), once it has passed every check. `signature_file` is the
    // signature file as served; no value when the server has none. No value when the list does
    // not parse: a failed fetch, as without keys. Throws PatchListError with one of the reasons
    // above when the list is refused; nothing is recorded then.
    std::optional<QJsonValue> accept(const QByteArray &list, const std::optional<QByteArray> &signature_file);

    // "expires" as a signed list writes it: an ISO 8601 time with its offset from UTC
    // ("2027-01-31T12:00:00Z"); no value for anything else, a time without an offset included,
    // which would mean a different moment in every time zone.
    static std::optional<QDateTime> expiry_time(const QJsonValue &expires);

    // Trouble with the record of releases that did not stop the list (one line each, for the
    // worker's log): a record that could not be read, and was started again from this list, or
    // could not be written.
    const QStringList &warnings() const { return m_warnings; }

private:
    ReleaseKeys m_keys;
    ReleaseRecord m_record;
    QStringList m_warnings;
};
