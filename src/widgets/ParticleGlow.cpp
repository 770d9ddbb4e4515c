#include "ParticleGlow.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The gradient in units where the radius is 2: the inner stop's share falls from 1 at the centre
// to 0 halfway out (u = 1), the middle stop's rises to 1 there and falls back to 0 on the rim
// (u = 2), as the toolkit interpolates premultiplied stops. A rim pixel is scaled by the share of
// it inside the circle, as an antialiased fill does. Channels round to nearest.
constexpr float halfway = 1;
constexpr float rim = 2;
constexpr float rounding = 0.5f;

struct Stops
{
    float inner[4]; // alpha, red, green, blue, premultiplied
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

// One row: pixel i lies at `dx0 + i * step` across and `dy` down from the centre, in those units;
// `half_reach` is the radius in device pixels over 2. Four pixels at a time where SSE2 is there.
void fill_row(QRgb *line, int count, float dx0, float step, float dy, float half_reach, const Stops &stops)
{
    int i = 0;
    const float dy2 = dy * dy;
#ifdef __SSE2__
    const __m128 one = _mm_set1_ps(halfway), two = _mm_set1_ps(rim), zero = _mm_setzero_ps(),
                 half = _mm_set1_ps(rounding), sign = _mm_set1_ps(-0.0f), reaches = _mm_set1_ps(half_reach);
    for (; i + 4 <= count; i += 4) {
        const __m128 lane = _mm_add_ps(_mm_set1_ps(float(i)), _mm_set_ps(3, 2, 1, 0));
        const __m128 dx = _mm_add_ps(_mm_set1_ps(dx0), _mm_mul_ps(lane, _mm_set1_ps(step)));
        const __m128 u = _mm_min_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy2))), two);
        const __m128 inside =
            _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(two, u), reaches), half), zero), one);
        const __m128 inner_share = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, u), zero), inside);
        const __m128 middle_share = _mm_mul_ps(_mm_sub_ps(one, _mm_andnot_ps(sign, _mm_sub_ps(one, u))), inside);
        __m128i packed = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(stops.inner[c]), inner_share),
                                                       _mm_mul_ps(_mm_set1_ps(stops.middle[c]), middle_share)), half);
            packed = _mm_or_si128(_mm_slli_epi32(packed, 8), _mm_cvttps_epi32(value));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + i), packed);
    }
#endif
    for (; i < count; ++i) {
        const float dx = dx0 + float(i) * step;
        const float u = std::min(std::sqrt(dx * dx + dy2), rim);
        const float inside = std::clamp((rim - u) * half_reach + rounding, 0.0f, 1.0f);
        const float inner_share = std::max(halfway - u, 0.0f) * inside;
        const float middle_share = (halfway - std::abs(halfway - u)) * inside;
        QRgb pixel = 0;
        for (int c = 0; c < 4; ++c)
            pixel = (pixel << 8) | uint(stops.inner[c] * inner_share + stops.middle[c] * middle_share + rounding);
        line[i] = pixel;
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

    // In device pixels relative to the shift, where pixel (i, j) has its centre at (i + 0.5, j + 0.5).
    const QPointF at = to_device.map(centre) - QPointF(shift.dx(), shift.dy());
    const double reach = radius * scale;
    const QPoint first(int(std::floor(at.x() - reach)), int(std::floor(at.y() - reach)));
    const QPoint past(int(std::ceil(at.x() + reach)), int(std::ceil(at.y() + reach)));
    const QRect area = QRect(first, past - QPoint(1, 1))
        & to_device.mapRect(limit).translated(-shift.dx(), -shift.dy()).toAlignedRect();
    if (!area.isEmpty()) {
        if (scratch.width() < area.width() || scratch.height() < area.height())
            scratch = QImage(std::max(scratch.width(), area.width()), std::max(scratch.height(), area.height()),
                             QImage::Format_ARGB32_Premultiplied);
        const Stops stops = premultiplied(inner, middle);
        const double unit = rim / reach; // device pixels to units where the radius is 2
        for (int j = 0; j < area.height(); ++j) {
            fill_row(reinterpret_cast<QRgb *>(scratch.scanLine(j)), area.width(),
                     float((area.left() + 0.5 - at.x()) * unit), float(unit),
                     float((area.top() + j + 0.5 - at.y()) * unit), float(reach / 2), stops);
        }
        painter.drawImage(area.topLeft(), scratch, QRect(QPoint(0, 0), area.size()));
    }
    painter.setWorldTransform(logical);
    return true;
}
