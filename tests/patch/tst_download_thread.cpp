/*
 * Runs the download worker against a local HTTPS test server and a client folder made anew for
 * every test, and checks what it reports, what it leaves on disk and what it asked the server for.
 * A test sets the replies for the list and the files, runs one DownloadThread, gathers its signals
 * as an ordered list of texts in a WorkerRecord, and compares that list and the folder's tree with
 * the expected ones. Replies must be set before the thread starts, and pending events must be
 * processed after it ends, before the record is compared. The server outlives the single test, so
 * its replies and counters carry over, while the client folder does not.
 */
#include "ClientFolder.h"
#include "ConnectProxy.h"
#include "DownloadThread.h"
#include "PatchListJson.h"
#include "TestServer.h"
#include "WorkerRecord.h"

#include <QtTest>

#include <memory>

// Lets a Reply travel through QTest::addColumn and QFETCH, which store it in a QVariant-like table
// by its meta-type. The macro has to stand at global scope and before the first use.
Q_DECLARE_METATYPE(TestServer::Reply)

namespace {

// The target must match, byte for byte, what a thread made with patch_url() requests, as replies
// are looked up by it.
const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
// Far beyond how long these small runs take, and far below the 60 s per-file time-out and the
// time the dripping body needs, so only a working stop request ends a run in time.
constexpr unsigned long kEndWait = 10000;

// Gives the request target of a listed file: "data/maps/a.dat" becomes
// "/patch/files/data/maps/a.dat". Callers pass forward slashes even where the list has
// backslashes, and nothing is percent-encoded here.
QByteArray file_target(const QString &path)
{
    return QByteArrayLiteral("/patch/files/") + path.toUtf8();
}

// Start of the event text for a failed run. The reason that follows it is left open, for tests
// that do not fix its wording.
const QString kFailurePrefix = QStringLiteral("finished: false ");

// Sends this process's HTTPS requests through a proxy on a loopback port, as the user's
// environment would, for as long as it lives; the variables are then as they were.
class ProxyForTest final
{
public:
    // Saves and clears all six variables before setting the one that is wanted, so that neither
    // another proxy nor a no_proxy entry covering loopback from the user's environment can decide
    // the route. The environment belongs to the whole process, so this object is made before the
    // worker starts and must outlive its run.
    explicit ProxyForTest(quint16 port)
    {
        for (const char *name : kNames) {
            m_saved.append(qgetenv(name));
            // Kept apart from the value, since qgetenv gives an empty array both for a variable
            // that is unset and for one that is set but empty.
            m_was_set.append(qEnvironmentVariableIsSet(name));
            qunsetenv(name);
        }
        // Must follow the loop, which also unsets https_proxy.
        qputenv("https_proxy", QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(port));
    }
    // Puts back each variable by its index in kNames: one that was set gets its old value, even an
    // empty one, and one that was not set is removed again, including the https_proxy set by the
    // constructor.
    ~ProxyForTest()
    {
        for (int i = 0; i < m_saved.size(); ++i) {
            if (m_was_set.at(i))
                qputenv(kNames[i], m_saved.at(i));
            else
                qunsetenv(kNames[i]);
        }
    }
    // A copy would restore the environment a second time, perhaps while the first object still
    // needs its proxy setting.
    ProxyForTest(const ProxyForTest &) = delete;
    ProxyForTest &operator=(const ProxyForTest &) = delete;

private:
    // The order ties the three lists together: entry i of m_saved and of m_was_set belongs to
    // kNames[i].
    static constexpr const char *kNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                             "no_proxy", "NO_PROXY"};
    QByteArrayList m_saved;
    QList<bool> m_was_set;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// the slot of the same name, and initTestCase and init are hooks. The expected event lists are
// built by appending: downloading_events(n) for the scan and the count, file_events(i, n, name,
// failed) for each file, then the outcome.
class TestDownloadThread final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. As this one server serves them all, a test that counts
    // requests or handshakes takes the difference from a count made beforehand, or uses a target
    // that no other test requests.
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
    }

    // Runs before every test and every data row. Assigning m_client drops the folder of the row
    // before, so no file placed by one run is seen by the next.
    void init()
    {
        m_client = worker_client_folder();
        QVERIFY(m_client);
        // Taken while the folder holds nothing but the fixture, so later comparisons show exactly
        // what a run added. The tests rely on a file a.txt holding "alpha" and a folder "dir"
        // being in it.
        m_fixture_tree = m_client->tree();
    }

    // Looks at the object without starting it: slashes at the end of the server address are
    // dropped, so "/patch///" equals patch_url(), and a digest is given for a file but not for a
    // folder.
    void fields_and_digest()
    {
        const DownloadThread thread(m_server->base_url() + QStringLiteral("/patch///"), m_client->path(),
                                    TestServer::ca_pem());
        QCOMPARE(thread.server_url, patch_url());
        QCOMPARE(thread.client_path, m_client->path());
        QCOMPARE(thread.cancelled.load(), false);
        // value_or turns a missing digest into an empty text, so a failure to read shows up as a
        // failed comparison with both values printed.
        QCOMPARE(thread.calc_md5(m_client->file_path(QStringLiteral("a.txt"))).value_or(QString()), md5_hex("alpha"));
        QVERIFY(!thread.calc_md5(m_client->file_path(QStringLiteral("dir"))));
    }

    void nothing_to_fetch_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("every file matches") << patch_list({list_entry(QStringLiteral("a.txt"), md5_hex("alpha"))});
        QTest::newRow("empty files") << patch_list({});
        // An object without "files" counts as a list with nothing in it, whereas a document that
        // is not an object ends in failure (see unreadable_list).
        QTest::newRow("empty object") << QByteArrayLiteral("{}");
    }

    void nothing_to_fetch()
    {
        QFETCH(QByteArray, list);
        m_server->set_reply(kListTarget, reply_with(list));

        WorkerRecord record;
        run_download(&record);

        // The two scan events and the outcome are the whole list, so a stray download or per-file
        // event would fail the comparison as well.
        QCOMPARE(record.events, scanned_events() << QStringLiteral("finished: true UP TO DATE"));
        QCOMPARE(m_client->tree(), m_fixture_tree);
    }

    void list_not_fetched_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");
        // The list itself is good and names a missing file. So only the status, or the three bytes
        // put before the list, can be what makes the run fail.
        const QByteArray list = patch_list({list_entry(QStringLiteral("new.txt"), md5_hex("new"))});
        QTest::newRow("404") << reply_with(list, 404);
        QTest::newRow("byte-order mark") << reply_with(QByteArrayLiteral("\xEF\xBB\xBF") + list);
    }

    void list_not_fetched()
    {
        QFETCH(TestServer::Reply, reply);
        m_server->set_reply(kListTarget, reply);
        // The file is ready on the server, so a run that wrongly went on would place new.txt and
        // change the tree.
        m_server->set_reply(file_target(QStringLiteral("new.txt")), reply_with("new"));

        WorkerRecord record;
        run_download(&record);

        QCOMPARE(record.events, QStringList{log_event(QStringLiteral("⚡ Connecting to server..."))}
                                    << QStringLiteral("finished: false Connection failed"));
        QCOMPARE(m_client->tree(), m_fixture_tree);
    }

    void unreadable_list_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("json array") << QByteArrayLiteral("[]");
        // Here the outer shape is right and an inner element is wrong, so the failure comes from
        // reading the entries, not from parsing the JSON.
        QTest::newRow("element not an object") << QByteArrayLiteral("{\"files\": [\"a.txt\"]}");
        QTest::newRow("path not a text") << QByteArrayLiteral("{\"files\": [{\"path\": 1, \"md5\": \"x\"}]}");
        // The missing file before it is never fetched: the run ends during the scan.
        QTest::newRow("existing file without md5")
            << patch_list({list_entry(QStringLiteral("new.txt"), md5_hex("new")),
                           list_entry_without_md5(QStringLiteral("a.txt"))});
    }

    // A list that arrives but cannot be used fails later than one that does not arrive: both scan
    // events are sent first, then a single failed outcome.
    void unreadable_list()
    {
        QFETCH(QByteArray, list);
        m_server->set_reply(kListTarget, reply_with(list));
        m_server->set_reply(file_target(QStringLiteral("new.txt")), reply_with("new"));

        WorkerRecord record;
        run_download(&record);

        // Checked first because QCOMPARE leaves the test on a mismatch, which keeps at(2) below
        // within the list.
        QCOMPARE(record.events.size(), 3);
        QCOMPARE(record.events.mid(0, 2), scanned_events());
        QVERIFY2(record.events.at(2).startsWith(kFailurePrefix), qPrintable(record.events.at(2)));
        QVERIFY2(!record.text.isEmpty() && record.text.size() <= 30, qPrintable(record.text));
        QCOMPARE(m_client->tree(), m_fixture_tree);
    }

    // Of the four listed files a.txt already matches, so the events count three. The entry with
    // backslashes is requested and stored with forward slashes, b.txt fails by its status although
    // its body is right, and that failure does not keep c.txt from being replaced.
    void three_files_one_missing_on_server()
    {
        QVERIFY(m_client->write(QStringLiteral("c.txt"), "old c"));
        m_server->set_reply(kListTarget,
                            reply_with(patch_list({list_entry(QStringLiteral("a.txt"), md5_hex("alpha")),
                                                   list_entry(QStringLiteral("data\\maps\\a.dat"), md5_hex("new a")),
                                                   list_entry(QStringLiteral("b.txt"), md5_hex("new b")),
                                                   list_entry(QStringLiteral("c.txt"), md5_hex("charlie"))})));
        m_server->set_reply(file_target(QStringLiteral("data/maps/a.dat")), reply_with("new a"));
        m_server->set_reply(file_target(QStringLiteral("b.txt")), reply_with("new b", 404));
        m_server->set_reply(file_target(QStringLiteral("c.txt")), reply_with("charlie"));
        const int full_before = m_server->full_handshakes();
        const int resumed_before = m_server->resumed_handshakes();

        WorkerRecord record;
        run_download(&record);

        QCOMPARE(record.events, downloading_events(3)
                                    << file_events(1, 3, QStringLiteral("a.dat"), false)
                                    << file_events(2, 3, QStringLiteral("b.txt"), true)
                                    << file_events(3, 3, QStringLiteral("c.txt"), false) << incomplete_events(1, 3));
        QCOMPARE(m_client->read(QStringLiteral("data/maps/a.dat")), QByteArrayLiteral("new a"));
        QCOMPARE(m_client->read(QStringLiteral("c.txt")), QByteArrayLiteral("charlie"));
        // Only the list takes a full handshake; every file resumes the session of the request
        // before it, on a connection of its own.
        QCOMPARE(m_server->full_handshakes() - full_before, 1);
        // Four requests are made, the list and three files. The first gives the one full handshake
        // and the other three are resumed, including the one answered with 404.
        QCOMPARE(m_server->resumed_handshakes() - resumed_before, 3);
        // The two folders made on the way are entries of their own, with a slash at the end; b.txt
        // is absent because its download failed.
        QCOMPARE(m_client->tree(), fixture_tree_with({QStringLiteral("c.txt"), QStringLiteral("data/"),
                                                      QStringLiteral("data/maps/"), QStringLiteral("data/maps/a.dat")}));
    }

    // Four kinds of bad body, each with and without an older file in place, and one entry without
    // a digest: nine rows.
    void bad_body_leaves_file_as_it_was_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");
        QTest::addColumn<bool>("listed_md5");
        QTest::addColumn<bool>("had_old_file");

        const QByteArray body = QByteArrayLiteral("new content");
        TestServer::Reply cut_short = reply_with(body);
        // The body has 11 bytes and 111 are announced, so the transfer ends before the promised
        // length.
        cut_short.announced_length = body.size() + 100;
        TestServer::Reply stalled = reply_with(body);
        // Only "new " is sent and then nothing more, so this row ends by the per-file time-out
        // that the test lowers to one second.
        stalled.stall_after_bytes = 4;
        TestServer::Reply reset = reply_with(body);
        reset.stall_after_bytes = 4;
        // The same four bytes as in the stalled reply, but here the connection is broken off
        // instead of left silent.
        reset.reset_after_body_bytes = true;

        for (const bool old : {true, false}) {
            const char *const suffix = old ? ", old file" : ", no old file";
            QTest::addRow("wrong digest%s", suffix) << reply_with("tampered") << true << old;
            QTest::addRow("cut short%s", suffix) << cut_short << true << old;
            QTest::addRow("stall%s", suffix) << stalled << true << old;
            QTest::addRow("reset%s", suffix) << reset << true << old;
        }
        // Without a digest the body cannot be checked, so the file counts as failed although it
        // arrives whole. There can be no old file in this row: an existing file without an md5
        // would end the run during the scan.
        QTest::newRow("missing file without md5") << reply_with(body) << false << false;
    }

    void bad_body_leaves_file_as_it_was()
    {
        QFETCH(TestServer::Reply, reply);
        QFETCH(bool, listed_md5);
        QFETCH(bool, had_old_file);
        const QString path = QStringLiteral("deep/er/f.dat");
        // The length is given because the text has a zero inside it: 11 bytes, the zero, and 11
        // more make 23. Without it the array would stop at the zero, and the comparison at the end
        // would miss any loss after it.
        const QByteArray old_content = QByteArray("old content\0with a zero", 23);
        if (had_old_file)
            QVERIFY(m_client->write(path, old_content));
        const QString md5 = md5_hex("new content");
        m_server->set_reply(kListTarget, reply_with(patch_list(
                                             {listed_md5 ? list_entry(path, md5) : list_entry_without_md5(path)})));
        m_server->set_reply(file_target(path), reply);

        WorkerRecord record;
        // One second instead of the usual time-out keeps the stalled rows well inside kEndWait.
        run_download(&record, [](DownloadThread &thread) { thread.set_file_timeout_seconds(1); });

        QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("f.dat"), true) << incomplete_events(1, 1));
        // The folders made for the file stay; nothing else is left beside it.
        QStringList made{QStringLiteral("deep/"), QStringLiteral("deep/er/")};
        if (had_old_file) {
            made.append(path);
            QCOMPARE(m_client->read(path), old_content);
        }
        QCOMPARE(m_client->tree(), fixture_tree_with(made));
    }

    // A small body is checked and put in place while the next file's transfer waits for the
    // server; outcomes are reported, and files change, as if each file were done before the next.
    void wrong_digest_reported_before_next_file()
    {
        QVERIFY(m_client->write(QStringLiteral("x.dat"), "old x"));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("x.dat"), md5_hex("new x")),
                                                                list_entry(QStringLiteral("y.dat"), md5_hex("new y"))})));
        m_server->set_reply(file_target(QStringLiteral("x.dat")), reply_with("tampered"));
        m_server->set_reply(file_target(QStringLiteral("y.dat")), reply_with("new y"));

        WorkerRecord record;
        run_download(&record);

        // The failure of x.dat must stand before the first event of y.dat, and it must not stop
        // y.dat from being fetched and placed.
        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("x.dat"), true)
                                                      << file_events(2, 2, QStringLiteral("y.dat"), false) << incomplete_events(1, 2));
        QCOMPARE(m_client->read(QStringLiteral("x.dat")), QByteArrayLiteral("old x"));
        QCOMPARE(m_client->read(QStringLiteral("y.dat")), QByteArrayLiteral("new y"));
        QCOMPARE(m_client->tree(), fixture_tree_with({QStringLiteral("x.dat"), QStringLiteral("y.dat")}));
    }

    // A server still holding the old release: every body fails its digest, every local file stays
    // as it was, and the outcome says how many of how many did not arrive.
    void every_file_stale_on_server()
    {
        QVERIFY(m_client->write(QStringLiteral("p.dat"), "old p"));
        QVERIFY(m_client->write(QStringLiteral("q.dat"), "old q"));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("p.dat"), md5_hex("new p")),
                                                                list_entry(QStringLiteral("q.dat"), md5_hex("new q"))})));
        m_server->set_reply(file_target(QStringLiteral("p.dat")), reply_with("old p"));
        m_server->set_reply(file_target(QStringLiteral("q.dat")), reply_with("old q"));
        const QMap<QString, QByteArray> before = m_client->snapshot();

        WorkerRecord record;
        run_download(&record);

        // Both files count as failed, so the outcome is two of two, and the run still goes on to
        // q.dat after p.dat has failed.
        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("p.dat"), true)
                                                      << file_events(2, 2, QStringLiteral("q.dat"), true)
                                                      << incomplete_events(2, 2));
        QCOMPARE(m_client->snapshot(), before);
    }

    // Files are placed in the order of the list. Were "a/b.dat" handled first, its folder "a"
    // would be made and the file "a" would be the one to fail.
    void file_then_folder_of_its_name()
    {
        // The file "a" is in place before the next entry needs a folder "a", which then fails.
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("a"), md5_hex("file a")),
                                                                list_entry(QStringLiteral("a/b.dat"), md5_hex("b"))})));
        m_server->set_reply(file_target(QStringLiteral("a")), reply_with("file a"));
        m_server->set_reply(file_target(QStringLiteral("a/b.dat")), reply_with("b"));

        WorkerRecord record;
        run_download(&record);

        // The events show only the last part of a path, so "a/b.dat" appears as "b.dat".
        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("a"), false)
                                                      << file_events(2, 2, QStringLiteral("b.dat"), true) << incomplete_events(1, 2));
        QCOMPARE(m_client->read(QStringLiteral("a")), QByteArrayLiteral("file a"));
        // "a" without a slash is the file; a folder of that name would be listed as "a/".
        QCOMPARE(m_client->tree(), fixture_tree_with({QStringLiteral("a")}));
    }

    void large_body_data()
    {
        QTest::addColumn<int>("change");   // 0: as listed; 1: one byte differs; 2: cut short
        QTest::newRow("arrives whole") << 0;
        QTest::newRow("one byte differs") << 1;
        QTest::newRow("cut short") << 2;
    }

    // Bodies of many blocks are digested and written beside the transfer: the file is complete
    // and in order when it matches, and as it was when it does not.
    void large_body()
    {
        QFETCH(int, change);
        // 5,255,225 bytes: five MiB and an uneven rest, so the last block is a partial one for any
        // power-of-two block size above one byte.
        QByteArray body(5 * 1024 * 1024 + 12345, Qt::Uninitialized);
        // The first term alone would repeat every 256 bytes, and blocks written in the wrong order
        // could go unnoticed. The second term shifts the pattern every 4099 bytes: byte 3 is 205,
        // while byte 4099, which the first term also makes 205, is 206. Unsigned arithmetic is
        // needed because the product exceeds 32 bits, and its wrap-around leaves the low byte
        // right.
        for (int i = 0; i < body.size(); ++i)
            body[i] = char((unsigned(i) * 7919u + unsigned(i) / 4099u) & 0xffu);
        // Taken before the reply is altered below, so the list always names the digest of the
        // whole, unchanged body.
        const QString md5 = md5_hex(body);
        TestServer::Reply reply = reply_with(body);
        // The changed bit lies in the third byte from the end, so the mismatch can be known only
        // after nearly all of the file has been handled.
        if (change == 1)
            reply.body[body.size() - 3] = char(reply.body.at(body.size() - 3) ^ 0x20);
        if (change == 2)
            reply.announced_length = body.size() + 1000;
        QVERIFY(m_client->write(QStringLiteral("pack/big.dat"), "old big"));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("pack/big.dat"), md5)})));
        m_server->set_reply(file_target(QStringLiteral("pack/big.dat")), reply);

        WorkerRecord record;
        run_download(&record, [](DownloadThread &thread) { thread.set_file_timeout_seconds(2); });

        QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("big.dat"), change != 0)
                                                      << (change == 0 ? QStringList{kComplete} : incomplete_events(1, 1)));
        // Either the whole new content or the whole old one must be there, never a mixture; the
        // tree check then shows that no partial file is left beside it.
        QCOMPARE(m_client->read(QStringLiteral("pack/big.dat")), change == 0 ? body : QByteArrayLiteral("old big"));
        QCOMPARE(m_client->tree(), fixture_tree_with({QStringLiteral("pack/"), QStringLiteral("pack/big.dat")}));
    }

    // Both entries are judged in the scan, before anything is fetched, when t.txt is still
    // missing. The second is therefore fetched too, although the first has already put the right
    // file in place.
    void listed_twice_fetched_twice()
    {
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("t.txt"), md5_hex("tee")),
                                                                list_entry(QStringLiteral("t.txt"), md5_hex("tee"))})));
        m_server->set_reply(file_target(QStringLiteral("t.txt")), reply_with("tee"));
        const int requests_before = m_server->request_count(file_target(QStringLiteral("t.txt")));

        WorkerRecord record;
        run_download(&record);

        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("t.txt"), false)
                                                      << file_events(2, 2, QStringLiteral("t.txt"), false) << kComplete);
        QCOMPARE(m_server->request_count(file_target(QStringLiteral("t.txt"))), requests_before + 2);
        QCOMPARE(m_client->read(QStringLiteral("t.txt")), QByteArrayLiteral("tee"));
    }

    // An entry leading out of the client folder is dropped before the count: the events speak of
    // one file, and the run ends as complete, not as incomplete.
    void refused_path_counts_nowhere()
    {
        // The client folder's own name makes the target special to this test, so neither a file
        // beside the folder nor a request from another test is taken for it.
        const QString outside = QStringLiteral("../outside-%1.txt").arg(QFileInfo(m_client->path()).fileName());
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(outside, md5_hex("out")),
                                                                list_entry(QStringLiteral("in.txt"), md5_hex("in"))})));
        // The server would deliver the file if asked, so the zero requests checked below come from
        // the client's refusal.
        m_server->set_reply(file_target(outside), reply_with("out"));
        m_server->set_reply(file_target(QStringLiteral("in.txt")), reply_with("in"));

        WorkerRecord record;
        run_download(&record);

        QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("in.txt"), false) << kComplete);
        QCOMPARE(m_server->request_count(file_target(outside)), 0);
        QVERIFY(!QFileInfo::exists(m_client->file_path(outside)));
    }

    // The fixture's folder "dir" stands where a file is listed. It has no digest to match, so the
    // entry is fetched, and it cannot be replaced by the file.
    void folder_at_path_fails_every_run()
    {
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("dir"), md5_hex("x"))})));
        m_server->set_reply(file_target(QStringLiteral("dir")), reply_with("x"));

        // The second run must meet the same folder and give the same events, which shows that the
        // first one neither removed nor moved it.
        for (int run = 0; run < 2; ++run) {
            WorkerRecord record;
            run_download(&record);
            QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("dir"), true) << incomplete_events(1, 1));
            QCOMPARE(m_client->tree(), m_fixture_tree);
        }
    }

    void blocked_folder_fails_that_file_only()
    {
        // A file stands where the first file's folder must be made (root ignores permissions).
        QVERIFY(m_client->write(QStringLiteral("blocked"), "in the way"));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("blocked/x.dat"), md5_hex("x")),
                                                                list_entry(QStringLiteral("ok.dat"), md5_hex("ok"))})));
        m_server->set_reply(file_target(QStringLiteral("blocked/x.dat")), reply_with("x"));
        m_server->set_reply(file_target(QStringLiteral("ok.dat")), reply_with("ok"));

        WorkerRecord record;
        run_download(&record);

        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("x.dat"), true)
                                                      << file_events(2, 2, QStringLiteral("ok.dat"), false) << incomplete_events(1, 2));
        QCOMPARE(m_client->read(QStringLiteral("blocked")), QByteArrayLiteral("in the way"));
        QCOMPARE(m_client->read(QStringLiteral("ok.dat")), QByteArrayLiteral("ok"));
    }

    void cancel_during_slow_body()
    {
        QVERIFY(m_client->write(QStringLiteral("big.dat"), "old big"));
        // A megabyte in pieces of 1 KiB every 20 ms: about 20 s, were the transfer left to run.
        const QByteArray big(1 << 20, 'b');
        TestServer::Reply dripping = reply_with(big);
        dripping.drip_delay_ms = 20;
        dripping.drip_piece = 1024;
        // The small file before it has arrived whole when the stop comes: it is still put in place.
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("first.dat"), md5_hex("first")),
                                                                list_entry(QStringLiteral("big.dat"), md5_hex(big)),
                                                                list_entry(QStringLiteral("after.dat"), md5_hex("after"))})));
        m_server->set_reply(file_target(QStringLiteral("first.dat")), reply_with("first"));
        m_server->set_reply(file_target(QStringLiteral("big.dat")), dripping);
        m_server->set_reply(file_target(QStringLiteral("after.dat")), reply_with("after"));
        // Only the difference matters; the wait below ends when this run's request for the file
        // has reached the server.
        const int requests_before = m_server->request_count(file_target(QStringLiteral("big.dat")));

        WorkerRecord record;
        QObject context;
        DownloadThread thread(patch_url(), m_client->path(), TestServer::ca_pem());
        record_signals(thread, &record, &context);
        thread.start();
        // Makes sure the stop falls into the transfer of big.dat: first.dat has been fetched by
        // then, and the body has some 20 seconds to go.
        QTRY_COMPARE(m_server->request_count(file_target(QStringLiteral("big.dat"))), requests_before + 1);
        thread.cancelled = true;
        QVERIFY(ends_within(thread, kEndWait));
        QCoreApplication::processEvents();

        // A stopped run sends no outcome, and the file it was busy with is reported neither as
        // failed nor as done: the false for big.dat leaves just its opening events.
        QCOMPARE(record.events, downloading_events(3) << file_events(1, 3, QStringLiteral("first.dat"), false)
                                                      << file_events(2, 3, QStringLiteral("big.dat"), false));
        QCOMPARE(record.finished, 0);
        QCOMPARE(m_client->read(QStringLiteral("first.dat")), QByteArrayLiteral("first"));
        QCOMPARE(m_client->read(QStringLiteral("big.dat")), QByteArrayLiteral("old big"));
        QCOMPARE(m_client->tree(), fixture_tree_with({QStringLiteral("big.dat"), QStringLiteral("first.dat")}));
        // No request for the third file may follow the stop. Zero is enough here, as no other test
        // asks for this target.
        QCOMPARE(m_server->request_count(file_target(QStringLiteral("after.dat"))), 0);
    }

    // The stop comes while the next file's connection is still being made (here a proxy holds its
    // tunnel), so the small file before it still waits to be put in place: once the stop is
    // noticed, that file is not written and nothing more is reported.
    void stop_while_the_next_file_connects()
    {
        QVERIFY(m_client->write(QStringLiteral("first.dat"), "old first"));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("first.dat"), md5_hex("first")),
                                                                list_entry(QStringLiteral("second.dat"), md5_hex("second"))})));
        m_server->set_reply(file_target(QStringLiteral("first.dat")), reply_with("first"));
        m_server->set_reply(file_target(QStringLiteral("second.dat")), reply_with("second"));
        const QStringList tree_before = m_client->tree();
        // The patch list, the first file, then the second file's tunnel, which is held.
        ConnectProxy proxy(3);
        // Declared after the proxy and before the thread, so the thread is destroyed first, then
        // the variables are restored, and the proxy goes last.
        const ProxyForTest through_proxy(proxy.port());

        WorkerRecord record;
        QObject context;
        DownloadThread thread(patch_url(), m_client->path(), TestServer::ca_pem());
        record_signals(thread, &record, &context);
        thread.start();
        // A held tunnel means that the list and first.dat have gone through and the connection for
        // second.dat is pending, which is the moment the stop has to hit.
        QTRY_COMPARE(proxy.held(), 1);
        thread.cancelled = true;
        QVERIFY(ends_within(thread, kEndWait));
        QCoreApplication::processEvents();

        // first.dat was announced, but not as failed, and second.dat is not mentioned at all,
        // since its connection was never made.
        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("first.dat"), false));
        QCOMPARE(record.finished, 0);
        QCOMPARE(m_client->read(QStringLiteral("first.dat")), QByteArrayLiteral("old first"));
        QCOMPARE(m_client->tree(), tree_before);
    }

    // The flag is honoured from the start and not reset by the run: the connecting line is still
    // logged, but no list is scanned, no file placed and no outcome sent.
    void cancelled_before_start()
    {
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("new.txt"), md5_hex("new"))})));
        m_server->set_reply(file_target(QStringLiteral("new.txt")), reply_with("new"));

        WorkerRecord record;
        run_download(&record, [](DownloadThread &thread) { thread.cancelled = true; });

        QCOMPARE(record.events, QStringList{log_event(QStringLiteral("⚡ Connecting to server..."))});
        QCOMPARE(m_client->tree(), m_fixture_tree);
    }

private:
    // The leading :: is needed because this member hides the free function of the same name, which
    // takes the server.
    QString patch_url() const
    {
        return ::patch_url(*m_server);
    }

    // Sorting puts the added entries where tree() lists them. Duplicates are not removed, so pass
    // only entries that the fixture lacks, with folders ending in a slash and every new parent
    // folder named too.
    QStringList fixture_tree_with(const QStringList &added) const
    {
        QStringList tree = m_fixture_tree + added;
        tree.sort();
        return tree;
    }

    // Runs one download on its own thread to its end and delivers what it sent.
    void run_download(WorkerRecord *record, const std::function<void(DownloadThread &)> &prepare = {})
    {
        // Declared before the thread, so it is destroyed after it and is still there to receive
        // the last signals.
        QObject context;
        DownloadThread thread(patch_url(), m_client->path(), TestServer::ca_pem());
        record_signals(thread, record, &context);
        // Runs after the signals are connected and before the start, the point at which a time-out
        // or the stop flag can be set without racing the run.
        if (prepare)
            prepare(thread);
        thread.start();
        QVERIFY(ends_within(thread, kEndWait));
        // The thread's signals are queued for this thread, so those sent near the end reach the
        // record only when events are processed here, while context still exists.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_client;
    QStringList m_fixture_tree;
};

// Provides a main with a QCoreApplication and no GUI, which is enough for event processing. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestDownloadThread)
#include "tst_download_thread.moc"
