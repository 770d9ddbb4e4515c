#include "CheckedFile.h"
#include "ClientFolder.h"

#include <QCryptographicHash>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QByteArray kOld = QByteArrayLiteral("old content");

QString md5_of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Past the part handled as it arrives, so that the writer's own thread digests and writes the rest.
QByteArray large_content()
{
    QByteArray content;
    for (int i = 0; content.size() < (3 << 20) + 17; ++i)
        content += QByteArray::number(i) + ' ';
    return content;
}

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
        QTest::newRow("empty, matching") << QByteArray() << std::optional<QString>(md5_of({})) << true;
        QTest::newRow("small, other digest") << small << std::optional<QString>(md5_of(kOld)) << false;
        QTest::newRow("large, other digest") << large << std::optional<QString>(md5_of(small)) << false;
        QTest::newRow("upper-case digest") << small << std::optional<QString>(md5_of(small).toUpper()) << false;
        QTest::newRow("no digest") << small << std::optional<QString>() << false;
    }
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
        QTest::newRow("destroyed") << false;
    }
    void abandoned_leaves_everything()
    {
        QFETCH(bool, cancel);
        ClientFolder client;
        QVERIFY(client.write(QStringLiteral("a.dat"), kOld));
        const QByteArray content = large_content();
        {
            CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of(content)});
            QVERIFY(file.open());
            QVERIFY(file.add(content.constData(), std::size_t(content.size())));
            if (cancel) {
                file.cancel();
                QVERIFY(!file.commit());
            }
        }
        QCOMPARE(client.read(QStringLiteral("a.dat")), kOld);
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat")});
    }

    void cannot_open_where_a_folder_stands()
    {
        ClientFolder client;
        QVERIFY(client.make_folder(QStringLiteral("a.dat")));
        CheckedFile file(client.file_path(QStringLiteral("a.dat")), ExpectedContent{md5_of({})});
        QVERIFY(!file.open());
        QVERIFY(!file.add("x", 1));
        QVERIFY(!file.commit());
        QCOMPARE(client.tree(), QStringList{QStringLiteral("a.dat/")});
    }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checked_file.moc"
