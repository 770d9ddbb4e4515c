#pragma once

#include <QFont>
#include <QPixmap>
#include <QWidget>

class QPaintEvent;

// A percentage shown as a bar picture that fills from the left, with the number written over it.
// The shown value never jumps: it glides toward the set value by a fixed step per tick.
class ImageProgressBar final : public QWidget
{
    Q_OBJECT

public:
    explicit ImageProgressBar(QWidget *parent = nullptr);

    // Sets the value to glide to, clamped to 0..100; the change shows from the next tick on.
    void setValue(int value);
    // The value shown now, not the one being glided to.
    int value() const;

public slots:
    // One animation step; the window's clock runs it every 30 ms.
    void animate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRegion glide();

    QPixmap empty_pixmap;
    QPixmap full_pixmap;
    // Made once: finding a font for a family name on every repaint costs more than the text.
    QFont label_font{QStringLiteral("Segoe UI"), 11, QFont::Bold};
    int _value = 0;
    int _target_value = 0;
};
