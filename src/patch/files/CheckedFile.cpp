#include "CheckedFile.h"

#include "DigestingWriter.h"
#include "FileDigest.h"

#include <QSaveFile>

#include <utility>

CheckedFile::CheckedFile(const QString &target, ExpectedContent expected)
    : m_expected(std::move(expected))
    // QSaveFile writes beside the target and renames only on commit(): the old file stays whole
    // until a checked content replaces it, and an abandoned one leaves no temporary file behind.
    , m_file(std::make_unique<QSaveFile>(target))
{
}

CheckedFile::~CheckedFile()
{
    cancel();
}

bool CheckedFile::open()
{
    if (!m_file->open(QIODevice::WriteOnly))
        return false;
    m_writer = std::make_unique<DigestingWriter>(m_file.get(), m_expected.sha256.has_value());
    return true;
}

bool CheckedFile::add(const char *data, std::size_t size)
{
    m_added += qint64(size);
    if (!m_expected.admits(m_added))
        return false;
    return m_writer && m_writer->add(data, size);
}

bool CheckedFile::commit()
{
    if (!m_writer)
        return false;
    const std::optional<DigestingWriter::Digests> digests = std::exchange(m_writer, nullptr)->finish();
    const bool expected = digests && md5_matches(digests->md5, m_expected.md5)
                          && (!m_expected.size || m_added == *m_expected.size)
                          && (!m_expected.sha256 || digests->sha256 == m_expected.sha256);
    // QSaveFile::commit() reports a write that fails only as it empties its buffer (a full disk
    // under its last 16 KiB) as a success, and would put the cut file in place.
    if (!expected || !m_file->flush()) {
        m_file->cancelWriting();
        return false;
    }
    return m_file->commit();
}

void CheckedFile::cancel()
{
    // The writer's thread ends before the file it writes into is given up.
    m_writer.reset();
    if (m_file->isOpen())
        m_file->cancelWriting();
}
