/*
 * Checks the mkpatch program from the outside: tests fill client folders in temporary folders of
 * their own, publish them, and compare the exit code, the messages, the list and the files/ tree
 * with what they expect. Where a test has to step in during a run or read structured results, it
 * drives PatchPublisher in-process instead of the binary. snapshot() shows that a folder was left
 * alone, served_files() and read_list() show what a player would get, and inode numbers tell a
 * hard link from a copy. No state passes from one test to another.
 */
#include "PatchList.h"
#include "PatchPublisher.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a prefix for file_url() to build on; nothing here connects to it.
const QString base = QStringLiteral("https://quorvane.example/patch");

qint64 mtime_ns(const QString &path)
{
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Seconds and nanoseconds go into one number, so that a stamp can be kept, shifted and set
    // again without loss: 2 s and 5 ns give 2000000005. A path that stat() cannot reach gives -1.
    return static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

bool set_mtime_ns(const QString &path, qint64 nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, and the seconds beside it are ignored. Only the
    // modification time is set, but the kernel moves the change time to now as a side effect, and
    // no call can set that back; the digest cache test rests on this.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

quint64 inode_of(const QString &path)
{
    struct stat status {};
    // lstat() does not follow links, so a symbolic link gives its own inode and not its target's.
    // 0 stands for failure, which means that two missing files compare as equal: check for 0
    // before trusting a match.
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? static_cast<quint64>(status.st_ino) : 0;
}

struct DirCloser
{
    // unique_ptr does not call its deleter for a null pointer, so a failed opendir() does not
    // reach closedir().
    void operator()(DIR *dir) const { closedir(dir); }
};

// Whether a snapshot holds the times of folders: they change whenever an entry comes or goes, even
// when the same entries are back in the end.
enum class FolderTimes { Kept, Left };

// Everything under a folder, by raw relative name (names that are not UTF-8 included): kind,
// size, modification time, link target and, for files, a digest of the content.
void snapshot_into(const QByteArray &root, const QByteArray &relative, FolderTimes folder_times,
                   QMap<QByteArray, QByteArray> *out)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
    // A folder that is missing or cannot be opened adds nothing, so the snapshot of an output
    // folder that does not exist yet is an empty map and not an error.
    if (!dir)
        return;
    while (const dirent *item = readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray absolute = root + '/' + child;
        struct stat status {};
        // Links are described, not followed: a link that leads out of the tree or back into it
        // neither widens the snapshot nor makes the recursion endless.
        lstat(absolute.constData(), &status);
        // The mode in octal carries the kind as well as the permissions: a plain file may begin
        // with 100644, a folder with 40755. A file that became a folder thus shows as a difference
        // even when the name is the same.
        QByteArray line = QByteArray::number(status.st_mode, 8);
        if (!S_ISDIR(status.st_mode) || folder_times == FolderTimes::Kept)
            line += ' ' + QByteArray::number(qint64(status.st_size)) + ' ' + QByteArray::number(qint64(status.st_mtim.tv_sec))
                    + '.' + QByteArray::number(qint64(status.st_mtim.tv_nsec));
        if (S_ISLNK(status.st_mode)) {
            char target[4096] = {};
            // One byte of the buffer is held back, so the target stays terminated. If readlink()
            // fails with -1, QByteArray measures the zeroed buffer itself and gets an empty
            // target.
            line += " -> " + QByteArray(target, int(readlink(absolute.constData(), target, sizeof target - 1)));
        } else if (S_ISREG(status.st_mode)) {
            // Only regular files are read. Opening a named pipe for reading would block until a
            // writer came, and one of the refusal cases puts a pipe into the client folder.
            line += ' ' + QCryptographicHash::hash(read_file(QFile::decodeName(absolute)), QCryptographicHash::Md5).toHex();
        }
        out->insert(child, line);
        if (S_ISDIR(status.st_mode))
            snapshot_into(root, child, folder_times, out);
    }
}

QMap<QByteArray, QByteArray> snapshot(const QString &root, FolderTimes folder_times = FolderTimes::Kept)
{
    // Two snapshots are equal only when they hold the same names with the same lines, so one
    // comparison covers entries added, removed, rewritten, touched or given other permissions.
    QMap<QByteArray, QByteArray> result;
    snapshot_into(QFile::encodeName(root), QByteArray(), folder_times, &result);
    return result;
}

// The files tree as the web server serves it: relative path -> content.
QMap<QString, QByteArray> served_files(const QString &out)
{
    QMap<QString, QByteArray> files;
    const QString root = out + QStringLiteral("/files");
    // Hidden entries are included on purpose: a temporary file left under a name with a leading
    // dot would show up as an extra key. Folders are not reported, so an empty folder left behind
    // has to be looked for separately.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), read_file(path));
    }
    return files;
}

// The list read the way the launcher reads it: path -> md5, in list order.
QVector<QPair<QString, QString>> read_list(const QString &out)
{
    QVector<QPair<QString, QString>> entries;
    const std::optional<QJsonValue> document = parse_patch_list(read_file(out + QStringLiteral("/patch_list.json")));
    // A list that is missing or does not parse gives no entries, so tests that expect entries fail
    // on the comparison. An entry without a usable digest is kept with an empty one, which matches
    // no real MD5.
    if (!document)
        return entries;
    for (const QJsonValue &element : patch_list_files(*document))
        entries.append({entry_path(element), entry_md5(element).value_or(QString())});
    return entries;
}

QString list_md5(const QString &out, const QString &path)
{
    // Gives the digest of the first entry with exactly this path, or an empty string when the path
    // is not listed, so a missing entry fails a comparison with a real digest.
    for (const auto &entry : read_list(out)) {
        if (entry.first == path)
            return entry.second;
    }
    return {};
}

// Longer than the launcher allows for coarse time stamps: files older than this count as settled,
// so their digests are kept for the next run.
constexpr unsigned long kSettleMs = 3200;

// A publishing run's summary: digests from the cache, digests taken, files placed, files unchanged.
using RunCounts = QVector<int>;

RunCounts run_counts(const ToolRun &run)
{
    // The part about reflinks depends on the file system, so it is optional and its number is not
    // captured; the four groups keep their places either way. "(3 digests from the cache, 0
    // hashed; 0 files placed, 3 unchanged)" gives {3, 0, 0, 3}.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\((\d+) digests from the cache, (\d+) hashed; (\d+) files placed(?: \(\d+ as reflinks\))?, (\d+) unchanged)"));
    const QRegularExpressionMatch match = pattern.match(run.out);
    RunCounts counts;
    // Without a match the loop is not entered and the result is empty, so a run that failed or
    // changed its wording cannot equal four expected numbers.
    for (int i = 1; match.hasMatch() && i <= 4; ++i)
        counts.append(match.captured(i).toInt());
    return counts;
}

ToolRun mkpatch(const QStringList &arguments, qint64 write_limit = -1)
{
    // MKPATCH_BINARY has to be defined by the build as a string literal, since QStringLiteral
    // takes nothing else.
    return run_tool(QStringLiteral(MKPATCH_BINARY), arguments, write_limit);
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data is not a test
// itself: it fills the rows for the slot of the same name without the ending, which then runs once
// per row. QVERIFY and QCOMPARE leave only the function they stand in, so the helpers above return
// values and leave the checking to the test bodies.
class TestMkpatch final : public QObject
{
    Q_OBJECT

private slots:
    void publishes_client_folder();
    void leaves_out_players_files_and_excludes();
    void publishes_link_to_file_inside_as_file();
    void refuses_what_launcher_cannot_take_data();
    void refuses_what_launcher_cannot_take();
    void refuses_nested_folders_data();
    void refuses_nested_folders();
    void digest_cache_goes_by_file_version();
    void publishes_what_it_read_data();
    void publishes_what_it_read();
    void failed_run_leaves_output_as_it_was_data();
    void failed_run_leaves_output_as_it_was();
    void updates_files_tree_data();
    void updates_files_tree();
    void copy_over_client_folder_data();
    void copy_over_client_folder();
    void sums_up_release();
    void command_line_data();
    void command_line();
};

// Publishes a folder of awkward names and follows them through the whole chain: the list must hold
// them in the right order, files/ must hold the same bytes, the launcher's path check must accept
// them, and the address it would request must lead back to the same file.
void TestMkpatch::publishes_client_folder()
{
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    // UTF-16 and UTF-8 order differ between U+FF21 and a character beyond U+FFFF: the list
    // follows the bytes of UTF-8.
    const QMap<QString, QByteArray> published{
        {QStringLiteral("Quorvane.exe"), QByteArrayLiteral("MZ game")},
        {QStringLiteral("B.txt"), QByteArrayLiteral("capital sorts first")},
        {QStringLiteral("data/maps/zone 1.dat"), QByteArray(100000, 'z')},
        {QStringLiteral("lib/caf\u00e9.dat"), QByteArrayLiteral("accent")},
        {QStringLiteral("empty.bin"), QByteArray()},
        {QStringLiteral("pack/a+b&c%.eix"), QByteArrayLiteral("signs")},
        {QStringLiteral("sub/velkar.cfg"), QByteArrayLiteral("not the player's own file")},
        {QString::fromUtf8("\xef\xbc\xa1.dat"), QByteArrayLiteral("fullwidth A")},
        {QString::fromUtf8("\xf0\x9f\x94\xa5.dat"), QByteArrayLiteral("fire")},
    };
    for (auto it = published.constBegin(); it != published.constEnd(); ++it)
        QVERIFY(write_file(client + QLatin1Char('/') + it.key(), it.value()));
    // Taken after the last write and compared at the end: publishing may read the client folder
    // but must not change a name, a mode, a time or a byte in it.
    const auto before = snapshot(client);

    const ToolRun run = mkpatch({client, out});
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.contains(QStringLiteral("published 9 files")), qPrintable(run.out));

    const QByteArray text = read_file(out + QStringLiteral("/patch_list.json"));
    QVERIFY(text.startsWith('{')); // no byte-order mark
    QStringList order = published.keys();
    // QMap hands out its keys in UTF-16 order, where U+1F525 starts with the unit D83D and comes
    // before FF21. In UTF-8 the first bytes are F0 and EF, so the two names change places. Without
    // this sort the expected array would have them the wrong way round.
    std::sort(order.begin(), order.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QJsonArray files;
    for (const QString &path : order)
        files.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("md5"), md5_hex(published[path])}});
    // Array order counts in this comparison, and so would an extra member beside "files" or inside
    // an entry: the list must be exactly this.
    QCOMPARE(QJsonDocument::fromJson(text).object(), (QJsonObject{{QStringLiteral("files"), files}}));
    QCOMPARE(read_list(out).size(), published.size()); // the launcher's own reader takes it

    QCOMPARE(served_files(out), published);
    for (const QString &path : order) {
        const std::optional<QString> placed = resolve_entry_path(client, path);
        QVERIFY2(placed, qPrintable(path));
        QCOMPARE(QDir::cleanPath(*placed), QDir::cleanPath(client + QLatin1Char('/') + path));
        // What the launcher requests is what a web server serving OUT_DIR finds under files/.
        const QString url = file_url(base, path);
        QVERIFY(url.startsWith(base + QStringLiteral("/files/")));
        // The 7 is the length of "/files/", so what remains is the encoded relative path. Decoding
        // leaves a plus sign alone, so "pack/a+b&c%.eix" comes back whole only if its percent sign
        // was itself encoded.
        const QString served = QUrl::fromPercentEncoding(url.mid(base.size() + 7).toLatin1());
        QCOMPARE(read_file(out + QStringLiteral("/files/") + served), published[path]);
    }
    QCOMPARE(snapshot(client), before);
}

// Sorts out which files stay unpublished without being asked, and how far the --exclude patterns
// reach. Each file holds its own path as content.
void TestMkpatch::leaves_out_players_files_and_excludes()
{
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    for (const QString &path : {QStringLiteral("velkar.cfg"), QStringLiteral("Velkar.CFG.tmp"),
                                QStringLiteral("QuorvaneLauncher"), QStringLiteral("QuorvaneLauncher.exe"),
                                QStringLiteral("game.log"), QStringLiteral("logs/deep/old.log"),
                                QStringLiteral("screenshots/shot1.png"), QStringLiteral("screenshots/2024/shot2.png"),
                                QStringLiteral("keep/screenshots/map.png"), QStringLiteral("data/file.dat"),
                                QStringLiteral("cache/x.bin"), QStringLiteral("data/velkar.cfg")})
        QVERIFY(write_file(client + QLatin1Char('/') + path, path.toUtf8()));
    // An excluded folder is not entered: what it holds cannot stop the run.
    QVERIFY(mkfifo(QFile::encodeName(client + QStringLiteral("/cache/pipe")).constData(), 0644) == 0);

    const ToolRun run = mkpatch({QStringLiteral("--exclude"), QStringLiteral("*.log"), QStringLiteral("--exclude"),
                                  QStringLiteral("screenshots/*"), QStringLiteral("--exclude"), QStringLiteral("cache"),
                                  client, out});
    QCOMPARE(run.exit_code, 0);
    QStringList listed;
    for (const auto &entry : read_list(out))
        listed.append(entry.first);
    QCOMPARE(listed, (QStringList{QStringLiteral("Velkar.CFG.tmp"), QStringLiteral("data/file.dat"),
                                  QStringLiteral("data/velkar.cfg"), QStringLiteral("keep/screenshots/map.png")}));
    // The keys come in UTF-16 order and the list in UTF-8 order; for plain ASCII names like these
    // the two agree, so they can be compared directly.
    QCOMPARE(served_files(out).keys(), listed);
}

void TestMkpatch::publishes_link_to_file_inside_as_file()
{
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/data/real.dat"), QByteArrayLiteral("real content")));
    QVERIFY(QFile::link(QStringLiteral("data/real.dat"), client + QStringLiteral("/alias.dat")));
    QVERIFY(QDir().mkpath(client + QStringLiteral("/sub")));
    // A relative target is read from the folder that holds the link: from sub/, "../data/real.dat"
    // is data/real.dat, still inside the client although the text begins with "..".
    QVERIFY(QFile::link(QStringLiteral("../data/real.dat"), client + QStringLiteral("/sub/up.dat")));

    QCOMPARE(mkpatch({client, out}).exit_code, 0);
    const QString digest = md5_hex(QByteArrayLiteral("real content"));
    // The links are listed under their own names with the digest of the content they lead to, so a
    // player gets three independent files.
    QCOMPARE(read_list(out), (QVector<QPair<QString, QString>>{{QStringLiteral("alias.dat"), digest},
                                                                {QStringLiteral("data/real.dat"), digest},
                                                                {QStringLiteral("sub/up.dat"), digest}}));
    const QFileInfo served(out + QStringLiteral("/files/alias.dat"));
    // read_file() would follow a link and still return the right bytes, so the kind of the served
    // entry needs a check of its own.
    QVERIFY(!served.isSymLink());
    QCOMPARE(read_file(served.filePath()), QByteArrayLiteral("real content"));
}

// The ways in which a client folder can hold something the tool must refuse; each value has a row
// with its expected message and a case that creates it.
enum class Bad {
    LinkOutside,
    DanglingLink,
    LinkToFolder,
    Backslash,
    DriveName,
    NotUtf8,
    Fifo,
    CaseTwins,
    DeviceName,
    TrailingDot,
};
// QtTest carries column values through the meta-type system, so this must come before the first
// addColumn<Bad>().
Q_DECLARE_METATYPE(Bad)

void TestMkpatch::refuses_what_launcher_cannot_take_data()
{
    // The reasons are compared as part of the error output, so the quoting counts too: the byte FF
    // must appear as the four characters \xFF. Of the two names that differ in case, keep.dat is
    // reported against Keep.dat, the one that comes first in byte order (K is 4B, k is 6B).
    QTest::addColumn<Bad>("bad");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link out of the folder") << Bad::LinkOutside << QStringLiteral("\"evil\": a symbolic link that leads outside");
    QTest::newRow("dangling link") << Bad::DanglingLink << QStringLiteral("\"evil\": a symbolic link that leads nowhere");
    QTest::newRow("link to a folder") << Bad::LinkToFolder << QStringLiteral("\"evil\": a symbolic link to a folder");
    QTest::newRow("backslash") << Bad::Backslash << QStringLiteral("\"data/a\\b.dat\": the name contains \"\\\"");
    QTest::newRow("drive name") << Bad::DriveName << QStringLiteral("\"C:x\": the path begins like a drive name");
    QTest::newRow("not UTF-8") << Bad::NotUtf8 << QStringLiteral("\"bad\\xFF.dat\": the name is not valid UTF-8");
    QTest::newRow("named pipe") << Bad::Fifo << QStringLiteral("\"data/pipe\": a named pipe");
    QTest::newRow("names differing in case") << Bad::CaseTwins << QStringLiteral("\"data/keep.dat\": on Windows it is the same file as \"data/Keep.dat\"");
    QTest::newRow("device name") << Bad::DeviceName << QStringLiteral("\"data/con.txt\": \"CON\" is a device name");
    QTest::newRow("trailing dot") << Bad::TrailingDot << QStringLiteral("\"data/x.\": the name ends with a dot");
}

// Publishes a good release, adds one bad entry, publishes again, and expects an error that leaves
// both the earlier release and the client as they were.
void TestMkpatch::refuses_what_launcher_cannot_take()
{
    QFETCH(Bad, bad);
    QFETCH(QString, reason);
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/data/keep.dat"), QByteArrayLiteral("keep")));
    // Gives the outside link a real target next to the client folder, so that it is refused for
    // where it leads and not for leading nowhere.
    QVERIFY(write_file(temp.path() + QStringLiteral("/outside.dat"), QByteArrayLiteral("secret")));
    QCOMPARE(mkpatch({client, out}).exit_code, 0);
    const QByteArray old_list = read_file(out + QStringLiteral("/patch_list.json"));
    const auto old_files = served_files(out);

    // A failing check returns from the test at once, so the removal hangs on a destructor. The
    // object is declared after the temporary folder and is therefore destroyed before it, which
    // leaves that folder free to be removed. In rows that set no path it does nothing.
    struct RemoveOnExit
    {
        QByteArray path;
        ~RemoveOnExit()
        {
            if (!path.isEmpty())
                ::unlink(path.constData());
        }
    } not_utf8;
    const QByteArray evil = QFile::encodeName(client + QStringLiteral("/evil"));
    const QByteArray data = QFile::encodeName(client + QStringLiteral("/data/"));
    switch (bad) {
    case Bad::LinkOutside:
        QCOMPARE(symlink("../outside.dat", evil.constData()), 0);
        break;
    case Bad::DanglingLink:
        QCOMPARE(symlink("data/missing.dat", evil.constData()), 0);
        break;
    case Bad::LinkToFolder:
        QCOMPARE(symlink("data", evil.constData()), 0);
        break;
    case Bad::Backslash:
        QVERIFY(write_file(client + QStringLiteral("/data/a\\b.dat"), "x"));
        break;
    case Bad::DriveName:
        // Only at the very start of a path can "C:" be read as a drive, so this file has to lie at
        // the top of the client.
        QVERIFY(write_file(client + QStringLiteral("/C:x"), "x"));
        break;
    case Bad::NotUtf8: {
        // QTemporaryDir cannot see such a name to remove it.
        not_utf8.path = QFile::encodeName(client).append("/bad\xff.dat");
        // The name is passed as raw bytes: a lone FF is no valid UTF-8 and would not survive a
        // trip through QString.
        const int fd = ::open(not_utf8.path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        break;
    }
    case Bad::Fifo:
        QCOMPARE(mkfifo((data + "pipe").constData(), 0644), 0);
        break;
    case Bad::CaseTwins:
        // This needs a file system that tells upper from lower case. On one that does not, it
        // would rewrite keep.dat and there would be no pair to refuse.
        QVERIFY(write_file(client + QStringLiteral("/data/Keep.dat"), "twin"));
        break;
    case Bad::DeviceName:
        QVERIFY(write_file(client + QStringLiteral("/data/con.txt"), "x"));
        break;
    case Bad::TrailingDot:
        QVERIFY(write_file(client + QStringLiteral("/data/x."), "x"));
        break;
    }
    // A good file beside the bad one: if the tool merely skipped what it cannot take, this file
    // would turn up in the list and under files/ and fail the comparisons below.
    QVERIFY(write_file(client + QStringLiteral("/data/new.dat"), QByteArrayLiteral("would be published")));
    const auto before = snapshot(client);

    const ToolRun run = mkpatch({client, out});
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(read_file(out + QStringLiteral("/patch_list.json")), old_list);
    QCOMPARE(served_files(out), old_files);
    QCOMPARE(snapshot(client), before);
}

void TestMkpatch::refuses_nested_folders_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("out");
    // The names are relative to the temporary folder. A comparison of plain text would catch the
    // first row but not the last two forms of trouble: "game/." needs cleaning, and "link/patch"
    // needs the link resolved although "patch" itself does not exist yet.
    QTest::newRow("output inside the client") << QStringLiteral("game") << QStringLiteral("game/patch");
    QTest::newRow("output is the client") << QStringLiteral("game") << QStringLiteral("game/.");
    QTest::newRow("client inside the output") << QStringLiteral("www/game") << QStringLiteral("www");
    QTest::newRow("output inside through a link") << QStringLiteral("game") << QStringLiteral("link/patch");
}

void TestMkpatch::refuses_nested_folders()
{
    QFETCH(QString, client);
    QFETCH(QString, out);
    QTemporaryDir temp;
    QVERIFY(write_file(temp.filePath(client) + QStringLiteral("/file.dat"), "x"));
    // Made in every row, though only the last one goes through it; it lies beside the client, not
    // in it.
    QVERIFY(QFile::link(temp.filePath(client), temp.filePath(QStringLiteral("link"))));
    const auto before = snapshot(temp.path());

    const ToolRun run = mkpatch({temp.filePath(client), temp.filePath(out)});
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("lies inside")), qPrintable(run.err));
    // The snapshot covers the whole temporary folder with folder times, so even an output folder
    // that was created and removed again would be noticed.
    QCOMPARE(snapshot(temp.path()), before);
}

// The digest cache goes by the client file's version as the launcher's scan does, with the same
// rule for versions too recent to prove anything; files/ keeps a file only while it is known to
// hold the listed content.
void TestMkpatch::digest_cache_goes_by_file_version()
{
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/a.dat"), QByteArrayLiteral("first")));
    QVERIFY(write_file(client + QStringLiteral("/dir/b.dat"), QByteArrayLiteral("bbb")));
    QVERIFY(write_file(client + QStringLiteral("/c.dat"), QByteArrayLiteral("ccc")));
    // The files must be old enough before the first run, or their digests would not be kept and
    // the second run could not take them from the cache.
    QThread::msleep(kSettleMs);

    // The counts read: from the cache, hashed, placed, unchanged. With no cache yet, three files
    // are hashed and placed; the run after it hashes none and places none.
    QCOMPARE(run_counts(mkpatch({client, out})), (RunCounts{0, 3, 3, 0}));
    QCOMPARE(run_counts(mkpatch({client, out})), (RunCounts{3, 0, 0, 3}));

    // Rewritten in place with its size, and its time given back as unpackers and cp -p do: the
    // change time still tells.
    const QString a = client + QStringLiteral("/a.dat");
    const qint64 time = mtime_ns(a);
    // "FIRST" has the five bytes of "first", so with the old modification time set again, size and
    // time both match the cached version. Only the change time differs, and a.dat alone is hashed
    // and placed again.
    QVERIFY(write_file(client + QStringLiteral("/a.dat"), QByteArrayLiteral("FIRST")));
    QVERIFY(set_mtime_ns(a, time));
    QCOMPARE(run_counts(mkpatch({client, out})), (RunCounts{2, 1, 1, 2}));
    QCOMPARE(list_md5(out, QStringLiteral("a.dat")), md5_hex(QByteArrayLiteral("FIRST")));
    QCOMPARE(served_files(out).value(QStringLiteral("a.dat")), QByteArrayLiteral("FIRST"));

    // Read within moments of its last change, a.dat could change again without a new version:
    // its digest is taken again, and its unchanged content stays in place.
    QCOMPARE(run_counts(mkpatch({client, out})), (RunCounts{2, 1, 0, 3}));

    // A damaged cache costs time, never a wrong digest.
    QVERIFY(write_file(out + QLatin1Char('/') + PatchPublisher::cache_file_name,
                       QByteArrayLiteral("{\"version\": 2, \"files\": [tru")));
    // Without a readable cache nothing vouches for what lies under files/, so the three files are
    // placed again as well as hashed, although their content is the same.
    QCOMPARE(run_counts(mkpatch({client, out})), (RunCounts{0, 3, 3, 0}));
    QCOMPARE(list_md5(out, QStringLiteral("dir/b.dat")), md5_hex(QByteArrayLiteral("bbb")));
    QCOMPARE(served_files(out).value(QStringLiteral("a.dat")), QByteArrayLiteral("FIRST"));
}

void TestMkpatch::publishes_what_it_read_data()
{
    // A recent file is the harder case: its rewrite can fall within the same coarse time stamp as
    // its creation. A hard link is harder in another way, as the served name would share the
    // rewritten content.
    QTest::addColumn<bool>("hard_links");
    QTest::addColumn<bool>("settled");
    QTest::newRow("copy of a recent file") << false << false;
    QTest::newRow("copy of a settled file") << false << true;
    QTest::newRow("link to a recent file") << true << false;
    QTest::newRow("link to a settled file") << true << true;
}

// A client file rewritten in place, size and time kept, after its digest was taken and before it
// goes into files/: its new content must not be served under the digest of the old.
void TestMkpatch::publishes_what_it_read()
{
    QFETCH(bool, hard_links);
    QFETCH(bool, settled);
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/a.dat"), QByteArrayLiteral("old content")));
    QVERIFY(write_file(client + QStringLiteral("/b.dat"), QByteArrayLiteral("other")));
    if (settled)
        QThread::msleep(kSettleMs);
    const QString a = client + QStringLiteral("/a.dat");
    const qint64 time = mtime_ns(a);

    // The publisher runs in this process because the rewrite has to happen at one exact point of
    // the run, which only its progress callback can mark.
    PatchPublisher::Options options;
    options.client_folder = client;
    options.output_folder = out;
    options.hard_links = hard_links;
    PatchPublisher publisher(options);
    bool rewritten = false;
    // Called once more when every digest has been taken, before anything is copied.
    publisher.set_progress_report(
        [&](const PatchPublisher::Progress &progress) {
            // Waits for the report in which the files done equal the total, and acts once: later
            // reports must not rewrite the file again.
            if (progress.files_done < progress.files_total || rewritten)
                return;
            QFile file(a);
            // "new content" is 11 bytes long like "old content", so the size stays. Opening for
            // writing truncates the file but keeps its inode.
            rewritten = file.open(QIODevice::WriteOnly) && file.write("new content") == 11;
            file.close();
            // Set only after close(), which flushes the buffered bytes: a flush after this call
            // would move the modification time again.
            rewritten = rewritten && set_mtime_ns(a, time);
        },
        std::chrono::milliseconds(1));

    QVERIFY(!publisher.publish());
    // Shows that the callback really did its work; without this check, a failure of publish() for
    // some other reason would be harder to tell apart.
    QVERIFY(rewritten);
    QCOMPARE(publisher.errors(), QStringList{QStringLiteral("\"a.dat\": changed while it was read; publish again "
                                                            "when the client folder is complete")});
    // There was no earlier release, so a refused run must not leave even an empty output folder.
    QVERIFY(!QFileInfo::exists(out));
}

void TestMkpatch::failed_run_leaves_output_as_it_was_data()
{
    QTest::addColumn<bool>("earlier_release");
    QTest::addColumn<QString>("large");   // a file too large for the run's write limit, if any
    QTest::addColumn<int>("many");        // small files enough to make the new list outgrow it
    // The large file is placed early or late in path order, so that the run fails before or after
    // other new files were written. In the third row no single client file is too large, and the
    // list itself hits the limit.
    QTest::newRow("the first file fails") << true << QStringLiteral("a/large.dat") << 0;
    QTest::newRow("a later file fails") << true << QStringLiteral("z/large.dat") << 0;
    QTest::newRow("the list fails") << true << QString() << 400;
    QTest::newRow("first release, a later file fails") << false << QStringLiteral("z/large.dat") << 0;
}

// A run that fails half-way, here at a write limit, leaves what the web server serves exactly as
// it was: no new file under the old list, nothing moved out of the way, no folder of its own.
void TestMkpatch::failed_run_leaves_output_as_it_was()
{
    QFETCH(bool, earlier_release);
    QFETCH(QString, large);
    QFETCH(int, many);
    // The large file has 100000 bytes. For 400 small files, the list needs at least 32 digits and
    // 17 characters of path per entry, 19600 bytes in total, so both go over this limit while the
    // other client files stay far below it.
    constexpr qint64 write_limit = 16384;
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/same.dat"), QByteArrayLiteral("unchanged")));
    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArrayLiteral("old")));
    QVERIFY(write_file(client + QStringLiteral("/old/deep/gone.dat"), QByteArrayLiteral("removed later")));
    QVERIFY(write_file(client + QStringLiteral("/x"), QByteArrayLiteral("a file, then a folder")));
    QVERIFY(write_file(client + QStringLiteral("/y/z.dat"), QByteArrayLiteral("a folder, then a file")));
    if (earlier_release)
        QCOMPARE(mkpatch({client, out}).exit_code, 0);
    // Empty when there was no earlier release, because the output folder does not exist then.
    const auto before = snapshot(out, FolderTimes::Left);

    // From here on the client changes in the ways a release can: a file goes, a file becomes a
    // folder, a folder becomes a file, content changes and a file is new. A run that fails part of
    // the way must have applied none of it.
    QVERIFY(QFile::remove(client + QStringLiteral("/old/deep/gone.dat")));
    QVERIFY(QFile::remove(client + QStringLiteral("/x")));
    QVERIFY(write_file(client + QStringLiteral("/x/inner.dat"), QByteArrayLiteral("inner")));
    QVERIFY(QDir(client + QStringLiteral("/y")).removeRecursively());
    QVERIFY(write_file(client + QStringLiteral("/y"), QByteArrayLiteral("now a file")));
    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArrayLiteral("new content")));
    QVERIFY(write_file(client + QStringLiteral("/b/new.dat"), QByteArrayLiteral("new")));
    if (!large.isEmpty())
        QVERIFY(write_file(client + QLatin1Char('/') + large, QByteArray(100000, 'L')));
    for (int i = 0; i < many; ++i)
        QVERIFY(write_file(client + QStringLiteral("/many/file-%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                           QByteArray::number(i)));

    const ToolRun failed = mkpatch({client, out}, write_limit);
    // By default the signal sent at the size limit ends a process, which run_tool() would report
    // as -1. Code 1 therefore also shows that the program outlives the signal and reports the
    // failed write itself.
    QCOMPARE(failed.exit_code, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("cannot write")), qPrintable(failed.err));
    QCOMPARE(snapshot(out, FolderTimes::Left), before);
    // An empty folder and a missing one give the same empty snapshot, so only this line shows that
    // a failed first release left no folder behind.
    QCOMPARE(QFileInfo::exists(out), earlier_release);

    // The same client without the limit: what the failed run did must not stand in the way of the
    // next one.
    QCOMPARE(mkpatch({client, out}).exit_code, 0);
    QCOMPARE(served_files(out).value(QStringLiteral("changed.dat")), QByteArrayLiteral("new content"));
    if (!large.isEmpty())
        QCOMPARE(served_files(out).value(large), QByteArray(100000, 'L'));
    // The five are same.dat, changed.dat, x/inner.dat, y and b/new.dat. With a large file the list
    // has 6 entries, and with the 400 small ones 405.
    QCOMPARE(read_list(out).size(), 5 + (large.isEmpty() ? 0 : 1) + many);
}

void TestMkpatch::updates_files_tree_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("hard links") << false;
    QTest::newRow("copies") << true;
}

// Publishes twice into the same output folder, with the client changed in between, and checks that
// files/ follows: new content in, old entries out, unchanged files not touched.
void TestMkpatch::updates_files_tree()
{
    QFETCH(bool, copy);
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    const QStringList mode = copy ? QStringList{} : QStringList{QStringLiteral("--link")};
    QVERIFY(write_file(client + QStringLiteral("/same.dat"), QByteArrayLiteral("unchanged")));
    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArrayLiteral("old")));
    QVERIFY(write_file(client + QStringLiteral("/old/deep/gone.dat"), QByteArrayLiteral("removed later")));
    QVERIFY(write_file(client + QStringLiteral("/x"), QByteArrayLiteral("a file, then a folder")));
    QVERIFY(write_file(client + QStringLiteral("/y/z.dat"), QByteArrayLiteral("a folder, then a file")));
    QCOMPARE(mkpatch(mode + QStringList{client, out}).exit_code, 0);
    const QString same = out + QStringLiteral("/files/same.dat");
    const quint64 same_inode = inode_of(same);
    // Equal inodes mean that the served file and the client file are one file on disk; this must
    // hold with --link and must not hold for copies.
    QCOMPARE(same_inode == inode_of(client + QStringLiteral("/same.dat")), !copy);

    QVERIFY(QFile::remove(client + QStringLiteral("/old/deep/gone.dat")));
    QVERIFY(QFile::remove(client + QStringLiteral("/x")));
    QVERIFY(write_file(client + QStringLiteral("/x/inner.dat"), QByteArrayLiteral("inner")));
    QVERIFY(QDir(client + QStringLiteral("/y")).removeRecursively());
    QVERIFY(write_file(client + QStringLiteral("/y"), QByteArrayLiteral("now a file")));
    // Under --link, writing into the existing file would change the served one at the same moment,
    // and the second run would have nothing left to prove.
    QVERIFY(QFile::remove(client + QStringLiteral("/changed.dat"))); // a new inode, as editors save
    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArrayLiteral("new content")));
    // served_files() also sees hidden names, so the comparison below fails unless the second run
    // clears this away.
    QVERIFY(write_file(out + QStringLiteral("/files/.mkpatch-tmp-1-1"), QByteArrayLiteral("left by a killed run")));

    const ToolRun run = mkpatch(mode + QStringList{client, out});
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(served_files(out), (QMap<QString, QByteArray>{{QStringLiteral("same.dat"), "unchanged"},
                                                           {QStringLiteral("changed.dat"), "new content"},
                                                           {QStringLiteral("x/inner.dat"), "inner"},
                                                           {QStringLiteral("y"), "now a file"}}));
    // served_files() reports files only; this shows that the emptied folders old and old/deep are
    // gone too.
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/files/old")));
    // Equal content alone would also hold for a fresh copy; the same inode shows that the file was
    // not replaced.
    QCOMPARE(inode_of(same), same_inode); // left alone
    QCOMPARE(list_md5(out, QStringLiteral("changed.dat")), md5_hex(QByteArrayLiteral("new content")));
}

void TestMkpatch::copy_over_client_folder_data()
{
    QTest::addColumn<QStringList>("first_run");
    QTest::addColumn<QStringList>("second_run");
    QTest::addColumn<bool>("shared");
    // The last column tells whether client and served files share their inodes after the second
    // run. In the last row that run must replace links whose content is already right, so
    // comparing digests alone would not be enough.
    QTest::newRow("copies by default") << QStringList{} << QStringList{} << false;
    QTest::newRow("--link") << QStringList{QStringLiteral("--link")} << QStringList{QStringLiteral("--link")} << true;
    QTest::newRow("--link, then the default undoes the links")
        << QStringList{QStringLiteral("--link")} << QStringList{} << false;
}

// Operators update a client folder by copying a new build over it; cp rewrites each existing
// file in place, so a published file that shares its inode changes under the old list.
void TestMkpatch::copy_over_client_folder()
{
    QFETCH(QStringList, first_run);
    QFETCH(QStringList, second_run);
    QFETCH(bool, shared);
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString build = temp.filePath(QStringLiteral("build"));
    const QString out = temp.filePath(QStringLiteral("out"));
    const QStringList paths{QStringLiteral("Quorvane.exe"), QStringLiteral("data/maps/zone 1.dat"),
                            QStringLiteral("pack/big.pak")};
    for (const QString &path : paths) {
        QVERIFY(write_file(client + QLatin1Char('/') + path,
                           "release 1 of " + path.toUtf8() + QByteArray(path.size() * 1000, 'x')));
        QVERIFY(write_file(build + QLatin1Char('/') + path, "release 2 of " + path.toUtf8()));
    }
    QCOMPARE(mkpatch(first_run + QStringList{client, out}).exit_code, 0);
    QCOMPARE(mkpatch(second_run + QStringList{client, out}).exit_code, 0);
    for (const QString &path : paths) {
        // inode_of() gives 0 for a missing file, and two zeros would pass as shared in the next
        // line.
        QVERIFY(inode_of(client + QLatin1Char('/') + path) != 0);
        QCOMPARE(inode_of(out + QStringLiteral("/files/") + path) == inode_of(client + QLatin1Char('/') + path), shared);
    }
    const auto published = served_files(out);
    const QByteArray list = read_file(out + QStringLiteral("/patch_list.json"));

    // The "/." makes cp copy what is in the build folder over the client, and not the folder
    // itself into it.
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-R"), build + QStringLiteral("/."), client}), 0);
    // Makes sure that cp really changed the client; otherwise an unchanged output would prove
    // nothing.
    QCOMPARE(read_file(client + QStringLiteral("/pack/big.pak")), QByteArrayLiteral("release 2 of pack/big.pak"));
    QCOMPARE(read_file(out + QStringLiteral("/patch_list.json")), list);
    if (shared) {
        // The hazard --link documents: served bodies no longer match the list.
        QCOMPARE(served_files(out).value(QStringLiteral("pack/big.pak")), QByteArrayLiteral("release 2 of pack/big.pak"));
    } else {
        QCOMPARE(served_files(out), published);
        // Checks the digests as well, since a served file is of use to a player only while it
        // matches its entry in the list.
        for (const auto &entry : read_list(out))
            QCOMPARE(md5_hex(published.value(entry.first)), entry.second);
    }
}

// Reads the sums from PatchPublisher itself first, where paths and bytes can be compared one by
// one, and then checks the sentence the program prints from them.
void TestMkpatch::sums_up_release()
{
    QTemporaryDir temp;
    const QString client = temp.filePath(QStringLiteral("client"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(write_file(client + QStringLiteral("/same.dat"), QByteArray(5000, 's')));
    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArray(10, 'c')));
    QVERIFY(write_file(client + QStringLiteral("/touched.dat"), QByteArray(10, 't')));
    QVERIFY(write_file(client + QStringLiteral("/gone/old.dat"), QByteArrayLiteral("old")));
    PatchPublisher::Options options;
    options.client_folder = client;
    options.output_folder = out;
    {
        PatchPublisher first(options);
        QVERIFY(first.publish());
        // With no list in the output folder there is nothing to compare with, and the publisher
        // has to say so.
        QVERIFY(!first.release_changes().previous_list);
    }

    QVERIFY(write_file(client + QStringLiteral("/changed.dat"), QByteArray(2000, 'C')));
    const QString touched = client + QStringLiteral("/touched.dat");
    // Moves the modification time by a microsecond with the content left alone, so the cached
    // digest no longer counts but the new one is equal.
    QVERIFY(set_mtime_ns(touched, mtime_ns(touched) + 1000)); // rehashed, same digest: not a change
    QVERIFY(QFile::remove(client + QStringLiteral("/gone/old.dat")));
    QVERIFY(write_file(client + QStringLiteral("/new/a.dat"), QByteArray(1000, 'a')));
    QVERIFY(write_file(client + QStringLiteral("/new/b.dat"), QByteArray(72, 'b')));
    PatchPublisher second(options);
    QVERIFY(second.publish());
    const PatchPublisher::ReleaseChanges &release = second.release_changes();
    QVERIFY(release.previous_list);
    QCOMPARE(release.added, (QStringList{QStringLiteral("new/a.dat"), QStringLiteral("new/b.dat")}));
    QCOMPARE(release.changed, QStringList{QStringLiteral("changed.dat")});
    QCOMPARE(release.removed, QStringList{QStringLiteral("gone/old.dat")});
    // 2000 bytes for changed.dat and 1000 and 72 for the two new files. The removed file and the
    // touched one cost a player nothing.
    QCOMPARE(release.download_bytes, qint64(3072));

    // The previous list is now the one the second publisher wrote from the same client, so there
    // is no difference to report.
    const ToolRun same = mkpatch({client, out});
    QCOMPARE(same.exit_code, 0);
    QVERIFY2(same.out.contains(QStringLiteral("release: 0 added, 0 changed, 0 removed against the previous list; a "
                                              "player on the previous release downloads nothing\n")),
             qPrintable(same.out));
    // The size stays at 5000 bytes and only the content changes: 5000 / 1024 is 4.88, printed as
    // 4.9 KiB.
    QVERIFY(write_file(client + QStringLiteral("/same.dat"), QByteArray(5000, 'S')));
    const ToolRun changed = mkpatch({client, out});
    QVERIFY2(changed.out.contains(QStringLiteral("release: 0 added, 1 changed, 0 removed against the previous list; "
                                                 "a player on the previous release downloads 1 file, 4.9 KiB\n"
                                                 "  changed same.dat\n")),
             qPrintable(changed.out));
}

void TestMkpatch::command_line_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");
    // Exit code 2 marks a command line that makes no sense, and 1 a sensible one that could not be
    // carried out, as with the missing client folder. The --verify rows expect to be turned down
    // for their arguments, so no server has to answer at the address given.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: mkpatch");
    QTest::newRow("no folders") << QStringList{} << 2 << QStringLiteral("expected CLIENT_DIR and OUT_DIR");
    QTest::newRow("one folder") << QStringList{QStringLiteral("client")} << 2 << QStringLiteral("expected CLIENT_DIR");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("a"), QStringLiteral("b")}
                                    << 2 << QStringLiteral("bogus");
    QTest::newRow("empty pattern") << QStringList{QStringLiteral("--exclude="), QStringLiteral("a"), QStringLiteral("b")}
                                   << 2 << QStringLiteral("invalid --exclude pattern");
    QTest::newRow("no client folder") << QStringList{QStringLiteral("missing"), QStringLiteral("out")} << 1
                                      << QStringLiteral("does not exist");
    QTest::newRow("--ca without --verify") << QStringList{QStringLiteral("--ca=ca.pem"), QStringLiteral("a"), QStringLiteral("out")}
                                           << 2 << QStringLiteral("--ca goes with --verify");
    QTest::newRow("--verify with two folders")
        << QStringList{QStringLiteral("--verify=https://127.0.0.1:1/patch"), QStringLiteral("a"), QStringLiteral("out")}
        << 2 << QStringLiteral("BASE_URL and OUT_DIR only");
    QTest::newRow("--verify of an HTTP address")
        << QStringList{QStringLiteral("--verify=http://127.0.0.1:1/patch"), QStringLiteral("out")} << 2
        << QStringLiteral("https://");
    QTest::newRow("--verify with --link")
        << QStringList{QStringLiteral("--verify=https://127.0.0.1:1/patch"), QStringLiteral("--link"), QStringLiteral("out")}
        << 2 << QStringLiteral("no publishing options");
    QTest::newRow("--verify with a missing CA file")
        << QStringList{QStringLiteral("--verify=https://127.0.0.1:1/patch"), QStringLiteral("--ca=missing.pem"),
                       QStringLiteral("out")}
        << 2 << QStringLiteral("cannot read --ca");
}

void TestMkpatch::command_line()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QTemporaryDir temp;
    for (QString &argument : arguments) {
        // Plain arguments become paths in the temporary folder; options stay as written, so a file
        // named in --ca is looked for from the working directory.
        if (!argument.startsWith(QLatin1Char('-')))
            argument = temp.filePath(argument);
    }
    const ToolRun run = mkpatch(arguments);
    QCOMPARE(run.exit_code, exit_code);
    // The two outputs are joined because the rows do not say on which one a text belongs.
    QVERIFY2((run.out + run.err).contains(output), qPrintable(run.out + run.err));
    // Holds for the help text too: no row may leave an output folder behind.
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("out"))));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMkpatch)
#include "tst_mkpatch.moc"
