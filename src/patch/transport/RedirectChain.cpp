/*
 * Keeps the chain's position in one libcurl URL object: start() parses the first address into it,
 * and each follow() resolves a Location against it and counts the target. Both return a value only
 * on failure; otherwise current() is the next address to request. start() must succeed before
 * follow() is called, and a failure ends the chain, since the object may already hold the refused
 * address.
 */
#include "RedirectChain.h"

#include "TransferErrors.h"

#include <utility>

namespace {

constexpr int kMaxRedirectTargets = 10;     // different addresses one chain may lead to
constexpr int kMaxRedirectsToOneAddress = 4;

// CURLU_NO_DEFAULT_PORT drops a port that is the scheme's default, so an https address with :443
// and the same one without it give equal texts.
std::optional<std::string> url_part(CURLU *url, CURLUPart part)
{
    char *text = nullptr;
    if (curl_url_get(url, part, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    CurlString owner(text);
    return std::string(text);
}

// Changes the object itself, not just the returned text: its fragment is gone afterwards.
std::optional<std::string> canonical(CURLU *url)
{
    curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
    return url_part(url, CURLUPART_URL);
}

} // namespace

RedirectChain::RedirectChain()
    : m_address(curl_url())
{
}

std::optional<HttpClient::Result> RedirectChain::start(const QString &url)
{
    using E = HttpClient::Error;
    if (!m_address)
        return failure(E::Network, QStringLiteral("Out of memory"));
    const QByteArray requested = url.toUtf8();
    std::optional<std::string> current;
    if (curl_url_set(m_address.get(), CURLUPART_URL, requested.constData(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS)
        == CURLUE_OK)
        current = canonical(m_address.get());
    if (!current)
        return failure(E::Network, QStringLiteral("Bad address"));
    // CURLU_NON_SUPPORT_SCHEME lets other schemes through the parser, so they are turned down here
    // with a reason of their own.
    if (url_part(m_address.get(), CURLUPART_SCHEME) != std::optional<std::string>("https"))
        return failure(E::Network, QStringLiteral("Not an HTTPS address"));
    m_current = std::move(*current);
    return std::nullopt;
}

std::optional<HttpClient::Result> RedirectChain::follow(const std::optional<std::string> &location, int status)
{
    using E = HttpClient::Error;
    if (!location)
        return failure(E::Redirect, QStringLiteral("Redirect without Location"), status);
    // Location may be relative: it is resolved against the address just requested.
    if (curl_url_set(m_address.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)
        != CURLUE_OK)
        return failure(E::Redirect, QStringLiteral("Bad redirect address"), status);
    // Taken before canonical() runs, so the list keeps a fragment that the compared form lacks.
    m_followed.append(QString::fromStdString(url_part(m_address.get(), CURLUPART_URL).value_or(*location)));
    const std::optional<std::string> scheme = url_part(m_address.get(), CURLUPART_SCHEME);
    if (scheme == std::optional<std::string>("http"))
        return failure(E::Redirect, QStringLiteral("Redirect to HTTP refused"), status);
    if (scheme != std::optional<std::string>("https"))
        return failure(E::Redirect, QStringLiteral("Bad redirect address"), status);
    std::optional<std::string> next = canonical(m_address.get());
    if (!next)
        return failure(E::Redirect, QStringLiteral("Bad redirect address"), status);

    // Only a new target can meet this limit: with ten recorded, an eleventh address is refused,
    // while a repeat of one of the ten goes on to the count below.
    if (m_redirects_to.count(*next) == 0 && int(m_redirects_to.size()) >= kMaxRedirectTargets)
        return failure(E::Redirect, QStringLiteral("Too many redirects"), status);
    // A new target starts at 0, so the first redirect to it makes 1; the fourth is still followed
    // and the fifth refused.
    if (++m_redirects_to[*next] > kMaxRedirectsToOneAddress)
        return failure(E::Redirect, QStringLiteral("Redirect loop"), status);
    m_current = std::move(*next);
    return std::nullopt;
}
