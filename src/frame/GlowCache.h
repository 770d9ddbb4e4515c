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
    // Where the glow lies on the device, the device's pixel ratio, the colour, blur radius and offset.
    using Look = std::tuple<QRect, qreal, QRgb, qreal, QPointF>;

    // What the plain effect draws, each picture whole: its blur, then the widget's picture.
    struct Blur
    {
        QImage image; // a tinted glow keeps only its alpha (Format_Alpha8)
        QRectF target, picture_at;
    };

    struct Entry
    {
        Look look;
        quint64 coverage; // a hash of the alpha of the widget's picture
        Blur blur;
    };

    // What is kept for `look`, with the coverage it was made for; null for none.
    const Entry *find(const Look &look) const
    {
        const auto kept = kept_for(look);
        return kept == entries.end() ? nullptr : &*kept;
    }

    // Keeps one coverage per look: a widget that changed (a new status line) has no more use for
    // what it showed before. Looks are few (a window's glows, a pulse's radii); 48 bound them.
    const Entry &keep(Entry entry)
    {
        if (const auto kept = kept_for(entry.look); kept != entries.end())
            entries.erase(kept);
        else if (entries.size() >= 48)
            entries.erase(entries.begin());
        entries.push_back(std::move(entry));
        return entries.back();
    }

private:
    std::vector<Entry>::const_iterator kept_for(const Look &look) const
    {
        return std::find_if(entries.begin(), entries.end(), [&look](const Entry &e) { return e.look == look; });
    }

    std::vector<Entry> entries;
};
