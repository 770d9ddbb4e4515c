#include "BackgroundWidget.h"

#include "FrameClock.h"
#include "Looks.h"
#include "ResourcePath.h"
#include "WindowRepaint.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {
constexpr int tick_interval_ms = 40;
constexpr std::size_t max_particles = 80;
constexpr double spawn_chance_threshold = 0.5;
constexpr double band_width_share = 0.35;

struct SpawnKind
{
    double height_share;
    FireParticle::Direction direction;
};
// Rising from the lower part, rising from the middle, falling from the upper part.
constexpr SpawnKind spawn_kinds[] = {
    {0.85, FireParticle::Direction::up},
    {0.6, FireParticle::Direction::up},
    {0.15, FireParticle::Direction::down},
};
constexpr int spawn_kind_count = int(sizeof(spawn_kinds) / sizeof(spawn_kinds[0]));

// Halves rounded toward minus infinity, so an odd excess crops the left or top one pixel more.
int floor_half(int value)
{
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}
} // namespace

BackgroundWidget::BackgroundWidget(QWidget *parent, RandomSource random)
    : QWidget(parent)
    , random(or_process_random_source(std::move(random)))
    , bg_image(find_background())
{
    setAttribute(Qt::WA_TranslucentBackground);
    FrameClock::animate(this, tick_interval_ms, [this] { return advance(); });
}

QPixmap BackgroundWidget::find_background()
{
    for (const char *name : {"background.png", "background.jpg", "background.tga"}) {
        const QString path = get_resource_path(QLatin1String(name));
        if (!QFileInfo::exists(path))
            continue;
        QPixmap picture(path);
        if (!picture.isNull())
            return picture;
    }
    return {};
}

void BackgroundWidget::update_particles()
{
    WindowRepaint::request(this, advance());
}

QRegion BackgroundWidget::advance()
{
    const int w = width();
    const int h = height();
    // Where each particle is painted now; a particle moves less than its glow is wide, so where
    // it was and where it will be make one rectangle.
    std::vector<QRect> before;
    before.reserve(particles.size());
    for (const FireParticle &particle : particles)
        before.push_back(painted_bounds(particle));

    if (particles.size() < max_particles && random() > spawn_chance_threshold) {
        const double centre = w / 2.0;
        const double band = band_width_share * w;
        const double x = draw_uniform(random, centre - band / 2.0, centre + band / 2.0);
        const int kind = std::min(int(random() * spawn_kind_count), spawn_kind_count - 1);
        const SpawnKind &spawn = spawn_kinds[kind];
        particles.emplace_back(x, spawn.height_share * h, h, spawn.direction, random);
    }

    // Update, test and compact in one pass, oldest first.
    std::vector<QRect> dirty;
    dirty.reserve(particles.size());
    auto kept = particles.begin();
    for (auto it = particles.begin(); it != particles.end(); ++it) {
        const std::size_t index = std::size_t(it - particles.begin());
        const QRect was = index < before.size() ? before[index] : QRect();
        it->update();
        if (it->is_dead()) {
            dirty.push_back(was);
            continue;
        }
        dirty.push_back(was | painted_bounds(*it));
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    particles.erase(kept, particles.end());

    // Only where a particle was or now is can the picture have changed.
    return united(dirty.data(), dirty.size());
}

QRegion BackgroundWidget::united(const QRect *rects, std::size_t count)
{
    // Halves joined pairwise: adding rectangles one by one to a growing region costs the square
    // of their number.
    if (count == 0)
        return {};
    if (count == 1)
        return QRegion(rects[0]);
    const std::size_t half = count / 2;
    return united(rects, half) | united(rects + half, count - half);
}

QRect BackgroundWidget::painted_bounds(const FireParticle &particle)
{
    const double radius = looks::spark(particle.size, particle.color_phase, particle.opacity).glow_radius;
    return QRectF(particle.x - radius, particle.y - radius, 2 * radius, 2 * radius)
        .toAlignedRect()
        .adjusted(-antialias_margin, -antialias_margin, antialias_margin, antialias_margin);
}

void BackgroundWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    make_backdrop(std::max<qreal>(1, devicePixelRatioF()));
}

void BackgroundWidget::make_backdrop(qreal ratio)
{
    const QSize area = size();
    if (area.isEmpty()) {
        backdrop = QPixmap();
        return;
    }
    // Made at the device's resolution, so that it shows sharp at every scale: the toolkit would
    // enlarge a picture made at the logical size without smoothing it.
    const QSize device_area = area * ratio;
    if (!bg_image.isNull()) {
        // The cover and crop rule, applied to the device pixels.
        const QPixmap covering = bg_image.scaled(device_area, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        backdrop = covering.copy(QRect(QPoint(-floor_half(device_area.width() - covering.width()),
                                              -floor_half(device_area.height() - covering.height())),
                                       device_area));
        backdrop.setDevicePixelRatio(ratio);
        return;
    }
    QLinearGradient gradient(0, 0, area.width(), area.height());
    gradient.setColorAt(0.0, QColor(40, 10, 0));
    gradient.setColorAt(0.3, QColor(60, 20, 5));
    gradient.setColorAt(0.7, QColor(30, 8, 0));
    gradient.setColorAt(1.0, QColor(20, 5, 0));
    backdrop = QPixmap(device_area);
    backdrop.setDevicePixelRatio(ratio);
    QPainter painter(&backdrop);
    painter.fillRect(backdrop.rect(), gradient);
}

void BackgroundWidget::paintEvent(QPaintEvent *event)
{
    // At a fractional scale the region arrives rounded to logical pixels, while the painter is
    // clipped to the device pixels it came from, which can reach a pixel further: drawing a pixel
    // more all round covers them, and the clip keeps everything else as it is.
    const QRect area = event->rect().adjusted(-1, -1, 1, 1) & rect();
    QPainter painter(this);

    // Where the widget is painted at another resolution than it was sized for (moved to another
    // screen, or rendered into a picture), the backdrop follows the device. The painter scales by
    // the device's ratio only where it exceeds 1.
    const qreal device_ratio = std::max<qreal>(1, painter.paintEngine()->paintDevice()->devicePixelRatioF());
    if (!backdrop.isNull() && !qFuzzyCompare(backdrop.devicePixelRatioF(), device_ratio))
        make_backdrop(device_ratio);
    if (!backdrop.isNull()) {
        const qreal ratio = backdrop.devicePixelRatioF();
        painter.drawPixmap(QRectF(area), backdrop, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
    // Only the particles are antialiased: the backdrop is copied whole pixels to whole pixels, and an
    // antialiased copy would blend its edge pixels, where a repaint starts between two device
    // pixels, with what the last frame left there.
    painter.setRenderHint(QPainter::Antialiasing);

    // A particle outside the repainted region would be clipped away whole: skip drawing it. Where
    // a frame's border or a glow is repainted, the region is a few thin pieces whose bounding
    // rectangle holds most of the particles.
    const QRegion region = event->region();
    for (const FireParticle &particle : particles) {
        if (region.intersects(painted_bounds(particle).adjusted(-1, -1, 1, 1)))
            paint_particle(painter, particle, area);
    }
}

void BackgroundWidget::paint_particle(QPainter &painter, const FireParticle &particle, const QRect &area)
{
    const QPointF centre(particle.x, particle.y);
    const SparkLook look = looks::spark(particle.size, particle.color_phase, particle.opacity);
    // The painter of a paint event never turns: a glow the painter cannot take is left out.
    glow.draw(painter, centre, look.glow_radius, look.inner, look.middle, area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(look.core));
    painter.drawEllipse(centre, look.core_radius, look.core_radius);
}
