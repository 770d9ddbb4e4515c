#include "WindowRepaint.h"

#include <QBackingStore>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <utility>

WindowRepaint::WindowRepaint(QWidget *window)
    : QObject(window)
    , window(window)
{
    window->installEventFilter(this);
}

WindowRepaint *WindowRepaint::of(QWidget *widget)
{
    QWidget *top = widget->window();
    auto *existing = top->findChild<WindowRepaint *>(QString(), Qt::FindDirectChildrenOnly);
    return existing ? existing : new WindowRepaint(top);
}

void WindowRepaint::request(QWidget *widget, const QRegion &region)
{
    if (widget->isWindow())
        return widget->update(region);
    WindowRepaint *repaint = of(widget);
    // Hidden widgets are not painted; their region says nothing about what shows.
    if (widget->isVisible() && !region.isEmpty()) {
        repaint->asked.emplace_back(widget, region.translated(widget->mapTo(repaint->window, QPoint())));
        repaint->pending += repaint->asked.back().second;
    }
    if (repaint->open_frames == 0)
        repaint->end_frame(); // outside a frame, at once
}

void WindowRepaint::end_frame()
{
    open_frames = std::max(0, open_frames - 1);
    if (open_frames == 0 && !pending.isEmpty())
        window->update(widened(std::exchange(pending, QRegion())));
}

const QRegion *WindowRepaint::repainting(const QPaintDevice *device) const
{
    QBackingStore *store = window->backingStore();
    return painted && store && device == store->paintDevice() ? &*painted : nullptr;
}

bool WindowRepaint::may_have_changed(const QWidget *widget, const QRect &area) const
{
    // What an unrelated widget asked for (a spark, a neighbour's pulse) is no change of `widget`;
    // what it, a parent or a child asked for may be, and so may anything nobody asked for.
    QRegion unasked = painted.value_or(area) & area;
    for (const auto &[asker, region] : asked_in_pass) {
        const bool related = !asker || asker == widget || asker->isAncestorOf(widget) || widget->isAncestorOf(asker);
        if (related && region.intersects(area))
            return true;
        unasked -= related ? QRegion() : region;
    }
    return !unasked.isEmpty();
}

void WindowRepaint::repaint_whole_glow(const QRect &area)
{
    ++whole_glows;
    window->update(widened(area)); // asked during a pass: the toolkit keeps it for the next one
}

QRegion WindowRepaint::widened(const QRegion &dirty)
{
    std::vector<QRect> areas;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        const QGraphicsEffect *effect = widget->isVisible() ? widget->graphicsEffect() : nullptr;
        if (effect && effect->isEnabled() && !effect->property(clips_to_pass).toBool()) {
            // At a fractional scale an effect can reach one logical pixel past its rectangle.
            const QRect area = effect->boundingRectFor(QRectF(widget->rect())).toAlignedRect().adjusted(-1, -1, 1, 1);
            areas.push_back(area.translated(widget->mapTo(window, QPoint())));
        }
    }
    QRegion region = dirty;
    for (bool grown = true; grown;) {
        grown = false;
        for (QRect &area : areas) {
            if (!area.isNull() && region.intersects(area)) {
                region += std::exchange(area, QRect());
                grown = true;
            }
        }
    }
    return region;
}

bool WindowRepaint::eventFilter(QObject *watched, QEvent *event)
{
    // Only the window is watched.
    if (event->type() == QEvent::ParentChange && !window->isWindow()) {
        // Made while its widget stood alone; in a window, that window's watcher sees the repaints.
        deleteLater();
    } else if (event->type() == QEvent::UpdateRequest) {
        painted.reset(); // a pass starts; its region comes with the window's paint event
        asked_in_pass = std::exchange(asked, {});
    } else if (event->type() == QEvent::Paint) {
        if (painted) // a pass without an update request (an expose): anything may have changed
            asked_in_pass.clear();
        painted = static_cast<QPaintEvent *>(event)->region();
    }
    return QObject::eventFilter(watched, event);
}
