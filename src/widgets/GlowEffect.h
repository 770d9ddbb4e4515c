#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPixmap>

#include <vector>

// A drop-shadow glow that blurs only when its picture changes. The plain effect blurs its source
// again whenever anything beneath the glowing widget repaints, which in a window of animated
// layers is many times a second; this one keeps what the blur produced while the widget's own
// picture, its position on the device and the shadow's colour, blur radius and offset stay the
// same, and draws exactly what the plain effect would.
class GlowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT

public:
    explicit GlowEffect(QObject *parent = nullptr);
    ~GlowEffect() override;

    // How many times the glow has been blurred: once per change, not once per repaint.
    int blur_count() const { return blurs; }

    // One drawing operation of the plain effect, kept to be replayed.
    struct Operation
    {
        QRectF target;
        QRectF source;
        QImage image;   // set for an image operation
        QPixmap pixmap; // set for a pixmap operation
    };

protected:
    void draw(QPainter *painter) override;

private:
    struct Key
    {
        QImage source;
        QPoint offset;
        qreal device_pixel_ratio = 0;
        QColor color;
        qreal blur_radius = 0;
        QPointF shadow_offset;
    };
    bool matches(const Key &key) const;

    Key cached_key;
    std::vector<Operation> cached_operations;
    int blurs = 0;
};
