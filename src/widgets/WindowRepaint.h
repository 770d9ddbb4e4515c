#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

#include <vector>

class QWidget;

// Antialiased edges may tint the pixel just outside a shape's aligned bounds.
inline constexpr int antialias_margin = 2;

// Decides, for one window, what a repaint covers. The toolkit draws a graphics effect (a glow)
// whole, clipped only to the bounding rectangle of what is repainted within its area; a region
// that covers part of a glow would have the glow laid again over pixels that already hold it.
// So every region the window's widgets ask for is first grown by the whole area of each glow it
// touches, and grown again by the glows those areas touch, until nothing more is added; only
// then is it handed to the window, which is not clipped the way a child's own update() is.
// Requests made between begin_frame() and end_frame() (the ticks of one frame) are gathered and
// handed over together, so that ticks that fall together cost one repaint.
class WindowRepaint final : public QObject
{
    Q_OBJECT

public:
    // The one of `widget`'s window, made the first time it is asked for.
    static WindowRepaint *of(QWidget *widget);

    // Repaints `region` of `widget` (in its own coordinates) through the window's one. A widget
    // that is a window of its own just repaints the region.
    static void request(QWidget *widget, const QRegion &region);

    void add(QWidget *widget, const QRegion &region);
    void begin_frame();
    void end_frame();

    // `dirty`, in the window's coordinates, with the whole area of every glow it touches, repeated
    // until nothing more is added.
    QRegion widened(const QRegion &dirty);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowRepaint(QWidget *window);
    void hand_over();
    void find_widgets();

    QWidget *window;
    QRegion pending;
    int open_frames = 0;
    // Every widget of the window, found once and again only when a child comes or goes: any of
    // them may carry a glow (a button replaces its own on hover).
    std::vector<QPointer<QWidget>> widgets;
    bool widgets_known = false;
};
