#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QTimer;
class QWidget;

// One clock for every animation of a window. Each animation keeps its own interval and advances
// by its own step per tick; ticks that fall due together run in one pass, and what they ask to
// repaint is handed to the window as one repaint (WindowRepaint). Time is counted in whole ticks
// of each interval from the start, so 30 ms and 40 ms ticks meet every 120 ms exactly, and a late
// pass runs each due tick once, as a late timer would, rather than catching up.
class FrameClock final : public QObject
{
    Q_OBJECT

public:
    explicit FrameClock(QWidget *window);

    // Calls `tick` every `interval_ms` for as long as `owner` lives. Animations added before the
    // first tick share one time line, so their ticks meet wherever their intervals do.
    void add(QObject *owner, int interval_ms, std::function<void()> tick);

private:
    void run_due_ticks();
    void schedule();

    struct Animation
    {
        QPointer<QObject> owner;
        qint64 interval_ms;
        qint64 due_ms; // on the clock's own time line
        std::function<void()> tick;
    };

    QWidget *window;
    QTimer *timer;
    QElapsedTimer elapsed;
    qint64 now_ms = 0; // the time line's present: the due time of the ticks last run
    std::vector<Animation> animations;
};
