#pragma once

#include "FileStamp.h"
#include "FileVersion.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The "files" folder the patch server serves: one file at each published relative path. It
// changes in two steps, so that a run that fails leaves it as it was: stage() makes each new file
// in a work folder beside it, then commit() moves them into place, keeping whatever each one
// replaces or pushes out of its way, until finish() (the new list is in place) drops what was kept
// or roll_back() puts it all back. A new file replaces an old one in one rename, so the web server
// never sends a half-written file. The tree belongs to mkpatch: whatever stands in the way of a
// published file, or is no longer published, is removed, and links in it are never followed.
class PublishedTree final
{
public:
    // What the client file held when its digest was taken.
    struct Content
    {
        FileVersion version;  // of the file that was read
        bool settled = false; // FileVersion::settled_before() the read began
        QString md5;
    };

    enum class Placement {
        Unchanged, // already there: the same file, or one that holds the same content
        Linked,    // a hard link to the client's file
        Cloned,    // a reflink: a file of its own that shares the client file's blocks until either is written
        Copied,    // a copy with the client file's modification time
    };

    // hard_links: link where the file system allows it, copy otherwise. false: a file of its own
    // for every path, cloned where the file system can (Btrfs, XFS), copied otherwise, so that
    // writing into the client folder never changes what is served. work_folder must be on the
    // same file system as folder, and is mkpatch's alone.
    PublishedTree(const QString &folder, const QString &work_folder, bool hard_links);
    // Removes the work folder, with whatever is still staged or kept in it.
    ~PublishedTree();
    PublishedTree(const PublishedTree &) = delete;
    PublishedTree &operator=(const PublishedTree &) = delete;

    // The reason given for a client file that changed after its digest was taken.
    static QString changed_while_read(const QString &relative_path);

    // Makes the work folder empty (a leftover of an interrupted run is not published). False on
    // failure, with the reason in *error.
    bool begin(QString *error);

    // The version of the plain file at `relative_path` (links are not followed); no value when
    // there is none.
    std::optional<FileVersion> published_version(const QString &relative_path) const;

    // Prepares the file at `source` (as seen by `stamp`) to go to `relative_path`, leaving the tree
    // as it is. `holds_content`: the file now at that path is known to hold the source's content
    // (see DigestCache::holds()). What is staged is what `content` describes: a source that has
    // changed since it was read fails. No value on failure, with the reason in *error.
    std::optional<Placement> stage(const QString &relative_path, const QByteArray &source,
                                   const FileStamp &stamp, const Content &content, bool holds_content,
                                   QString *error);

    // Moves every staged file into place. False on failure, with the reason in *error; the tree
    // is then part-way and roll_back() must follow.
    bool commit(QString *error);

    // Undoes commit(): the tree as it was before, each replaced file back at its path.
    // Failures are collected in *errors; whatever could not be put back then stays in the work
    // folder.
    void roll_back(QStringList *errors);

    // Once the list that names the new files is in place: drops what commit() kept, removes every
    // file whose relative UTF-8 path is not in `kept`, leftovers of earlier mkpatch versions
    // included, and then every folder left empty. Failures are collected in *errors.
    void finish(const QSet<QByteArray> &kept, QStringList *errors);

    // Files removed by finish(): unpublished ones and those that stood in a published file's way.
    int removed_count() const { return _removed; }

private:
    // One change that commit() made to the tree, and how to undo it.
    struct Step
    {
        enum class Kind {
            MadeFolder, // target is a new folder
            MovedAside, // whatever stood at target is now at aside
            Placed,     // a staged file is at target; what it replaced, if anything, is at aside
        };
        Kind kind;
        QByteArray target;
        QByteArray aside;
        bool unpublished = false; // MovedAside: it stood in a published file's way
    };

    struct StagedFile
    {
        QByteArray relative;
        QByteArray staged;
    };

    bool make_folders(const QByteArray &relative_folder, QString *error);
    bool move_aside(const QByteArray &target, bool unpublished, QString *error);
    bool remove_tree(const QByteArray &absolute, int *files, QString *error);
    // Cloned or Copied. No value on failure, with the reason in *error, or with *changed when the
    // source no longer holds `content`.
    std::optional<Placement> copy_file(const QByteArray &source, const QByteArray &target, const Content &content,
                                       bool *changed, QString *error);
    // Linked, or as copy_file(); no value and no reason when the file system makes no link here.
    std::optional<Placement> link_file(const QByteArray &source, const QByteArray &target, const FileStamp &stamp,
                                       const Content &content, bool *changed, QString *error);
    QByteArray work_name(char kind);
    bool remove_stale_in(const QByteArray &absolute, const QByteArray &relative, const QSet<QByteArray> &kept,
                         QStringList *errors);

    QByteArray _folder;
    QByteArray _work;
    bool _hard_links;
    std::vector<StagedFile> _staged;
    std::vector<Step> _journal;
    int _removed = 0;
    quint64 _work_counter = 0;
    bool _keep_work = false;   // it holds files that roll_back() could not put back
};
