// The window stays responsive under load: while its workers scan a very long patch list or fetch
// thousands of files, the GUI thread's event loop keeps running. A 10 ms timer on the GUI thread
// measures the longest gap between its ticks; the figure is printed, and only a gross stall fails.

#include "OffscreenNotices.h"
#include "Autopatcher.h"
#include "ImageButton.h"
#include "ResourcePath.h"
#include "TestFiles.h"
#include "TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// A stall a player would notice as a frozen window; smaller gaps are reported, not judged.
constexpr qint64 kGrossStallMs = 1000;
constexpr int kScanEntries = 100000;
// Each file costs a TLS connection of its own with the in-process server on the same two cores,
// and a sync to disk before it replaces its target: 10,000 files took 280 s on a busy machine,
// so the run is held to a tenth of that.
constexpr int kDownloadFiles = 1000;
constexpr int kFolders = 100;
constexpr int kRunLimitMs = 120000;

QString entry_path(int i)
{
    return QStringLiteral("data/%1/file%2.dat").arg(i % kFolders).arg(i);
}

QByteArray entry_content(int i)
{
    return "file " + QByteArray::number(i) + '\n';
}

// Ticks every 10 ms on the GUI thread and keeps the longest time between two ticks: the longest
// the event loop was kept from its work.
class GapMeter final : public QObject
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }

    qint64 longest_gap_ms() const { return m_longest; }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

// Runs the GUI thread's own event loop (QTest's waits sleep between their rounds of events,
// which the meter would count as gaps) until `done` holds or the limit passes.
bool run_until(const std::function<bool()> &done, int limit_ms)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace

class TestResponsiveness final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The real artwork, so that the window paints what it paints for a player.
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral(LAUNCHER_ARTWORK_DIR)});
        quiet_offscreen_notices();
    }

    void init()
    {
        m_server = std::make_unique<TestServer>();
        m_client = std::make_unique<QTemporaryDir>();
        QVERIFY(m_client->isValid());
    }

    void cleanup()
    {
        m_server.reset();
        m_client.reset();
    }

    void check_of_a_hundred_thousand_present_files()
    {
        QElapsedTimer clock;
        clock.start();
        QJsonArray files;
        for (int folder = 0; folder < kFolders; ++folder)
            QVERIFY(QDir().mkpath(m_client->filePath(QStringLiteral("data/%1").arg(folder))));
        for (int i = 0; i < kScanEntries; ++i) {
            const QString path = entry_path(i);
            const QByteArray content = entry_content(i);
            QVERIFY(write_quickly(m_client->filePath(path), content));
            files.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("md5"), md5_hex(content)}});
        }
        serve_list(files);
        qInfo("%d files made and listed in %.1f s", kScanEntries, double(clock.elapsed()) / 1000.0);

        Autopatcher window(config(), m_client->path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GapMeter meter;
        clock.restart();
        // The check starts one second after the window and ends with every file current.
        const bool ready = run_until([&] { return status(window) == QLatin1String("READY TO PLAY"); }, kRunLimitMs);
        qInfo("check of %d present files: %.1f s; longest GUI gap %lld ms over %d ticks", kScanEntries,
              double(clock.elapsed()) / 1000.0, meter.longest_gap_ms(), meter.ticks());

        QVERIFY2(ready, qPrintable(status(window)));
        QCOMPARE(log_lines(window).constLast(), QStringLiteral("✅ All files are up to date!"));
        QVERIFY(button(window, "play_btn")->isEnabled());
        QVERIFY2(meter.longest_gap_ms() < kGrossStallMs, qPrintable(QString::number(meter.longest_gap_ms())));
    }

    void download_of_many_small_files()
    {
        QJsonArray files;
        for (int i = 0; i < kDownloadFiles; ++i) {
            files.append(QJsonObject{{QStringLiteral("path"), entry_path(i)},
                                     {QStringLiteral("md5"), md5_hex(entry_content(i))}});
            TestServer::Reply reply;
            reply.body = entry_content(i);
            m_server->set_reply("/patch/files/" + entry_path(i).toUtf8(), reply);
        }
        serve_list(files);

        Autopatcher window(config(), m_client->path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString required = QStringLiteral("UPDATE REQUIRED • %1 FILES").arg(kDownloadFiles);
        QVERIFY(run_until([&] { return status(window) == required; }, kRunLimitMs));

        GapMeter meter;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button(window, "update_btn"), Qt::LeftButton);
        const bool complete = run_until([&] { return status(window) == QLatin1String("UPDATE COMPLETE"); }, kRunLimitMs);
        qInfo("download of %d files: %.1f s (%.1f ms a file); longest GUI gap %lld ms over %d ticks", kDownloadFiles,
              double(clock.elapsed()) / 1000.0, double(clock.elapsed()) / kDownloadFiles, meter.longest_gap_ms(),
              meter.ticks());

        QVERIFY2(complete, qPrintable(status(window)));
        const QStringList lines = log_lines(window);
        QVERIFY(lines.contains(QStringLiteral("📥 Downloading %1 files...").arg(kDownloadFiles)));
        QCOMPARE(lines.filter(QStringLiteral("🔥 ")).size(), kDownloadFiles);
        QCOMPARE(lines.filter(QStringLiteral("❌ Failed")).size(), 0);
        QCOMPARE(lines.constLast(), QStringLiteral("✅ Update completed successfully!"));
        for (int i = 0; i < kDownloadFiles; ++i)
            QCOMPARE(read_file(m_client->filePath(entry_path(i))), entry_content(i));
        QCOMPARE(count_files(), kDownloadFiles + 1);   // and velkar.cfg; no temporary file left
        QVERIFY2(meter.longest_gap_ms() < kGrossStallMs, qPrintable(QString::number(meter.longest_gap_ms())));
    }

private:
    LauncherConfig config() const
    {
        LauncherConfig c = CONFIG;
        c.server_url = m_server->base_url() + QStringLiteral("/patch");
        c.extra_ca_pem = TestServer::ca_pem();
        return c;
    }

    void serve_list(const QJsonArray &files)
    {
        TestServer::Reply reply;
        reply.body = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact);
        m_server->set_reply("/patch/patch_list.json", reply);
    }

    int count_files() const
    {
        int count = 0;
        QDirIterator it(m_client->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // Plain system calls, one open, write and close a file: made a hundred thousand times.
    static bool write_quickly(const QString &path, const QByteArray &content)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        return ::close(fd) == 0 && written;
    }

    static QByteArray read_file(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString status(Autopatcher &w) { return w.findChild<QLabel *>(QStringLiteral("status_label"))->text(); }
    static QStringList log_lines(Autopatcher &w)
    {
        return w.findChild<QTextEdit *>(QStringLiteral("log_text"))->toPlainText().split(QLatin1Char('\n'));
    }
    static ImageButton *button(Autopatcher &w, const char *name)
    {
        return w.findChild<ImageButton *>(QString::fromLatin1(name));
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_client;
};

QTEST_MAIN(TestResponsiveness)
#include "tst_responsiveness.moc"
