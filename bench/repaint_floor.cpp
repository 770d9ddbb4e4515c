// bench_repaint_floor
//     What the toolkit's repaint alone costs at the launcher window's frame rate: a borderless,
//     translucent window of the launcher's size with a picture beneath, whose ticks fall at the
//     launcher's intervals (30, 40 and 50 ms on one time line, one repaint where they coincide:
//     60 repaints a second), each repainting 8 x 8 pixels. Nothing else is drawn, so its idle
//     processor time is the floor under the launcher's. It runs until it is killed.
//
// bench_repaint_floor --sparks RESOURCES
//     The same window with the launcher's own background layer in place of the picture: the
//     artwork from RESOURCES and its sparks, animated by the launcher's frame clock at their own
//     interval, while the other two intervals still repaint 8 x 8 pixels. Nothing else of the
//     launcher is there, so this is what the sparks cost over the floor.
//
// bench_repaint_floor --animations RESOURCES
//     The launcher's three animated layers alone, where the launcher's window has them: the
//     background with its sparks, the glowing subtitle and the status panel's turning border, each
//     at its own interval under the frame clock. No logo, text, buttons or glows at rest: what
//     the animations cost before anything static is drawn with them.

#include "AnimatedBorderFrame.h"
#include "BackgroundWidget.h"
#include "FrameClock.h"
#include "GlowingSubtitle.h"
#include "ResourcePath.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

class Picture final : public QWidget
{
public:
    explicit Picture(QWidget *parent)
        : QWidget(parent)
    {
        QImage image(1536, 1024, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgba(x & 0xff, y & 0xff, 0x50, 0xff);
        }
        picture = QPixmap::fromImage(image);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.drawPixmap(event->rect(), picture, event->rect());
    }

private:
    QPixmap picture;
};

// The launcher's background layer under its frame clock, beside two animations that repaint
// 8 x 8 pixels at the window's other intervals.
int run_sparks(QApplication &app, QWidget &window, const QString &resources)
{
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {resources});
    auto *background = new BackgroundWidget(&window);
    background->setGeometry(window.rect());
    int ticks = 0;
    for (int interval : {30, 50}) {
        FrameClock::animate(background, interval, [&ticks] {
            ++ticks;
            return QRegion(760 + ticks % 8, 500, 8, 8);
        });
    }
    window.show();
    return app.exec();
}

// The three animated layers at the places the launcher's layout gives them.
int run_animations(QApplication &app, QWidget &window, const QString &resources)
{
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {resources});
    auto *background = new BackgroundWidget(&window);
    background->setGeometry(window.rect());
    auto *subtitle = new GlowingSubtitle(QStringLiteral("THE LEGEND CONTINUES"), &window);
    subtitle->setGeometry(320, 320, 846, 22);
    auto *border = new AnimatedBorderFrame(&window);
    border->setGeometry(320, 403, 846, 260);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(1536, 1024);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--sparks"))
        return run_sparks(app, window, arguments.at(2));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--animations"))
        return run_animations(app, window, arguments.at(2));
    auto *picture = new Picture(&window);
    picture->setGeometry(window.rect());

    constexpr std::array<qint64, 3> intervals{30, 40, 50};
    std::array<qint64, 3> due{30, 40, 50};
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = *std::min_element(due.begin(), due.end());
        for (std::size_t i = 0; i < due.size(); ++i) {
            if (due[i] == now)
                due[i] += intervals[i];
        }
        ++ticks;
        window.update(QRect(760 + ticks % 8, 500, 8, 8));
        const qint64 next = *std::min_element(due.begin(), due.end());
        timer.start(int(std::max<qint64>(0, next - elapsed.elapsed())));
    });
    timer.start(30);
    window.show();
    return app.exec();
}
