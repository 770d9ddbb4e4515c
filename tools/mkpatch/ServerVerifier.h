#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <functional>
#include <optional>

struct ListEntry;

// Checks a live patch server against what mkpatch published in OUT_DIR, the way players see it:
// every request goes through the launcher's own HTTPS client, request rules, address encoding and
// time-outs. The served list must hold the published entries in the published order, and every
// published file must be served with the listed digest and no content coding.
//
// Unlike the launcher, which fetches one file after another, it fetches files on a few
// connections at once: an operator wants the answer soon, and the server can take it.
class ServerVerifier final
{
public:
    struct Options
    {
        QString server_url;          // the build's server address; trailing "/" trimmed as the launcher does
        QString output_folder;       // what mkpatch published
        QByteArray extra_ca_pem;     // trusted besides the system roots, as the build's extra CA
        int list_timeout_seconds = 15; // as the update check
        int file_timeout_seconds = 60; // as the download
        int connections = 4;
        // Given: the served list must be signed by one of these public keys (base64), with the
        // published release and no passed expiry, and every body must have the published size and
        // SHA-256 too.
        QStringList release_keys;
    };

    struct Progress
    {
        int files_done = 0;
        int files_total = 0;
        qint64 bytes_done = 0;
    };

    struct Summary
    {
        int files = 0;         // published files fetched
        int files_served = 0;  // of them, served as published
        qint64 bytes = 0;      // body bytes received
    };

    using ProgressReport = std::function<void(const Progress &)>;

    explicit ServerVerifier(Options options);

    // While files are fetched, calls `report` on the calling thread about every `interval`, and
    // once when all are fetched.
    void set_progress_report(ProgressReport report, std::chrono::milliseconds interval);

    // False when OUT_DIR holds no list to compare with (errors() says why). Otherwise true, with
    // one line in problems() for each way the server differs from OUT_DIR, in list order, the
    // list's own problems first.
    bool verify();

    const QStringList &problems() const { return _problems; }
    // What works for the launcher but may not stay so: a list that caches may keep, redirects.
    const QStringList &warnings() const { return _warnings; }
    const QStringList &errors() const { return _errors; }
    const Summary &summary() const { return _summary; }

    // The address of the server's list, for messages.
    QString list_url() const;

private:
    // False when the server gave no answer at all (no connection, TLS, time-out).
    bool check_list(const QVector<ListEntry> &published, const QJsonValue &published_document);
    // The served signature, release and expiry, against the published list.
    void check_release(const QByteArray &served_list, const QJsonValue &served_document,
                       const QJsonValue &published_document);
    struct Expected
    {
        QString path;
        QString md5;
        std::optional<qint64> size;       // signed lists
        std::optional<QString> sha256;    // signed lists
    };
    void check_files(const QVector<Expected> &files);
    // Counts a request that reached its body through `redirects`, if any; `name` as in problems().
    void note_redirects(const QString &name, const QStringList &redirects);
    void warn_of_redirects();

    Options _options;
    QString _base;
    ProgressReport _report;
    std::chrono::milliseconds _interval{100};
    QStringList _problems;
    QStringList _warnings;
    QStringList _errors;
    Summary _summary;
    // Requests answered through a redirect: how many, and the first of them with where it led.
    int _redirected = 0;
    QString _first_redirected;
    QStringList _first_redirects;
};
