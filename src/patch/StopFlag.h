#pragma once

#include <atomic>

// The stop request travels from a worker (DownloadThread::cancelled, the check's own flag) to the
// work it stops as `const std::atomic_bool *cancel`: null where nothing can stop the work.
inline bool is_set(const std::atomic_bool *cancel)
{
    return cancel != nullptr && cancel->load();
}

// How often work that waits (for the network, for a proxy look-up) looks at its stop request.
constexpr int kStopPollMs = 100;
