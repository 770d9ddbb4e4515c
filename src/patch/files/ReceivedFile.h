#pragma once

#include <QByteArray>

#include <memory>

class CheckedFile;

// A file whose content arrived whole and is held in memory, not yet checked or written: the
// worker puts it in place later, while the next file's transfer waits for its server. Until then
// the local file is exactly as it was.
class ReceivedFile final
{
public:
    // `file` is open, nothing added yet.
    ReceivedFile(std::unique_ptr<CheckedFile> file, QByteArray content);
    // Not put in place: the local file stays as it was.
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile &) = delete;
    ReceivedFile &operator=(const ReceivedFile &) = delete;

    // Checks the content and puts it in place: true, or false with the local file as it was.
    // Call once.
    bool put_in_place();

private:
    std::unique_ptr<CheckedFile> m_file;
    QByteArray m_content;
};
