#pragma once

#include "Field.h"

#include <QVector3D>

// Lighting of a height map by one light from the upper left, the way the launcher's pictures
// are lit throughout, so that bevels on the frame, the logo and the buttons agree.
class Relief final
{
public:
    Relief(Field height, float depth);

    // Diffuse light relative to a flat face: 1 on flat ground, toward 2 on slopes that face the
    // light, toward 0 on slopes that turn away from it.
    float light(int x, int y) const;
    // Specular glint in [0, 1]; a higher shininess gives a smaller, sharper glint.
    float specular(int x, int y, float shininess) const;

private:
    Field surface;
    float depth;
    QVector3D toward_light;
    QVector3D halfway;
};
