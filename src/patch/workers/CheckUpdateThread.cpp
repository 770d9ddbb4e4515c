#include "CheckUpdateThread.h"

#include "DigestRecord.h"
#include "FileDigest.h"
#include "PatchList.h"
#include "ReleaseGuard.h"
#include "UpdateScan.h"
#include "WorkerFailure.h"

namespace {

constexpr int kListTimeoutSeconds = 15;
constexpr int kReasonLength = 40;

} // namespace

CheckUpdateThread::CheckUpdateThread(const QString &server_url, const QString &client_path,
                                     const QByteArray &extra_ca_pem, const QStringList &release_keys,
                                     QObject *parent)
    : QThread(parent)
    , server_url(base_address(server_url))
    , client_path(client_path)
    , m_extra_ca_pem(extra_ca_pem)
    , m_release_keys(release_keys)
{
}

std::optional<QString> CheckUpdateThread::calc_md5(const QString &path) const
{
    return ::calc_md5(path);
}

void CheckUpdateThread::request_stop()
{
    m_stop_requested = true;
}

void CheckUpdateThread::run()
{
    run_reporting_failure([this] { check(); }, [this](const QString &reason) {
        if (m_stop_requested)
            return;
        emit log(QStringLiteral("❌ Error: %1").arg(cut_text(reason, kReasonLength)));
        emit finished_signal(-1, {});
    });
}

void CheckUpdateThread::check()
{
    emit log(QStringLiteral("🔍 Checking for updates..."));
    emit status(QStringLiteral("CONNECTING TO SERVER..."));
    ReleaseGuard release_guard(m_release_keys, client_path);
    const std::optional<QJsonValue> document =
        fetch_patch_list(server_url, kListTimeoutSeconds, m_extra_ca_pem, &m_stop_requested, nullptr, &release_guard);
    if (m_stop_requested)
        return;
    if (!document) {
        emit log(QStringLiteral("❌ Connection failed"));
        emit finished_signal(-1, {});
        return;
    }
    for (const QString &warning : release_guard.warnings())
        emit log(warning);

    emit status(QStringLiteral("SCANNING FILES..."));
    const auto on_position = [this](int position, int total) {
        emit status(QStringLiteral("SCANNING... %1/%2").arg(position).arg(total));
    };
    // What the checks before read: a file that has kept the version read then is not read again.
    const QString record_path = DigestRecord::default_path(client_path);
    DigestRecord record = DigestRecord::load(record_path, client_path);
    {
        const std::optional<QStringList> problems =
            scan_for_updates(*document, client_path, on_position, &m_stop_requested, ScanRecord{&record, true, {}});
        // A stop that came after the last digest still means the window no longer wants the result.
        if (!problems || m_stop_requested)
            return;
        emit finished_signal(problems->size(), *problems);
        // The worker lets go of its copy of the lines as it hands them over, not after the save
        // below, so that the window's copy is the last: the event that carries it is released
        // inside the system's Qt, where the thread sanitizer does not see the shared count drop.
    }
    // After the result, which the player should not wait for: the record is written whole and
    // flushed before it replaces the old one. One that cannot be written only means that the next
    // check reads more; a window closing meanwhile does not wait for it.
    if (!m_stop_requested)
        record.save(record_path);
}
