#include "HttpClient.h"

#include "RedirectChain.h"
#include "RequestLoop.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace {

void ensure_curl_initialised()
{
    // main initialises libcurl before any thread starts; this covers tests and tools that
    // do not, and curl_global_init counts its calls, so a second one is harmless.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient(Options options)
    : m_options(std::move(options))
{
}

HttpClient::Result HttpClient::get(const QString &url, const ChunkHandler &on_chunk) const
{
    ensure_curl_initialised();
    RedirectChain chain;
    if (std::optional<Result> refused = chain.start(url))
        return *refused;
    const auto with_redirects = [&chain](Result result) {
        result.redirects = chain.followed();
        return result;
    };
    // The caller's work fills the first wait for a server, whichever hop of the chain has it.
    std::function<void()> while_waiting = m_options.while_waiting;
    for (;;) {
        const Hop hop = perform_request(chain.current(), m_options, on_chunk, &while_waiting);
        if (!hop.redirect)
            return with_redirects(hop.result);
        if (std::optional<Result> refused = chain.follow(hop.location, hop.result.status))
            return with_redirects(*refused);
    }
}

HttpClient::Result HttpClient::get(const QString &url, QByteArray *body) const
{
    body->clear();
    const Result result = get(url, [body](const char *data, std::size_t size) {
        body->append(data, int(size));
        return true;
    });
    if (!result.ok())
        body->clear();
    return result;
}
