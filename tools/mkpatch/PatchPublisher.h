#pragma once

#include "ClientScanner.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct ListEntry;
class ReleaseSigning;

// Publishes a client folder for the launcher: OUT_DIR/patch_list.json names every client file
// with its MD5 digest, and OUT_DIR/files/ holds each file at its path, for a web server that
// serves OUT_DIR as the patch server's base address.
//
// An update never leaves the launcher a half-written list: everything is checked and hashed
// before OUT_DIR is touched, every file is in place before the new list replaces the old one in
// one rename, and only then are unpublished files removed. A run that fails leaves OUT_DIR as it
// was: files are made aside first, and what they replace is kept until the new list is in place.
// The client folder is only read.
class PatchPublisher final
{
public:
    struct Options
    {
        QString client_folder;
        QString output_folder;
        QStringList excludes;   // wildcard patterns, see ExcludeRules
        // false: files/ shares no file with the client folder (a reflink where the file system
        // has them, a copy otherwise). true: hard links, which change with the client's file
        // when something rewrites it in place, as cp does, while the list still names the old digest.
        bool hard_links = false;
        unsigned threads = 0;   // digests taken at once; 0: one per core
        // Signs the list: "release" (one above the previous list's, or 1), each file's "size" and
        // "sha256", and the detached signature beside the list. Null: an unsigned list.
        const ReleaseSigning *signing = nullptr;
        QString key_file;       // the signing key's file: never inside OUT_DIR or CLIENT_DIR
        int expires_days = 0;   // > 0, with signing: "expires" that many days from now
    };

    struct Progress
    {
        int files_done = 0;
        int files_total = 0;
        qint64 bytes_done = 0;
    };

    struct Summary
    {
        int files = 0;          // in the list
        qint64 bytes = 0;       // their total size
        int excluded = 0;       // left out by the exclusion rules
        int from_cache = 0;     // digests reused from an earlier run
        int hashed = 0;         // digests taken now
        int placed = 0;         // files linked, cloned or copied into files/
        int cloned = 0;         // of them, reflinks
        int unchanged = 0;      // files already in place
        int removed = 0;        // unpublished files taken out of files/
        qint64 release = 0;     // of a signed list; 0: unsigned
        QString expires;        // of a signed list, when it has one
    };

    // The new list against the one it replaced in OUT_DIR: what a player on the previous release
    // sees change.
    struct ReleaseChanges
    {
        bool previous_list = false; // false: OUT_DIR held no list the launcher could read
        QStringList added;          // paths, in list order
        QStringList changed;
        QStringList removed;
        qint64 download_bytes = 0;  // the added and changed files: what that player downloads
    };

    using ProgressReport = std::function<void(const Progress &)>;

    // The names inside OUT_DIR that mkpatch keeps besides the list.
    static const QString files_folder_name;
    static const QString cache_file_name;
    static const QString lock_file_name;
    static const QString work_folder_name;   // new files until they go into place, old ones until the list does
    static QString signature_file_name();     // the list's detached signature

    explicit PatchPublisher(Options options);

    // While digests are taken, calls `report` on the calling thread about every `interval`, and
    // once when all are taken.
    void set_progress_report(ProgressReport report, std::chrono::milliseconds interval);

    // False when the input was refused or the output could not be written; errors() says why,
    // and the published list is then the one of the last complete run.
    bool publish();

    const Summary &summary() const { return _summary; }
    const ReleaseChanges &release_changes() const { return _release; }
    const QStringList &errors() const { return _errors; }
    // Trouble that leaves the new list complete and served (a cache that could not be saved,
    // unpublished files that could not be removed).
    const QStringList &warnings() const { return _warnings; }

private:
    bool check_folders();
    bool publish_files(const QVector<ClientScanner::Entry> &files, const QString &files_folder);
    // One client file's digest, as digest_ahead() took it.
    struct Read
    {
        std::optional<QString> md5;
        std::optional<QString> sha256;        // when signing
        std::optional<FileVersion> version;   // of the file that was read
        std::optional<FileVersion> version_after;   // of the file at its path once read
        std::int64_t started = 0;             // FileVersion::clock_now() before it was opened
    };
    bool hash(const QStringList &paths, const QVector<qint64> &sizes, QVector<Read> *reads);
    void compare_with_previous_list(const QVector<ListEntry> &entries, const QVector<qint64> &sizes);
    // The previous list's "release": 0 for a list without one, or no list; no value, with the
    // reason in *problem, when a list stands there whose release cannot be read.
    std::optional<qint64> previous_release(QString *problem) const;
    // Puts the new list, and its signature when signing, in place; the old ones stay on failure.
    bool write_list(const QByteArray &text, QString *error);

    Options _options;
    QString _client;   // canonical
    QString _output;   // canonical, or where it will be created
    ProgressReport _report;
    std::chrono::milliseconds _interval{100};
    Summary _summary;
    ReleaseChanges _release;
    QStringList _errors;
    QStringList _warnings;
};
