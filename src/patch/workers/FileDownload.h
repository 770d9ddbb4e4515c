#pragma once

#include "PatchEntry.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ReceivedFile;
class ConnectionCache;

// The download's side of the engine: fetching one file into the client folder without ever
// leaving it half-written.

// The name shown for an entry: its path after the last "/" or "\".
QString file_name(const QString &path);

struct FileFetchOptions
{
    int timeout_seconds = 60;
    QByteArray extra_ca_pem;
    const std::atomic_bool *cancel = nullptr;
    // The worker's own, kept from one file to the next so that each new connection resumes the
    // TLS session of the previous one.
    ConnectionCache *connection_cache = nullptr;
    // The worker's work left from the file before (putting it in place, reporting it), when it
    // fetches files one after the other: run once, while this file's transfer first waits for the
    // server (HttpClient::Options::while_waiting), or before this file's folders are made when one
    // is missing (one might take the place of the file before). Not run at all when neither
    // happens: the caller then runs it itself.
    std::function<void()> while_waiting;
    // The list was verified against a built-in release key: a body must also have the entry's
    // "size" and "sha256", and an entry without them is not fetched.
    bool signed_list = false;
};

enum class FetchOutcome {
    Written,  // the body matched "md5" and replaced the local file
    Failed,   // the local file is exactly as it was (parent folders made for it stay)
    Stopped,  // *cancel ended the transfer; the local file is exactly as it was
    Received, // the body arrived whole and is held in *received, to be put in place
};

// Creates the parent folders, then fetches "{base}/files/{path}" into a temporary file beside the
// target, and renames it over the target only when the transfer completed and the digest equals
// "md5" (and, from a signed list, the size and SHA-256 too; a longer body is stopped as soon as it
// passes its size). A body of up to a few hundred KiB is held in memory and checked and written in one go:
// with `received` given, that is left to the caller (Received); a larger one is digested and
// written as it arrives. Memory use does not grow with the file's size.
FetchOutcome download_file(const QString &base, const PatchEntry &entry, const FileFetchOptions &options,
                           std::unique_ptr<ReceivedFile> *received = nullptr);
