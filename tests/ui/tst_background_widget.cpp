/*
 * Tests the animated fire background by replacing its three outside inputs: the picture files, the
 * timer and the random numbers. A test normally creates a temporary resource folder, writes any
 * picture into it, builds the widget with a chosen random source, stops its timer and then calls
 * update_particles() once per tick. Results are read from the live particle list or from rendered
 * pixels, which are compared with colours or images computed here. Folder and pictures come before
 * the widget, and the timer stops before the first tick, so each run is repeatable. The last two
 * tests compare what a shown window holds after partial repaints with a full repaint.
 */
#include "BackingStore.h"
#include "PaintRecorder.h"
#include "BackgroundWidget.h"
#include "FireParticle.h"
#include "ResourcePath.h"

#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <random>

namespace {

// Points the widgets' picture search at a fresh folder for the fixture's lifetime.
class ResourceFolder final
{
public:
    // Search paths are global to the process, so two of these objects alive at once would replace
    // each other's folder. The member dir already exists when this body runs.
    ResourceFolder()
    {
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {dir.path()});
    }
    // The body runs before the member dir is destroyed, so the prefix stops pointing at the folder
    // before the folder is deleted.
    ~ResourceFolder() { QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {}); }
    ResourceFolder(const ResourceFolder &) = delete;
    ResourceFolder &operator=(const ResourceFolder &) = delete;

    QString path(const QString &name) const { return dir.filePath(name); }

    // False when the file can't be opened or fewer bytes are taken than given; callers wrap it in
    // QVERIFY, so a failed setup isn't mistaken for a widget fault.
    bool write_bytes(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Uncompressed 32-bit true-colour TGA, written by hand: Qt reads this format but cannot write it.
    bool write_tga(const QString &name, const QImage &picture) const
    {
        // The non-premultiplied format gives colour channels that are independent of alpha, which
        // is how they are stored below.
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        QByteArray bytes(18, '\0');
        bytes[2] = 2;
        // Width and height are 16-bit values with the low byte first: a width of 14 gives the
        // bytes 14 and 0.
        bytes[12] = char(argb.width() & 0xff);
        bytes[13] = char(argb.width() >> 8);
        bytes[14] = char(argb.height() & 0xff);
        bytes[15] = char(argb.height() >> 8);
        bytes[16] = 32;
        bytes[17] = 0x28; // top-left origin, 8 alpha bits
        // Rows go out from top to bottom, which must agree with the top-left origin set in the
        // header; otherwise the picture would load upside down.
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                // The format stores the channels of a pixel as blue, green, red, alpha.
                bytes.append(char(qBlue(pixel)));
                bytes.append(char(qGreen(pixel)));
                bytes.append(char(qRed(pixel)));
                bytes.append(char(qAlpha(pixel)));
            }
        }
        // The footer that marks the TGA 2.0 files Qt's reader wants.
        bytes.append(QByteArray(8, '\0'));
        // The text has 17 characters; the length of 18 takes in the terminating zero byte, which
        // belongs to the signature.
        bytes.append("TRUEVISION-XFILE.", 18);
        return write_bytes(name, bytes);
    }

private:
    QTemporaryDir dir;
};

// Every pixel a different colour, so any shift or crop shows.
QImage patterned_picture(const QSize &size)
{
    // The factors 7 and 11 are odd, so red repeats only after 256 columns and green only after 256
    // rows. Within 256 x 256 no two pixels share both.
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, ((x + y) * 3) % 256));
    return picture;
}

QImage solid_picture(const QSize &size, const QColor &colour)
{
    // Has an alpha channel, so a caller can make single pixels transparent afterwards.
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

// Hands out the given numbers in order, then zeros (a zero never spawns a particle).
RandomSource scripted(std::initializer_list<double> values)
{
    // The queue is shared so that copies of the returned callable continue one sequence instead of
    // each starting over.
    auto queue = std::make_shared<std::deque<double>>(values);
    return [queue] {
        if (queue->empty())
            return 0.0;
        const double value = queue->front();
        queue->pop_front();
        return value;
    };
}

RandomSource constant(double value)
{
    return [value] { return value; };
}

RandomSource cycling(std::vector<double> values)
{
    // Holds the numbers and the index of the next one, shared between copies of the callable. The
    // list must not be empty: the first call reads an element and takes the index modulo the size.
    auto state = std::make_shared<std::pair<std::vector<double>, std::size_t>>(std::move(values), 0);
    return [state] {
        const double value = state->first[state->second];
        state->second = (state->second + 1) % state->first.size();
        return value;
    };
}

// The tests drive every tick themselves.
void stop_timer(BackgroundWidget &widget)
{
    // An active timer would add ticks of its own whenever a test processes events, and the update
    // counts expected by the tests would no longer hold. Checking the interval and the running
    // state first also covers the widget's normal 40 ms animation.
    QTimer *timer = widget.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 40);
    QVERIFY(timer->isActive());
    timer->stop();
}

// Paints the widget over a known colour, so whatever the widget leaves unpainted shows up as
// `behind`. The final conversion matters because images of different formats don't compare equal.
QImage render(BackgroundWidget &widget, const QColor &behind = Qt::transparent)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(behind);
    widget.render(&image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The tolerance applies to each channel separately, in steps of 0 to 255, and includes its end
// value.
bool close_to(const QColor &actual, const QColor &expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
        && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance
        && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

QByteArray describe(const QColor &colour)
{
    return QByteArray::number(colour.red()) + ", " + QByteArray::number(colour.green()) + ", "
        + QByteArray::number(colour.blue()) + ", " + QByteArray::number(colour.alpha());
}

// `colour` at `alpha` (0..1) over an opaque `below`.
QColor blend(const QColor &colour, double alpha, const QColor &below)
{
    // Works per channel: 255 at alpha 0.6 over 0 gives 153. The result is opaque, so it can serve
    // as `below` for the next layer.
    return QColor::fromRgbF(colour.redF() * alpha + below.redF() * (1 - alpha),
                            colour.greenF() * alpha + below.greenF() * (1 - alpha),
                            colour.blueF() * alpha + below.blueF() * (1 - alpha));
}

// What one particle should look like at a pixel centre, over an opaque background colour:
// a radial glow (alphas 0.6 x 255 x opacity, 100 x opacity, 0 at 0, 0.5 and 1 of 3 x size)
// in the phase's colour, and a solid core of radius 0.5 x size.
QColor expected_particle_pixel(const FireParticle &particle, const QPoint &pixel, const QColor &below)
{
    // Half a pixel is added because a particle's position is a point, while the pixel covers a
    // square whose centre lies 0.5 further along both axes.
    const double distance = std::hypot(pixel.x() + 0.5 - particle.x, pixel.y() + 0.5 - particle.y);
    const double t = distance / (3 * particle.size);
    // Truncated to whole alpha steps: an opacity of 0.8478 gives 129 at the centre and 84 halfway.
    // At t = 0.25 the glow is then 129 - 45 x 0.5 = 106.5.
    const int centre_alpha = int(255 * particle.opacity * 0.6);
    const int middle_alpha = int(100 * particle.opacity);
    double glow_alpha = 0;
    if (t < 0.5)
        glow_alpha = centre_alpha + (middle_alpha - centre_alpha) * t / 0.5;
    else if (t < 1)
        glow_alpha = middle_alpha * (1 - (t - 0.5) / 0.5);
    // Phase 0 gives (255, 100, 0) and phase 0.37 gives (255, 155, 18).
    const QColor glow(255, int(100 + 150 * particle.color_phase), int(50 * particle.color_phase));
    QColor result = blend(glow, glow_alpha / 255, below);
    // Half a pixel's diagonal is added so that the core counts only where it covers the whole
    // pixel. For size 7.38 that means a distance below about 2.98. Pixels on the rim of the core
    // are partly covered and not modelled, so tests should not sample them.
    if (distance + M_SQRT1_2 < 0.5 * particle.size)
        result = blend(QColor(255, 200, 100), int(255 * particle.opacity) / 255.0, result);
    return result;
}


// Draws that steer a spawn. A chance above one half creates a particle; the kind draw then picks
// where it starts and which way it goes: rising from 0.85 of the height, rising from 0.6, or
// falling from 0.15.
constexpr double spawn = 0.9;
constexpr double kind_up_bottom = 0.1;
constexpr double kind_up_middle = 0.5;
constexpr double kind_down_top = 0.9;

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row, reading the row with QFETCH.
class TestBackgroundWidget final : public QObject
{
    Q_OBJECT

private slots:
    void picture_search_data()
    {
        QTest::addColumn<QString>("png");
        QTest::addColumn<QString>("jpg");
        QTest::addColumn<QString>("tga");
        QTest::addColumn<QSize>("expected");

        // Equals neither of the two marks below, so picture_search() writes no file for that
        // candidate.
        const QString none;
        const QString ok = QStringLiteral("ok");
        const QString bad = QStringLiteral("bad");
        // The three candidates differ in width: png 10, jpg 12, tga 14.
        QTest::newRow("no picture") << none << none << none << QSize(0, 0);
        QTest::newRow("png and jpg: png") << ok << ok << none << QSize(10, 6);
        // An undecodable file must not end the search: the next candidate is tried.
        QTest::newRow("png undecodable: jpg") << bad << ok << none << QSize(12, 6);
        // A good tga lies beside the jpg here, so the row also shows that jpg is preferred to tga.
        QTest::newRow("jpg alone") << none << ok << ok << QSize(12, 6);
        QTest::newRow("png and jpg undecodable: tga") << bad << bad << ok << QSize(14, 6);
        // Running out of candidates leaves a null picture, whose size is 0 x 0.
        QTest::newRow("all undecodable") << bad << bad << bad << QSize(0, 0);
    }

    void picture_search()
    {
        QFETCH(QString, png);
        QFETCH(QString, jpg);
        QFETCH(QString, tga);
        QFETCH(QSize, expected);

        // The folder comes before the widget and outlives it, and the files are complete before
        // the widget is constructed.
        ResourceFolder folder;
        const QByteArray garbage("this is not a picture");
        const QString ok = QStringLiteral("ok");
        const QString bad = QStringLiteral("bad");
        if (png == ok)
            QVERIFY(patterned_picture(QSize(10, 6)).save(folder.path(QStringLiteral("background.png")), "PNG"));
        // JPEG is lossy, which does no harm because the test compares sizes and not pixels.
        if (jpg == ok)
            QVERIFY(patterned_picture(QSize(12, 6)).save(folder.path(QStringLiteral("background.jpg")), "JPG"));
        if (tga == ok)
            QVERIFY(folder.write_tga(QStringLiteral("background.tga"), patterned_picture(QSize(14, 6))));
        for (const auto &[kind, name] : {std::pair{png, "background.png"}, std::pair{jpg, "background.jpg"},
                                         std::pair{tga, "background.tga"}}) {
            // Garbage is stored under the real file name, so the candidate is found but can't be
            // decoded.
            if (kind == bad)
                QVERIFY(folder.write_bytes(QLatin1String(name), garbage));
        }

        BackgroundWidget widget;
        stop_timer(widget);
        QCOMPARE(widget.background_picture().size(), expected);
        QCOMPARE(widget.background_picture().isNull(), expected.isEmpty());
    }

    // From (0, 0) to (W, H): at three tenths of the diagonal the gradient is lightest.
    void gradient_without_picture()
    {
        // The folder stays empty, so the search finds nothing and the widget falls back to its
        // gradient.
        ResourceFolder folder;
        BackgroundWidget widget;
        stop_timer(widget);
        widget.resize(300, 100);
        const QImage image = render(widget);

        // Pixel centres at 0.0017, 0.302, 0.702 and 0.998 of the way.
        const struct
        {
            QPoint pixel;
            QColor colour;
        } samples[] = {
            {QPoint(0, 0), QColor(40, 10, 0)},
            {QPoint(90, 30), QColor(60, 20, 5)},
            {QPoint(210, 70), QColor(30, 8, 0)},
            {QPoint(299, 99), QColor(20, 5, 0)},
        };
        // A pixel's place on the gradient is its centre projected onto the diagonal. For (90, 30)
        // that is (90.5 x 300 + 30.5 x 100) / (300 x 300 + 100 x 100) = 0.302. The samples lie so
        // near the listed colours that one step of tolerance is enough.
        for (const auto &sample : samples) {
            const QColor actual = image.pixelColor(sample.pixel);
            QVERIFY2(close_to(actual, sample.colour, 1), describe(actual));
        }
    }

    void picture_covers_and_crops_data()
    {
        QTest::addColumn<QSize>("widget_size");
        QTest::addColumn<QSize>("picture_size");
        QTest::addColumn<QPoint>("cropped");

        QTest::newRow("same shape") << QSize(100, 50) << QSize(100, 50) << QPoint(0, 0);
        // The excess is 3 columns and (3 + 1) / 2 = 2 go from the left, which leaves 1 for the
        // right. With an excess of 4 the same integer division also gives 2.
        QTest::newRow("wide, odd excess") << QSize(100, 50) << QSize(103, 50) << QPoint(2, 0);
        QTest::newRow("wide, even excess") << QSize(100, 50) << QSize(104, 50) << QPoint(2, 0);
        QTest::newRow("tall, odd excess") << QSize(100, 50) << QSize(100, 53) << QPoint(0, 2);
        // 206 x 100 is first halved to 103 x 50, so the crop has to be worked out from the scaled
        // size and not from the picture's own.
        QTest::newRow("wide, halved to an odd excess") << QSize(100, 50) << QSize(206, 100) << QPoint(2, 0);
        QTest::newRow("tall, doubled to an odd excess") << QSize(100, 50) << QSize(50, 27) << QPoint(0, 2);
    }

    // The picture is scaled to cover the widget and centred; with an odd excess the left (or top)
    // side loses the extra pixel.
    void picture_covers_and_crops()
    {
        QFETCH(QSize, widget_size);
        QFETCH(QSize, picture_size);
        QFETCH(QPoint, cropped);

        ResourceFolder folder;
        const QImage picture = patterned_picture(picture_size);
        QVERIFY(picture.save(folder.path(QStringLiteral("background.png")), "PNG"));
        BackgroundWidget widget;
        stop_timer(widget);
        widget.resize(widget_size);

        // Scales until both sides are at least as long as the widget's, keeping the proportions,
        // so only one direction can have an excess to crop.
        const QImage covering = picture.scaled(widget_size, Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation);
        const QImage expected = covering.copy(QRect(cropped, widget_size)).convertToFormat(QImage::Format_ARGB32);
        // The comparison is exact, so a shift by one pixel or a different scaling method fails it.
        QCOMPARE(render(widget), expected);
    }

    void picture_sharp_at_device_scale_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1.34375, 2560 x 1440 at 150 %") << 1.34375;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("1.875, 3000 x 2000 at 200 %") << 1.875;
        QTest::newRow("2") << 2.0;
    }

    // At a scale the picture is scaled smoothly to the device pixels, cover and crop applied at
    // the device size: not scaled to the logical size and then enlarged pixel by pixel.
    void picture_sharp_at_device_scale()
    {
        QFETCH(double, ratio);

        ResourceFolder folder;
        // The fixed seed makes the picture the same on every run. Noise makes neighbouring pixels
        // almost always differ, which the count of equal neighbours at the end relies on.
        std::mt19937 noise(7);
        QImage picture(QSize(171, 80), QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(int(noise() % 256), int(noise() % 256), int(noise() % 256)));
        QVERIFY(picture.save(folder.path(QStringLiteral("background.png")), "PNG"));
        BackgroundWidget widget;
        stop_timer(widget);
        // Whole device pixels at every ratio of the table.
        widget.resize(128, 64);

        // 128 x 64 becomes 172 x 86 at 1.34375, 192 x 96 at 1.5, 240 x 120 at 1.875 and 256 x 128
        // at 2.
        const QSize device_size = widget.size() * ratio;
        QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
        // Must be set before rendering: it makes the painter spread the widget's logical size over
        // all the device pixels.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        widget.render(&image);
        image = image.convertToFormat(QImage::Format_ARGB32);

        const QImage covering = picture.scaled(device_size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Adding 1 before halving gives the odd pixel to the left or top. At 1.5 the picture
        // covers as 205 x 96 over 192 x 96: the excess is 13 and 7 columns go from the left.
        const QPoint cropped((covering.width() - device_size.width() + 1) / 2,
                             (covering.height() - device_size.height() + 1) / 2);
        QImage expected = covering.copy(QRect(cropped, device_size)).convertToFormat(QImage::Format_ARGB32);
        // The copy still has the ratio of the source picture; both images need the same one to
        // compare equal.
        expected.setDevicePixelRatio(ratio);
        QCOMPARE(image, expected);

        // A nearest-neighbour enlargement repeats pixels: about half of the neighbours in a row
        // would be equal at 2, a third at 1.5.
        int equal_neighbours = 0;
        const int row = device_size.height() / 2;
        for (int x = 1; x < device_size.width(); ++x)
            equal_neighbours += image.pixel(x, row) == image.pixel(x - 1, row);
        // Allows one pixel in twenty, since chance can make a few neighbours equal. At 1.5 that is
        // 9 of 192, far below the 64 or so that repeated pixels would give.
        QVERIFY2(equal_neighbours <= device_size.width() / 20, QByteArray::number(equal_neighbours));
    }

    void transparent_picture_pixels_show_through()
    {
        ResourceFolder folder;
        // Picture and widget have the same size, so nothing is scaled and the border between the
        // transparent and the red half stays sharp at x = 10.
        QImage picture = solid_picture(QSize(20, 10), QColor(200, 0, 0));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixelColor(x, y, Qt::transparent);
        QVERIFY(picture.save(folder.path(QStringLiteral("background.png")), "PNG"));
        BackgroundWidget widget;
        stop_timer(widget);
        widget.resize(20, 10);

        const QImage image = render(widget, QColor(0, 0, 255));
        // The colour behind must arrive unchanged; a gradient painted under the picture would tint
        // it.
        QCOMPARE(image.pixelColor(2, 5), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(17, 5), QColor(200, 0, 0));
    }

    void spawn_position_data()
    {
        QTest::addColumn<double>("chance");
        QTest::addColumn<double>("x_draw");
        QTest::addColumn<double>("kind_draw");
        QTest::addColumn<bool>("spawned");
        QTest::addColumn<double>("band_x");
        QTest::addColumn<double>("start_y");
        QTest::addColumn<bool>("rising");

        // In a 1536 x 1024 widget the band spans 499.2 to 1036.8.
        QTest::newRow("exactly one half: none") << 0.5 << 0.0 << 0.0 << false << 0.0 << 0.0 << false;
        QTest::newRow("rising from the bottom, band's left")
            << 0.51 << 0.0 << kind_up_bottom << true << 499.2 << 870.4 << true;
        QTest::newRow("rising from the middle, band's centre")
            << 0.9 << 0.5 << kind_up_middle << true << 768.0 << 614.4 << true;
        QTest::newRow("falling from the top, band's right")
            << 0.99 << 0.999 << kind_down_top << true << 499.2 + 537.6 * 0.999 << 153.6 << false;
    }

    void spawn_position()
    {
        QFETCH(double, chance);
        QFETCH(double, x_draw);
        QFETCH(double, kind_draw);
        QFETCH(bool, spawned);
        QFETCH(double, band_x);
        QFETCH(double, start_y);
        QFETCH(bool, rising);

        ResourceFolder folder;
        // size 2, speed 0.5, no drift, life 0.5, orange
        BackgroundWidget widget(nullptr, scripted({chance, x_draw, kind_draw, 0.0, 0.0, 0.5, 0.0, 0.0}));
        stop_timer(widget);
        widget.resize(1536, 1024);
        widget.update_particles();

        QCOMPARE(widget.live_particles().size(), std::size_t(spawned ? 1 : 0));
        // Without a particle there is no front element to look at.
        if (!spawned)
            return;
        const FireParticle &particle = widget.live_particles().front();
        QCOMPARE(particle.direction, rising ? FireParticle::Direction::up : FireParticle::Direction::down);
        QCOMPARE(particle.max_height, 1024);
        // Already moved once: 0.5 vertically, at most 0.5 of wobble sideways.
        QCOMPARE(particle.y, start_y + (rising ? -0.5 : 0.5));
        QVERIFY(qAbs(particle.x - band_x) <= 0.5);
        // The wobble is computed from the height after the move, not from the starting height.
        QCOMPARE(particle.x, band_x + std::sin(particle.y * 0.02) * 0.5);
        // One update takes 0.02 off the size and 0.008 off the life: 2 becomes 1.98 and 0.5
        // becomes 0.492. Opacity follows as 0.9 of the remaining life.
        QCOMPARE(particle.size, 1.98);
        QCOMPARE(particle.life, 0.492);
        QCOMPARE(particle.opacity, 0.492 * 0.9);
    }

    void particle_painting_data()
    {
        QTest::addColumn<double>("color_phase");
        QTest::newRow("orange") << 0.0;
        QTest::newRow("yellow") << 0.99;
        QTest::newRow("between") << 0.37;
    }

    // One particle (size 7.4, life 0.95) on a plain dark blue picture.
    void particle_painting()
    {
        QFETCH(double, color_phase);

        ResourceFolder folder;
        const QColor below(0, 0, 64);
        QVERIFY(solid_picture(QSize(200, 200), below).save(folder.path(QStringLiteral("background.png")), "PNG"));
        // The size draw of 0.9 gives 2 + 6 x 0.9 = 7.4 and the life draw of 0.9 gives 0.5 + 0.5 x
        // 0.9 = 0.95. The tick below already ages the particle once, hence the size of 7.38.
        BackgroundWidget widget(nullptr, scripted({spawn, 0.4, kind_down_top, 0.9, 0.3, 0.7, 0.9, color_phase}));
        stop_timer(widget);
        widget.resize(200, 200);
        widget.update_particles();
        QCOMPARE(widget.live_particles().size(), std::size_t(1));
        const FireParticle &particle = widget.live_particles().front();
        QCOMPARE(particle.size, 7.38);

        const QImage image = render(widget);
        // Truncation gives the pixel that contains the particle's position. With size 7.38 the
        // sample offsets are 5, 11, 16 and 25 pixels, the last one beyond the glow's radius of
        // 22.14.
        const QPoint centre(int(particle.x), int(particle.y));
        const double size = particle.size;
        // The centre (core over glow), the glow at a quarter, half and three quarters of its
        // radius, and the untouched picture beyond it.
        for (const QPoint &pixel : {centre, centre + QPoint(int(0.75 * size), 0),
                                    centre + QPoint(int(1.5 * size), 0), centre - QPoint(0, int(2.25 * size)),
                                    centre + QPoint(int(3 * size) + 3, 0)}) {
            const QColor actual = image.pixelColor(pixel);
            const QColor expected = expected_particle_pixel(particle, pixel, below);
            QVERIFY2(close_to(actual, expected, 2),
                     "at " + QByteArray::number(pixel.x()) + "," + QByteArray::number(pixel.y()) + ": "
                         + describe(actual) + " instead of " + describe(expected));
        }
        // Beyond the glow no tolerance is granted: the picture must be exactly as it was.
        QCOMPARE(image.pixelColor(centre + QPoint(int(3 * size) + 3, 0)), below);
    }

    // A tick that finds 80 particles creates none but still moves and retires.
    void never_more_than_80_particles()
    {
        ResourceFolder folder;
        // Always spawning, each particle falling from the top and living 125 updates.
        BackgroundWidget widget(nullptr, constant(0.99));
        stop_timer(widget);
        widget.resize(1536, 1024);
        for (int tick = 1; tick <= 300; ++tick) {
            // Read before the tick, because the list may change during it. New particles join at
            // the back, so the front one is the oldest.
            const double oldest_y = widget.live_particles().empty() ? 0 : widget.live_particles().front().y;
            widget.update_particles();
            QVERIFY(widget.live_particles().size() <= 80);
            // One particle is added per tick, so the list is full from tick 80 on. The oldest has
            // a life of 0.995 and loses 0.008 per tick, so it lasts through tick 124; until then
            // it has to keep falling by 2.48 although nothing is created.
            if (tick >= 80 && tick < 125) {
                QCOMPARE(widget.live_particles().size(), std::size_t(80));
                QCOMPARE(widget.live_particles().front().y, oldest_y + 2.48);
            }
        }
        // The first particle died of age on tick 125 while the list was full: 79 remain.
        BackgroundWidget fresh(nullptr, constant(0.99));
        stop_timer(fresh);
        fresh.resize(1536, 1024);
        for (int tick = 1; tick <= 125; ++tick)
            fresh.update_particles();
        // The tick checks for room before it retires the dead. On tick 125 it finds 80, creates
        // none and then drops the oldest. Retiring first would free a place and leave 80.
        QCOMPARE(fresh.live_particles().size(), std::size_t(79));
    }

    void lifetime_in_updates_data()
    {
        QTest::addColumn<double>("draw");
        QTest::addColumn<int>("last_update");
        // 0.5 / 0.008 = 62.5, so the 63rd update uses up the life. For the next row 0.9995 / 0.008
        // is just under 125.
        QTest::newRow("life 0.5") << 0.0 << 63;
        QTest::newRow("life just under 1") << 0.999 << 125;
    }

    void lifetime_in_updates()
    {
        QFETCH(double, draw);
        QFETCH(int, last_update);

        // Starts far enough from the top that age alone can end it: even at 2.498 per update, 125
        // updates climb only about 312 of the 900.
        FireParticle particle(100, 900, 1000, FireParticle::Direction::up, constant(draw));
        QCOMPARE(particle.life, 0.5 + 0.5 * draw);
        for (int update = 1; update < last_update; ++update) {
            particle.update();
            QVERIFY2(!particle.is_dead(), QByteArray::number(update));
        }
        particle.update();
        QVERIFY(particle.is_dead());
    }

    // Both edge comparisons are strict: on the edge a particle lives on.
    void particle_leaves_past_an_edge_data()
    {
        QTest::addColumn<bool>("rising");
        QTest::addColumn<double>("start_y");
        QTest::addColumn<int>("max_height");
        // Moves by 0.5 per update: 1.0, 0.5, 0.0 (still alive), -0.5 (dead). The falling row
        // mirrors this with 99.5, 100 and 100.5. Halves are exact in binary, so the edge is hit
        // precisely.
        QTest::newRow("rising above the top") << true << 1.0 << 100;
        QTest::newRow("falling below its birth height") << false << 99.0 << 100;
    }

    void particle_leaves_past_an_edge()
    {
        QFETCH(bool, rising);
        QFETCH(double, start_y);
        QFETCH(int, max_height);

        // speed 0.5
        FireParticle particle(50, start_y, max_height,
                              rising ? FireParticle::Direction::up : FireParticle::Direction::down,
                              constant(0.0));
        particle.update();
        QVERIFY(!particle.is_dead());
        particle.update();
        QCOMPARE(particle.y, rising ? 0.0 : double(max_height));
        QVERIFY(!particle.is_dead());
        particle.update();
        QVERIFY(particle.is_dead());
        // About 0.476 of the life is left after three updates, so leaving the area ended the
        // particle and not its age.
        QVERIFY(particle.life > 0.4);
    }

    // A falling particle keeps the height it was born with, whatever the widget does later.
    void falling_particle_keeps_birth_height_data()
    {
        QTest::addColumn<int>("birth_height");
        QTest::addColumn<int>("later_height");
        QTest::addColumn<int>("last_update");
        // Starts at 0.15 x birth height, falls 2.498 per update.
        QTest::newRow("widget grew") << 20 << 1000 << 7;
        QTest::newRow("widget shrank") << 200 << 20 << 69;
    }

    void falling_particle_keeps_birth_height()
    {
        QFETCH(int, birth_height);
        QFETCH(int, later_height);
        QFETCH(int, last_update);

        ResourceFolder folder;
        // The life draw of 0.999 allows 125 updates, more than either row needs, so age can't
        // interfere. Once the script is used up it yields zeros, so no second particle appears.
        BackgroundWidget widget(nullptr, scripted({spawn, 0.5, kind_down_top, 0.5, 0.999, 0.5, 0.999, 0.5}));
        stop_timer(widget);
        widget.resize(100, birth_height);
        widget.update_particles();
        QCOMPARE(widget.live_particles().size(), std::size_t(1));
        QCOMPARE(widget.live_particles().front().max_height, birth_height);

        widget.resize(100, later_height);
        // The tick that created the particle was also its first update, so counting goes on from
        // 2.
        for (int update = 2; update < last_update; ++update) {
            widget.update_particles();
            QCOMPARE(widget.live_particles().size(), std::size_t(1));
        }
        widget.update_particles();
        QVERIFY(widget.live_particles().empty());
    }

    void size_stops_at_one()
    {
        FireParticle particle(50, 500, 1000, FireParticle::Direction::up, constant(0.0));
        QCOMPARE(particle.size, 2.0);
        // 49 updates bring the size from 2 to about 1.02; the next one reaches the floor.
        for (int update = 1; update <= 49; ++update)
            particle.update();
        QVERIFY(particle.size > 1.0);
        // The life runs out at update 63, but update() may still be called afterwards and the
        // floor has to hold there too.
        for (int update = 50; update <= 200; ++update) {
            particle.update();
            QVERIFY(particle.size >= 1.0);
        }
        // QCOMPARE on reals is fuzzy; the floor must hold exactly.
        QVERIFY2(particle.size == 1.0, QByteArray::number(particle.size, 'g', 17));
    }

    void zero_height_widget_keeps_none_data()
    {
        QTest::addColumn<double>("kind_draw");
        QTest::newRow("rising from the bottom") << kind_up_bottom;
        QTest::newRow("rising from the middle") << kind_up_middle;
        QTest::newRow("falling from the top") << kind_down_top;
    }

    void zero_height_widget_keeps_none()
    {
        QFETCH(double, kind_draw);

        ResourceFolder folder;
        // Eight numbers make up one particle, so each round of the cycle describes the same spawn
        // again.
        BackgroundWidget widget(nullptr, cycling({spawn, 0.5, kind_draw, 0.5, 0.5, 0.5, 0.5, 0.5}));
        stop_timer(widget);
        widget.resize(100, 0);
        for (int tick = 0; tick < 10; ++tick) {
            widget.update_particles();
            // With height 0 all three kinds start at 0, and their first move takes them past an
            // edge: above 0 when rising, below the birth height of 0 when falling. They are
            // therefore gone within the tick that created them.
            QVERIFY(widget.live_particles().empty());
        }
    }

    void dirty_rect_repaint_matches_whole_repaint_data()
    {
        QTest::addColumn<bool>("with_picture");
        QTest::newRow("gradient") << false;
        QTest::newRow("picture") << true;
    }

    // After each tick only the particles' surroundings are repainted, and what the window then
    // shows is what a repaint of the whole widget would show.
    void dirty_rect_repaint_matches_whole_repaint()
    {
        QFETCH(bool, with_picture);

        ResourceFolder folder;
        if (with_picture)
            QVERIFY(patterned_picture(QSize(330, 200)).save(folder.path(QStringLiteral("background.png")), "PNG"));
        // A fixed seed gives the same particles on every run. The generator is shared so that
        // copies of the callable advance one sequence.
        auto generator = std::make_shared<std::mt19937>(1234);
        BackgroundWidget widget(nullptr, [generator] {
            return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
        });
        stop_timer(widget);
        widget.resize(300, 200);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Finishes the first full paint before the recorder is installed, so that it records only
        // repaints caused by ticks.
        QCoreApplication::processEvents();

        PaintRecorder recorder;
        widget.installEventFilter(&recorder);
        bool partial_repaint_seen = false;
        std::size_t most_particles = 0;
        for (int tick = 1; tick <= 150; ++tick) {
            recorder.regions.clear();
            widget.update_particles();
            // update_particles() only requests a repaint; the painting happens when the pending
            // events are processed.
            QCoreApplication::processEvents();
            most_particles = std::max(most_particles, widget.live_particles().size());
            for (const QRegion &region : recorder.regions)
                partial_repaint_seen = partial_repaint_seen || region != QRegion(widget.rect());

            // Holds what the partial repaints have left in the window so far, while the grab below
            // paints the complete widget afresh. A trail or a clipped glow makes the two differ.
            const QImage shown = backing_store_of(widget, QImage::Format_ARGB32);
            const QImage whole = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown.size(), whole.size());
            QVERIFY2(shown == whole, QByteArray::number(tick));
        }
        // These two checks keep the test meaningful: with too few particles, or with the whole
        // widget repainted on every tick, the images would match without proving anything.
        QVERIFY(most_particles >= 10);
        QVERIFY(partial_repaint_seen);
    }

    void glow_over_particles_never_stacks_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::newRow("opaque window") << false;
        QTest::newRow("translucent window") << true;
    }

    // A glowing label over the particles, as in the launcher's window. The toolkit draws a glow
    // whole even when only a part beneath it is repainted; were that part alone repainted, the
    // glow would pile onto itself tick after tick and grow ever brighter.
    void glow_over_particles_never_stacks()
    {
        QFETCH(bool, translucent);

        ResourceFolder folder; // no picture: the gradient
        QWidget window;
        // Set before the window is first shown, because the attribute affects how the native
        // window is created.
        window.setAttribute(Qt::WA_TranslucentBackground, translucent);
        window.resize(300, 200);
        auto generator = std::make_shared<std::mt19937>(4321);
        auto *widget = new BackgroundWidget(&window, [generator] {
            return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
        });
        stop_timer(*widget);
        // The widget fills the window from (0, 0), so particle positions can be used as window
        // coordinates further down.
        widget->setGeometry(window.rect());
        // Created after the background widget and therefore stacked above it. The window owns
        // both.
        auto *label = new QLabel(QStringLiteral("THE LEGEND CONTINUES"), &window);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #ffcc66; font-size: 16px; font-weight: bold;"));
        label->setGeometry(60, 85, 180, 30);
        auto *glow = new QGraphicsDropShadowEffect(label);
        glow->setOffset(0, 0);
        glow->setColor(QColor(255, 60, 0, 255));
        glow->setBlurRadius(40);
        label->setGraphicsEffect(glow);
        // The blur radius extends the label's rectangle by 40 on each side: 180 x 30 at (60, 85)
        // becomes 260 x 110 at (20, 45), in window coordinates.
        const QRect glow_area = glow->boundingRectFor(QRectF(label->rect())).toAlignedRect().translated(label->pos());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        int ticks_touching_glow = 0;
        // The images are compared only after the last tick, so even a small error per tick has 100
        // ticks to add up.
        for (int tick = 1; tick <= 100; ++tick) {
            widget->update_particles();
            QCoreApplication::processEvents();
            const auto &particles = widget->live_particles();
            const bool touching = std::any_of(particles.begin(), particles.end(), [&glow_area](const FireParticle &p) {
                return glow_area.contains(QPoint(int(p.x), int(p.y)));
            });
            ticks_touching_glow += touching ? 1 : 0;
        }
        // Makes sure that particles really passed beneath the glow; otherwise the comparison would
        // prove nothing about stacking.
        QVERIFY(ticks_touching_glow >= 20);

        const QImage shown = backing_store_of(window, QImage::Format_ARGB32);
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), whole.size());
        int differing = 0;
        // Starts as a null rectangle and grows to enclose each differing pixel, so the failure
        // message can say where the damage lies.
        QRect where;
        int largest = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                if (a == b)
                    continue;
                ++differing;
                where |= QRect(x, y, 1, 1);
                // The largest difference in any one channel, which tells a rounding error from a
                // glow that was painted several times.
                largest = std::max({largest, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                    qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))});
            }
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 device pixels differ from a whole repaint, by up to %2, "
                                                           "within (%3, %4) %5 x %6")
                                                .arg(differing)
                                                .arg(largest)
                                                .arg(where.x())
                                                .arg(where.y())
                                                .arg(where.width())
                                                .arg(where.height())));
    }
};

// Provides main() with an application object, which widgets need. The generated moc code is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestBackgroundWidget)
#include "tst_background_widget.moc"
