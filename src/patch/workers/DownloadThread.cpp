#include "DownloadThread.h"

#include "ConnectionCache.h"
#include "DigestRecord.h"
#include "FileDigest.h"
#include "FileVersion.h"
#include "FileDownload.h"
#include "PatchList.h"
#include "ReleaseGuard.h"
#include "ReceivedFile.h"
#include "UpdateScan.h"
#include "WorkerFailure.h"

#include <memory>
#include <utility>

namespace {

constexpr int kListTimeoutSeconds = 30;
constexpr int kReasonLength = 30;

} // namespace

DownloadThread::DownloadThread(const QString &server_url, const QString &client_path,
                               const QByteArray &extra_ca_pem, const QStringList &release_keys,
                               QObject *parent)
    : QThread(parent)
    , server_url(base_address(server_url))
    , client_path(client_path)
    , m_extra_ca_pem(extra_ca_pem)
    , m_release_keys(release_keys)
{
}

std::optional<QString> DownloadThread::calc_md5(const QString &path) const
{
    return ::calc_md5(path);
}

void DownloadThread::set_file_timeout_seconds(int seconds)
{
    m_file_timeout_seconds = seconds;
}

void DownloadThread::run()
{
    run_reporting_failure([this] { update(); }, [this](const QString &reason) {
        if (!cancelled)
            emit finished_signal(false, cut_text(reason, kReasonLength));
    });
}

void DownloadThread::update()
{
    emit log(QStringLiteral("⚡ Connecting to server..."));
    // Lives on this thread for this run only: no other thread ever uses it. Made before the list's
    // request, so that the first file resumes the list's session instead of a full handshake.
    ConnectionCache connection_cache;
    ReleaseGuard release_guard(m_release_keys, client_path);
    const std::optional<QJsonValue> document = fetch_patch_list(
        server_url, kListTimeoutSeconds, m_extra_ca_pem, &cancelled, &connection_cache, &release_guard);
    if (!document) {
        // A fetch that the stop request cut short is no connection failure to report.
        if (!cancelled)
            emit finished_signal(false, QStringLiteral("Connection failed"));
        return;
    }
    for (const QString &warning : release_guard.warnings())
        emit log(warning);

    emit log(QStringLiteral("🔍 Scanning files..."));
    // The update reads every listed file, whatever the record says: pressing it is the player's
    // full check and repair. What it reads and what it places becomes the record the next check
    // starts from.
    const QString record_path = DigestRecord::default_path(client_path);
    DigestRecord record(client_path);
    const std::optional<QList<PatchEntry>> to_fetch =
        files_to_fetch(*document, client_path, &cancelled, ScanRecord{&record, false, {}});
    if (!to_fetch)
        return;
    if (to_fetch->isEmpty()) {
        emit finished_signal(true, QStringLiteral("UP TO DATE"));
        record.save(record_path);
        return;
    }
    // A placed file's reading: its version now, the moment after it was placed and the digest it
    // was checked against. Its times are those of the placing, so the next check still reads it
    // once (the record trusts only versions settled before their moment); after that it is known.
    const auto remember_placed = [&record](const PatchEntry &entry) {
        const std::optional<FileVersion> placed = FileVersion::of_plain_file(native_path(*entry.local_path));
        if (placed && entry.md5)
            record.remember(*entry.local_path, DigestRecord::Reading{*placed, FileVersion::clock_now(), *entry.md5});
    };

    const int count = to_fetch->size();
    emit log(QStringLiteral("📥 Downloading %1 files...").arg(count));
    FileFetchOptions options{m_file_timeout_seconds, m_extra_ca_pem, &cancelled, &connection_cache, {},
                             release_guard.active()};
    // A small file arrives whole and is checked and put in place while the next file's transfer
    // waits for the server to answer its handshake. The reports keep the order of one file after
    // the other: the next file is announced only once the one before has its outcome.
    std::unique_ptr<ReceivedFile> received;
    const PatchEntry *received_entry = nullptr;
    QString received_name;
    int failed = 0;
    const auto put_received_in_place = [&] {
        if (!received)
            return;
        const std::unique_ptr<ReceivedFile> file = std::move(received);
        if (!file->put_in_place()) {
            ++failed;
            emit log(QStringLiteral("❌ Failed: %1").arg(received_name));
            return;
        }
        remember_placed(*received_entry);
    };
    // Once a stop is noticed nothing more is sent or written: a file still held goes unwritten, and
    // its local file stays as it was.
    for (int i = 0; i < count; ++i) {
        if (cancelled)
            return;
        const PatchEntry &entry = to_fetch->at(i);
        const QString name = file_name(entry.path);
        bool announced = false;
        const auto announce = [&] {
            if (std::exchange(announced, true))
                return;
            put_received_in_place();
            emit progress(i + 1, count, name);
            emit log(QStringLiteral("🔥 %1").arg(name));
        };
        options.while_waiting = announce;
        std::unique_ptr<ReceivedFile> arrived;
        const FetchOutcome outcome = download_file(server_url, entry, options, &arrived);
        options.while_waiting = nullptr;
        // A stop noticed before this file's transfer began to wait for its server (a slow lookup,
        // connect or proxy) leaves the file before unannounced and unwritten.
        if (outcome == FetchOutcome::Stopped)
            return;
        announce();
        switch (outcome) {
        case FetchOutcome::Written:
            remember_placed(entry);
            break;
        case FetchOutcome::Received:
            received = std::move(arrived);
            received_entry = &entry;
            received_name = name;
            break;
        case FetchOutcome::Failed:
            ++failed;
            emit log(QStringLiteral("❌ Failed: %1").arg(name));
            break;
        case FetchOutcome::Stopped:
            return;
        }
    }
    put_received_in_place();
    // Every file was tried; one that failed must not read as a complete update.
    if (failed > 0) {
        emit files_failed(failed, count);
        emit finished_signal(true, QStringLiteral("INCOMPLETE"));
    } else {
        emit finished_signal(true, QStringLiteral("COMPLETE"));
    }
    // After the outcome, which the player should not wait for (see CheckUpdateThread).
    record.save(record_path);
}
