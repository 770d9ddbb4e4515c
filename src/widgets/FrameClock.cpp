#include "FrameClock.h"

#include "WindowRepaint.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>

FrameClock::FrameClock(QWidget *window)
    : QObject(window)
    , window(window)
    , timer(new QTimer(this))
{
    // Precise, so that the widgets' intervals stay what they are; the clock restarts the timer
    // for the next due tick after every pass.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &FrameClock::run_due_ticks);
    elapsed.start();
    // Made before the window is first shown, the window's repaint watcher sees every repaint,
    // the first one too, and its glows never need to be repainted again to be right.
    WindowRepaint::of(window);
}

void FrameClock::add(QObject *owner, int interval_ms, std::function<void()> tick)
{
    // The time line starts where the clock stands now, so a late addition ticks in step with
    // the others whenever the intervals allow.
    animations.push_back({owner, interval_ms, now_ms + interval_ms, std::move(tick)});
    schedule();
}

void FrameClock::run_due_ticks()
{
    animations.erase(std::remove_if(animations.begin(), animations.end(),
                                    [](const Animation &animation) { return !animation.owner; }),
                     animations.end());
    if (animations.empty()) {
        timer->stop();
        return;
    }
    qint64 next = animations.front().due_ms;
    for (const Animation &animation : animations)
        next = std::min(next, animation.due_ms);
    now_ms = next;

    WindowRepaint *repaint = WindowRepaint::of(window);
    repaint->begin_frame();
    for (Animation &animation : animations) {
        if (animation.due_ms != now_ms)
            continue;
        animation.due_ms += animation.interval_ms;
        if (animation.owner)
            animation.tick();
    }
    repaint->end_frame();

    // Far behind (a stalled event loop): move the time line instead of running a burst of ticks.
    const qint64 lag = elapsed.elapsed() - now_ms;
    constexpr qint64 longest_lag_ms = 100;
    if (lag > longest_lag_ms) {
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
    qint64 next = animations.front().due_ms;
    for (const Animation &animation : animations)
        next = std::min(next, animation.due_ms);
    timer->start(int(std::max<qint64>(0, next - elapsed.elapsed())));
}
