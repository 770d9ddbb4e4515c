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


const QString PatchPublisher::files_folder_name = QStringLiteral("files");
const QString PatchPublisher::cache_file_name = QStringLiteral(".mkpatch-cache.json");
const QString PatchPublisher::lock_file_name = QStringLiteral(".mkpatch.lock");
const QString PatchPublisher::work_folder_name = QStringLiteral(".mkpatch-work");

namespace {

// The canonical form of a folder that may not exist yet: its nearest existing ancestor resolved,
// the rest appended.
QString canonical_future_path(const QString &path)
{
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            missing.prepend(existing.mid(slash + 1));
            existing = QStringLiteral("/");
            break;
        }
        missing.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    const QString base = QFileInfo(existing).canonicalFilePath();
    QStringList parts(base.isEmpty() ? existing : base);
    parts += missing;
    return QDir::cleanPath(parts.join(QLatin1Char('/')));
}

bool is_inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

PatchPublisher::PatchPublisher(Options options) : _options(std::move(options))
{
}

void PatchPublisher::set_progress_report(ProgressReport report, std::chrono::milliseconds interval)
{
    _report = std::move(report);
    _interval = interval;
}

bool PatchPublisher::publish()
{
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
    for (QString folder = files_folder; !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
        made_folders.append(folder);
    bool published = false;
    if (!QDir().mkpath(files_folder)) {
        _errors.append(QStringLiteral("cannot create the folder %1").arg(files_folder));
    } else {
        // Two runs into one folder would interleave their files and lists.
        QLockFile lock(_output + QLatin1Char('/') + lock_file_name);
        if (!lock.tryLock(0)) {
            // The folders are the other run's now.
            _errors.append(QStringLiteral("another mkpatch run is publishing into %1").arg(_output));
            return false;
        }
        published = publish_files(files, files_folder);
    }
    if (!published) {
        for (const QString &folder : qAsConst(made_folders))
            QDir().rmdir(folder);
    }
    return published;
}

bool PatchPublisher::publish_files(const QVector<ClientScanner::Entry> &files, const QString &files_folder)
{
    // Digests: reused where the client file's version is the one read before, taken anew for the rest.
    const QString cache_path = _output + QLatin1Char('/') + cache_file_name;
    const DigestCache old_cache = DigestCache::load(cache_path, _client);
    DigestCache new_cache(_client);
    QVector<QString> digests(files.size());
    // Whether the version a digest was read from had settled: only then does an unchanged version
    // prove unchanged content later.
    QVector<bool> settled(files.size(), true);
    QVector<int> to_hash;
    for (int i = 0; i < files.size(); ++i) {
        const std::optional<QString> cached = old_cache.find(files[i].path, *files[i].version);
        if (cached)
            digests[i] = *cached;
        else
            to_hash.append(i);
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
        const Read &read = reads[k];
        // A file written while it was read would be listed with a digest of neither version.
        if (read.version != files[i].version || read.version_after != files[i].version) {
            _errors.append(PublishedTree::changed_while_read(files[i].path));
            continue;
        }
        digests[i] = *read.md5;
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
        const bool holds_content = published && old_cache.holds(file.path, *published, digests[i]);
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
        kept.insert(file.path.toUtf8());
        entries.append(QJsonObject{{QStringLiteral("path"), file.path}, {QStringLiteral("md5"), digests[i]}});
        listed.append({file.path, digests[i]});
        sizes.append(file.stamp.size);
    }
    compare_with_previous_list(listed, sizes);

    QSaveFile list(_output + QLatin1Char('/') + CONFIG.patch_list_file);
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("files"), entries}}).toJson(QJsonDocument::Indented);
    const bool committed = tree.commit(&error);
    if (!committed || !list.open(QIODevice::WriteOnly) || list.write(text) != text.size() || !list.commit()) {
        _errors.append(committed ? QStringLiteral("cannot write %1: %2").arg(list.fileName(), list.errorString())
                                 : error);
        tree.roll_back(&_errors);
        return false;
    }

    for (int i = 0; i < files.size(); ++i) {
        new_cache.insert(files[i].path, digests[i], settled[i] ? files[i].version : std::nullopt,
                         tree.published_version(files[i].path));
    }
    QString cache_error;
    if (!new_cache.save(cache_path, &cache_error))
        _warnings.append(QStringLiteral("cannot save the digest cache %1: %2").arg(cache_path, cache_error));
    tree.finish(kept, &_warnings);
    _summary.removed = tree.removed_count();
    return true;
}

void PatchPublisher::compare_with_previous_list(const QVector<ListEntry> &entries, const QVector<qint64> &sizes)
{
    QFile file(_output + QLatin1Char('/') + CONFIG.patch_list_file);
    QVector<ListEntry> previous;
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

bool PatchPublisher::check_folders()
{
    const QFileInfo client(_options.client_folder);
    if (!client.isDir()) {
        _errors.append(QStringLiteral("the client folder %1 does not exist or is not a folder")
                           .arg(_options.client_folder));
        return false;
    }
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
    const QFileInfo output(_output);
    if (output.exists() && !output.isDir()) {
        _errors.append(QStringLiteral("the output folder %1 is not a folder").arg(_output));
        return false;
    }
    // files/ is mkpatch's own; a link there could lead its removals anywhere.
    const QFileInfo files(_output + QLatin1Char('/') + files_folder_name);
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
    reads->resize(total);
    const unsigned threads = _options.threads != 0 ? _options.threads : std::thread::hardware_concurrency();
    const auto report = [this](int done, int files, qint64 bytes) { _report(Progress{done, files, bytes}); };
    run_parallel_jobs(
        total, threads,
        [&](int i, std::atomic<qint64> &bytes) {
            Read &read = (*reads)[i];
            try {
                const std::unique_ptr<char[]> buffer(new char[kDigestPiece]);
                Md5Hasher hasher;
                read.started = FileVersion::clock_now();
                const NativePath path = native_path(paths[i]);
                read.md5 = digest_ahead(path, buffer.get(), &hasher, [] { return false; }, &read.version);
                read.version_after = FileVersion::of_path(path);
            } catch (const std::bad_alloc &) {
                read.md5.reset();
            }
            bytes += sizes[i];
        },
        _report ? std::function<void(int, int, qint64)>(report) : nullptr, _interval);

    for (int i = 0; i < total; ++i) {
        if (!(*reads)[i].md5)
            _errors.append(QStringLiteral("\"%1\": cannot be read").arg(QDir(_client).relativeFilePath(paths[i])));
    }
    return _errors.isEmpty();
}
