#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// How the update check and the download judge the client folder against the patch list. Both
// workers share these functions so that what the check reports is exactly what the download
// fetches.

// What stands in the client folder for one element of the patch list.
struct EntryState
{
    enum class Kind {
        Refused,     // the path leaves the client folder: the entry is passed over in silence
        Missing,     // nothing stands at the local path
        Current,     // the local file's digest matches "md5"
        Unreadable,  // something stands there but gives no digest (a folder, a locked file)
        Changed,     // the local digest differs from "md5"
        Stopped,     // the stop flag ended the digest before it was complete
    };

    Kind kind = Kind::Refused;
    QString path;        // "path" as the list writes it
    QString local_path;  // inside the client folder; empty when refused
    QString local_md5;   // Changed only
    QString md5;         // "md5", looked up only when something stands at the local path
};

// Resolves the element's path and, when something stands there, digests it and compares it with
// "md5". Throws PatchListError when the element breaks the reading rules or when something
// stands at the local path but the entry has no "md5"; `position` (the index in "files") names
// the entry in that error.
EntryState inspect_entry(const QJsonValue &element, int position, const QString &client_folder,
                         const std::atomic_bool *cancel = nullptr);

// The check's line for a missing or changed entry (Missing, Unreadable or Changed).
QString problem_line(const EntryState &state);

// Goes through the patch list's files in order and gives one problem line per missing or changed
// file; the number of lines is the count of files to fetch. Before the element at every 50th
// position (0, 50, 100...) it calls on_position(position, total). Gives no value when *cancel
// stopped the scan; throws PatchListError when the list breaks the reading rules.
std::optional<QStringList> scan_for_updates(const QJsonValue &document, const QString &client_folder,
                                            const std::function<void(int, int)> &on_position,
                                            const std::atomic_bool *cancel = nullptr);

// At most the first max_characters characters of text, never splitting a surrogate pair.
QString cut_text(const QString &text, int max_characters);
