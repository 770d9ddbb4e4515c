#include "Autopatcher.h"
#include "BackingStore.h"
#include "ResourcePath.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

// The whole window at the toolkit's scale, which the build runs this test at (1.046875, 1.5 and
// 2: see the test list): every picture is made from sources at the device's resolution, not
// enlarged from the logical size without smoothing.
class TestWindowScales final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral(LAUNCHER_ARTWORK_DIR)});
    }

    // The background along a textured row left of the particles' glows and below the controls:
    // the picture scaled smoothly to the device's pixels. (An enlargement of the logical-size
    // picture without smoothing repeats pixels: at 2, 238 of these 456 neighbours would be equal
    // where the smooth picture has 141.)
    void background_smooth()
    {
        QTemporaryDir client;
        Autopatcher window(CONFIG, client.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qreal ratio = window.devicePixelRatioF();
        if (ratio == 1)
            QSKIP("the toolkit's scale is 1: this test runs at the scales the build gives it");

        const QImage shown = backing_store_of(window, QImage::Format_ARGB32);
        const QImage picture(QStringLiteral(LAUNCHER_ARTWORK_DIR "/background.png"));
        const QImage expected = picture.scaled(shown.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(expected.size(), shown.size());
        const int row = qRound(880 * ratio);
        for (int x = qRound(262 * ratio); x < qRound(450 * ratio); ++x) {
            if (shown.pixel(x, row) != expected.pixel(x, row))
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 instead of %4")
                                     .arg(x)
                                     .arg(row)
                                     .arg(shown.pixel(x, row), 8, 16)
                                     .arg(expected.pixel(x, row), 8, 16)));
        }
    }

    void logo_at_device_resolution()
    {
        QTemporaryDir client;
        Autopatcher window(CONFIG, client.path());
        if (window.devicePixelRatioF() == 1)
            QSKIP("the toolkit's scale is 1: this test runs at the scales the build gives it");
        const auto *logo = window.findChild<QLabel *>(QStringLiteral("logo_label"));
        QVERIFY(logo);
        const QPixmap picture = logo->pixmap(Qt::ReturnByValue);
        QCOMPARE(picture.devicePixelRatioF(), window.devicePixelRatioF());
        QCOMPARE(picture.height(), qRound(220 * window.devicePixelRatioF()));
        QCOMPARE(logo->sizeHint().height(), 220);
    }
};

QTEST_MAIN(TestWindowScales)
#include "tst_window_scales.moc"
