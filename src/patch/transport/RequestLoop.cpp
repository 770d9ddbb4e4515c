/*
 * Carries out one request of a chain on the calling thread. It finds the proxy, has an easy handle
 * configured, then alternates curl_multi_perform with curl_multi_poll until the transfer ends, a
 * stop is asked for or nothing has arrived for too long. The callbacks fill the Exchange inside
 * curl_multi_perform, and its outcome() turns libcurl's final code into the Hop.
 */
#include "RequestLoop.h"

#include "ConnectionCache.h"
#include "ConnectionTrust.h"
#include "CurlHandles.h"
#include "OptionSetter.h"
#include "ProxyLookup.h"
#include "RequestOptions.h"
#include "StopFlag.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// `while_waiting` must point to a function object, which may be empty; it is emptied here once its
// work has been started.
Hop perform_request(const std::string &url, const HttpClient::Options &options,
                    const HttpClient::ChunkHandler &on_chunk, std::function<void()> *while_waiting)
{
    using E = HttpClient::Error;
    EasyPtr easy(curl_easy_init());
    MultiPtr multi(curl_multi_init());
    ListPtr headers = request_headers();
    if (!easy || !multi || !headers)
        return failed_hop(E::Network, QStringLiteral("Out of memory"));

    // Done before the clock below starts, so a slow look-up does not count against the time-out.
    const std::optional<std::optional<std::string>> proxy = look_up_proxy(url, options.cancel);
    if (!proxy)
        return failed_hop(E::Cancelled, QStringLiteral("Cancelled"));
    const ConnectionTrust trust(options.connection_cache, options.extra_ca_pem);
    Exchange exchange;
    exchange.easy = easy.get();
    exchange.on_chunk = &on_chunk;
    exchange.max_body_bytes = options.max_body_bytes;
    exchange.trust = &trust;
    OptionSetter setter(easy.get());
    set_request_options(&setter, url, *proxy, headers.get(),
                        options.connection_cache ? options.connection_cache->handle() : nullptr);
    trust.set_options(&setter);
    exchange.set_callbacks(&setter, bool(*while_waiting));
    // The setter keeps the first refusal, so one check after all the options is enough, and
    // nothing has been sent yet.
    if (const char *refused = setter.refused())
        return failed_hop(E::Setup, QStringLiteral("libcurl lacks %1").arg(QLatin1String(refused)));

    const auto wait_limit = std::chrono::seconds(options.timeout_seconds);
    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return failed_hop(E::Network, QStringLiteral("Out of memory"));
    // Removed before the easy handle goes, whatever way this function is left.
    const auto detach = [&multi, &easy](void *) { curl_multi_remove_handle(multi.get(), easy.get()); };
    // Declared after the header list and the exchange, so it is destroyed before them and libcurl
    // lets go while both still exist. The deleter ignores its pointer, but runs only because that
    // is not null.
    std::unique_ptr<void, decltype(detach)> attached(easy.get(), detach);

    // The clock restarts whenever the socket (or the name lookup) has something for libcurl,
    // not only when it hands over bytes: TLS delivers whole records, and a server that sends a
    // record slowly is still sending.
    Clock::time_point last_activity = Clock::now();
    for (;;) {
        if (is_set(options.cancel))
            return failed_hop(E::Cancelled, QStringLiteral("Cancelled"));
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
        // Checked ahead of the time limit, so a transfer that has just finished is not reported as
        // timed out.
        if (running == 0)
            break;
        if (*while_waiting && exchange.tls_started) {
            // Emptied before the call, so no later turn of the loop and no later hop runs the work
            // again.
            const std::function<void()> work = std::exchange(*while_waiting, nullptr);
            work();
            // The server's answer may have waited for the work: that is no silence of the server's.
            last_activity = Clock::now();
        }
        // Bounds one silence, not the whole transfer: with 30 seconds, a download of ten minutes
        // passes as long as no gap is longer than 30 seconds.
        if (Clock::now() - last_activity > wait_limit)
            return failed_hop(E::Timeout, QStringLiteral("Timed out"));
        int ready = 0;
        // Returns early on activity, otherwise after kStopPollMs with `ready` at 0, so that the
        // stop flag and the time limit are looked at during a silence too.
        if (curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, &ready) != CURLM_OK)
            return failed_hop(E::Network, QStringLiteral("Network error"));
        if (ready > 0)
            last_activity = Clock::now();
    }

    // curl_multi_perform's own return value speaks only for the multi handle; the transfer's
    // result waits in the message queue.
    CURLcode code = CURLE_OK;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            code = message->data.result;
    }
    return exchange.outcome(code);
}
