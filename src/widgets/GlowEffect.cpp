#include "GlowEffect.h"

#include "WindowRepaint.h"

#include <QBackingStore>

#include <QEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// Records what a painter is asked to draw instead of drawing it. The plain effect draws its glow
// into one of these; the recorded blurred image and source picture are then drawn for real, now
// and at every later repaint until something changes.
class RecordingEngine final : public QPaintEngine
{
public:
    explicit RecordingEngine(std::vector<GlowEffect::Operation> &operations)
        : QPaintEngine(AllFeatures)
        , operations(operations)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return User; }

    void drawPixmap(const QRectF &target, const QPixmap &pixmap, const QRectF &source) override
    {
        operations.push_back({target, source, QImage(), pixmap, false, QPoint(), QSize(), 1});
    }

    void drawImage(const QRectF &target, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags) override
    {
        operations.push_back({target, source, image, QPixmap(), false, QPoint(), QSize(), 1});
    }

    // The plain effect only draws pictures; anything else would mean this cache no longer knows
    // what the effect draws, so it is recorded as nothing and shows up in the tests.
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override {}

private:
    std::vector<GlowEffect::Operation> &operations;
};

class RecordingDevice final : public QPaintDevice
{
public:
    explicit RecordingDevice(std::vector<GlowEffect::Operation> &operations)
        : engine(operations)
    {
    }

    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM:
            return (1 << 20) * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    mutable RecordingEngine engine;
};

} // namespace

GlowEffect::GlowEffect(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
}

GlowEffect::~GlowEffect() = default;

bool GlowEffect::Look::operator==(const Look &other) const
{
    return area == other.area && device_pixel_ratio == other.device_pixel_ratio && color == other.color
        && blur_radius == other.blur_radius && shadow_offset == other.shadow_offset;
}

GlowEffect::Look GlowEffect::current_look(const QPainter *painter) const
{
    // The rectangle the toolkit renders the widget into for sourcePixmap(Qt::DeviceCoordinates,
    // PadToEffectiveBoundingRect), computed without rendering.
    const QRect area = boundingRectFor(sourceBoundingRect(Qt::DeviceCoordinates)).toAlignedRect();
    return {area, painter->device()->devicePixelRatioF(), color(), blurRadius(), offset()};
}

QWidget *GlowEffect::glowing_widget() const
{
    auto *widget = qobject_cast<QWidget *>(parent());
    return widget && widget->graphicsEffect() == this ? widget : nullptr;
}

bool GlowEffect::source_unchanged()
{
    // The toolkit renders the widget anew for every sourcePixmap() and keeps that picture in its
    // pixmap cache, then drops it from the cache as soon as the widget or one of its children is
    // marked for repainting. While the copy held here is still shared with the cache, nothing has
    // marked the widget, and rendering it again (text layout and all) would give the same pixels.
    // A picture the cache let go of for room only costs one more rendering. Changes to a widget
    // that is not visible are never marked, so that one is rendered every time, and a hide
    // (the widget's own or an ancestor's) forgets the picture.
    QWidget *widget = glowing_widget();
    if (!widget || !widget->isVisible())
        return false;
    if (watched_widget != widget) {
        if (watched_widget)
            watched_widget->removeEventFilter(this);
        widget->installEventFilter(this);
        watched_widget = widget;
        return false;
    }
    return !cached_operations.empty() && !rendered_source.isNull() && !rendered_source.isDetached();
}

bool GlowEffect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watched_widget && event->type() == QEvent::Hide)
        rendered_source = QPixmap();
    return QGraphicsDropShadowEffect::eventFilter(watched, event);
}

void GlowEffect::record(const Look &look)
{
    cached_operations.clear();
    rendered_source = QPixmap();
    cached_source = QImage();
    RecordingDevice recorder(cached_operations);
    QPainter recording(&recorder);
    QGraphicsDropShadowEffect::draw(&recording);
    recording.end();

    // The one pixmap the plain effect draws is the widget's picture. It is replayed as an image
    // (what the raster engine draws of a pixmap in any case), so that rendered_source stays its
    // only holder besides the toolkit's cache.
    for (Operation &operation : cached_operations) {
        if (operation.pixmap.isNull())
            continue;
        rendered_source = operation.pixmap;
        cached_source = operation.pixmap.toImage();
        operation.image = cached_source;
        operation.pixmap = QPixmap();
        operation.is_source = true;
    }
    cached_look = look;
    ++blurs;
}

void GlowEffect::draw(QPainter *painter)
{
    // Without blur or offset the plain effect just draws its source: nothing to keep.
    if (blurRadius() <= 0 && offset().isNull()) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }

    const Look look = current_look(painter);
    if (colour_set) {
        if (!prepare_coloured(look))
            return;
    } else if (!(look == cached_look && source_unchanged())) {
        if (look == cached_look && !cached_operations.empty()) {
            // Marked for repainting, but perhaps drawn the same: render it once to find out.
            QPoint source_offset;
            const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &source_offset, PadToEffectiveBoundingRect);
            if (source.isNull())
                return;
            if (source.toImage() == cached_source)
                rendered_source = source;
            else
                record(look);
        } else {
            record(look);
        }
    }
    if (cached_operations.empty())
        return;

    // The plain effect draws in device coordinates, as these were recorded.
    const QTransform to_device = painter->worldTransform();
    painter->save();
    painter->setWorldTransform(QTransform());
    const std::optional<QRegion> repainted = repainted_region(painter, to_device);
    const bool clipped = repainted.has_value();
    const bool in_pieces = clipped && painter->device()->devicePixelRatioF() == 1;
    if (clipped && !in_pieces)
        painter->setClipRegion(*repainted, Qt::IntersectClip);
    for (const Operation &operation : cached_operations) {
        if (in_pieces && draw_in_pieces(painter, operation, *repainted))
            continue;
        if (in_pieces) {
            painter->save();
            painter->setClipRegion(*repainted, Qt::IntersectClip);
        }
        if (!operation.image.isNull())
            painter->drawImage(operation.target, operation.image, operation.source);
        else
            painter->drawPixmap(operation.target, operation.pixmap, operation.source);
        if (in_pieces)
            painter->restore();
    }
    painter->restore();

    if (!clipped) {
        QWidget *widget = glowing_widget();
        QBackingStore *store = widget ? widget->window()->backingStore() : nullptr;
        // Only a repaint of the window can have been partial; a grab draws everything.
        if (store && painter->device() == store->paintDevice()) {
            const QRect area = boundingRectFor(QRectF(widget->rect())).toAlignedRect();
            WindowRepaint::of(widget)->repaint_whole_glow(
                area.translated(widget->mapTo(widget->window(), QPoint())));
        }
    }
}

namespace {

// How much of each pixel the picture covers, whatever its colours: what the blur is made of.
// A 64-bit FNV-1a hash of the picture's alpha, with its size.
QByteArray coverage_of(const QImage &picture)
{
    const QImage pixels = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    quint64 hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](quint64 value) {
        hash ^= value;
        hash *= 0x100000001b3ULL;
    };
    mix(quint64(pixels.width()));
    mix(quint64(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            mix(qAlpha(line[x]));
    }
    return QByteArray(reinterpret_cast<const char *>(&hash), sizeof hash);
}

// Keeps the shadow image of `operation` as a mask: its alpha, cropped to where it is not zero.
void keep_as_mask(GlowEffect::Operation &operation)
{
    const QImage alpha = operation.image.convertToFormat(QImage::Format_Alpha8);
    int top = alpha.height(), bottom = -1, left = alpha.width(), right = -1;
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *line = alpha.constScanLine(y);
        for (int x = 0; x < alpha.width(); ++x) {
            if (line[x] == 0)
                continue;
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    operation.mask_size = alpha.size();
    operation.mask_ratio = operation.image.devicePixelRatioF();
    if (bottom < 0) {
        operation.mask_at = QPoint();
        operation.image = QImage(QSize(0, 0), QImage::Format_Alpha8);
        return;
    }
    const QRect covered(QPoint(left, top), QPoint(right, bottom));
    operation.mask_at = covered.topLeft();
    operation.image = alpha.copy(covered);
    operation.image.setDevicePixelRatio(1);
}

bool same_coverage(const QImage &picture, const QImage &earlier)
{
    if (earlier.isNull() || picture.size() != earlier.size() || picture.format() != earlier.format()
        || picture.depth() != 32)
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const auto *other = reinterpret_cast<const QRgb *>(earlier.constScanLine(y));
        QRgb differences = 0;
        for (int x = 0; x < picture.width(); ++x)
            differences |= line[x] ^ other[x];
        if (qAlpha(differences) != 0)
            return false;
    }
    return true;
}

// Some looks of a pulsing glow: its blur radius sweeps a few dozen values.
constexpr std::size_t kept_masks = 32;

} // namespace

void GlowEffect::set_glow_colour(const QColor &colour)
{
    if (colour_set && colour == glow_tint)
        return;
    if (!colour_set) {
        colour_set = true;
        QGraphicsDropShadowEffect::setColor(Qt::white);
    }
    glow_tint = colour;
    update();
}

void GlowEffect::colour_mask(Operation &operation) const
{
    // As the plain effect colours its blur: the colour kept where the blur covers, by as much as
    // it covers (the colour taken in by the mask's alpha, as SourceIn over the blur would).
    QImage coloured(operation.image.size(), QImage::Format_ARGB32_Premultiplied);
    coloured.fill(glow_tint);
    QPainter tint(&coloured);
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(0, 0, operation.image);
    tint.end();

    const QRectF covered(operation.mask_at, operation.image.size());
    if (operation.mask_ratio == 1 && operation.source.contains(covered)) {
        // Only the part the blur covers is drawn; around it the plain effect lays nothing.
        const double x_scale = operation.target.width() / operation.source.width();
        const double y_scale = operation.target.height() / operation.source.height();
        operation.target = QRectF(operation.target.left() + (covered.left() - operation.source.left()) * x_scale,
                                  operation.target.top() + (covered.top() - operation.source.top()) * y_scale,
                                  covered.width() * x_scale, covered.height() * y_scale);
        operation.source = QRectF(QPointF(0, 0), covered.size());
        operation.image = coloured;
    } else {
        QImage whole(operation.mask_size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(0);
        QPainter place(&whole);
        place.setCompositionMode(QPainter::CompositionMode_Source);
        place.drawImage(operation.mask_at, coloured);
        place.end();
        whole.setDevicePixelRatio(operation.mask_ratio);
        operation.image = whole;
    }
    operation.mask_at = QPoint();
    operation.mask_size = QSize();
}

bool GlowEffect::prepare_coloured(const Look &look)
{
    if (look == cached_look && coloured_with == glow_tint && source_unchanged())
        return !cached_operations.empty();

    QPoint source_offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &source_offset, PadToEffectiveBoundingRect);
    if (source.isNull())
        return false;
    const QImage picture = source.toImage();
    // The text's colour pulses, its coverage hardly ever changes: compared with the last
    // picture's first, it need not be hashed again.
    const QByteArray coverage = same_coverage(picture, cached_source) ? cached_coverage : coverage_of(picture);

    auto mask = std::find_if(masks.begin(), masks.end(), [&](const Mask &candidate) {
        return candidate.look == look && candidate.coverage == coverage;
    });
    if (mask == masks.end()) {
        record(look);
        Mask made{look, coverage, cached_operations};
        for (Operation &operation : made.operations) {
            // The widget's picture is the one of the moment, given at every use: not kept.
            if (operation.is_source)
                operation.image = QImage();
            else if (!operation.image.isNull())
                keep_as_mask(operation);
        }
        if (masks.size() >= kept_masks)
            masks.erase(masks.begin());
        masks.push_back(std::move(made));
        mask = masks.end() - 1;
    }

    cached_operations = mask->operations;
    for (Operation &operation : cached_operations) {
        if (operation.is_source) {
            operation.image = picture;
        } else if (!operation.mask_size.isEmpty()) {
            colour_mask(operation);
        }
    }
    rendered_source = source;
    cached_source = picture;
    cached_coverage = coverage;
    cached_look = look;
    coloured_with = glow_tint;
    return true;
}

std::optional<QRegion> GlowEffect::repainted_region(const QPainter *painter, const QTransform &to_device) const
{
    QWidget *widget = glowing_widget();
    if (!widget || to_device.type() > QTransform::TxTranslate)
        return std::nullopt;
    const QRegion *repainted = WindowRepaint::of(widget)->repainting(painter->device());
    if (!repainted)
        return std::nullopt;
    const QPoint origin = QPoint(qRound(to_device.dx()), qRound(to_device.dy()))
        - widget->mapTo(widget->window(), QPoint());
    QRegion exact = repainted->translated(origin);

    // The toolkit's clip here is the bounding rectangle of the pass's region within the glow, in
    // device pixels; a region from another pass would hardly have the same one.
    const QRegion toolkit_clip = painter->paintEngine()->systemClip();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRegion exact_pixels = QTransform::fromScale(ratio, ratio).map(exact);
    if (toolkit_clip.isEmpty() || (exact_pixels & toolkit_clip).boundingRect() != toolkit_clip.boundingRect())
        return std::nullopt;
    return exact;
}

bool GlowEffect::draw_in_pieces(QPainter *painter, const Operation &operation, const QRegion &repainted)
{
    // A picture laid down unscaled on whole pixels is drawn as one piece per rectangle of the
    // region: the same pixels as the whole picture clipped to the region, without a clip of many
    // rectangles, which costs the raster engine more than the pixels themselves.
    const QRect target = operation.target.toRect();
    if (operation.image.isNull() || QRectF(target) != operation.target
        || operation.source.size() != operation.target.size() || operation.image.devicePixelRatioF() != 1
        || operation.source.topLeft().toPoint() != operation.source.topLeft())
        return false;
    const QPoint shift = operation.source.topLeft().toPoint() - target.topLeft();
    for (const QRect &piece : repainted & target)
        painter->drawImage(piece.topLeft(), operation.image, piece.translated(shift));
    return true;
}
