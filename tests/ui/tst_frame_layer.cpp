// The frame layer's own rules: the clock's intervals on one time line, a tick's region as all a
// tick repaints, one clock per window, and the glow cache's key.

#include "BackingStore.h"
#include "FrameClock.h"
#include "GlowEffect.h"
#include "GlowingSubtitle.h"
#include "PaintRecorder.h"
#include "WindowRepaint.h"

#include <QDir>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <vector>

namespace {

// A plain widget animated at `interval_ms`; each tick counts and returns `changed`.
class Ticking final : public QWidget
{
public:
    Ticking(QWidget *parent, int interval_ms, const QRect &changed)
        : QWidget(parent)
    {
        FrameClock::animate(this, interval_ms, [this, changed] {
            ++ticks;
            return QRegion(changed);
        });
    }
    int ticks = 0;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// Counts the ticks of both animations at each paint of the window.
class TickLog final : public QObject
{
public:
    TickLog(const Ticking &a, const Ticking &b)
        : a(a)
        , b(b)
    {
    }
    std::vector<std::pair<int, int>> at_paint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            at_paint.emplace_back(a.ticks, b.ticks);
        return QObject::eventFilter(watched, event);
    }

private:
    const Ticking &a;
    const Ticking &b;
};

// Shows the window with its clock stopped, so that only the test's own requests repaint it.
[[nodiscard]] bool show_with_clock_stopped(QWidget &window)
{
    for (QTimer *timer : window.findChildren<QTimer *>())
        timer->stop();
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    QCoreApplication::processEvents();
    return exposed;
}

QImage render(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The toolkit's own drop shadow in `look`: what a glow of that look must show.
void give_plain_glow(QWidget *widget, const GlowLook &look)
{
    auto *plain = new QGraphicsDropShadowEffect(widget);
    plain->setOffset(0, 0);
    plain->setColor(QColor::fromRgba(look.colour));
    plain->setBlurRadius(look.blur_radius);
    widget->setGraphicsEffect(plain);
}

} // namespace

class TestFrameLayer final : public QObject
{
    Q_OBJECT

private slots:
    // Ticks at 30 and 40 ms run on one time line: whatever a paint shows, the two counts are
    // those of one moment on it (30 a <= t < 30 (a + 1) and 40 b <= t < 40 (b + 1) for some t),
    // so the ticks that fall together at 120 ms are always painted together.
    void intervals_share_one_time_line()
    {
        QWidget window;
        window.resize(200, 100);
        Ticking fast(&window, 30, QRect(0, 0, 4, 4));
        Ticking slow(&window, 40, QRect(10, 0, 4, 4));
        TickLog log(fast, slow);
        window.installEventFilter(&log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(slow.ticks >= 15, 5000);

        int coinciding = 0;
        for (const auto &[a, b] : log.at_paint) {
            QVERIFY2(std::max(30 * a, 40 * b) < std::min(30 * (a + 1), 40 * (b + 1)),
                     qPrintable(QStringLiteral("%1 ticks of 30 ms painted with %2 of 40 ms").arg(a).arg(b)));
            coinciding += (a > 0 && 30 * a == 40 * b) ? 1 : 0;
        }
        QVERIFY(coinciding >= 1);
        // One clock for the window, with the window.
        QCOMPARE(window.findChildren<FrameClock *>().size(), 1);
        QCOMPARE(window.findChild<FrameClock *>()->parent(), &window);
    }

    // A widget animated on its own has a clock of its own; placed in a window that has one, it
    // hands its animation over, and the window's clock ticks it from then on.
    void a_widget_placed_in_a_window_joins_its_clock()
    {
        QWidget window;
        window.resize(200, 100);
        Ticking resident(&window, 40, QRect(0, 0, 4, 4));
        auto *newcomer = new Ticking(nullptr, 30, QRect(0, 0, 4, 4));
        QCOMPARE(newcomer->findChild<FrameClock *>()->parent(), newcomer);
        newcomer->setParent(&window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.findChildren<FrameClock *>().size(), 1);
        QVERIFY(!newcomer->findChild<FrameClock *>());
        window.show();
        QTRY_VERIFY(newcomer->ticks >= 3 && resident.ticks >= 3);
    }

    // What a tick returns is what the window repaints, also past the widget's own rectangle.
    void a_tick_repaints_its_region()
    {
        QWidget window;
        window.resize(200, 100);
        Ticking ticking(&window, 30, QRect(-5, 2, 20, 6));
        ticking.setGeometry(50, 40, 10, 10);
        QVERIFY(show_with_clock_stopped(window));
        PaintRecorder recorder;
        window.installEventFilter(&recorder);
        WindowRepaint *repaint = WindowRepaint::of(&window);
        repaint->begin_frame();
        WindowRepaint::request(&ticking, QRect(-5, 2, 20, 6));
        WindowRepaint::request(&ticking, QRect(0, 0, 2, 2));
        repaint->end_frame();
        QCoreApplication::processEvents();
        QCOMPARE(recorder.regions.size(), std::size_t(1));
        QCOMPARE(recorder.regions.front(), QRegion(45, 42, 20, 6) | QRegion(50, 40, 2, 2));
    }

    // A glow renders its widget again only where the widget may have changed: not for a
    // neighbour's ticks beneath it, but for a change of its own; and the window shows what a
    // whole repaint would.
    void a_glow_renders_its_widget_only_after_a_change()
    {
        QWidget window;
        window.resize(320, 120);
        auto *label = new QLabel(QStringLiteral("READY"), &window);
        label->setGeometry(60, 30, 200, 50);
        label->setStyleSheet(QStringLiteral("color: #ff8800; font-size: 24px;"));
        GlowEffect::give(label, looks::status_line);
        Ticking neighbour(&window, 30, QRect(0, 0, 1, 1));
        neighbour.setGeometry(0, 0, 320, 120);
        neighbour.lower();
        QVERIFY(show_with_clock_stopped(window));
        PaintRecorder renderings;
        label->installEventFilter(&renderings);

        const auto tick_beneath = [&](int tick) {
            WindowRepaint::request(&neighbour, QRect(40 + 17 * (tick % 12), 20 + 5 * (tick % 9), 12, 12));
            QCoreApplication::processEvents();
        };
        for (int tick = 0; tick < 20; ++tick)
            tick_beneath(tick);
        QCOMPARE(renderings.regions.size(), std::size_t(0));

        label->setText(QStringLiteral("UPDATING"));
        tick_beneath(3);
        QVERIFY(!renderings.regions.empty());
        QCOMPARE(backing_store_of(window, QImage::Format_ARGB32_Premultiplied), render(window));
    }

    // A pulse changes the subtitle's colours every tick, not what it covers: its glow is drawn
    // on the window's thread alone, where converting a picture this wide would wake the
    // toolkit's thread pool at every tick.
    void a_pulsing_glow_keeps_to_the_window_thread()
    {
        QWidget window;
        window.resize(1536, 200);
        GlowingSubtitle subtitle(QStringLiteral("THE REALM AWAITS"), &window);
        subtitle.setGeometry(0, 60, 1536, 80);
        QVERIFY(show_with_clock_stopped(window));
        const auto pulse = [&subtitle](int ticks) {
            for (int tick = 0; tick < ticks; ++tick) {
                subtitle.animate_glow();
                QCoreApplication::processEvents();
            }
        };
        const auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        pulse(80); // a whole turn of the glow's radii, each blurred once
        QThreadPool::globalInstance()->waitForDone(); // its idle threads leave
        const int before = threads();
        pulse(40);
        QVERIFY2(threads() <= before, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(before)));
        QCOMPARE(backing_store_of(window, QImage::Format_ARGB32_Premultiplied), render(window));
    }

    // A glow around widgets that glow themselves: rendering the outer one draws the inner ones,
    // which add their new looks to the cache the outer one is reading; the window shows what the
    // plain effects draw, before and after the inner glows change.
    void a_glow_around_glowing_widgets()
    {
        const auto glow = [](QWidget *widget, bool caching, const GlowLook &look) {
            if (caching)
                GlowEffect::give(widget, look);
            else
                give_plain_glow(widget, look);
        };
        const auto build = [&glow](QWidget &window, bool caching) {
            window.resize(420, 300);
            auto *panel = new QWidget(&window);
            panel->setGeometry(30, 20, 360, 260);
            std::vector<QLabel *> labels;
            for (int k = 0; k < 6; ++k) {
                auto *label = new QLabel(QStringLiteral("LINE %1").arg(k), panel);
                label->setGeometry(40 + 20 * (k % 2), 10 + 40 * k, 260, 30);
                label->setStyleSheet(QStringLiteral("color: #ffaa00; font-size: 20px;"));
                glow(label, caching, looks::status_line);
                labels.push_back(label);
            }
            glow(panel, caching, looks::logo);
            return labels;
        };
        QWidget reference;
        const std::vector<QLabel *> plain_labels = build(reference, false);
        QWidget window;
        const std::vector<QLabel *> labels = build(window, true);
        QCOMPARE(render(window), render(reference));

        // New looks for the inner glows, made while the outer one renders its widget.
        for (int k = 0; k < int(labels.size()); ++k) {
            const GlowLook look{qRgba(255, 40 * k, 0, 200), 20};
            glow(labels[k], true, look);
            glow(plain_labels[k], false, look);
        }
        QCOMPARE(render(window), render(reference));
    }

    // The window's glows share one cache keyed on the look and the coverage: a glow made again
    // with a look and picture seen before finds its blur; another picture or colour does not, and
    // a look keeps only its latest picture's blur.
    void glow_cache_is_keyed_on_look_and_coverage()
    {
        QWidget window;
        window.resize(320, 120);
        QLabel label(QStringLiteral("PLAY"), &window);
        label.setGeometry(40, 30, 200, 50);
        label.setStyleSheet(QStringLiteral("color: #ffaa00; font-size: 24px;"));
        const auto blurs_of_a_new_glow = [&](const GlowLook &look) {
            GlowEffect *glow = GlowEffect::give(&label, look);
            render(window);
            return glow->blur_count();
        };
        QCOMPARE(blurs_of_a_new_glow(looks::button_at_rest), 1);
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 1);
        QCOMPARE(blurs_of_a_new_glow(looks::button_at_rest), 0);
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 0);
        // The same coverage in another colour of text: still found.
        label.setStyleSheet(QStringLiteral("color: #ff0000; font-size: 24px;"));
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 0);
        label.setText(QStringLiteral("PLAY NOW"));
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 1);
        QCOMPARE(blurs_of_a_new_glow(GlowLook{qRgba(255, 0, 0, 200), 30}), 1);
        // One coverage per look: the blur of the text before is not kept.
        label.setText(QStringLiteral("PLAY"));
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 1);

        // What the kept blur draws is what the plain effect draws.
        QWidget reference_window;
        reference_window.resize(window.size());
        QLabel reference(label.text(), &reference_window);
        reference.setGeometry(label.geometry());
        reference.setStyleSheet(label.styleSheet());
        give_plain_glow(&reference, looks::button_hovered);
        QCOMPARE(blurs_of_a_new_glow(looks::button_hovered), 0);
        QCOMPARE(render(window), render(reference_window));
    }
};

QTEST_MAIN(TestFrameLayer)
#include "tst_frame_layer.moc"
