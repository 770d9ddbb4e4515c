#include "FileDownload.h"

#include "CheckedFile.h"
#include "HttpClient.h"
#include "PatchList.h"
#include "ReceivedFile.h"
#include "StopFlag.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Bodies up to this size are gathered whole and checked and written in one go, when the caller
// chooses; larger ones are digested and written as they arrive.
constexpr std::size_t kMaxHeldBodyBytes = 256 * 1024;

} // namespace

QString file_name(const QString &path)
{
    const int separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(separator + 1);
}

FetchOutcome download_file(const QString &base, const PatchEntry &entry, const FileFetchOptions &options,
                           std::unique_ptr<ReceivedFile> *received)
{
    // Only an entry whose path was placed in the client folder is ever fetched.
    if (!entry.local_path)
        return FetchOutcome::Failed;
    std::function<void()> while_waiting = options.while_waiting;
    const QString folder = QFileInfo(*entry.local_path).absolutePath();
    // A folder made here could stand where the file before is still to go.
    if (while_waiting && !QFileInfo(folder).isDir())
        std::exchange(while_waiting, nullptr)();
    if (!QDir().mkpath(folder))
        return FetchOutcome::Failed;
    // Without a digest no body could ever be accepted, so the server is not asked at all.
    if (!entry.md5)
        return FetchOutcome::Failed;

    ExpectedContent expected(entry.md5);
    if (options.signed_list) {
        if (!entry.size || !entry.sha256)
            return FetchOutcome::Failed;
        expected.size = entry.size;
        expected.sha256 = entry.sha256;
    }

    auto file = std::make_unique<CheckedFile>(*entry.local_path, std::move(expected));
    if (!file->open())
        return FetchOutcome::Failed;

    // A small body is gathered whole and left to the caller to check and put in place; once it
    // outgrows that, it goes into the file as it arrives.
    QByteArray held;
    bool streaming = false;
    HttpClient::Options request;
    request.timeout_seconds = options.timeout_seconds;
    request.extra_ca_pem = options.extra_ca_pem;
    request.cancel = options.cancel;
    request.connection_cache = options.connection_cache;
    request.while_waiting = std::move(while_waiting);
    const HttpClient client(request);
    const HttpClient::Result result =
        client.get(file_url(base, entry.path), [&](const char *data, std::size_t size) {
            if (is_set(options.cancel))
                return false;
            if (!streaming) {
                if (!file->admits(qint64(held.size()) + qint64(size)))
                    return false;
                if (std::size_t(held.size()) + size <= kMaxHeldBodyBytes) {
                    held.append(data, int(size));
                    return true;
                }
                streaming = true;
                const bool added = file->add(held.constData(), std::size_t(held.size()));
                held = QByteArray();
                if (!added)
                    return false;
            }
            return file->add(data, size);
        });
    if (!result.ok()) {
        file->cancel();
        return is_set(options.cancel) ? FetchOutcome::Stopped : FetchOutcome::Failed;
    }
    if (!streaming) {
        auto whole = std::make_unique<ReceivedFile>(std::move(file), std::move(held));
        if (!received)
            return whole->put_in_place() ? FetchOutcome::Written : FetchOutcome::Failed;
        *received = std::move(whole);
        return FetchOutcome::Received;
    }
    return file->commit() ? FetchOutcome::Written : FetchOutcome::Failed;
}
