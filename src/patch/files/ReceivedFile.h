#pragma once

#include "FileDownload.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QSaveFile;

// A file whose body arrived whole and is held in memory, not yet checked or written: the worker
// puts it in place later, while the next file's transfer waits for its server. Until then the
// local file is exactly as it was.
class ReceivedFile final
{
public:
    // `file` is open for writing, nothing written yet; `md5` is the entry's.
    ReceivedFile(std::unique_ptr<QSaveFile> file, QByteArray body, std::optional<QString> md5);
    // Not put in place: the temporary file goes, the local file stays as it was.
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile &) = delete;
    ReceivedFile &operator=(const ReceivedFile &) = delete;

    // Checks the body against "md5", writes it and renames it over the target: Written, or Failed
    // with the local file as it was. Call once.
    FetchOutcome put_in_place();

private:
    std::unique_ptr<QSaveFile> m_file;
    QByteArray m_body;
    std::optional<QString> m_md5;
};
