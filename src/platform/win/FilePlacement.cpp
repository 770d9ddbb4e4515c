#include "../FilePlacement.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <random>

namespace {

constexpr int kNameAttempts = 16;
constexpr DWORD kLargestWrite = 1u << 30;

class FileHandle final
{
public:
    explicit FileHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~FileHandle() { close(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle)
    {
        close();
        m_handle = handle;
    }
    bool close()
    {
        const bool closed = !valid() || CloseHandle(m_handle) != 0;
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

// The temporary file's name while it is being filled; deleted when the scope ends unless the
// file was moved to its final name.
class TemporaryName final
{
public:
    explicit TemporaryName(std::wstring path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryName()
    {
        if (!m_moved)
            DeleteFileW(m_path.c_str());
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    const wchar_t *path() const { return m_path.c_str(); }
    void moved() { m_moved = true; }

private:
    std::wstring m_path;
    bool m_moved = false;
};

bool write_all(HANDLE file, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const std::size_t left = content.size() - done;
        const DWORD piece = left < kLargestWrite ? static_cast<DWORD>(left) : kLargestWrite;
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, piece, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

bool FilePlacement::place_new(const std::wstring &path, const std::string &content)
{
    std::random_device random;
    std::wstring temporary_path;
    FileHandle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < kNameAttempts && !file.valid(); ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, sizeof suffix / sizeof *suffix, L".%08x.tmp", static_cast<unsigned>(random()));
        temporary_path = path + suffix;
        // CREATE_NEW: a file that happens to have this name is not ours to fill or remove.
        file.reset(CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (!file.valid())
        return false;
    TemporaryName temporary(temporary_path);

    // On the disk before it gets its name, and really closed: Windows moves no open file.
    const bool written = write_all(file.get(), content) && FlushFileBuffers(file.get()) != 0;
    if (!file.close() || !written)
        return false;

    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing target.
    if (!MoveFileExW(temporary.path(), path.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    temporary.moved();
    return true;
}
