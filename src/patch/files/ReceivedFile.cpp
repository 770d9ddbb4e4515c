/*
 * Hands the held content to the checked file whole, committing only if add() succeeds.
 */
#include "ReceivedFile.h"

#include "CheckedFile.h"

#include <utility>

ReceivedFile::ReceivedFile(std::unique_ptr<CheckedFile> file, QByteArray content)
    : m_file(std::move(file))
    , m_content(std::move(content))
{
}

// unique_ptr needs CheckedFile complete here.
ReceivedFile::~ReceivedFile() = default;

bool ReceivedFile::put_in_place()
{
    return m_file->add(m_content.constData(), static_cast<std::size_t>(m_content.size())) && m_file->commit();
}
