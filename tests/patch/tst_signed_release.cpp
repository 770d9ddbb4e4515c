/*
 * Runs the check and download worker threads against a local server and compares what they report,
 * ask for and leave on disk with what a keyed launcher must do. Each case builds a list, signs it,
 * hands both to serve(), and runs a worker through run_check() or run_download(), which flatten
 * its signals into a list of strings. The client folder, the stored release record and the
 * server's request counts are then examined for side effects. init() renews the server, the client
 * folder and the record for each row, while the signing keys last for the whole run. Within a case
 * the order of runs matters, because an accepted list raises the record that the next run is
 * measured against.
 */
#include "CheckUpdateThread.h"
#include "ClientFolder.h"
#include "DownloadThread.h"
#include "PatchListJson.h"
#include "ReleaseGuard.h"
#include "ReleaseRecord.h"
#include "ReleaseSigner.h"
#include "TestServer.h"
#include "WorkerFailure.h"

#include <QtTest>

#include <memory>

// Lets a whole reply travel as a test column in file_refused_data(). It has to stand outside the
// unnamed namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(TestServer::Reply)

namespace {

const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
const QByteArray kSignatureTarget = QByteArrayLiteral("/patch/patch_list.json.sig");
const QByteArray kNewTarget = QByteArrayLiteral("/patch/files/new.txt");
// Far beyond how long these small runs take; a body that never ends would take forever.
constexpr unsigned long kEndWait = 20000;
// The release of valid_list(). The row "one byte changed" spells this number out in its search
// text, so both must change together: otherwise nothing is replaced and the row serves a list
// whose signature is good.
const qint64 kRelease = 3;

TestServer::Reply served(const QByteArray &body, int status = 200)
{
    TestServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Takes the text by value because QByteArray::replace works in place, so the caller's list stays
// as it was and can still be signed. Text that is not found comes back unchanged, without an
// error.
QByteArray replaced(QByteArray text, const QByteArray &before, const QByteArray &after)
{
    return text.replace(before, after);
}

} // namespace

// Both workers of a launcher built with release keys, against a server that serves signed,
// tampered, stale and unsigned lists: a refused list ends the run through the workers' failure
// report with its reason, fetches no file and leaves the client folder as it was.
class TestSignedRelease final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The record of accepted releases goes into a test folder of this user's data.
        QStandardPaths::setTestModeEnabled(true);
        // A failure here keeps QtTest from running any of the cases, which would prove nothing
        // with an empty key.
        QVERIFY(!m_current.public_key().isEmpty() && !m_next.public_key().isEmpty());
        // Two keys are accepted side by side, and a signature by either is enough. m_stranger
        // stays out, so its signatures are well formed but must be refused.
        m_keys = QStringList{m_current.public_key(), m_next.public_key()};
    }

    void cleanupTestCase()
    {
        // Relies on the test mode set in initTestCase(): without it this path would be the user's
        // real data folder.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    }

    void init()
    {
        // Of its own, so that its count of requests is this test's.
        m_server = std::make_unique<TestServer>();
        m_client = std::make_unique<ClientFolder>();
        QVERIFY(m_client->is_valid());
        // Matches the a.txt entry of valid_files(), so only new.txt is left to fetch and a good
        // check reports 1.
        QVERIFY(m_client->write(QStringLiteral("a.txt"), "alpha"));
        // No row may inherit a record from the one before. A folder that does not exist counts as
        // removed, so this also holds for the first row.
        QVERIFY(QDir(QFileInfo(record().path()).absolutePath()).removeRecursively());
        // Served even where the list must be refused: a worker that went on regardless would get
        // the file and show up in the request count and the snapshot.
        m_server->set_reply(kNewTarget, served("new"));
    }

    // QtTest calls a data function once, before init() of its first row. Rows may therefore use
    // the signers, but not m_server or m_client.
    void list_refused_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("signature");   // null: the server answers 404
        QTest::addColumn<QString>("reason");

        const QByteArray list = valid_list();
        const QString bad = QString::fromLatin1(ReleaseGuard::kBadSignature);
        // The signature belongs to the list with release 3, while the body served says 4.
        QTest::newRow("one byte changed") << replaced(list, "\"release\":3", "\"release\":4")
                                          << m_current.signature_file(list) << bad;
        QTest::newRow("signed by another key") << list << m_stranger.signature_file(list) << bad;
        QTest::newRow("no signature") << list << QByteArray() << bad;
        // The signature is genuine and by an accepted key, but made over a list with release 4, so
        // it must not vouch for this one.
        QTest::newRow("signature of another list")
            << list << m_current.signature_file(signed_patch_list({signed_entry(QStringLiteral("new.txt"), "new")}, 4))
            << bad;
        QTest::newRow("not a signature") << list << QByteArrayLiteral("hello\n") << bad;
        const QByteArray unsigned_list = patch_list({list_entry(QStringLiteral("new.txt"), md5_hex("new"))});
        QTest::newRow("unsigned list") << unsigned_list << QByteArray() << bad;
        // With a good signature, the refusal has to come from the missing release number, so the
        // expected reason differs from the row above.
        QTest::newRow("signed list without release")
            << unsigned_list << m_current.signature_file(unsigned_list) << QString::fromLatin1(ReleaseGuard::kNoRelease);
        const QByteArray expired = signed_patch_list({signed_entry(QStringLiteral("new.txt"), "new")}, kRelease,
                                                     QDateTime::currentDateTimeUtc().addSecs(-60));
        QTest::newRow("expired") << expired << m_current.signature_file(expired)
                                 << QString::fromLatin1(ReleaseGuard::kExpired);
        // The time zone is removed before signing, so the signature holds and only the expiry's
        // form is wrong. Midnight makes the text to replace known in advance, and the year 2999
        // keeps the list from being refused as expired instead.
        const QByteArray local_time = replaced(signed_patch_list({}, kRelease, QDateTime(QDate(2999, 1, 1), QTime(0, 0), Qt::UTC)),
                                               "00:00:00Z", "00:00:00");
        QTest::newRow("expiry without a time zone") << local_time << m_current.signature_file(local_time)
                                                    << QString::fromLatin1(ReleaseGuard::kBadExpiry);
    }

    void list_refused()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, signature);
        QFETCH(QString, reason);
        serve(list, signature);
        const QMap<QString, QByteArray> before = m_client->snapshot();

        // The whole list is compared, so a further log line between the reason and the result
        // would fail too. The check cuts the reason to 40, the download to 30.
        QCOMPARE(run_check(m_keys), QStringList{QStringLiteral("❌ Error: ") + cut_text(reason, 40)}
                                        << QStringLiteral("finished: -1"));
        // The download gives the reason in its outcome text, with no log line for it after the
        // first.
        QCOMPARE(run_download(m_keys), QStringList{QStringLiteral("finished: false ") + cut_text(reason, 30)});
        QCOMPARE(m_server->request_count(kNewTarget), 0);
        QCOMPARE(m_client->snapshot(), before);
        // A refused list must not leave a release behind, or a forged high number could block
        // genuine lists later.
        QVERIFY(!record().read().release);
    }

    void list_accepted_data()
    {
        QTest::addColumn<bool>("next_key");
        QTest::addColumn<qint64>("recorded");   // -1: none
        QTest::addColumn<bool>("expires");
        QTest::newRow("current key") << false << qint64(-1) << false;
        QTest::newRow("next key") << true << qint64(-1) << false;
        // The record holds 2 and the list says 3.
        QTest::newRow("higher than recorded") << false << kRelease - 1 << false;
        // Equal must pass, not just higher: in list_accepted() the check records 3 and the
        // download then meets the same list with release 3.
        QTest::newRow("same as recorded") << false << kRelease << false;
        QTest::newRow("expires later") << false << qint64(-1) << true;
    }

    void list_accepted()
    {
        QFETCH(bool, next_key);
        QFETCH(qint64, recorded);
        QFETCH(bool, expires);
        QString error;
        if (recorded >= 0)
            QVERIFY(record().raise_to(recorded, &error));
        const QByteArray list = expires ? signed_patch_list(valid_files(), kRelease, QDateTime::currentDateTimeUtc().addDays(1))
                                        : valid_list();
        serve(list, (next_key ? m_next : m_current).signature_file(list));

        QCOMPARE(run_check(m_keys), QStringList{QStringLiteral("finished: 1")});
        // Looked at between the two runs, which shows that the check alone already raises the
        // record.
        QCOMPARE(record().read().release, std::optional<qint64>(kRelease));
        QCOMPARE(run_download(m_keys).last(), QStringLiteral("finished: true COMPLETE"));
        QCOMPARE(m_client->read(QStringLiteral("new.txt")), QByteArrayLiteral("new"));
    }

    // A server taken over later cannot bring back an older release once a newer one was taken;
    // the newer one itself stays good.
    void rollback_after_newer_release()
    {
        // Only the check runs on release 5, so the record is raised while new.txt is still missing
        // from the client folder.
        const QByteArray newer = signed_patch_list(valid_files(), 5);
        serve(newer, m_current.signature_file(newer));
        QCOMPARE(run_check(m_keys), QStringList{QStringLiteral("finished: 1")});

        // Signed by an accepted key, and the server gets the matching file content below, so the
        // recorded 5 is the only thing that tells this list with release 4 from a good one.
        const QByteArray older = signed_patch_list({signed_entry(QStringLiteral("new.txt"), "old")}, 4);
        serve(older, m_current.signature_file(older));
        m_server->set_reply(kNewTarget, served("old"));
        const QString reason = QString::fromLatin1(ReleaseGuard::kRolledBack);
        QCOMPARE(run_check(m_keys), QStringList{QStringLiteral("❌ Error: ") + cut_text(reason, 40)}
                                        << QStringLiteral("finished: -1"));
        QCOMPARE(run_download(m_keys), QStringList{QStringLiteral("finished: false ") + cut_text(reason, 30)});
        QVERIFY(!QFileInfo::exists(m_client->file_path(QStringLiteral("new.txt"))));
        // The refusal neither lowers nor clears the record.
        QCOMPARE(record().read().release, std::optional<qint64>(5));

        serve(newer, m_current.signature_file(newer));
        m_server->set_reply(kNewTarget, served("new"));
        QCOMPARE(run_download(m_keys).last(), QStringLiteral("finished: true COMPLETE"));
        QCOMPARE(m_client->read(QStringLiteral("new.txt")), QByteArrayLiteral("new"));
    }

    void file_refused_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<TestServer::Reply>("reply");

        const QByteArray large(300 * 1024, 'x');   // beyond what is held in memory: streamed to disk
        // Rows start from an entry that fits its file and then spoil one field. Here the md5 still
        // fits "new", so a worker content with md5 would take the file.
        QJsonObject entry = signed_entry(QStringLiteral("new.txt"), "new");
        entry.insert(QStringLiteral("sha256"), sha256_hex("other"));
        QTest::newRow("right md5, other sha256") << entry << served("new");
        entry = signed_entry(QStringLiteral("new.txt"), large);
        entry.insert(QStringLiteral("sha256"), sha256_hex("other"));
        QTest::newRow("large, right md5, other sha256") << entry << served(large);
        entry = signed_entry(QStringLiteral("new.txt"), "new");
        // The body "new" has 3 bytes: a size of 4 makes it too short, and the 2 set below makes it
        // too long.
        entry.insert(QStringLiteral("size"), 4);
        QTest::newRow("shorter than its size") << entry << served("new");
        entry.insert(QStringLiteral("size"), 2);
        QTest::newRow("longer than its size") << entry << served("new");
        entry.remove(QStringLiteral("size"));
        QTest::newRow("no size") << entry << served("new");
        // Built afresh to bring back the size removed above, so that only sha256 is missing.
        entry = signed_entry(QStringLiteral("new.txt"), "new");
        entry.remove(QStringLiteral("sha256"));
        QTest::newRow("no sha256") << entry << served("new");

        // A body that never ends: only stopping at the size ends the run.
        for (const int size : {3, 300 * 1024}) {
            TestServer::Reply endless = served(QByteArray(4096, 'y'));
            endless.chunked = true;
            endless.endless = true;
            // The hashes fit the first bytes of the body up to the size, so cutting the body there
            // and accepting the result would pass the hash check. The row demands a failure
            // instead.
            entry = signed_entry(QStringLiteral("new.txt"), QByteArray(size, 'y'));
            QTest::newRow(qPrintable(QStringLiteral("endless body, size %1").arg(size))) << entry << endless;
        }
        TestServer::Reply announced = served(large);
        // The entry fits the first 1000 bytes of a body of 307200, so here too a cut body would
        // look right.
        entry = signed_entry(QStringLiteral("new.txt"), large.left(1000));
        QTest::newRow("longer length announced") << entry << announced;
    }

    void file_refused()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(TestServer::Reply, reply);
        // The list itself is properly signed and a.txt is up to date, which leaves new.txt as the
        // only cause of failure.
        const QByteArray list = signed_patch_list({signed_entry(QStringLiteral("a.txt"), "alpha"), entry}, kRelease);
        serve(list, m_current.signature_file(list));
        m_server->set_reply(kNewTarget, reply);
        const QMap<QString, QByteArray> before = m_client->snapshot();

        const QStringList failed{QStringLiteral("🔥 new.txt"), QStringLiteral("❌ Failed: new.txt"),
                                 QStringLiteral("finished: true INCOMPLETE")};
        // One more log line is skipped here, on top of the one run_download() drops. A file that
        // fails does not fail the run: it finishes with true, but INCOMPLETE.
        QCOMPARE(run_download(m_keys).mid(2), failed);
        // Also catches a partial or temporary file left in the client folder.
        QCOMPARE(m_client->snapshot(), before);
        // An entry without size or sha256 must be refused before any request. The other rows allow
        // exactly one, so a second try after a mismatch would fail the case.
        const bool asked = entry.contains(QStringLiteral("size")) && entry.contains(QStringLiteral("sha256"));
        QCOMPARE(m_server->request_count(kNewTarget), asked ? 1 : 0);
    }

    // A build without keys reads the new keys as the reading rules read any other: not at all.
    void without_keys_as_unsigned()
    {
        // Only the md5 fits "new"; sha256 and size are both wrong, and the list below expired a
        // day ago. A worker that looked at any of these without keys would behave differently from
        // the unsigned run.
        QJsonObject entry = signed_entry(QStringLiteral("new.txt"), "new");
        entry.insert(QStringLiteral("sha256"), sha256_hex("other"));
        entry.insert(QStringLiteral("size"), 1);
        const QByteArray signed_list = signed_patch_list({signed_entry(QStringLiteral("a.txt"), "alpha"), entry}, kRelease,
                                                         QDateTime::currentDateTimeUtc().addDays(-1));
        const QByteArray unsigned_list = patch_list({list_entry(QStringLiteral("a.txt"), md5_hex("alpha")),
                                                     list_entry(QStringLiteral("new.txt"), md5_hex("new"))});
        serve(unsigned_list, QByteArray());
        const QStringList check = run_check({});
        QCOMPARE(check, QStringList{QStringLiteral("finished: 1")});
        const QStringList download = run_download({});
        QCOMPARE(download.last(), QStringLiteral("finished: true COMPLETE"));

        // Puts the folder back to where the first pair of runs began, so that both pairs can be
        // compared line by line.
        QVERIFY(QFile::remove(m_client->file_path(QStringLiteral("new.txt"))));
        // The signature is wrong twice over: by a key outside m_keys and over the other list. The
        // count below shows that it is not even requested.
        serve(signed_list, m_stranger.signature_file(unsigned_list));
        QCOMPARE(run_check({}), check);
        QCOMPARE(run_download({}), download);
        QCOMPARE(m_client->read(QStringLiteral("new.txt")), QByteArrayLiteral("new"));
        QCOMPARE(m_server->request_count(kSignatureTarget), 0);
        QVERIFY(!QFileInfo::exists(record().path()));
    }

    // A record that cannot be read would otherwise lock the player out for good: the list is taken,
    // the record starts again from it, and the log says so. One that cannot be written leaves the
    // list taken, and says so too.
    void record_trouble()
    {
        serve(valid_list(), m_current.signature_file(valid_list()));
        const QString folder = QFileInfo(record().path()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QFile broken(record().path());
        // The JSON is cut off before its closing brace, and its release is a string.
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{\"release\": \"many\"") > 0);
        broken.close();
        QVERIFY(record().read().unreadable);

        QCOMPARE(run_check(m_keys), QStringList{QStringLiteral("⚠️ Release record unreadable: reset to release 3")}
                                        << QStringLiteral("finished: 1"));
        QCOMPARE(record().read().release, std::optional<qint64>(kRelease));

        // A file where the records' folder must go.
        QVERIFY(QDir(folder).removeRecursively());
        // A plain file under the folder's name keeps the folder from being created, so the record
        // cannot be saved.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QStringList download = run_download(m_keys);
        QVERIFY2(download.first().startsWith(QStringLiteral("⚠️ Release record not saved: ")), qPrintable(download.first()));
        QCOMPARE(download.last(), QStringLiteral("finished: true COMPLETE"));
        // init() clears away a folder, not a file, so a blocker left here would keep later cases
        // from saving their record.
        QVERIFY(QFile::remove(folder));
    }

private:
    static QJsonArray valid_files()
    {
        return {signed_entry(QStringLiteral("a.txt"), "alpha"), signed_entry(QStringLiteral("new.txt"), "new")};
    }
    static QByteArray valid_list() { return signed_patch_list(valid_files(), kRelease); }

    // Built anew at each call, so a look after a worker's run does not rest on an object that read
    // the record before it.
    ReleaseRecord record() const { return ReleaseRecord(m_client->path()); }

    void serve(const QByteArray &list, const QByteArray &signature)
    {
        m_server->set_reply(kListTarget, served(list));
        // Null and empty differ here: a null signature means that the server has none and answers
        // 404, while an empty one that is not null would be served as an empty file.
        m_server->set_reply(kSignatureTarget, signature.isNull() ? served("no such file", 404) : served(signature));
    }

    QString patch_url() const { return m_server->base_url() + QStringLiteral("/patch"); }

    // The check's log lines after its first, and its result.
    QStringList run_check(const QStringList &keys)
    {
        CheckUpdateThread thread(patch_url(), m_client->path(), TestServer::ca_pem(), keys);
        QStringList events;
        // The direct connection runs the lambda in the thread that emits. A queued one would need
        // this thread's event loop, which is blocked in wait(), and the events would be missing.
        // No lock is needed, because the list is read only after the worker has ended.
        connect(&thread, &CheckUpdateThread::log, &thread, [&events](const QString &line) { events.append(line); },
                Qt::DirectConnection);
        connect(&thread, &CheckUpdateThread::finished_signal, &thread,
                [&events](int count, const QStringList &) { events.append(QStringLiteral("finished: %1").arg(count)); },
                Qt::DirectConnection);
        thread.start();
        if (!thread.wait(kEndWait)) {
            thread.request_stop();
            // Without a limit, because destroying a QThread that still runs aborts the process.
            // The text returned below fits no expected result, so the calling case fails.
            thread.wait();
            return {QStringLiteral("did not end")};
        }
        return events.mid(1);
    }

    // The download's log lines after its first, and its outcome.
    QStringList run_download(const QStringList &keys)
    {
        DownloadThread thread(patch_url(), m_client->path(), TestServer::ca_pem(), keys);
        thread.set_file_timeout_seconds(5);
        QStringList events;
        connect(&thread, &DownloadThread::log, &thread, [&events](const QString &line) { events.append(line); },
                Qt::DirectConnection);
        connect(&thread, &DownloadThread::finished_signal, &thread,
                [&events](bool success, const QString &text) {
                    // Both values go in with one call, so a percent sign and digit inside the
                    // outcome text are not taken for a placeholder.
                    events.append(QStringLiteral("finished: %1 %2").arg(QLatin1String(success ? "true" : "false"), text));
                },
                Qt::DirectConnection);
        thread.start();
        if (!thread.wait(kEndWait)) {
            // The download is stopped through its flag, where the check has request_stop().
            thread.cancelled = true;
            thread.wait();
            return {QStringLiteral("did not end")};
        }
        return events.mid(1);
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_client;
    // The signers live as long as the test object, so rows built in a data function still fit the
    // keys when they run.
    ReleaseSigner m_current;
    ReleaseSigner m_next;
    ReleaseSigner m_stranger;
    QStringList m_keys;
};

QTEST_GUILESS_MAIN(TestSignedRelease)
#include "tst_signed_release.moc"
