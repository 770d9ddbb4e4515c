#include "GlowEffect.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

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
        operations.push_back({target, source, QImage(), pixmap});
    }

    void drawImage(const QRectF &target, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags) override
    {
        operations.push_back({target, source, image, QPixmap()});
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

bool GlowEffect::matches(const Key &key) const
{
    return !cached_operations.empty() && key.offset == cached_key.offset
        && key.device_pixel_ratio == cached_key.device_pixel_ratio && key.color == cached_key.color
        && key.blur_radius == cached_key.blur_radius && key.shadow_offset == cached_key.shadow_offset
        && key.source == cached_key.source;
}

void GlowEffect::draw(QPainter *painter)
{
    // Without blur or offset the plain effect just draws its source: nothing to keep.
    if (blurRadius() <= 0 && offset().isNull()) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }

    // The widget's picture is rendered anew for every draw; the blur is what costs.
    QPoint source_offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &source_offset, PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    Key key{source.toImage(), source_offset, source.devicePixelRatioF(), color(), blurRadius(), offset()};

    if (!matches(key)) {
        cached_operations.clear();
        RecordingDevice recorder(cached_operations);
        QPainter recording(&recorder);
        QGraphicsDropShadowEffect::draw(&recording);
        recording.end();
        cached_key = std::move(key);
        ++blurs;
    }

    // The plain effect draws in device coordinates, as these were recorded.
    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    for (const Operation &operation : cached_operations) {
        if (!operation.image.isNull())
            painter->drawImage(operation.target, operation.image, operation.source);
        else
            painter->drawPixmap(operation.target, operation.pixmap, operation.source);
    }
    painter->setWorldTransform(restore);
}
