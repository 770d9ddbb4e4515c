// The user's proxy, run under Wine after the test script has written the Internet settings
// into Wine's registry (see run-under-wine.sh for the values): the answer for each address is
// what the launcher hands libcurl. "manual" expects the proxy and bypass list the script sets;
// "off" expects the settings with the proxy switched off.
#include "WineCheck.h"

#include "UserProxy.h"

#include <cstring>

namespace {

constexpr char kRegistryProxy[] = "secure.proxy.test:8443";
constexpr char kEnvironmentProxy[] = "http://env.proxy.test:3128";

std::string answer(const char *url)
{
    const std::optional<std::string> proxy = UserProxy::for_url(url);
    return proxy ? *proxy : std::string("(left to libcurl)");
}

void clear_environment()
{
    for (const wchar_t *name : {L"https_proxy", L"HTTPS_PROXY", L"all_proxy", L"ALL_PROXY", L"no_proxy", L"NO_PROXY"})
        SetEnvironmentVariableW(name, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const bool manual = argc > 1 && std::wstring(argv[1]) == L"manual";
    const std::string proxy = manual ? kRegistryProxy : "";
    clear_environment();

    // The HTTPS entry of the list, unless the bypass list names the host.
    WINE_COMPARE(answer("https://patch.quorvane.example/patch/patch_list.json"), proxy);
    WINE_COMPARE(answer("https://files.intranet.test/patch/files/a.dat"), "");
    WINE_COMPARE(answer("https://FILES.INTRANET.TEST/x"), "");
    WINE_COMPARE(answer("https://intranet.test.quorvane.example/x"), proxy);
    WINE_COMPARE(answer("https://gameserver/patch/patch_list.json"), ""); // <local>: no dot
    WINE_COMPARE(answer("https://exempt.test/x"), "");                     // "https://exempt.test"
    WINE_COMPARE(answer("https://10.0.0.7:8443/x"), "");                   // "10.0.0.*"
    WINE_COMPARE(answer("https://10.0.1.7/x"), proxy);
    WINE_COMPARE(answer("https://ported.test:8443/x"), "");                // "ported.test:8443"
    WINE_COMPARE(answer("https://ported.test/x"), proxy);

    // The environment comes first, as libcurl reads it, and its exceptions hold for the
    // system's proxy too.
    SetEnvironmentVariableW(L"HTTPS_PROXY", L"http://env.proxy.test:3128");
    WINE_COMPARE(answer("https://patch.quorvane.example/x"), kEnvironmentProxy);
    WINE_COMPARE(answer("https://gameserver/x"), kEnvironmentProxy);
    SetEnvironmentVariableW(L"NO_PROXY", L"quorvane.example");
    WINE_COMPARE(answer("https://patch.quorvane.example/x"), "");
    WINE_COMPARE(answer("https://other.example/x"), kEnvironmentProxy);
    SetEnvironmentVariableW(L"HTTPS_PROXY", nullptr);
    WINE_COMPARE(answer("https://patch.quorvane.example/x"), "");
    WINE_COMPARE(answer("https://other.example/x"), proxy);
    clear_environment();

    std::printf("user proxy (%s): %d failure(s)\n", manual ? "manual" : "off", WineCheck::failures());
    return WineCheck::failures() == 0 ? 0 : 1;
}
