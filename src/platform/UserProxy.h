#pragma once

#include <optional>
#include <string>

// The proxy that the user's settings name for one HTTPS request.
class UserProxy final
{
public:
    UserProxy() = delete;

    // For the UTF-8 address url: no value to leave the choice to libcurl, which reads the proxy
    // environment variables itself; "" for a direct connection; else the proxy, written as
    // libcurl takes it. On Windows the answer is always given: the environment's rules
    // (ProxyEnvironment) first, then the user's Internet settings as WinHTTP reports them,
    // automatic configuration included. Elsewhere the environment is all there is, and libcurl
    // is left to read it.
    static std::optional<std::string> for_url(const std::string &url);
};
