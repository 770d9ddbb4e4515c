/*
 * Drives the writer that takes a file's content piece by piece and replaces the local file only if
 * the whole meets the expected digests and size. The calls run open(), add() as often as needed,
 * then commit(), whose result says whether the file was replaced. Apart from the case with a
 * folder in the way, the tests start from an a.dat with old content, and afterwards check that it
 * holds either the complete new content or the old. Several also compare the folder's listing,
 * where a leftover temporary file would show up.
 */
#include "CheckedFile.h"
#include "ClientFolder.h"

#include <QCryptographicHash>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

// Needed for optionals to be columns of test data; an empty one stands for an expectation that was
// not given.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Differs from every new content used below, so an unwanted replacement is noticed. Its digests
// also serve as the wrong ones.
const QByteArray kOld = QByteArrayLiteral("old content");

QString md5_of(const QByteArray &content)
{
    // toHex() gives lower-case digits, the only form that the tests expect to be accepted.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Past the part handled as it arrives, so that the writer's own thread digests and writes the rest.
QByteArray large_content()
{
    // Counting upwards gives content that does not repeat block by block, so a lost or swapped
    // block would change the digest. The length is just over 3 MiB.
    QByteArray content;
    for (int i = 0; content.size() < (3 << 20) + 17; ++i)
        content += QByteArray::number(i) + ' ';
    return content;
}

QString sha256_of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// While it lives, no file of this process may grow beyond `bytes`: a disk that fills up part of
// the way through a file. Writes past it fail (EFBIG) instead of ending the process.
class WriteLimit final
{
public:
    // The signal is ignored before the limit is set, because its default action ends the process.
    // Only the soft limit is lowered: an unprivileged process could not raise the hard one again.
    explicit WriteLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        const rlimit limit{bytes, m_saved.rlim_max};
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse order, so that the limit is never in force while the signal could end the
    // process.
    ~WriteLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would restore the limit and the signal handler a second time.
    WriteLimit(const WriteLimit &) = delete;
    WriteLimit &operator=(const WriteLimit &) = delete;
    // Has to be checked by the test: without the limit the write would go through and prove
    // nothing.
    bool is_set() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace

// The one place where a received file is checked before it replaces the local one.
class TestCheckedFile final : public QObject
{
    Q_OBJECT

private slots:
    void commits_only_what_meets_the_expectation_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<QString>>("md5");
        QTest::addColumn<bool>("committed");
        const QByteArray small = QByteArrayLiteral("new content");
        const QByteArray large = large_content();
        QTest::newRow("small, matching") << small << std::optional<QString>(md5_of(small)) << true;
        QTest::newRow("large, matching") << large << std::optional<QString>(md5_of(large)) << true;
        // No piece is added for this row, and commit() must still replace the old file with an
        // empty one.
        QTest::newRow("empty, matching") << QByteArray() << std::optional<QString>(md5_of({})) << true;
        QTest::newRow("small, other digest") << small << std::optional<QString>(md5_of(kOld)) << false;
        QTest::newRow("large, other digest") << large << std::optional<QString>(md5_of(small)) << false;
        // The right digest in upper case is refused: the comparison is exact.
        QTest::newRow("upper-case digest") << small << std::optional<QString>(md5_of(small).toUpper()) << false;
        // Content that cannot be checked is not committed, even though nothing contradicts it.
        QTest::newRow("no digest") << small << std::optional<QString>() << false;
    }
    // Pieces are 7001 bytes long: the small content fits in one, and the large one ends in a
    // shorter piece of 2296 bytes.
    void commits_only_what_meets_the_expectation()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<QString>, md5);
        QFETCH(bool, committed);
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));

        CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5});
        QVERIFY(file.open());
        // Fed in uneven pieces, as a transfer hands them over.
        for (int at = 0; at < content.size(); at += 7001)
            QVERIFY(file.add(content.constData() + at, std::size_t(qMin(7001, content.size() - at))));
        QCOMPARE(client.read(QStringLiteral("a.dat")), kOld);   // nothing replaced before commit()
        QCOMPARE(file.commit(), committed);

        QCOMPARE(client.read(QStringLiteral("a.dat")), committed ? content : kOld);
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat")});   // no temporary file left
    }

    // Cancelled explicitly, or given up unfinished: the local file and its folder stay as they were.
    void abandoned_leaves_everything_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel()") << true;
        // Neither cancel() nor commit() is called in this row, so the destructor alone has to
        // discard what was written.
        QTest::newRow("destroyed") << false;
    }
    void abandoned_leaves_everything()
    {
        QFETCH(bool, cancel);
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));
        const QByteArray content = large_content();
        {
            // The digest is right, so a commit would have succeeded: only the abandoning keeps the
            // old content in place.
            CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of(content)});
            QVERIFY(file.open());
            QVERIFY(file.add(content.constData(), std::size_t(content.size())));
            if (cancel) {
                file.cancel();
                // After cancel() even complete, matching content can no longer be committed.
                QVERIFY(!file.commit());
            }
        }
        QCOMPARE(client.read(QStringLiteral("a.dat")), kOld);
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat")});
    }

    // What a signed list adds: the exact size, and the SHA-256 beside the MD5.
    void signed_expectations_data()
    {
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<std::optional<QString>>("sha256");
        QTest::addColumn<bool>("committed");
        const QByteArray content = QByteArrayLiteral("new content");
        QTest::newRow("both match") << std::optional<qint64>(content.size()) << std::optional<QString>(sha256_of(content))
                                    << true;
        // Expects 12 bytes where 11 arrive. Each piece is accepted, and only commit() can tell
        // that one is missing.
        QTest::newRow("shorter than its size") << std::optional<qint64>(content.size() + 1)
                                               << std::optional<QString>(sha256_of(content)) << false;
        QTest::newRow("other sha256") << std::optional<qint64>(content.size()) << std::optional<QString>(sha256_of(kOld))
                                      << false;
        QTest::newRow("upper-case sha256") << std::optional<qint64>(content.size())
                                           << std::optional<QString>(sha256_of(content).toUpper()) << false;
    }
    void signed_expectations()
    {
        QFETCH(std::optional<qint64>, size);
        QFETCH(std::optional<QString>, sha256);
        QFETCH(bool, committed);
        const QByteArray content = QByteArrayLiteral("new content");
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));
        CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of(content), size, sha256});
        QVERIFY(file.open());
        QVERIFY(file.add(content.constData(), std::size_t(content.size())));
        QCOMPARE(file.commit(), committed);
        QCOMPARE(client.read(QStringLiteral("a.dat")), committed ? content : kOld);
    }

    void refuses_more_than_its_size()
    {
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));
        // The digest is that of all four bytes while the size allows three, so the fourth is
        // refused for the size and not for the digest.
        CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of("abcd"), 3, std::nullopt});
        QVERIFY(file.admits(3));
        QVERIFY(!file.admits(4));
        QVERIFY(file.open());
        QVERIFY(file.add("abc", 3));
        // The piece that would pass the size is refused as it arrives, and the file cannot be
        // committed afterwards.
        QVERIFY(!file.add("d", 1));
        QVERIFY(!file.commit());
        QCOMPARE(client.read(QStringLiteral("a.dat")), kOld);
    }

    // A disk that fills up part of the way: whether the write fails as the content comes or only
    // when the last of it goes out, the local file stays as it was.
    void write_failing_part_of_the_way_data()
    {
        QTest::addColumn<QByteArray>("content");
        // 5000 bytes are also more than the limit of 2048, so both rows run into it.
        QTest::newRow("small") << QByteArray(5000, 's');
        QTest::newRow("large") << large_content();
    }
    void write_failing_part_of_the_way()
    {
        QFETCH(QByteArray, content);
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));
        // Starts as true, so the check below can pass only if commit() really returned false.
        bool committed = true;
        {
            CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of(content)});
            QVERIFY(file.open());
            // Set after open() and declared after the file, so it is lifted first and the writer's
            // destructor cleans up without it.
            const WriteLimit limit(2048);
            QVERIFY(limit.is_set());
            // The result is left unchecked on purpose, since the failure may show only in
            // commit().
            file.add(content.constData(), std::size_t(content.size()));
            committed = file.commit();
        }
        QVERIFY(!committed);
        QCOMPARE(client.read(QStringLiteral("a.dat")), kOld);
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat")});
    }

    void cannot_open_where_a_folder_stands()
    {
        ClientFolder client;
        QVERIFY(client.make_folder(QStringLiteral("a.dat")));
        // The digest of empty content is expected, so commit() cannot fail for a mismatch: it must
        // fail because open() did. The calls after a failed open() have to return false and leave
        // the folder alone.
        CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of({})});
        QVERIFY(!file.open());
        QVERIFY(!file.add("x", 1));
        QVERIFY(!file.commit());
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat/")});
    }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checked_file.moc"
