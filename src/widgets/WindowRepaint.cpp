#include "WindowRepaint.h"

#include "GlowEffect.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEvent>
#include <QWindow>
#include <QGraphicsEffect>
#include <QWidget>

WindowRepaint::WindowRepaint(QWidget *window)
    : QObject(window)
    , window(window)
{
    window->installEventFilter(this);
    watch_window_handle();
}

void WindowRepaint::watch_window_handle()
{
    QWindow *handle = window->windowHandle();
    if (handle == window_handle)
        return;
    if (window_handle)
        window_handle->removeEventFilter(this);
    window_handle = handle;
    if (handle)
        handle->installEventFilter(this);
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
        widget->update(region);
    else
        of(widget)->add(widget, region);
}

void WindowRepaint::add(QWidget *widget, const QRegion &region)
{
    // Hidden widgets are not painted; their region says nothing about what shows.
    if (!widget->isVisible() || region.isEmpty())
        return;
    pending += (region & widget->rect()).translated(widget->mapTo(window, QPoint()));
    if (open_frames == 0)
        hand_over();
}

void WindowRepaint::begin_frame()
{
    ++open_frames;
}

void WindowRepaint::end_frame()
{
    if (open_frames > 0 && --open_frames == 0)
        hand_over();
}

void WindowRepaint::hand_over()
{
    if (pending.isEmpty())
        return;
    const QRegion region = widened(pending);
    pending = QRegion();
    window->update(region);
}

const QRegion *WindowRepaint::repainting(const QPaintDevice *device) const
{
    QBackingStore *store = window->backingStore();
    if (!painted_known || !store || device != store->paintDevice())
        return nullptr;
    return &painted;
}

void WindowRepaint::repaint_whole_glow(const QRect &area)
{
    ++whole_glows;
    // Asked during a paint pass: the toolkit keeps it for the next one.
    window->update(widened(area));
}

QRegion WindowRepaint::widened(const QRegion &dirty)
{
    if (!widgets_known)
        find_widgets();

    struct Glow
    {
        QRect area;
        bool added;
    };
    std::vector<Glow> glows;
    for (const QPointer<QWidget> &widget : widgets) {
        if (!widget || !widget->isVisible())
            continue;
        const QGraphicsEffect *effect = widget->graphicsEffect();
        // A GlowEffect draws only what the pass repaints, wherever that is known.
        if (!effect || !effect->isEnabled() || qobject_cast<const GlowEffect *>(effect))
            continue;
        // At a fractional scale the toolkit places a glow in device pixels, where it can reach
        // into one more logical pixel than its logical rectangle says.
        const QRect area = effect->boundingRectFor(QRectF(widget->rect())).toAlignedRect().adjusted(-1, -1, 1, 1);
        glows.push_back({area.translated(widget->mapTo(window, QPoint())), false});
    }

    QRegion region = dirty;
    bool grown = true;
    while (grown) {
        grown = false;
        for (Glow &glow : glows) {
            if (!glow.added && region.intersects(glow.area)) {
                region += glow.area;
                glow.added = true;
                grown = true;
            }
        }
    }
    return region;
}

void WindowRepaint::find_widgets()
{
    widgets.clear();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        widgets.emplace_back(widget);
        widget->installEventFilter(this);
    }
    widgets_known = true;
}

bool WindowRepaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_handle) {
        // An expose repaints at once, without an update request.
        if (event->type() == QEvent::Expose)
            painted_known = false;
        return QObject::eventFilter(watched, event);
    }
    if (watched == window) {
        switch (event->type()) {
        case QEvent::UpdateRequest:
            // A pass starts; its region is known once the window's paint event arrives.
            painted_known = false;
            break;
        case QEvent::Paint:
            painted = static_cast<QPaintEvent *>(event)->region();
            painted_known = true;
            break;
        case QEvent::WinIdChange:
        case QEvent::Show:
            watch_window_handle();
            break;
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        widgets_known = false;
        break;
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        // The toolkit repaints a widget by itself after these (a style sheet's :hover, a pressed
        // look), clipped to the widget: the widget's area is asked for here as well, so that an
        // effect it touches that cannot clip itself is repainted whole in the same frame.
        if (watched != window && watched->isWidgetType())
            request(static_cast<QWidget *>(watched), static_cast<QWidget *>(watched)->rect());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
