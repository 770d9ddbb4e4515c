/*
 * Holds ParticleGlow::draw to the result of a QPainter radial gradient. Sparks come from a seeded
 * generator, and each is drawn twice onto copies of one backdrop, once by the glow and once by
 * fill_gradient; largest_difference then compares the two images channel by channel. Two further
 * tests check that a limit rectangle cuts the glow without changing it, and that draw returns
 * false and leaves the image alone when the painter is rotated.
 */
#include "ParticleGlow.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// The widest a spark's glow may stray from the toolkit's own gradient fill, per channel.
constexpr int tolerance = 3;

// Both colours carry plain, not premultiplied, alpha. The outer stop is not stored: fill_gradient
// makes it from inner with alpha 0.
struct Spark
{
    QPointF centre;
    double radius;
    QRgb inner;
    QRgb middle;
};

// Sparks as the background makes them: radius 3 to 24 pixels, any sub-pixel place, a colour
// between orange and yellow, and the two stops' alphas of an opacity from 0 to 0.8928.
std::vector<Spark> random_sparks(int count)
{
    // The fixed seed repeats the same sparks on every run, so a reported failure can be
    // reproduced. It also means random_sparks(1) yields the first spark of the longer list.
    std::mt19937 generator(20261215);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Spark> sparks;
    for (int k = 0; k < count; ++k) {
        const double phase = unit(generator);
        const double opacity = 0.8928 * unit(generator);
        const int green = int(100 + 150 * phase);
        const int blue = int(50 * phase);
        // Centres lie between 30 and 170 and the radius stays below 24, so no spark is cut by the
        // edge of the 200 x 200 picture. At the highest opacity the alphas are int(136.6) = 136
        // inside and int(89.28) = 89 in the middle.
        sparks.push_back({QPointF(30 + 140 * unit(generator), 30 + 140 * unit(generator)), 3 + 21 * unit(generator),
                          qRgba(255, green, blue, int(255 * opacity * 0.6)), qRgba(255, green, blue, int(100 * opacity))});
    }
    return sparks;
}

QImage backdrop(const QString &kind, qreal ratio)
{
    // The logical size stays 200 x 200 at any ratio; at 1.5 the image holds 300 x 300 device
    // pixels, and the painter scales to match.
    QImage image(QSize(200, 200) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    if (kind == QLatin1String("transparent")) {
        image.fill(Qt::transparent);
        return image;
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 200));
    return image;
}

// The toolkit's way, as the background painted every spark before.
void fill_gradient(QImage &image, const Spark &spark)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a pen the ellipse would also get an outline, which is no part of the glow.
    painter.setPen(Qt::NoPen);
    QRadialGradient gradient(spark.centre, spark.radius);
    gradient.setColorAt(0.0, QColor::fromRgba(spark.inner));
    gradient.setColorAt(0.5, QColor::fromRgba(spark.middle));
    gradient.setColorAt(1.0, QColor(qRed(spark.inner), qGreen(spark.inner), qBlue(spark.inner), 0));
    painter.setBrush(gradient);
    painter.drawEllipse(spark.centre, spark.radius, spark.radius);
}

int largest_difference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reads the stored premultiplied values directly, so a faint pixel's colour weighs only as
        // much as it shows. Both images must have the same size and a 32-bit format.
        const auto *one = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *other = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qAlpha(one[x]) - qAlpha(other[x])),
                                std::abs(qRed(one[x]) - qRed(other[x])), std::abs(qGreen(one[x]) - qGreen(other[x])),
                                std::abs(qBlue(one[x]) - qBlue(other[x]))});
        }
    }
    return largest;
}

} // namespace

class TestParticleGlow final : public QObject
{
    Q_OBJECT

private slots:
    void matches_the_gradient_fill_data()
    {
        QTest::addColumn<QString>("below");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("over a picture") << QStringLiteral("picture") << qreal(1);
        QTest::newRow("over nothing") << QStringLiteral("transparent") << qreal(1);
        // At 1.5 logical coordinates no longer fall on whole device pixels, which tests the
        // placement and size of the glow on the finer grid.
        QTest::newRow("over a picture, scale 1.5") << QStringLiteral("picture") << qreal(1.5);
        QTest::newRow("over nothing, scale 1.5") << QStringLiteral("transparent") << qreal(1.5);
    }

    // Every device pixel of every spark lies within the tolerance of the toolkit's fill.
    void matches_the_gradient_fill()
    {
        QFETCH(QString, below);
        QFETCH(qreal, ratio);
        // Copies of this image share its pixels until they are painted on, so it stays unchanged
        // for every spark.
        const QImage start = backdrop(below, ratio);
        ParticleGlow glow;
        int largest = 0;
        for (const Spark &spark : random_sparks(300)) {
            QImage expected = start;
            fill_gradient(expected, spark);
            QImage actual = start;
            {
                // The inner block ends this painter before the image is read for the comparison.
                QPainter painter(&actual);
                painter.setRenderHint(QPainter::Antialiasing);
                // A true result means the glow was drawn; the limit is in logical units and covers
                // the whole picture at either ratio.
                QVERIFY(glow.draw(painter, spark.centre, spark.radius, spark.inner, spark.middle, QRectF(0, 0, 200, 200)));
            }
            const int difference = largest_difference(actual, expected);
            QVERIFY2(difference <= tolerance,
                     qPrintable(QStringLiteral("a spark of radius %1 at (%2, %3) differs by %4")
                                    .arg(spark.radius).arg(spark.centre.x()).arg(spark.centre.y()).arg(difference)));
            largest = std::max(largest, difference);
        }
        qInfo("largest difference from the gradient fill: %d per channel", largest);
    }

    // Drawn within a limit, the glow leaves everything outside it alone and gives inside it
    // exactly what the whole glow gives.
    void stays_within_its_limit()
    {
        const QImage start = backdrop(QStringLiteral("picture"), 1);
        const Spark spark = random_sparks(1).front();
        ParticleGlow glow;
        QImage whole = start;
        QImage part = start;
        // The limit reaches 5 pixels left and 7 right of the centre, so it cuts a glow of radius
        // 24 on both sides, while its 30 pixels up and down leave the height whole.
        const QRectF limit(spark.centre.x() - 5, spark.centre.y() - 30, 12, 60);
        {
            QPainter painter(&whole);
            QVERIFY(glow.draw(painter, spark.centre, 24, spark.inner, spark.middle, QRectF(0, 0, 200, 200)));
        }
        {
            QPainter painter(&part);
            QVERIFY(glow.draw(painter, spark.centre, 24, spark.inner, spark.middle, limit));
        }
        // Widens the limit to every pixel it touches: from x 47.3 to 59.3 it takes in columns 47
        // to 59, so partly covered edge pixels must also match the whole glow.
        const QRect inside = limit.toAlignedRect();
        for (int y = 0; y < start.height(); ++y) {
            for (int x = 0; x < start.width(); ++x) {
                const QRgb wanted = inside.contains(x, y) ? whole.pixel(x, y) : start.pixel(x, y);
                if (part.pixel(x, y) != wanted)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
            }
        }
        // If draw painted nothing at all, the loop above would still pass; this rules that out.
        QVERIFY(whole != start);
    }

    // A painter that turns or shears is left to the caller's own gradient fill.
    void declines_a_turned_painter()
    {
        QImage image = backdrop(QStringLiteral("picture"), 1);
        const QImage start = image;
        const Spark spark = random_sparks(1).front();
        ParticleGlow glow;
        QPainter painter(&image);
        painter.rotate(10);
        QVERIFY(!glow.draw(painter, spark.centre, spark.radius, spark.inner, spark.middle, QRectF(0, 0, 200, 200)));
        // The painter must come back with its rotation intact, because the caller goes on to paint
        // the gradient with it.
        QCOMPARE(painter.worldTransform(), QTransform().rotate(10));
        // Painting has to be finished before the image is compared with its earlier copy.
        painter.end();
        QCOMPARE(image, start);
    }
};

QTEST_MAIN(TestParticleGlow)
#include "tst_particle_glow.moc"
