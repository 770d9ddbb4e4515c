#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class QIODevice;

// Digests a body (MD5, and SHA-256 when asked) and writes it into a device while the body is still arriving. The first
// block's worth is handled on the calling thread as it arrives; beyond it, pieces are gathered
// into blocks that a thread of its own digests and writes, so that receiving and decrypting the
// next piece overlaps them (MD5 runs on one core only, and would otherwise hold up the transfer).
// At most a few blocks wait, so memory use does not grow with the body's size.
class DigestingWriter final
{
public:
    struct Digests
    {
        QString md5;
        std::optional<QString> sha256;   // when asked for
    };

    explicit DigestingWriter(QIODevice *device, bool with_sha256 = false);
    // Waits for the thread, if one was started; what is still queued is written first.
    ~DigestingWriter();
    DigestingWriter(const DigestingWriter &) = delete;
    DigestingWriter &operator=(const DigestingWriter &) = delete;

    // Queues a piece; blocks while the queue is full. False once a write has failed: the rest of
    // the body can be dropped.
    bool add(const char *data, std::size_t size);
    // Digests and writes everything added so far, then gives the digests in lower-case hex
    // digits, or no value when a write or a digest failed. Call once.
    std::optional<Digests> finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
