/*
 * Runs the update-check worker against a local test server and a prepared client folder, and
 * compares the exact sequence of its signals with a written-out expectation. A test sets the reply
 * for the list's address, starts a worker, waits for it to end and then processes events, so that
 * signals queued by the worker's thread reach the record. One server serves the whole class, while
 * the client folder is made anew for each data row. The last two tests stop a worker during the
 * fetch and during the scan, and expect no finished signal.
 */
#include "CheckUpdateThread.h"
#include "ClientFolder.h"
#include "PatchListJson.h"
#include "TestServer.h"
#include "WorkerRecord.h"

#include <QtTest>

#include <memory>

// Needed for a Reply to be a column of test data; the macro has to stand at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(TestServer::Reply)

namespace {

const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
// Far beyond how long a check of these small lists takes, and far below the 15 s fetch
// time-out, so a stop that only the time-out ended would fail the wait.
constexpr unsigned long kEndWait = 5000;
// How soon a stop request must end the worker, whatever it is doing.
constexpr unsigned long kStopWait = 1000;

// The threads of this process that are running now.
int running_threads()
{
    // Linux keeps one folder per live thread under /proc/self/task, so the number of folders is
    // the number of threads.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The wording of a reason is not fixed by these tests: failures() checks its length and puts the
// placeholder in its place before it compares events.
const QString kErrorPrefix = log_event(QStringLiteral("❌ Error: "));
const QString kErrorPlaceholder = kErrorPrefix + QStringLiteral("{reason}");

// Sent before any reply arrives, so even a worker stopped during a stalled fetch has sent both.
QStringList opening_events()
{
    return {log_event(QStringLiteral("🔍 Checking for updates...")),
            status_event(QStringLiteral("CONNECTING TO SERVER..."))};
}

// The third event comes only once the list has been fetched; a failed connection ends without it.
QStringList scanning_events()
{
    return opening_events() << status_event(QStringLiteral("SCANNING FILES..."));
}

// Callers cut the digests to eight characters themselves. Passing all three texts to one arg()
// call fills them in a single pass, so a percent sign in a path is not taken for a placeholder.
QString changed_line(const QString &path, const QString &local, const QString &server)
{
    return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)").arg(path, local, server);
}

} // namespace

class TestCheckUpdateThread final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
    }

    void init()
    {
        // The tests count on a.txt holding "alpha", a folder named dir, and data/b.dat holding
        // "bravo".
        m_client = worker_client_folder({{QStringLiteral("data/b.dat"), "bravo"}});
        QVERIFY(m_client);
    }

    void fields_and_digest()
    {
        // The address is given with three trailing slashes, yet the stored one must equal the
        // plain patch_url().
        const CheckUpdateThread thread(m_server->base_url() + QStringLiteral("/patch///"), m_client->path(),
                                       TestServer::ca_pem());
        QCOMPARE(thread.server_url, patch_url());
        QCOMPARE(thread.client_path, m_client->path());
        QCOMPARE(thread.calc_md5(m_client->file_path(QStringLiteral("a.txt"))).value_or(QString()), md5_hex("alpha"));
        // A folder has no content to digest, so the result is an empty optional and not the digest
        // of nothing.
        QVERIFY(!thread.calc_md5(m_client->file_path(QStringLiteral("dir"))));
    }

    // Each row gives the served list, the progress texts in order, and the problem lines in order.
    // The number in the finished event is not a column, since it follows from the count of
    // problems.
    void reports_problems_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("scanning");
        QTest::addColumn<QStringList>("problems");

        const QString alpha = md5_hex("alpha");
        const QString bravo = md5_hex("bravo");
        const QString missing = QStringLiteral("❌ Missing: %1");

        // The second path is listed with a backslash and must still find data/b.dat.
        QTest::newRow("all present")
            << patch_list({list_entry(QStringLiteral("a.txt"), alpha), list_entry(QStringLiteral("data\\b.dat"), bravo)})
            << QStringList{QStringLiteral("SCANNING... 0/2")} << QStringList{};
        // With no entries there is no progress text at all, not even 0/0. An object without
        // "files" counts as an empty list in the next row.
        QTest::newRow("empty files") << patch_list({}) << QStringList{} << QStringList{};
        QTest::newRow("empty object") << QByteArrayLiteral("{}") << QStringList{} << QStringList{};
        // Digests are compared case by case: the content is right, but the upper-case form counts
        // as a change and is shown as listed.
        QTest::newRow("upper-case md5")
            << patch_list({list_entry(QStringLiteral("a.txt"), alpha.toUpper())})
            << QStringList{QStringLiteral("SCANNING... 0/1")}
            << QStringList{changed_line(QStringLiteral("a.txt"), alpha.left(8), alpha.toUpper().left(8))};
        // "abc" is shorter than the eight characters shown, so it goes out whole.
        QTest::newRow("md5 shorter than shown")
            << patch_list({list_entry(QStringLiteral("a.txt"), QStringLiteral("abc"))})
            << QStringList{QStringLiteral("SCANNING... 0/1")}
            << QStringList{changed_line(QStringLiteral("a.txt"), alpha.left(8), QStringLiteral("abc"))};
        QTest::newRow("folder at path")
            << patch_list({list_entry(QStringLiteral("dir"), alpha)})
            << QStringList{QStringLiteral("SCANNING... 0/1")}
            << QStringList{QStringLiteral("⚠️ Unreadable: dir")};
        // Entries are not merged: the same path listed twice is reported twice and counts as two
        // problems.
        QTest::newRow("listed twice")
            << patch_list({list_entry(QStringLiteral("gone.txt"), alpha), list_entry(QStringLiteral("gone.txt"), alpha)})
            << QStringList{QStringLiteral("SCANNING... 0/2")}
            << QStringList{missing.arg(QStringLiteral("gone.txt")), missing.arg(QStringLiteral("gone.txt"))};
        // A file that is absent needs no digest to be reported, and its path is shown with the
        // backslash from the list. An existing file without a digest is an error instead, as
        // failures_data() shows.
        QTest::newRow("missing without md5")
            << patch_list({list_entry_without_md5(QStringLiteral("sub\\gone.txt"))})
            << QStringList{QStringLiteral("SCANNING... 0/1")}
            << QStringList{missing.arg(QStringLiteral("sub\\gone.txt"))};

        {
            // 25 problems of both kinds among files that match, reported in list order.
            QJsonArray files;
            QStringList problems;
            // Of the 30 entries, 5 match (5, 11, 17, 23, 29), 15 even ones are missing and the 10
            // other odd ones are changed, which makes 25 problems.
            for (int i = 0; i < 30; ++i) {
                if (i % 6 == 5) {
                    files.append(list_entry(QStringLiteral("a.txt"), alpha));
                } else if (i % 2 == 0) {
                    const QString path = QStringLiteral("m%1.dat").arg(i);
                    files.append(list_entry(path, alpha));
                    problems.append(missing.arg(path));
                } else {
                    const QString server = md5_hex(QByteArray::number(i));
                    files.append(list_entry(QStringLiteral("data/b.dat"), server));
                    problems.append(changed_line(QStringLiteral("data/b.dat"), bravo.left(8), server.left(8)));
                }
            }
            QTest::newRow("25 problems") << patch_list(files) << QStringList{QStringLiteral("SCANNING... 0/30")}
                                         << problems;
        }
        {
            // Refused paths are never reported but still take their turn in the positions.
            const QStringList refused{QStringLiteral("../x"), QStringLiteral("/x"), QStringLiteral("\\x"),
                                      QStringLiteral("C:\\x"), QStringLiteral("C:x"), QStringLiteral("a/../../x"),
                                      QStringLiteral("\\\\server\\share\\x")};
            QJsonArray files;
            QStringList problems;
            // Even positions, 51 of them, are refused and the 50 odd ones are missing, so the
            // worker must finish with 50. Progress is due at 0, 50 and 100, all refused entries,
            // which shows that they are counted. Stepping by two through seven refused paths uses
            // each of them.
            for (int i = 0; i < 101; ++i) {
                if (i % 2 == 0) {
                    files.append(list_entry(refused.at(i % refused.size()), alpha));
                } else {
                    const QString path = QStringLiteral("m%1").arg(i);
                    files.append(list_entry(path, alpha));
                    problems.append(missing.arg(path));
                }
            }
            QTest::newRow("101 entries, refused among them")
                << patch_list(files)
                << QStringList{QStringLiteral("SCANNING... 0/101"), QStringLiteral("SCANNING... 50/101"),
                               QStringLiteral("SCANNING... 100/101")}
                << problems;
        }
    }

    void reports_problems()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, scanning);
        QFETCH(QStringList, problems);
        m_server->set_reply(kListTarget, reply_with(list));

        WorkerRecord record;
        run_check(patch_url(), &record);

        QStringList expected = scanning_events();
        for (const QString &text : qAsConst(scanning))
            expected.append(status_event(text));
        // A completed check finishes with its number of problems, so 0 means that nothing has to
        // be fetched.
        expected.append(QStringLiteral("finished: %1").arg(problems.size()));
        QCOMPARE(record.events, expected);
        QCOMPARE(record.problems, problems);
        QCOMPARE(record.finished, 1);
    }

    void failures_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");
        QTest::addColumn<bool>("dead_server");
        QTest::addColumn<QStringList>("expected");

        const QStringList connection_failed =
            opening_events() << log_event(QStringLiteral("❌ Connection failed")) << QStringLiteral("finished: -1");
        const QByteArray good_list = patch_list({list_entry(QStringLiteral("a.txt"), md5_hex("alpha"))});

        // The list is good apart from the three bytes in front, yet it ends like a failed
        // connection, before the scanning status.
        QTest::newRow("byte-order mark") << reply_with(QByteArrayLiteral("\xEF\xBB\xBF") + good_list) << false
                                         << connection_failed;
        // The body is a good list, so the status code alone must cause the failure.
        QTest::newRow("404") << reply_with(good_list, 404) << false << connection_failed;
        QTest::newRow("dead server") << reply_with(good_list) << true << connection_failed;
        // Valid JSON of the wrong shape gets past the connection step, so the scanning status
        // comes before the error.
        QTest::newRow("json array") << reply_with(QByteArrayLiteral("[]")) << false
                                    << (scanning_events() << kErrorPlaceholder << QStringLiteral("finished: -1"));
        // An element is examined only when its turn comes, hence the progress text ahead of the
        // error.
        QTest::newRow("element not an object")
            << reply_with(QByteArrayLiteral("{\"files\": [1]}")) << false
            << (scanning_events() << status_event(QStringLiteral("SCANNING... 0/1")) << kErrorPlaceholder
                                  << QStringLiteral("finished: -1"));
        // The problem found before the failure is dropped with the rest of the result.
        QTest::newRow("existing file without md5")
            << reply_with(patch_list({list_entry(QStringLiteral("gone.txt"), md5_hex("alpha")),
                                      list_entry_without_md5(QStringLiteral("a.txt"))}))
            << false
            << (scanning_events() << status_event(QStringLiteral("SCANNING... 0/2")) << kErrorPlaceholder
                                  << QStringLiteral("finished: -1"));
    }

    void failures()
    {
        QFETCH(TestServer::Reply, reply);
        QFETCH(bool, dead_server);
        QFETCH(QStringList, expected);
        m_server->set_reply(kListTarget, reply);

        QString url = patch_url();
        if (dead_server) {
            // This server is gone at the end of the block, so the address kept from it has nothing
            // listening when the check runs.
            const TestServer gone;
            url = gone.base_url() + QStringLiteral("/patch");
        }
        WorkerRecord record;
        run_check(url, &record);

        for (QString &event : record.events) {
            if (event.startsWith(kErrorPrefix)) {
                // A reason must be present and at most 40 characters long.
                const int reason_length = event.size() - kErrorPrefix.size();
                QVERIFY2(reason_length > 0 && reason_length <= 40, qPrintable(event));
                event = kErrorPlaceholder;
            }
        }
        QCOMPARE(record.events, expected);
        QCOMPARE(record.count, -1);
        QCOMPARE(record.problems, QStringList{});
        QCOMPARE(record.finished, 1);
    }

    void stop_during_stalled_fetch()
    {
        TestServer::Reply stalled = reply_with(patch_list({}));
        // The reply stalls from the start, so the worker is still waiting in its fetch when the
        // stop comes.
        stalled.stall_after_bytes = 0;
        m_server->set_reply(kListTarget, stalled);
        // The server is shared with the earlier tests, which asked for the same list, so only the
        // increase counts.
        const int requests_before = m_server->request_count(kListTarget);

        WorkerRecord record;
        QObject context;
        CheckUpdateThread thread(patch_url(), m_client->path(), TestServer::ca_pem());
        record_signals(thread, &record, &context);
        thread.start();
        // Without this wait the stop could arrive before the fetch had begun, and the test would
        // not cover a stalled one.
        QTRY_COMPARE(m_server->request_count(kListTarget), requests_before + 1);
        thread.request_stop();
        QVERIFY(ends_within(thread, kEndWait));
        QCoreApplication::processEvents();

        // A stopped worker gives no result: neither an error nor a finished signal follows the
        // opening events.
        QCOMPARE(record.events, opening_events());
        QCOMPARE(record.finished, 0);
    }

    // A stop in the middle of a long scan ends the worker at once, and every thread that read files
    // for it with it.
    void stop_during_long_scan()
    {
        // One file listed so often that digesting every entry would take many seconds.
        const QByteArray content(8 << 20, 'l');
        QVERIFY(m_client->write(QStringLiteral("long.dat"), content));
        // At 8 MiB per entry, 2000 entries come to about 16 GB of content.
        constexpr int kEntries = 2000;
        const QJsonObject entry = list_entry(QStringLiteral("long.dat"), md5_hex(content));
        QJsonArray files;
        for (int i = 0; i < kEntries; ++i)
            files.append(entry);
        m_server->set_reply(kListTarget, reply_with(patch_list(files)));
        // Counted before the worker starts, so that its own threads are not part of the number to
        // return to.
        const int threads_before = running_threads();

        WorkerRecord record;
        QObject context;
        CheckUpdateThread thread(patch_url(), m_client->path(), TestServer::ca_pem());
        record_signals(thread, &record, &context);
        thread.start();
        // The text for entry 50 proves that the scan is under way when the stop is requested.
        QTRY_VERIFY(record.events.contains(status_event(QStringLiteral("SCANNING... 50/%1").arg(kEntries))));
        thread.request_stop();
        const bool ended = thread.wait(kStopWait);
        // A failed QVERIFY returns at once and would destroy a thread that is still running, so a
        // late worker is waited for before the result is checked.
        if (!ended)
            thread.wait();
        QVERIFY(ended);
        QCoreApplication::processEvents();

        QCOMPARE(record.finished, 0);
        // Tried repeatedly, as an ended thread can stay listed for a moment.
        QTRY_VERIFY(running_threads() <= threads_before);
    }

private:
    QString patch_url() const
    {
        // The leading colons are needed: the member of the same name hides the free function.
        return ::patch_url(*m_server);
    }

    // Runs one check on its own thread to its end and delivers what it sent.
    void run_check(const QString &url, WorkerRecord *record)
    {
        QObject context;
        CheckUpdateThread thread(url, m_client->path(), TestServer::ca_pem());
        record_signals(thread, record, &context);
        thread.start();
        QVERIFY(ends_within(thread, kEndWait));
        // The worker's signals wait in this thread's event queue until they are processed here, so
        // the record is complete only after this call.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_client;
};

QTEST_GUILESS_MAIN(TestCheckUpdateThread)
#include "tst_check_update_thread.moc"
