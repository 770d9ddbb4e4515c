/*
 * Pins the launcher's built-in settings, so that a change to one of them must be repeated here.
 */
#include "LauncherConfig.h"

#include <QtTest>

class TestConfig final : public QObject
{
    Q_OBJECT

private slots:
    void table_values()
    {
        // Only the scheme is fixed; the rest of the address can change freely.
        QVERIFY(CONFIG.server_url.startsWith(QStringLiteral("https://")));
        QCOMPARE(CONFIG.patch_list_file, QStringLiteral("patch_list.json"));
        QCOMPARE(CONFIG.game_executable, QStringLiteral("Quorvane.exe"));
        QCOMPARE(CONFIG.config_executable, QStringLiteral("config.exe"));
        QCOMPARE(CONFIG.window_title, QStringLiteral("QUORVANE"));
        QCOMPARE(CONFIG.version, QStringLiteral("3.0.0"));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
