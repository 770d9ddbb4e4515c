/*
 * Paints a sample window into one image, from back to front: desktop, background, particles, logo,
 * subtitle, status panel, progress bar, buttons and footer. compose_preview owns the image and
 * hands one painter to the helpers, which take their positions from the layout constants or from
 * the caller. Pen, brush and font carry over from one helper to the next, so each step sets what
 * it needs, and moving a step can change how a later one looks.
 */
#include "Preview.h"

#include "Drawing.h"
#include "Layout.h"
#include "Noise.h"
#include "Palette.h"

#include <QConicalGradient>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using namespace drawing;

// A drop-shadow glow with offset (0, 0), as the window's glows are.
void draw_glowing(QPainter &painter, const QImage &picture, QPoint at, QRgb colour, int blur, qreal opacity = 1.0)
{
    // The field is larger than the picture by twice the blur on each side, which leaves the glow
    // room to spread: a blur of 40 adds 80 pixels all round.
    Field alpha(picture.width() + 4 * blur, picture.height() + 4 * blur);
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            alpha(x + 2 * blur, y + 2 * blur) = float(qAlpha(source.pixel(x, y))) / 255.0f;
    // The opacity applies to glow and picture alike, and is put back to 1.0 below so that later
    // drawing is not faded.
    painter.setOpacity(opacity);
    // Moving back by the margin lines the padded glow up with the picture. The colour's alpha is
    // passed on as a fraction, so 180 becomes about 0.71.
    painter.drawImage(at - QPoint(2 * blur, 2 * blur), alpha.blurred(blur / 3).tinted(colour, float(qAlpha(colour)) / 255.0f));
    painter.drawImage(at, picture);
    painter.setOpacity(1.0);
}

void draw_desktop(QPainter &painter, QSize size)
{
    QLinearGradient sky(0.0, 0.0, size.width(), size.height());
    sky.setColorAt(0.0, QColor(58, 86, 120));
    sky.setColorAt(1.0, QColor(150, 170, 190));
    painter.fillRect(QRect(QPoint(0, 0), size), sky);
    painter.setPen(QColor(255, 255, 255, 40));
    for (int x = 0; x < size.width(); x += 64)
        painter.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 64)
        painter.drawLine(0, y, size.width(), y);
}

void draw_particles(QPainter &painter)
{
    // The fixed seed puts the particles in the same places on each run.
    const Noise scatter(0x9a271c1e);
    for (int i = 0; i < 48; ++i) {
        // The 0.5 keeps the samples off the lattice points, where the noise is zero and u would be
        // exactly 0.5.
        const float u = scatter.fbm(float(i) * 3.1f, 0.5f, 1);
        const float w = scatter.fbm(0.5f, float(i) * 2.7f, 1);
        // Stretches the middle of the noise range over the band: 0.3 lands on the left edge, 0.5
        // in the centre and 0.7 on the right edge. Values beyond those land outside the band.
        const qreal x = layout::particle_band_left + (layout::particle_band_right - layout::particle_band_left) * ((u - 0.3) / 0.4);
        const int kind = i % 3;
        const qreal start = kind == 0 ? layout::particles_rise_low : kind == 1 ? layout::particles_rise_middle : layout::particles_fall_top;
        // Since y grows downward, the first two kinds rise and the third falls. With w at 0.5 a
        // particle is 150 pixels from its start, has size 5 and an opacity of 0.54, so those
        // farther along are larger and fainter.
        const qreal travel = 300.0 * w * (kind == 2 ? 1.0 : -1.0);
        const qreal y = start + travel;
        const qreal size = 2.0 + 6.0 * w;
        const qreal opacity = 0.9 * (1.0 - w * 0.8);
        const QColor colour(255, 100 + int(150 * u), int(50 * u));
        QRadialGradient glow(QPointF(x, y), 3.0 * size);
        QColor inner = colour;
        inner.setAlpha(int(255 * opacity * 0.6));
        QColor middle = colour;
        middle.setAlpha(int(100 * opacity));
        QColor outer = colour;
        // The rim keeps the colour and drops just the alpha, so the glow fades out exactly at the
        // edge of the ellipse drawn below.
        outer.setAlpha(0);
        glow.setColorAt(0.0, inner);
        glow.setColorAt(0.5, middle);
        glow.setColorAt(1.0, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(x, y), 3.0 * size, 3.0 * size);
        painter.setBrush(QColor(255, 200, 100, int(255 * opacity)));
        painter.drawEllipse(QPointF(x, y), 0.5 * size, 0.5 * size);
    }
}

void draw_status_panel(QPainter &painter)
{
    const QRectF frame = layout::status_frame;
    QPainterPath panel;
    panel.addRoundedRect(frame.adjusted(3, 3, -3, -3), 15, 15);
    painter.fillPath(panel, QColor(0, 0, 0, 120));
    // The sweep starts at 40 degrees, and its first and last stops share a colour so that no seam
    // shows where they meet.
    QConicalGradient border(frame.center(), 40);
    border.setColorAt(0.0, QColor(255, 69, 0));
    border.setColorAt(0.25, QColor(255, 140, 0));
    border.setColorAt(0.5, QColor(255, 69, 0));
    border.setColorAt(0.75, QColor(200, 30, 0));
    border.setColorAt(1.0, QColor(255, 69, 0));
    // The particles leave a solid brush behind, which would fill the outline. The log outline and
    // the window buttons also rely on the brush staying off from here on.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(border), 3));
    painter.drawRoundedRect(QRectF(frame.x() + 1, frame.y() + 1, frame.width() - 3, frame.height() - 3), 15, 15);

    QFont status(QStringLiteral("DejaVu Sans"));
    status.setPixelSize(18);
    status.setBold(true);
    status.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    painter.setFont(status);
    painter.setPen(QColor(0xff, 0x88, 0x00));
    painter.drawText(layout::status_text, Qt::AlignCenter, QString::fromUtf8("UPDATE REQUIRED \u2022 12 FILES"));

    QPainterPath log;
    log.addRoundedRect(QRectF(layout::log_view), 10, 10);
    painter.fillPath(log, QColor(0, 0, 0, 153));
    painter.setPen(QPen(QColor(255, 100, 0, 77), 1));
    painter.drawPath(log);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    painter.setFont(mono);
    painter.setPen(QColor(0xff, 0xaa, 0x44));
    painter.drawText(QRectF(layout::log_view).adjusted(13, 13, -13, -4), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("* data/textures/terrain_07.pak"));
}

void draw_progress(QPainter &painter, const PreviewPictures &pictures, int percent)
{
    const QPoint at = layout::progress_bar;
    painter.drawImage(at, pictures.bar_empty);
    // Dividing by 100.0 avoids integer division, and the result is cut to whole pixels: at 62
    // percent a bar 500 pixels wide shows 310.
    const int fill = int(percent / 100.0 * pictures.bar_empty.width());
    painter.save();
    // Clipping, rather than scaling, keeps the full picture aligned with the empty one. The
    // restore lifts the clip again before the percentage is written, or the text would be cut off
    // at the fill.
    painter.setClipRect(QRect(at, QSize(fill, pictures.bar_empty.height())));
    painter.drawImage(at, pictures.bar_full);
    painter.restore();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    font.setBold(true);
    painter.setFont(font);
    const QRect rect(at, pictures.bar_empty.size());
    const QString text = QString::number(percent) + QLatin1Char('%');
    // A dark copy one pixel down and to the right goes first, as a shadow under the white text.
    painter.setPen(QColor(0, 0, 0, 150));
    painter.drawText(rect.translated(1, 1), Qt::AlignCenter, text);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(rect, Qt::AlignCenter, text);
}

void draw_window_buttons(QPainter &painter)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    const std::pair<QRect, QString> buttons[] = {{layout::minimise_button, QString::fromUtf8("\u2500")},
                                                 {layout::close_button, QString::fromUtf8("\u2715")}};
    for (const auto &[rect, text] : buttons) {
        QPainterPath shape;
        // The outline is 2 pixels wide and centred on its path, so an inset of 1 keeps it inside
        // the button's rectangle.
        shape.addRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 10, 10);
        painter.fillPath(shape, QColor(0, 0, 0, 128));
        painter.setPen(QPen(QColor(255, 100, 0, 128), 2));
        painter.drawPath(shape);
        painter.setPen(QColor(0xff, 0x66, 0x00));
        painter.drawText(rect, Qt::AlignCenter, text);
    }
}

} // namespace

QImage compose_preview(const PreviewPictures &pictures)
{
    QImage preview(layout::window, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A new QImage has undefined pixels. The opaque desktop covers the whole image, so it has to
    // be painted before anything else.
    draw_desktop(painter, layout::window);
    painter.drawImage(0, 0, pictures.background);
    draw_particles(painter);

    // A null logo is skipped and the rest of the window is still drawn.
    if (!pictures.logo.isNull()) {
        const QImage logo = pictures.logo.scaledToHeight(220, Qt::SmoothTransformation);
        // Centres the logo by its scaled width: 400 pixels in a column of 600 leaves 100 on the
        // left.
        const QPoint at(layout::column.x() + (layout::column.width() - logo.width()) / 2, layout::logo_top);
        draw_glowing(painter, logo, at, qRgba(255, 100, 0, 180), 40);
    }

    QFont subtitle(QStringLiteral("DejaVu Serif"));
    subtitle.setPixelSize(18);
    subtitle.setItalic(true);
    subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    painter.setFont(subtitle);
    // Text is drawn with the pen, and the particles have switched it off, so a colour must be set
    // here.
    painter.setPen(QColor(178, 84, 21));
    painter.drawText(layout::subtitle, Qt::AlignCenter, QStringLiteral("THE LEGEND CONTINUES"));

    draw_status_panel(painter);
    draw_progress(painter, pictures, 62);

    draw_glowing(painter, pictures.update_button, layout::update_button, qRgba(255, 100, 0, 120), 15, 0.9);
    draw_glowing(painter, pictures.config_button, layout::config_button, qRgba(255, 100, 0, 120), 15, 0.9);
    draw_glowing(painter, pictures.play_button, layout::play_button, qRgba(255, 150, 50, 200), 30, 1.0);

    QFont footer(QStringLiteral("DejaVu Sans"));
    footer.setPixelSize(14);
    painter.setFont(footer);
    painter.setPen(QColor(0xaa, 0x66, 0x00));
    painter.drawText(layout::footer, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("quorvane.example"));
    painter.drawText(layout::footer, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("v3.0.0 | TARVIS Edition"));

    draw_window_buttons(painter);
    return preview;
}
