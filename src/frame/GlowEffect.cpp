#include "GlowEffect.h"

#include "WindowRepaint.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Takes down what the plain effect draws (its blur, then the widget's picture) instead of drawing it.
class Recorder final : public QPaintDevice, public QPaintEngine
{
public:
    Recorder(GlowCache::Blur &blur, QImage &picture)
        : QPaintEngine(AllFeatures)
        , blur(blur)
        , picture(picture)
    {
    }
    QPaintEngine *paintEngine() const override { return const_cast<Recorder *>(this); }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return User; }
    // Each picture is drawn whole, at a point.
    void drawPixmap(const QRectF &target, const QPixmap &pixmap, const QRectF &) override
    {
        blur.picture_at = target;
        picture = pixmap.toImage();
    }
    void drawImage(const QRectF &target, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
    {
        blur.image = image;
        blur.target = target;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return metric >= PdmDpiX ? 96 : 1 << 20;
        }
    }

private:
    GlowCache::Blur &blur;
    QImage &picture;
};

// A 64-bit FNV-1a hash of the picture's size and alpha, two pixels a step: what a blur is made of.
// Read in place from the 32-bit picture a widget renders into: converting a picture this large
// would be split over the toolkit's thread pool, and wake its threads at every tick of a pulse.
quint64 coverage_of(const QImage &rendered)
{
    const QImage picture = rendered.depth() == 32 ? rendered : rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    quint64 hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](quint64 value) { hash = (hash ^ value) * 0x100000001b3ULL; };
    mix(quint64(picture.width()) << 32 | quint64(picture.height()));
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *line = picture.constScanLine(y);
        for (int x = 0; x + 2 <= width; x += 2) {
            quint64 two;
            std::memcpy(&two, line + x * 4, 8);
            mix(two & 0xff000000ff000000ULL);
        }
        if (width % 2)
            mix(qAlpha(reinterpret_cast<const QRgb *>(line)[width - 1]));
    }
    return hash;
}

// A blur drawn in white, kept as its alpha alone, cropped to what it covers where laid unscaled.
void keep_as_mask(GlowCache::Blur &blur)
{
    QImage mask = blur.image.convertToFormat(QImage::Format_Alpha8);
    QRect covered;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *line = mask.constScanLine(y);
        int left = 0, right = mask.width() - 1;
        while (left <= right && line[left] == 0)
            ++left;
        while (right >= left && line[right] == 0)
            --right;
        if (left <= right)
            covered |= QRect(left, y, right - left + 1, 1);
    }
    if (mask.devicePixelRatioF() == 1 && blur.target.size() == QSizeF(mask.size())) {
        blur.target = QRectF(blur.target.topLeft() + covered.topLeft(), covered.size());
        mask = mask.copy(covered);
    }
    blur.image = covered.isEmpty() ? QImage() : mask;
}

// The mask in `colour` as the plain effect colours its blur: the colour by as much as it covers.
QImage coloured(const QImage &mask, QRgb colour)
{
    QImage result(mask.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(QColor::fromRgba(colour));
    QPainter tint(&result);
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(QRect(QPoint(0, 0), mask.size()), mask); // pixel for pixel, whatever its ratio
    tint.end();
    result.setDevicePixelRatio(mask.devicePixelRatioF());
    return result;
}

// Draws the picture whole at `target`, within `region` if given: one rectangle of it at a time
// where the picture lies unscaled on whole pixels, the same pixels as a clip of many rectangles
// but cheaper.
void draw_within(QPainter *painter, const QImage &image, const QRectF &target, const QRegion *region)
{
    const QRect whole = target.toRect();
    if (image.isNull())
        return;
    if (!region) {
        painter->drawImage(target, image);
    } else if (painter->device()->devicePixelRatioF() == 1 && image.devicePixelRatioF() == 1 && QRectF(whole) == target
               && whole.size() == image.size()) {
        for (const QRect &piece : *region & whole)
            painter->drawImage(piece.topLeft(), image, piece.translated(-whole.topLeft()));
    } else {
        painter->save();
        painter->setClipRegion(*region, Qt::IntersectClip);
        painter->drawImage(target, image);
        painter->restore();
    }
}

} // namespace

GlowEffect::GlowEffect(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
    setProperty(WindowRepaint::clips_to_pass, QVariant(true));
}

GlowEffect *GlowEffect::give(QWidget *widget, const GlowLook &look)
{
    auto *glow = new GlowEffect(widget);
    glow->setColor(QColor::fromRgba(look.colour));
    glow->setBlurRadius(look.blur_radius);
    glow->setOffset(0, 0);
    widget->setGraphicsEffect(glow);
    return glow;
}

void GlowEffect::pulse(const GlowLook &look)
{
    if (!tint)
        setColor(Qt::white);
    if (std::exchange(tint, std::optional<QRgb>(look.colour)) != look.colour) {
        tinted = QImage();
        update();
    }
    QWidget *widget = glowing_widget();
    QWidget *parent = widget ? widget->parentWidget() : nullptr;
    const bool hold_parent =
        parent && parent->updatesEnabled() && widget->isVisible() && look.blur_radius != blurRadius();
    if (hold_parent)
        parent->setAttribute(Qt::WA_UpdatesDisabled, true);
    setBlurRadius(look.blur_radius);
    if (hold_parent)
        parent->setAttribute(Qt::WA_UpdatesDisabled, false);
}

QWidget *GlowEffect::glowing_widget() const
{
    auto *widget = qobject_cast<QWidget *>(parent());
    return widget && widget->graphicsEffect() == this ? widget : nullptr;
}

bool GlowEffect::render(const GlowCache::Look &look, GlowCache &cache)
{
    // A look with nothing kept is blurred at once, from the plain effect's one rendering.
    const bool seen = cache.find(look);
    GlowCache::Blur made;
    const QImage rendered = seen ? sourcePixmap(Qt::DeviceCoordinates).toImage() : record(made);
    if (rendered.isNull())
        return false;
    picture = rendered;
    const quint64 coverage = coverage_of(rendered);
    if (shown && shown->look == look && shown->coverage == coverage)
        return true;
    // Looked up again: glowing children drawn with the widget may have changed the cache.
    if (const GlowCache::Entry *kept = cache.find(look); kept && kept->coverage == coverage) {
        shown = *kept;
    } else {
        if (seen)
            record(made);
        shown = cache.keep({look, coverage, std::move(made)});
    }
    tinted = QImage();
    return true;
}

QImage GlowEffect::record(GlowCache::Blur &blur)
{
    QImage rendered;
    Recorder recorder(blur, rendered);
    QPainter recording(&recorder);
    QGraphicsDropShadowEffect::draw(&recording);
    recording.end();
    ++blurs;
    if (tint)
        keep_as_mask(blur);
    return rendered;
}

void GlowEffect::draw(QPainter *painter)
{
    QWidget *widget = glowing_widget();
    // Without blur or offset the plain effect just draws its source: nothing to keep.
    if (!widget || (blurRadius() <= 0 && offset().isNull())) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    WindowRepaint *window = WindowRepaint::of(widget);
    const QTransform to_device = painter->worldTransform();
    const QRegion *pass = to_device.type() <= QTransform::TxTranslate ? window->repainting(painter->device()) : nullptr;
    const QPoint at = widget->mapTo(widget->window(), QPoint());

    // Unless the pass may show a change of the widget, it shows as last rendered (with a pixel's
    // margin at a fractional scale).
    const qreal ratio = painter->device()->devicePixelRatioF();
    const GlowCache::Look look{boundingRectFor(sourceBoundingRect(Qt::DeviceCoordinates)).toAlignedRect(), ratio,
                               color().rgba(), blurRadius(), offset()};
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    const bool unchanged = shown && pass && shown->look == look
        && !window->may_have_changed(widget, widget->rect().adjusted(-margin, -margin, margin, margin).translated(at));
    if (!unchanged && !render(look, window->glow_cache()))
        return;
    const GlowCache::Blur &blur = shown->blur;
    if (tint && tinted.isNull() && !blur.image.isNull())
        tinted = coloured(blur.image, *tint);

    // Drawn in device coordinates, as the plain effect draws.
    painter->save();
    painter->setWorldTransform(QTransform());
    const QPoint origin(qRound(to_device.dx()), qRound(to_device.dy()));
    const QRegion exact = pass ? pass->translated(origin - at) : QRegion();
    draw_within(painter, tint ? tinted : blur.image, blur.target, pass ? &exact : nullptr);
    draw_within(painter, picture, blur.picture_at, pass ? &exact : nullptr);
    painter->restore();

    // Only a repaint of the window can have been partial; a grab draws everything.
    QBackingStore *store = widget->window()->backingStore();
    if (!pass && store && painter->device() == store->paintDevice())
        window->repaint_whole_glow(boundingRectFor(QRectF(widget->rect())).toAlignedRect().translated(at));
}
