#include "DetachedProgramStarter.h"
#include "SystemProgramStarter.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Writes an executable script at folder/name that records its working folder in report.
bool write_stand_in(const QString &folder, const QString &name, const QString &report)
{
    QFile script(QDir(folder).filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray target = QFile::encodeName(report);
    // Written under another name and moved, so the test never reads half a line.
    script.write("#!/bin/sh\npwd -P > '" + target + ".part' && mv '" + target + ".part' '" + target + "'\n");
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Starts stand-ins for the game and its configuration tool: shell scripts under the client's
// executable names that report the folder they were started in.
class TestProgramStarter final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_previous_current;

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // The launcher may be started from anywhere: the test runs from a folder of its own.
        m_previous_current = QDir::currentPath();
        QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("elsewhere")));
        QVERIFY(QDir::setCurrent(m_root->filePath(QStringLiteral("elsewhere"))));
    }

    void cleanup()
    {
        QDir::setCurrent(m_previous_current);
        m_root.reset();
    }

    void starts_in_client_folder_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("client_folder");
        QTest::addColumn<bool>("through_factory");

        QTest::newRow("configuration tool") << QStringLiteral("open") << QStringLiteral("config.exe")
                                            << QStringLiteral("Client") << false;
        QTest::newRow("game with runas") << QStringLiteral("runas") << QStringLiteral("Quorvane.exe")
                                         << QStringLiteral("Client") << false;
        QTest::newRow("spaces and non-ASCII")
            << QStringLiteral("runas") << QStringLiteral("Quorvane.exe")
            << QString::fromUtf8("Jeux de Élodie/Quorvane – Ümlaut 文字 ✓") << false;
        QTest::newRow("starter of this system") << QStringLiteral("open") << QStringLiteral("config.exe")
                                                << QStringLiteral("My Games/Quorvane") << true;
    }

    void starts_in_client_folder()
    {
        QFETCH(QString, verb);
        QFETCH(QString, program);
        QFETCH(QString, client_folder);
        QFETCH(bool, through_factory);

        QDir root(m_root->path());
        QVERIFY(root.mkpath(client_folder));
        QVERIFY(root.mkpath(QStringLiteral("reports")));
        const QString client = QFileInfo(root.filePath(client_folder)).canonicalFilePath();
        const QString report = root.filePath(QStringLiteral("reports/started.txt"));
        QVERIFY(write_stand_in(client, program, report));

        std::unique_ptr<ProgramStarter> starter;
        if (through_factory)
            starter = make_program_starter();
        else
            starter = std::make_unique<DetachedProgramStarter>();
        starter->start(verb.toStdString(), QDir(client).filePath(program).toStdString(), client.toStdString());

        QTRY_COMPARE(read_file(report), QFile::encodeName(client) + '\n');
    }

    // As with the shell's status, what became of the start is not the caller's concern.
    void missing_program_is_not_an_error()
    {
        DetachedProgramStarter starter;
        const QString client = m_root->path();
        starter.start("runas", QDir(client).filePath(QStringLiteral("Quorvane.exe")).toStdString(),
                      client.toStdString());
    }

    void unknown_verb_is_refused()
    {
        DetachedProgramStarter starter;
        const QString client = m_root->path();
        const QString program = QDir(client).filePath(QStringLiteral("config.exe"));
        QVERIFY(write_stand_in(client, QStringLiteral("config.exe"), m_root->filePath(QStringLiteral("started.txt"))));
        QVERIFY_EXCEPTION_THROWN(starter.start("print", program.toStdString(), client.toStdString()),
                                 std::runtime_error);
    }
};

QTEST_GUILESS_MAIN(TestProgramStarter)
#include "tst_program_starter.moc"
