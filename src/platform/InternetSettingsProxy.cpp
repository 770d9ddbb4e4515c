/*
 * Picks the proxy for an HTTPS host from a Windows-style proxy list, then lets the bypass list
 * overrule it. The same splitter cuts both lists into entries. The proxy is chosen first, and
 * without one the bypass list is not read. Bypass entries are then tried in order as wildcard
 * patterns until one names the host. No state is kept between calls.
 */
#include "InternetSettingsProxy.h"

#include <vector>

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string text)
{
    for (char &c : text)
        c = lower(c);
    return text;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Windows writes its lists with ";" and sometimes with white space between the entries.
std::vector<std::string> split_list(const std::string &text)
{
    std::vector<std::string> entries;
    std::string entry;
    for (const char c : text) {
        if (c == ';' || is_space(c)) {
            // A run of separators adds no empty entries: "a; b" gives "a" and "b".
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.empty())
        entries.push_back(entry);
    return entries;
}

// Matches without recursion by remembering only the latest "*". On a mismatch that star takes one
// more character and matching restarts behind it. With "*.b" and "a.b.b", the star first takes
// "a", finds text left over after ".b", and grows until it holds "a.b".
bool wildcard_matches(const std::string &pattern, const std::string &text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars may remain in the pattern, each matching nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool InternetSettingsProxy::bypassed(const std::string &entry, const std::string &host, int port)
{
    // The colon test keeps IPv6 addresses, which have no dot either, from counting as local names.
    if (lowered(entry) == "<local>")
        return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
    std::string pattern = entry;
    const std::size_t scheme_end = pattern.find("://");
    if (scheme_end != std::string::npos) {
        if (lowered(pattern.substr(0, scheme_end)) != "https")
            return false;
        pattern.erase(0, scheme_end + 3);
    }
    // The port is optional in an entry: for host "exempt" and port 8443, both "exempt" and
    // "exempt:8443" match, the second through the joined text.
    return wildcard_matches(pattern, host) || wildcard_matches(pattern, host + ':' + std::to_string(port));
}

std::string InternetSettingsProxy::https_entry(const std::string &proxy_list)
{
    std::string any;
    std::string socks;
    for (const std::string &entry : split_list(proxy_list)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            // The first entry without a scheme is only kept, not returned, because an "https="
            // entry further on takes precedence.
            if (any.empty())
                any = entry;
            continue;
        }
        const std::string scheme = lowered(trimmed(entry.substr(0, equals)));
        const std::string server = trimmed(entry.substr(equals + 1));
        if (server.empty())
            continue;
        if (scheme == "https")
            return server;
        if (scheme == "socks" && socks.empty())
            socks = server.find("://") != std::string::npos ? server : "socks4://" + server;
    }
    return any.empty() ? socks : any;
}

std::string InternetSettingsProxy::proxy_for_https(const std::string &proxy_list, const std::string &bypass_list,
                                                   const std::string &host, int port)
{
    const std::string server = https_entry(proxy_list);
    if (server.empty())
        return std::string();
    for (const std::string &entry : split_list(bypass_list)) {
        if (bypassed(entry, host, port))
            return std::string();
    }
    return server;
}
