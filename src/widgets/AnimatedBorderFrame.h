#pragma once

#include <QFrame>

class QRegion;

// A dark translucent rounded panel whose fire-coloured border pattern turns around its centre.
class AnimatedBorderFrame final : public QFrame
{
    Q_OBJECT

public:
    explicit AnimatedBorderFrame(QWidget *parent = nullptr);

    int current_angle() const { return angle; }

    // The pixels the border can touch, antialiasing included: all that a tick repaints.
    QRegion border_ring() const;

public slots:
    // One animation tick: turn the border pattern by two degrees and repaint the border.
    void update_animation();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRegion turn();

    int angle = 0; // start angle of the border gradient, degrees, always even and below 360
    int border_width = 3;
};
