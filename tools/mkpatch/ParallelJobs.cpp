/*
 * Hands out job numbers to worker threads through a shared counter while the calling thread
 * reports progress, then joins the workers, which use its local variables.
 */
#include "ParallelJobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void run_parallel_jobs(int total, unsigned threads, const std::function<void(int, std::atomic<qint64> &)> &job,
                       const std::function<void(int, int, qint64)> &report, std::chrono::milliseconds interval)
{
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<qint64> bytes{0};
    std::mutex mutex;
    std::condition_variable all_done;

    const auto work = [&] {
        for (int i = next++; i < total; i = next++) {
            job(i, bytes);
            if (++done == total) {
                // Taking the lock keeps this notice from falling between the waiter's test of done
                // and its sleep, where it would be lost until the interval ran out.
                const std::lock_guard<std::mutex> guard(mutex);
                all_done.notify_all();
            }
        }
    };
    const unsigned count = std::max(1u, std::min(threads, static_cast<unsigned>(std::max(total, 0))));
    std::vector<std::thread> workers;
    if (total > 0) {
        for (unsigned t = 0; t < count; ++t)
            workers.emplace_back(work);
    }
    if (report) {
        for (bool finished = false; !finished;) {
            {
                std::unique_lock<std::mutex> guard(mutex);
                finished = all_done.wait_for(guard, interval, [&] { return done.load() == total; });
            }
            report(done.load(), total, bytes.load());
        }
    }
    // Without a report function this is the only wait for the jobs.
    for (std::thread &worker : workers)
        worker.join();
}
