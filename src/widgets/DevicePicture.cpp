/*
 * Builds the twin's file name from the plain one, and settles on the twin only if its decoded size
 * is double that in the plain file's header.
 */
#include "DevicePicture.h"

#include "ResourcePath.h"

#include <QImageReader>

namespace {

constexpr int twice = 2;

} // namespace

QString twice_resolution_name(const QString &filename)
{
    const int slash = filename.lastIndexOf(QLatin1Char('/'));
    const int dot = filename.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a directory, so "a.b/play" becomes "a.b/play@2x".
    const int end = dot > slash ? dot : filename.size();
    return filename.left(end) + QStringLiteral("@2x") + filename.mid(end);
}

QPixmap load_device_picture(const QString &filename, qreal device_ratio)
{
    const QString path = get_resource_path(filename);
    if (device_ratio > 1) {
        // The header alone gives the size, so the 1x picture is not decoded as well.
        const QSize logical = QImageReader(path).size();
        // Without a readable size the twin cannot be checked, so it is not tried.
        if (logical.isValid()) {
            QPixmap sharp(get_resource_path(twice_resolution_name(filename)));
            if (!sharp.isNull() && sharp.size() == logical * twice) {
                sharp.setDevicePixelRatio(twice);
                return sharp;
            }
        }
    }
    return QPixmap(path);
}
