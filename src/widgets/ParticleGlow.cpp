#include "ParticleGlow.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Premultiplied stops, and a pixel's value at `u` (0 at the centre, 1 halfway out, 2 on the rim
// and beyond): the inner stop's share falls from 1 to 0 over the inner half, the middle stop's
// rises to 1 there and falls back to 0 over the outer half, as the toolkit interpolates.
struct Stops
{
    float inner[4]; // alpha, red, green, blue
    float middle[4];
};

Stops premultiplied(QRgb inner, QRgb middle)
{
    Stops stops{};
    const QRgb colours[2] = {inner, middle};
    float *targets[2] = {stops.inner, stops.middle};
    for (int k = 0; k < 2; ++k) {
        const float alpha = float(qAlpha(colours[k]));
        targets[k][0] = alpha;
        targets[k][1] = qRed(colours[k]) * alpha / 255;
        targets[k][2] = qGreen(colours[k]) * alpha / 255;
        targets[k][3] = qBlue(colours[k]) * alpha / 255;
    }
    return stops;
}

// `half_reach` is the radius in device pixels over 2: the rim's pixels are only partly inside
// the circle, and the share of each that is inside scales it, as the toolkit's antialiased fill
// does.
QRgb pixel_at(const Stops &stops, float u, float half_reach)
{
    u = std::min(u, 2.0f);
    const float inside = std::clamp((2 - u) * half_reach + 0.5f, 0.0f, 1.0f);
    const float inner_share = std::max(1 - u, 0.0f) * inside;
    const float middle_share = (1 - std::abs(1 - u)) * inside;
    uint channels[4];
    for (int c = 0; c < 4; ++c)
        channels[c] = uint(stops.inner[c] * inner_share + stops.middle[c] * middle_share + 0.5f);
    return (channels[0] << 24) | (channels[1] << 16) | (channels[2] << 8) | channels[3];
}

// One row of the glow: pixel i has its centre at `dx0 + i * step` from the glow's centre
// horizontally and `dy` vertically, in units where the radius is 2 (so the distance is `u`).
void fill_row(QRgb *line, int count, float dx0, float step, float dy, float half_reach, const Stops &stops)
{
    int i = 0;
    const float dy2 = dy * dy;
#ifdef __SSE2__
    const __m128 one = _mm_set1_ps(1), two = _mm_set1_ps(2), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 inner[4], middle[4];
    for (int c = 0; c < 4; ++c) {
        inner[c] = _mm_set1_ps(stops.inner[c]);
        middle[c] = _mm_set1_ps(stops.middle[c]);
    }
    const __m128 lanes = _mm_set_ps(3, 2, 1, 0);
    const __m128 steps = _mm_set1_ps(step);
    const __m128 reaches = _mm_set1_ps(half_reach);
    for (; i + 4 <= count; i += 4) {
        const __m128 dx = _mm_add_ps(_mm_set1_ps(dx0), _mm_mul_ps(_mm_add_ps(_mm_set1_ps(float(i)), lanes), steps));
        __m128 u = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy2)));
        u = _mm_min_ps(u, two);
        const __m128 inside = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(two, u), reaches), half), zero), one);
        const __m128 inner_share = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, u), zero), inside);
        const __m128 middle_share = _mm_mul_ps(_mm_sub_ps(one, _mm_andnot_ps(sign, _mm_sub_ps(one, u))), inside);
        __m128i packed = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(inner[c], inner_share),
                                                       _mm_mul_ps(middle[c], middle_share)), half);
            packed = _mm_or_si128(_mm_slli_epi32(packed, 8), _mm_cvttps_epi32(value));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + i), packed);
    }
#endif
    for (; i < count; ++i) {
        const float dx = dx0 + float(i) * step;
        line[i] = pixel_at(stops, std::sqrt(dx * dx + dy2), half_reach);
    }
}

bool whole(double value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}
} // namespace

bool ParticleGlow::draw(QPainter &painter, const QPointF &centre, double radius, QRgb inner, QRgb middle,
                        const QRectF &limit)
{
    const QTransform logical = painter.worldTransform();
    const QTransform to_device = painter.deviceTransform();
    if (to_device.type() > QTransform::TxScale || !qFuzzyCompare(to_device.m11(), to_device.m22())
        || to_device.m11() <= 0 || radius <= 0)
        return false;
    const double scale = to_device.m11();

    // Drawn in device pixels: a world transform that undoes the device's scale leaves a shift.
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    const QTransform shift = painter.deviceTransform();
    if (shift.type() > QTransform::TxTranslate || !whole(shift.dx()) || !whole(shift.dy())) {
        painter.setWorldTransform(logical);
        return false;
    }

    // Everything below is in device pixels relative to the shift, where pixel (i, j) has its
    // centre at (i + 0.5, j + 0.5).
    const QPointF at = to_device.map(centre) - QPointF(shift.dx(), shift.dy());
    const double reach = radius * scale;
    const QPoint first(int(std::floor(at.x() - reach)), int(std::floor(at.y() - reach)));
    const QPoint past(int(std::ceil(at.x() + reach)), int(std::ceil(at.y() + reach)));
    const QRect circle(first, past - QPoint(1, 1));
    const QRect area = circle & to_device.mapRect(limit).translated(-shift.dx(), -shift.dy()).toAlignedRect();
    if (area.isEmpty()) {
        painter.setWorldTransform(logical);
        return true;
    }
    if (scratch.width() < area.width() || scratch.height() < area.height())
        scratch = QImage(std::max(scratch.width(), area.width()), std::max(scratch.height(), area.height()),
                         QImage::Format_ARGB32_Premultiplied);

    const Stops stops = premultiplied(inner, middle);
    const double unit = 2 / reach; // device pixels to units where the radius is 2
    for (int j = 0; j < area.height(); ++j) {
        fill_row(reinterpret_cast<QRgb *>(scratch.scanLine(j)), area.width(),
                 float((area.left() + 0.5 - at.x()) * unit), float(unit),
                 float((area.top() + j + 0.5 - at.y()) * unit), float(reach / 2), stops);
    }
    painter.drawImage(area.topLeft(), scratch, QRect(QPoint(0, 0), area.size()));
    painter.setWorldTransform(logical);
    return true;
}
