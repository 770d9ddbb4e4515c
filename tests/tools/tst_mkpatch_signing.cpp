#include "PatchList.h"
#include "ReleaseKeys.h"
#include "ReleaseSigner.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kListTarget = QByteArrayLiteral("/patch/patch_list.json");
const QByteArray kSignatureTarget = QByteArrayLiteral("/patch/patch_list.json.sig");

ToolRun mkpatch(const QStringList &arguments, qint64 write_limit = -1)
{
    return run_tool(QStringLiteral(MKPATCH_BINARY), arguments, write_limit);
}

bool put(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
           && file.write(content) == content.size();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestServer::Reply served(const QByteArray &body, int status = 200)
{
    TestServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// An operator's working place: a client folder, the OUT_DIR the web server serves, and a private
// key made by keygen, kept beside them.
class Workplace final
{
public:
    QString client() const { return m_dir.filePath(QStringLiteral("client")); }
    QString out() const { return m_dir.filePath(QStringLiteral("out")); }
    QString key() const { return m_dir.filePath(QStringLiteral("release.key")); }
    QString list_path() const { return out() + QStringLiteral("/patch_list.json"); }
    QString signature_path() const { return out() + QStringLiteral("/patch_list.json.sig"); }
    QJsonObject list() const { return QJsonDocument::fromJson(contents(list_path())).object(); }

    // The public key keygen printed; empty when it failed.
    QString make_key() const
    {
        const ToolRun run = mkpatch({QStringLiteral("keygen"), key()});
        return run.exit_code == 0 && run.out_lines().size() == 1 ? run.out_lines().first() : QString();
    }

    ToolRun publish(const QStringList &extra = {}, qint64 write_limit = -1) const
    {
        return mkpatch(QStringList{QStringLiteral("--sign"), key()} + extra + QStringList{client(), out()}, write_limit);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestMkpatchSigning final : public QObject
{
    Q_OBJECT

private slots:
    void keygen_makes_a_private_key_once()
    {
        Workplace place;
        const QString public_key = place.make_key();
        QVERIFY(ReleaseKeys::decode_key(public_key));
        QCOMPARE(QFileInfo(place.key()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                            | QFile::WriteUser),
                 QFileDevice::Permissions());
        const QByteArray key = contents(place.key());
        QVERIFY(key.startsWith("-----BEGIN PRIVATE KEY-----"));

        const ToolRun again = mkpatch({QStringLiteral("keygen"), place.key()});
        QCOMPARE(again.exit_code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("already exists")), qPrintable(again.err));
        QVERIFY(again.out.isEmpty());
        QCOMPARE(contents(place.key()), key);
    }

    // What a launcher built with the printed key takes: a signature over the list's exact bytes,
    // a release counting up from 1, and each file's size and SHA-256.
    void sign_counts_releases_up()
    {
        Workplace place;
        const QString public_key = place.make_key();
        QVERIFY(put(place.client() + QStringLiteral("/data/a.dat"), "alpha"));
        QVERIFY(put(place.client() + QStringLiteral("/b.txt"), QByteArray(70000, 'b')));

        for (const qint64 release : {1, 2}) {
            const ToolRun run = place.publish();
            QVERIFY2(run.exit_code == 0, qPrintable(run.err));
            QVERIFY2(run.out.contains(QStringLiteral("signed: release %1").arg(release)), qPrintable(run.out));
            const QJsonObject list = place.list();
            QCOMPARE(whole_number(list.value(QStringLiteral("release"))), std::optional<qint64>(release));
            QVERIFY(!list.contains(QStringLiteral("expires")));
            const QJsonArray files = list.value(QStringLiteral("files")).toArray();
            QCOMPARE(files.size(), 2);
            for (const QJsonValue &file : files) {
                const QByteArray content =
                    contents(place.client() + QLatin1Char('/') + file.toObject().value(QStringLiteral("path")).toString());
                QCOMPARE(file.toObject(), signed_entry(file.toObject().value(QStringLiteral("path")).toString(), content));
            }
            const std::optional<QByteArray> signature = ReleaseKeys::decode_signature_file(contents(place.signature_path()));
            QVERIFY(signature);
            QVERIFY(ReleaseKeys({public_key}).verify(contents(place.list_path()), *signature));
        }

        // The key itself is never among what the web server serves.
        const QByteArray key = contents(place.key());
        QDirIterator served(place.out(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (served.hasNext())
            QVERIFY2(!contents(served.next()).contains("PRIVATE KEY"), qPrintable(served.filePath()));

        const ToolRun expiring = place.publish({QStringLiteral("--expires"), QStringLiteral("7")});
        QCOMPARE(expiring.exit_code, 0);
        const QDateTime expires =
            QDateTime::fromString(place.list().value(QStringLiteral("expires")).toString(), Qt::ISODate);
        QVERIFY(qAbs(expires.secsTo(QDateTime::currentDateTimeUtc().addDays(7))) < 120);
        QCOMPARE(whole_number(place.list().value(QStringLiteral("release"))), std::optional<qint64>(3));
    }

    void key_that_others_may_read_refused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("group may read") << 0640;
        QTest::newRow("anyone may read") << 0604;
        QTest::newRow("group may write") << 0620;
    }

    void key_that_others_may_read_refused()
    {
        QFETCH(int, mode);
        Workplace place;
        QVERIFY(!place.make_key().isEmpty());
        QVERIFY(put(place.client() + QStringLiteral("/a.dat"), "alpha"));
        QCOMPARE(::chmod(QFile::encodeName(place.key()).constData(), mode_t(mode)), 0);

        const ToolRun run = place.publish();
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("chmod 600")), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(place.out()));
    }

    void key_inside_what_is_published_refused()
    {
        Workplace place;
        QVERIFY(!place.make_key().isEmpty());
        QVERIFY(put(place.client() + QStringLiteral("/a.dat"), "alpha"));
        QVERIFY(QFile::rename(place.key(), place.client() + QStringLiteral("/release.key")));

        const ToolRun run = mkpatch({QStringLiteral("--sign"), place.client() + QStringLiteral("/release.key"),
                                     place.client(), place.out()});
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("players can download")), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(place.list_path()));
    }

    // The signature is part of the publish: when the list cannot go into place, the signature
    // served beside it is still the previous one. A list cut short by a full disk is no list.
    void failed_publish_keeps_the_signature_data()
    {
        QTest::addColumn<bool>("sign");
        QTest::newRow("signed") << true;
        QTest::newRow("unsigned") << false;
    }
    void failed_publish_keeps_the_signature()
    {
        QFETCH(bool, sign);
        Workplace place;
        QVERIFY(!place.make_key().isEmpty());
        for (int i = 0; i < 40; ++i)
            QVERIFY(put(place.client() + QStringLiteral("/file%1.dat").arg(i), "small"));
        const auto publish = [&](qint64 write_limit) {
            return sign ? place.publish({}, write_limit)
                        : mkpatch({place.client(), place.out()}, write_limit);
        };
        QCOMPARE(publish(-1).exit_code, 0);
        const QByteArray list = contents(place.list_path());
        const QByteArray signature = contents(place.signature_path());
        QVERIFY(list.size() > 4000);

        QVERIFY(put(place.client() + QStringLiteral("/file0.dat"), "changed"));
        // Room for the files and the signature, not for the list.
        const ToolRun run = publish(2000);
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(contents(place.list_path()), list);
        QCOMPARE(contents(place.signature_path()), signature);
    }

    void verify_names_what_is_wrong_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("problem");
        QTest::newRow("as published") << 0 << QString();
        QTest::newRow("tampered list") << 1 << QStringLiteral("patch_list.json.sig: does not verify the served list");
        QTest::newRow("stale signature") << 2 << QStringLiteral("patch_list.json.sig: does not verify the served list");
        QTest::newRow("replaced body") << 3 << QStringLiteral("\"a.dat\": digest: the served body has MD5");
        QTest::newRow("another key") << 4 << QStringLiteral("patch_list.json.sig: does not verify the served list");
        QTest::newRow("no signature") << 5 << QStringLiteral("patch_list.json.sig: HTTP status 404");
    }

    void verify_names_what_is_wrong()
    {
        QFETCH(int, fault);
        QFETCH(QString, problem);
        Workplace place;
        QString public_key = place.make_key();
        QVERIFY(put(place.client() + QStringLiteral("/a.dat"), "alpha"));
        QCOMPARE(place.publish().exit_code, 0);
        const QByteArray stale_signature = contents(place.signature_path());
        QVERIFY(put(place.client() + QStringLiteral("/b.dat"), "bravo"));
        QCOMPARE(place.publish().exit_code, 0);

        TestServer server;
        QByteArray list = contents(place.list_path());
        QByteArray signature = contents(place.signature_path());
        QByteArray body = contents(place.out() + QStringLiteral("/files/a.dat"));
        if (fault == 1)
            list.replace("\"release\": 2", "\"release\": 3");
        if (fault == 2)
            signature = stale_signature;
        if (fault == 3)
            body = "ALPHA";
        if (fault == 4)
            public_key = ReleaseSigner().public_key();
        server.set_reply(kListTarget, served(list));
        server.set_reply(kSignatureTarget, fault == 5 ? served("none", 404) : served(signature));
        server.set_reply("/patch/files/a.dat", served(body));
        server.set_reply("/patch/files/b.dat", served("bravo"));
        QTemporaryDir ca;
        QVERIFY(put(ca.filePath(QStringLiteral("ca.pem")), TestServer::ca_pem()));

        const ToolRun run = mkpatch({QStringLiteral("--verify"), server.base_url() + QStringLiteral("/patch"),
                                     QStringLiteral("--ca"), ca.filePath(QStringLiteral("ca.pem")),
                                     QStringLiteral("--key"), public_key, place.out()});
        if (problem.isEmpty()) {
            QVERIFY2(run.exit_code == 0, qPrintable(run.out + run.err));
            return;
        }
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.out_lines().first().startsWith(problem), qPrintable(run.out));
        if (fault == 3) {
            QVERIFY2(run.out.contains(QStringLiteral("SHA-256 %1, the list says %2").arg(sha256_hex("ALPHA"), sha256_hex("alpha"))),
                     qPrintable(run.out));
        }
        if (fault == 1)
            QVERIFY2(run.out.contains(QStringLiteral("release: the served list has 3, the published list 2")), qPrintable(run.out));
    }
};

QTEST_GUILESS_MAIN(TestMkpatchSigning)
#include "tst_mkpatch_signing.moc"
