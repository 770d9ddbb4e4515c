#include "ShellProgramStarter.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <stdexcept>

namespace {

// The shell takes UTF-16; text that is not valid UTF-8 is refused rather than guessed at.
std::wstring to_wide(const std::string &text, const char *what)
{
    if (text.empty())
        return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw std::runtime_error(std::string(what) + " is too long");

    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        throw std::runtime_error(std::string(what) + " is not valid UTF-8");

    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length) != length)
        throw std::runtime_error(std::string(what) + " could not be converted");
    return wide;
}

} // namespace

void ShellProgramStarter::start(const std::string &verb, const std::string &program_full_path,
                                const std::string &working_folder)
{
    const std::wstring wide_verb = to_wide(verb, "Verb");
    const std::wstring wide_program = to_wide(program_full_path, "Program path");
    const std::wstring wide_folder = to_wide(working_folder, "Working folder");

    // The returned status is deliberately ignored: whatever the shell made of the request
    // (a refused elevation prompt included), the launcher carries on as if it was handled.
    static_cast<void>(ShellExecuteW(nullptr, wide_verb.c_str(), wide_program.c_str(), nullptr,
                                    wide_folder.empty() ? nullptr : wide_folder.c_str(), SW_SHOWNORMAL));
}
