#pragma once

#include <string>

// The rules of Windows' Internet settings for choosing a proxy: which entry of a proxy list
// serves HTTPS, and which hosts the bypass list sends direct. Pure, so that they are checked on
// any system; the Windows half feeds them what the system reports.
class InternetSettingsProxy final
{
public:
    InternetSettingsProxy() = delete;

    // The proxy for an HTTPS address on host:port, "" for a direct connection, given a proxy
    // list such as "proxy:8080" or "http=web:80;https=secure:8443;socks=socks:1080" and a
    // bypass list such as "*.intranet;<local>;https://exempt:8443". Entries of either list are
    // separated by ";" or white space. The proxy is written as libcurl takes it.
    static std::string proxy_for_https(const std::string &proxy_list, const std::string &bypass_list,
                                       const std::string &host, int port);

    // The proxy that a list names for HTTPS: the "https=" entry, else the first entry for every
    // scheme, else the "socks=" entry as a SOCKS4 proxy; "" when none applies.
    static std::string https_entry(const std::string &proxy_list);

    // Whether one bypass entry names host:port: a host pattern where "*" matches any run of
    // characters and "?" any one, letters without case, optionally with "https://" in front or
    // ":port" behind; an entry for another scheme names nothing; "<local>" names every host
    // without a dot.
    static bool bypassed(const std::string &entry, const std::string &host, int port);
};
