#include "ScreenFit.h"

#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(PixelRect)

namespace {

constexpr int window_width = 1536;
constexpr int window_height = 1024;
// The launcher's column of controls and its window buttons, inside the background around them.
constexpr PixelRect controls{320, 100, 891, 669};

QByteArray describe(const PixelRect &rect)
{
    return QByteArray::number(rect.width) + " x " + QByteArray::number(rect.height) + " at (" + QByteArray::number(rect.x)
        + ", " + QByteArray::number(rect.y) + ")";
}

PixelRect rect(int x, int y, int width, int height)
{
    return PixelRect{x, y, width, height};
}

} // namespace

class TestScreenFit final : public QObject
{
    Q_OBJECT

private slots:
    // Screens as Windows reports them, with the task bar along the bottom: 40 pixels at 100 %,
    // grown with the scale.
    void factor_and_window_data()
    {
        QTest::addColumn<PixelRect>("bounds");
        QTest::addColumn<PixelRect>("work_area");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("factor");
        QTest::addColumn<PixelRect>("window");

        // Too small at 1, below which the toolkit cannot draw: the controls centred, the
        // background around them cut, the work area covered.
        QTest::newRow("1366x768, 100 %") << rect(0, 0, 1366, 768) << rect(0, 0, 1366, 728) << 1.0 << 1.0
                                         << rect(-83, -71, 1536, 1024);
        QTest::newRow("1920x1080, 100 %") << rect(0, 0, 1920, 1080) << rect(0, 0, 1920, 1040) << 1.0 << 1.0
                                          << rect(192, 8, 1536, 1024);
        QTest::newRow("1920x1080, 125 %") << rect(0, 0, 1920, 1080) << rect(0, 0, 1920, 1030) << 1.25 << 1.0
                                          << rect(192, 3, 1536, 1024);
        // 4 and 14 pixels short: the window starts at the top, its bottom margin behind the task bar.
        QTest::newRow("1920x1080, 150 %") << rect(0, 0, 1920, 1080) << rect(0, 0, 1920, 1020) << 1.5 << 1.0
                                          << rect(192, 0, 1536, 1024);
        QTest::newRow("1920x1080, 175 %") << rect(0, 0, 1920, 1080) << rect(0, 0, 1920, 1010) << 1.75 << 1.0
                                          << rect(192, 0, 1536, 1024);
        QTest::newRow("2560x1440, 100 %") << rect(0, 0, 2560, 1440) << rect(0, 0, 2560, 1400) << 1.0 << 1.0
                                          << rect(512, 188, 1536, 1024);
        QTest::newRow("2560x1440, 150 %") << rect(0, 0, 2560, 1440) << rect(0, 0, 2560, 1380) << 1.5 << 86 / 64.0
                                          << rect(248, 2, 2064, 1376);
        // The width decides: 3072 would not pass 3000.
        QTest::newRow("3000x2000, 200 %") << rect(0, 0, 3000, 2000) << rect(0, 0, 3000, 1920) << 2.0 << 1.875
                                          << rect(60, 0, 2880, 1920);
        QTest::newRow("3840x2160, 150 %") << rect(0, 0, 3840, 2160) << rect(0, 0, 3840, 2100) << 1.5 << 1.5
                                          << rect(768, 282, 2304, 1536);
        QTest::newRow("3840x2160, 200 %") << rect(0, 0, 3840, 2160) << rect(0, 0, 3840, 2080) << 2.0 << 2.0
                                          << rect(384, 16, 3072, 2048);

        // Exactly as large as the window: it fits.
        QTest::newRow("work area the window's size") << rect(0, 0, 1536, 1064) << rect(0, 0, 1536, 1024) << 1.0 << 1.0
                                                     << rect(0, 0, 1536, 1024);
        // A second monitor left of the primary, its task bar on the left edge.
        QTest::newRow("monitor left of the primary") << rect(-1920, 0, 1920, 1080) << rect(-1858, 0, 1858, 1080)
                                                     << 1.0 << 1.0 << rect(-1697, 28, 1536, 1024);
        // A fractional fit between two of the system's steps.
        QTest::newRow("2736x1824, 200 %") << rect(0, 0, 2736, 1824) << rect(0, 0, 2736, 1744) << 2.0 << 1.703125
                                          << rect(60, 0, 2616, 1744);
        QTest::newRow("own scale below 1") << rect(0, 0, 1920, 1080) << rect(0, 0, 1920, 1040) << 0.75 << 1.0
                                           << rect(192, 8, 1536, 1024);
        // A work area on a second monitor, too small: the same rule from its own corner.
        QTest::newRow("1280x720 right of the primary") << rect(1920, 0, 1280, 720) << rect(1920, 0, 1280, 680)
                                                       << 1.0 << 1.0 << rect(1794, -95, 1536, 1024);
        // Smaller than the controls: those centred as far as covering the area allows.
        QTest::newRow("tiny work area") << rect(0, 0, 320, 200) << rect(0, 0, 320, 200) << 1.0 << 1.0
                                        << rect(-606, -335, 1536, 1024);
        QTest::newRow("no work area") << rect(0, 0, 1920, 1080) << rect(0, 0, 0, 0) << 1.0 << 1.0
                                      << rect(-766, -435, 1536, 1024);
    }

    void factor_and_window()
    {
        QFETCH(PixelRect, bounds);
        QFETCH(PixelRect, work_area);
        QFETCH(double, scale);
        QFETCH(double, factor);
        QFETCH(PixelRect, window);

        const ScreenGeometry screen{bounds, work_area, scale};
        const double chosen = ScreenFit::factor(screen, window_width, window_height);
        QCOMPARE(chosen, factor);
        const PixelRect placed = ScreenFit::window_rect(screen, chosen, window_width, window_height, controls);
        QVERIFY2(placed == window, describe(placed));
    }

    // How near a step a system's scale has to be to be taken as that step. DPIs from a size in
    // whole millimetres land a few tenths beside 96 or 144; a fractional setting stays itself,
    // to the nearest 1/64.
    void snapped_scale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("snapped");

        QTest::newRow("96 DPI") << 1.0 << 1.0;
        QTest::newRow("Xvfb 1920x1200 default, 95.8 DPI") << 95.8 / 96 << 1.0;
        QTest::newRow("96.2 DPI, 1.002") << 1.002 << 1.0;
        QTest::newRow("Xvfb -dpi 144, 143.7 DPI") << 143.7 / 96 << 1.5;
        QTest::newRow("just inside the tolerance") << 1.019 << 1.0;
        QTest::newRow("just outside the tolerance") << 1.021 << 65 / 64.0;
        QTest::newRow("just inside, below 1.5") << 1.481 << 1.5;
        QTest::newRow("120 DPI") << 1.25 << 1.25;
        QTest::newRow("168 DPI") << 1.75 << 1.75;
        QTest::newRow("192 DPI") << 2.0 << 2.0;
        QTest::newRow("Xft.dpi 100, beyond the tolerance") << 100 / 96.0 << 67 / 64.0;
        QTest::newRow("110 % custom") << 1.1 << 70 / 64.0;
        QTest::newRow("zero") << 0.0 << 1.0;
        QTest::newRow("negative") << -1.5 << 1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
    }

    void snapped_scale()
    {
        QFETCH(double, scale);
        QFETCH(double, snapped);
        QCOMPARE(ScreenFit::snapped_scale(scale), snapped);
    }

    // Whatever the screen, the window comes out in whole device pixels at a factor the toolkit
    // holds exactly, and never larger than the work area where that can be helped.
    void every_factor_is_a_whole_step()
    {
        for (int dpi = 72; dpi <= 480; ++dpi) {
            for (const PixelRect area : {rect(0, 0, 1366, 728), rect(0, 0, 1920, 1010), rect(0, 0, 2736, 1752)}) {
                const ScreenGeometry screen{area, area, dpi / 96.0};
                const double factor = ScreenFit::factor(screen, window_width, window_height);
                const double steps = factor * ScreenFit::steps_per_unit;
                QCOMPARE(steps, std::round(steps));
                QCOMPARE(window_width * factor, std::round(window_width * factor));
                QCOMPARE(window_height * factor, std::round(window_height * factor));
                QVERIFY(factor >= 1);
                QVERIFY(factor == 1 || (window_width * factor <= area.width && window_height * factor <= area.height));
                QVERIFY(factor <= std::max(1.0, ScreenFit::snapped_scale(dpi / 96.0)));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
