#include "BackingStore.h"
#include "PaintRecorder.h"
#include "GlowEffect.h"
#include "GlowingSubtitle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <vector>

namespace {
QString sheet_for(int r, int g, int b)
{
    return QStringLiteral("color: rgb(%1, %2, %3); font-size: 18px; font-family: 'Georgia', serif; "
                          "letter-spacing: 10px; font-style: italic;")
        .arg(r)
        .arg(g)
        .arg(b);
}

// The label's own timer would add ticks of its own; the tests drive every tick.
void stop_timer(GlowingSubtitle &label)
{
    QTimer *timer = label.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 50);
    QVERIFY(timer->isActive());
    timer->stop();
}
// Flat stripes to glow over: a repaint that misses a pixel, or paints a glow twice, shows.
class Striped final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 25, 20));
        for (int x = 0; x < width(); x += 13)
            painter.fillRect(QRect(x, 0, 4, height()), QColor(255, 255, 255, 60));
    }
};

} // namespace

class TestGlowingSubtitle final : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        GlowingSubtitle label(QStringLiteral("THE LEGEND CONTINUES"));
        stop_timer(label);
        QCOMPARE(label.text(), QStringLiteral("THE LEGEND CONTINUES"));
        QCOMPARE(label.alignment(), Qt::AlignCenter);
        auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(label.graphicsEffect());
        QVERIFY(glow);
        QCOMPARE(glow->parent(), &label);
        QCOMPARE(glow->offset(), QPointF(0, 0));
        // The caching glow, so repaints beneath the label do not blur it again.
        QVERIFY(qobject_cast<GlowEffect *>(glow));
    }

    void look_after_ticks_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("glow");
        QTest::addColumn<int>("radius");

        QTest::newRow("phase 0, before any tick") << 0 << QColor(178, 84, 21) << QColor(127, 50, 0, 100) << 32;
        QTest::newRow("one tick") << 1 << QColor(184, 86, 21) << QColor(140, 55, 0, 110) << 33;
        QTest::newRow("ten ticks") << 10 << QColor(233, 109, 27) << QColor(237, 93, 0, 186) << 38;
        // The glow vanishes once per cycle while the text stays visible.
        QTest::newRow("glow out of sight") << 45 << QColor(144, 68, 17) << QColor(0, 0, 0, 0) << 25;
        // Phase 80; had it been wrapped to 80 - 24 pi the glow would be (89, 35, 0, 70).
        QTest::newRow("phase never wrapped") << 1000 << QColor(102, 48, 12) << QColor(86, 33, 0, 67) << 30;
    }

    // The label looks, pixel for pixel, like a label given the whole style sheet of its phase
    // (colour included) and a plain glow of the phase's colour and radius.
    void look_after_ticks()
    {
        QFETCH(int, ticks);
        QFETCH(QColor, text);
        QFETCH(QColor, glow);
        QFETCH(int, radius);

        Striped backdrop;
        backdrop.resize(640, 140);
        auto *label = new GlowingSubtitle(QStringLiteral("THE LEGEND CONTINUES"), &backdrop);
        stop_timer(*label);
        label->setGeometry(40, 45, 560, 50);
        auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(label->graphicsEffect());
        QVERIFY(effect);
        for (int i = 0; i < ticks; ++i)
            label->animate_glow();

        QCOMPARE(label->current_phase(), 0.08 * ticks);
        QCOMPARE(label->text_colour(), text);
        QCOMPARE(qobject_cast<GlowEffect *>(effect)->glow_colour(), glow);
        QCOMPARE(effect->blurRadius(), qreal(radius));
        QCOMPARE(label->graphicsEffect(), effect);
        QCOMPARE(effect->offset(), QPointF(0, 0));

        Striped reference_backdrop;
        reference_backdrop.resize(backdrop.size());
        auto *reference = new QLabel(QStringLiteral("THE LEGEND CONTINUES"), &reference_backdrop);
        reference->setGeometry(label->geometry());
        reference->setAlignment(Qt::AlignCenter);
        reference->setStyleSheet(sheet_for(text.red(), text.green(), text.blue()));
        auto *plain = new QGraphicsDropShadowEffect(reference);
        plain->setOffset(0, 0);
        plain->setColor(glow);
        plain->setBlurRadius(radius);
        reference->setGraphicsEffect(plain);
        QCOMPARE(backdrop.grab().toImage(), reference_backdrop.grab().toImage());
    }

    // The pulse changes the glow's colour every tick and its radius every other: each radius is
    // blurred once, and every later look is that blur coloured anew, pixel for pixel what the
    // plain effect draws for the phase.
    void pulse_blurs_each_radius_once()
    {
        Striped backdrop;
        backdrop.resize(640, 140);
        auto *label = new GlowingSubtitle(QStringLiteral("THE LEGEND CONTINUES"), &backdrop);
        stop_timer(*label);
        label->setGeometry(40, 45, 560, 50);
        auto *effect = qobject_cast<GlowEffect *>(label->graphicsEffect());
        QVERIFY(effect);

        Striped reference_backdrop;
        reference_backdrop.resize(backdrop.size());
        auto *reference = new QLabel(QStringLiteral("THE LEGEND CONTINUES"), &reference_backdrop);
        reference->setGeometry(label->geometry());
        reference->setAlignment(Qt::AlignCenter);
        auto *plain = new QGraphicsDropShadowEffect(reference);
        plain->setOffset(0, 0);
        reference->setGraphicsEffect(plain);

        // A radius cycle is about 60 ticks; the second one may not blur at all.
        constexpr int cycle = 61;
        int blurs_after_first_cycle = 0;
        for (int tick = 0; tick < 2 * cycle; ++tick) {
            if (tick == cycle)
                blurs_after_first_cycle = effect->blur_count();
            const QColor text = label->text_colour();
            reference->setStyleSheet(sheet_for(text.red(), text.green(), text.blue()));
            plain->setColor(effect->glow_colour());
            plain->setBlurRadius(effect->blurRadius());
            QVERIFY2(backdrop.grab().toImage() == reference_backdrop.grab().toImage(), QByteArray::number(tick));
            label->animate_glow();
        }
        QVERIFY(blurs_after_first_cycle <= 17);
        QCOMPARE(effect->blur_count(), blurs_after_first_cycle);
    }

    void foreign_style_sheet_replaced_at_next_tick()
    {
        GlowingSubtitle label(QStringLiteral("THE LEGEND CONTINUES"));
        stop_timer(label);
        label.resize(560, 50);
        const QImage own_look = label.grab().toImage();
        label.animate_glow();
        const QImage next_look = label.grab().toImage();

        label.setStyleSheet(QStringLiteral("color: blue; font-size: 40px;"));
        QVERIFY(label.grab().toImage() != next_look);
        label.animate_glow();
        label.animate_glow();
        label.update_style();
        QCOMPARE(label.text_colour(), QColor(196, 92, 23));
        QCOMPARE(label.font().pixelSize(), 18);

        // Also when the phase's own colour is the one the foreign sheet replaced.
        GlowingSubtitle again(QStringLiteral("THE LEGEND CONTINUES"));
        stop_timer(again);
        again.resize(560, 50);
        again.setStyleSheet(QStringLiteral("color: blue;"));
        again.update_style();
        QCOMPARE(again.text_colour(), QColor(178, 84, 21));
        QCOMPARE(again.grab().toImage(), own_look);
    }

    // A tick that changes the blur radius repaints the glow's old and new areas (and the glow
    // above it, whole), not the whole window around it, and the window then shows what a repaint
    // of everything would show.
    void ticks_repaint_the_glow_not_the_window()
    {
        Striped window;
        window.resize(640, 220);
        auto *above = new QLabel(QStringLiteral("QUORVANE"), &window);
        above->setGeometry(60, 10, 520, 90);
        above->setAlignment(Qt::AlignCenter);
        above->setStyleSheet(QStringLiteral("color: #ffaa00; font-size: 40px; font-weight: bold;"));
        auto *above_glow = new GlowEffect(above);
        above_glow->setOffset(0, 0);
        above_glow->setColor(QColor(255, 100, 0, 180));
        above_glow->setBlurRadius(40);
        above->setGraphicsEffect(above_glow);
        auto *label = new GlowingSubtitle(QStringLiteral("THE LEGEND CONTINUES"), &window);
        stop_timer(*label);
        label->setGeometry(60, 100, 520, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(label->graphicsEffect());
        QVERIFY(glow);
        PaintRecorder recorder;
        window.installEventFilter(&recorder);
        int radius_changes = 0;
        for (int tick = 1; tick <= 70; ++tick) {
            const qreal radius = glow->blurRadius();
            recorder.regions.clear();
            label->animate_glow();
            QCoreApplication::processEvents();
            if (glow->blurRadius() != radius) {
                ++radius_changes;
                for (const QRegion &region : recorder.regions)
                    QVERIFY2(!region.contains(QPoint(5, 200)), QByteArray::number(tick));
            }

            const QImage shown = backing_store_of(window, QImage::Format_ARGB32);
            const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown.size(), whole.size());
            QVERIFY2(shown == whole, QByteArray::number(tick));
        }
        QVERIFY(radius_changes >= 20);
    }
};

QTEST_MAIN(TestGlowingSubtitle)
#include "tst_glowing_subtitle.moc"
