/*
 * Decides from environment variables, read through the caller's lookup, whether an HTTPS host is
 * reached through a proxy. The exclusion list is tested first, so a host it names gets an empty
 * string whatever the proxy variables say. A host that parses as IPv4 is compared by number, with
 * an optional prefix length; other hosts are compared as text, whole or by domain suffix. No value
 * means that the host is not excluded and no variable names a proxy.
 */
#include "ProxyEnvironment.h"

#include <cstdint>

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_text(const char *a, const char *b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Four decimal parts of 0 to 255, as inet_pton reads them: no other form counts as an address.
std::optional<std::uint32_t> parse_ipv4(const std::string &text)
{
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (digits > 0 && value == 0)
                return std::nullopt; // no leading zeros
            value = value * 10 + unsigned(text[i] - '0');
            // Tested after each digit, so value cannot overflow however long the run of digits is.
            if (value > 255)
                return std::nullopt;
            ++digits;
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
        address = (address << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    // Anything after the fourth part, even a dot, makes the text a name instead of an address.
    if (i != text.size())
        return std::nullopt;
    return address;
}

bool ipv4_matches(std::uint32_t host, const std::string &entry)
{
    std::string network = entry;
    unsigned bits = 0;
    const std::size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        network = entry.substr(0, slash);
        // Read like atoi: leading digits, whatever follows them.
        for (std::size_t i = slash + 1; i < entry.size() && entry[i] >= '0' && entry[i] <= '9'; ++i) {
            bits = bits * 10 + unsigned(entry[i] - '0');
            // Leaving inside the loop keeps a long number from overflowing and the shift below
            // within range.
            if (bits > 32)
                return false;
        }
    }
    const std::optional<std::uint32_t> check = parse_ipv4(network);
    if (!check)
        return false;
    // Without a prefix length bits is still 0 and the whole address must match. This also keeps
    // the shift from reaching 32, which is undefined for a 32-bit value.
    if (bits == 0 || bits == 32)
        return host == *check;
    const std::uint32_t mask = ~std::uint32_t(0) << (32 - bits);
    return (host & mask) == (*check & mask);
}

// Dots at either end of the entry are dropped, one each, so ".example.com" also names
// "example.com" itself.
bool name_matches(const std::string &host, std::string entry)
{
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (entry.size() == host.size())
        return same_text(entry.data(), host.data(), host.size());
    if (entry.size() < host.size()) {
        const std::size_t start = host.size() - entry.size();
        return host[start - 1] == '.' && same_text(entry.data(), host.data() + start, entry.size());
    }
    return false;
}

} // namespace

bool ProxyEnvironment::excluded(const std::string &host_name, const std::string &no_proxy)
{
    if (host_name.empty() || no_proxy.empty())
        return false;
    // The star excludes every host only when it is the whole list.
    if (no_proxy == "*")
        return true;

    std::string host = host_name;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::optional<std::uint32_t> ipv4 = parse_ipv4(host);
    // The root dot of a full name is dropped, as it is from the entries, so that both sides
    // compare alike.
    if (!ipv4 && host.back() == '.')
        host.pop_back();

    // Entries are separated by commas, blanks or both (libcurl of this generation reads a list
    // written with blanks alone too, with a warning).
    std::size_t i = 0;
    while (i < no_proxy.size()) {
        while (i < no_proxy.size() && (is_blank(no_proxy[i]) || no_proxy[i] == ','))
            ++i;
        const std::size_t start = i;
        while (i < no_proxy.size() && !is_blank(no_proxy[i]) && no_proxy[i] != ',')
            ++i;
        if (i == start)
            break;
        const std::string entry = no_proxy.substr(start, i - start);
        // An IPv6 address is compared as text, like a name without its domains.
        if (ipv4 ? ipv4_matches(*ipv4, entry) : name_matches(host, entry))
            return true;
    }
    return false;
}

std::optional<std::string> ProxyEnvironment::proxy_for_https_host(const std::string &host, const Lookup &lookup)
{
    std::string no_proxy = lookup("no_proxy");
    if (no_proxy.empty())
        no_proxy = lookup("NO_PROXY");
    if (excluded(host, no_proxy))
        return std::string();

    // The first value that is not empty wins, the HTTPS variables before the general ones; an
    // empty variable counts as unset.
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        std::string proxy = lookup(name);
        if (!proxy.empty())
            return proxy;
    }
    return std::nullopt;
}
