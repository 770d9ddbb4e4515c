#include "CheckUpdateThread.h"
#include "ClientFolder.h"
#include "DigestRecord.h"
#include "DownloadThread.h"
#include "FileVersion.h"
#include "NativePath.h"
#include "PatchListJson.h"
#include "TestServer.h"
#include "UpdateScan.h"

#include <QCryptographicHash>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

const QString kName = QStringLiteral("data/a.dat");
const QByteArray kContent = QByteArrayLiteral("alpha");
const QByteArray kSameSize = QByteArrayLiteral("ALPHA");
const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
constexpr std::int64_t kSecond = 1'000'000'000;   // the clock's ticks (nanoseconds here)
constexpr unsigned long kEndWait = 10000;

QString changed_line(const QString &path, const QString &local, const QString &server)
{
    return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)").arg(path, local.left(8), server.left(8));
}

QJsonValue document_of(const QJsonArray &files)
{
    return QJsonObject{{QStringLiteral("files"), files}};
}

FileVersion version_of(const QString &path)
{
    const std::optional<FileVersion> version = FileVersion::of_path(native_path(path));
    if (!version)
        qFatal("no file at %s", qPrintable(path));
    return *version;
}

// The later of the version's last write and change, in the clock's ticks.
std::int64_t latest_time(const FileVersion &version)
{
    const FileVersion::Numbers numbers = version.numbers();
    return std::max(numbers[3], numbers[4]);
}

// Sets the file's last write (and access) time to that of `version`, as tar, unzip or cp -p do.
bool restore_write_time(const QString &path, const FileVersion &version)
{
    const std::int64_t write = version.numbers()[3];
    const timespec times[2] = {{write / kSecond, long(write % kSecond)}, {write / kSecond, long(write % kSecond)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A record file made valid again after an edit: its last 16 bytes are the MD5 of the rest.
QByteArray with_fresh_check(QByteArray record)
{
    record.chop(16);
    return record + QCryptographicHash::hash(record, QCryptographicHash::Md5);
}

enum class Change { None, RewriteKeepingWriteTime, ReplaceKeepingWriteTime };

// A reading of what the file holds now, taken `after` seconds after its last write or change.
DigestRecord::Reading reading_of(const QString &path, const QString &md5, std::int64_t after)
{
    const FileVersion version = version_of(path);
    return DigestRecord::Reading{version, latest_time(version) + after * kSecond, md5};
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestDigestRecord final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        m_server = std::make_unique<TestServer>();
    }

    void init()
    {
        m_client = std::make_unique<ClientFolder>();
        QVERIFY(m_client->is_valid());
        QVERIFY(m_client->write(kName, kContent));
        m_path = m_client->file_path(kName);
    }

    // The record stands in for a reading only of the very version that was read, and only when
    // that version had settled before the read began. A record holding another digest than the
    // file's (as after a disk fault) shows which files were judged by it and which were read.
    void judged_by_record_or_read_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<int>("settled_for");   // seconds between the file's last change and the reading
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("problems");
        const QString listed = md5_hex(kContent);
        const QString other = md5_hex("another content");
        QTest::newRow("version kept, settled: not read")
            << other << 10 << Change::None << QStringList{changed_line(kName, other, listed)};
        QTest::newRow("version kept, read within the racy window: read again")
            << other << 2 << Change::None << QStringList{};
        QTest::newRow("rewritten with the same size, last write restored: read")
            << listed << 10 << Change::RewriteKeepingWriteTime
            << QStringList{changed_line(kName, md5_hex(kSameSize), listed)};
        QTest::newRow("replaced by another file of the same size and last write: read")
            << listed << 10 << Change::ReplaceKeepingWriteTime
            << QStringList{changed_line(kName, md5_hex(kSameSize), listed)};
    }
    void judged_by_record_or_read()
    {
        QFETCH(QString, recorded);
        QFETCH(int, settled_for);
        QFETCH(Change, change);
        QFETCH(QStringList, problems);
        const FileVersion before = version_of(m_path);
        DigestRecord record(m_client->path());
        record.remember(m_path, reading_of(m_path, recorded, settled_for));
        QCOMPARE(record.size(), 1);

        switch (change) {
        case Change::None:
            break;
        case Change::RewriteKeepingWriteTime:
            QVERIFY(write_all(m_path, kSameSize));
            QVERIFY(restore_write_time(m_path, before));
            break;
        case Change::ReplaceKeepingWriteTime: {
            const QString made = m_path + QStringLiteral(".new");
            QVERIFY(write_all(made, kSameSize));
            QVERIFY(restore_write_time(made, before));
            QVERIFY(::rename(QFile::encodeName(made).constData(), QFile::encodeName(m_path).constData()) == 0);
            break;
        }
        }
        if (change != Change::None) {
            // What a check by size and last write alone would see: nothing changed.
            const FileVersion after = version_of(m_path);
            QCOMPARE(after.size(), before.size());
            QCOMPARE(after.numbers()[3], before.numbers()[3]);
        }

        const QJsonArray files{list_entry(kName, md5_hex(kContent))};
        const std::optional<QStringList> scanned =
            scan_for_updates(document_of(files), m_client->path(), {}, nullptr, ScanRecord{&record, true, {}});
        QVERIFY(scanned.has_value());
        QCOMPARE(*scanned, problems);
    }

    // A "size" in the list that differs from the file's makes it changed without reading it, even
    // when the record vouches for its digest; the line gives both sizes, there being no digest.
    // A size that agrees leaves the judgement to the digests.
    void size_from_the_list_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("differs") << qint64(99)
                                 << QStringList{QStringLiteral("⚠️ Changed: data/a.dat (local: 5 bytes, server: 99 bytes)")};
        QTest::newRow("agrees") << qint64(kContent.size()) << QStringList{};
    }
    void size_from_the_list()
    {
        QFETCH(qint64, size);
        QFETCH(QStringList, problems);
        DigestRecord record(m_client->path());
        record.remember(m_path, reading_of(m_path, md5_hex(kContent), 10));
        QJsonObject entry = list_entry(kName, md5_hex(kContent));
        entry.insert(QStringLiteral("size"), size);
        for (const ScanRecord &with : {ScanRecord{}, ScanRecord{&record, true, {}}}) {
            const std::optional<QStringList> scanned =
                scan_for_updates(document_of(QJsonArray{entry}), m_client->path(), {}, nullptr, with);
            QVERIFY(scanned.has_value());
            QCOMPARE(*scanned, problems);
        }
    }

    // What a scan leaves in the record: each listed file it read, with the moment the read began,
    // so that a file read within the racy window of its last change is read again next time; and
    // nothing of files the list no longer names.
    void scan_leaves_readings_data()
    {
        QTest::addColumn<qint64>("clock_ahead");   // seconds the scan's clock runs ahead of the files
        QTest::addColumn<bool>("trusted");
        QTest::newRow("read long after the last change") << qint64(3600) << true;
        QTest::newRow("read just after the last change") << qint64(0) << false;
    }
    void scan_leaves_readings()
    {
        QFETCH(qint64, clock_ahead);
        QFETCH(bool, trusted);
        QVERIFY(m_client->write(QStringLiteral("b.dat"), "bravo"));
        const QString unlisted = m_client->file_path(QStringLiteral("b.dat"));
        DigestRecord record(m_client->path());
        record.remember(unlisted, reading_of(unlisted, md5_hex("bravo"), 10));
        const auto clock = [clock_ahead] { return FileVersion::clock_now() + clock_ahead * kSecond; };

        const QJsonArray files{list_entry(kName, md5_hex(kContent))};
        const std::optional<QStringList> scanned =
            scan_for_updates(document_of(files), m_client->path(), {}, nullptr, ScanRecord{&record, true, clock});
        QVERIFY(scanned.has_value());
        QCOMPARE(*scanned, QStringList{});
        QCOMPARE(record.size(), 1);
        QVERIFY(!record.find(unlisted));
        QVERIFY(record.find(m_path));
        QCOMPARE(record.trusted(m_path, version_of(m_path)), trusted ? std::optional<QString>(md5_hex(kContent))
                                                                      : std::optional<QString>());
    }

    // Anything but a whole record of this format and of this very folder is no record at all.
    void load_ignores_what_is_not_this_record_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("kept");
        QTest::newRow("as saved") << QString() << true;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("another folder") << QStringLiteral("another folder") << false;
        QTest::newRow("cut short") << QStringLiteral("cut short") << false;
        QTest::newRow("a byte changed") << QStringLiteral("a byte changed") << false;
        QTest::newRow("another format version") << QStringLiteral("another format version") << false;
        QTest::newRow("another folder's, made valid") << QStringLiteral("another path, made valid") << false;
        QTest::newRow("a text") << QStringLiteral("a text") << false;
    }
    void load_ignores_what_is_not_this_record()
    {
        QFETCH(QString, damage);
        QFETCH(bool, kept);
        const QString path = m_cache.filePath(QStringLiteral("load-test.rec"));
        QFile::remove(path);
        DigestRecord record(m_client->path());
        record.remember(m_path, reading_of(m_path, md5_hex(kContent), 10));
        QVERIFY(record.save(path));
        QByteArray bytes = read_all(path);
        QVERIFY(bytes.startsWith("QRDIGEST"));
        // The magic, then the format version (little-endian), then the folder's path.
        const int version_at = 8;
        const int path_at = version_at + 4 + 4;
        ClientFolder another;
        QString folder = m_client->path();
        if (damage == QLatin1String("missing")) {
            QVERIFY(QFile::remove(path));
        } else if (damage == QLatin1String("another folder")) {
            QVERIFY(another.is_valid());
            folder = another.path();
        } else if (damage == QLatin1String("cut short")) {
            QVERIFY(write_all(path, bytes.left(bytes.size() - 20)));
        } else if (damage == QLatin1String("a byte changed")) {
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
            QVERIFY(write_all(path, bytes));
        } else if (damage == QLatin1String("another format version")) {
            bytes[version_at] = char(bytes.at(version_at) + 1);
            QVERIFY(write_all(path, with_fresh_check(bytes)));
        } else if (damage == QLatin1String("another path, made valid")) {
            bytes[path_at + 1] = char(bytes.at(path_at + 1) ^ 0x01);
            QVERIFY(write_all(path, with_fresh_check(bytes)));
        } else if (damage == QLatin1String("a text")) {
            QVERIFY(write_all(path, "not a record\n"));
        }
        const DigestRecord loaded = DigestRecord::load(path, folder);
        QCOMPARE(loaded.size(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(loaded.trusted(m_path, version_of(m_path)), std::optional<QString>(md5_hex(kContent)));
            const DigestRecord::Reading *const reading = loaded.find(m_path);
            QVERIFY(reading != nullptr);
            QCOMPARE(reading->moment, record.find(m_path)->moment);
        }
    }

    // The check judges a file by the record it kept in the player's cache: the record, made by the
    // check before and holding another digest for the file's very version, speaks for the file.
    // The record is written there, never into the client folder, and a cache that cannot be
    // written costs nothing but the record.
    void check_keeps_its_record_in_the_cache()
    {
        const QString record_path = DigestRecord::default_path(m_client->path());
        QVERIFY(record_path.startsWith(m_cache.path() + QLatin1Char('/')));
        const QStringList tree = m_client->tree();
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(kName, md5_hex(kContent))})));

        QCOMPARE(run_check(), QStringList{});
        QCOMPARE(m_client->tree(), tree);
        DigestRecord record = DigestRecord::load(record_path, m_client->path());
        QCOMPARE(record.size(), 1);

        const QString other = md5_hex("another content");
        record.remember(m_path, reading_of(m_path, other, 10));
        QVERIFY(record.save(record_path));
        QCOMPARE(run_check(), QStringList{changed_line(kName, other, md5_hex(kContent))});
        QCOMPARE(m_client->tree(), tree);
    }

    void check_without_a_writable_cache()
    {
        QTemporaryDir blocked;
        QVERIFY(blocked.isValid());
        // A file where the cache's folders must go.
        const QString cache_file = blocked.filePath(QStringLiteral("cache"));
        QVERIFY(write_all(cache_file, "not a folder"));
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_file));
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(kName, md5_hex("x"))})));
        const QStringList problems = run_check();
        qputenv("XDG_CACHE_HOME", saved);
        QCOMPARE(problems, QStringList{changed_line(kName, md5_hex(kContent), md5_hex("x"))});
        QCOMPARE(read_all(cache_file), QByteArray("not a folder"));
    }

    // The update reads every file, whatever the record says: a file whose record vouches for the
    // listed digest at its present version, while the file holds something else, is fetched and
    // repaired. The record then holds the placed file's version and the digest it was checked
    // against.
    void update_repairs_what_the_record_vouches_for()
    {
        const QByteArray right = QByteArrayLiteral("the right content");
        const QString listed = md5_hex(right);
        m_server->set_reply(kListTarget, reply_with(patch_list({list_entry(kName, listed)})));
        m_server->set_reply(QByteArrayLiteral("/patch/files/") + kName.toUtf8(), reply_with(right));
        const QString record_path = DigestRecord::default_path(m_client->path());
        DigestRecord record(m_client->path());
        record.remember(m_path, reading_of(m_path, listed, 10));
        QVERIFY(record.save(record_path));
        // The check trusts it (that is what it is for) ...
        QCOMPARE(run_check(), QStringList{});

        // ... the update does not.
        DownloadThread thread(m_server->base_url() + QStringLiteral("/patch"), m_client->path(), TestServer::ca_pem());
        QSignalSpy finished(&thread, &DownloadThread::finished_signal);
        thread.start();
        QVERIFY(thread.wait(kEndWait));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("COMPLETE"));
        QCOMPARE(m_client->read(kName), right);

        const DigestRecord refreshed = DigestRecord::load(record_path, m_client->path());
        const DigestRecord::Reading *const placed = refreshed.find(m_path);
        QVERIFY(placed != nullptr);
        QCOMPARE(placed->md5, listed);
        QVERIFY(placed->version == version_of(m_path));
        // Placed just now: the next check reads it once more before it trusts it.
        QVERIFY(!refreshed.trusted(m_path, version_of(m_path)));
    }

private:
    static TestServer::Reply reply_with(const QByteArray &body)
    {
        TestServer::Reply reply;
        reply.body = body;
        return reply;
    }

    // Runs a check of the client folder and gives its problem lines.
    QStringList run_check()
    {
        CheckUpdateThread thread(m_server->base_url() + QStringLiteral("/patch"), m_client->path(),
                                 TestServer::ca_pem());
        QSignalSpy finished(&thread, &CheckUpdateThread::finished_signal);
        thread.start();
        if (!thread.wait(kEndWait) || finished.size() != 1)
            return {QStringLiteral("(no result)")};
        return finished.at(0).at(1).toStringList();
    }

    QTemporaryDir m_cache;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_client;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestDigestRecord)
#include "tst_digest_record.moc"
