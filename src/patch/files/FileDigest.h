#pragma once

#include "FileVersion.h"
#include "NativePath.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class DigestHasher;

// How a local file is digested and when it matches its entry in the patch list.

// The size of each read. The digest does not depend on it; this one reads a typical client file
// in one call plus the call that finds its end, and larger pieces measured no faster.
constexpr qint64 kDigestPiece = 64 * 1024;

// MD5 of a file read in pieces, as 32 lower-case hex digits. No value when the file cannot be
// opened or read (nothing there, a folder, no permission, a lock) or when *cancel becomes true
// while reading.
std::optional<QString> calc_md5(const QString &path, const std::atomic_bool *cancel = nullptr);

// A digest with what it describes: the version of the file that was read and the moment the read
// began. The digest describes whatever stands at the path for as long as that version does,
// provided the version had settled by that moment (FileVersion::settled_before()).
struct FileReading
{
    std::optional<QString> digest;        // as calc_md5 gives it
    std::optional<FileVersion> version;   // no value when nothing was read
    std::int64_t started = 0;             // the scan's clock before the file was opened
};

// calc_md5 of a path in the system's form, through the caller's buffer of kDigestPiece bytes and
// hasher (restarted here), asking stopped() before each piece. *version, when given, receives the
// version of the file that was read (as digest_ahead gives it), or no value.
std::optional<QString> digest_file(const NativePath &path, char *buffer, DigestHasher *hasher,
                                   const std::function<bool()> &stopped,
                                   std::optional<FileVersion> *version = nullptr);

// digest_file for a file read ahead of its turn. Only a plain file is read: nothing else gives a
// digest worth having early, and opening a named pipe would wait for a writer. *version receives
// the version of the file that was read (or no value): the digest describes whatever stands at
// path for as long as that version does, provided it had settled before the read began (see
// FileVersion::settled_before()).
std::optional<QString> digest_ahead(const NativePath &path, char *buffer, DigestHasher *hasher,
                                    const std::function<bool()> &stopped, std::optional<FileVersion> *version);

// A local digest matches an entry's "md5" only when both exist and are equal character for
// character (so upper-case hex never matches).
bool md5_matches(const std::optional<QString> &digest, const std::optional<QString> &md5);
