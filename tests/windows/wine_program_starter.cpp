// The shell starter, run under Wine: it starts a stand-in under the game's and the
// configuration tool's names, and each must find itself started in the client folder (a name
// with spaces and letters outside ASCII), not in the folder the launcher was started from.
#include "WineCheck.h"

#include "win/ShellProgramStarter.h"

#include <objbase.h>

namespace {

constexpr DWORD kStartWaitMs = 60000;
constexpr DWORD kPollMs = 100;

// The record the stand-in leaves, once it is there.
bool wait_for_record(const std::wstring &path, std::wstring *folder)
{
    for (DWORD waited = 0; waited < kStartWaitMs; waited += kPollMs) {
        std::string bytes;
        if (WineCheck::read_file(path, &bytes)) {
            folder->assign(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / sizeof(wchar_t));
            return true;
        }
        Sleep(kPollMs);
    }
    return false;
}

} // namespace

int wmain()
{
    // The shell may hand a start to extensions that need COM, as the launcher's GUI thread has it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    const std::wstring root = WineCheck::own_folder() + L"\\starter";
    WineCheck::remove_folder(root);
    const std::wstring client = root + L"\\Jeux d\u2019\u00c9lodie \u2013 Quorvane \u6587\u5b57";
    const std::wstring elsewhere = root + L"\\elsewhere";
    WINE_CHECK(CreateDirectoryW(root.c_str(), nullptr));
    WINE_CHECK(CreateDirectoryW(client.c_str(), nullptr));
    WINE_CHECK(CreateDirectoryW(elsewhere.c_str(), nullptr));
    // The launcher may be started from anywhere.
    WINE_CHECK(SetCurrentDirectoryW(elsewhere.c_str()));

    struct Start
    {
        const char *verb;
        const wchar_t *program;
    };
    for (const Start &start : {Start{"open", L"config.exe"}, Start{"runas", L"Quorvane.exe"}}) {
        const std::wstring program = client + L"\\" + start.program;
        WINE_CHECK(CopyFileW((WineCheck::own_folder() + L"\\stand_in.exe").c_str(), program.c_str(), TRUE));

        ShellProgramStarter starter;
        starter.start(start.verb, program, client);

        std::wstring folder;
        if (!wait_for_record(program + L".started_in", &folder)) {
            WineCheck::fail(__FILE__, __LINE__, std::string(start.verb) + ": the stand-in never reported");
            continue;
        }
        WINE_COMPARE(WineCheck::utf8(folder), WineCheck::utf8(client));
    }

    // As with the shell's status, what became of the start is not the caller's concern.
    ShellProgramStarter starter;
    starter.start("runas", client + L"\\missing.exe", client);

    CoUninitialize();
    std::printf("program starter: %d failure(s)\n", WineCheck::failures());
    return WineCheck::failures() == 0 ? 0 : 1;
}
