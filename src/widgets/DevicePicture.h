#pragma once

#include <QPixmap>
#include <QString>

// Loads a picture of the resource directory for a screen of the given device pixel ratio. Above
// 1 it takes the picture's twin drawn at twice the resolution, "name@2x.png" beside "name.png",
// marked as 2 device pixels per logical pixel so that it shows at the 1x picture's logical size.
// Qt 5 only looks for such twins through QIcon, so this is done by hand. A twin that is missing,
// unreadable or not exactly twice the 1x picture's size is passed over for the 1x picture; where
// the 1x picture itself is missing, the result is null, twin or not, as the controls expect.
QPixmap load_device_picture(const QString &filename, qreal device_ratio);

// "ui/button_play.png" -> "ui/button_play@2x.png".
QString twice_resolution_name(const QString &filename);
