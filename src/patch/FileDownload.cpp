#include "FileDownload.h"

#include "DigestingWriter.h"
#include "FileDigest.h"
#include "HttpClient.h"
#include "PatchList.h"
#include "StopFlag.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

QString file_name(const QString &path)
{
    const int separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(separator + 1);
}

FetchOutcome download_file(const QString &base, const FetchItem &item, const FileFetchOptions &options)
{
    if (!QDir().mkpath(QFileInfo(item.local_path).absolutePath()))
        return FetchOutcome::Failed;
    // Without a digest no body could ever be accepted, so the server is not asked at all.
    if (!item.md5)
        return FetchOutcome::Failed;

    // QSaveFile writes beside the target and renames only on commit(): the old file stays whole
    // until a verified body replaces it, and an abandoned one leaves no temporary file behind.
    QSaveFile file(item.local_path);
    if (!file.open(QIODevice::WriteOnly))
        return FetchOutcome::Failed;

    // Digest and writes run beside the transfer; the file is only touched again after finish().
    DigestingWriter writer(&file);
    HttpClient::Options request;
    request.timeout_seconds = options.timeout_seconds;
    request.extra_ca_pem = options.extra_ca_pem;
    request.cancel = options.cancel;
    request.tls_sessions = options.tls_sessions;
    const HttpClient client(request);
    const HttpClient::Result result =
        client.get(file_url(base, item.path), [&](const char *data, std::size_t size) {
            if (is_set(options.cancel))
                return false;
            return writer.add(data, size);
        });
    const std::optional<QString> digest = writer.finish();
    if (!result.ok()) {
        file.cancelWriting();
        return is_set(options.cancel) ? FetchOutcome::Stopped : FetchOutcome::Failed;
    }
    if (!digest || !md5_matches(digest, item.md5)) {
        file.cancelWriting();
        return FetchOutcome::Failed;
    }
    return file.commit() ? FetchOutcome::Written : FetchOutcome::Failed;
}
