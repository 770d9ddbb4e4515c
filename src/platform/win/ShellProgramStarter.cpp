#include "ShellProgramStarter.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

void ShellProgramStarter::start(const std::string &verb, const std::wstring &program_full_path,
                                const std::wstring &working_folder)
{
    std::wstring wide_verb;
    for (const char c : verb) {
        if (static_cast<unsigned char>(c) > 0x7F)
            throw std::runtime_error("Verb is not ASCII");
        wide_verb += static_cast<wchar_t>(c);
    }

    // The returned status is deliberately ignored: whatever the shell made of the request
    // (a refused elevation prompt included), the launcher carries on as if it was handled.
    static_cast<void>(ShellExecuteW(nullptr, wide_verb.c_str(), program_full_path.c_str(), nullptr,
                                    working_folder.empty() ? nullptr : working_folder.c_str(), SW_SHOWNORMAL));
}
