/*
 * Checks how a proxy list and a bypass list together decide the proxy for an HTTPS connection to
 * one host and port. Each table row carries those four inputs and the expected answer, and the
 * test body runs once per row. An empty answer means a direct connection. The first rows vary the
 * proxy list with nothing bypassed; the later ones keep it fixed and vary host and port against
 * one shared bypass list.
 */
#include "InternetSettingsProxy.h"

#include <QtTest>

// The rules of Windows' Internet settings, checked here on plain strings; the Windows half
// reads the same settings from the system under Wine (tests/windows).
class TestInternetSettingsProxy final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this table by the _data suffix, so it must be renamed together with its test.
    // Values are streamed in column order and must have the column's exact type.
    void proxy_for_https_data()
    {
        QTest::addColumn<QString>("proxy_list");
        QTest::addColumn<QString>("bypass_list");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("expected");

        // A different host and port for each scheme, so the answer shows which entry was picked.
        // In the bypass rows secure:8443 therefore means "not bypassed".
        const QString per_scheme = QStringLiteral("http=web:80;https=secure:8443;socks=socks:1080");
        const QString host = QStringLiteral("patch.quorvane.example");

        // Which entry of the proxy list serves HTTPS.
        QTest::newRow("one proxy for every scheme") << QStringLiteral("proxy:8080") << QString() << host << 443
                                                    << QStringLiteral("proxy:8080");
        QTest::newRow("the https entry") << per_scheme << QString() << host << 443 << QStringLiteral("secure:8443");
        QTest::newRow("scheme names without case, blanks between entries")
            << QStringLiteral("HTTP=web:80 ; HTTPS=secure:8443") << QString() << host << 443
            << QStringLiteral("secure:8443");
        QTest::newRow("socks when nothing else serves https")
            << QStringLiteral("http=web:80;socks=socks:1080") << QString() << host << 443
            << QStringLiteral("socks4://socks:1080");
        QTest::newRow("a socks entry with its own scheme")
            << QStringLiteral("socks=socks5://socks:1080") << QString() << host << 443
            << QStringLiteral("socks5://socks:1080");
        QTest::newRow("only http: direct") << QStringLiteral("http=web:80") << QString() << host << 443 << QString();
        QTest::newRow("nothing: direct") << QString() << QString() << host << 443 << QString();

        // Which hosts the bypass list sends direct.
        const QString bypass = QStringLiteral("*.intranet;<local> 10.0.?.* ;https://exempt.example;"
                                              "http://plain.example;ported.example:8443");
        QTest::newRow("not listed") << per_scheme << bypass << host << 443 << QStringLiteral("secure:8443");
        QTest::newRow("wildcard") << per_scheme << bypass << QStringLiteral("files.Intranet") << 443 << QString();
        QTest::newRow("wildcard needs its dot") << per_scheme << bypass << QStringLiteral("intranet.example") << 443
                                                << QStringLiteral("secure:8443");
        QTest::newRow("<local>: no dot") << per_scheme << bypass << QStringLiteral("gameserver") << 443 << QString();
        // Only a blank parts this entry from <local>, so blanks must separate entries as
        // semicolons do.
        QTest::newRow("? stands for one character") << per_scheme << bypass << QStringLiteral("10.0.7.20") << 443
                                                    << QString();
        QTest::newRow("? stands for exactly one") << per_scheme << bypass << QStringLiteral("10.0.17.20") << 443
                                                  << QStringLiteral("secure:8443");
        QTest::newRow("entry for https") << per_scheme << bypass << QStringLiteral("exempt.example") << 443
                                         << QString();
        QTest::newRow("entry for another scheme") << per_scheme << bypass << QStringLiteral("plain.example") << 443
                                                  << QStringLiteral("secure:8443");
        QTest::newRow("entry with the port") << per_scheme << bypass << QStringLiteral("ported.example") << 8443
                                             << QString();
        // Same host as the row above, but the entry's 8443 does not cover 443.
        QTest::newRow("entry with another port") << per_scheme << bypass << QStringLiteral("ported.example") << 443
                                                 << QStringLiteral("secure:8443");
    }

    void proxy_for_https()
    {
        QFETCH(QString, proxy_list);
        QFETCH(QString, bypass_list);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, expected);

        // A null QString equals an empty one, so the direct rows can expect QString().
        QCOMPARE(QString::fromStdString(InternetSettingsProxy::proxy_for_https(
                     proxy_list.toStdString(), bypass_list.toStdString(), host.toStdString(), port)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestInternetSettingsProxy)
#include "tst_internet_settings_proxy.moc"
