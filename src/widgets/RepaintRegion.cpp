/*
 * Grows a widget's repaint region by the bounds of enabled graphics effects on visible widgets.
 */
#include "RepaintRegion.h"

#include <QGraphicsEffect>
#include <QWidget>

QRegion with_whole_effects(const QWidget *widget, const QRegion &dirty)
{
    const QWidget *top = widget->window();
    if (dirty.isEmpty() || top == widget)
        return dirty;
    QRegion expanded = dirty;
    const QPoint origin = widget->mapTo(top, QPoint());
    const auto widgets = top->findChildren<QWidget *>();
    for (const QWidget *other : widgets) {
        const QGraphicsEffect *effect = other->graphicsEffect();
        if (!effect || !effect->isEnabled() || !other->isVisible())
            continue;
        // Effect bounds are relative to `other`; the shift turns them into `widget` coordinates.
        // With `other` at (50, 20) and `widget` at (30, 5), it is (20, 15).
        const QRect area = effect->boundingRectFor(QRectF(other->rect())).toAlignedRect().translated(
            other->mapTo(top, QPoint()) - origin);
        if (expanded.intersects(area))
            expanded += area;
    }
    return expanded;
}
