/*
 * Settles the proxy for one address by asking sources in order of precedence and stopping at the
 * first that answers: the environment, automatic configuration, then the manual settings. The
 * address is first converted to UTF-16 and split, because the environment and manual rules need
 * its host, while automatic configuration needs the whole of it. Between the steps no value means
 * "ask the next source", whereas an empty string is an answer, a direct connection, and ends the
 * search.
 */
#include "../UserProxy.h"

#include "../InternetSettingsProxy.h"
#include "../ProxyEnvironment.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>

#include <climits>
#include <cwchar>

namespace {

// Fetching an automatic configuration script: each step may take this long.
constexpr int kScriptTimeoutMs = 10000;
constexpr wchar_t kAgent[] = L"Quorvane/3.0";

// Empty text, text too long for an int and a failed conversion all give an empty string. The size
// is passed explicitly, so the measured length includes no terminator.
std::wstring to_wide(const std::string &text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

// Takes a size because the text need not end in a zero: the host that crack passes is a slice of
// the whole address.
std::string to_utf8(const wchar_t *text, std::size_t size)
{
    if (!text || size == 0 || size > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int wide_size = static_cast<int>(size);
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, wide_size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide_size, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

std::string to_utf8(const wchar_t *text)
{
    return text ? to_utf8(text, wcslen(text)) : std::string();
}

std::string environment_variable(const char *name)
{
    const std::wstring wide_name = to_wide(name);
    // With no buffer the call returns the size including the terminator, with one the length
    // without it: a value of "abc" gives 4 here and 3 below.
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0)
        return std::string();
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), &value[0], size);
    // A length of size or more means that the value grew between the two calls; it then counts as
    // not set.
    if (length == 0 || length >= size)
        return std::string();
    return to_utf8(value.c_str(), length);
}

// Strings that WinHTTP hands over are the caller's to free with GlobalFree.
class GlobalString final
{
public:
    // Takes ownership, so a pointer may be wrapped only once; null is allowed and frees nothing.
    explicit GlobalString(LPWSTR text)
        : m_text(text)
    {
    }
    ~GlobalString()
    {
        if (m_text)
            GlobalFree(m_text);
    }
    GlobalString(const GlobalString &) = delete;
    GlobalString &operator=(const GlobalString &) = delete;

    LPCWSTR get() const { return m_text; }

private:
    LPWSTR m_text;
};

// Owns a WinHTTP handle. It is null when opening failed, so get() has to be tested before use.
class InternetHandle final
{
public:
    explicit InternetHandle(HINTERNET handle)
        : m_handle(handle)
    {
    }
    ~InternetHandle()
    {
        if (m_handle)
            WinHttpCloseHandle(m_handle);
    }
    InternetHandle(const InternetHandle &) = delete;
    InternetHandle &operator=(const InternetHandle &) = delete;

    HINTERNET get() const { return m_handle; }

private:
    HINTERNET m_handle;
};

struct Address
{
    std::string host; // as the address writes it, an IPv6 address in brackets
    int port = INTERNET_DEFAULT_HTTPS_PORT;
};

bool crack(const std::wstring &url, Address *address)
{
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a nonzero length asks for a pointer into url instead of a copy.
    // Components left at zero are not returned.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (url.size() > static_cast<std::size_t>(ULONG_MAX) || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return false;
    address->host = to_utf8(parts.lpszHostName, parts.dwHostNameLength);
    // For an https address that names no port this is 443.
    address->port = parts.nPort;
    return true;
}

// What an automatic configuration (detected, or a script's address) makes of url: no value
// when there is none or it cannot be had, in which case the manual settings apply.
std::optional<std::string> automatic_proxy(const std::wstring &url, bool detect, LPCWSTR script_url)
{
    if (!detect && !script_url)
        return std::nullopt;
    const InternetHandle session(WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.get())
        return std::nullopt;
    // The limits are for resolving, connecting, sending and receiving in turn. The lookup below
    // blocks its caller, so an unreachable script can delay the answer by more than one limit.
    WinHttpSetTimeouts(session.get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs);

    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // Both sources may be set; WinHTTP then tries detection first and the script's address after
    // it.
    if (script_url) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script_url;
    }
    options.fAutoLogonIfChallenged = TRUE;

    WINHTTP_PROXY_INFO info = {};
    if (!WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info))
        return std::nullopt;
    const GlobalString proxy(info.lpszProxy);
    // Not consulted, only held so that it is freed.
    const GlobalString bypass(info.lpszProxyBypass);
    // The configuration was found and names no proxy: a direct connection, which must not fall
    // through to the manual settings as the failure above does.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !proxy.get())
        return std::string();
    // The script has chosen for this very address: its list holds proxies to try in order.
    return InternetSettingsProxy::https_entry(to_utf8(proxy.get()));
}

} // namespace

std::optional<std::string> UserProxy::for_url(const std::string &url)
{
    const std::wstring wide_url = to_wide(url);
    Address address;
    if (!crack(wide_url, &address))
        return std::nullopt;

    // Tests for a value, not for text: an empty string from a no_proxy match also ends the search
    // here.
    if (const std::optional<std::string> from_environment =
            ProxyEnvironment::proxy_for_https_host(address.host, &environment_variable))
        return from_environment;

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return std::string();
    // All three are wrapped before anything else can return, so each path below frees them.
    const GlobalString script_url(settings.lpszAutoConfigUrl);
    const GlobalString proxy(settings.lpszProxy);
    const GlobalString bypass(settings.lpszProxyBypass);

    if (const std::optional<std::string> automatic =
            automatic_proxy(wide_url, settings.fAutoDetect != FALSE, script_url.get()))
        return automatic;
    // Settings that are absent arrive as null and are passed on as empty strings.
    return InternetSettingsProxy::proxy_for_https(to_utf8(proxy.get()), to_utf8(bypass.get()), address.host,
                                                  address.port);
}
