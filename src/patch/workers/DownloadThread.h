#pragma once

#include "LauncherConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

// Brings the client folder up to date: fetches the patch list afresh, finds the missing and
// changed files, and downloads each into the client folder, one after another. A file is only
// ever replaced by a complete body whose digest matches the list. Reports through its signals
// only; finished_signal comes at most once and last.
class DownloadThread final : public QThread
{
    Q_OBJECT

public:
    DownloadThread(const QString &server_url, const QString &client_path,
                   const QByteArray &extra_ca_pem = CONFIG.extra_ca_pem,
                   const QStringList &release_keys = CONFIG.release_keys, QObject *parent = nullptr);

    // The local file's MD5 as 32 lower-case hex digits, or no value when it cannot be read.
    std::optional<QString> calc_md5(const QString &path) const;

    // How long one file's connect or single wait for data may take; 60 s unless a test shortens
    // it. Set before start().
    void set_file_timeout_seconds(int seconds);

    // The base address: the given address without its trailing "/".
    const QString server_url;
    const QString client_path;
    // Set once, from false to true, by the window's thread to stop the worker. It ends the digest
    // or transfer in progress within a fraction of a second, leaves every client file as it was
    // (a file received whole but not yet put in place included), and once it is noticed nothing
    // more is sent.
    std::atomic_bool cancelled{false};

signals:
    // About to download file number current (from 1) of total; name is the file's name.
    void progress(int current, int total, const QString &name);
    void log(const QString &line);
    // Comes once, just before finished_signal(true, "INCOMPLETE"): `failed` of the `total` files
    // to fetch did not arrive.
    void files_failed(int failed, int total);
    // true with "UP TO DATE", "COMPLETE" (every file arrived) or "INCOMPLETE" (every file was
    // tried, and some failed); false with "Connection failed" or a short reason.
    void finished_signal(bool success, const QString &text);

protected:
    void run() override;

private:
    void update();

    const QByteArray m_extra_ca_pem;
    // Non-empty: the patch list must be signed by one of them (ReleaseGuard).
    const QStringList m_release_keys;
    int m_file_timeout_seconds = 60;
};
