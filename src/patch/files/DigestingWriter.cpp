#include "DigestingWriter.h"

#include "DigestHasher.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Large enough that each write and each lock costs little per byte; small enough that the
// queue stays a few MiB.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kMaxQueuedBlocks = 8;

using Block = std::vector<char>;

} // namespace

struct DigestingWriter::Private
{
    Private(QIODevice *device, bool with_sha256)
        : device(device)
    {
        if (with_sha256)
            sha256.emplace();
    }

    // Runs on the caller's thread for the first block's worth, then on the writer thread.
    void consume(const char *data, std::size_t size)
    {
        // A digest that failed can never match: the body is as good as lost, like a failed write.
        if (!hasher.add(data, size) || (sha256 && !sha256->add(data, size)))
            write_ok = false;
        const auto length = static_cast<qint64>(size);
        if (write_ok.load() && device->write(data, length) != length)
            write_ok = false;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty() || ending; });
            if (queue.empty())
                return;
            Block block = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            lock.unlock();
            consume(block.data(), block.size());
            block.clear();
            lock.lock();
            spare.push_back(std::move(block));
        }
    }

    // Hands the current block to the writer thread, starting it for the first one.
    void hand_over()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
        changed.wait(lock, [this] { return queue.size() < kMaxQueuedBlocks; });
        queue.push_back(std::move(current));
        if (!spare.empty()) {
            current = std::move(spare.back());
            spare.pop_back();
        } else {
            current = Block();
        }
        changed.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    QIODevice *const device;
    std::size_t handled_inline = 0;     // bytes the caller digested and wrote itself
    Md5Hasher hasher;                   // one thread at a time: the caller's, the writer's, the caller's
    std::optional<Sha256Hasher> sha256; // likewise
    std::atomic_bool write_ok{true};    // set false by whichever thread digests and writes
    Block current;                      // the caller's own
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> queue;
    std::vector<Block> spare;
    bool ending = false;
    std::thread worker;
};

DigestingWriter::DigestingWriter(QIODevice *device, bool with_sha256)
    : d(std::make_unique<Private>(device, with_sha256))
{
}

DigestingWriter::~DigestingWriter()
{
    d->stop();
}

bool DigestingWriter::add(const char *data, std::size_t size)
{
    // The first block's worth is digested and written as it arrives, on the caller's thread: for
    // a small body that fills the waits for the network, and no thread is started for it.
    if (d->handled_inline < kBlockSize) {
        const std::size_t taken = std::min(size, kBlockSize - d->handled_inline);
        d->consume(data, taken);
        d->handled_inline += taken;
        data += taken;
        size -= taken;
    }
    while (size > 0) {
        if (d->current.capacity() < kBlockSize)
            d->current.reserve(kBlockSize);
        const std::size_t taken = std::min(size, kBlockSize - d->current.size());
        d->current.insert(d->current.end(), data, data + taken);
        data += taken;
        size -= taken;
        if (d->current.size() == kBlockSize)
            d->hand_over();
    }
    // A failure on the writer thread shows a few pieces late at most.
    return d->write_ok.load();
}

std::optional<DigestingWriter::Digests> DigestingWriter::finish()
{
    d->stop();
    // The writer thread has ended: everything it did is visible here.
    if (!d->current.empty())
        d->consume(d->current.data(), d->current.size());
    d->current.clear();
    Digests digests;
    const std::optional<QString> md5 = d->hasher.hex_digest();
    if (d->sha256) {
        digests.sha256 = d->sha256->hex_digest();
        if (!digests.sha256)
            return std::nullopt;
    }
    if (!md5 || !d->write_ok.load())
        return std::nullopt;
    digests.md5 = *md5;
    return digests;
}
