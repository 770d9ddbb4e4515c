#include "ScanPool.h"

#include "FileDigest.h"
#include "StopFlag.h"

#include <algorithm>
#include <utility>

namespace {

// More threads than this gain little: the reads come from one disk, and the window's thread
// must still be served.
constexpr int kMaxThreads = 4;

} // namespace

int ScanPool::default_threads()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMaxThreads);
}

ScanPool::ScanPool(int threads, const std::atomic_bool *cancel, Clock clock)
    : m_cancel(cancel)
    , m_clock(clock ? std::move(clock) : Clock(&FileVersion::clock_now))
    , m_stopped([this] { return stopped(); })
    , m_buffer(static_cast<std::size_t>(kDigestPiece))
{
    try {
        for (int i = 1; i < threads; ++i)
            m_helpers.emplace_back([this] { help(); });
    } catch (const std::system_error &) {
        // Fewer helpers: the caller reads whatever they do not.
    }
}

ScanPool::~ScanPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_work_queued.notify_all();
    for (std::thread &helper : m_helpers)
        helper.join();
}

int ScanPool::threads() const
{
    return 1 + static_cast<int>(m_helpers.size());
}

void ScanPool::queue(int position, const QString &local_path)
{
    Job job;
    job.position = position;
    job.path = native_path(local_path);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_work_queued.notify_one();
}

bool ScanPool::is_next(int position) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_jobs.empty() && m_jobs.front().position == position;
}

FileReading ScanPool::digest_next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Job &next = m_jobs.front();
        if (next.state == State::Queued) {
            // Its turn has come before anyone read it ahead: read it now, as it is.
            const NativePath path = std::move(next.path);
            m_jobs.pop_front();
            lock.unlock();
            return digest_now(path);
        }
        if (next.state == State::Done) {
            const Job job = std::move(next);
            m_jobs.pop_front();
            lock.unlock();
            // The read-ahead describes the file now only if nothing has changed it since: a change
            // after the read began gives a new version, provided the version had settled by then.
            if (job.digest && job.version && job.version->settled_before(job.started)
                && FileVersion::of_path(job.path) == job.version)
                return FileReading{job.digest, job.version, job.started};
            return digest_now(job.path);
        }
        // A helper is reading it. Rather than wait, read a later one meanwhile, if one is queued.
        if (Job *later = oldest_queued()) {
            later->state = State::Reading;
            lock.unlock();
            read_ahead(later, m_buffer.data(), &m_hasher);
            lock.lock();
            later->state = State::Done;
            continue;
        }
        m_caller_waiting = true;
        m_read_done.wait(lock, [&next] { return next.state == State::Done; });
        m_caller_waiting = false;
    }
}

void ScanPool::help()
{
    std::vector<char> buffer;
    std::optional<Md5Hasher> hasher;
    try {
        buffer.resize(static_cast<std::size_t>(kDigestPiece));
        hasher.emplace();
    } catch (const std::bad_alloc &) {
        return;   // the caller reads what this thread would have
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Job *job = nullptr;
        m_work_queued.wait(lock, [this, &job] { return m_closing || (job = oldest_queued()) != nullptr; });
        if (m_closing)
            return;
        job->state = State::Reading;
        lock.unlock();
        read_ahead(job, buffer.data(), &*hasher);
        lock.lock();
        job->state = State::Done;
        if (m_caller_waiting)
            m_read_done.notify_one();
    }
}

void ScanPool::read_ahead(Job *job, char *buffer, Md5Hasher *hasher)
{
    // The job is this thread's alone until it is marked Done; the caller removes jobs only then.
    try {
        job->started = m_clock();
        job->digest = digest_ahead(job->path, buffer, hasher, m_stopped, &job->version);
    } catch (...) {
        // No result: the file is read at its turn instead.
        job->digest.reset();
        job->version.reset();
    }
}

FileReading ScanPool::digest_now(const NativePath &path)
{
    FileReading reading;
    reading.started = m_clock();
    reading.digest = digest_file(path, m_buffer.data(), &m_hasher, m_stopped, &reading.version);
    return reading;
}

ScanPool::Job *ScanPool::oldest_queued()
{
    const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                    [](const Job &job) { return job.state == State::Queued; });
    return found == m_jobs.end() ? nullptr : &*found;
}

bool ScanPool::stopped() const
{
    return is_set(m_cancel) || m_closing.load();
}
