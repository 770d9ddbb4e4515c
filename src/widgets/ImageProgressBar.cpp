#include "ImageProgressBar.h"

#include "DevicePicture.h"
#include "FrameClock.h"
#include "WindowRepaint.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int tick_ms = 30;
constexpr int step_per_tick = 2;
constexpr int minimum_value = 0;
constexpr int maximum_value = 100;

} // namespace

ImageProgressBar::ImageProgressBar(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    // Missing pictures load as null pixmaps and simply show less; without the empty bar the
    // widget collapses to 0 x 0.
    empty_pixmap = load_device_picture(QStringLiteral("ui/progress_bar_empty.png"), devicePixelRatioF());
    full_pixmap = load_device_picture(QStringLiteral("ui/progress_bar_full.png"), devicePixelRatioF());
    // devicePixelRatio(), not the paint device's F variant: a null pixmap answers 1 there, not 0.
    setFixedSize(empty_pixmap.size() / empty_pixmap.devicePixelRatio());

    connect(timer, &QTimer::timeout, this, &ImageProgressBar::animate);
    timer->start(tick_ms);
}

void ImageProgressBar::follow(FrameClock &clock)
{
    clock.add(this, timer->interval(), [this] { animate(); });
    timer->stop();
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
    // The timer never stops, so an idle tick must cost nothing: repaint only when the shown
    // value moves.
    if (_value < _target_value) {
        _value = std::min(_value + step_per_tick, _target_value);
        WindowRepaint::request(this, rect());
    } else if (_value > _target_value) {
        _value = std::max(_value - step_per_tick, _target_value);
        WindowRepaint::request(this, rect());
    }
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
