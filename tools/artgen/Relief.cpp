/*
 * Shades a height map by comparing the surface normal at a pixel with two unit directions fixed in
 * the constructor.
 */
#include "Relief.h"

#include <algorithm>
#include <cmath>
#include <utility>

Relief::Relief(Field height, float relief_depth)
    : surface(std::move(height))
    , depth(relief_depth)
    , toward_light(QVector3D(-0.45f, -0.75f, 0.85f).normalized())
    , halfway((toward_light + QVector3D(0.0f, 0.0f, 1.0f)).normalized())
{
}

float Relief::light(int x, int y) const
{
    const QVector3D n = surface.normal(x, y, depth);
    // Dividing by the light's z makes an upright normal (0, 0, 1) give exactly 1.
    return std::max(0.0f, QVector3D::dotProduct(n, toward_light)) / toward_light.z();
}

float Relief::specular(int x, int y, float shininess) const
{
    const QVector3D n = surface.normal(x, y, depth);
    return std::pow(std::max(0.0f, QVector3D::dotProduct(n, halfway)), shininess);
}
