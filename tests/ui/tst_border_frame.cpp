#include "AnimatedBorderFrame.h"

#include <QTimer>
#include <QtTest>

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
};

QTEST_MAIN(TestBorderFrame)
#include "tst_border_frame.moc"
