#pragma once

#include <QColor>

#include <initializer_list>
#include <utility>
#include <vector>

// A colour gradient over [0, 1] that can be sampled per pixel (QGradient only paints).
class ColorRamp final
{
public:
    ColorRamp(std::initializer_list<std::pair<float, QRgb>> stops);

    // Linear blend between the two stops around t; t is clamped to [0, 1].
    QRgb at(float t) const;

private:
    std::vector<std::pair<float, QRgb>> stops;
};
