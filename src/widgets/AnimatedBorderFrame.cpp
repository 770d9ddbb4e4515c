#include "AnimatedBorderFrame.h"

#include "FrameClock.h"
#include "WindowRepaint.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace {
constexpr int tick_interval_ms = 30;
constexpr int degrees_per_tick = 2;
constexpr int full_turn = 360;
constexpr double corner_radius = 15.0;
constexpr int panel_alpha = 120;
} // namespace

AnimatedBorderFrame::AnimatedBorderFrame(QWidget *parent)
    : QFrame(parent)
{
    FrameClock::animate(this, tick_interval_ms, [this] { return turn(); });
}

void AnimatedBorderFrame::update_animation()
{
    WindowRepaint::request(this, turn());
}

QRegion AnimatedBorderFrame::turn()
{
    angle = (angle + degrees_per_tick) % full_turn;
    // Only the border's colours turn: the panel and the children inside it stay as they are.
    return border_ring();
}

QRegion AnimatedBorderFrame::border_ring() const
{
    // The pen straddles an outline one pixel in from the edges, so it reaches b / 2 + 1 pixels in;
    // where the outline rounds a corner it bends inward by up to the corner radius.
    const QRect whole = rect();
    const int band = border_width + antialias_margin;
    const int corner = int(std::ceil(corner_radius)) + band;
    QRegion ring = QRegion(whole) - QRegion(whole.adjusted(band, band, -band, -band));
    ring += QRect(whole.left(), whole.top(), corner, corner);
    ring += QRect(whole.right() - corner + 1, whole.top(), corner, corner);
    ring += QRect(whole.left(), whole.bottom() - corner + 1, corner, corner);
    ring += QRect(whole.right() - corner + 1, whole.bottom() - corner + 1, corner, corner);
    return ring & whole;
}

void AnimatedBorderFrame::paintEvent(QPaintEvent *event)
{
    // The base class's frame shape is deliberately not drawn: the border below replaces it.
    const int w = width();
    const int h = height();
    const int b = border_width;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Away from the ring the panel covers every pixel whole, and nothing else is drawn there:
    // a repaint that lies there (a spark passing behind the panel) is the panel's colour laid
    // over what is beneath, which a plain fill gives pixel for pixel without building the
    // rounded outline and the turning border. On a scaled device the pixels of a repainted
    // region need not line up with the widget's, so there the outline is always drawn.
    const QTransform to_device = painter.deviceTransform();
    const bool whole_pixels = to_device.type() <= QTransform::TxTranslate && to_device.dx() == std::round(to_device.dx())
        && to_device.dy() == std::round(to_device.dy());
    if (whole_pixels && !event->region().intersects(border_ring())) {
        for (const QRect &piece : event->region())
            painter.fillRect(piece, QColor(0, 0, 0, panel_alpha));
        return;
    }

    QPainterPath panel;
    panel.addRoundedRect(QRectF(b, b, w - 2 * b, h - 2 * b), corner_radius, corner_radius);
    painter.fillPath(panel, QColor(0, 0, 0, panel_alpha));

    // Exact halves: with an odd size the pattern turns around a half pixel.
    QConicalGradient gradient(w / 2.0, h / 2.0, angle);
    gradient.setColorAt(0.0, QColor(255, 69, 0));
    gradient.setColorAt(0.25, QColor(255, 140, 0));
    gradient.setColorAt(0.5, QColor(255, 69, 0));
    gradient.setColorAt(0.75, QColor(200, 30, 0));
    gradient.setColorAt(1.0, QColor(255, 69, 0));

    painter.setPen(QPen(QBrush(gradient), b));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(b / 2, b / 2, w - b, h - b), corner_radius, corner_radius);
}
