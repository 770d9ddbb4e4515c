#include "PatchPublisher.h"

#include "ClientScanner.h"
#include "DigestCache.h"
#include "ExcludeRules.h"
#include "LauncherConfig.h"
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
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

bool same_size_and_time_now(const QString &path, const FileStamp &stamp)
{
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    const qint64 mtime = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return static_cast<qint64>(status.st_size) == stamp.size && mtime == stamp.mtime_ns;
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
    // Digests: reused where path, size and time are unchanged, taken anew for the rest.
    const QString cache_path = _output + QLatin1Char('/') + cache_file_name;
    const DigestCache old_cache = DigestCache::load(cache_path, _client);
    DigestCache new_cache(_client);
    QVector<QString> digests(files.size());
    QVector<int> to_hash;
    for (int i = 0; i < files.size(); ++i) {
        const std::optional<QString> cached = old_cache.find(files[i].path, files[i].stamp);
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
    QVector<QString> fresh;
    if (!hash(hash_paths, hash_sizes, &fresh))
        return false;
    for (int k = 0; k < to_hash.size(); ++k) {
        const int i = to_hash[k];
        // A file written while it was read would be listed with a digest of neither version.
        if (!same_size_and_time_now(hash_paths[k], files[i].stamp)) {
            _errors.append(QStringLiteral("\"%1\": changed while it was read; publish again when the client "
                                          "folder is complete").arg(files[i].path));
            continue;
        }
        digests[i] = fresh[k];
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
        const std::optional<PublishedTree::Placement> placement =
            tree.stage(file.path, QFile::encodeName(_client + QLatin1Char('/') + file.path), file.stamp, &error);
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
        new_cache.insert(file.path, file.stamp, digests[i]);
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

bool PatchPublisher::hash(const QStringList &paths, const QVector<qint64> &sizes, QVector<QString> *digests)
{
    const int total = paths.size();
    std::vector<std::optional<QString>> results(static_cast<std::size_t>(total));
    const unsigned threads = _options.threads != 0 ? _options.threads : std::thread::hardware_concurrency();
    const auto report = [this](int done, int files, qint64 bytes) { _report(Progress{done, files, bytes}); };
    run_parallel_jobs(
        total, threads,
        [&](int i, std::atomic<qint64> &bytes) {
            results[static_cast<std::size_t>(i)] = calc_md5(paths[i]);
            bytes += sizes[i];
        },
        _report ? std::function<void(int, int, qint64)>(report) : nullptr, _interval);

    digests->resize(total);
    for (int i = 0; i < total; ++i) {
        if (results[static_cast<std::size_t>(i)])
            (*digests)[i] = *results[static_cast<std::size_t>(i)];
        else
            _errors.append(QStringLiteral("\"%1\": cannot be read").arg(QDir(_client).relativeFilePath(paths[i])));
    }
    return _errors.isEmpty();
}
