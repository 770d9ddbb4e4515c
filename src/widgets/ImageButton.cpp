#include "ImageButton.h"

#include "DevicePicture.h"
#include "GlowEffect.h"
#include "Looks.h"
#include "WindowRepaint.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

namespace {

struct Look
{
    qreal opacity;
    QPoint origin;
};

constexpr int pressed_drop = 2;

} // namespace

ImageButton::ImageButton(const QString &image_name, QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A missing or unreadable picture loads as a null pixmap: the button collapses to 0 x 0,
    // which is the intended way of showing less rather than reporting anything.
    original_pixmap = load_device_picture(QStringLiteral("ui/") + image_name, devicePixelRatioF());
    // devicePixelRatio(), not the paint device's F variant: a null pixmap answers 1 there, not 0.
    setFixedSize(original_pixmap.size() / original_pixmap.devicePixelRatio());
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    update_glow();
}

void ImageButton::update_glow()
{
    const QRect before = glow_area();
    GlowEffect::give(this, _hover ? looks::button_hovered : looks::button_at_rest);
    // The old and the new glow's areas, asked through the window so that they join the frame's
    // one repaint.
    WindowRepaint::request(this, QRegion(before) | glow_area());
}

QRect ImageButton::glow_area() const
{
    const QGraphicsEffect *effect = graphicsEffect();
    return effect ? effect->boundingRectFor(QRectF(rect())).toAlignedRect() : rect();
}

void ImageButton::paintEvent(QPaintEvent *)
{
    // The pressed look follows the mouse alone and wins over the disabled look, which in turn
    // hides the hover look: a disabled button under the pointer must not look live.
    Look look{0.9, QPoint(0, 0)};
    if (_press)
        look = {0.8, QPoint(0, pressed_drop)};
    else if (!isEnabled())
        look = {0.4, QPoint(0, 0)};
    else if (_hover)
        look = {1.0, QPoint(0, 0)};

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(look.opacity);
    painter.drawPixmap(look.origin, original_pixmap);
}

void ImageButton::enterEvent(QEvent *)
{
    _hover = true;
    update_glow();
}

void ImageButton::leaveEvent(QEvent *)
{
    _hover = false;
    update_glow();
}

void ImageButton::mousePressEvent(QMouseEvent *event)
{
    _press = true;
    // The glow is made of the picture, which drops with the press: the whole glow changes.
    WindowRepaint::request(this, glow_area());
    // The base button decides what makes a click (left button, released over the button).
    QPushButton::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    _press = false;
    WindowRepaint::request(this, glow_area());
    QPushButton::mouseReleaseEvent(event);
}
