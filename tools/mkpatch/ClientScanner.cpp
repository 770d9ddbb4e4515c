/*
 * Walks a folder tree with POSIX calls, sorts its entries into published, excluded and refused,
 * then compares the accepted files with one another. scan() empties the results of an earlier run;
 * scan_folder() and take_entry() then call each other down the tree and fill the same three
 * members. A refusal is recorded and the walk goes on, so one run can report many problems. Paths
 * stay raw bytes for the system calls and become QString only once they are known to survive the
 * conversion.
 */
#include "ClientScanner.h"

#include "PatchList.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A name is taken only when it is UTF-8 that decodes and encodes back to the same bytes:
// anything else would reach the list as a different name.
bool is_strict_utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// For messages: the bytes as UTF-8 where they are valid, "\xNN" where they are not.
QString printable(const QByteArray &bytes)
{
    if (is_strict_utf8(bytes))
        return QString::fromUtf8(bytes);
    // One bad byte makes every byte outside printable ASCII an escape, valid sequences included:
    // C3 A9 FF becomes \xC3\xA9\xFF.
    QString text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f)
            text += QLatin1Char(byte);
        else
            text += QLatin1String("\\x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return text;
}

QString kind_of_special(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

QString error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

} // namespace

ClientScanner::ClientScanner(const QString &client_folder, const ExcludeRules &rules)
    : _client_folder(client_folder), _client_bytes(QFile::encodeName(client_folder)), _rules(rules)
{
}

bool ClientScanner::scan()
{
    _files.clear();
    _problems.clear();
    _excluded = 0;
    scan_folder(_client_bytes, QByteArray());
    // QString's own order goes by UTF-16 units and would differ: U+1F600 begins with D83D and
    // sorts before U+FF5E there, but after it as bytes (F0 against EF).
    std::sort(_files.begin(), _files.end(), [](const Entry &a, const Entry &b) {
        return a.path.toUtf8() < b.path.toUtf8();
    });
    // Needs the sorted list, so that the same one of two clashing files is named first each time,
    // and must precede the sort of _problems, to which it adds.
    check_case_collisions();
    std::sort(_problems.begin(), _problems.end());
    return _problems.isEmpty();
}

void ClientScanner::scan_folder(const QByteArray &absolute, const QByteArray &relative)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(absolute.constData()));
    if (!dir) {
        refuse(relative, QStringLiteral("the folder cannot be listed: %1").arg(error_text(errno)));
        return;
    }
    QVector<QByteArray> names;
    // readdir() returns null both at the end and on an error; only errno tells them apart, and
    // only if it was zero before.
    errno = 0;
    while (const dirent *item = readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    if (errno != 0) {
        // A listing that breaks off refuses the folder as a whole; the names read so far are
        // dropped.
        refuse(relative, QStringLiteral("the folder cannot be listed: %1").arg(error_text(errno)));
        return;
    }
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        const QByteArray child_relative = relative.isEmpty() ? name : relative + '/' + name;
        take_entry(absolute + '/' + name, child_relative);
    }
}

void ClientScanner::take_entry(const QByteArray &absolute, const QByteArray &relative)
{
    // This comes before the exclude rules, so a pattern cannot leave out a badly encoded name
    // itself, only a folder above it.
    if (!is_strict_utf8(relative)) {
        refuse(relative, QStringLiteral("the name is not valid UTF-8"));
        return;
    }
    const QString path = QString::fromUtf8(relative);
    // An excluded entry skips the checks below, so its name may be one Windows cannot hold. An
    // excluded folder is not entered and counts as one, whatever it contains.
    if (_rules.excludes(path)) {
        ++_excluded;
        return;
    }

    struct stat status {};
    // lstat() describes a link itself; stat() would hide it, and linked folders would be walked.
    if (lstat(absolute.constData(), &status) != 0) {
        refuse(relative, error_text(errno));
        return;
    }
    // Only the last part needs the Windows check, as the folders above passed it before they were
    // entered. Without a slash lastIndexOf() gives -1 and mid(0) keeps the whole path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The launcher's own rules first: their reasons are the more exact ones.
    QString reason = path_problem(_client_folder, path);
    if (reason.isEmpty())
        reason = windows_name_problem(name);
    if (!reason.isEmpty()) {
        refuse(relative, reason);
        return;
    }

    if (S_ISDIR(status.st_mode)) {
        scan_folder(absolute, relative);
        return;
    }
    if (S_ISLNK(status.st_mode)) {
        // realpath() allocates the result when given a null buffer, so it is released with free().
        // It fails for a missing target and for links that form a loop.
        const std::unique_ptr<char, decltype(&std::free)> target(realpath(absolute.constData(), nullptr),
                                                                  &std::free);
        if (!target) {
            refuse(relative, QStringLiteral("a symbolic link that leads nowhere (%1)").arg(error_text(errno)));
            return;
        }
        const QByteArray target_bytes(target.get());
        // The added slash keeps a sibling out: with the client at /srv/game, the target
        // /srv/game-old/a has the same beginning but is not inside.
        if (!target_bytes.startsWith(_client_bytes + '/')) {
            refuse(relative, QStringLiteral("a symbolic link that leads outside the client folder, to %1")
                                 .arg(printable(target_bytes)));
            return;
        }
        // Follows the link and overwrites the link's own status, so that the stamp and version
        // stored below are the target's.
        if (stat(absolute.constData(), &status) != 0) {
            refuse(relative, error_text(errno));
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            refuse(relative, QStringLiteral("a symbolic link to a folder; linked folders are not followed "
                                            "(put the folder itself there, or exclude the link)"));
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            refuse(relative, QStringLiteral("a symbolic link to %1").arg(kind_of_special(status.st_mode)));
            return;
        }
    } else if (!S_ISREG(status.st_mode)) {
        refuse(relative, QStringLiteral("%1; only regular files can be published")
                             .arg(kind_of_special(status.st_mode)));
        return;
    }
    _files.append(Entry{path, FileStamp::of(status), FileVersion::of_status(status)});
}

void ClientScanner::refuse(const QByteArray &relative, const QString &reason)
{
    const QString where = relative.isEmpty() ? QStringLiteral(".") : printable(relative);
    _problems.append(QStringLiteral("\"%1\": %2").arg(where, reason));
}

// Windows folds case when it looks names up: two paths that differ only in case would be one
// file on a player's system, and a file would stand where another path needs a folder.
void ClientScanner::check_case_collisions()
{
    // Filled from all files before any is tested, since a file can sort ahead of the folder it
    // clashes with. Folders that differ only in case are not reported: "Data/a" and "data/b" share
    // one key.
    QHash<QString, QString> folders; // folded folder path -> one spelling of it
    for (const Entry &entry : qAsConst(_files)) {
        int slash = entry.path.indexOf(QLatin1Char('/'));
        while (slash >= 0) {
            const QString folder = entry.path.left(slash);
            folders.insert(folder.toCaseFolded(), folder);
            slash = entry.path.indexOf(QLatin1Char('/'), slash + 1);
        }
    }
    QHash<QString, QString> seen; // folded file path -> first file of that spelling
    for (const Entry &entry : qAsConst(_files)) {
        const QString folded = entry.path.toCaseFolded();
        const auto file = seen.constFind(folded);
        if (file != seen.constEnd()) {
            refuse(entry.path.toUtf8(), QStringLiteral("on Windows it is the same file as \"%1\" (names differ only "
                                                       "in case)").arg(file.value()));
            // The first spelling stays in seen, so a third file is reported against the first too.
            continue;
        }
        seen.insert(folded, entry.path);
        const auto folder = folders.constFind(folded);
        if (folder != folders.constEnd()) {
            refuse(entry.path.toUtf8(), QStringLiteral("on Windows it has the name of the folder \"%1\" (names "
                                                       "differ only in case)").arg(folder.value()));
        }
    }
}

QString ClientScanner::path_problem(const QString &client_folder, const QString &relative_path)
{
    if (relative_path.contains(QLatin1Char('\\')))
        return QStringLiteral("the name contains \"\\\", which the launcher reads as a folder separator");
    if (relative_path.size() >= 2 && relative_path.at(1) == QLatin1Char(':'))
        return QStringLiteral("the path begins like a drive name (\"%1\"), which the launcher refuses")
            .arg(relative_path.left(2));
    const std::optional<QString> placed = resolve_entry_path(client_folder, relative_path);
    if (!placed)
        return QStringLiteral("the launcher's path rules refuse this path");
    // Both sides are cleaned so that a mere difference in spelling, such as a doubled slash, does
    // not count as another place.
    if (QDir::cleanPath(*placed) != QDir::cleanPath(client_folder + QLatin1Char('/') + relative_path))
        return QStringLiteral("the launcher would place this path at another file (%1)").arg(*placed);
    return {};
}

QString ClientScanner::windows_name_problem(const QString &name)
{
    static const QLatin1String forbidden("<>:\"|?*\\");
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("the name contains a control character, which Windows does not allow in names");
        if (forbidden.contains(c))
            return QStringLiteral("the name contains \"%1\", which Windows does not allow in names").arg(c);
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("the name ends with a dot or a space, which Windows drops");
    // Device names stay devices on Windows whatever extension follows them.
    const QString base = name.left(name.indexOf(QLatin1Char('.'))).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    // COM1 to COM9 and LPT1 to LPT9 count; COM0 and COM10 pass. For "com1.tar.gz" base is "COM1",
    // and for a name without a dot left(-1) returns the whole name.
    const bool numbered = base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
                          && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
    if (devices.contains(base) || numbered)
        return QStringLiteral("\"%1\" is a device name on Windows").arg(base);
    return {};
}
