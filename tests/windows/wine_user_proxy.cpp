// The user's proxy, run under Wine. "manual" and "off" run after the test script has written
// the Internet settings into Wine's registry (see run-under-wine.sh for the values): the proxy
// and bypass list switched on, or switched off. "script" serves an automatic configuration
// script on loopback and names it in the settings itself, since its address is known only once
// it listens. Each answer is what the launcher hands libcurl for that address.
#include <winsock2.h>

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

// Serves one script to every request, on a loopback port of its own, until it is destroyed.
class ScriptServer final
{
public:
    explicit ScriptServer(std::string script)
        : m_script(std::move(script))
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_listener, 8) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = CreateThread(nullptr, 0, &ScriptServer::serve, this, 0, nullptr);
    }
    ~ScriptServer()
    {
        closesocket(m_listener); // ends the accept loop
        if (m_thread) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        WSACleanup();
    }
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    int port() const { return m_port; }

private:
    static DWORD WINAPI serve(void *self)
    {
        const ScriptServer &server = *static_cast<ScriptServer *>(self);
        for (;;) {
            const SOCKET client = accept(server.m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return 0;
            std::string request;
            char buffer[1024];
            int got = 0;
            while (request.find("\r\n\r\n") == std::string::npos && (got = recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, std::size_t(got));
            const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                         "Content-Length: "
                                         + std::to_string(server.m_script.size()) + "\r\nConnection: close\r\n\r\n"
                                         + server.m_script;
            send(client, response.data(), int(response.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    std::string m_script;
    SOCKET m_listener = INVALID_SOCKET;
    int m_port = 0;
    HANDLE m_thread = nullptr;
};

// The connection record of the Internet settings, as run-under-wine.sh writes it.
bool write_settings(DWORD flags, const std::string &proxy_list, const std::string &script_url)
{
    std::string record;
    auto add_number = [&record](std::size_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            record += char((value >> shift) & 0xFF);
    };
    auto add_text = [&](const std::string &text) {
        add_number(text.size());
        record += text;
    };
    add_number(0x46);
    add_number(1);
    add_number(flags);
    add_text(proxy_list);
    add_text(std::string());
    add_text(script_url);
    for (int i = 0; i < 5; ++i)
        add_number(0);

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const bool written = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                                        reinterpret_cast<const BYTE *>(record.data()), DWORD(record.size()))
                         == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

constexpr DWORD kDirect = 1;
constexpr DWORD kManualProxy = 2;
constexpr DWORD kScript = 4;

// An automatic configuration script decides per address; one that cannot be fetched leaves the
// choice to the manual settings.
void check_script()
{
    const ScriptServer server("function FindProxyForURL(url, host) {\n"
                              "    if (shExpMatch(host, \"*.direct.test\"))\n"
                              "        return \"DIRECT\";\n"
                              "    return \"PROXY pac.proxy.test:8080; PROXY second.proxy.test:8080\";\n"
                              "}\n");
    WINE_CHECK(server.port() != 0);
    const std::string script_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/proxy.pac";
    WINE_CHECK(write_settings(kDirect | kScript, std::string(), script_url));
    WINE_COMPARE(answer("https://patch.quorvane.example/patch/patch_list.json"), "pac.proxy.test:8080");
    WINE_COMPARE(answer("https://files.direct.test/patch/files/a.dat"), "");

    // A port that nothing listens on any more.
    std::string closed_url;
    {
        const ScriptServer gone("");
        closed_url = "http://127.0.0.1:" + std::to_string(gone.port()) + "/proxy.pac";
    }
    WINE_CHECK(write_settings(kManualProxy | kScript, "fallback.proxy.test:3128", closed_url));
    WINE_COMPARE(answer("https://patch.quorvane.example/patch/patch_list.json"), "fallback.proxy.test:3128");
}

void clear_environment()
{
    for (const wchar_t *name : {L"https_proxy", L"HTTPS_PROXY", L"all_proxy", L"ALL_PROXY", L"no_proxy", L"NO_PROXY"})
        SetEnvironmentVariableW(name, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    clear_environment();
    if (mode == L"script") {
        check_script();
        std::printf("user proxy (script): %d failure(s)\n", WineCheck::failures());
        return WineCheck::failures() == 0 ? 0 : 1;
    }
    const bool manual = mode == L"manual";
    const std::string proxy = manual ? kRegistryProxy : "";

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
