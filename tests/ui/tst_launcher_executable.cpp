#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the toolkit itself may print on the offscreen platform; the launcher prints nothing.
bool is_platform_notice(const QString &line)
{
    return line.isEmpty() || line.contains(QLatin1String("does not support setting window opacity"))
        || line.contains(QLatin1String("does not support propagateSizeHints"))
        || line.startsWith(QLatin1String("QStandardPaths: "));
}

} // namespace

// The built launcher as players get it: one file in the client folder, started from a shortcut
// whose working folder is somewhere else.
class TestLauncherExecutable final : public QObject
{
    Q_OBJECT

private slots:
    void runs_alone_and_writes_into_its_own_folder()
    {
        QTemporaryDir client;
        QTemporaryDir elsewhere;
        QTemporaryDir runtime;
        QVERIFY(client.isValid());
        QVERIFY(elsewhere.isValid());
        const QString program = client.filePath(QStringLiteral("QuorvaneLauncher"));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_EXECUTABLE), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(elsewhere.path());
        launcher.start(program, {});
        QVERIFY2(launcher.waitForStarted(), qPrintable(launcher.errorString()));

        const QString settings = client.filePath(QStringLiteral("velkar.cfg"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 10000);
        // Past the update check's start at one second, which fails here: it keeps running.
        QTest::qWait(2000);
        QCOMPARE(launcher.state(), QProcess::Running);

        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // No pictures beside it: they travel inside the program.
        QCOMPARE(QDir(client.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("QuorvaneLauncher"), QStringLiteral("velkar.cfg")}));

        launcher.terminate();
        QVERIFY(launcher.waitForFinished(10000));
        QCOMPARE(launcher.readAllStandardOutput(), QByteArray());
        for (const QString &line : QString::fromLocal8Bit(launcher.readAllStandardError()).split(QLatin1Char('\n')))
            QVERIFY2(is_platform_notice(line), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestLauncherExecutable)
#include "tst_launcher_executable.moc"
