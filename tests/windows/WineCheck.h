/*
 * Gives the test programs checks that record a failure and let the run go on, with the path, text
 * and file helpers they need on Windows. Both macros end in WineCheck::fail, which prints to
 * stderr and raises one shared count; a program's wmain reads that count last to choose its exit
 * status. Paths stay in UTF-16 for the system calls and become UTF-8 for comparing and printing.
 */
#pragma once

// The small harness of the programs that run under Wine: a failed check prints where and what,
// and the program's exit status counts the failures.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

class WineCheck final
{
public:
    WineCheck() = delete;

    // The counter is a static inside an inline function, so the header needs no separate
    // definition and each source file including it shares the same count.
    static int &failures()
    {
        static int count = 0;
        return count;
    }

    static void fail(const char *file, int line, const std::string &what)
    {
        std::fprintf(stderr, "%s:%d: FAIL: %s\n", file, line, what.c_str());
        ++failures();
    }

    static std::string utf8(const std::wstring &text)
    {
        // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
        if (text.empty())
            return std::string();
        // This first call only measures. The length is passed explicitly, so no terminator is
        // counted: a lone U+00DC gives 2 bytes.
        const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(std::size_t(length > 0 ? length : 0), '\0');
        if (length > 0)
            WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &narrow[0], length, nullptr, nullptr);
        return narrow;
    }

    // The folder that holds the running program, without a trailing separator.
    static std::wstring own_folder()
    {
        std::wstring path(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        // Cuts the buffer to the characters written, so the search for the last backslash sees
        // only the path: C:\\t\\a.exe yields C:\\t.
        path.resize(length);
        return path.substr(0, path.find_last_of(L'\\'));
    }

    // Names in a folder, "." and ".." left out, in the order the system lists them.
    static std::vector<std::wstring> entries(const std::wstring &folder)
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        // A folder that can't be listed gives the same empty result as an empty one.
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    // Removes a folder's files and empty subfolders, then the folder: what a run left behind.
    static void remove_folder(const std::wstring &folder)
    {
        // The names are collected before anything is deleted, so deleting can't disturb the
        // listing. Subfolders are emptied first because RemoveDirectoryW refuses a folder with
        // contents.
        for (const std::wstring &name : entries(folder)) {
            const std::wstring path = folder + L"\\" + name;
            if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                remove_folder(path);
            else
                DeleteFileW(path.c_str());
        }
        RemoveDirectoryW(folder.c_str());
    }

    static bool read_file(const std::wstring &path, std::string *content)
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        // Cleared only after a successful open, so a failed open leaves the caller's string
        // untouched.
        content->clear();
        char buffer[4096];
        DWORD got = 0;
        bool ok = true;
        // A successful read of 0 bytes marks the end and leaves ok true, so an empty file counts
        // as read.
        while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
            content->append(buffer, got);
        CloseHandle(file);
        return ok;
    }
};

#define WINE_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition))                                                                                      \
            WineCheck::fail(__FILE__, __LINE__, #condition);                                                   \
    } while (false)

// Each argument is evaluated once, into a std::string, so numbers must be turned into text first.
#define WINE_COMPARE(actual, expected)                                                                         \
    do {                                                                                                       \
        const std::string actual_text_ = (actual);                                                             \
        const std::string expected_text_ = (expected);                                                         \
        if (actual_text_ != expected_text_)                                                                    \
            WineCheck::fail(__FILE__, __LINE__,                                                                \
                            std::string(#actual) + ": got \"" + actual_text_ + "\", expected \"" + expected_text_ \
                                + "\"");                                                                       \
    } while (false)
