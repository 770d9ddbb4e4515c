#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QMap>

#include <memory>

class CheckUpdateThread;
class ClientFolder;
class DownloadThread;
class QObject;
class TestServer;

// What each test of a worker starts from: a client folder holding "a.txt" ("alpha"), an empty
// folder "dir" and the files in `more`; no value when it could not be made.
std::unique_ptr<ClientFolder> worker_client_folder(const QMap<QString, QByteArray> &more = {});
// The base address a worker is given for the test server: its address and "/patch".
QString patch_url(const TestServer &server);

// Everything a worker sent, as text in the order it sent it, for a whole run to be compared at
// once: "log: {line}", "status: {text}", "progress: {current}/{total} {name}",
// "files failed: {failed} of {total}", and last "finished: {count}" (a check) or
// "finished: {true|false} {text}" (a download).
struct WorkerRecord
{
    QStringList events;
    int finished = 0;            // finish signals received
    int count = 0;               // a check's outcome, with its problem lines
    QStringList problems;
    bool success = false;        // a download's outcome, with its text
    QString text;
    qint64 ended_after_ms = -1;  // when the outcome came, by the clock given to record_signals()
};

QString log_event(const QString &line);
QString status_event(const QString &text);
QString progress_event(int current, int total, const QString &name);

// What a download sends, as events: up to its scan, and then up to its first file.
QStringList scanned_events();
QStringList downloading_events(int count);
// One file of a download: its progress, its "🔥" line and, when it failed, its "❌" line.
QStringList file_events(int current, int total, const QString &name, bool failed);
// The end of a download in which `failed` of `total` files did not arrive.
QStringList incomplete_events(int failed, int total);
// The end of a download in which every file arrived.
extern const QString kComplete;

// Records the worker's signals into *record. With a `context`, they are queued to its thread and
// arrive as the window would get them, once that thread handles its events; without one, they are
// taken on the worker's own thread as they are sent, and a run needs no event loop. `clock`, when
// given, times ended_after_ms.
void record_signals(CheckUpdateThread &thread, WorkerRecord *record, QObject *context = nullptr,
                    const QElapsedTimer *clock = nullptr);
void record_signals(DownloadThread &thread, WorkerRecord *record, QObject *context = nullptr,
                    const QElapsedTimer *clock = nullptr);

// Waits up to `wait_ms` for the worker to end. A QThread must never be destroyed while it runs:
// one still running then is stopped and waited for, and false tells that it hung.
bool ends_within(CheckUpdateThread &thread, unsigned long wait_ms);
bool ends_within(DownloadThread &thread, unsigned long wait_ms);
