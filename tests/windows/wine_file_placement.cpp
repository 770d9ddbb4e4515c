// Placing the default settings file, run under Wine: the file appears whole, nothing that
// exists is replaced, and no temporary file stays behind.
#include "WineCheck.h"

#include "FilePlacement.h"

#include <algorithm>

namespace {

const std::string kContent = "WIDTH\t1600\r\nHEIGHT\t900\r\nMUSIC_VOLUME\t5.000\r\n";

// The names in a folder, sorted, joined with "|".
std::string names(const std::wstring &folder)
{
    std::vector<std::string> sorted;
    for (const std::wstring &name : WineCheck::entries(folder))
        sorted.push_back(WineCheck::utf8(name));
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (const std::string &name : sorted)
        joined += (joined.empty() ? "" : "|") + name;
    return joined;
}

std::string content_of(const std::wstring &path)
{
    std::string content;
    return WineCheck::read_file(path, &content) ? content : std::string("(unreadable)");
}

} // namespace

int wmain()
{
    const std::wstring root = WineCheck::own_folder() + L"\\placement";
    WineCheck::remove_folder(root);
    const std::wstring client = root + L"\\Client \u00dc \u6587\u5b57";
    WINE_CHECK(CreateDirectoryW(root.c_str(), nullptr));
    WINE_CHECK(CreateDirectoryW(client.c_str(), nullptr));
    const std::wstring target = client + L"\\velkar.cfg";

    // A new player: the file appears with the content, alone.
    WINE_CHECK(FilePlacement::place_new(target, kContent));
    WINE_COMPARE(content_of(target), kContent);
    WINE_COMPARE(names(client), "velkar.cfg");

    // The player's own file, whatever it holds, stays as it is.
    WINE_CHECK(!FilePlacement::place_new(target, "WIDTH\t800\r\n"));
    WINE_COMPARE(content_of(target), kContent);
    WINE_COMPARE(names(client), "velkar.cfg");

    const std::wstring empty_client = root + L"\\empty file";
    WINE_CHECK(CreateDirectoryW(empty_client.c_str(), nullptr));
    const HANDLE empty = CreateFileW((empty_client + L"\\velkar.cfg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    WINE_CHECK(empty != INVALID_HANDLE_VALUE);
    CloseHandle(empty);
    WINE_CHECK(!FilePlacement::place_new(empty_client + L"\\velkar.cfg", kContent));
    WINE_COMPARE(content_of(empty_client + L"\\velkar.cfg"), "");
    WINE_COMPARE(names(empty_client), "velkar.cfg");

    // A folder of that name is not replaced either.
    const std::wstring folder_client = root + L"\\folder";
    WINE_CHECK(CreateDirectoryW(folder_client.c_str(), nullptr));
    WINE_CHECK(CreateDirectoryW((folder_client + L"\\velkar.cfg").c_str(), nullptr));
    WINE_CHECK(!FilePlacement::place_new(folder_client + L"\\velkar.cfg", kContent));
    WINE_COMPARE(names(folder_client), "velkar.cfg");
    WINE_COMPARE(names(folder_client + L"\\velkar.cfg"), "");

    // A client folder that is not there: nothing is made anywhere.
    WINE_CHECK(!FilePlacement::place_new(root + L"\\missing\\velkar.cfg", kContent));
    WINE_COMPARE(names(root), "Client \u00dc \u6587\u5b57|empty file|folder");

    std::printf("file placement: %d failure(s)\n", WineCheck::failures());
    return WineCheck::failures() == 0 ? 0 : 1;
}
