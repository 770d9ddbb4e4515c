#pragma once

#include <QImage>
#include <QVector3D>

#include <vector>

class QPainterPath;

// A grid of floats the size of a picture: a coverage mask, a height map for embossing, or a glow
// strength. Blurring and lighting happen here rather than on 8-bit pixels to avoid banding.
class Field final
{
public:
    Field(int width, int height, float fill = 0.0f);

    // The antialiased coverage of a path, 0 outside and 1 inside.
    static Field coverage(const QPainterPath &path, QSize size);

    int width() const { return w; }
    int height() const { return h; }
    float operator()(int x, int y) const { return values[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    float &operator()(int x, int y) { return values[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    // Reads past the border return the nearest edge value.
    float clamped(int x, int y) const;

    // Three box passes, close to a Gaussian of deviation `radius`.
    Field blurred(int radius) const;
    // The unit normal of the field seen as a height map; `depth` scales its slopes.
    QVector3D normal(int x, int y, float depth) const;

    // An image of the given colour whose alpha is this field (clamped to [0, 1]) times `opacity`.
    QImage tinted(QRgb colour, float opacity = 1.0f) const;

private:
    int w;
    int h;
    std::vector<float> values;
};
