#pragma once

#include "FileDigest.h"
#include "PatchEntry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <optional>
#include <stdexcept>

class ConnectionCache;
class ReleaseGuard;

// The rules both workers share about the patch server and the client folder.

// A patch list that parses but cannot be read as one: the worker ends its run with `what()`
// (cut to the worker's limit) as the reason.
class PatchListError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server_url setting with every trailing "/" removed.
QString base_address(const QString &server_url);

// The most a patch list body may hold, announced or received: about half a million entries. A
// longer one is a failed fetch, stopped as soon as it shows, so that a server cannot make the
// launcher hold more.
constexpr qint64 kMaxPatchListBytes = 64 * 1024 * 1024;

// Strict UTF-8 (no byte-order mark), then exactly one JSON value of any type with only white
// space around it (RFC 8259; of two equal keys in one object the later counts). Gives no value
// when the text is not such a document, including a text with an escaped lone surrogate
// ("\ud800") and a document nested more than 1024 deep.
std::optional<QJsonValue> parse_patch_list(const QByteArray &body);

// GET "{base}/patch_list.json" under the request rules with the given time-out, then
// parse_patch_list. No value is a failed fetch; the cause is not reported. `extra_ca_pem` goes
// to HttpClient as given: the workers pass CONFIG.extra_ca_pem, tests their own CA. A worker that
// makes more requests afterwards passes its own connection_cache, so that the first file resumes
// the list's TLS session. With an active release_guard the list's signature
// ("{base}/patch_list.json.sig") is fetched next under the same rules, and the guard decides
// (ReleaseGuard::accept, which throws PatchListError for a refused list); a server that answers
// 404 or 410 for it has none, any other failure to fetch it is a failed fetch.
std::optional<QJsonValue> fetch_patch_list(const QString &base, int timeout_seconds,
                                           const QByteArray &extra_ca_pem = {},
                                           const std::atomic_bool *cancel = nullptr,
                                           ConnectionCache *connection_cache = nullptr,
                                           ReleaseGuard *release_guard = nullptr);

// The reading rules; each breach throws PatchListError. The document must be an object; a
// missing "files" is an empty list, as is an empty object or an empty text; any other value that
// is not an array is an error.
QJsonArray patch_list_files(const QJsonValue &document);
// An element must be an object whose "path" is a text. `position` (the element's index in
// "files") only names the entry in the error: "files[3] has no path".
QString entry_path(const QJsonValue &element, int position = -1);
// "md5" when present: a text as written; a value of another type gives an empty text, which
// matches no digest. No value when the key is missing.
std::optional<QString> entry_md5(const QJsonValue &element);
// entry_md5 where it is needed (something stands at the entry's local path): a missing "md5"
// throws PatchListError "files[3] has no md5".
QString required_entry_md5(const QJsonValue &element, int position = -1);

// "size" when it is a whole number of bytes (0 up to 2^53, the largest a JSON reader keeps exactly);
// any other value, or none, gives no value: a size only lets a check skip reading a file whose size
// differs, so a list without one, or with one that cannot be read, is judged by its digests alone.
std::optional<qint64> entry_size(const QJsonValue &element);

// One element of "files", read once: entry_path (which throws as it does), the path placed in the
// client folder (resolve_entry_path), entry_md5, entry_size, and "sha256" as a signed list adds it,
// read as "md5" is. `position` is the element's index in "files".
PatchEntry read_entry(const QJsonValue &element, int position, const QString &client_folder);
// A JSON number that is a whole number from 0 to 2^53 (where doubles stop being exact); no value
// for anything else. The counts a signed list adds ("release", "size") are read this way.
std::optional<qint64> whole_number(const QJsonValue &value);
// The entry's "md5" where it is needed (something stands at its local path): a missing one throws
// PatchListError "files[3] has no md5".
QString required_md5(const PatchEntry &entry);

// "{base}/files/{path}" with "\" turned into "/" and every UTF-8 byte outside
// [A-Za-z0-9_.~/-] percent-encoded in upper-case hex.
QString file_url(const QString &base, const QString &path);

// Places an entry path inside the client folder, looking at the text alone. No value when the
// path is rooted, names a drive, climbs out of the folder with "..", or holds a lone UTF-16
// surrogate (a "\ud800" escape), which no file on the server can be named after.
std::optional<QString> resolve_entry_path(const QString &client_folder, const QString &path);
