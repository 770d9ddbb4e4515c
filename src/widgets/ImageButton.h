#pragma once

#include <QPixmap>
#include <QPushButton>

class QEvent;
class QMouseEvent;
class QPaintEvent;

// A push button whose whole face is one picture from the resource directory's "ui/" folder,
// drawn at its natural size. Its state shows as the picture's opacity (and a 2-pixel drop while
// a mouse button holds it); an orange glow grows stronger while the pointer is over it.
// It adds no signal: clicks are the base button's clicked().
class ImageButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit ImageButton(const QString &image_name, QWidget *parent = nullptr);

    // Installs a fresh glow for the current hover state in place of the previous one.
    void update_glow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The installed glow's bounding rectangle, in the button's coordinates.
    QRect glow_area() const;

    QPixmap original_pixmap;
    bool _hover = false;
    bool _press = false;
};
