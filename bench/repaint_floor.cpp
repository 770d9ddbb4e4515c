// bench_repaint_floor
//     What the toolkit's repaint alone costs at the launcher window's frame rate: a borderless,
//     translucent window of the launcher's size with a picture beneath, whose ticks fall at the
//     launcher's intervals (30, 40 and 50 ms on one time line, one repaint where they coincide:
//     60 repaints a second), each repainting 8 x 8 pixels. Nothing else is drawn, so its idle
//     processor time is the floor under the launcher's. It runs until it is killed.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(1536, 1024);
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
