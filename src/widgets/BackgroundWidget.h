#pragma once

#include "FireParticle.h"
#include "ParticleGlow.h"
#include "RandomSource.h"

#include <QPixmap>
#include <QRegion>
#include <QPoint>
#include <QWidget>

#include <vector>

// The bottom layer of the launcher window: the background picture (or a dark gradient when
// there is none) with a stream of glowing fire particles over it, animated by its window's clock.
class BackgroundWidget final : public QWidget
{
    Q_OBJECT

public:
    // `random` feeds the particle animation; the process's generator when none is given.
    explicit BackgroundWidget(QWidget *parent = nullptr, RandomSource random = {});

    const std::vector<FireParticle> &live_particles() const { return particles; }
    const QPixmap &background_picture() const { return bg_image; }

public slots:
    // One animation tick: maybe spawn a particle, advance all, retire the dead, repaint.
    void update_particles();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Spawns, advances and retires particles; returns where the picture changed.
    QRegion advance();
    static QPixmap find_background();
    // Every pixel a particle's painting can touch, antialiasing included.
    static QRect painted_bounds(const FireParticle &particle);
    static QRegion united(const QRect *rects, std::size_t count);
    void paint_particle(QPainter &painter, const FireParticle &particle, const QRect &area);
    void make_backdrop(qreal ratio);

    RandomSource random;
    QPixmap bg_image;
    std::vector<FireParticle> particles;

    // The scaled and cropped picture, or the gradient, rendered in device pixels for the current
    // size in resizeEvent: painting only copies from it. A gradient filled over a part of the
    // widget can differ in the last bit from the same gradient filled over the whole, so partial
    // repaints copy instead of refilling.
    QPixmap backdrop;

    ParticleGlow glow;
};
