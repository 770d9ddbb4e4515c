#include "ClientFolder.h"
#include "PatchListJson.h"
#include "ScanPool.h"
#include "UpdateScan.h"

#include <QtTest>

#include <poll.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

// Longer than FileStamp allows for coarse time stamps: files older than this count as settled,
// so a digest read ahead of their turn is trusted while their stamp is unchanged.
constexpr unsigned long kSettleMs = 3200;
// How long the scan's own thread waits for a helper to have read a file ahead.
constexpr int kReadAheadWaitMs = 10000;

// Large enough that its digest takes far longer than those of the small files listed after it.
QByteArray big_content()
{
    return QByteArray(4 << 20, 'g');
}

const QByteArray kOriginal = QByteArrayLiteral("original");

QJsonValue document_of(const QJsonArray &files)
{
    return QJsonObject{{QStringLiteral("files"), files}};
}

QString changed_line(const QString &path, const QString &local, const QString &server)
{
    return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)").arg(path, local.left(8), server.left(8));
}

// Closes an inotify descriptor.
struct Watch
{
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ~Watch()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

enum class Change { None, Vanish, RewriteInPlace, Replace, Folder };

} // namespace

Q_DECLARE_METATYPE(Change)

class TestUpdateScan final : public QObject
{
    Q_OBJECT

private slots:
    // One folder for every test, made once and left to settle (see kSettleMs).
    void initTestCase()
    {
        QVERIFY(m_client.is_valid());
        QVERIFY(m_client.write(QStringLiteral("a.txt"), "alpha"));
        QVERIFY(m_client.write(QStringLiteral("data/b.dat"), "bravo"));
        QVERIFY(m_client.write(QStringLiteral("big.dat"), big_content()));
        QVERIFY(m_client.make_folder(QStringLiteral("dir")));
        for (int i = 0; i < 5; ++i)
            QVERIFY(m_client.write(QStringLiteral("t%1.dat").arg(i), kOriginal));
        QThread::msleep(kSettleMs);
    }

    // Refused paths, folders, files listed again and again, missing and changed files; a large file
    // whose digest comes back long after those of the small files behind it. The positions and the
    // problem lines are exactly those of a scan that takes one entry after another.
    void reads_ahead_yet_reports_in_order()
    {
        const QStringList refused{QStringLiteral("../x"), QStringLiteral("/x"), QStringLiteral("\\x"),
                                  QStringLiteral("C:\\x"), QStringLiteral("C:x"), QStringLiteral("a/../../x"),
                                  QStringLiteral("\\\\server\\share\\x")};
        const QString alpha = md5_hex("alpha");
        const QString bravo = md5_hex("bravo");
        const QString big = md5_hex(big_content());
        QJsonArray files;
        QStringList problems;
        QList<PatchEntry> to_fetch;
        const auto add = [&](const QString &path, const QString &md5, const QString &problem) {
            files.append(list_entry(path, md5));
            if (!problem.isEmpty()) {
                problems.append(problem);
                PatchEntry entry;
                entry.path = path;
                entry.local_path = m_client.file_path(path);
                entry.md5 = md5;
                to_fetch.append(entry);
            }
        };
        for (int i = 0; i < 101; ++i) {
            const QString missing = QStringLiteral("m%1").arg(i);
            switch (i % 7) {
            case 0: files.append(list_entry(refused.at(i % refused.size()), alpha)); break;
            case 1: add(QStringLiteral("big.dat"), big, {}); break;
            case 2: add(QStringLiteral("dir"), alpha, QStringLiteral("⚠️ Unreadable: dir")); break;
            case 3: add(QStringLiteral("a.txt"), bravo, changed_line(QStringLiteral("a.txt"), alpha, bravo)); break;
            case 4: add(missing, alpha, QStringLiteral("❌ Missing: ") + missing); break;
            case 5: add(QStringLiteral("data/b.dat"), bravo, {}); break;
            default: add(QStringLiteral("big.dat"), alpha, changed_line(QStringLiteral("big.dat"), big, alpha)); break;
            }
        }

        QList<QPair<int, int>> positions;
        const std::optional<QStringList> scanned = scan_for_updates(
            document_of(files), m_client.path(), [&positions](int i, int total) { positions.append({i, total}); });
        QVERIFY(scanned.has_value());
        QCOMPARE(positions, (QList<QPair<int, int>>{{0, 101}, {50, 101}, {100, 101}}));
        QCOMPARE(*scanned, problems);

        const std::optional<QList<PatchEntry>> fetched = files_to_fetch(document_of(files), m_client.path());
        QVERIFY(fetched.has_value());
        QCOMPARE(fetched->size(), to_fetch.size());
        for (int i = 0; i < to_fetch.size(); ++i) {
            QCOMPARE(fetched->at(i).path, to_fetch.at(i).path);
            QVERIFY(fetched->at(i).local_path.has_value());
            QCOMPARE(QFileInfo(*fetched->at(i).local_path), QFileInfo(*to_fetch.at(i).local_path));
            QCOMPARE(fetched->at(i).md5, to_fetch.at(i).md5);
        }
    }

    // The scan's own thread is held before its first entry while a helper reads the second entry's
    // file ahead; then the file changes. At its turn the file is judged as it stands then.
    void judged_as_at_its_turn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("problems");
        const QString listed = md5_hex(kOriginal);
        QTest::newRow("unchanged") << QStringLiteral("t0.dat") << Change::None << QStringList{};
        QTest::newRow("vanished") << QStringLiteral("t1.dat") << Change::Vanish
                                  << QStringList{QStringLiteral("❌ Missing: t1.dat")};
        QTest::newRow("rewritten in place, same size")
            << QStringLiteral("t2.dat") << Change::RewriteInPlace
            << QStringList{changed_line(QStringLiteral("t2.dat"), md5_hex("changed!"), listed)};
        QTest::newRow("replaced by another file")
            << QStringLiteral("t3.dat") << Change::Replace
            << QStringList{changed_line(QStringLiteral("t3.dat"), md5_hex("changed!"), listed)};
        QTest::newRow("replaced by a folder") << QStringLiteral("t4.dat") << Change::Folder
                                              << QStringList{QStringLiteral("⚠️ Unreadable: t4.dat")};
    }
    void judged_as_at_its_turn()
    {
        QFETCH(QString, name);
        QFETCH(Change, change);
        QFETCH(QStringList, problems);
        if (ScanPool::default_threads() < 2)
            QSKIP("one core: the scan reads nothing ahead");

        const QString path = m_client.file_path(name);
        Watch watch;
        QVERIFY(watch.fd >= 0);
        QVERIFY(inotify_add_watch(watch.fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE) >= 0);
        // Enough entries after it that the scan reads ahead at all.
        QJsonArray files{list_entry(QStringLiteral("a.txt"), md5_hex("alpha")), list_entry(name, md5_hex(kOriginal))};
        for (int i = 0; i < 8; ++i)
            files.append(list_entry(QStringLiteral("data/b.dat"), md5_hex("bravo")));

        bool read_ahead = false;
        bool changed = false;
        const auto hold_first_turn = [&](int position, int) {
            if (position != 0)
                return;
            pollfd ready = {watch.fd, POLLIN, 0};
            read_ahead = ::poll(&ready, 1, kReadAheadWaitMs) == 1;
            const QString temporary = path + QStringLiteral(".new");
            switch (change) {
            case Change::None: changed = true; break;
            case Change::Vanish: changed = QFile::remove(path); break;
            case Change::RewriteInPlace: {
                QFile file(path);
                changed = file.open(QIODevice::ReadWrite) && file.write("changed!") == 8;
                break;
            }
            case Change::Replace:
                changed = m_client.write(name + QStringLiteral(".new"), "changed!")
                          && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
                break;
            case Change::Folder: changed = QFile::remove(path) && m_client.make_folder(name); break;
            }
        };
        const std::optional<QStringList> scanned = scan_for_updates(document_of(files), m_client.path(), hold_first_turn);
        QVERIFY2(read_ahead, "no helper read the file ahead");
        QVERIFY(changed);
        QVERIFY(scanned.has_value());
        QCOMPARE(*scanned, problems);
    }

    // A named pipe ahead in the list is left for its turn: opening it would wait for a writer and
    // hold a helper, and with it the end of a scan stopped before it gets there.
    void stop_before_a_named_pipe()
    {
        const QByteArray pipe = QFile::encodeName(m_client.file_path(QStringLiteral("pipe")));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        QJsonArray files{list_entry(QStringLiteral("a.txt"), md5_hex("alpha")), list_entry(QStringLiteral("pipe"), md5_hex("x"))};
        for (int i = 0; i < 8; ++i)
            files.append(list_entry(QStringLiteral("data/b.dat"), md5_hex("bravo")));

        std::atomic_bool cancel{false};
        auto scan = std::async(std::launch::async, [&] {
            return scan_for_updates(document_of(files), m_client.path(),
                                    [&cancel](int, int) {
                                        // Time for a helper to reach the pipe, then the stop.
                                        QThread::msleep(200);
                                        cancel = true;
                                    },
                                    &cancel);
        });
        const bool ended = scan.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended) {
            // Lets a helper that opened the pipe go, so that the test itself can end.
            QFile writer(QFile::decodeName(pipe));
            writer.open(QIODevice::WriteOnly);
        }
        const std::optional<QStringList> scanned = scan.get();
        QFile::remove(QFile::decodeName(pipe));
        QVERIFY(ended);
        QVERIFY(!scanned.has_value());
    }

    // The system reads a name only up to a NUL: "a.txt\0" must not be taken for "a.txt", whether
    // the file is read ahead or at its turn.
    void name_with_a_nul_names_no_file()
    {
        const QString first = QStringLiteral("a.txt") + QChar(0);
        const QString later = QStringLiteral("data/b.dat") + QChar(0) + QStringLiteral("x");
        QJsonArray files{list_entry(first, md5_hex("alpha"))};
        for (int i = 0; i < 8; ++i)
            files.append(list_entry(i == 4 ? later : QStringLiteral("a.txt"), i == 4 ? md5_hex("bravo") : md5_hex("alpha")));

        const std::optional<QStringList> scanned = scan_for_updates(document_of(files), m_client.path(), {});
        QVERIFY(scanned.has_value());
        QCOMPARE(*scanned, (QStringList{QStringLiteral("❌ Missing: ") + first, QStringLiteral("❌ Missing: ") + later}));
    }

private:
    ClientFolder m_client;
};

QTEST_GUILESS_MAIN(TestUpdateScan)
#include "tst_update_scan.moc"
