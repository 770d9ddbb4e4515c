#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRegion>

#include <functional>
#include <vector>

class QTimer;
class QWidget;

// The one clock of a window's animations. An animation is a widget's tick: it advances the
// widget's state by one step and returns the region (in the widget's coordinates) that changed.
// Each keeps its own interval; ticks due together run in one pass and are repainted once
// (WindowRepaint). Time counts whole intervals from the start, so 30 and 40 ms ticks meet every
// 120 ms, and a late pass runs each due tick once rather than catching up.
// The clock lives with its widget while that is the window's only animated one, then with the
// window; a widget with a clock placed in a window that has one hands its animations over.
class FrameClock final : public QObject
{
    Q_OBJECT

public:
    using Tick = std::function<QRegion()>;

    // Runs `tick` every `interval_ms` for as long as `widget` lives, on its window's clock.
    static void animate(QWidget *widget, int interval_ms, Tick tick);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Animation
    {
        QPointer<QWidget> widget;
        qint64 interval_ms, due_ms; // due on the clock's own time line
        Tick tick;
    };

    explicit FrameClock(QWidget *host);
    void add(QWidget *widget, qint64 interval_ms, Tick tick);
    void run_due_ticks();
    void schedule();

    QWidget *host; // its parent
    QTimer *timer;
    QElapsedTimer elapsed;
    qint64 now_ms = 0, next_due_ms = 0; // the time line's present (the ticks last run) and next
    std::vector<Animation> animations;
};
