#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// The download's side of the engine: which files to fetch, and fetching one of them into the
// client folder without ever leaving it half-written.

// One file that the download must fetch, in patch list order.
struct FetchItem
{
    QString path;                // "path" as the list writes it: the file's address and name
    QString local_path;          // where it goes inside the client folder
    std::optional<QString> md5;  // the entry's "md5"; a missing one fails the file
};

// The entries that are missing or changed in the client folder, in list order. Refused paths
// are passed over. *cancel is tested before each element and ends a digest in progress; no value
// then. Throws PatchListError when the list breaks the reading rules.
std::optional<QList<FetchItem>> files_to_fetch(const QJsonValue &document, const QString &client_folder,
                                               const std::atomic_bool *cancel = nullptr);

// The name shown for an entry: its path after the last "/" or "\".
QString file_name(const QString &path);

struct FileFetchOptions
{
    int timeout_seconds = 60;
    QByteArray extra_ca_pem;
    const std::atomic_bool *cancel = nullptr;
};

enum class FetchOutcome {
    Written,  // the body matched "md5" and replaced the local file
    Failed,   // the local file is exactly as it was (parent folders made for it stay)
    Stopped,  // *cancel ended the transfer; the local file is exactly as it was
};

// Creates the parent folders, then streams "{base}/files/{path}" into a temporary file beside
// the target while digesting it, and renames it over the target only when the transfer completed
// and the digest equals "md5". Memory use does not grow with the file's size.
FetchOutcome download_file(const QString &base, const FetchItem &item, const FileFetchOptions &options);
