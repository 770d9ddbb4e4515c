#pragma once

#include <functional>
#include <optional>
#include <string>

// The proxy that the environment names for an HTTPS address, read the way libcurl reads it:
// https_proxy, else HTTPS_PROXY, else all_proxy, else ALL_PROXY; and no proxy at all for a
// host that no_proxy (else NO_PROXY) lists, which holds even for a proxy set by other means.
// Pure, so that the rules are checked on any system; on Windows they come before the
// system's Internet settings.
class ProxyEnvironment final
{
public:
    // A variable's value; empty when it is not set or set to nothing (the two are the same here).
    using Lookup = std::function<std::string(const char *name)>;

    ProxyEnvironment() = delete;

    // For an HTTPS address on host (a name, an IPv4 address, or an IPv6 address with or without
    // brackets): no value when the environment says nothing about it, "" when no proxy may be
    // used for it, else the proxy as written in the variable.
    static std::optional<std::string> proxy_for_https_host(const std::string &host, const Lookup &lookup);

    // Whether a no_proxy list names host: "*" alone names every host; each entry names a host
    // and all its subdomains, an IPv4 address, or an IPv4 network as address/bits. Entries are
    // separated by commas, blanks or both. Letters compare without case; one leading and one
    // trailing dot of an entry, and one trailing dot of the host, are ignored.
    static bool excluded(const std::string &host, const std::string &no_proxy);
};
