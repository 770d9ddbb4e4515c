// artgen: draws the launcher's artwork.
//
//   artgen OUTPUT_DIR            writes background.png, logo.png and ui/*.png into OUTPUT_DIR, and
//                                beside each picture but the background its 2x twin, name@2x.png
//   artgen --preview FILE.png    writes a mock-up of the launcher window built from the artwork
//
// Everything is painted in code from the palette in Palette.h, so the art can be restyled and
// regenerated; the same program run again draws the same pixels.

#include "Artwork.h"
#include "FontBook.h"
#include "Preview.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace {

struct Picture
{
    const char *name;
    QImage image;
};

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "artgen: cannot write %s\n", qUtf8Printable(path));
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: artgen OUTPUT_DIR\n       artgen --preview FILE.png\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts need a GUI application, but nothing here needs a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const FontBook fonts;
    if (!fonts.has_display_face())
        std::fprintf(stderr, "artgen: Linux Libertine not found (fonts-linuxlibertine); using DejaVu Serif\n");

    if (args.size() == 2 && args.first() == QLatin1String("--preview")) {
        const PreviewPictures pictures{artwork::background(),
                                       artwork::logo(fonts),
                                       artwork::button(artwork::ButtonKind::update, fonts),
                                       artwork::button(artwork::ButtonKind::config, fonts),
                                       artwork::button(artwork::ButtonKind::play, fonts),
                                       artwork::bar_empty(),
                                       artwork::bar_full()};
        return save(compose_preview(pictures), args.at(1)) ? 0 : 1;
    }
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')))
        return usage();

    const QDir out(args.first());
    if (!out.mkpath(QStringLiteral("ui"))) {
        std::fprintf(stderr, "artgen: cannot create %s\n", qUtf8Printable(out.filePath(QStringLiteral("ui"))));
        return 1;
    }
    // The background has no 2x picture: the window scales it smoothly to device pixels, and a
    // picture four times its size would cost start-up time and memory on every screen.
    const Picture pictures[] = {
        {"background.png", artwork::background()},
        {"logo.png", artwork::logo(fonts)},
        {"logo@2x.png", artwork::logo(fonts, 2)},
        {"ui/button_update.png", artwork::button(artwork::ButtonKind::update, fonts)},
        {"ui/button_update@2x.png", artwork::button(artwork::ButtonKind::update, fonts, 2)},
        {"ui/button_config.png", artwork::button(artwork::ButtonKind::config, fonts)},
        {"ui/button_config@2x.png", artwork::button(artwork::ButtonKind::config, fonts, 2)},
        {"ui/button_play.png", artwork::button(artwork::ButtonKind::play, fonts)},
        {"ui/button_play@2x.png", artwork::button(artwork::ButtonKind::play, fonts, 2)},
        {"ui/progress_bar_empty.png", artwork::bar_empty()},
        {"ui/progress_bar_empty@2x.png", artwork::bar_empty(2)},
        {"ui/progress_bar_full.png", artwork::bar_full()},
        {"ui/progress_bar_full@2x.png", artwork::bar_full(2)},
    };
    bool ok = true;
    for (const Picture &picture : pictures)
        ok = save(picture.image, out.filePath(QLatin1String(picture.name))) && ok;
    return ok ? 0 : 1;
}
