#pragma once

#include <QFont>
#include <QString>

// The typefaces of the word marks. The display face is Linux Libertine (Bold), a free serif with
// classical capitals, from Debian's fonts-linuxlibertine package; it is loaded from its system path.
// Without that package the generator falls back on DejaVu Serif (fonts-dejavu-core), so it still
// runs everywhere, only with plainer lettering.
class FontBook final
{
public:
    FontBook();

    // Bold capitals for word marks, at a size in pixels with extra letter spacing in pixels.
    QFont display(qreal pixel_size, qreal letter_spacing = 0.0) const;
    // Whether the preferred display face was found.
    bool has_display_face() const { return !display_family.isEmpty(); }

private:
    QString display_family;
};
