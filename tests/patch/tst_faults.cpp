// Faults from outside (a server that breaks off, resets or falls silent; a disk that fills up; a
// file held open; patch lists that are huge, deep, repetitive or malformed in their texts) run
// through the real workers. Each case shows the outcome the player is told and that nothing in
// the client folder was lost or left half-written.

#include "CheckUpdateThread.h"
#include "ClientFolder.h"
#include "DownloadThread.h"
#include "PatchListJson.h"
#include "TestServer.h"
#include "WorkerRecord.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

Q_DECLARE_METATYPE(TestServer::Reply)

namespace {

const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
// Far beyond what any run here takes unless a fault hangs it, and beyond the download's 30 s
// patch list time-out, which one case waits out.
constexpr unsigned long kEndWait = 90000;
// The file time-out given to downloads whose file stalls, so those runs stay short.
constexpr int kShortFileTimeout = 1;

// Rows of a `reply` column: `body` broken off every way a server can, part way or before it: a
// close with each way of marking the body's end, and a reset with and without chunks.
void add_break_off_rows(const QByteArray &body, int part_way)
{
    TestServer::Reply closed = reply_with(body);
    closed.stall_after_bytes = part_way;
    closed.close_after_bytes = true;
    QTest::newRow("closed part way, length announced") << closed;
    closed.chunked = true;
    QTest::newRow("closed part way, chunked") << closed;
    closed.chunked = false;
    closed.send_content_length = false;
    // A body that ends at the close looks complete: only its digest or the reading rules give it away.
    QTest::newRow("closed part way, end by the close") << closed;

    TestServer::Reply reset = reply_with(body);
    reset.stall_after_bytes = part_way;
    reset.reset_after_body_bytes = true;
    QTest::newRow("reset part way") << reset;
    reset.chunked = true;
    QTest::newRow("reset part way, chunked") << reset;
    reset.chunked = false;
    reset.stall_after_bytes = 0;
    QTest::newRow("reset before the body") << reset;
}

// Bytes that no prefix of another body shares by chance.
QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QStringList check_opening()
{
    return {log_event(QStringLiteral("🔍 Checking for updates...")), status_event(QStringLiteral("CONNECTING TO SERVER..."))};
}

QStringList check_failed_fetch()
{
    return check_opening() << log_event(QStringLiteral("❌ Connection failed")) << QStringLiteral("finished: -1");
}

QStringList check_scanned(int total, const QStringList &problems)
{
    QStringList events = check_opening() << status_event(QStringLiteral("SCANNING FILES..."));
    for (int position = 0; position < total; position += 50)
        events.append(status_event(QStringLiteral("SCANNING... %1/%2").arg(position).arg(total)));
    events.append(QStringLiteral("finished: %1").arg(problems.size()));
    return events;
}

QStringList download_failed_fetch()
{
    return {log_event(QStringLiteral("⚡ Connecting to server...")), QStringLiteral("finished: false Connection failed")};
}


QString missing(const QString &path)
{
    return QStringLiteral("❌ Missing: ") + path;
}

bool check(const QString &url, const QString &client, WorkerRecord *record)
{
    QElapsedTimer clock;
    clock.start();
    CheckUpdateThread thread(url, client, TestServer::ca_pem());
    record_signals(thread, record, nullptr, &clock);
    thread.start();
    return ends_within(thread, kEndWait);
}

bool download(const QString &url, const QString &client, WorkerRecord *record, int file_timeout_seconds = 60)
{
    QElapsedTimer clock;
    clock.start();
    DownloadThread thread(url, client, TestServer::ca_pem());
    thread.set_file_timeout_seconds(file_timeout_seconds);
    record_signals(thread, record, nullptr, &clock);
    thread.start();
    return ends_within(thread, kEndWait);
}

// ThreadSanitizer's shadow memory, several bytes for each byte the program touches, counts in the
// resident set too: under it a peak says nothing of what the workers themselves hold, and a bound
// on it is checked only in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsTheProgramsOwn = false;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

// The peak of this process's resident memory, in KiB (0 where the system does not tell).
qint64 peak_resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Lowers the peak to the present resident size, so that a later peak belongs to what runs after.
void reset_peak_resident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString mib(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

// Writes all of `bytes` to a pipe; false when the reader has gone.
bool write_all(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray read_all(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, int(n));
    }
}

} // namespace

class TestFaults final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = std::make_unique<TestServer>();
        m_client = worker_client_folder({{QStringLiteral("data/b.dat"), QByteArray("bravo\0\xFF", 7)}});
        QVERIFY(m_client);
    }

    void cleanup()
    {
        // Also wakes the connections that the server still holds open.
        m_server.reset();
        m_client.reset();
    }

    void list_cut_off_or_too_deep_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");

        const QByteArray list = patch_list({list_entry(QStringLiteral("a.txt"), md5_hex("changed alpha")),
                                            list_entry(QStringLiteral("new.txt"), md5_hex("new"))});
        add_break_off_rows(list, list.size() / 2);

        constexpr int depth = 100000;
        QTest::newRow("nested 100000 deep")
            << reply_with("{\"files\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + '}');
    }

    void list_cut_off_or_too_deep()
    {
        QFETCH(TestServer::Reply, reply);
        m_server->set_reply(kListTarget, reply);
        m_server->set_reply(QByteArrayLiteral("/patch/files/new.txt"), reply_with("new"));
        m_server->set_reply(QByteArrayLiteral("/patch/files/a.txt"), reply_with("changed alpha"));
        const QMap<QString, QByteArray> before = m_client->snapshot();

        WorkerRecord checked;
        QVERIFY(check(patch_url(), m_client->path(), &checked));
        QCOMPARE(checked.events, check_failed_fetch());

        WorkerRecord downloaded;
        QVERIFY(download(patch_url(), m_client->path(), &downloaded));
        QCOMPARE(downloaded.events, download_failed_fetch());

        QCOMPARE(m_client->snapshot(), before);
        QCOMPARE(m_server->request_count(QByteArrayLiteral("/patch/files/new.txt")), 0);
    }

    void list_stops_answering()
    {
        // Each worker waits out its own time-out (15 s for the check, 30 s for the download);
        // all four run at once so the case costs the longest of them only.
        TestServer::Reply silent = reply_with(patch_list({list_entry(QStringLiteral("new.txt"), md5_hex("new"))}));
        silent.delay_headers_ms = 10 * 60 * 1000;   // until the server stops
        TestServer::Reply stalled = reply_with(silent.body);
        stalled.stall_after_bytes = silent.body.size() / 2;
        m_server->set_reply(QByteArrayLiteral("/silent/patch_list.json"), silent);
        m_server->set_reply(QByteArrayLiteral("/stalled/patch_list.json"), stalled);
        const QString silent_url = m_server->base_url() + QStringLiteral("/silent");
        const QString stalled_url = m_server->base_url() + QStringLiteral("/stalled");
        const QMap<QString, QByteArray> before = m_client->snapshot();

        QElapsedTimer clock;
        clock.start();
        WorkerRecord records[4];
        CheckUpdateThread check_silent(silent_url, m_client->path(), TestServer::ca_pem());
        CheckUpdateThread check_stalled(stalled_url, m_client->path(), TestServer::ca_pem());
        DownloadThread download_silent(silent_url, m_client->path(), TestServer::ca_pem());
        DownloadThread download_stalled(stalled_url, m_client->path(), TestServer::ca_pem());
        record_signals(check_silent, &records[0], nullptr, &clock);
        record_signals(check_stalled, &records[1], nullptr, &clock);
        record_signals(download_silent, &records[2], nullptr, &clock);
        record_signals(download_stalled, &records[3], nullptr, &clock);
        check_silent.start();
        check_stalled.start();
        download_silent.start();
        download_stalled.start();
        const bool ended[4] = {ends_within(check_silent, kEndWait), ends_within(check_stalled, kEndWait),
                               ends_within(download_silent, kEndWait), ends_within(download_stalled, kEndWait)};

        const char *const names[4] = {"check, no head", "check, body stalled", "download, no head",
                                      "download, body stalled"};
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(ended[i], names[i]);
            qInfo("%s: gave up after %.1f s", names[i], double(records[i].ended_after_ms) / 1000.0);
        }
        QCOMPARE(records[0].events, check_failed_fetch());
        QCOMPARE(records[1].events, check_failed_fetch());
        QCOMPARE(records[2].events, download_failed_fetch());
        QCOMPARE(records[3].events, download_failed_fetch());
        QCOMPARE(m_client->snapshot(), before);
    }

    void file_breaks_off_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");

        // Cases the download worker's own tests leave out: every way of breaking off, and a
        // server that never answers or stalls inside a chunk.
        const QByteArray body = noise(64 * 1024, 1);
        const int part_way = 20000;
        add_break_off_rows(body, part_way);

        TestServer::Reply silent = reply_with(body);
        silent.delay_headers_ms = 10 * 60 * 1000;   // until the server stops
        QTest::newRow("no head ever") << silent;
        TestServer::Reply stalled = reply_with(body);
        stalled.chunked = true;
        stalled.stall_after_bytes = part_way;
        QTest::newRow("stalled part way, chunked") << stalled;
    }

    void file_breaks_off()
    {
        QFETCH(TestServer::Reply, reply);
        const QByteArray old_content = noise(40000, 2);
        QVERIFY(m_client->write(QStringLiteral("pack/big.dat"), old_content));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("pack\\big.dat"), md5_hex(reply.body)),
                                                                list_entry(QStringLiteral("after.dat"), md5_hex("after"))})));
        m_server->set_reply(QByteArrayLiteral("/patch/files/pack/big.dat"), reply);
        m_server->set_reply(QByteArrayLiteral("/patch/files/after.dat"), reply_with("after"));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("after.dat"), "after");

        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record, kShortFileTimeout));

        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("big.dat"), true)
                                               << file_events(2, 2, QStringLiteral("after.dat"), false) << incomplete_events(1, 2));
        // The old file whole and byte for byte, the next file written, no temporary file left.
        QCOMPARE(m_client->snapshot(), expected);
        QCOMPARE(m_client->read(QStringLiteral("pack/big.dat")), old_content);
    }

    void disk_fills_while_writing()
    {
        // The download runs in a child process whose files may not grow beyond kLimit bytes, as on
        // a disk that fills up: writing the large body fails part of the way through.
        constexpr rlim_t kLimit = 100 * 1024;
        const QByteArray old_content = noise(300 * 1024, 3);   // larger than the limit: only growth fails
        const QByteArray new_content = noise(1024 * 1024, 4);
        QVERIFY(m_client->write(QStringLiteral("big.dat"), old_content));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("big.dat"), md5_hex(new_content)),
                                                                list_entry(QStringLiteral("small.dat"), md5_hex("small"))})));
        m_server->set_reply(QByteArrayLiteral("/patch/files/big.dat"), reply_with(new_content));
        m_server->set_reply(QByteArrayLiteral("/patch/files/small.dat"), reply_with("small"));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("small.dat"), "small");
        const QString url = patch_url();
        const QString client = m_client->path();

        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only the forking thread lives on here (the server stays in the parent): no test
            // macros, no event loop; the record goes back through the pipe.
            ::close(channel[0]);
            ::signal(SIGXFSZ, SIG_IGN);   // an oversized write then fails with EFBIG instead
            const rlimit limit{kLimit, kLimit};
            ::alarm(60);                   // a hang ends the child; the parent sees the signal
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
            WorkerRecord record;
            const bool ended = download(url, client, &record);
            const bool sent = write_all(channel[1], record.events.join(QLatin1Char('\n')).toUtf8());
            ::_exit(ended && sent ? 0 : 3);
        }
        ::close(channel[1]);
        const QByteArray reply = read_all(channel[0]);
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the child was killed");
        QCOMPARE(WEXITSTATUS(status), 0);

        QCOMPARE(QString::fromUtf8(reply).split(QLatin1Char('\n')),
                 downloading_events(2) << file_events(1, 2, QStringLiteral("big.dat"), true)
                                << file_events(2, 2, QStringLiteral("small.dat"), false) << incomplete_events(1, 2));
        QCOMPARE(m_client->snapshot(), expected);
        QCOMPARE(m_client->read(QStringLiteral("big.dat")), old_content);
    }

    void target_held_open_by_a_reader()
    {
        // The new file replaces the old one as a whole; a program still reading the old one
        // goes on reading the old bytes to their end.
        const QByteArray old_content = noise(64 * 1024, 5);
        const QByteArray new_content = noise(48 * 1024, 6);
        QVERIFY(m_client->write(QStringLiteral("held.dat"), old_content));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(QStringLiteral("held.dat"), md5_hex(new_content))})));
        m_server->set_reply(QByteArrayLiteral("/patch/files/held.dat"), reply_with(new_content));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("held.dat"), new_content);

        QFile reader(m_client->file_path(QStringLiteral("held.dat")));
        QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QCOMPARE(reader.read(1000), old_content.left(1000));

        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));

        QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("held.dat"), false) << kComplete);
        QCOMPARE(reader.readAll(), old_content.mid(1000));
        QCOMPARE(m_client->snapshot(), expected);
    }

    void hundred_thousand_entries()
    {
        // Every thousandth file stands in the client folder and matches; the rest are missing.
        constexpr int kEntries = 100000;
        QJsonArray files;
        QStringList problems;
        for (int i = 0; i < kEntries; ++i) {
            const QString path = QStringLiteral("data/%1/f%2.dat").arg(i % 100).arg(i);
            if (i % 1000 == 0) {
                const QByteArray content = QByteArray::number(i);
                QVERIFY(m_client->write(path, content));
                files.append(list_entry(path, md5_hex(content)));
            } else {
                files.append(list_entry(path, md5_hex("absent")));
                problems.append(missing(path));
            }
        }
        m_server->set_reply(kListTarget, reply_with(patch_list(files)));
        files = QJsonArray();

        reset_peak_resident();
        const qint64 peak_before = peak_resident_kib();
        WorkerRecord record;
        QVERIFY(check(patch_url(), m_client->path(), &record));
        const qint64 growth = peak_resident_kib() - peak_before;
        qInfo("check of %d entries: %.1f s, peak memory grew by %s", kEntries,
              double(record.ended_after_ms) / 1000.0, qPrintable(mib(growth)));

        QCOMPARE(record.events.size(), 3 + kEntries / 50 + 1);
        QCOMPARE(record.events, check_scanned(kEntries, problems));
        QCOMPARE(record.events.at(3), status_event(QStringLiteral("SCANNING... 0/100000")));
        QCOMPARE(record.events.at(record.events.size() - 2), status_event(QStringLiteral("SCANNING... 99950/100000")));
        QCOMPARE(record.problems, problems);
        QVERIFY2(!kPeakIsTheProgramsOwn || growth < 1024 * 1024, qPrintable(mib(growth)));
    }

    void fifty_megabyte_list()
    {
        // A list made large by a key the workers ignore, ahead of a few entries.
        constexpr int kPadding = 50 * 1024 * 1024;
        const QByteArray list = "{\"padding\":\"" + QByteArray(kPadding, 'x') + "\",\"files\":["
                                "{\"path\":\"one.dat\",\"md5\":\"" + md5_hex("one").toLatin1() + "\"},"
                                "{\"path\":\"sub/two.dat\",\"md5\":\"" + md5_hex("two").toLatin1() + "\"}]}";
        m_server->set_reply(kListTarget, reply_with(list));
        m_server->set_reply(QByteArrayLiteral("/patch/files/one.dat"), reply_with("one"));
        m_server->set_reply(QByteArrayLiteral("/patch/files/sub/two.dat"), reply_with("two"));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("one.dat"), "one");
        expected.insert(QStringLiteral("sub/"), "");
        expected.insert(QStringLiteral("sub/two.dat"), "two");

        reset_peak_resident();
        const qint64 peak_before = peak_resident_kib();
        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));
        const qint64 growth = peak_resident_kib() - peak_before;
        qInfo("download with a %.0f MB list: %.1f s, peak memory grew by %s", double(list.size()) / 1e6,
              double(record.ended_after_ms) / 1000.0, qPrintable(mib(growth)));

        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("one.dat"), false)
                                               << file_events(2, 2, QStringLiteral("two.dat"), false) << kComplete);
        QCOMPARE(m_client->snapshot(), expected);
        QVERIFY2(!kPeakIsTheProgramsOwn || growth < 1024 * 1024, qPrintable(mib(growth)));
    }

    void later_duplicate_key_counts()
    {
        // The first "files" would replace a.txt and fetch evil.txt; within the one entry that
        // counts, the first "path" and the first two "md5" are overridden as well.
        const QString good = md5_hex("right");
        const QByteArray list = "{\"files\":[{\"path\":\"a.txt\",\"md5\":\"" + md5_hex("evil").toLatin1() + "\"},"
                                "{\"path\":\"evil.txt\",\"md5\":\"" + md5_hex("evil").toLatin1() + "\"}],"
                                "\"files\":[{\"path\":\"wrong.txt\",\"md5\":\"" + md5_hex("wrong").toLatin1() + "\","
                                "\"path\":\"right.txt\",\"md5\":\"00000000000000000000000000000000\","
                                "\"md5\":\"" + good.toLatin1() + "\"}]}";
        m_server->set_reply(kListTarget, reply_with(list));
        for (const char *name : {"a.txt", "evil.txt", "wrong.txt"})
            m_server->set_reply(QByteArrayLiteral("/patch/files/") + name, reply_with("evil"));
        m_server->set_reply(QByteArrayLiteral("/patch/files/right.txt"), reply_with("right"));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("right.txt"), "right");

        WorkerRecord before_update;
        QVERIFY(check(patch_url(), m_client->path(), &before_update));
        QCOMPARE(before_update.problems, QStringList{missing(QStringLiteral("right.txt"))});

        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));
        QCOMPARE(record.events, downloading_events(1) << file_events(1, 1, QStringLiteral("right.txt"), false) << kComplete);
        QCOMPARE(file_requests(), QByteArrayList{"/patch/files/right.txt"});
        QCOMPARE(m_client->snapshot(), expected);

        WorkerRecord after_update;
        QVERIFY(check(patch_url(), m_client->path(), &after_update));
        QCOMPARE(after_update.events, check_scanned(1, {}));
    }

    void lone_surrogates_in_paths()
    {
        // "\ud800" alone names no character: it has no UTF-8 form, so it could name no file on
        // the server, and each system would spell it differently on disk ("?" here, colliding
        // with b?.dat). A list holding one is refused as a whole, and nothing is touched; a pair
        // that makes one character stays a name.
        const QString md5 = md5_hex("content");
        const QByteArray entry_md5 = "\"md5\":\"" + md5.toLatin1() + "\"";
        const QByteArray pair_entries = "{\"path\":\"b?.dat\"," + entry_md5 + "},"
                                        "{\"path\":\"\\ud83d\\ude00.dat\"," + entry_md5 + "}";
        m_server->set_default_reply(reply_with("content"));
        const QMap<QString, QByteArray> before = m_client->snapshot();

        m_server->set_reply(kListTarget, reply_with("{\"files\":[{\"path\":\"b\\ud800.dat\"," + entry_md5 + "},"
                                                    + pair_entries + "]}"));
        WorkerRecord refused_check;
        QVERIFY(check(patch_url(), m_client->path(), &refused_check));
        QCOMPARE(refused_check.events, check_failed_fetch());
        WorkerRecord refused_download;
        QVERIFY(download(patch_url(), m_client->path(), &refused_download));
        QCOMPARE(refused_download.events, download_failed_fetch());
        QCOMPARE(m_client->snapshot(), before);
        QCOMPARE(file_requests(), QByteArrayList());

        m_server->set_reply(kListTarget, reply_with("{\"files\":[" + pair_entries + "]}"));
        const QString emoji = QStringLiteral("\U0001F600.dat");
        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));
        QCOMPARE(record.events, downloading_events(2) << file_events(1, 2, QStringLiteral("b?.dat"), false)
                                               << file_events(2, 2, emoji, false) << kComplete);
        QCOMPARE(file_requests(), (QByteArrayList{"/patch/files/b%3F.dat", "/patch/files/%F0%9F%98%80.dat"}));
        QMap<QString, QByteArray> expected = before;
        expected.insert(QStringLiteral("b?.dat"), "content");
        expected.insert(emoji, "content");
        QCOMPARE(m_client->snapshot(), expected);
    }

    void paths_longer_than_the_system_allows()
    {
        // One name beyond NAME_MAX (255 bytes), and a path of thousands of characters beyond
        // PATH_MAX (4096) made of short names. Each fails on its own; the file after them lands.
        const QString long_name = QString(300, QLatin1Char('n')) + QStringLiteral(".dat");
        const QString long_file = QStringLiteral("long\\") + long_name;
        QStringList parts;
        for (int i = 0; i < 60; ++i)
            parts.append(QString(80, QLatin1Char(char('a' + i % 26))));
        const QString deep_file = parts.join(QLatin1Char('/')) + QStringLiteral("/deep.dat");
        QVERIFY(deep_file.size() > 4096);
        const QString md5 = md5_hex("content");
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(long_file, md5), list_entry(deep_file, md5),
                                                                list_entry(QStringLiteral("ok.dat"), md5)})));
        m_server->set_default_reply(reply_with("content"));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("ok.dat"), "content");
        expected.insert(QStringLiteral("long/"), "");   // the folder made for the long name stays

        WorkerRecord checked;
        QVERIFY(check(patch_url(), m_client->path(), &checked));
        const QStringList problems{missing(long_file), missing(deep_file), missing(QStringLiteral("ok.dat"))};
        QCOMPARE(checked.events, check_scanned(3, problems));
        QCOMPARE(checked.problems, problems);

        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));
        QCOMPARE(record.events, downloading_events(3) << file_events(1, 3, long_name, true)
                                               << file_events(2, 3, QStringLiteral("deep.dat"), true)
                                               << file_events(3, 3, QStringLiteral("ok.dat"), false) << incomplete_events(2, 3));
        QCOMPARE(m_client->snapshot(), expected);
    }

    void non_ascii_names_with_either_separator()
    {
        // The same file in both spellings lands in the same nested place, and every non-ASCII
        // byte travels percent-encoded.
        const QByteArray cafe = "café";
        const QByteArray smile = "smile";
        m_server->set_reply(kListTarget,
                            reply_with(patch_list({list_entry(QStringLiteral("données/ñ/café.dat"), md5_hex(cafe)),
                                                   list_entry(QStringLiteral("données\\ñ\\café.dat"), md5_hex(cafe)),
                                                   list_entry(QStringLiteral("données\\ñ\\\U0001F600 é.dat"), md5_hex(smile))})));
        const QByteArray cafe_target = "/patch/files/donn%C3%A9es/%C3%B1/caf%C3%A9.dat";
        const QByteArray smile_target = "/patch/files/donn%C3%A9es/%C3%B1/%F0%9F%98%80%20%C3%A9.dat";
        m_server->set_reply(cafe_target, reply_with(cafe));
        m_server->set_reply(smile_target, reply_with(smile));
        QMap<QString, QByteArray> expected = m_client->snapshot();
        expected.insert(QStringLiteral("données/"), "");
        expected.insert(QStringLiteral("données/ñ/"), "");
        expected.insert(QStringLiteral("données/ñ/café.dat"), cafe);
        expected.insert(QStringLiteral("données/ñ/\U0001F600 é.dat"), smile);

        WorkerRecord record;
        QVERIFY(download(patch_url(), m_client->path(), &record));
        QCOMPARE(record.events, downloading_events(3) << file_events(1, 3, QStringLiteral("café.dat"), false)
                                               << file_events(2, 3, QStringLiteral("café.dat"), false)
                                               << file_events(3, 3, QStringLiteral("\U0001F600 é.dat"), false)
                                               << kComplete);
        QCOMPARE(file_requests(), (QByteArrayList{cafe_target, cafe_target, smile_target}));
        QCOMPARE(m_client->snapshot(), expected);

        WorkerRecord after_update;
        QVERIFY(check(patch_url(), m_client->path(), &after_update));
        QCOMPARE(after_update.events, check_scanned(3, {}));
    }

private:
    QString patch_url() const
    {
        return ::patch_url(*m_server);
    }

    // The targets of the file requests the server received, in order.
    QByteArrayList file_requests() const
    {
        QByteArrayList targets;
        for (const TestServer::Request &request : m_server->requests()) {
            if (request.target.startsWith("/patch/files/"))
                targets.append(request.target);
        }
        return targets;
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_client;
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
