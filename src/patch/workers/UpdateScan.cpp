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

// What stands in the client folder for one entry of the patch list.
struct EntryState
{
    enum class Kind {
        Missing,     // nothing stands at the local path
        Current,     // the local file's digest matches "md5"
        Unreadable,  // something stands there but gives no digest (a folder, a locked file)
        Changed,     // the local digest differs from "md5"
    };

    Kind kind = Kind::Missing;
    QString local_md5;   // Changed only
};

using EntryHandler = std::function<void(PatchEntry &&entry, const EntryState &state)>;

// The check's line for a missing or changed entry. "md5" is there whenever something stands at
// the local path.
QString problem_line(const PatchEntry &entry, const EntryState &state)
{
    switch (state.kind) {
    case EntryState::Kind::Missing:
        return QStringLiteral("❌ Missing: %1").arg(entry.path);
    case EntryState::Kind::Unreadable:
        return QStringLiteral("⚠️ Unreadable: %1").arg(entry.path);
    case EntryState::Kind::Changed:
        return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)")
            .arg(entry.path, cut_text(state.local_md5, kDigestShown),
                 cut_text(entry.md5.value_or(QString()), kDigestShown));
    case EntryState::Kind::Current:
        break;
    }
    return {};
}

// Reads the element at position and queues its file for reading ahead, when it has one; the entry
// is kept for its turn, so that each element is read once. An element that breaks the reading
// rules is left alone here: at its turn the same reading fails in order.
void queue_ahead(const QJsonArray &files, int position, const QString &client_folder, ScanPool *pool,
                 std::deque<PatchEntry> *read_ahead)
{
    try {
        PatchEntry entry = read_entry(files.at(position), position, client_folder);
        if (entry.local_path)
            pool->queue(position, *entry.local_path);
        read_ahead->push_back(std::move(entry));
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
    std::deque<PatchEntry> read_ahead;   // in list order, from the current position on
    int queued_until = 0;
    for (int position = 0; position < total; ++position) {
        if (is_set(cancel))
            return false;
        for (; queued_until < std::min(total, position + ahead); ++queued_until)
            queue_ahead(files, queued_until, client_folder, &pool, &read_ahead);
        if (position % kStatusEvery == 0 && on_position)
            on_position(position, total);

        PatchEntry entry;
        if (!read_ahead.empty() && read_ahead.front().position == position) {
            entry = std::move(read_ahead.front());
            read_ahead.pop_front();
        } else {
            entry = read_entry(files.at(position), position, client_folder);
        }
        if (!entry.local_path)
            continue;

        // Opening the file answers for the usual case, a file that is there; only when it gives no
        // digest does it matter whether anything stands at the path at all.
        const std::optional<QString> digest =
            pool.is_next(position) ? pool.digest_next() : calc_md5(*entry.local_path, cancel);
        EntryState state;
        if (!digest && !QFileInfo::exists(*entry.local_path)) {
            state.kind = EntryState::Kind::Missing;
            on_entry(std::move(entry), state);
            continue;
        }
        // The stop ended the digest before it was complete.
        if (is_set(cancel))
            return false;
        const QString md5 = required_md5(entry);
        if (!digest) {
            state.kind = EntryState::Kind::Unreadable;
        } else if (md5_matches(digest, md5)) {
            state.kind = EntryState::Kind::Current;
        } else {
            state.kind = EntryState::Kind::Changed;
            state.local_md5 = *digest;
        }
        on_entry(std::move(entry), state);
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
                                       [&problems](PatchEntry &&entry, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               problems.append(problem_line(entry, state));
                                       });
    if (!complete)
        return std::nullopt;
    return problems;
}

std::optional<QList<PatchEntry>> files_to_fetch(const QJsonValue &document, const QString &client_folder,
                                                const std::atomic_bool *cancel)
{
    QList<PatchEntry> items;
    const bool complete = scan_entries(document, client_folder, {}, cancel,
                                       [&items](PatchEntry &&entry, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               items.append(std::move(entry));
                                       });
    if (!complete)
        return std::nullopt;
    return items;
}
