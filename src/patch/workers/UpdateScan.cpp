#include "UpdateScan.h"

#include "FileDigest.h"
#include "PatchList.h"
#include "ScanPool.h"
#include "StopFlag.h"
#include "WorkerFailure.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <deque>

namespace {

// The status line only changes every so many entries; more would flood the window's queue.
constexpr int kStatusEvery = 50;
// A changed-file line shows this much of each digest.
constexpr int kDigestShown = 8;
// How many entries, from the current one on, may be queued for reading ahead per digesting
// thread. Each one held is its path and, once read, a digest and a file version, not file
// content: under a kilobyte. Measured on many small files: with 4 a helper found nothing queued
// for one file in six and waited to be woken, with 8 for one in twenty (about 10 % faster). On a
// shared machine a deeper queue counts most: while other work holds a core and the scan's own
// thread waits for it, the helpers go on only as far as the queue reaches. In rounds where that
// happened, 10,000 files of 64 KiB took 0.69-0.89 s with 64, 0.84-1.16 s with 8; alike (0.55-0.69
// s) on a quiet machine. A thread also finds work while another digests a large file.
constexpr int kAheadPerThread = 64;
// Lists shorter than this are scanned on the calling thread alone: starting threads would cost
// more than sharing out so little could gain.
constexpr int kFewestForThreads = 8;

// What stands in the client folder for one element of the patch list.
struct EntryState
{
    enum class Kind {
        Missing,     // nothing stands at the local path
        Current,     // the local file's digest matches "md5"
        Unreadable,  // something stands there but gives no digest (a folder, a locked file)
        Changed,     // the local digest differs from "md5"
    };

    Kind kind = Kind::Missing;
    QString path;        // "path" as the list writes it
    QString local_path;  // inside the client folder
    QString local_md5;   // Changed only
    QString md5;         // "md5", looked up only when something stands at the local path
};

using EntryHandler = std::function<void(const QJsonValue &element, const EntryState &state)>;

// The check's line for a missing or changed entry.
QString problem_line(const EntryState &state)
{
    switch (state.kind) {
    case EntryState::Kind::Missing:
        return QStringLiteral("❌ Missing: %1").arg(state.path);
    case EntryState::Kind::Unreadable:
        return QStringLiteral("⚠️ Unreadable: %1").arg(state.path);
    case EntryState::Kind::Changed:
        return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)")
            .arg(state.path, cut_text(state.local_md5, kDigestShown), cut_text(state.md5, kDigestShown));
    case EntryState::Kind::Current:
        break;
    }
    return {};
}

// An element ahead of its turn whose path was read and placed in the client folder when its file
// was queued; kept for its turn, so that each path is read and placed once.
struct PlacedEntry
{
    int position = 0;
    QString path;                       // "path" as the list writes it
    std::optional<QString> local_path;  // no value: a refused path
};

// Queues the file of the element at position for reading ahead, when it has one. An element that
// breaks the reading rules is left alone here: at its turn the same reading fails in order.
void queue_ahead(const QJsonArray &files, int position, const QString &client_folder, ScanPool *pool,
                 std::deque<PlacedEntry> *placed)
{
    try {
        PlacedEntry entry;
        entry.position = position;
        entry.path = entry_path(files.at(position), position);
        entry.local_path = resolve_entry_path(client_folder, entry.path);
        if (entry.local_path)
            pool->queue(position, *entry.local_path);
        placed->push_back(std::move(entry));
    } catch (...) {
    }
}

// Judges every element in list order, each as its file stands at its turn, and hands each that is
// not refused to on_entry. False when *cancel stopped the scan.
bool scan_entries(const QJsonValue &document, const QString &client_folder,
                  const std::function<void(int, int)> &on_position, const std::atomic_bool *cancel,
                  const EntryHandler &on_entry)
{
    const QJsonArray files = patch_list_files(document);
    const int total = files.size();
    if (total == 0)
        return true;
    // Declared after everything its threads read, so that it ends them before those go.
    ScanPool pool(total < kFewestForThreads ? 1 : ScanPool::default_threads(), cancel);
    const int ahead = pool.threads() * kAheadPerThread;
    std::deque<PlacedEntry> placed;   // in list order, from the current position on
    int queued_until = 0;
    for (int position = 0; position < total; ++position) {
        if (is_set(cancel))
            return false;
        for (; queued_until < std::min(total, position + ahead); ++queued_until)
            queue_ahead(files, queued_until, client_folder, &pool, &placed);
        if (position % kStatusEvery == 0 && on_position)
            on_position(position, total);

        const QJsonValue element = files.at(position);
        EntryState state;
        std::optional<QString> local;
        if (!placed.empty() && placed.front().position == position) {
            state.path = std::move(placed.front().path);
            local = std::move(placed.front().local_path);
            placed.pop_front();
        } else {
            state.path = entry_path(element, position);
            local = resolve_entry_path(client_folder, state.path);
        }
        if (!local)
            continue;
        state.local_path = *local;

        // Opening the file answers for the usual case, a file that is there; only when it gives no
        // digest does it matter whether anything stands at the path at all.
        const std::optional<QString> digest =
            pool.is_next(position) ? pool.digest_next() : calc_md5(state.local_path, cancel);
        if (!digest && !QFileInfo::exists(state.local_path)) {
            state.kind = EntryState::Kind::Missing;
            on_entry(element, state);
            continue;
        }
        // The stop ended the digest before it was complete.
        if (is_set(cancel))
            return false;
        state.md5 = required_entry_md5(element, position);
        if (!digest) {
            state.kind = EntryState::Kind::Unreadable;
        } else if (md5_matches(digest, state.md5)) {
            state.kind = EntryState::Kind::Current;
        } else {
            state.kind = EntryState::Kind::Changed;
            state.local_md5 = *digest;
        }
        on_entry(element, state);
    }
    return true;
}

} // namespace

std::optional<QStringList> scan_for_updates(const QJsonValue &document, const QString &client_folder,
                                            const std::function<void(int, int)> &on_position,
                                            const std::atomic_bool *cancel)
{
    QStringList problems;
    const bool complete = scan_entries(document, client_folder, on_position, cancel,
                                       [&problems](const QJsonValue &, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               problems.append(problem_line(state));
                                       });
    if (!complete)
        return std::nullopt;
    return problems;
}

std::optional<QList<FetchItem>> files_to_fetch(const QJsonValue &document, const QString &client_folder,
                                               const std::atomic_bool *cancel)
{
    QList<FetchItem> items;
    const bool complete = scan_entries(document, client_folder, {}, cancel,
                                       [&items](const QJsonValue &element, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               items.append({state.path, state.local_path, entry_md5(element)});
                                       });
    if (!complete)
        return std::nullopt;
    return items;
}
