#include "ImageProgressBar.h"

#include "DevicePicture.h"
#include "FrameClock.h"
#include "WindowRepaint.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int tick_ms = 30;
constexpr int step_per_tick = 2;
constexpr int minimum_value = 0;
constexpr int maximum_value = 100;

} // namespace

ImageProgressBar::ImageProgressBar(QWidget *parent)
    : QWidget(parent)
{
    // Missing pictures load as null pixmaps and simply show less; without the empty bar the
    // widget collapses to 0 x 0.
    empty_pixmap = load_device_picture(QStringLiteral("ui/progress_bar_empty.png"), devicePixelRatioF());
    full_pixmap = load_device_picture(QStringLiteral("ui/progress_bar_full.png"), devicePixelRatioF());
    // devicePixelRatio(), not the paint device's F variant: a null pixmap answers 1 there, not 0.
    setFixedSize(empty_pixmap.size() / empty_pixmap.devicePixelRatio());
    FrameClock::animate(this, tick_ms, [this] { return glide(); });
}

void ImageProgressBar::setValue(int value)
{
    _target_value = std::clamp(value, minimum_value, maximum_value);
}

int ImageProgressBar::value() const
{
    return _value;
}

void ImageProgressBar::animate()
{
    WindowRepaint::request(this, glide());
}

QRegion ImageProgressBar::glide()
{
    // The clock never stops, so an idle tick must cost nothing: nothing changes unless the shown
    // value moves.
    if (_value == _target_value)
        return {};
    _value = _value < _target_value ? std::min(_value + step_per_tick, _target_value)
                                    : std::max(_value - step_per_tick, _target_value);
    return rect();
}

void ImageProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, empty_pixmap);

    if (_value > 0) {
        // A fraction of the width, truncated last. Integer arithmetic would differ by a pixel
        // where the fraction is inexact in binary: 29 % of 100 pixels fills 28 of them.
        const int fill_width = static_cast<int>(_value / 100.0 * width());
        painter.setClipRect(0, 0, fill_width, height());
        painter.drawPixmap(0, 0, full_pixmap);
        painter.setClipping(false);
    }

    painter.setFont(label_font);
    const QString text = QString::number(_value) + QLatin1Char('%');
    painter.setPen(QColor(0, 0, 0, 150));
    painter.drawText(rect().translated(1, 1), Qt::AlignCenter, text);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(rect(), Qt::AlignCenter, text);
}
