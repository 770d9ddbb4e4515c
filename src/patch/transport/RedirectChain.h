#pragma once

#include "CurlHandles.h"
#include "HttpClient.h"

#include <QStringList>

#include <map>
#include <optional>
#include <string>

// The addresses of one chain of requests, followed by hand: each redirect's Location resolved
// against the address just requested, never from HTTPS to HTTP, at most 10 different targets and
// no target more than 4 times. The first request is not a redirect, so its address counts only
// when a redirect leads back to it. Addresses are compared in one form: scheme and host in lower
// case, no default port, no fragment (never sent, so it does not make an address different).
class RedirectChain final
{
public:
    RedirectChain();

    // Takes the chain's first address; a failure when it is no HTTPS address libcurl can read.
    std::optional<HttpClient::Result> start(const QString &url);
    // Moves on to the address a redirect with `status` named (`location`, none when it named
    // none); a failure when a rule forbids it.
    std::optional<HttpClient::Result> follow(const std::optional<std::string> &location, int status);

    // The address to request now.
    const std::string &current() const { return m_current; }
    // The address each redirect named, resolved, in order; when one was refused, the last is the
    // one refused, not requested.
    const QStringList &followed() const { return m_followed; }

private:
    UrlPtr m_address;
    std::string m_current;
    std::map<std::string, int> m_redirects_to;
    QStringList m_followed;
};
