#include "Autopatcher.h"
#include "BackingStore.h"
#include "ResourcePath.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A button at rest shows its picture at 90 %.
constexpr qreal button_rest_opacity = 0.9;

QString artwork(const QString &name)
{
    return QStringLiteral(LAUNCHER_ARTWORK_DIR "/") + name;
}

QString twice_name(const QString &name)
{
    QString twin = name;
    return twin.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
}

// The control's own painting (no glow, no children) in 2 device pixels per logical pixel, over
// transparency.
QImage at_twice(QWidget *control)
{
    QImage image(control->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QGraphicsEffect *glow = control->graphicsEffect();
    if (glow)
        glow->setEnabled(false);
    {
        QPainter painter(&image);
        control->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    if (glow)
        glow->setEnabled(true);
    return image;
}

QImage laid_at_twice(const QImage &picture, QSize logical, qreal opacity)
{
    QImage image(logical * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(opacity);
    painter.drawImage(QRect(QPoint(), logical), picture);
    return image;
}

} // namespace

// The whole window at the toolkit's scale, which the build runs this test at (1.046875, 1.5 and
// 2: see the test list): every picture is made from sources at the device's resolution, not
// enlarged from the logical size without smoothing, and the pictures drawn at 2x are the ones shown.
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
        // Made from the 2x picture, not enlarged from the 1x one.
        QImage expected = QPixmap(artwork(QStringLiteral("logo@2x.png")))
                              .scaledToHeight(picture.height(), Qt::SmoothTransformation)
                              .toImage();
        expected.setDevicePixelRatio(picture.devicePixelRatioF());
        QCOMPARE(picture.toImage().convertToFormat(expected.format()), expected);
    }

    void controls_from_2x_pictures_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("compared_width"); // logical pixels from the left, clear of any text
        QTest::newRow("update") << "update_btn" << "ui/button_update.png" << 256;
        QTest::newRow("config") << "config_btn" << "ui/button_config.png" << 256;
        QTest::newRow("progress") << "progress" << "ui/progress_bar_empty.png" << 300;
    }

    // Above a ratio of 1 the buttons and the progress bar lay down their 2x pictures pixel for
    // pixel where the device has 2 pixels per logical pixel, at the 1x pictures' logical sizes.
    void controls_from_2x_pictures()
    {
        QFETCH(QString, control);
        QFETCH(QString, picture);
        QFETCH(int, compared_width);
        QTemporaryDir client;
        Autopatcher window(CONFIG, client.path());
        if (window.devicePixelRatioF() == 1)
            QSKIP("the toolkit's scale is 1: this test runs at the scales the build gives it");
        auto *widget = window.findChild<QWidget *>(control);
        QVERIFY(widget);
        const QImage natural(artwork(picture));
        QCOMPARE(widget->size(), natural.size());

        const qreal opacity = qobject_cast<QAbstractButton *>(widget) ? button_rest_opacity : 1.0;
        const QImage shown = at_twice(widget);
        const QImage sharp = laid_at_twice(QImage(artwork(twice_name(picture))), natural.size(), opacity);
        const QImage soft = laid_at_twice(natural, natural.size(), opacity);
        const QRect compared(0, 0, compared_width * 2, shown.height());
        QCOMPARE(shown.copy(compared), sharp.copy(compared));
        QVERIFY(soft.copy(compared) != sharp.copy(compared));
    }
};

QTEST_MAIN(TestWindowScales)
#include "tst_window_scales.moc"
