#pragma once

#include "PatchEntry.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class DigestRecord;

// How the update check and the download judge the client folder against the patch list. Both
// workers share one scan so that what the check reports is exactly what the download fetches.
// The scan digests files on a few threads (ScanPool) but judges, counts and reports the entries
// strictly in list order, each as the file stands when its turn comes.

// What a scan takes from the checks before it and leaves for the checks after it.
struct ScanRecord
{
    // Read, and when the scan completes replaced by what it learnt of the listed files: each
    // digest it read, with the file's version and the moment, and each it trusted. Null: none.
    DigestRecord *record = nullptr;
    // Whether a file whose version the record holds, settled, is judged by the recorded digest
    // without being read. The update's scan reads every file: the player's full check and repair.
    bool trust = true;
    // When a read begins; FileVersion::clock_now() when empty (a test moves it on, to treat files
    // it has just made as settled).
    std::function<std::int64_t()> clock;
};

// Goes through the patch list's files in order and gives one problem line per missing or changed
// file; the number of lines is the count of files to fetch. Before the element at every 50th
// position (0, 50, 100...) it calls on_position(position, total). *cancel is tested before each
// element and ends the digests in progress; no value then. Throws PatchListError when the list
// breaks the reading rules. An entry whose "size" differs from its file's is changed without
// being read.
std::optional<QStringList> scan_for_updates(const QJsonValue &document, const QString &client_folder,
                                            const std::function<void(int, int)> &on_position,
                                            const std::atomic_bool *cancel = nullptr,
                                            const ScanRecord &record = {});

// The same scan for the download: the entries that are missing or changed in the client folder,
// in list order, each with its local path. Refused paths are passed over.
std::optional<QList<PatchEntry>> files_to_fetch(const QJsonValue &document, const QString &client_folder,
                                                const std::atomic_bool *cancel = nullptr,
                                                const ScanRecord &record = {});
