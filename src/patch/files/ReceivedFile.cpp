#include "ReceivedFile.h"

#include "FileDigest.h"
#include "Md5Hasher.h"

#include <QSaveFile>

ReceivedFile::ReceivedFile(std::unique_ptr<QSaveFile> file, QByteArray body, std::optional<QString> md5)
    : m_file(std::move(file))
    , m_body(std::move(body))
    , m_md5(std::move(md5))
{
}

ReceivedFile::~ReceivedFile() = default;

FetchOutcome ReceivedFile::put_in_place()
{
    Md5Hasher hasher;
    hasher.add(m_body.constData(), static_cast<std::size_t>(m_body.size()));
    // A body that does not match is never written.
    if (!md5_matches(hasher.hex_digest(), m_md5) || m_file->write(m_body) != m_body.size()) {
        m_file->cancelWriting();
        return FetchOutcome::Failed;
    }
    return m_file->commit() ? FetchOutcome::Written : FetchOutcome::Failed;
}
