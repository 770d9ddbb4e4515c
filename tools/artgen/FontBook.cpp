/*
 * Registers a font file with Qt on construction and builds bold fonts from its family, or from the
 * fallback family if loading failed. A QGuiApplication must exist first, as QFontDatabase depends
 * on it.
 */
#include "FontBook.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

const QLatin1String display_face_file("/usr/share/fonts/opentype/linux-libertine/LinLibertine_RB.otf");
const QLatin1String fallback_family("DejaVu Serif");

} // namespace

FontBook::FontBook()
{
    const int id = QFontDatabase::addApplicationFont(QString(display_face_file));
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            display_family = families.first();
    }
}

QFont FontBook::display(qreal pixel_size, qreal letter_spacing) const
{
    QFont font(has_display_face() ? display_family : QString(fallback_family));
    // Qt takes whole pixel sizes here, so a fractional size is rounded, while letter spacing keeps
    // its fraction.
    font.setPixelSize(qRound(pixel_size));
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (letter_spacing != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
    return font;
}
