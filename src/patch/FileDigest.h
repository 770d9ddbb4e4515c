#pragma once

#include "FileVersion.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// How a local file is digested and when it matches its entry in the patch list.

// The size of each read. The digest does not depend on it; this one reads a typical client file
// in one call plus the call that finds its end, and larger pieces measured no faster.
constexpr qint64 kDigestPiece = 64 * 1024;

// MD5 of a file read in pieces, as 32 lower-case hex digits. No value when the file cannot be
// opened or read (nothing there, a folder, no permission, a lock) or when *cancel becomes true
// while reading.
std::optional<QString> calc_md5(const QString &path, const std::atomic_bool *cancel = nullptr);

// calc_md5 through the caller's buffer of kDigestPiece bytes, asking stopped() before each
// piece. When version is given, it receives the open file's version taken after the last read (or no
// value): what the digest describes.
std::optional<QString> digest_file(const QString &path, char *buffer, const std::function<bool()> &stopped,
                                   std::optional<FileVersion> *version = nullptr);

// A local digest matches an entry's "md5" only when both exist and are equal character for
// character (so upper-case hex never matches).
bool md5_matches(const std::optional<QString> &digest, const std::optional<QString> &md5);
