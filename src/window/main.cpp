#include "Autopatcher.h"
#include "WindowScaling.h"

#include <QApplication>
#include <QPalette>

#include <curl/curl.h>

int main(int argc, char *argv[])
{
    // libcurl's global state must be set up before any worker thread exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Nothing in the window draws with OpenGL. Without this the toolkit gives the window a surface
    // that could, and on X11 loads the OpenGL driver for it at start-up: about 100 ms before the
    // first frame and 50 MiB of memory, for the very same pixels.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets, true);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    WindowScaling scaling(Autopatcher::fixed_size());
    QApplication app(argc, argv);
    scaling.application_started();
    QApplication::setStyle(QStringLiteral("Fusion"));

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(20, 10, 5));
    palette.setColor(QPalette::WindowText, QColor(255, 150, 100));
    QApplication::setPalette(palette);

    int result = 0;
    {
        // The window waits for its workers when it is destroyed, so it goes before curl's cleanup.
        Autopatcher window;
        WindowScaling::place(window, window.controls_rect());
        window.show();
        result = app.exec();
    }

    curl_global_cleanup();
    return result;
}
