#pragma once

#include "FileDigest.h"
#include "FileVersion.h"
#include "Md5Hasher.h"
#include "NativePath.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Digests the files of a scan on a few threads while the scan itself judges its entries one by
// one, in list order, on the calling thread. The caller queues the files of the entries ahead of
// its turn; helper threads (and the caller, whenever it would otherwise wait) read them ahead,
// oldest first. At its turn the caller takes the oldest queued file's digest as the file stands
// then: a result read ahead counts only when the file still has the version it had when read,
// settled before the read began; otherwise the file is read again, there and then. So the scan
// judges every file exactly as a scan on one thread would see it at that moment.
//
// Memory stays bounded: the caller queues only a few files ahead, each thread reads through one
// buffer of its own, and a result is a digest and a version.
class ScanPool final
{
public:
    // The number of threads that digest, the caller's included: as many as the machine has cores,
    // at most a few (MD5 is bound to one core per file, and more threads than cores only contend).
    static int default_threads();

    // The clock that tells when a read began (FileVersion::clock_now() unless a test moves it).
    using Clock = std::function<std::int64_t()>;

    // threads: 1 reads nothing ahead. *cancel, when set, ends every digest in progress at its next
    // piece (and makes the digests give no value). clock: empty for FileVersion::clock_now().
    ScanPool(int threads, const std::atomic_bool *cancel, Clock clock = {});
    // Ends the helper threads at once: each stops at its next piece and is joined.
    ~ScanPool();
    ScanPool(const ScanPool &) = delete;
    ScanPool &operator=(const ScanPool &) = delete;

    int threads() const;
    // Queues the file of the entry at position; positions come in increasing order.
    void queue(int position, const QString &local_path);
    // Whether the oldest queued file is the one of position.
    bool is_next(int position) const;
    // Takes the oldest queued file off the queue and gives its digest as calc_md5 would give it
    // now, with the version it describes and the moment its read began.
    FileReading digest_next();
    // Reads a file that was not queued, at its turn, on the calling thread.
    FileReading digest_now(const NativePath &path);

private:
    enum class State { Queued, Reading, Done };
    struct Job
    {
        int position = 0;
        NativePath path;
        State state = State::Queued;
        std::optional<QString> digest;
        std::optional<FileVersion> version;   // of the file that was read
        std::int64_t started = 0;         // FileVersion::clock_now() before it was opened
    };

    void help();
    // Reads job (marked Reading by the caller of this) without the lock held.
    void read_ahead(Job *job, char *buffer, Md5Hasher *hasher);
    Job *oldest_queued();   // with m_mutex held
    bool stopped() const;

    const std::atomic_bool *const m_cancel;
    const Clock m_clock;
    const std::function<bool()> m_stopped;
    std::vector<char> m_buffer;   // the caller's
    Md5Hasher m_hasher;           // the caller's
    mutable std::mutex m_mutex;
    std::condition_variable m_work_queued;
    std::condition_variable m_read_done;
    std::deque<Job> m_jobs;   // oldest first; only the caller adds and removes
    bool m_caller_waiting = false;
    std::atomic_bool m_closing{false};
    std::vector<std::thread> m_helpers;
};
