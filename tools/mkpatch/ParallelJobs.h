#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>

// Runs job(index, bytes) for every index in [0, total) on up to `threads` threads, which take the
// indices in order; a job adds what it has read or received to `bytes` as it goes. While they
// run, and once when all are done, report(done, total, bytes) is called every `interval` (when a
// report is given). Returns when every job has ended.
void run_parallel_jobs(int total, unsigned threads, const std::function<void(int, std::atomic<qint64> &)> &job,
                       const std::function<void(int, int, qint64)> &report, std::chrono::milliseconds interval);
