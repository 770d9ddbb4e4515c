#include "PatchList.h"
#include "SlowRelay.h"
#include "TestServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <sys/resource.h>

Q_DECLARE_METATYPE(TestServer::Reply)
Q_DECLARE_METATYPE(TestServer::Certificate)

namespace {

const QByteArray list_target = QByteArrayLiteral("/patch/patch_list.json");
const QByteArray good_list = QByteArrayLiteral(
    R"({"files":[{"path":"data\\a.dat","md5":"d41d8cd98f00b204e9800998ecf8427e"}]})");

// The most memory this process has held so far, in KiB.
long peak_resident_kib()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestFetchPatchList final : public QObject
{
    Q_OBJECT

private slots:
    void fetched_list_is_the_parsed_value()
    {
        TestServer server;
        server.set_reply(list_target, reply_with(good_list));
        // Trailing slashes of the setting never reach the request.
        const QString base = base_address(server.base_url() + QStringLiteral("/patch///"));

        const std::optional<QJsonValue> list = fetch_patch_list(base, 15, TestServer::ca_pem());
        QVERIFY(list.has_value());
        const QJsonArray files = patch_list_files(*list);
        QCOMPARE(files.size(), 1);
        QCOMPARE(entry_path(files.at(0)), QStringLiteral("data\\a.dat"));
        QCOMPARE(server.request_count(list_target), 1);
        QCOMPARE(server.requests().size(), 1);
    }

    // Any JSON value is a fetched list; whether it reads as one is decided later.
    void array_is_no_failed_fetch()
    {
        TestServer server;
        server.set_reply(list_target, reply_with("[{\"path\":\"a\"}]"));
        const std::optional<QJsonValue> list = fetch_patch_list(server.base_url() + QStringLiteral("/patch"), 15,
                                                                TestServer::ca_pem());
        QVERIFY(list.has_value());
        QVERIFY(list->isArray());
        QVERIFY_EXCEPTION_THROWN(patch_list_files(*list), PatchListError);
    }

    void failed_fetch_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");

        TestServer::Reply not_found = reply_with(good_list);
        not_found.status = 404;
        QTest::newRow("404 with a good body") << not_found;

        QTest::newRow("byte-order mark") << reply_with("\xEF\xBB\xBF" + good_list);
        QTest::newRow("invalid UTF-8") << reply_with("{\"files\":[{\"path\":\"caf\xE9\"}]}");
        QTest::newRow("invalid JSON") << reply_with(good_list + "}");
        QTest::newRow("empty body") << reply_with({});

        TestServer::Reply cut = reply_with(good_list);
        cut.announced_length = good_list.size() + 10;
        cut.stall_after_bytes = good_list.size();
        cut.close_after_bytes = true;
        QTest::newRow("cut short of its length") << cut;

        // Without the length, the close ends the body: what arrived is not one value.
        TestServer::Reply closed = reply_with(good_list.left(good_list.size() / 2));
        closed.send_content_length = false;
        QTest::newRow("cut short by the close") << closed;
    }
    void failed_fetch()
    {
        QFETCH(TestServer::Reply, reply);
        TestServer server;
        server.set_reply(list_target, reply);
        QVERIFY(!fetch_patch_list(server.base_url() + QStringLiteral("/patch"), 15, TestServer::ca_pem())
                     .has_value());
        QCOMPARE(server.request_count(list_target), 1);
    }

    // A server that never ends the list, or announces one beyond the limit, cannot make the
    // launcher hold more than the limit: the fetch fails once the limit is passed.
    void oversized_list_is_a_failed_fetch_data()
    {
        QTest::addColumn<TestServer::Reply>("reply");
        const QByteArray filler = "{\"path\":\"data/a.dat\",\"md5\":\"d41d8cd98f00b204e9800998ecf8427e\"},";
        TestServer::Reply endless = reply_with("{\"files\":[" + filler.repeated(1000));
        endless.endless = true;
        endless.chunked = true;
        QTest::newRow("endless, chunked") << endless;
        endless.chunked = false;
        endless.send_content_length = false;
        QTest::newRow("endless, ended by the close") << endless;

        TestServer::Reply announced = reply_with(good_list);
        announced.announced_length = kMaxPatchListBytes + 1;
        announced.stall_after_bytes = good_list.size();
        QTest::newRow("announced one byte over") << announced;
    }
    void oversized_list_is_a_failed_fetch()
    {
        QFETCH(TestServer::Reply, reply);
        TestServer server;
        server.set_reply(list_target, reply);
        const long peak_before = peak_resident_kib();
        QVERIFY(!fetch_patch_list(server.base_url() + QStringLiteral("/patch"), 15, TestServer::ca_pem())
                     .has_value());
        // Bounded by a small multiple of the limit (the buffer doubles as it grows, and a
        // sanitizer keeps freed blocks for a while); without the limit it passed 2 GiB.
        QVERIFY2(peak_resident_kib() - peak_before < 8 * kMaxPatchListBytes / 1024,
                 qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peak_resident_kib() - peak_before)));
    }

    void list_at_the_limit_arrives()
    {
        QByteArray list = good_list;
        list.append(QByteArray(int(kMaxPatchListBytes) - list.size(), ' '));
        TestServer server;
        server.set_reply(list_target, reply_with(list));
        QVERIFY(fetch_patch_list(server.base_url() + QStringLiteral("/patch"), 15, TestServer::ca_pem())
                    .has_value());
    }

    // Bytes that keep arriving keep the fetch alive, even when no TLS record completes within
    // the time-out: the relay passes the server's bytes a few dozen at a time, and the
    // certificate, the head and the body (one record each) take longer than 1 s to come through.
    void slow_server_is_not_cut_off()
    {
        QByteArray list = good_list;
        list.append(QByteArray(800, ' '));
        TestServer server;
        server.set_reply(list_target, reply_with(list));
        SlowRelay relay(server.port(), 48, 100);

        const QString base = QStringLiteral("https://127.0.0.1:%1/patch").arg(relay.port());
        const std::optional<QJsonValue> fetched = fetch_patch_list(base, 1, TestServer::ca_pem());
        QVERIFY(fetched.has_value());
        QCOMPARE(patch_list_files(*fetched).size(), 1);
    }

    void failed_fetch_without_trust_data()
    {
        QTest::addColumn<TestServer::Certificate>("certificate");
        QTest::addColumn<bool>("with_test_ca");
        QTest::newRow("CA not given") << TestServer::Certificate::Trusted << false;
        QTest::newRow("certificate for another host") << TestServer::Certificate::WrongHost << true;
        QTest::newRow("unknown CA") << TestServer::Certificate::UnknownCa << true;
    }
    void failed_fetch_without_trust()
    {
        QFETCH(TestServer::Certificate, certificate);
        QFETCH(bool, with_test_ca);
        TestServer server(certificate);
        server.set_reply(list_target, reply_with(good_list));
        const QByteArray ca = with_test_ca ? TestServer::ca_pem() : QByteArray();
        QVERIFY(!fetch_patch_list(server.localhost_url() + QStringLiteral("/patch"), 15, ca).has_value());
        QCOMPARE(server.request_count(list_target), 0);
    }
};

QTEST_GUILESS_MAIN(TestFetchPatchList)
#include "tst_fetch_patch_list.moc"
