/*
 * Checks which file load_device_picture draws on at a given device pixel ratio, and how
 * twice_resolution_name forms the name of a 2x twin. QtTest runs init before each data row, so a
 * row starts from an empty resource folder. The row's columns say which fixture files to write,
 * and the loaded picture's ratio, size and colour then tell which file it came from.
 */
#include "DevicePicture.h"
#include "ResourcePath.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The sides differ, so a swapped width and height would show. The matching twin is 16 x 8, the
// misfit 24 x 12.
constexpr QSize natural_size(8, 4);

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Which file a control's picture comes from at a given device pixel ratio, with fixture pictures
// in a temporary resource directory: the 1x picture is red, its 2x twin blue.
class TestDevicePicture final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        // This removes the folder itself too, and mkpath makes it again under the same path.
        // Without it a twin written for one row would still be there for "no twin".
        QDir(folder.path()).removeRecursively();
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/ui")));
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {folder.path()});
    }

    void chooses_picture_data()
    {
        QTest::addColumn<bool>("natural");   // whether the 1x picture is there
        QTest::addColumn<QString>("twin");   // "", "twice", "other size" or "unreadable"
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("expected"); // "", "natural" or "twin"

        QTest::newRow("ratio 2") << true << "twice" << 2.0 << "twin";
        QTest::newRow("ratio 1.5") << true << "twice" << 1.5 << "twin";
        QTest::newRow("ratio 1.046875") << true << "twice" << 1.046875 << "twin";
        QTest::newRow("ratio 1") << true << "twice" << 1.0 << "natural";
        QTest::newRow("no twin") << true << "" << 2.0 << "natural";
        QTest::newRow("twin of another size") << true << "other size" << 2.0 << "natural";
        QTest::newRow("unreadable twin") << true << "unreadable" << 2.0 << "natural";
        // The 1x picture is required: a twin without it counts as no picture.
        QTest::newRow("twin alone") << false << "twice" << 2.0 << "";
        QTest::newRow("nothing") << false << "" << 2.0 << "";
    }

    void chooses_picture()
    {
        QFETCH(bool, natural);
        QFETCH(QString, twin);
        QFETCH(qreal, ratio);
        QFETCH(QString, expected);
        const QString dir = folder.path() + QStringLiteral("/ui/");
        if (natural)
            QVERIFY(filled(natural_size, Qt::red).save(dir + QStringLiteral("face.png")));
        if (twin == QLatin1String("twice"))
            QVERIFY(filled(natural_size * 2, Qt::blue).save(dir + QStringLiteral("face@2x.png")));
        else if (twin == QLatin1String("other size"))
            QVERIFY(filled(natural_size * 3, Qt::blue).save(dir + QStringLiteral("face@2x.png")));
        else if (twin == QLatin1String("unreadable")) {
            // The file has the PNG signature but no picture data. It is closed at the end of this
            // block, so its bytes are on disk before the load.
            QFile broken(dir + QStringLiteral("face@2x.png"));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("\x89PNG\r\n\x1a\n not a picture");
        }

        const QPixmap picture = load_device_picture(QStringLiteral("ui/face.png"), ratio);
        if (expected.isEmpty()) {
            QVERIFY(picture.isNull());
            return;
        }
        const bool from_twin = expected == QLatin1String("twin");
        // A chosen twin carries ratio 2 even when 1.5 was asked for, so 16 x 8 pixels still
        // measure 8 x 4.
        QCOMPARE(picture.devicePixelRatioF(), from_twin ? 2.0 : 1.0);
        QCOMPARE(picture.size() / picture.devicePixelRatioF(), natural_size);
        QCOMPARE(picture.toImage().pixelColor(0, 0), QColor(from_twin ? Qt::blue : Qt::red));
    }

    void twin_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("twin");
        QTest::newRow("in a folder") << "ui/button_play.png" << "ui/button_play@2x.png";
        QTest::newRow("at the top") << "logo.png" << "logo@2x.png";
        // The only dot belongs to the folder, so the mark goes at the very end.
        QTest::newRow("dot in the folder only") << "ui.old/logo" << "ui.old/logo@2x";
        QTest::newRow("two dots") << "logo.v2.png" << "logo.v2@2x.png";
    }

    void twin_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        QCOMPARE(twice_resolution_name(name), twin);
    }

private:
    QTemporaryDir folder;
};

// QPixmap needs a GUI application object, which this macro creates.
QTEST_MAIN(TestDevicePicture)
#include "tst_device_picture.moc"
