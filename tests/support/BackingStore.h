#pragma once

#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// What the window's backing store holds, in device pixels and with its alpha: what the screen
// shows of the window. On the offscreen platform the store paints into an image, read here
// directly; grabbing the window there would hand back only the window's logical size worth of
// device pixels, a corner of it when the toolkit scales, and drop the alpha.
inline QImage backing_store_of(const QWidget &window, QImage::Format format)
{
    QBackingStore *store = window.backingStore();
    if (const auto *image = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr)
        return image->convertToFormat(format);
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(format);
}
