#pragma once

#include "LauncherConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

// Finds out whether the client folder is current: fetches the patch list, digests every listed
// file and reports the missing or changed ones. Only reads the client folder. Reports through
// its signals only; finished_signal comes exactly once and last, unless request_stop() ended
// the check first, in which case nothing more comes.
class CheckUpdateThread final : public QThread
{
    Q_OBJECT

public:
    CheckUpdateThread(const QString &server_url, const QString &client_path,
                      const QByteArray &extra_ca_pem = CONFIG.extra_ca_pem,
                      const QStringList &release_keys = CONFIG.release_keys, QObject *parent = nullptr);

    // The local file's MD5 as 32 lower-case hex digits, or no value when it cannot be read.
    std::optional<QString> calc_md5(const QString &path) const;

    // Asks a running check to end soon (within a fraction of a second, even in the middle of a
    // network wait or a digest) without sending anything more. Safe from any thread.
    void request_stop();

    // The base address: the given address without its trailing "/".
    const QString server_url;
    const QString client_path;

signals:
    void log(const QString &line);
    void status(const QString &text);
    // The number of missing or changed files and one line for each, or -1 and no lines.
    void finished_signal(int count, const QStringList &problem_lines);

protected:
    void run() override;

private:
    void check();

    const QByteArray m_extra_ca_pem;
    // Non-empty: the patch list must be signed by one of them (ReleaseGuard).
    const QStringList m_release_keys;
    std::atomic_bool m_stop_requested{false};
};
