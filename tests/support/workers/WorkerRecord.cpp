/*
 * Turns the signals of the check and download workers into lines of text in one list, and builds
 * the lines a test expects with the same helpers, so that both sides share one format. Call
 * record_signals() before the thread starts, or its first signals are lost; the record and the
 * clock must outlive the connections, which hold bare pointers to them. ends_within() then brings
 * the thread to its end, whether or not it hung.
 */
#include "WorkerRecord.h"

#include "CheckUpdateThread.h"
#include "ClientFolder.h"
#include "DownloadThread.h"
#include "TestServer.h"

namespace {

// Queued to the context's thread when there is one; else taken where the worker sends it.
template <typename Sender, typename Signal, typename Slot>
void connect_to(Sender *sender, Signal signal, QObject *context, Slot slot)
{
    // Without a context the slot runs directly on the thread that emits, so the record may be read
    // only after that thread has ended. With one, nothing arrives until the context's thread
    // handles its events.
    if (context != nullptr)
        QObject::connect(sender, signal, context, slot, Qt::QueuedConnection);
    else
        QObject::connect(sender, signal, slot);
}

qint64 elapsed(const QElapsedTimer *clock)
{
    return clock != nullptr ? clock->elapsed() : -1;
}

} // namespace

std::unique_ptr<ClientFolder> worker_client_folder(const QMap<QString, QByteArray> &more)
{
    auto client = std::make_unique<ClientFolder>();
    bool made = client->is_valid() && client->write(QStringLiteral("a.txt"), "alpha")
                && client->make_folder(QStringLiteral("dir"));
    for (auto it = more.constBegin(); made && it != more.constEnd(); ++it)
        made = client->write(it.key(), it.value());
    // The first failed step stops the rest, and a folder made only in part is dropped here, so a
    // caller has just the null pointer to test for.
    return made ? std::move(client) : nullptr;
}

QString patch_url(const TestServer &server)
{
    return server.base_url() + QStringLiteral("/patch");
}

QString log_event(const QString &line)
{
    return QStringLiteral("log: ") + line;
}

QString status_event(const QString &text)
{
    return QStringLiteral("status: ") + text;
}

QString progress_event(int current, int total, const QString &name)
{
    // The name goes in last: a "%1" inside a file name would otherwise be taken for a place to
    // fill by a later arg().
    return QStringLiteral("progress: %1/%2 %3").arg(current).arg(total).arg(name);
}

QStringList scanned_events()
{
    return {log_event(QStringLiteral("⚡ Connecting to server...")), log_event(QStringLiteral("🔍 Scanning files..."))};
}

QStringList downloading_events(int count)
{
    return scanned_events() << log_event(QStringLiteral("📥 Downloading %1 files...").arg(count));
}

QStringList file_events(int current, int total, const QString &name, bool failed)
{
    QStringList events{progress_event(current, total, name), log_event(QStringLiteral("🔥 ") + name)};
    if (failed)
        events.append(log_event(QStringLiteral("❌ Failed: ") + name));
    return events;
}

QStringList incomplete_events(int failed, int total)
{
    // These two lines are spelled out again in the download's record_signals(); a change of
    // wording has to be made in both places.
    return {QStringLiteral("files failed: %1 of %2").arg(failed).arg(total), QStringLiteral("finished: true INCOMPLETE")};
}

const QString kComplete = QStringLiteral("finished: true COMPLETE");

void record_signals(CheckUpdateThread &thread, WorkerRecord *record, QObject *context, const QElapsedTimer *clock)
{
    connect_to(&thread, &CheckUpdateThread::log, context,
               [record](const QString &line) { record->events.append(log_event(line)); });
    connect_to(&thread, &CheckUpdateThread::status, context,
               [record](const QString &text) { record->events.append(status_event(text)); });
    connect_to(&thread, &CheckUpdateThread::finished_signal, context,
               [record, clock](int count, const QStringList &problems) {
                   record->events.append(QStringLiteral("finished: %1").arg(count));
                   record->count = count;
                   record->problems = problems;
                   record->ended_after_ms = elapsed(clock);
                   // Counted last, so that code on the same thread that sees the count rise finds
                   // the outcome already filled in.
                   ++record->finished;
               });
}

void record_signals(DownloadThread &thread, WorkerRecord *record, QObject *context, const QElapsedTimer *clock)
{
    connect_to(&thread, &DownloadThread::progress, context, [record](int current, int total, const QString &name) {
        record->events.append(progress_event(current, total, name));
    });
    connect_to(&thread, &DownloadThread::log, context,
               [record](const QString &line) { record->events.append(log_event(line)); });
    connect_to(&thread, &DownloadThread::files_failed, context, [record](int failed, int total) {
        record->events.append(QStringLiteral("files failed: %1 of %2").arg(failed).arg(total));
    });
    connect_to(&thread, &DownloadThread::finished_signal, context,
               [record, clock](bool success, const QString &text) {
                   record->events.append(QStringLiteral("finished: %1 %2")
                                             .arg(success ? QStringLiteral("true") : QStringLiteral("false"), text));
                   record->success = success;
                   record->text = text;
                   record->ended_after_ms = elapsed(clock);
                   ++record->finished;
               });
}

bool ends_within(CheckUpdateThread &thread, unsigned long wait_ms)
{
    if (thread.wait(wait_ms))
        return true;
    thread.request_stop();
    // No time limit here: the thread object may be destroyed only after its end, so this relies on
    // the worker noticing the stop request.
    thread.wait();
    return false;
}

bool ends_within(DownloadThread &thread, unsigned long wait_ms)
{
    if (thread.wait(wait_ms))
        return true;
    thread.cancelled = true;
    thread.wait();
    return false;
}
