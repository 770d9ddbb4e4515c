/*
 * Asks UserProxy for an address's proxy, on Windows from a detached thread that the caller polls
 * so that a stop is noticed. An empty outer optional means cancelled; an empty inner one is an
 * answer.
 */
#include "ProxyLookup.h"

#include "StopFlag.h"
#include "UserProxy.h"

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

#ifdef _WIN32
constexpr bool kLookupMayBlock = true;
#else
constexpr bool kLookupMayBlock = false;
#endif

} // namespace

std::optional<std::optional<std::string>> look_up_proxy(const std::string &url, const std::atomic_bool *cancel)
{
    using Answer = std::optional<std::string>;
    if (!kLookupMayBlock)
        return UserProxy::for_url(url);
    // The thread shares the task, which has its own copy of url, so it can finish after the caller
    // has left. This future's destructor does not wait, as one from std::async would.
    auto lookup = std::make_shared<std::packaged_task<Answer()>>([url] { return UserProxy::for_url(url); });
    std::future<Answer> answer = lookup->get_future();
    try {
        std::thread([lookup] { (*lookup)(); }).detach();
    } catch (const std::system_error &) {
        return UserProxy::for_url(url);   // no thread to be had: wait, then
    }
    while (answer.wait_for(std::chrono::milliseconds(kStopPollMs)) != std::future_status::ready) {
        if (is_set(cancel))
            return std::nullopt;
    }
    try {
        return answer.get();
    } catch (...) {
        return Answer();   // libcurl's own choice
    }
}
