/*
 * Rasterises paths into float masks and processes them as height maps or glows. A mask made by
 * coverage can be blurred into a new Field, then read for surface normals or turned into a
 * coloured image; these steps leave the source Field unchanged.
 */
#include "Field.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// One box pass along a line of `count` values `stride` apart, edges held at their end values.
void box_line(const float *in, float *out, int count, int stride, int radius)
{
    // in and out must be separate buffers, since the running sum rereads input values behind the
    // position already written.
    const float scale = 1.0f / float(2 * radius + 1);
    const auto sample = [&](int i) { return in[std::ptrdiff_t(std::clamp(i, 0, count - 1)) * stride]; };
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        sum += sample(i);
    for (int i = 0; i < count; ++i) {
        out[std::ptrdiff_t(i) * stride] = sum * scale;
        // Sliding the window costs the same for any radius: with radius 1, moving from i = 4 to 5
        // adds value 6 and drops value 3.
        sum += sample(i + radius + 1) - sample(i - radius);
    }
}

} // namespace

Field::Field(int width, int height, float fill)
    : w(width)
    , h(height)
    , values(std::size_t(width) * std::size_t(height), fill)
{
}

Field Field::coverage(const QPainterPath &path, QSize size)
{
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::white);
    }
    Field field(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            field(x, y) = float(qAlpha(line[x])) / 255.0f;
    }
    return field;
}

float Field::clamped(int x, int y) const
{
    return (*this)(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
}

Field Field::blurred(int radius) const
{
    Field result = *this;
    if (radius <= 0 || w == 0 || h == 0)
        return result;
    Field scratch(w, h);
    // Rows go from result to scratch and columns back again, so each pass ends with its output in
    // result.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            box_line(&result(0, y), &scratch(0, y), w, 1, radius);
        for (int x = 0; x < w; ++x)
            box_line(&scratch(x, 0), &result(x, 0), h, w, radius);
    }
    return result;
}

QVector3D Field::normal(int x, int y, float depth) const
{
    // The neighbours are two pixels apart, hence the factor 0.5. On the border the clamped read
    // repeats the edge value, which halves a steady slope there.
    const float dx = (clamped(x + 1, y) - clamped(x - 1, y)) * 0.5f * depth;
    const float dy = (clamped(x, y + 1) - clamped(x, y - 1)) * 0.5f * depth;
    return QVector3D(-dx, -dy, 1.0f).normalized();
}

QImage Field::tinted(QRgb colour, float opacity) const
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Clamping comes after the opacity, so 0.5 at opacity 1.4 gives 0.7 and an alpha of
            // 179.
            const int alpha = int(std::clamp((*this)(x, y) * opacity, 0.0f, 1.0f) * 255.0f + 0.5f);
            line[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
        }
    }
    return image;
}
