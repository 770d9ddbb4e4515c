#include "WindowScaling.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

namespace {

const QSize window_size(1536, 1024);

// Restores the toolkit variables a test changes.
class SavedVariables final
{
public:
    SavedVariables()
    {
        for (const char *name : names)
            saved.append(qMakePair(QByteArray(name), qgetenv(name)));
    }
    ~SavedVariables()
    {
        for (const auto &entry : saved) {
            if (entry.second.isNull())
                qunsetenv(entry.first.constData());
            else
                qputenv(entry.first.constData(), entry.second);
        }
    }
    SavedVariables(const SavedVariables &) = delete;
    SavedVariables &operator=(const SavedVariables &) = delete;

    static constexpr const char *names[] = {"QT_SCALE_FACTOR", "QT_FONT_DPI", "DISPLAY"};

private:
    QVector<QPair<QByteArray, QByteArray>> saved;
};

} // namespace

// What the launcher hands the toolkit before it starts, and what it leaves for the programs it
// starts. The choice itself is tested in tst_screen_fit, the toolkit's use of it end to end.
class TestWindowScaling final : public QObject
{
    Q_OBJECT

private slots:
    // A scale the user gave the toolkit is theirs: nothing is read, chosen or overwritten.
    void user_setting_left_alone()
    {
        const SavedVariables saved;
        qputenv("QT_SCALE_FACTOR", "1.25");
        qunsetenv("QT_FONT_DPI");
        WindowScaling scaling(window_size);
        QCOMPARE(scaling.chosen_factor(), 0.0);
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.25"));
        QVERIFY(qgetenv("QT_FONT_DPI").isNull());
        scaling.application_started();
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.25"));
    }

    // On a real X screen the factor goes to the toolkit, and once the toolkit has started the
    // variables are gone again, so that the game does not inherit them.
    void factor_handed_over_then_withdrawn()
    {
        const SavedVariables saved;
        qunsetenv("QT_SCALE_FACTOR");
        qunsetenv("QT_FONT_DPI");
        QTemporaryFile display_file;
        QVERIFY(display_file.open());
        QProcess server;
        server.setProgram(QStringLiteral("sh"));
        // 1920 x 1080 at Xvfb's 100 DPI: the window fits at 1.
        server.setArguments({QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1920x1080x24 "
                                                                  "-nolisten tcp 3>\"$0\" 2>/dev/null"),
                             display_file.fileName()});
        server.start();
        if (!server.waitForStarted())
            QSKIP("Xvfb cannot be started here");
        QTRY_VERIFY_WITH_TIMEOUT(display_file.size() > 0 || server.state() != QProcess::Running, 10000);
        if (server.state() != QProcess::Running)
            QSKIP("Xvfb is not installed here");
        qputenv("DISPLAY", ':' + display_file.readAll().trimmed());

        WindowScaling scaling(window_size);
        QCOMPARE(scaling.chosen_factor(), 1.0);
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1"));
        QCOMPARE(qgetenv("QT_FONT_DPI"), QByteArray("96"));
        scaling.application_started();
        QVERIFY(qgetenv("QT_SCALE_FACTOR").isNull());
        QVERIFY(qgetenv("QT_FONT_DPI").isNull());

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestWindowScaling)
#include "tst_window_scaling.moc"
