/*
 * Drives the real launcher window against a local test server and a temporary client folder, and
 * judges it by its status label, log text, buttons, progress bar and the files left on disk. A
 * test first sets the server's replies and any client files, then builds the window, because the
 * window starts its update check by itself once the event loop runs. What is asserted before the
 * first waiting macro is therefore the state before that check, and later results are polled for.
 * Message boxes are answered by a timer and program starts are recorded, so no user and no real
 * game are needed.
 */
#include "OffscreenNotices.h"
#include "Autopatcher.h"
#include "CheckUpdateThread.h"
#include "DownloadThread.h"
#include "ImageButton.h"
#include "ImageProgressBar.h"
#include "ProgramStarter.h"
#include "ResourcePath.h"
#include "TestFiles.h"
#include "TestServer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// An upper limit, not a delay: the QTRY macros run the event loop and go on as soon as the
// condition holds, so a larger value only makes failures slower. It also bounds the waits for
// downloads to finish.
constexpr int CHECK_WAIT_MS = 15000;

// Records the title and text of the next message box and answers it with `button`.
class MessageBoxAnswerer final : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton button)
        : m_button(button)
    {
        // Short on purpose: while a box is open the window's other events run too, so a slow
        // answer could let the update check start and change the log or status that a test expects
        // to be untouched.
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    QString title;
    QString text;
    // Counts boxes, so a test can prove that exactly one appeared, or none at all.
    int answered = 0;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        ++answered;
        // If the box lacks the wanted button it is rejected, so the test fails on a later
        // comparison instead of hanging in the modal loop.
        if (QAbstractButton *button = box->button(m_button))
            button->click();
        else
            box->reject();
    }
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

// Records the starts it is asked for instead of starting anything.
class RecordingStarter final : public ProgramStarter
{
public:
    struct Start
    {
        std::string verb, program, folder;
    };
    explicit RecordingStarter(std::vector<Start> *starts)
        : m_starts(starts)
    {
    }
    void start(const std::string &verb, const std::string &program, const std::string &working_folder) override
    {
        m_starts->push_back({verb, program, working_folder});
    }

private:
    std::vector<Start> *m_starts;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without the suffix. The helpers above the slots are ordinary private
// methods and are not run as tests.
class TestAutopatcher final : public QObject
{
    Q_OBJECT

private:
    // Both are replaced around each test. A window is local to its test function, so it is gone
    // before cleanup() takes away the server and the folder it works with.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> client;

    // Starts from the built-in CONFIG and changes only where the server is and which extra CA to
    // accept. It reads the address of the running server, so it can be called only after init().
    LauncherConfig config() const
    {
        LauncherConfig c = CONFIG;
        c.server_url = server->base_url() + QStringLiteral("/patch/");
        c.extra_ca_pem = TestServer::ca_pem();
        return c;
    }

    // Returns without running the event loop itself, so the caller can still look at the start-up
    // state or call a slot before the update check begins.
    std::unique_ptr<Autopatcher> make_window(std::unique_ptr<ProgramStarter> starter = nullptr)
    {
        auto window = std::make_unique<Autopatcher>(config(), client->path(), std::move(starter));
        window->show();
        return window;
    }

    // Wraps the entries in an object under "files", the shape the launcher expects; a bare array
    // is an error, as failed_check() shows. Call it before the event loop runs, or the check may
    // ask for the list too early.
    void serve_list(const QJsonArray &files)
    {
        TestServer::Reply reply;
        reply.body = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson();
        server->set_reply("/patch/patch_list.json", reply);
    }

    // Children are looked up by object name, so renaming one in the window makes findChild()
    // return null and breaks these helpers at run time, not at compile time.
    static QString status(Autopatcher &w) { return w.findChild<QLabel *>(QStringLiteral("status_label"))->text(); }
    static QStringList log_lines(Autopatcher &w)
    {
        // Splitting yields at least one element even for an empty log, so constLast() on the
        // result has something to return.
        return w.findChild<QTextEdit *>(QStringLiteral("log_text"))->toPlainText().split(QLatin1Char('\n'));
    }
    static ImageButton *button(Autopatcher &w, const char *name)
    {
        return w.findChild<ImageButton *>(QString::fromLatin1(name));
    }
    static ImageProgressBar *bar(Autopatcher &w) { return w.findChild<ImageProgressBar *>(QStringLiteral("progress")); }

private slots:
    void initTestCase()
    {
        // The tests see the real artwork, so the controls have their real sizes.
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral(LAUNCHER_ARTWORK_DIR)});
        // The offscreen platform can neither fade a window nor pass size hints on; nothing to see.
        quiet_offscreen_notices();
    }

    // Runs before each test function and, for a test with data, before each row, so files and
    // request counts do not carry over from one row to the next.
    void init()
    {
        server = std::make_unique<TestServer>();
        client = std::make_unique<QTemporaryDir>();
        QVERIFY(client->isValid());
    }
    void cleanup()
    {
        server.reset();
        client.reset();
    }

    void start_up_logs_client_and_settings()
    {
        auto w = make_window();
        const QStringList lines = log_lines(*w);
        // value() gives an empty string past the end, so a short log fails the comparison instead
        // of reading out of range.
        QCOMPARE(lines.value(0), QStringLiteral("📁 Client: %1").arg(QDir::toNativeSeparators(client->path())));
        QCOMPARE(lines.value(1), QStringLiteral("📝 Created default config"));
        QVERIFY(QFile::exists(client->filePath(QStringLiteral("velkar.cfg"))));
        QCOMPARE(status(*w), QStringLiteral("INITIALIZING..."));
        QVERIFY(button(*w, "update_btn")->isEnabled());
        QVERIFY(button(*w, "config_btn")->isEnabled());
        QVERIFY(!button(*w, "play_btn")->isEnabled());
        // The fade starts from zero. This has to be read before the waiting macro on the next
        // line, which runs the event loop and with it the fade.
        QCOMPARE(w->windowOpacity(), 0.0);
        QTRY_COMPARE(w->windowOpacity(), 1.0);
    }

    void all_files_present_is_ready_to_play()
    {
        QJsonArray files;
        for (int i = 0; i < 3; ++i) {
            const QByteArray data = "content " + QByteArray::number(i);
            const QString path = QStringLiteral("data/file%1.bin").arg(i);
            QVERIFY(write_file(client->filePath(path), data));
            // The listed MD5 is taken from the same bytes that were just written, so the check
            // finds nothing to download.
            files.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("md5"), md5_hex(data)}});
        }
        serve_list(files);
        auto w = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("READY TO PLAY"), CHECK_WAIT_MS);
        QVERIFY(button(*w, "play_btn")->isEnabled());
        QVERIFY(button(*w, "update_btn")->isEnabled());
        // Polled because the bar moves to its value over time, while the status text is set at
        // once.
        QTRY_COMPARE(bar(*w)->value(), 100);
        QCOMPARE(log_lines(*w).constLast(), QStringLiteral("✅ All files are up to date!"));
        QVERIFY(log_lines(*w).contains(QStringLiteral("🔍 Checking for updates...")));
    }

    void many_problems_log_the_first_ten()
    {
        QJsonArray files;
        for (int i = 0; i < 25; ++i)
            files.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("missing%1.dat").arg(i)},
                                     {QStringLiteral("md5"), md5_hex("x")}});
        serve_list(files);
        auto w = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE REQUIRED • 25 FILES"), CHECK_WAIT_MS);
        const QStringList lines = log_lines(*w);
        const int first = lines.indexOf(QStringLiteral("❌ Missing: missing0.dat"));
        // indexOf() gives -1 when the line is absent, and 0 would mean that the start-up lines are
        // missing from before it.
        QVERIFY(first > 0);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(lines.value(first + i), QStringLiteral("❌ Missing: missing%1.dat").arg(i));
        QCOMPARE(lines.value(first + 10), QStringLiteral("⚠️ 25 files need to be updated"));
        QCOMPARE(lines.size(), first + 11);
        QVERIFY(!button(*w, "play_btn")->isEnabled());
        QVERIFY(button(*w, "update_btn")->isEnabled());
    }

    void failed_check_data()
    {
        QTest::addColumn<bool>("dead_server");
        QTest::addColumn<int>("http_status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("log_prefix");
        QTest::newRow("dead server") << true << 200 << QByteArray() << QStringLiteral("❌ Connection failed");
        // The body is valid JSON, so it is the HTTP status that makes this a connection failure.
        QTest::newRow("404") << false << 404 << QByteArray("{}") << QStringLiteral("❌ Connection failed");
        // Arrives intact and parses, but is not an object. The status label is the same as for the
        // other rows; only the log tells a bad list from a failed connection.
        QTest::newRow("json array") << false << 200 << QByteArray("[]") << QStringLiteral("❌ Error: ");
    }
    void failed_check()
    {
        QFETCH(bool, dead_server);
        QFETCH(int, http_status);
        QFETCH(QByteArray, body);
        QFETCH(QString, log_prefix);
        TestServer::Reply reply;
        reply.status = http_status;
        reply.body = body;
        server->set_reply("/patch/patch_list.json", reply);
        LauncherConfig c = config();
        if (dead_server)
            c.server_url = QStringLiteral("https://127.0.0.1:1/patch"); // nothing listens there

        Autopatcher w(c, client->path());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(status(w), QStringLiteral("CONNECTION FAILED"), CHECK_WAIT_MS);
        // Only the start is compared, since the rest of the line may carry details of the error.
        QVERIFY(log_lines(w).constLast().startsWith(log_prefix));
        QVERIFY(!button(w, "play_btn")->isEnabled());
        QVERIFY(button(w, "update_btn")->isEnabled());
        QCOMPARE(bar(w)->value(), 0);
    }

    void closing_during_a_stalled_check_returns_promptly()
    {
        TestServer::Reply reply;
        reply.body = "{\"files\": []}";
        // Holds the reply back after 3 of its 13 bytes, so the check is still waiting for data
        // when the window is closed.
        reply.stall_after_bytes = 3;
        server->set_reply("/patch/patch_list.json", reply);
        auto w = make_window();
        // The thread pointer is null until the check starts, so it is tested before it is used.
        QTRY_VERIFY_WITH_TIMEOUT(w->check_thread() && w->check_thread()->isRunning(), CHECK_WAIT_MS);
        QTRY_COMPARE(server->request_count("/patch/patch_list.json"), 1);
        QVERIFY(w->close());
        // No event loop runs between close() and this line, so the thread must have ended within
        // close() itself.
        QVERIFY(!w->check_thread()->isRunning());
    }

    void progress_percentage_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("expected");
        // The percentage is truncated from floating point: 29 / 100.0 * 100 is 28.999..., which
        // gives 28. Integer arithmetic, 29 * 100 / 100, would give 29 and fail this row.
        QTest::newRow("29 of 100") << 29 << 100 << 28;
        QTest::newRow("50 of 100") << 50 << 100 << 50;
        QTest::newRow("100 of 100") << 100 << 100 << 100;
        QTest::newRow("1 of 3") << 1 << 3 << 33;
    }
    void progress_percentage()
    {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(int, expected);
        auto w = make_window();
        // Called directly, with no download behind it. The status is compared before the event
        // loop runs again, so the update check cannot have overwritten it.
        w->on_progress(current, total, QStringLiteral("a.dat"));
        QCOMPARE(status(*w), QStringLiteral("UPDATING • %1/%2").arg(current).arg(total));
        QTRY_COMPARE(bar(*w)->value(), expected);
    }

    void progress_with_no_total_changes_only_the_status()
    {
        auto w = make_window();
        w->on_progress(3, 0, QStringLiteral("a.dat"));
        QCOMPARE(status(*w), QStringLiteral("UPDATING • 3/0"));
        // Gives a wrongly started bar animation time to show; comparing at once would pass even if
        // the bar were about to move.
        QTest::qWait(100);
        QCOMPARE(bar(*w)->value(), 0);
    }

    void outcome_of_an_update_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("expected_status");
        QTest::addColumn<QString>("line");
        QTest::newRow("up to date") << true << QStringLiteral("UP TO DATE") << QStringLiteral("READY TO PLAY")
                                    << QStringLiteral("✅ Already up to date!");
        QTest::newRow("complete") << true << QStringLiteral("COMPLETE") << QStringLiteral("UPDATE COMPLETE")
                                  << QStringLiteral("✅ Update completed successfully!");
        // The message is matched exactly, including case: only "UP TO DATE" in capitals means that
        // nothing had to be fetched, and other text on success counts as a completed update.
        QTest::newRow("other text") << true << QStringLiteral("up to date") << QStringLiteral("UPDATE COMPLETE")
                                    << QStringLiteral("✅ Update completed successfully!");
        QTest::newRow("failure") << false << QStringLiteral("Connection failed") << QStringLiteral("UPDATE FAILED")
                                 << QStringLiteral("❌ Error: Connection failed");
    }
    void outcome_of_an_update()
    {
        QFETCH(bool, success);
        QFETCH(QString, msg);
        QFETCH(QString, expected_status);
        QFETCH(QString, line);
        auto w = make_window();
        w->on_complete(success, msg);
        QCOMPARE(status(*w), expected_status);
        QCOMPARE(log_lines(*w).constLast(), line);
        QVERIFY(button(*w, "update_btn")->isEnabled());
        QCOMPARE(button(*w, "play_btn")->isEnabled(), success);
        // On failure the bar ends at 0 and play stays disabled; both kinds of success fill the bar
        // and enable play.
        QTRY_COMPARE(bar(*w)->value(), success ? 100 : 0);
    }

    void update_fetches_missing_files()
    {
        const QByteArray data = "new content";
        serve_list(QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("data/new file.bin")},
                                          {QStringLiteral("md5"), md5_hex(data)}}});
        TestServer::Reply file;
        file.body = data;
        // The space in the listed path has to be requested as %20, while the file on disk keeps
        // the plain space. The client folder starts without a data folder, so the update has to
        // create it.
        server->set_reply("/patch/files/data/new%20file.bin", file);
        auto w = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE REQUIRED • 1 FILES"), CHECK_WAIT_MS);
        QTest::mouseClick(button(*w, "update_btn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE COMPLETE"), CHECK_WAIT_MS);
        QCOMPARE(read_file(client->filePath(QStringLiteral("data/new file.bin"))), data);
        const QStringList lines = log_lines(*w);
        QVERIFY(lines.contains(QStringLiteral("📥 Downloading 1 files...")));
        // The log names the file without its folder.
        QVERIFY(lines.contains(QStringLiteral("🔥 new file.bin")));
        QVERIFY(button(*w, "play_btn")->isEnabled());
    }

    // The server still holds an old copy of one file: the update says it is incomplete and how
    // many files failed, yet play opens as after a complete one, and update offers another try.
    void update_with_a_stale_file_is_incomplete()
    {
        const QByteArray fresh = "fresh content";
        serve_list(QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("fresh.bin")},
                                          {QStringLiteral("md5"), md5_hex(fresh)}},
                              QJsonObject{{QStringLiteral("path"), QStringLiteral("stale.bin")},
                                          {QStringLiteral("md5"), md5_hex("new content")}}});
        TestServer::Reply file;
        file.body = fresh;
        server->set_reply("/patch/files/fresh.bin", file);
        file.body = "old content";
        server->set_reply("/patch/files/stale.bin", file);
        auto w = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE REQUIRED • 2 FILES"), CHECK_WAIT_MS);
        QTest::mouseClick(button(*w, "update_btn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE INCOMPLETE • 1 FILES"), CHECK_WAIT_MS);
        const QStringList lines = log_lines(*w);
        QVERIFY(lines.contains(QStringLiteral("❌ Failed: stale.bin")));
        QCOMPARE(lines.constLast(), QStringLiteral("⚠️ Update incomplete: 1 of 2 files failed"));
        QVERIFY(!lines.contains(QStringLiteral("✅ Update completed successfully!")));
        QCOMPARE(read_file(client->filePath(QStringLiteral("fresh.bin"))), fresh);
        // The rejected bytes must not be left under the final name.
        QVERIFY(!QFileInfo::exists(client->filePath(QStringLiteral("stale.bin"))));
        QVERIFY(button(*w, "play_btn")->isEnabled());
        QVERIFY(button(*w, "update_btn")->isEnabled());
        QTRY_COMPARE(bar(*w)->value(), 100);
    }

    void a_second_press_during_a_download_starts_nothing()
    {
        // The update button is enabled before the check starts; a download begun then must
        // neither be replaced by a second press nor re-offered by the check's end.
        TestServer::Reply slow;
        slow.body = QByteArray(240, 'x'); // about 3 s: the check ends while it still runs
        // 240 bytes in pieces of 4 make 60 pieces, and 60 times 50 ms is 3 s. Shortening this
        // could let the download end before the check does, and the test would no longer cover the
        // overlap.
        slow.drip_delay_ms = 50;
        slow.drip_piece = 4;
        serve_list(QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("slow.bin")},
                                          {QStringLiteral("md5"), md5_hex(slow.body)}}});
        server->set_reply("/patch/files/slow.bin", slow);
        auto w = make_window();
        // Called before the event loop has run, so the download begins ahead of the check.
        w->start_update();
        DownloadThread *first = w->download_thread();
        QVERIFY(first);
        w->start_update();
        QCOMPARE(w->download_thread(), first);
        QTRY_VERIFY_WITH_TIMEOUT(w->check_thread() && w->check_thread()->isFinished(), CHECK_WAIT_MS);
        // The thread can be finished before its result has reached the window through the event
        // loop, hence a second wait.
        QTRY_VERIFY(status(*w).startsWith(QStringLiteral("UPDATE REQUIRED")));
        QVERIFY(first->isRunning());
        QVERIFY(!button(*w, "update_btn")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE COMPLETE"), CHECK_WAIT_MS);
        QCOMPARE(server->request_count("/patch/files/slow.bin"), 1);
    }

    void closing_during_a_download_asks_first()
    {
        TestServer::Reply slow;
        slow.body = QByteArray(100000, 'x');
        // 100000 bytes in pieces of 100 take 1000 pauses of 50 ms, about 50 s, so the download
        // cannot finish by itself during the test.
        slow.drip_delay_ms = 50;
        slow.drip_piece = 100;
        serve_list(QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("big.bin")},
                                          {QStringLiteral("md5"), md5_hex(slow.body)}}});
        server->set_reply("/patch/files/big.bin", slow);
        QVERIFY(write_file(client->filePath(QStringLiteral("big.bin")), "old"));
        auto w = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status(*w), QStringLiteral("UPDATE REQUIRED • 1 FILES"), CHECK_WAIT_MS);
        w->start_update();
        // Once the request has reached the server, closing really does interrupt a transfer.
        QTRY_COMPARE_WITH_TIMEOUT(server->request_count("/patch/files/big.bin"), 1, CHECK_WAIT_MS);

        {
            // Scoped so that its timer is gone before the second answerer starts; otherwise it
            // could answer No to the second box as well.
            MessageBoxAnswerer no(QMessageBox::No);
            QVERIFY(!w->close());
            QCOMPARE(no.answered, 1);
            QCOMPARE(no.title, QStringLiteral("Confirm Exit"));
            QCOMPARE(no.text, QStringLiteral("Download in progress. Are you sure you want to exit?"));
        }
        QVERIFY(w->isVisible());
        QVERIFY(w->download_thread()->isRunning());

        MessageBoxAnswerer yes(QMessageBox::Yes);
        QVERIFY(w->close());
        QVERIFY(w->download_thread()->isFinished());
        // The old copy survives an abandoned download. Hidden files are counted below too, so a
        // leftover partial file would show up in the total.
        QCOMPARE(read_file(client->filePath(QStringLiteral("big.bin"))), QByteArray("old"));
        QCOMPARE(QDir(client->path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // big.bin, velkar.cfg
    }

    void closing_without_a_running_download_asks_nothing()
    {
        auto w = make_window();
        w->on_complete(true, QStringLiteral("COMPLETE"));
        // Set to No so that an unexpected box would refuse the close and be counted, rather than
        // block the test.
        MessageBoxAnswerer answerer(QMessageBox::No);
        QVERIFY(w->close());
        QCOMPARE(answerer.answered, 0);
    }

    void missing_programs_show_an_error_data()
    {
        QTest::addColumn<bool>("game");
        QTest::addColumn<QString>("text");
        QTest::newRow("config") << false << QStringLiteral("Config not found:\n%1");
        QTest::newRow("game") << true << QStringLiteral("Game not found:\n%1");
    }
    void missing_programs_show_an_error()
    {
        QFETCH(bool, game);
        QFETCH(QString, text);
        std::vector<RecordingStarter::Start> starts;
        auto w = make_window(std::make_unique<RecordingStarter>(&starts));
        // Taken before the error so that the comparison below shows the message goes to the box
        // alone and not to the log.
        const QStringList before = log_lines(*w);
        MessageBoxAnswerer ok(QMessageBox::Ok);
        if (game)
            w->launch_game();
        else
            w->open_config();
        QCOMPARE(ok.answered, 1);
        QCOMPARE(ok.title, QStringLiteral("Error"));
        const QString name = game ? QStringLiteral("Quorvane.exe") : QStringLiteral("config.exe");
        QCOMPARE(ok.text, text.arg(QDir::toNativeSeparators(client->filePath(name))));
        QCOMPARE(log_lines(*w), before);
        QCOMPARE(status(*w), QStringLiteral("INITIALIZING..."));
        QVERIFY(starts.empty());
        QVERIFY(w->isVisible());
    }

    void launching_starts_the_game_and_closes()
    {
        QVERIFY(write_file(client->filePath(QStringLiteral("Quorvane.exe")), "game"));
        QVERIFY(write_file(client->filePath(QStringLiteral("config.exe")), "tool"));
        std::vector<RecordingStarter::Start> starts;
        auto w = make_window(std::make_unique<RecordingStarter>(&starts));

        w->open_config();
        QCOMPARE(starts.size(), size_t(1));
        QCOMPARE(starts[0].verb, std::string("open"));
        QCOMPARE(QString::fromStdString(starts[0].program),
                 QDir::toNativeSeparators(client->filePath(QStringLiteral("config.exe"))));
        QCOMPARE(QString::fromStdString(starts[0].folder), QDir::toNativeSeparators(client->path()));
        QCOMPARE(log_lines(*w).constLast(), QStringLiteral("⚙️ Opening configuration..."));

        QElapsedTimer clock;
        clock.start();
        w->launch_game();
        QCOMPARE(starts.size(), size_t(2));
        // The game is started with "runas", the Windows shell verb that asks for elevation, while
        // the configuration tool uses plain "open".
        QCOMPARE(starts[1].verb, std::string("runas"));
        QCOMPARE(QString::fromStdString(starts[1].program),
                 QDir::toNativeSeparators(client->filePath(QStringLiteral("Quorvane.exe"))));
        QCOMPARE(log_lines(*w).constLast(), QStringLiteral("🚀 Launching QUORVANE..."));
        QCOMPARE(status(*w), QStringLiteral("LAUNCHING GAME..."));
        // The window stays open for a while after the launch: it must still be visible after 1.3 s
        // and be gone within the 3 s that follow.
        QTest::qWait(1300);
        QVERIFY(w->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
    }

    void dragging_moves_the_window_with_the_left_button_only()
    {
        auto w = make_window();
        w->move(100, 100);
        QWidget *target = w->centralWidget();
        // Read back instead of assuming (100, 100), since the platform decides where the window
        // really ends up.
        const QPoint start = w->pos();
        // left press, move: the window follows
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        // The events are built by hand so that the test can state which buttons are held. From the
        // press at (50, 50) to (60, 70) is a step of (10, 20), which is how far the window must
        // move.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 70), target->mapToGlobal(QPoint(60, 70)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &move);
        QCOMPARE(w->pos(), start + QPoint(10, 20));
        // both buttons held: no move
        const QPoint held = w->pos();
        // The global position is worked out here, after the window has moved, so it differs from
        // the last one and a drag that ignored the right button would shift the window.
        QMouseEvent both(QEvent::MouseMove, QPointF(90, 90), target->mapToGlobal(QPoint(90, 90)), Qt::NoButton,
                         Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &both);
        QCOMPARE(w->pos(), held);
        // a release of any button ends the drag
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(90, 90), target->mapToGlobal(QPoint(90, 90)),
                            Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &release);
        QMouseEvent after(QEvent::MouseMove, QPointF(99, 99), target->mapToGlobal(QPoint(99, 99)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The left button is still reported as held, so it is the earlier release, not the button
        // state, that keeps the window still. The same event is sent again after the right press
        // below.
        QApplication::sendEvent(w.get(), &after);
        QCOMPARE(w->pos(), held);
        // a right press alone starts nothing
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 10), target->mapToGlobal(QPoint(10, 10)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &right);
        QApplication::sendEvent(w.get(), &after);
        QCOMPARE(w->pos(), held);
    }
};

// Creates the QApplication and runs the slots. The .moc include has to follow the class, because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAutopatcher)
#include "tst_autopatcher.moc"
