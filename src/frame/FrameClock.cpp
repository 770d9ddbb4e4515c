#include "FrameClock.h"

#include "WindowRepaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

FrameClock::FrameClock(QWidget *host)
    : QObject(host)
    , host(host)
    , timer(new QTimer(this))
{
    timer->setTimerType(Qt::PreciseTimer); // set for the next due tick after each pass
    connect(timer, &QTimer::timeout, this, &FrameClock::run_due_ticks);
    elapsed.start();
    host->installEventFilter(this);
    // Made before the window is first shown, the window's repaint watcher sees every repaint.
    WindowRepaint::of(host);
}

void FrameClock::animate(QWidget *widget, int interval_ms, Tick tick)
{
    FrameClock *clock = widget->window()->findChild<FrameClock *>();
    (clock ? clock : new FrameClock(widget))->add(widget, interval_ms, std::move(tick));
}

void FrameClock::add(QWidget *widget, qint64 interval_ms, Tick tick)
{
    // On from where the time line stands: one added late ticks in step wherever intervals allow.
    animations.push_back({widget, interval_ms, now_ms + interval_ms, std::move(tick)});
    if (widget != host && host != host->window()) {
        host->removeEventFilter(this);
        host = host->window();
        setParent(host);
        host->installEventFilter(this);
    }
    schedule();
}

bool FrameClock::eventFilter(QObject *watched, QEvent *event)
{
    // The host was placed in another window: a clock there takes this one's animations.
    if (watched == host && event->type() == QEvent::ParentChange && !host->isWindow()) {
        const QList<FrameClock *> clocks = host->window()->findChildren<FrameClock *>();
        const auto other = std::find_if(clocks.begin(), clocks.end(), [this](FrameClock *c) { return c != this; });
        if (other != clocks.end()) {
            for (Animation &animation : animations) // one whose widget is gone is dropped at its next tick
                (*other)->add(animation.widget, animation.interval_ms, std::move(animation.tick));
            animations.clear();
            setParent(nullptr);
            deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}

void FrameClock::run_due_ticks()
{
    const auto gone = [](const Animation &animation) { return !animation.widget; };
    animations.erase(std::remove_if(animations.begin(), animations.end(), gone), animations.end());
    if (animations.empty())
        return timer->stop();
    now_ms = next_due_ms;

    WindowRepaint *repaint = WindowRepaint::of(host);
    repaint->begin_frame();
    for (Animation &animation : animations) {
        if (animation.due_ms == now_ms) {
            animation.due_ms += animation.interval_ms;
            WindowRepaint::request(animation.widget, animation.tick());
        }
    }
    repaint->end_frame();

    // Far behind (a stalled event loop): the time line moves on rather than run a burst of ticks.
    if (const qint64 lag = elapsed.elapsed() - now_ms; lag > 100) {
        for (Animation &animation : animations)
            animation.due_ms += lag;
        now_ms += lag;
    }
    schedule();
}

void FrameClock::schedule()
{
    if (animations.empty())
        return;
    next_due_ms = std::min_element(animations.begin(), animations.end(), [](const Animation &a, const Animation &b) {
                      return a.due_ms < b.due_ms;
                  })->due_ms;
    timer->start(int(std::max<qint64>(0, next_due_ms - elapsed.elapsed())));
}
