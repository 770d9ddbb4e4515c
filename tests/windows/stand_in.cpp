// Stands in for the game and its configuration tool: records the folder it was started in,
// in UTF-16, beside itself under its own name plus ".started_in".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

int wmain()
{
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(DWORD(folder.size()), &folder[0]));
    std::wstring own_path(32768, L'\0');
    own_path.resize(GetModuleFileNameW(nullptr, &own_path[0], DWORD(own_path.size())));

    // Written under another name and moved, so that the test never reads half a record.
    const std::wstring record = own_path + L".started_in";
    const std::wstring partial = record + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const DWORD size = DWORD(folder.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, folder.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
