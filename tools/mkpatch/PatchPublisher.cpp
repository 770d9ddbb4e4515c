/*
 * Publishes a client folder as a digest list and a tree of files that a web server can hand out. A
 * run checks the folders, scans the client, takes the digests the cache cannot supply, stages
 * files in a work folder, moves them into place and writes the list last. publish() drives this
 * and holds the lock, while publish_files() does the work through a PublishedTree that can undo
 * its moves. The steps share _client and _output, which check_folders() sets, and collect failures
 * in _errors, which has to be empty when a run begins.
 */
#include "PatchPublisher.h"

#include "ClientScanner.h"
#include "DigestCache.h"
#include "FileDigest.h"
#include "ExcludeRules.h"
#include "LauncherConfig.h"
#include "Md5Hasher.h"
#include "ListDiff.h"
#include "ParallelJobs.h"
#include "PatchList.h"
#include "PublishedTree.h"
#include "ReleaseKeys.h"
#include "ReleaseSigning.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>


// These names sit beside files/ and not in it, so the final sweep of unpublished files, which
// walks files/ alone, does not meet the cache, the lock or the work folder.
const QString PatchPublisher::files_folder_name = QStringLiteral("files");
const QString PatchPublisher::cache_file_name = QStringLiteral(".mkpatch-cache.json");
const QString PatchPublisher::lock_file_name = QStringLiteral(".mkpatch.lock");
const QString PatchPublisher::work_folder_name = QStringLiteral(".mkpatch-work");

// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument.
QString PatchPublisher::signature_file_name()
{
    return ::signature_file_name(CONFIG.patch_list_file);
}

namespace {

// The canonical form of a folder that may not exist yet: its nearest existing ancestor resolved,
// the rest appended.
QString canonical_future_path(const QString &path)
{
    // An absolute path without ".." or a trailing slash, so that cutting at the last slash yields
    // the parent folder.
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // The parent is the root here: "/out" has its last slash at 0, so "out" goes to the
        // missing parts and the walk ends at "/".
        if (slash <= 0) {
            missing.prepend(existing.mid(slash + 1));
            existing = QStringLiteral("/");
            break;
        }
        missing.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    // Links are resolved in the part that exists. If /srv/www is a link to /data/www and new/out
    // is still missing below it, /srv/www/new/out becomes /data/www/new/out.
    const QString base = QFileInfo(existing).canonicalFilePath();
    QStringList parts(base.isEmpty() ? existing : base);
    parts += missing;
    // With the root as base the join gives "//out", which cleanPath() reduces to "/out".
    return QDir::cleanPath(parts.join(QLatin1Char('/')));
}

// Compares text, so both paths must be canonical. The slash added to the folder keeps /srv/client2
// from counting as inside /srv/client; a folder counts as inside itself.
bool is_inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

// options.signing is kept as a plain pointer and not owned: the key object has to live until the
// last publish() has returned.
PatchPublisher::PatchPublisher(Options options) : _options(std::move(options))
{
}

// An empty report turns reporting off: hash() then passes a null function on to
// run_parallel_jobs().
void PatchPublisher::set_progress_report(ProgressReport report, std::chrono::milliseconds interval)
{
    _report = std::move(report);
    _interval = interval;
}

bool PatchPublisher::publish()
{
    // The results of an earlier call are cleared first. This is more than tidiness: hash() and
    // publish_files() take a non-empty _errors as failure, so an old error would fail the new run.
    _summary = {};
    _release = {};
    _errors.clear();
    _warnings.clear();
    if (!check_folders())
        return false;

    const ExcludeRules rules(_options.excludes);
    ClientScanner scanner(_client, rules);
    if (!scanner.scan()) {
        _errors = scanner.problems();
        return false;
    }
    const QVector<ClientScanner::Entry> &files = scanner.files();
    _summary.excluded = scanner.excluded_count();

    // Folders this run makes go again when it fails: a failed run leaves no trace in OUT_DIR.
    const QString files_folder = _output + QLatin1Char('/') + files_folder_name;
    QStringList made_folders;
    // Collects the folders still missing, deepest first: for a new /srv/out that is
    // /srv/out/files, then /srv/out. The walk ends at the latest at the root, which exists.
    for (QString folder = files_folder; !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
        made_folders.append(folder);
    bool published = false;
    if (!QDir().mkpath(files_folder)) {
        _errors.append(QStringLiteral("cannot create the folder %1").arg(files_folder));
    } else {
        // Two runs into one folder would interleave their files and lists.
        QLockFile lock(_output + QLatin1Char('/') + lock_file_name);
        // With a timeout of 0 a lock held elsewhere fails at once instead of waiting for the other
        // run to end.
        if (!lock.tryLock(0)) {
            // The folders are the other run's now.
            _errors.append(QStringLiteral("another mkpatch run is publishing into %1").arg(_output));
            return false;
        }
        published = publish_files(files, files_folder);
    }
    if (!published) {
        // The lock and the work folder are gone by now, since their objects went out of scope;
        // otherwise the output folder would not be empty. rmdir() takes empty folders only, and
        // the deepest-first order empties each parent before its turn.
        for (const QString &folder : qAsConst(made_folders))
            QDir().rmdir(folder);
    }
    return published;
}

// Runs under the lock that publish() holds. Up to tree.commit() it writes to the work folder
// alone, so an early return needs no undoing; from commit() until the list is in place, a failure
// goes through roll_back().
bool PatchPublisher::publish_files(const QVector<ClientScanner::Entry> &files, const QString &files_folder)
{
    // Digests: reused where the client file's version is the one read before, taken anew for the rest.
    const QString cache_path = _output + QLatin1Char('/') + cache_file_name;
    const DigestCache old_cache = DigestCache::load(cache_path, _client);
    DigestCache new_cache(_client);
    const bool signing = _options.signing != nullptr;
    QString problem;
    const std::optional<qint64> previous = previous_release(&problem);
    qint64 release = 0;
    if (signing) {
        // Counting again from 1 would make every launcher that took a later release refuse the list.
        if (!previous) {
            _errors.append(problem + QStringLiteral("; a signed list counts its release up from it"));
            return false;
        }
        // A previous release of 7 makes this one 8; with no list, or an unsigned one, previous is
        // 0 and the count starts at 1.
        release = *previous + 1;
    } else if (previous.value_or(0) > 0) {
        _warnings.append(QStringLiteral("the previous list was signed (release %1) and this one is not: launchers "
                                        "built with release keys refuse it; publish with --sign KEYFILE")
                             .arg(*previous));
    }
    QVector<QString> digests(files.size());
    QVector<QString> sha256s(files.size());
    // Whether the version a digest was read from had settled: only then does an unchanged version
    // prove unchanged content later.
    QVector<bool> settled(files.size(), true);
    // Holds indices into files, and reads follows its order. If only files 1 and 4 need reading,
    // to_hash is {1, 4} and reads[1] belongs to files[4].
    QVector<int> to_hash;
    for (int i = 0; i < files.size(); ++i) {
        const std::optional<QString> cached = old_cache.find(files[i].path, *files[i].version);
        const std::optional<QString> cached_sha256 =
            signing ? old_cache.find_sha256(files[i].path, *files[i].version) : std::nullopt;
        // A signed list needs both digests. A cached MD5 without a SHA-256 is not enough, and the
        // file is read again for the two of them.
        if (cached && (!signing || cached_sha256)) {
            // settled[i] stays true for a cached digest, because a client version goes into the
            // cache below only when it had settled.
            digests[i] = *cached;
            sha256s[i] = cached_sha256.value_or(QString());
        } else {
            to_hash.append(i);
        }
        _summary.bytes += files[i].stamp.size;
    }
    QStringList hash_paths;
    QVector<qint64> hash_sizes;
    for (const int i : qAsConst(to_hash)) {
        hash_paths.append(_client + QLatin1Char('/') + files[i].path);
        hash_sizes.append(files[i].stamp.size);
    }
    QVector<Read> reads;
    if (!hash(hash_paths, hash_sizes, &reads))
        return false;
    for (int k = 0; k < to_hash.size(); ++k) {
        const int i = to_hash[k];
        // Three versions have to agree: the one the scanner saw, the one of the file that was
        // opened, and the one found at the path after reading.
        const Read &read = reads[k];
        // A file written while it was read would be listed with a digest of neither version.
        if (read.version != files[i].version || read.version_after != files[i].version) {
            _errors.append(PublishedTree::changed_while_read(files[i].path));
            // Going on instead of returning names every changed file in one run; the check after
            // the loop then stops it.
            continue;
        }
        // Neither dereference needs a check: hash() returned true only with an MD5 for every file,
        // and the comparison above matched read.version with the scanned one.
        digests[i] = *read.md5;
        sha256s[i] = read.sha256.value_or(QString());
        settled[i] = read.version->settled_before(read.started);
    }
    if (!_errors.isEmpty())
        return false;
    _summary.files = files.size();
    _summary.hashed = to_hash.size();
    _summary.from_cache = files.size() - to_hash.size();

    // Every file in place before the list that names it; until the list is in place, whatever
    // they replace is kept, and put back if anything fails.
    PublishedTree tree(files_folder, _output + QLatin1Char('/') + work_folder_name, _options.hard_links);
    QString error;
    // Clears away a work folder left from an earlier run and makes an empty one. On the returns
    // that follow, the tree's destructor removes it.
    if (!tree.begin(&error)) {
        _errors.append(error);
        return false;
    }
    QSet<QByteArray> kept;
    QJsonArray entries;
    QVector<ListEntry> listed;
    QVector<qint64> sizes;
    for (int i = 0; i < files.size(); ++i) {
        const ClientScanner::Entry &file = files[i];
        const std::optional<FileVersion> published = tree.published_version(file.path);
        // Saves reading the published file again: the old cache must know this very version of it
        // as holding this digest. A published file altered since then has another version and is
        // staged anew.
        const bool holds_content = published && old_cache.holds(file.path, *published, digests[i]);
        // Writes the new file into the work folder, leaving files/ as it is. The version and
        // settled flag let the tree notice a client file that changed after it was hashed.
        const std::optional<PublishedTree::Placement> placement =
            tree.stage(file.path, QFile::encodeName(_client + QLatin1Char('/') + file.path), file.stamp,
                       PublishedTree::Content{*file.version, settled[i], digests[i]}, holds_content, &error);
        if (!placement) {
            _errors.append(error);
            return false;
        }
        if (*placement == PublishedTree::Placement::Unchanged)
            ++_summary.unchanged;
        else
            ++_summary.placed;
        if (*placement == PublishedTree::Placement::Cloned)
            ++_summary.cloned;
        // UTF-8 bytes, because the sweep in finish() compares them with the raw names it reads
        // from the folders. A path missing here would have its file deleted.
        kept.insert(file.path.toUtf8());
        QJsonObject entry{{QStringLiteral("path"), file.path}, {QStringLiteral("md5"), digests[i]}};
        if (signing) {
            // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above
            // real file sizes.
            entry.insert(QStringLiteral("size"), double(file.stamp.size));
            entry.insert(QStringLiteral("sha256"), sha256s[i]);
        }
        entries.append(entry);
        // listed and sizes grow in step with files, so an index the comparison returns for the new
        // list fits sizes too.
        listed.append({file.path, digests[i]});
        sizes.append(file.stamp.size);
    }
    // Has to come before write_list(), as it reads the old list from the path the new one will
    // take.
    compare_with_previous_list(listed, sizes);

    QJsonObject top{{QStringLiteral("files"), entries}};
    if (signing) {
        top.insert(QStringLiteral("release"), double(release));
        _summary.release = release;
        if (_options.expires_days > 0) {
            const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(_options.expires_days);
            // Drops the milliseconds, so 10:15:42.900 is written as 10:15:42, with the Z that
            // marks UTC.
            _summary.expires = QDateTime(expires.date(), QTime(expires.time().hour(), expires.time().minute(),
                                                               expires.time().second()), Qt::UTC)
                                   .toString(Qt::ISODate);
            top.insert(QStringLiteral("expires"), _summary.expires);
        }
    }
    // The signature covers these exact bytes, so the same array is signed and written; formatting
    // the document again for either use could break the match.
    const QByteArray text = QJsonDocument(top).toJson(QJsonDocument::Indented);
    // If commit() fails, the list is not attempted. A commit that stops halfway has recorded the
    // steps it took, and roll_back() undoes those in reverse order.
    if (!tree.commit(&error) || !write_list(text, &error)) {
        _errors.append(error);
        tree.roll_back(&_errors);
        return false;
    }

    for (int i = 0; i < files.size(); ++i) {
        // The published version is taken now because the files have reached their final place. An
        // unsettled client version is left out, so the next run reads that file again.
        new_cache.insert(files[i].path, digests[i], settled[i] ? files[i].version : std::nullopt,
                         tree.published_version(files[i].path), sha256s[i]);
    }
    QString cache_error;
    // Only a warning, since the list is already published; the cost is more hashing in the next
    // run.
    if (!new_cache.save(cache_path, &cache_error))
        _warnings.append(QStringLiteral("cannot save the digest cache %1: %2").arg(cache_path, cache_error));
    // Deletes for good, so it waits until the list in place no longer names the old files.
    // removed_count() is read afterwards because finish() does the counting.
    tree.finish(kept, &_warnings);
    _summary.removed = tree.removed_count();
    return true;
}

std::optional<qint64> PatchPublisher::previous_release(QString *problem) const
{
    QFile file(_output + QLatin1Char('/') + CONFIG.patch_list_file);
    if (!file.exists())
        return 0;
    const std::optional<QJsonValue> document =
        file.open(QIODevice::ReadOnly) ? parse_patch_list(file.readAll()) : std::nullopt;
    // Only an object can carry a release, so any other top level counts as unreadable, as does a
    // file that cannot be opened or parsed.
    if (!document || !document->isObject()) {
        *problem = QStringLiteral("cannot read the previous list %1").arg(file.fileName());
        return std::nullopt;
    }
    const QJsonValue previous = document->toObject().value(QLatin1String("release"));
    // Undefined means the key is absent, as in an unsigned list. A release that is present but
    // null or a string goes on to whole_number() and is not mistaken for 0.
    if (previous.isUndefined())
        return 0;
    const std::optional<qint64> number = whole_number(previous);
    if (!number)
        *problem = QStringLiteral("the previous list %1 has a release that is no whole number").arg(file.fileName());
    return number;
}

bool PatchPublisher::write_list(const QByteArray &text, QString *error)
{
    const QString list_path = _output + QLatin1Char('/') + CONFIG.patch_list_file;
    const QString signature_path = _output + QLatin1Char('/') + signature_file_name();
    QFile old_signature(signature_path);
    const bool had_signature = old_signature.exists();
    // Read into memory before anything is written, as the new signature replaces this file and a
    // failing list needs the old text back.
    const QByteArray old_signature_text = had_signature && old_signature.open(QIODevice::ReadOnly)
                                              ? old_signature.readAll()
                                              : QByteArray();
    old_signature.close();
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure at any step
    // leaves the file at path as it was.
    const auto write_file = [error](const QString &path, const QByteArray &content) {
        QSaveFile file(path);
        // flush() first: commit() takes a write that fails only as the buffer empties (the disk
        // full within the last 16 KiB) for a success, and would put the cut file in place.
        if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush() && file.commit())
            return true;
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    };

    if (_options.signing == nullptr) {
        // The list goes first here: were the signature removed before it and the write then
        // failed, the old signed list would stand without its signature.
        if (!write_file(list_path, text))
            return false;
        // It belonged to the list just replaced.
        if (had_signature && !QFile::remove(signature_path))
            _warnings.append(QStringLiteral("cannot remove %1, which no longer matches the list").arg(signature_path));
        return true;
    }
    // Signed before either file is touched, so a failure here leaves the old pair whole.
    const QByteArray signature = _options.signing->signature_file(text);
    if (signature.isEmpty()) {
        *error = QStringLiteral("cannot sign the list");
        return false;
    }
    // The signature goes first: the list is the publish, and a list that fails to go into place
    // takes the new signature back with it.
    if (!write_file(signature_path, signature))
        return false;
    if (write_file(list_path, text))
        return true;
    // write_file() overwrites *error if restoring fails as well; the caller should get the reason
    // the list failed.
    const QString list_error = *error;
    // Without an earlier signature there is nothing to put back, and the new one is removed.
    const bool restored = had_signature ? write_file(signature_path, old_signature_text) : QFile::remove(signature_path);
    if (!restored)
        _errors.append(QStringLiteral("cannot put back the previous signature %1").arg(signature_path));
    *error = list_error;
    return false;
}

void PatchPublisher::compare_with_previous_list(const QVector<ListEntry> &entries, const QVector<qint64> &sizes)
{
    QFile file(_output + QLatin1Char('/') + CONFIG.patch_list_file);
    QVector<ListEntry> previous;
    // Returning here or below leaves previous_list false and the changes empty, which does not
    // fail the run.
    if (!file.open(QIODevice::ReadOnly))
        return;
    try {
        const std::optional<QJsonValue> document = parse_patch_list(file.readAll());
        if (!document)
            return;
        previous = ListDiff::entries(*document);
    } catch (const PatchListError &) {
        return;
    }
    _release.previous_list = true;
    // added() and changed() index the new entries, removed() the previous ones. A changed file
    // counts in full: one new file of 300 bytes and one changed of 200 make download_bytes 500.
    const ListDiff diff(previous, entries);
    for (const int i : diff.added()) {
        _release.added.append(entries[i].path);
        _release.download_bytes += sizes[i];
    }
    for (const int i : diff.changed()) {
        _release.changed.append(entries[i].path);
        _release.download_bytes += sizes[i];
    }
    for (const int i : diff.removed())
        _release.removed.append(previous[i].path);
}

// Runs before all else in publish(), since the later steps build their paths from the _client and
// _output set here. It creates nothing.
bool PatchPublisher::check_folders()
{
    const QFileInfo client(_options.client_folder);
    if (!client.isDir()) {
        _errors.append(QStringLiteral("the client folder %1 does not exist or is not a folder")
                           .arg(_options.client_folder));
        return false;
    }
    // Both folders are compared in canonical form, so a link cannot hide that one lies inside the
    // other.
    _client = client.canonicalFilePath();
    _output = canonical_future_path(_options.output_folder);

    if (is_inside(_output, _client)) {
        _errors.append(QStringLiteral("the output folder %1 lies inside the client folder %2; mkpatch never "
                                      "writes into the client folder")
                           .arg(_output, _client));
        return false;
    }
    if (is_inside(_client, _output)) {
        _errors.append(QStringLiteral("the client folder %1 lies inside the output folder %2, whose content "
                                      "mkpatch replaces")
                           .arg(_client, _output));
        return false;
    }
    if (!_options.key_file.isEmpty()) {
        // Resolved as well, so that a link kept elsewhere does not hide a key that really lies in
        // one of the two folders.
        const QString key = QFileInfo(_options.key_file).canonicalFilePath();
        if (is_inside(key, _output) || is_inside(key, _client)) {
            _errors.append(QStringLiteral("the key file %1 lies inside %2, which players can download; keep it "
                                          "elsewhere")
                               .arg(_options.key_file, is_inside(key, _output) ? _output : _client));
            return false;
        }
    }
    const QFileInfo output(_output);
    // A missing output folder is fine, as publish() creates it together with files/.
    if (output.exists() && !output.isDir()) {
        _errors.append(QStringLiteral("the output folder %1 is not a folder").arg(_output));
        return false;
    }
    // files/ is mkpatch's own; a link there could lead its removals anywhere.
    const QFileInfo files(_output + QLatin1Char('/') + files_folder_name);
    // isSymLink() is asked separately because exists() and isDir() follow links: a link to a
    // folder would pass as a folder, and a dangling one as missing.
    if (files.isSymLink() || (files.exists() && !files.isDir())) {
        _errors.append(QStringLiteral("%1 is not a plain folder; mkpatch keeps that folder itself and does not "
                                      "follow links there")
                           .arg(files.filePath()));
        return false;
    }
    return true;
}

bool PatchPublisher::hash(const QStringList &paths, const QVector<qint64> &sizes, QVector<Read> *reads)
{
    const int total = paths.size();
    // Sized before the threads start and not resized while they run. Each job writes to its own
    // element alone, so the vector needs no lock.
    reads->resize(total);
    const unsigned threads = _options.threads != 0 ? _options.threads : std::thread::hardware_concurrency();
    const auto report = [this](int done, int files, qint64 bytes) { _report(Progress{done, files, bytes}); };
    // Blocks until every job has ended, which is what lets the jobs capture local variables by
    // reference.
    run_parallel_jobs(
        total, threads,
        [&](int i, std::atomic<qint64> &bytes) {
            Read &read = (*reads)[i];
            try {
                const std::unique_ptr<char[]> buffer(new char[kDigestPiece]);
                Md5Hasher hasher;
                // Taken before the file is opened, so that settled_before() can tell whether the
                // version's last change lay far enough back when reading began.
                read.started = FileVersion::clock_now();
                const NativePath path = native_path(paths[i]);
                read.md5 = digest_ahead(path, buffer.get(), &hasher, [] { return false; }, &read.version);
                // A second read of the same version: the version taken after it shows any change.
                if (read.md5 && _options.signing != nullptr) {
                    Sha256Hasher sha256;
                    read.sha256 = digest_file(path, buffer.get(), &sha256, [] { return false; });
                    // The MD5 stands for the whole read: clearing it makes a failed SHA-256 show
                    // up in the check after the jobs.
                    if (!read.sha256)
                        read.md5.reset();
                }
                read.version_after = FileVersion::of_path(path);
            } catch (const std::bad_alloc &) {
                // Running out of memory fails this one file like a read error, and the exception
                // does not leave the job.
                read.md5.reset();
            }
            // Added once per file and also for a failed one, so the byte count reaches the total
            // of the scanned sizes.
            bytes += sizes[i];
        },
        _report ? std::function<void(int, int, qint64)>(report) : nullptr, _interval);

    // Errors are gathered here, after the jobs, so _errors is touched by one thread and its
    // messages follow the order of paths.
    for (int i = 0; i < total; ++i) {
        if (!(*reads)[i].md5)
            _errors.append(QStringLiteral("\"%1\": cannot be read").arg(QDir(_client).relativeFilePath(paths[i])));
    }
    return _errors.isEmpty();
}
