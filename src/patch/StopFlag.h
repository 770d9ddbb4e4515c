#pragma once

#include <atomic>

// A stop request that another thread may raise; null where nothing can stop the work.
inline bool is_set(const std::atomic_bool *flag)
{
    return flag != nullptr && flag->load();
}
