#include "PublishedTree.h"

#include "FileDigest.h"
#include "Md5Hasher.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

namespace {

constexpr std::size_t copy_buffer_size = 1 << 20;

QString error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString describe(const char *what, const QByteArray &path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QFile::decodeName(path), error_text(error));
}

// Closes a descriptor when it leaves scope unless released.
class Descriptor final
{
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

bool read_folder(const QByteArray &absolute, QVector<QByteArray> *names, int *error)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(absolute.constData()));
    if (!dir) {
        *error = errno;
        return false;
    }
    errno = 0;
    while (const dirent *item = readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    *error = errno;
    return *error == 0;
}

} // namespace

PublishedTree::PublishedTree(const QString &folder, const QString &work_folder, bool hard_links)
    : _folder(QFile::encodeName(folder)), _work(QFile::encodeName(work_folder)), _hard_links(hard_links)
{
}

PublishedTree::~PublishedTree()
{
    QString ignored;
    if (!_keep_work)
        remove_tree(_work, nullptr, &ignored);
}

bool PublishedTree::begin(QString *error)
{
    struct stat status {};
    if (lstat(_work.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode) ? !remove_tree(_work, nullptr, error) : ::unlink(_work.constData()) != 0) {
            if (!S_ISDIR(status.st_mode))
                *error = describe("cannot remove", _work, errno);
            return false;
        }
    } else if (errno != ENOENT) {
        *error = describe("cannot inspect", _work, errno);
        return false;
    }
    if (::mkdir(_work.constData(), 0700) != 0) {
        *error = describe("cannot create the folder", _work, errno);
        return false;
    }
    return true;
}

std::optional<FileVersion> PublishedTree::published_version(const QString &relative_path) const
{
    struct stat status {};
    const QByteArray target = _folder + '/' + relative_path.toUtf8();
    if (lstat(target.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileVersion::of_status(status);
}

QString PublishedTree::changed_while_read(const QString &relative_path)
{
    return QStringLiteral("\"%1\": changed while it was read; publish again when the client folder is complete")
        .arg(relative_path);
}

std::optional<PublishedTree::Placement> PublishedTree::stage(const QString &relative_path, const QByteArray &source,
                                                             const FileStamp &stamp, const Content &content,
                                                             bool holds_content, QString *error)
{
    const QByteArray relative = relative_path.toUtf8();
    const QByteArray target = _folder + '/' + relative;
    struct stat status {};
    if (lstat(target.constData(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            FileStamp existing;
            existing.device = static_cast<quint64>(status.st_dev);
            existing.inode = static_cast<quint64>(status.st_ino);
            // A shared inode is the same file; without hard links it is a link to undo. Size and
            // time say nothing of content: a file can be rewritten and given its old time back.
            if (existing.same_file(stamp) ? _hard_links : holds_content)
                return Placement::Unchanged;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        *error = describe("cannot inspect", target, errno);
        return std::nullopt;
    }

    const QByteArray staged = work_name('n');
    std::optional<Placement> placement;
    bool changed = false;
    error->clear();
    if (_hard_links)
        placement = link_file(source, staged, stamp, content, &changed, error);
    if (!placement && !changed && error->isEmpty())
        placement = copy_file(source, staged, content, &changed, error);
    if (changed)
        *error = changed_while_read(relative_path);
    if (placement)
        _staged.push_back(StagedFile{relative, staged});
    return placement;
}

bool PublishedTree::commit(QString *error)
{
    for (const StagedFile &file : _staged) {
        const int slash = file.relative.lastIndexOf('/');
        if (!make_folders(slash < 0 ? QByteArray() : file.relative.left(slash), error))
            return false;
        const QByteArray target = _folder + '/' + file.relative;
        QByteArray replaced;
        struct stat status {};
        if (lstat(target.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) {
                // A folder of the old tree where a file now goes: all of it is unpublished.
                if (!move_aside(target, true, error))
                    return false;
            } else {
                // A second name for the old file keeps it until the list is in place, while the
                // rename below replaces it at its path in one step. Where the file system has no
                // hard links, it is moved aside instead, and its path is empty for that moment.
                replaced = work_name('o');
                if (linkat(AT_FDCWD, target.constData(), AT_FDCWD, replaced.constData(), 0) != 0) {
                    replaced.clear();
                    if (!move_aside(target, false, error))
                        return false;
                }
            }
        } else if (errno != ENOENT) {
            *error = describe("cannot inspect", target, errno);
            return false;
        }
        if (::rename(file.staged.constData(), target.constData()) != 0) {
            *error = describe("cannot move into place", target, errno);
            if (!replaced.isEmpty())
                ::unlink(replaced.constData());
            return false;
        }
        _journal.push_back(Step{Step::Kind::Placed, target, replaced, false});
    }
    _staged.clear();
    return true;
}

void PublishedTree::roll_back(QStringList *errors)
{
    const int errors_before = errors->size();
    for (auto step = _journal.crbegin(); step != _journal.crend(); ++step) {
        switch (step->kind) {
        case Step::Kind::Placed:
            if (step->aside.isEmpty() ? ::unlink(step->target.constData()) != 0
                                      : ::rename(step->aside.constData(), step->target.constData()) != 0)
                errors->append(describe("cannot restore", step->target, errno));
            break;
        case Step::Kind::MovedAside:
            if (::rename(step->aside.constData(), step->target.constData()) != 0)
                errors->append(describe("cannot restore", step->target, errno));
            break;
        case Step::Kind::MadeFolder:
            if (::rmdir(step->target.constData()) != 0)
                errors->append(describe("cannot remove the folder", step->target, errno));
            break;
        }
    }
    _journal.clear();
    // What could not be put back is still in the work folder: it stays there for the operator.
    if (errors->size() > errors_before) {
        _keep_work = true;
        errors->append(
            QStringLiteral("what could not be put back is in %1 until the next run").arg(QFile::decodeName(_work)));
    }
}

void PublishedTree::finish(const QSet<QByteArray> &kept, QStringList *errors)
{
    for (const Step &step : _journal) {
        if (step.kind != Step::Kind::MovedAside || !step.unpublished)
            continue;
        struct stat status {};
        QString error;
        if (lstat(step.aside.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (!remove_tree(step.aside, &_removed, &error))
                errors->append(error);
        } else if (::unlink(step.aside.constData()) == 0) {
            ++_removed;
        } else {
            errors->append(describe("cannot remove", step.aside, errno));
        }
    }
    _journal.clear();
    QString error;
    if (!remove_tree(_work, nullptr, &error))
        errors->append(error);
    remove_stale_in(_folder, QByteArray(), kept, errors);
}

bool PublishedTree::make_folders(const QByteArray &relative_folder, QString *error)
{
    QByteArray absolute = _folder;
    if (relative_folder.isEmpty())
        return true;
    for (const QByteArray &component : relative_folder.split('/')) {
        absolute += '/' + component;
        struct stat status {};
        if (lstat(absolute.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                continue;
            // A file or link of the old tree where a folder now goes: it is unpublished.
            if (!move_aside(absolute, true, error))
                return false;
        } else if (errno != ENOENT) {
            *error = describe("cannot inspect", absolute, errno);
            return false;
        }
        if (::mkdir(absolute.constData(), 0777) != 0) {
            *error = describe("cannot create the folder", absolute, errno);
            return false;
        }
        _journal.push_back(Step{Step::Kind::MadeFolder, absolute, QByteArray(), false});
    }
    return true;
}

bool PublishedTree::move_aside(const QByteArray &target, bool unpublished, QString *error)
{
    const QByteArray aside = work_name('o');
    if (::rename(target.constData(), aside.constData()) != 0) {
        *error = describe("cannot move aside", target, errno);
        return false;
    }
    _journal.push_back(Step{Step::Kind::MovedAside, target, aside, unpublished});
    return true;
}

// Counts the files it removes in *files, when given. A folder that is not there is no failure.
bool PublishedTree::remove_tree(const QByteArray &absolute, int *files, QString *error)
{
    QVector<QByteArray> names;
    int failure = 0;
    if (!read_folder(absolute, &names, &failure)) {
        if (failure == ENOENT)
            return true;
        *error = describe("cannot list", absolute, failure);
        return false;
    }
    for (const QByteArray &name : qAsConst(names)) {
        const QByteArray child = absolute + '/' + name;
        struct stat status {};
        if (lstat(child.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (!remove_tree(child, files, error))
                return false;
        } else if (::unlink(child.constData()) != 0) {
            *error = describe("cannot remove", child, errno);
            return false;
        } else if (files != nullptr) {
            ++*files;
        }
    }
    if (::rmdir(absolute.constData()) != 0) {
        *error = describe("cannot remove the folder", absolute, errno);
        return false;
    }
    return true;
}

// A digest read from a settled version describes that version's content for as long as the file
// keeps it (FileVersion::settled_before()): the same version before and after a copy is then the
// content that was hashed. A version read too soon after its last change proves nothing, so what
// is staged is hashed once more and held against the digest.

std::optional<PublishedTree::Placement> PublishedTree::link_file(const QByteArray &source, const QByteArray &target,
                                                                 const FileStamp &stamp, const Content &content,
                                                                 bool *changed, QString *error)
{
    // The link itself gives the file a new change time: the version is taken before it, and
    // afterwards only what a link leaves alone (the file, its size and last write) is compared.
    struct stat status {};
    if (::stat(source.constData(), &status) != 0) {
        *error = describe("cannot read", source, errno);
        return std::nullopt;
    }
    *changed = FileVersion::of_status(status) != content.version;
    if (*changed)
        return std::nullopt;
    if (linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0)
        return std::nullopt;   // no link here: a copy instead
    struct stat linked {};
    const bool same = lstat(target.constData(), &linked) == 0 && FileStamp::of(linked).same_file_and_data(stamp)
                      && (content.settled || calc_md5(QFile::decodeName(target)) == content.md5);
    if (same)
        return Placement::Linked;
    ::unlink(target.constData());
    *changed = true;
    return std::nullopt;
}

std::optional<PublishedTree::Placement> PublishedTree::copy_file(const QByteArray &source, const QByteArray &target,
                                                                 const Content &content, bool *changed,
                                                                 QString *error)
{
    Descriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        *error = describe("cannot read", source, errno);
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(in.get(), &status) != 0) {
        *error = describe("cannot read", source, errno);
        return std::nullopt;
    }
    *changed = FileVersion::of_status(status) != content.version;
    if (*changed)
        return std::nullopt;
    Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        *error = describe("cannot create", target, errno);
        return std::nullopt;
    }
    const auto fail = [&](const char *what, const QByteArray &path) -> std::optional<Placement> {
        *error = describe(what, path, errno);
        ::unlink(target.constData());
        return std::nullopt;
    };

    // A clone costs no time or space, and later writes to either file stay in that file. Where
    // the file system cannot clone (another file system, ext4, tmpfs) the target is still empty
    // and the bytes are copied.
#ifdef FICLONE
    const bool cloned = ::ioctl(out.get(), FICLONE, in.get()) == 0;
#else
    const bool cloned = false;
#endif
    const std::unique_ptr<char[]> buffer(cloned ? nullptr : new char[copy_buffer_size]);
    Md5Hasher hasher;
    while (!cloned) {
        const ssize_t got = ::read(in.get(), buffer.get(), copy_buffer_size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("cannot read", source);
        if (got == 0)
            break;
        if (!content.settled)
            hasher.add(buffer.get(), static_cast<std::size_t>(got));
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer.get() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return fail("cannot write", target);
            written += put;
        }
    }
    struct stat after {};
    *changed = fstat(in.get(), &after) != 0 || FileVersion::of_status(after) != content.version
               || (!content.settled
                   && (cloned ? calc_md5(QFile::decodeName(target)) : hasher.hex_digest()) != content.md5);
    if (*changed) {
        ::unlink(target.constData());
        return std::nullopt;
    }
    // The copy carries the client file's time: what the web server gives as the file's date.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (futimens(out.get(), times) != 0)
        return fail("cannot set the time of", target);
    // Durable before it replaces the old copy: a crash must not leave an empty file in its place.
    if (fsync(out.get()) != 0)
        return fail("cannot write", target);
    if (::close(out.release()) != 0)
        return fail("cannot write", target);
    return cloned ? Placement::Cloned : Placement::Copied;
}

// Names in the work folder, unique within the run: 'n' for new files, 'o' for old ones kept.
QByteArray PublishedTree::work_name(char kind)
{
    return _work + '/' + kind + QByteArray::number(++_work_counter);
}

// Returns whether the folder is empty afterwards.
bool PublishedTree::remove_stale_in(const QByteArray &absolute, const QByteArray &relative,
                                    const QSet<QByteArray> &kept, QStringList *errors)
{
    QVector<QByteArray> names;
    int failure = 0;
    if (!read_folder(absolute, &names, &failure)) {
        errors->append(describe("cannot list", absolute, failure));
        return false;
    }
    int left = names.size();
    for (const QByteArray &name : qAsConst(names)) {
        const QByteArray child = absolute + '/' + name;
        const QByteArray child_relative = relative.isEmpty() ? name : relative + '/' + name;
        struct stat status {};
        if (lstat(child.constData(), &status) != 0) {
            if (errno == ENOENT)
                --left;
            else
                errors->append(describe("cannot inspect", child, errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (remove_stale_in(child, child_relative, kept, errors)) {
                if (::rmdir(child.constData()) == 0)
                    --left;
                else
                    errors->append(describe("cannot remove the folder", child, errno));
            }
        } else if (!kept.contains(child_relative)) {
            if (::unlink(child.constData()) == 0) {
                --left;
                ++_removed;
            } else {
                errors->append(describe("cannot remove", child, errno));
            }
        }
    }
    return left == 0;
}
