/*
 * Checks that GameSettingsFile::create_if_missing writes the default settings where nothing
 * exists, leaves an existing entry as it is, and returns false without leaving debris when it
 * cannot write. Each data row gets a new temporary root with a client folder inside, made in init
 * and deleted in cleanup. The failing writes run in a forked child under a file size limit or
 * without write access to the folder. The child reports through its exit code, and the parent then
 * inspects the folder both can see.
 */
#include "GameSettingsFile.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The game's defaults, exactly as the game expects them.
const QByteArray EXPECTED_LINES = QByteArrayLiteral(
    "WIDTH\t1600\n"
    "HEIGHT\t900\n"
    "BPP\t32\n"
    "FREQUENCY\t60\n"
    "SOFTWARE_CURSOR\t0\n"
    "OBJECT_CULLING\t1\n"
    "VISIBILITY\t3\n"
    "MUSIC_VOLUME\t5.000\n"
    "VOICE_VOLUME\t5\n"
    "GAMMA\t3\n"
    "IS_SAVE_ID\t0\n"
    "SAVE_ID\t0\n"
    "PRE_LOADING_DELAY_TIME\t20\n"
    "DECOMPRESSED_TEXTURE\t0\n"
    "WINDOWED\t1\n"
    "LANGUAGE_FILTER\t0\n"
    "AUTO_TRANSLATE_W\t0\n"
    "BIOLOGIST_ALERT\t0\n"
    "CAMERA_TYPE\t0\n"
    "CAMERA_HEIGHT\t1550.0\n"
    "INLINE_NAMES\t0\n"
    "AUTO_PICKUP\t1\n"
    "CHAT_FILTER\t0\n"
    "USE_DEFAULT_IME\t0\n"
    "SOFTWARE_TILING\t0\n"
    "FRAME_VALUE\t1\n"
    "SHADOW_LEVEL\t3\n"
    "VELKAR_SIZE\t40.00\n"
    "PERSPECTIVE_FIELD\t0.00\n"
    "ENVIRONMENT\t0\n"
    "TIMEPM\t0\n"
    "HIDE1_MODE\t0\n"
    "HIDE2_MODE\t0\n"
    "HIDE3_MODE\t0\n"
    "HIDE4_MODE\t0\n"
    "HIDE5_MODE\t0\n"
    "HIDE6_MODE\t0\n"
    "HIDE7_MODE\t0\n"
    "DOG_MODE\t0\n");

// The rows that cut a write short take their limits from the size of this content, so they follow
// any change to the lines above.
QByteArray expected_content()
{
    QByteArray content = EXPECTED_LINES;
#ifdef Q_OS_WIN
    content.replace("\n", "\r\n");
#endif
    return content;
}

// Everything in a folder, hidden entries and dangling links included.
QStringList entries(const QString &folder)
{
    // System is the flag that makes Qt list a dangling link. Sorting by name lets two listings be
    // compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Moves an entry's modification time far into the past, so that any write shows.
bool make_old(const QString &path)
{
    // The pair holds the access time and the modification time. lutimes stamps a symbolic link
    // itself, where utimes would follow it and fail on a missing target.
    const timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    return ::lutimes(QFile::encodeName(path).constData(), old_times) == 0;
}

QDateTime modified(const QString &path)
{
    // A new QFileInfo reads the time from disk, while one kept from before could answer from its
    // cache.
    return QFileInfo(path).lastModified();
}

// Used as both the user and the group id of a child that gives up root.
constexpr uid_t NOBODY = 65534;
// The exit codes are non-zero, so an ordinary exit with 0 is not taken for a result, and below
// 256, as an exit status keeps only eight bits. CHILD_SETUP_FAILED is never an expected value, so
// a child that could not be set up fails the test.
constexpr int CHILD_WROTE = 10;
constexpr int CHILD_DID_NOT_WRITE = 20;
constexpr int CHILD_SETUP_FAILED = 30;

} // namespace

class TestGameSettingsFile final : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can make a new folder for each row and cleanup can delete it
    // with everything inside.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_client;
    QString m_settings;

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // The space and the non-ASCII letter make each test that uses this folder also cover such
        // paths.
        m_client = m_root->filePath(QString::fromUtf8("Quorvane Client Ü"));
        QVERIFY(QDir().mkpath(m_client));
        m_settings = QDir(m_client).filePath(QString::fromLatin1(GameSettingsFile::FILE_NAME));
    }

    void cleanup()
    {
        m_root.reset();
    }

    void writes_default_content()
    {
        QCOMPARE(GameSettingsFile::create_if_missing(m_settings), true);

        QCOMPARE(read_file(m_settings), expected_content());
        // The listing includes hidden entries, so a temporary file left beside the settings would
        // fail here.
        QCOMPARE(entries(m_client), QStringList{QStringLiteral("velkar.cfg")});

        // An ordinary file, as the game itself would create it, not a private temporary one.
        const QString plain = m_root->filePath(QStringLiteral("plain"));
        // Both files are created by this process under the same umask, so the permissions can be
        // compared whatever that mask is.
        QVERIFY(write_file(plain, QByteArray()));
        QCOMPARE(QFileInfo(m_settings).permissions(), QFileInfo(plain).permissions());
    }

    void leaves_existing_entry_alone_data()
    {
        QTest::addColumn<QString>("kind");

        QTest::newRow("file with other content") << QStringLiteral("file");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("folder") << QStringLiteral("folder");
        // Following the link would create its target: the player's link is left as it is.
        QTest::newRow("dangling symbolic link") << QStringLiteral("link");
    }

    void leaves_existing_entry_alone()
    {
        QFETCH(QString, kind);

        const QByteArray own_content = QByteArrayLiteral("WIDTH\t800\nHEIGHT\t600\n");
        // The target lies outside the client folder, so listing that folder would not reveal it.
        // Hence the separate check at the end.
        const QString link_target = m_root->filePath(QStringLiteral("elsewhere.cfg"));
        if (kind == QLatin1String("file"))
            QVERIFY(write_file(m_settings, own_content));
        else if (kind == QLatin1String("empty"))
            QVERIFY(write_file(m_settings, QByteArray()));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(m_client).mkdir(QStringLiteral("velkar.cfg")));
        else
            QVERIFY(QFile::link(link_target, m_settings));
        // Ageing comes after the entry is made, since making it sets the current time, and before
        // that time is read for the later comparison.
        QVERIFY(make_old(m_settings));
        const QDateTime before = modified(m_settings);

        QCOMPARE(GameSettingsFile::create_if_missing(m_settings), false);

        QCOMPARE(entries(m_client), QStringList{QStringLiteral("velkar.cfg")});
        QCOMPARE(modified(m_settings), before);
        if (kind == QLatin1String("file"))
            QCOMPARE(read_file(m_settings), own_content);
        else if (kind == QLatin1String("empty"))
            QCOMPARE(QFileInfo(m_settings).size(), 0);
        else if (kind == QLatin1String("folder"))
            QCOMPARE(entries(m_settings), QStringList());
        else
            QVERIFY(!QFileInfo::exists(link_target));
    }

    void blocked_client_folder_data()
    {
        QTest::addColumn<bool>("folder_is_a_file");

        QTest::newRow("a file where the folder should be") << true;
        QTest::newRow("folder missing") << false;
    }

    void blocked_client_folder()
    {
        QFETCH(bool, folder_is_a_file);

        const QString blocked = m_root->filePath(QStringLiteral("blocked"));
        if (folder_is_a_file)
            QVERIFY(write_file(blocked, QByteArrayLiteral("not a folder")));
        // Taken after the blocking file is written. An equal listing afterwards shows, in the
        // second row, that the missing folder was not created.
        const QStringList before = entries(m_root->path());

        QCOMPARE(GameSettingsFile::create_if_missing(QDir(blocked).filePath(QStringLiteral("velkar.cfg"))), false);

        QCOMPARE(entries(m_root->path()), before);
        if (folder_is_a_file)
            QCOMPARE(read_file(blocked), QByteArrayLiteral("not a folder"));
    }

    // The write runs in a child process that may write only so many bytes, or not as the
    // owner of the folder at all: whatever breaks, nothing is left under either name.
    void failure_in_child_process_data()
    {
        QTest::addColumn<qint64>("write_limit"); // -1: no limit
        QTest::addColumn<bool>("drop_privileges");
        QTest::addColumn<bool>("written");

        const qint64 size = expected_content().size();
        QTest::newRow("no limit (the harness itself)") << qint64(-1) << false << true;
        // A limit of 0 still allows an empty file to be created, so this row also catches an empty
        // leftover.
        QTest::newRow("nothing may be written") << qint64(0) << false << false;
        QTest::newRow("write cut short mid-way") << size / 2 << false << false;
        QTest::newRow("all but the last byte") << size - 1 << false << false;
        QTest::newRow("folder not writable") << qint64(-1) << true << false;
    }

    void failure_in_child_process()
    {
        QFETCH(qint64, write_limit);
        QFETCH(bool, drop_privileges);
        QFETCH(bool, written);

        // For a user other than root the mode alone protects the folder.
        if (drop_privileges)
            QVERIFY(QFile::setPermissions(m_client, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        // A lowered limit and a dropped user id may be impossible to undo, so they are confined to
        // a child. Its files are on the same disk, where the parent can look at them.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // Every path through this block ends in _exit, which skips destructors and exit handlers.
        // A normal return would carry on the test run in a second process and delete the temporary
        // root under the parent.
        if (child == 0) {
            // Going over the limit must fail the write, not end the process.
            std::signal(SIGXFSZ, SIG_IGN);
            if (write_limit >= 0) {
                // Soft and hard limit are set alike. A write that crosses the limit is cut short
                // there, and the next one fails.
                const rlimit limit{static_cast<rlim_t>(write_limit), static_cast<rlim_t>(write_limit)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(CHILD_SETUP_FAILED);
            }
            // Root is not bound by the folder's mode, so it has to become another user first. The
            // group goes before the user, because after setuid the process may no longer change
            // its group.
            if (drop_privileges && ::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
                ::_exit(CHILD_SETUP_FAILED);
            ::_exit(GameSettingsFile::create_if_missing(m_settings) ? CHILD_WROTE : CHILD_DID_NOT_WRITE);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Write access comes back before the checks below, since a failed check returns at once
        // and cleanup could not empty a read-only folder.
        QFile::setPermissions(m_client, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The exit code means something only if the child exited by itself; one ended by a signal
        // fails here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), written ? CHILD_WROTE : CHILD_DID_NOT_WRITE);
        if (written) {
            QCOMPARE(read_file(m_settings), expected_content());
            QCOMPARE(entries(m_client), QStringList{QStringLiteral("velkar.cfg")});
        } else {
            // An empty folder rules out a partial settings file and a temporary one alike.
            QCOMPARE(entries(m_client), QStringList());
        }
    }
};

// These tests touch only files and processes, so they run without a display.
QTEST_GUILESS_MAIN(TestGameSettingsFile)
#include "tst_game_settings_file.moc"
