#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

#include <vector>

class QPaintDevice;
class QWidget;

// Antialiased edges may tint the pixel just outside a shape's aligned bounds.
inline constexpr int antialias_margin = 2;

// Decides, for one window, what a repaint covers, and tells the glows what is being repainted.
// The toolkit draws a graphics effect (a glow) clipped only to the bounding rectangle of what is
// repainted within its area; drawn whole there, a glow would be laid again over pixels that
// already hold it. So the window remembers the exact region of the paint pass under way (what
// the window's own paint event is given: nothing in it is opaque, so that is all the pass
// repaints), and a glow draws itself clipped to it (GlowEffect). A spark passing beneath a large
// glow then costs the spark's rectangle, not the glow's.
// Where that region is not known, the glow is drawn as the toolkit would and its whole area is
// repainted in the next frame. Any other graphics effect is drawn the toolkit's way, so every
// region is first grown by the whole area of each such effect it touches, and grown again by
// those that area touches, until nothing more is added.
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

    // `dirty`, in the window's coordinates, with the whole area of every effect it touches that
    // is not a GlowEffect, repeated until nothing more is added.
    QRegion widened(const QRegion &dirty);

    // The exact region, in the window's coordinates, that the paint pass under way repaints on
    // `device`, or null when that is not known: another device (a grab), or a pass whose start
    // this object did not see.
    const QRegion *repainting(const QPaintDevice *device) const;

    // A glow that could not learn the exact region was drawn within its bounding rectangle:
    // its whole area (`area`, in the window's coordinates) is repainted in the next frame.
    void repaint_whole_glow(const QRect &area);
    // How many times that happened.
    int whole_glow_repaints() const { return whole_glows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowRepaint(QWidget *window);
    void hand_over();
    void find_widgets();
    void watch_window_handle();

    QWidget *window;
    QRegion pending;
    int open_frames = 0;
    // Every widget of the window, found once and again only when a child comes or goes: any of
    // them may carry a glow (a button replaces its own on hover).
    std::vector<QPointer<QWidget>> widgets;
    bool widgets_known = false;
    // The window's own paint event at the start of the pass under way.
    QRegion painted;
    bool painted_known = false;
    QPointer<QObject> window_handle; // its expose events start passes of their own
    int whole_glows = 0;
};
