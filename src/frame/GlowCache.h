#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>
#include <tuple>
#include <vector>

// The blurs of a window's glows, each kept for its look and coverage (all that decides what the
// plain drop shadow draws but the widget's colours): a look that comes back finds its blur.
class GlowCache final
{
public:
    struct Key
    {
        QRect area; // the glow's bounding rectangle on the device
        qreal device_pixel_ratio;
        QRgb colour;
        qreal blur_radius;
        QPointF offset;
        quint64 coverage; // a hash of the alpha of the widget's picture

        auto look() const { return std::tie(area, device_pixel_ratio, colour, blur_radius, offset); }
        bool operator==(const Key &o) const { return look() == o.look() && coverage == o.coverage; }
    };

    // What the plain effect draws: its blur, then the widget's picture over it at `picture_at`.
    struct Blur
    {
        QImage image; // a tinted glow keeps only its alpha (Format_Alpha8)
        QRectF target, source, picture_at;
    };

    // What is kept for the look of `key`, with the coverage it was made for; null for none.
    const std::pair<Key, Blur> *find(const Key &key) const
    {
        const auto kept = kept_for(key);
        return kept == blurs.end() ? nullptr : &*kept;
    }

    // Keeps one coverage per look: a widget that changed (a new status line) has no more use for
    // what it showed before. Looks are few (a window's glows, a pulse's radii); 48 bound them.
    const std::pair<Key, Blur> &keep(const Key &key, Blur blur)
    {
        if (const auto kept = kept_for(key); kept != blurs.end())
            blurs.erase(kept);
        else if (blurs.size() >= 48)
            blurs.erase(blurs.begin());
        blurs.emplace_back(key, std::move(blur));
        return blurs.back();
    }

private:
    using Blurs = std::vector<std::pair<Key, Blur>>;

    Blurs::const_iterator kept_for(const Key &key) const
    {
        return std::find_if(blurs.begin(), blurs.end(), [&](const auto &b) { return b.first.look() == key.look(); });
    }

    Blurs blurs;
};
