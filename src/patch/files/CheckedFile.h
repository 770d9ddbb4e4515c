#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

class DigestingWriter;
class QSaveFile;

// What a received file's content must be before it may replace the local file. Each check that a
// list can state joins here (a size, a stronger digest) and is held by CheckedFile.
struct ExpectedContent
{
    ExpectedContent(std::optional<QString> md5, std::optional<qint64> size = std::nullopt,
                    std::optional<QString> sha256 = std::nullopt)
        : md5(std::move(md5))
        , size(size)
        , sha256(std::move(sha256))
    {
    }

    std::optional<QString> md5;     // no value: nothing can match
    // What a signed list adds; no value: not checked. A content that would grow past `size` is
    // refused as soon as it would, so that a server cannot make the launcher take in more.
    std::optional<qint64> size;
    std::optional<QString> sha256;  // lower-case hex

    // Whether a content of `total` bytes may still become the expected one.
    bool admits(qint64 total) const { return !size || total <= *size; }
};

// "Check, then commit" for one local file: the content is fed in pieces, digested and written
// beside the target as it comes, and only a complete content that meets every expectation
// replaces the target. Until then, and whenever it is cancelled or fails, the local file is
// exactly as it was and no temporary file is left behind.
class CheckedFile final
{
public:
    CheckedFile(const QString &target, ExpectedContent expected);
    // Cancels, unless committed.
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    // Opens the temporary file beside the target; false when it cannot be made (a folder at the
    // path, no permission). Call first, once.
    bool open();
    // Digests and writes a piece of the content. The first pieces are handled at once; beyond
    // them the work runs on a thread of its own while the caller receives the next (see
    // DigestingWriter). False once anything has failed, or the content has grown past its
    // expected size: the rest can be dropped.
    bool add(const char *data, std::size_t size);
    // Whether a content of `total` bytes may still meet the expectations: for a caller that
    // gathers pieces before it adds them.
    bool admits(qint64 total) const { return m_expected.admits(total); }
    // Replaces the target with what was added when it meets every expectation and was written
    // whole: true. Otherwise cancels: false. Call once.
    bool commit();
    // Abandons what was added; the target stays as it was.
    void cancel();

private:
    const ExpectedContent m_expected;
    qint64 m_added = 0;
    // The writer is declared after the file it writes into, so that it ends before the file goes.
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<DigestingWriter> m_writer;
};
