// Prints where the launcher window's picture buttons sit, in window coordinates, so that the
// demo and the end-to-end test click the real executable's buttons without guessing:
//
//   layout_probe [SERVER_URL]
//   window 1536 1024
//   update_btn 563 843
//   ...
//
// It builds the same window class as the launcher, from the same library, with the same style,
// artwork and fonts, on the offscreen platform; SERVER_URL is the address the launcher was built
// with (the footer shows its host). The window's position on a display comes from the display.
#include "Autopatcher.h"
#include "LauncherConfig.h"
#include "ResourcePath.h"

#include <QApplication>
#include <QDir>
#include <QPoint>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The window's geometry depends on the platform only through fonts: offscreen has no display
    // to need, and it reads the same font configuration as the display the launcher runs on.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    // The same set-up as the launcher's main(): scaling and style change sizes.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    // The launcher carries its artwork inside its executable; this program reads the same files
    // from the source tree, and the picture sizes fix the buttons' sizes.
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral(LAUNCHER_ARTWORK_DIR)});

    LauncherConfig config = CONFIG;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        config.server_url = arguments.at(1);

    // The window writes the game's settings file into its client folder: give it a throwaway one.
    QTemporaryDir client;
    if (!client.isValid()) {
        std::fprintf(stderr, "layout_probe: no temporary folder\n");
        return 1;
    }

    Autopatcher window(config, client.path());
    window.show(); // lays the controls out
    QCoreApplication::processEvents();

    QTextStream out(stdout);
    out << "window " << window.width() << ' ' << window.height() << '\n';
    for (const char *name : {"update_btn", "config_btn", "play_btn"}) {
        const auto *button = window.findChild<QPushButton *>(QString::fromLatin1(name));
        if (!button) {
            std::fprintf(stderr, "layout_probe: no %s in the window\n", name);
            return 1;
        }
        const QPoint centre = button->mapTo(&window, button->rect().center());
        out << name << ' ' << centre.x() << ' ' << centre.y() << '\n';
    }
    return 0;
}
