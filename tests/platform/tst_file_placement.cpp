#include "FilePlacement.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// This test program stands between the placement and the C library for the calls that make a
// file durable and give it its name: it notes what each call did, and it can make link() fail
// the way FAT and exFAT make it fail. Everything else happens for real, in a real folder.
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Probe
{
    int link_error = 0;                   // what link() fails with; 0 lets it through
    std::map<FileId, off_t> synced_sizes; // each file's size when it was last synced
    QString named_by;                     // the call that gave the placed file its name
    bool named_synced_whole = false;      // whether that file had reached the disk as it was
    unsigned rename_flags = 0;
    int renames = 0;
};

Probe &probe()
{
    static Probe state;
    return state;
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool synced_whole(const char *path)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        return false;
    const auto found = probe().synced_sizes.find({status.st_dev, status.st_ino});
    return found != probe().synced_sizes.end() && found->second == status.st_size;
}

void note_sync(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) == 0)
        probe().synced_sizes[{status.st_dev, status.st_ino}] = status.st_size;
}

} // namespace

extern "C" int fsync(int fd)
{
    note_sync(fd);
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    note_sync(fd);
    return real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int link(const char *from, const char *to) noexcept
{
    if (probe().link_error != 0) {
        errno = probe().link_error;
        return -1;
    }
    const bool whole = synced_whole(from);
    const int result = real<int (*)(const char *, const char *)>("link")(from, to);
    if (result == 0) {
        probe().named_by = QStringLiteral("link");
        probe().named_synced_whole = whole;
    }
    return result;
}

extern "C" int renameat2(int from_folder, const char *from, int to_folder, const char *to, unsigned flags) noexcept
{
    ++probe().renames;
    probe().rename_flags = flags;
    const bool whole = synced_whole(from);
    const int result = real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(from_folder, from,
                                                                                                   to_folder, to, flags);
    if (result == 0) {
        probe().named_by = QStringLiteral("renameat2");
        probe().named_synced_whole = whole;
    }
    return result;
}

namespace {

const std::string kContent = "WIDTH\t1600\nHEIGHT\t900\nMUSIC_VOLUME\t5.000\n";

// Everything in a folder, hidden entries and dangling links included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestFilePlacement final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_target;

private slots:
    void init()
    {
        probe() = Probe();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_target = m_root->filePath(QStringLiteral("velkar.cfg"));
    }

    void cleanup() { probe() = Probe(); }

    void places_whole_file_data()
    {
        QTest::addColumn<int>("link_error");
        QTest::addColumn<QString>("named_by");

        QTest::newRow("hard link") << 0 << QStringLiteral("link");
        // FAT and exFAT on Linux: no hard links, a move that refuses to replace instead.
        QTest::newRow("no hard links (EPERM)") << int(EPERM) << QStringLiteral("renameat2");
        QTest::newRow("no hard links (EOPNOTSUPP)") << int(EOPNOTSUPP) << QStringLiteral("renameat2");
    }

    void places_whole_file()
    {
        QFETCH(int, link_error);
        QFETCH(QString, named_by);
        probe().link_error = link_error;

        QVERIFY(FilePlacement::place_new(QFile::encodeName(m_target).toStdString(), kContent));

        QCOMPARE(read_file(m_target), QByteArray::fromStdString(kContent));
        QCOMPARE(entries(m_root->path()), QStringList{QStringLiteral("velkar.cfg")});
        QCOMPARE(probe().named_by, named_by);
        // On the disk before it has its name: a power loss cannot leave the name on an empty file.
        QVERIFY(probe().named_synced_whole);
        if (named_by == QLatin1String("renameat2"))
            QCOMPARE(probe().rename_flags, unsigned(RENAME_NOREPLACE));
    }

    void replaces_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("link_error");

        for (const int link_error : {0, int(EPERM)}) {
            const char *how = link_error == 0 ? "hard link" : "no hard links";
            QTest::addRow("file, %s", how) << QStringLiteral("file") << link_error;
            QTest::addRow("folder, %s", how) << QStringLiteral("folder") << link_error;
            QTest::addRow("dangling link, %s", how) << QStringLiteral("link") << link_error;
        }
    }

    void replaces_nothing()
    {
        QFETCH(QString, kind);
        QFETCH(int, link_error);

        const QString elsewhere = m_root->filePath(QStringLiteral("elsewhere.cfg"));
        if (kind == QLatin1String("file")) {
            QFile own(m_target);
            QVERIFY(own.open(QIODevice::WriteOnly));
            QCOMPARE(own.write("WIDTH\t800\n"), qint64(10));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(m_root->path()).mkdir(QStringLiteral("velkar.cfg")));
        } else {
            QVERIFY(QFile::link(elsewhere, m_target));
        }
        const QStringList before = entries(m_root->path());
        probe().link_error = link_error;

        QVERIFY(!FilePlacement::place_new(QFile::encodeName(m_target).toStdString(), kContent));

        QCOMPARE(entries(m_root->path()), before);
        if (kind == QLatin1String("file"))
            QCOMPARE(read_file(m_target), QByteArray("WIDTH\t800\n"));
        else if (kind == QLatin1String("folder"))
            QCOMPARE(entries(m_target), QStringList());
        else
            QCOMPARE(QFileInfo(m_target).symLinkTarget(), elsewhere);
    }

    // Any other refusal of the link is final: nothing is moved over anything.
    void other_link_failure_moves_nothing()
    {
        probe().link_error = EACCES;

        QVERIFY(!FilePlacement::place_new(QFile::encodeName(m_target).toStdString(), kContent));

        QCOMPARE(probe().renames, 0);
        QCOMPARE(entries(m_root->path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFilePlacement)
#include "tst_file_placement.moc"
