#pragma once

#include <QString>

#include <optional>

// One element of the patch list's "files", read once under the reading rules (read_entry): what
// the scan judges and the download fetches, without going back to the JSON.
struct PatchEntry
{
    int position = -1;                   // the element's index in "files"; names it in errors
    QString path;                        // "path" as the list writes it: the file's address and name
    std::optional<QString> local_path;   // where it goes in the client folder; no value: refused
    // "md5" as written; a value of another type is an empty text, which matches no digest. No
    // value when the key is missing: harmless until the digest is needed (required_md5).
    std::optional<QString> md5;
    // "size" when it is a whole number of bytes (entry_size), no value otherwise: the check judges
    // a file of another size changed unread, and a signed list's download wants exactly that many
    // bytes. "sha256": read as "md5" is, used only when the list's signature was verified.
    std::optional<qint64> size;
    // A per-file check that a signed list adds. Not read yet: no value.
    std::optional<QString> sha256;
};
