#include "UpdateScan.h"

#include "DigestRecord.h"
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
        Resized,     // the local file's size differs from "size": changed, and not read
    };

    Kind kind = Kind::Missing;
    QString local_md5;      // Changed only
    qint64 local_size = 0;  // Resized only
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
    case EntryState::Kind::Resized:
        return QStringLiteral("⚠️ Changed: %1 (local: %2 bytes, server: %3 bytes)")
            .arg(entry.path)
            .arg(state.local_size)
            .arg(entry.size.value_or(0));
    case EntryState::Kind::Current:
        break;
    }
    return {};
}

// What the scan knows of a file without reading it: whether its size differs from the list's, or
// the record holds a digest of its present version. One look at the file's version, taken only
// when there is something to compare it with.
class Shortcuts final
{
public:
    explicit Shortcuts(const ScanRecord &record)
        : m_record(record.trust && record.record != nullptr && record.record->size() > 0 ? record.record : nullptr)
    {
    }

    struct Verdict
    {
        std::optional<FileVersion> version;                 // of the plain file at the entry's path
        bool resized = false;
        const DigestRecord::Reading *recorded = nullptr;    // the reading that vouches for the file
    };

    // Whether the file's turn may come without its having been read ahead: the record may vouch
    // for it, or its size may differ from the list's. Looks at the file only for the size.
    bool may_answer(const PatchEntry &entry) const
    {
        if (m_record != nullptr) {
            const DigestRecord::Reading *const reading = m_record->find(*entry.local_path);
            if (reading != nullptr && DigestRecord::settled(*reading))
                return true;
        }
        if (!entry.size)
            return false;
        const std::optional<FileVersion> version = FileVersion::of_plain_file(native_path(*entry.local_path));
        return version && version->size() != *entry.size;
    }

    // The file as it stands now.
    Verdict judge(const PatchEntry &entry) const
    {
        Verdict verdict;
        if (!entry.size && m_record == nullptr)
            return verdict;
        verdict.version = FileVersion::of_plain_file(native_path(*entry.local_path));
        if (!verdict.version)
            return verdict;   // nothing there, or no plain file: read (or not) as ever
        if (entry.size && *entry.size != verdict.version->size()) {
            verdict.resized = true;
            return verdict;
        }
        if (m_record != nullptr) {
            const DigestRecord::Reading *const reading = m_record->find(*entry.local_path);
            if (reading != nullptr && DigestRecord::vouches(*reading, *verdict.version))
                verdict.recorded = reading;
        }
        return verdict;
    }

private:
    const DigestRecord *const m_record;
};

// Reads the element at position and queues its file for reading ahead, when it has one that is
// likely to be read; the entry is kept for its turn, so that each element is read once. An element
// that breaks the reading rules is left alone here: at its turn the same reading fails in order.
void queue_ahead(const QJsonArray &files, int position, const QString &client_folder, const Shortcuts &shortcuts,
                 ScanPool *pool, std::deque<PatchEntry> *read_ahead)
{
    try {
        PatchEntry entry = read_entry(files.at(position), position, client_folder);
        if (entry.local_path && !shortcuts.may_answer(entry))
            pool->queue(position, *entry.local_path);
        read_ahead->push_back(std::move(entry));
    } catch (...) {
    }
}

// Judges every element in list order, each as its file stands at its turn, and hands each that is
// not refused to on_entry. False when *cancel stopped the scan. *learnt receives every digest read
// or trusted, when given.
bool scan_entries(const QJsonValue &document, const QString &client_folder,
                  const std::function<void(int, int)> &on_position, const std::atomic_bool *cancel,
                  const ScanRecord &record, DigestRecord *learnt, const EntryHandler &on_entry)
{
    const QJsonArray files = patch_list_files(document);
    const int total = files.size();
    if (total == 0)
        return true;
    const Shortcuts shortcuts(record);
    // Declared after everything its threads read, so that it ends them before those go.
    ScanPool pool(total < kFewestForThreads ? 1 : ScanPool::default_threads(), cancel, record.clock);
    const int ahead = pool.threads() * kAheadPerThread;
    std::deque<PatchEntry> read_ahead;   // in list order, from the current position on
    int queued_until = 0;
    for (int position = 0; position < total; ++position) {
        if (is_set(cancel))
            return false;
        for (; queued_until < std::min(total, position + ahead); ++queued_until)
            queue_ahead(files, queued_until, client_folder, shortcuts, &pool, &read_ahead);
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

        // A file queued ahead is judged by its reading, which holds only for the file as it
        // stands now; any other is looked at now, and read unless its size or the record answers.
        EntryState state;
        FileReading reading;
        if (pool.is_next(position)) {
            reading = pool.digest_next();
        } else {
            const Shortcuts::Verdict verdict = shortcuts.judge(entry);
            if (verdict.resized) {
                required_md5(entry);   // something stands there: the list must say what it should hold
                state.kind = EntryState::Kind::Resized;
                state.local_size = verdict.version->size();
                on_entry(std::move(entry), state);
                continue;
            }
            if (verdict.recorded != nullptr) {
                reading.digest = verdict.recorded->md5;
                if (learnt != nullptr)
                    learnt->remember(*entry.local_path, *verdict.recorded);
            } else {
                reading = pool.digest_now(native_path(*entry.local_path));
            }
        }
        const std::optional<QString> &digest = reading.digest;
        // Opening the file answers for the usual case, a file that is there; only when it gives no
        // digest does it matter whether anything stands at the path at all.
        if (!digest && !QFileInfo::exists(*entry.local_path)) {
            state.kind = EntryState::Kind::Missing;
            on_entry(std::move(entry), state);
            continue;
        }
        // The stop ended the digest before it was complete.
        if (is_set(cancel))
            return false;
        if (learnt != nullptr && digest && reading.version)
            learnt->remember(*entry.local_path, DigestRecord::Reading{*reading.version, reading.started, *digest});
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

// Runs the scan and, when it completes, leaves in the record what it learnt.
bool scan_recording(const QJsonValue &document, const QString &client_folder,
                    const std::function<void(int, int)> &on_position, const std::atomic_bool *cancel,
                    const ScanRecord &record, const EntryHandler &on_entry)
{
    std::optional<DigestRecord> learnt;
    if (record.record != nullptr)
        learnt.emplace(client_folder);
    if (!scan_entries(document, client_folder, on_position, cancel, record, learnt ? &*learnt : nullptr, on_entry))
        return false;
    if (learnt)
        *record.record = std::move(*learnt);
    return true;
}

} // namespace

std::optional<QStringList> scan_for_updates(const QJsonValue &document, const QString &client_folder,
                                            const std::function<void(int, int)> &on_position,
                                            const std::atomic_bool *cancel, const ScanRecord &record)
{
    QStringList problems;
    const bool complete = scan_recording(document, client_folder, on_position, cancel, record,
                                       [&problems](PatchEntry &&entry, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               problems.append(problem_line(entry, state));
                                       });
    if (!complete)
        return std::nullopt;
    return problems;
}

std::optional<QList<PatchEntry>> files_to_fetch(const QJsonValue &document, const QString &client_folder,
                                                const std::atomic_bool *cancel, const ScanRecord &record)
{
    QList<PatchEntry> items;
    const bool complete = scan_recording(document, client_folder, {}, cancel, record,
                                       [&items](PatchEntry &&entry, const EntryState &state) {
                                           if (state.kind != EntryState::Kind::Current)
                                               items.append(std::move(entry));
                                       });
    if (!complete)
        return std::nullopt;
    return items;
}
