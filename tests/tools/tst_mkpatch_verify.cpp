#include "PatchList.h"
#include "PatchListJson.h"
#include "PatchPublisher.h"
#include "ServerVerifier.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray list_target = QByteArrayLiteral("/patch/patch_list.json");
const QByteArray byte_order_mark = QByteArrayLiteral("\xEF\xBB\xBF");

// Where the launcher asks for an entry's file on the test server.
QByteArray file_target(const QString &path)
{
    return "/patch" + file_url(QString(), path).toUtf8();
}

// A release published into OUT_DIR and a server that serves it as a well-set web server does.
class PublishedServer final
{
public:
    PublishedServer()
    {
        const QString client = _temp.filePath(QStringLiteral("client"));
        for (const QString &path : files())
            write_file(client + QLatin1Char('/') + path, "content of " + path.toUtf8());
        PatchPublisher::Options options;
        options.client_folder = client;
        options.output_folder = out();
        PatchPublisher publisher(options);
        _published = publisher.publish();
        write_file(ca_file(), TestServer::ca_pem());

        _server.set_reply(list_target, reply_with(list(), 200, {{"Cache-Control", "no-cache"}}));
        for (const QString &path : files())
            _server.set_reply(file_target(path), reply_with(served(path)));
    }

    static QStringList files()
    {
        return {QStringLiteral("Quorvane.exe"), QStringLiteral("data/a.dat"), QStringLiteral("data/maps/zone 1.dat"),
                QStringLiteral("lang/caf\u00e9.txt")};
    }

    bool published() const { return _published; }
    TestServer &server() { return _server; }
    QString base() const { return _server.base_url() + QStringLiteral("/patch"); }
    QString out() const { return _temp.filePath(QStringLiteral("out")); }
    QString ca_file() const { return _temp.filePath(QStringLiteral("ca.pem")); }
    QByteArray list() const { return read_file(out() + QStringLiteral("/patch_list.json")); }
    QByteArray served(const QString &path) const { return read_file(out() + QStringLiteral("/files/") + path); }

    ToolRun verify()
    {
        return run_tool(QStringLiteral(MKPATCH_BINARY),
                        {QStringLiteral("--verify"), base(), QStringLiteral("--ca"), ca_file(), out()});
    }

private:
    QTemporaryDir _temp;
    TestServer _server;
    bool _published = false;
};

enum class Redirected { Nothing, OneFile, Everything };

bool is_problem_line(const QString &line)
{
    return !line.startsWith(QLatin1String("warning: ")) && !line.startsWith(QLatin1String("checked "));
}

} // namespace

Q_DECLARE_METATYPE(Redirected)

class TestMkpatchVerify final : public QObject
{
    Q_OBJECT

private slots:
    void consistent_server_passes();
    void reports_each_problem_data();
    void reports_each_problem();
    void warns_where_players_may_get_stale_or_moved_data();
    void warns_where_players_may_get_stale_or_moved();
    void reports_time_out();
    void stops_when_server_gives_no_answer_data();
    void stops_when_server_gives_no_answer();
    void refuses_unreadable_output_folder();
};

void TestMkpatchVerify::consistent_server_passes()
{
    PublishedServer published;
    QVERIFY(published.published());

    const ToolRun run = published.verify();
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out_lines().size(), 1);
    const QString summary = run.out_lines().first();
    QVERIFY2(summary.startsWith(QStringLiteral("checked %1/patch_list.json and 4 files (100 bytes) in ").arg(published.base()))
                 && summary.endsWith(QStringLiteral(" s: everything served as published")),
             qPrintable(summary));

    // As the launcher asks: the same four headers, each file's path percent-encoded, the list first.
    const QList<TestServer::Request> requests = published.server().requests();
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests.first().target, list_target);
    QStringList targets;
    for (const TestServer::Request &request : requests) {
        QCOMPARE(request.method, QByteArrayLiteral("GET"));
        QStringList names;
        for (const auto &header : request.headers)
            names.append(QString::fromLatin1(header.first + ": " + (header.first == "Host" ? QByteArray() : header.second)));
        QCOMPARE(names, (QStringList{QStringLiteral("Host: "), QStringLiteral("User-Agent: Quorvane/3.0"),
                                     QStringLiteral("Accept-Encoding: identity"), QStringLiteral("Connection: close")}));
        targets.append(QString::fromLatin1(request.target));
    }
    QVERIFY(targets.contains(QStringLiteral("/patch/files/data/maps/zone%201.dat")));
    QVERIFY(targets.contains(QStringLiteral("/patch/files/lang/caf%C3%A9.txt")));
}

enum class Fault {
    ChangedBody,
    NotFound,
    StaleList,
    ListInAnotherOrder,
    ListWithByteOrderMark,
    CompressedBody,
    RedirectToHttp,
    CompressedList,
};
Q_DECLARE_METATYPE(Fault)

void TestMkpatchVerify::reports_each_problem_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("expected"); // the start of each problem line, in order
    QTest::newRow("a body changed on the server")
        << Fault::ChangedBody << QStringList{QStringLiteral("\"data/a.dat\": digest: the served body has MD5 ")};
    QTest::newRow("a file not found")
        << Fault::NotFound << QStringList{QStringLiteral("\"data/maps/zone 1.dat\": HTTP status 404")};
    QTest::newRow("a stale list")
        << Fault::StaleList
        << QStringList{QStringLiteral("\"Quorvane.exe\": entry missing from the served list"),
                       QStringLiteral("\"data/a.dat\": entry changed: the served list gives md5 "),
                       QStringLiteral("\"old.dat\": entry added: in the served list, not in the published one")};
    QTest::newRow("a list in another order")
        << Fault::ListInAnotherOrder
        << QStringList{QStringLiteral("patch_list.json: the served list holds the published entries in another order")};
    QTest::newRow("a list with a byte-order mark")
        << Fault::ListWithByteOrderMark
        << QStringList{QStringLiteral("patch_list.json: served with a byte-order mark, which the launcher refuses")};
    QTest::newRow("a compressed body")
        << Fault::CompressedBody
        << QStringList{QStringLiteral("\"lang/caf\u00e9.txt\": served with Content-Encoding: gzip, which the launcher "
                                      "does not decode: the bytes it gets have MD5 ")};
    QTest::newRow("a redirect to HTTP")
        << Fault::RedirectToHttp
        << QStringList{QStringLiteral("\"Quorvane.exe\": redirect to http://127.0.0.1:")};
    QTest::newRow("a compressed list")
        << Fault::CompressedList
        << QStringList{QStringLiteral("patch_list.json: served with Content-Encoding: gzip, which the launcher does "
                                      "not decode")};
}

void TestMkpatchVerify::reports_each_problem()
{
    QFETCH(Fault, fault);
    QFETCH(QStringList, expected);
    PublishedServer published;
    QVERIFY(published.published());
    TestServer &server = published.server();
    const QList<QPair<QByteArray, QByteArray>> no_cache{{"Cache-Control", "no-cache"}};
    switch (fault) {
    case Fault::ChangedBody:
        server.set_reply(file_target(QStringLiteral("data/a.dat")), reply_with("content of data/a.daT"));
        break;
    case Fault::NotFound:
        server.set_reply(file_target(QStringLiteral("data/maps/zone 1.dat")), [] {
            TestServer::Reply reply;
            reply.status = 404;
            reply.body = "not here";
            return reply;
        }());
        break;
    case Fault::StaleList: {
        // The previous release, still in a cache: an old digest, a file since removed, none of the new one.
        const QString zone = QStringLiteral("data/maps/zone 1.dat");
        const QString cafe = QStringLiteral("lang/caf\u00e9.txt");
        const QByteArray old_list = patch_list({list_entry(QStringLiteral("data/a.dat"), QString(32, QLatin1Char('0'))),
                                                list_entry(zone, md5_hex(published.served(zone))),
                                                list_entry(cafe, md5_hex(published.served(cafe))),
                                                list_entry(QStringLiteral("old.dat"), QString(32, QLatin1Char('1')))});
        server.set_reply(list_target, reply_with(old_list, 200, no_cache));
        break;
    }
    case Fault::ListInAnotherOrder: {
        QJsonArray files;
        for (const QString &path : PublishedServer::files())
            files.prepend(list_entry(path, md5_hex(published.served(path))));
        server.set_reply(list_target, reply_with(patch_list(files), 200, no_cache));
        break;
    }
    case Fault::ListWithByteOrderMark:
        server.set_reply(list_target, reply_with(byte_order_mark + published.list(), 200, no_cache));
        break;
    case Fault::CompressedBody:
        server.set_reply(file_target(QStringLiteral("lang/caf\u00e9.txt")),
                         reply_with(qCompress(published.served(QStringLiteral("lang/caf\u00e9.txt"))), 200,
                                    {{"Content-Encoding", "gzip"}}));
        break;
    case Fault::RedirectToHttp:
        server.set_reply(file_target(QStringLiteral("Quorvane.exe")), [&server] {
            TestServer::Reply reply;
            reply.status = 301;
            reply.headers = {{"Location", "http://127.0.0.1:" + QByteArray::number(server.port()) + "/patch/files/Quorvane.exe"}};
            return reply;
        }());
        break;
    case Fault::CompressedList:
        server.set_reply(list_target, reply_with(qCompress(published.list()), 200,
                                                 {{"Cache-Control", "no-cache"}, {"Content-Encoding", "gzip"}}));
        break;
    }

    const ToolRun run = published.verify();
    QCOMPARE(run.exit_code, 1);
    QCOMPARE(run.err, QString());
    QStringList problems;
    for (const QString &line : run.out_lines()) {
        if (is_problem_line(line))
            problems.append(line);
    }
    QCOMPARE(problems.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(problems[i].startsWith(expected[i]), qPrintable(problems[i]));
    QVERIFY2(run.out_lines().last().contains(QStringLiteral(": %1 problem").arg(expected.size())), qPrintable(run.out_lines().last()));
}

void TestMkpatchVerify::warns_where_players_may_get_stale_or_moved_data()
{
    QTest::addColumn<QByteArray>("cache_control"); // empty: none sent
    QTest::addColumn<Redirected>("redirected");
    QTest::addColumn<QString>("warning");          // empty: none expected
    QTest::newRow("no-cache") << QByteArrayLiteral("no-cache") << Redirected::Nothing << QString();
    QTest::newRow("no-store") << QByteArrayLiteral("no-store") << Redirected::Nothing << QString();
    QTest::newRow("max-age=0") << QByteArrayLiteral("public, max-age=0") << Redirected::Nothing << QString();
    QTest::newRow("no Cache-Control")
        << QByteArray() << Redirected::Nothing
        << QStringLiteral("warning: patch_list.json: caches may keep it (no Cache-Control); serve it with "
                          "\"Cache-Control: no-cache\" or \"max-age=0\", or players may get an older list after a release");
    QTest::newRow("kept ten minutes")
        << QByteArrayLiteral("Public, Max-Age=600") << Redirected::Nothing
        << QStringLiteral("warning: patch_list.json: caches may keep it (Cache-Control: public, max-age=600)");
    QTest::newRow("kept by shared caches")
        << QByteArrayLiteral("max-age=0, s-maxage=600") << Redirected::Nothing
        << QStringLiteral("warning: patch_list.json: caches may keep it (Cache-Control: max-age=0, s-maxage=600)");
    QTest::newRow("a file behind an HTTPS redirect")
        << QByteArrayLiteral("no-cache") << Redirected::OneFile
        << QStringLiteral("warning: \"data/a.dat\": served through 1 redirect, to https://localhost:");
    QTest::newRow("everything behind an HTTPS redirect")
        << QByteArrayLiteral("no-cache") << Redirected::Everything
        << QStringLiteral("warning: 5 requests served through redirects, the first patch_list.json through 1 "
                          "redirect, to https://localhost:");
}

// Works for players today, but may not tomorrow: exit status 0 with a warning.
void TestMkpatchVerify::warns_where_players_may_get_stale_or_moved()
{
    QFETCH(QByteArray, cache_control);
    QFETCH(Redirected, redirected);
    QFETCH(QString, warning);
    PublishedServer published;
    QVERIFY(published.published());
    TestServer &server = published.server();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!cache_control.isEmpty())
        headers.append({"Cache-Control", cache_control});
    // A moved file, or a whole server moved to another address behind one rule.
    const auto move = [&server](const QByteArray &target, const TestServer::Reply &reply) {
        const QByteArray mirror = "/mirror" + target;
        TestServer::Reply redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", server.localhost_url().toLatin1() + mirror}};
        server.set_reply(target, redirect);
        server.set_reply(mirror, reply);
    };
    if (redirected == Redirected::Everything)
        move(list_target, reply_with(published.list(), 200, headers));
    else
        server.set_reply(list_target, reply_with(published.list(), 200, headers));
    for (const QString &path : PublishedServer::files()) {
        if (redirected == Redirected::Everything
            || (redirected == Redirected::OneFile && path == QLatin1String("data/a.dat")))
            move(file_target(path), reply_with(published.served(path)));
    }

    const ToolRun run = published.verify();
    QCOMPARE(run.exit_code, 0);
    QStringList warnings;
    for (const QString &line : run.out_lines()) {
        QVERIFY2(!is_problem_line(line), qPrintable(line));
        if (line.startsWith(QLatin1String("warning: ")))
            warnings.append(line);
    }
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QStringList());
        QVERIFY(run.out_lines().last().endsWith(QLatin1String("everything served as published")));
    } else {
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        QVERIFY(run.out_lines().last().endsWith(QLatin1String("everything served as published, 1 warning")));
    }
}

void TestMkpatchVerify::reports_time_out()
{
    PublishedServer published;
    QVERIFY(published.published());
    TestServer::Reply stalled = reply_with(published.served(QStringLiteral("data/a.dat")));
    stalled.stall_after_bytes = 3;
    published.server().set_reply(file_target(QStringLiteral("data/a.dat")), stalled);

    ServerVerifier::Options options;
    options.server_url = published.base() + QStringLiteral("///");
    options.output_folder = published.out();
    options.extra_ca_pem = TestServer::ca_pem();
    options.file_timeout_seconds = 1;
    ServerVerifier verifier(options);
    QVERIFY(verifier.verify());
    QCOMPARE(verifier.problems(), QStringList{QStringLiteral("\"data/a.dat\": time-out: no data for 1 s")});
    QCOMPARE(verifier.summary().files, 4);
    QCOMPARE(verifier.summary().files_served, 3);
}

void TestMkpatchVerify::stops_when_server_gives_no_answer_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a certificate of an unknown CA") << true << QStringLiteral("patch_list.json: TLS");
    QTest::newRow("nothing listening") << false << QStringLiteral("patch_list.json: could not connect");
}

void TestMkpatchVerify::stops_when_server_gives_no_answer()
{
    QFETCH(bool, listening);
    QFETCH(QString, problem);
    PublishedServer published;
    QVERIFY(published.published());
    TestServer stranger(TestServer::Certificate::UnknownCa);
    stranger.set_default_reply(reply_with(published.list()));
    quint16 closed_port = 0;
    {
        const TestServer gone;
        closed_port = gone.port();
    }

    ServerVerifier::Options options;
    options.server_url = listening ? stranger.base_url() + QStringLiteral("/patch")
                                   : QStringLiteral("https://127.0.0.1:%1/patch").arg(closed_port);
    options.output_folder = published.out();
    options.extra_ca_pem = TestServer::ca_pem();
    ServerVerifier verifier(options);
    QVERIFY(verifier.verify());
    QCOMPARE(verifier.problems().size(), 2);
    QVERIFY2(verifier.problems().first().startsWith(problem), qPrintable(verifier.problems().first()));
    QCOMPARE(verifier.problems().last(), QStringLiteral("files: not fetched, as the server gave no answer for the list"));
}

void TestMkpatchVerify::refuses_unreadable_output_folder()
{
    QTemporaryDir temp;
    QVERIFY(write_file(temp.filePath(QStringLiteral("bom/patch_list.json")), byte_order_mark + "{\"files\": []}"));
    for (const QString &folder : {QStringLiteral("missing"), QStringLiteral("bom")}) {
        const ToolRun run = run_tool(QStringLiteral(MKPATCH_BINARY), {QStringLiteral("--verify"),
                                     QStringLiteral("https://127.0.0.1:1/patch"), temp.filePath(folder)});
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("mkpatch: ")) && run.err.contains(QStringLiteral("patch_list.json")),
                 qPrintable(run.err));
    }
}

QTEST_GUILESS_MAIN(TestMkpatchVerify)
#include "tst_mkpatch_verify.moc"
