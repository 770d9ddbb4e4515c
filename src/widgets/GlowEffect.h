#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRegion>

#include <optional>
#include <vector>

class QWidget;

// A drop-shadow glow that blurs only when its picture changes. The plain effect renders its widget
// and blurs the result again whenever anything beneath the glowing widget repaints, which in a
// window of animated layers is many times a second; this one keeps what the blur produced while
// the widget's own picture, its place on the device and the shadow's colour, blur radius and
// offset stay the same, and draws exactly what the plain effect would. When it is made with the
// glowing widget as its parent, it does not even render the widget again until the toolkit has
// marked the widget (or a child) for repainting. In a window's repaint it draws only the
// region that repaint covers (WindowRepaint), not the rectangle around it the toolkit allows,
// so a glow is never laid over pixels that already hold it.
class GlowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT

public:
    explicit GlowEffect(QObject *parent = nullptr);
    ~GlowEffect() override;

    // How many times the glow has been blurred: once per change, not once per repaint.
    int blur_count() const { return blurs; }

    // Gives the glow `colour` for good: from then on a change of colour, or of the widget's
    // colours alone, does not blur again. The blur of each look is kept as a mask (the glow as
    // the plain effect draws it in opaque white, which holds the blurred coverage exactly) and
    // coloured the way the plain effect colours its blur, so the pixels stay the same. The
    // effect's own color() is then that white.
    void set_glow_colour(const QColor &colour);
    QColor glow_colour() const { return colour_set ? glow_tint : color(); }

    // One drawing operation of the plain effect, kept to be replayed.
    struct Operation
    {
        QRectF target;
        QRectF source;
        QImage image;   // set for an image operation
        QPixmap pixmap; // set for a pixmap operation
        bool is_source = false; // the widget's own picture, drawn over its glow
        // For a kept mask (Format_Alpha8, cropped to what the blur covers): where that part sits
        // in the whole image, the whole image's size and its device pixel ratio.
        QPoint mask_at{};
        QSize mask_size{};
        qreal mask_ratio = 1;
    };

protected:
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Everything but the widget's picture that decides what the plain effect draws.
    struct Look
    {
        QRect area; // the glow's bounding rectangle on the device
        qreal device_pixel_ratio = 0;
        QColor color;
        qreal blur_radius = 0;
        QPointF shadow_offset;

        bool operator==(const Look &other) const;
    };
    Look current_look(const QPainter *painter) const;
    QWidget *glowing_widget() const;
    bool source_unchanged();
    // Runs the plain effect into cached_operations and keeps its look and source picture.
    void record(const Look &look);
    // For a glow given its colour: finds or makes the mask of `look` and the widget's picture
    // now, and colours it. False when there is nothing to draw.
    bool prepare_coloured(const Look &look);
    // Turns the kept mask in `operation` into the glow in its colour.
    void colour_mask(Operation &operation) const;
    // What the paint pass repaints of the glow, in `painter`'s coordinates once its world
    // transform is reset; `to_device` maps the glowing widget's coordinates there. Nothing where
    // that is not known.
    std::optional<QRegion> repainted_region(const QPainter *painter, const QTransform &to_device) const;
    // Draws `operation` clipped to `repainted` (as above), one rectangle of it at a time. False,
    // having drawn nothing, for an operation that is not a picture laid on whole pixels unscaled.
    static bool draw_in_pieces(QPainter *painter, const Operation &operation, const QRegion &repainted);

    Look cached_look;
    std::vector<Operation> cached_operations;
    // The widget's picture as the toolkit last rendered it for this effect: the toolkit keeps the
    // same picture in its pixmap cache until it marks the widget for repainting.
    QPixmap rendered_source;
    QImage cached_source;
    QByteArray cached_coverage; // coverage_of(cached_source), once a glow is given its colour
    QPointer<QWidget> watched_widget; // told when it hides: its changes were then not marked
    int blurs = 0;

    // The masks of a glow given its colour, each for one look and one coverage of the widget's
    // picture (its alpha, hashed), the oldest first.
    struct Mask
    {
        Look look;
        QByteArray coverage;
        std::vector<Operation> operations; // the shadow's image holds the mask (Format_Alpha8)
    };
    std::vector<Mask> masks;
    bool colour_set = false;
    QColor glow_tint;
    QColor coloured_with; // the colour cached_operations' shadow was coloured with
};
