// The launcher's window repaints only what changed, and what it then shows is exactly what a
// repaint of the whole window would show, also when several animation ticks, a hover and a press
// fall into one repaint. Every clock of the window is stopped and the test drives the ticks itself;
// after each repaint the window's backing store is compared with a fresh rendering of the whole
// window. The comparison is exact: nothing in these layers may differ by even one step of one
// channel.

#include "OffscreenNotices.h"
#include "BackingStore.h"
#include "AnimatedBorderFrame.h"
#include "Autopatcher.h"
#include "BackgroundWidget.h"
#include "CheckUpdateThread.h"
#include "GlowingSubtitle.h"
#include "ImageButton.h"
#include "ImageProgressBar.h"
#include "ResourcePath.h"
#include "WindowRepaint.h"

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Channel steps a pixel of the backing store may differ from the whole repaint.
constexpr int kTolerance = 0;
// Ticks before the comparisons start, so that the particle stream is in full flow (about 47 live).
constexpr int kWarmUpTicks = 110;
constexpr int kComparedFrames = 40;
// A hovered button goes wrong only in a frame where sparks touch its neighbour's glow but not its
// own, which the random stream gives every few dozen frames.
constexpr int kComparedFramesWithHover = 160;

struct Difference
{
    int pixels = 0;
    int largest = 0;
    QPoint first;
    QRgb shown = 0;
    QRgb whole = 0;
};

Difference compare(const QImage &shown, const QImage &whole)
{
    Difference difference;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            // The offscreen platform's backing store has no alpha and leaves what was never painted
            // undefined: the colours are compared where the whole repaint is opaque, which is
            // everywhere in the opaque window and all but the picture's transparent border in the
            // translucent one.
            if (qAlpha(b[x]) != 255 || (a[x] & 0xffffff) == (b[x] & 0xffffff))
                continue;
            const int largest = std::max({qAbs(qRed(a[x]) - qRed(b[x])), qAbs(qGreen(a[x]) - qGreen(b[x])),
                                          qAbs(qBlue(a[x]) - qBlue(b[x]))});
            if (largest <= kTolerance)
                continue;
            if (difference.pixels++ == 0) {
                difference.first = QPoint(x, y);
                difference.shown = a[x];
                difference.whole = b[x];
            }
            difference.largest = std::max(difference.largest, largest);
        }
    }
    return difference;
}

class Window final
{
public:
    explicit Window(bool translucent)
    {
        LauncherConfig config = CONFIG;
        // Nothing listens there: the check fails at once instead of waiting for a name lookup.
        config.server_url = QStringLiteral("https://127.0.0.1:1/patch");
        window = std::make_unique<Autopatcher>(config, client.path());
        if (!translucent) {
            window->setAttribute(Qt::WA_TranslucentBackground, false);
            window->centralWidget()->setAttribute(Qt::WA_TranslucentBackground, false);
        }
        // Every clock of the window: its own frame clock or the widgets' timers, whichever it has.
        for (QTimer *timer : window->findChildren<QTimer *>()) {
            if (!timer->isSingleShot())
                timer->stop();
        }
        window->show();
    }

    template <typename T>
    T *get(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    QImage shown() const { return backing_store_of(*window, QImage::Format_RGB32); }
    QImage whole() const
    {
        return window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    QTemporaryDir client;
    std::unique_ptr<Autopatcher> window;
};

void send_enter(QWidget *widget)
{
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    const QPoint global = widget->mapToGlobal(inside);
    QEnterEvent enter(inside, global, global);
    QCoreApplication::sendEvent(widget, &enter);
}

void send_leave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

class TestWindowRepaint final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral(LAUNCHER_ARTWORK_DIR)});
        quiet_offscreen_notices();
    }

    void partial_repaints_match_a_whole_repaint_data()
    {
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<bool>("translucent");
        // Each letter one tick in the same frame: f the border frame, p the particles, s the
        // subtitle, b the progress bar gliding, t a new status text and l a line in the log
        // (the last two repainted by the toolkit on its own).
        QTest::newRow("frame alone") << "f" << "" << true;
        QTest::newRow("particles alone") << "p" << "" << true;
        QTest::newRow("frame with particles") << "fp" << "" << true;
        QTest::newRow("subtitle with particles") << "sp" << "" << true;
        QTest::newRow("subtitle with frame") << "sf" << "" << true;
        QTest::newRow("every tick at once") << "fpsb" << "" << true;
        QTest::newRow("hovered button, frame and particles") << "fp" << "hover" << true;
        QTest::newRow("press during a tick") << "fps" << "press" << true;
        QTest::newRow("status text and log line with particles") << "tlp" << "" << true;
        QTest::newRow("hover changes during a tick") << "fp" << "cross" << true;
        QTest::newRow("opaque window: every tick at once") << "fpsb" << "" << false;
        QTest::newRow("opaque window: hover changes during a tick") << "fps" << "cross" << false;
    }

    void partial_repaints_match_a_whole_repaint()
    {
        QFETCH(QString, ticks);
        QFETCH(QString, pointer);
        QFETCH(bool, translucent);

        Window w(translucent);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        auto *bg = w.get<BackgroundWidget>("bg");
        auto *frame = w.get<AnimatedBorderFrame>("status_frame");
        auto *subtitle = w.get<GlowingSubtitle>("subtitle");
        auto *progress = w.get<ImageProgressBar>("progress");
        auto *config_btn = w.get<ImageButton>("config_btn");
        auto *update_btn = w.get<ImageButton>("update_btn");
        auto *status = w.get<QLabel>("status_label");
        QVERIFY(bg && frame && subtitle && progress && config_btn && update_btn && status);
        // The check fails at once against the closed port; let it settle so that only the
        // ticks below change the picture.
        QTRY_VERIFY_WITH_TIMEOUT(w.window->check_thread() && w.window->check_thread()->isFinished(), 10000);
        QTRY_VERIFY(update_btn->isEnabled());

        for (int tick = 0; tick < kWarmUpTicks; ++tick)
            bg->update_particles();
        QCoreApplication::processEvents();
        QVERIFY(bg->live_particles().size() >= 20);
        if (ticks.contains(QLatin1Char('b')))
            progress->setValue(100);
        // The update button lies at the edge of the particles' band, its neighbour in the middle:
        // sparks reach the neighbour's glow, which overlaps this one's, far more often than its own.
        if (pointer == QLatin1String("hover"))
            send_enter(update_btn);
        QCoreApplication::processEvents();

        // Every repaint, from the first expose on, must let the glows learn exactly what it
        // covers: a glow that has to be repainted whole in the next frame would mean a frame
        // shown wrong in between.
        const WindowRepaint *repaints = WindowRepaint::of(w.window.get());
        QCOMPARE(repaints->whole_glow_repaints(), 0);

        const int frames = pointer.isEmpty() ? kComparedFrames : kComparedFramesWithHover;
        for (int frame_number = 1; frame_number <= frames; ++frame_number) {
            const bool odd = frame_number % 2 == 1;
            if (pointer == QLatin1String("press")) {
                // The right button: the pressed look without a click that would start an update.
                if (odd)
                    QTest::mousePress(update_btn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
                else
                    QTest::mouseRelease(update_btn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
            }
            for (const QChar tick : ticks) {
                switch (tick.toLatin1()) {
                case 'f': frame->update_animation(); break;
                case 'p': bg->update_particles(); break;
                case 's': subtitle->animate_glow(); break;
                case 'b': progress->animate(); break;
                case 't': status->setText(QStringLiteral("CHECKING %1").arg(frame_number)); break;
                case 'l': w.window->log(QStringLiteral("line %1").arg(frame_number)); break;
                default: QFAIL("unknown tick");
                }
            }
            if (pointer == QLatin1String("cross")) {
                if (odd)
                    send_enter(config_btn);
                else
                    send_leave(config_btn);
            }
            QCoreApplication::processEvents();
            const QImage shown = w.shown();
            const QImage whole = w.whole();
            const Difference difference = compare(shown, whole);
            QVERIFY2(difference.pixels == 0,
                     qPrintable(QStringLiteral("frame %1: %2 pixels differ from a whole repaint, by up to %3; "
                                               "the first at (%4, %5): %6 instead of %7")
                                    .arg(frame_number)
                                    .arg(difference.pixels)
                                    .arg(difference.largest)
                                    .arg(difference.first.x())
                                    .arg(difference.first.y())
                                    .arg(difference.shown, 8, 16, QLatin1Char('0'))
                                    .arg(difference.whole, 8, 16, QLatin1Char('0'))));
            QCOMPARE(repaints->whole_glow_repaints(), 0);
        }
    }
};

QTEST_MAIN(TestWindowRepaint)
#include "tst_window_repaint.moc"
