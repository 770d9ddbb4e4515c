#include "BackingStore.h"
#include "PaintRecorder.h"
#include "AnimatedBorderFrame.h"
#include "GlowEffect.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <vector>

namespace {
void stop_timer(AnimatedBorderFrame &frame)
{
    QTimer *timer = frame.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 30);
    QVERIFY(timer->isActive());
    timer->stop();
}

QImage render(AnimatedBorderFrame &frame)
{
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Stripes beneath the translucent panel, so that a repaint that misses a pixel shows. Flat
// colours only: a gradient filled over part of a widget may differ in the last bit from the same
// gradient filled over the whole.
class Striped final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 60, 90));
        for (int x = 0; x < width(); x += 13)
            painter.fillRect(QRect(x, 0, 4, height()), QColor(255, 255, 255, 70));
        for (int y = 0; y < height(); y += 11)
            painter.fillRect(QRect(0, y, width(), 3), QColor(140, 40, 10, 120));
    }
};


bool close_to(const QColor &actual, const QColor &expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
        && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance
        && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}
} // namespace

class TestBorderFrame final : public QObject
{
    Q_OBJECT

private slots:
    void angle_turns_by_even_steps_and_wraps()
    {
        AnimatedBorderFrame frame;
        stop_timer(frame);
        QCOMPARE(frame.current_angle(), 0);
        for (int tick = 1; tick <= 400; ++tick) {
            frame.update_animation();
            QCOMPARE(frame.current_angle(), (2 * tick) % 360);
        }
        AnimatedBorderFrame other;
        for (int tick = 0; tick < 180; ++tick)
            other.update_animation();
        QCOMPARE(other.current_angle(), 0);
    }

    // At an odd size (301 x 201) the panel spans (3, 3)-(298, 198) and the border's 3-pixel pen
    // straddles the outline (1, 1)-(299, 199), reaching from -0.5 to 2.5 and from 297.5 to 300.5.
    void panel_and_border_positions()
    {
        AnimatedBorderFrame frame;
        stop_timer(frame);
        frame.resize(301, 201);
        const QImage image = render(frame);
        const QColor panel(0, 0, 0, 120);

        for (const QPoint &inside : {QPoint(150, 100), QPoint(3, 100), QPoint(296, 100),
                                     QPoint(150, 3), QPoint(150, 196), QPoint(20, 20)})
            QCOMPARE(image.pixelColor(inside), panel);

        for (int column : {0, 1, 298, 299})
            QCOMPARE(image.pixelColor(column, 100).alpha(), 255);
        for (int row : {0, 1, 198, 199})
            QCOMPARE(image.pixelColor(150, row).alpha(), 255);
        // Half-covered pixels: alone just outside the panel, over the panel at its last pixels.
        for (const QPoint &half : {QPoint(2, 100), QPoint(300, 100), QPoint(150, 2), QPoint(150, 200)})
            QVERIFY(qAbs(image.pixelColor(half).alpha() - 128) <= 1);
        for (const QPoint &over_panel : {QPoint(297, 100), QPoint(150, 197)})
            QVERIFY(qAbs(image.pixelColor(over_panel).alpha() - 188) <= 2);

        // Rounded corners leave the very corner empty.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(300, 200).alpha(), 0);
    }

    void border_colours_turn_with_angle_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QColor>("right");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("bottom");

        const QColor orange_red(255, 69, 0);
        const QColor orange(255, 140, 0);
        const QColor dark_red(200, 30, 0);
        QTest::newRow("before any tick") << 0 << orange_red << orange << orange_red << dark_red;
        QTest::newRow("a quarter turn") << 45 << dark_red << orange_red << orange << orange_red;
        QTest::newRow("a full turn") << 180 << orange_red << orange << orange_red << dark_red;
    }

    void border_colours_turn_with_angle()
    {
        QFETCH(int, ticks);
        QFETCH(QColor, right);
        QFETCH(QColor, top);
        QFETCH(QColor, left);
        QFETCH(QColor, bottom);

        AnimatedBorderFrame frame;
        stop_timer(frame);
        frame.resize(301, 201);
        for (int i = 0; i < ticks; ++i)
            frame.update_animation();
        const QImage image = render(frame);

        // The centre is (150.5, 100.5): these pixel centres lie exactly on its axes.
        const int tolerance = 2;
        QVERIFY2(close_to(image.pixelColor(299, 100), right, tolerance), "right");
        QVERIFY2(close_to(image.pixelColor(150, 1), top, tolerance), "top");
        QVERIFY2(close_to(image.pixelColor(1, 100), left, tolerance), "left");
        QVERIFY2(close_to(image.pixelColor(150, 199), bottom, tolerance), "bottom");
    }

    // A tick repaints the border alone (with any glow it touches, whole), and what the window then
    // shows is what a repaint of everything would show: the panel, a glowing label just inside the
    // border as the launcher's status line is, and the stripes beneath.
    void tick_repaints_the_border_only()
    {
        Striped window;
        window.resize(420, 260);
        auto *frame = new AnimatedBorderFrame(&window);
        stop_timer(*frame);
        frame->setGeometry(40, 30, 341, 201);
        auto *panel = new QVBoxLayout(frame);
        panel->setContentsMargins(30, 20, 10, 20);
        auto *label = new QLabel(QStringLiteral("READY TO PLAY"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #ff8800; font-size: 18px; font-weight: bold;"));
        auto *glow = new GlowEffect(label);
        glow->setOffset(0, 0);
        glow->setColor(QColor(255, 136, 0, 150));
        glow->setBlurRadius(20);
        label->setGraphicsEffect(glow);
        panel->addWidget(label);
        panel->addStretch();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        PaintRecorder recorder;
        frame->installEventFilter(&recorder);
        for (int tick = 1; tick <= 40; ++tick) {
            recorder.regions.clear();
            frame->update_animation();
            QCoreApplication::processEvents();
            QVERIFY(!recorder.regions.empty());
            for (const QRegion &region : recorder.regions) {
                QVERIFY((frame->border_ring() - region).isEmpty());
                QVERIFY(!region.contains(QPoint(60, 150)));   // well inside the panel, below the glow
            }

            const QImage shown = backing_store_of(window, QImage::Format_ARGB32);
            const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown.size(), whole.size());
            QVERIFY2(shown == whole, QByteArray::number(tick));
        }
    }
};

QTEST_MAIN(TestBorderFrame)
#include "tst_border_frame.moc"
