#pragma once

#include "GlowCache.h"

#include <QObject>
#include <QPointer>
#include <QRegion>

#include <optional>
#include <vector>

class QPaintDevice;
class QWidget;

// Antialiased edges may tint the pixel just outside a shape's aligned bounds.
inline constexpr int antialias_margin = 2;

// What a window repaints. The toolkit draws a graphics effect whole, clipped only to the bounding
// rectangle of what is repainted within it, which would lay a glow again over pixels that hold it.
// So the window keeps the exact region of the paint pass under way (its own paint event: nothing
// in it is opaque), and a glow draws itself clipped to that (GlowEffect): a spark beneath a large
// glow costs the spark's rectangle. Any other effect is drawn the toolkit's way, so a region is
// grown by the whole area of each such effect it touches, until nothing more is added.
// Requests between begin_frame() and end_frame() (one frame's ticks) make one repaint.
class WindowRepaint final : public QObject
{
    Q_OBJECT

public:
    // The property by which an effect says it draws only what the pass repaints.
    static constexpr const char *clips_to_pass = "clips_to_pass";

    // The one of `widget`'s window, made the first time it is asked for.
    static WindowRepaint *of(QWidget *widget);
    // Repaints `region` of `widget` (in its coordinates; it may reach past it, as a glow does).
    static void request(QWidget *widget, const QRegion &region);

    void begin_frame() { ++open_frames; }
    void end_frame();

    // `dirty` (in the window's coordinates) grown by the areas of the effects that it touches
    // and that do not clip themselves, until nothing more is added.
    QRegion widened(const QRegion &dirty);

    // The exact region, in the window's coordinates, that the paint pass under way repaints on
    // `device`; null for another device (a grab) or a pass begun unseen.
    const QRegion *repainting(const QPaintDevice *device) const;
    // Whether that pass repaints any of `area` (in the window's coordinates) where `widget` may
    // have changed: anywhere but where only unrelated widgets asked for it.
    bool may_have_changed(const QWidget *widget, const QRect &area) const;

    // A glow drawn without knowing that region has its whole area repainted in the next frame.
    void repaint_whole_glow(const QRect &area);
    int whole_glow_repaints() const { return whole_glows; }

    GlowCache &glow_cache() { return glows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowRepaint(QWidget *window);

    QWidget *window;
    QRegion pending;
    int open_frames = 0;
    std::vector<std::pair<QPointer<QWidget>, QRegion>> asked, asked_in_pass; // who asked for what
    std::optional<QRegion> painted; // the window's own paint event in the pass under way
    int whole_glows = 0;
    GlowCache glows;
};
