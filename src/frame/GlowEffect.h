#pragma once

#include "GlowCache.h"
#include "Looks.h"

#include <QGraphicsDropShadowEffect>

#include <optional>

class QWidget;

// A glow: the plain drop shadow's pixels, blurred only for a new look or coverage. Made with the
// glowing widget as its parent, it keeps its blurs in the window's one cache, renders the widget
// again only where a repaint may show a change of it, and in a window's repaint draws only what
// that repaint covers, never over pixels that already hold it (WindowRepaint).
class GlowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT

public:
    explicit GlowEffect(QObject *parent = nullptr);

    // Gives `widget` a new glow of `look` in place of the one it had, which is deleted.
    static GlowEffect *give(QWidget *widget, const GlowLook &look);

    // Shows `look` on a glow that changes it often: the colour tints the radius's kept blur, made
    // in white (color() stays white). A new radius repaints only the glow's old and new areas,
    // which the caller's tick returns, where the toolkit would repaint the whole parent.
    void pulse(const GlowLook &look);
    QColor glow_colour() const { return tint ? QColor::fromRgba(*tint) : color(); }

    // How many times the glow has been blurred: once per new look or coverage, not per repaint.
    int blur_count() const { return blurs; }

protected:
    void draw(QPainter *painter) override;

private:
    QWidget *glowing_widget() const;
    // Renders the widget and finds or makes the blur of `look` for the rendering's coverage.
    bool render(const GlowCache::Look &look, GlowCache &cache);
    // Runs the plain effect into `blur`; returns the widget's picture it drew.
    QImage record(GlowCache::Blur &blur);

    std::optional<GlowCache::Entry> shown; // the look, coverage and blur last drawn
    QImage picture; // the widget as last rendered
    std::optional<QRgb> tint;
    QImage tinted; // the blur in the tint, made when first drawn
    int blurs = 0;
};
