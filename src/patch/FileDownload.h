#pragma once

#include "UpdateScan.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class TlsSessionCache;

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
    TlsSessionCache *tls_sessions = nullptr;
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
