/*
 * Checks ImageProgressBar through the pixels it paints and the values it reports. Two
 * single-colour pictures are written into a temporary folder behind the resource search path, and
 * a bar built afterwards picks them up. The tests then move the bar with setValue, which sets a
 * target, and animate, which takes one step towards it, and compare the rendered rows or the list
 * of shown values with worked-out figures. Most tests call animate by hand, so no event loop runs
 * between steps and the bar's own timer cannot add any. The pictures must be in place before a bar
 * is constructed.
 */
#include "ImageProgressBar.h"
#include "ResourcePath.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Neither colour has any green, which is what lets the text test tell white text from both
// pictures.
const QColor empty_colour(0, 0, 255);
const QColor full_colour(255, 0, 0);

QImage solid(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Renders the bar alone onto opaque black.
QImage render_bar(ImageProgressBar &bar)
{
    QImage image(bar.size(), QImage::Format_ARGB32);
    // Black matches neither picture, so a place the bar leaves unpainted shows up as a fault in
    // row_fault.
    image.fill(Qt::black);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Ticks until the shown value reaches the set one (a full glide takes 50 ticks).
void glide_to(ImageProgressBar &bar, int value)
{
    bar.setValue(value);
    // Sixty ticks leave ten to spare after the longest glide; at the target further ticks change
    // nothing.
    for (int tick = 0; tick < 60; ++tick)
        bar.animate();
}

// Empty when the row shows the full picture in its first fill pixels and the empty one after.
QString row_fault(const QImage &image, int row, int fill)
{
    // Stops at the first wrong pixel and describes it. A fill of 0 expects the empty colour across
    // the whole row, and a fill equal to the width expects the full colour.
    for (int x = 0; x < image.width(); ++x) {
        const QColor expected = x < fill ? full_colour : empty_colour;
        if (image.pixelColor(x, row) != expected)
            return QStringLiteral("row %1, column %2 is %3, not %4")
                .arg(row).arg(x).arg(image.pixelColor(x, row).name(), expected.name());
    }
    return QString();
}

// Records the value after each tick; the value before the first tick is not in the list.
QList<int> glide(ImageProgressBar &bar, int ticks)
{
    QList<int> shown;
    for (int tick = 0; tick < ticks; ++tick) {
        bar.animate();
        shown << bar.value();
    }
    return shown;
}

class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event travel on to the widget, so counting does not suppress
        // the painting.
        return false;
    }
};

} // namespace

class TestImageProgressBar final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and again for each data row, so no row sees the
    // pictures of another.
    void init();

    void pictures_data();
    void pictures();
    void fill_width_data();
    void fill_width();
    void text_centred_over_whole_bar_data();
    void text_centred_over_whole_bar();
    void glide_from_0_to_37();
    void value_is_the_shown_value();
    void set_value_clamps_data();
    void set_value_clamps();
    void new_target_mid_glide_data();
    void new_target_mid_glide();
    void timer_drives_the_glide();
    void idle_ticks_do_not_repaint();

private:
    // Kept out of the slots section, because QtTest would otherwise try to run it as a test.
    void write_pictures(QSize empty, QSize full);

    // Owns the folder the search path points at; replacing it in init deletes the previous folder
    // with its pictures.
    std::unique_ptr<QTemporaryDir> resources;
};

void TestImageProgressBar::init()
{
    resources = std::make_unique<QTemporaryDir>();
    QVERIFY(resources->isValid());
    QVERIFY(QDir(resources->path()).mkpath(QStringLiteral("ui")));
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {resources->path()});
    write_pictures(QSize(300, 60), QSize(300, 60));
}

// An empty size leaves the picture out.
void TestImageProgressBar::write_pictures(QSize empty, QSize full)
{
    const QString empty_path = resources->filePath(QStringLiteral("ui/progress_bar_empty.png"));
    const QString full_path = resources->filePath(QStringLiteral("ui/progress_bar_full.png"));
    // Both old files go first. Otherwise the 300 x 60 pictures from init would still be there for
    // a row that asks for a missing one.
    QFile::remove(empty_path);
    QFile::remove(full_path);
    if (!empty.isEmpty())
        QVERIFY(solid(empty, empty_colour).save(empty_path));
    if (!full.isEmpty())
        QVERIFY(solid(full, full_colour).save(full_path));
}

void TestImageProgressBar::pictures_data()
{
    QTest::addColumn<QSize>("empty");
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("fill_at_100");

    QTest::newRow("both") << QSize(300, 60) << QSize(300, 60) << QSize(300, 60) << 300;
    // The full picture is not stretched: at 100 the fill is 300 pixels wide, but the picture
    // covers only the first 120 and the empty one shows in the rest.
    QTest::newRow("full smaller") << QSize(300, 60) << QSize(120, 60) << QSize(300, 60) << 120;
    QTest::newRow("full missing") << QSize(300, 60) << QSize() << QSize(300, 60) << 0;
    // Without the empty picture the bar has no size, so the test returns before it uses the fill
    // column.
    QTest::newRow("empty missing") << QSize() << QSize(300, 60) << QSize(0, 0) << 0;
}

// The empty picture alone fixes the size; the full one only shows through the fill.
void TestImageProgressBar::pictures()
{
    QFETCH(QSize, empty);
    QFETCH(QSize, full);
    QFETCH(QSize, size);
    QFETCH(int, fill_at_100);

    write_pictures(empty, full);
    ImageProgressBar bar;
    QCOMPARE(bar.size(), size);
    QCOMPARE(bar.maximumSize(), size);
    // A bar of no size gives an image without pixels, so there is nothing to render or compare.
    if (size.isEmpty())
        return;

    glide_to(bar, 100);
    const QImage image = render_bar(bar);
    // Row 1 is near the top edge, clear of the text in the middle.
    const QString fault = row_fault(image, 1, fill_at_100);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestImageProgressBar::fill_width_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fill");

    QTest::newRow("300 px at 0") << 300 << 0 << 0;
    QTest::newRow("300 px at 1") << 300 << 1 << 3;
    QTest::newRow("300 px at 33") << 300 << 33 << 99;
    QTest::newRow("300 px at 50") << 300 << 50 << 150;
    QTest::newRow("300 px at 100") << 300 << 100 << 300;
    // Truncated, not rounded.
    QTest::newRow("250 px at 1") << 250 << 1 << 2;
    // 33 percent of 250 is 82.5, which gives 82 full pixels.
    QTest::newRow("250 px at 33") << 250 << 33 << 82;
    // The fraction first: 29 / 100.0 * 100 is just below 29 in binary.
    QTest::newRow("100 px at 29") << 100 << 29 << 28;
}

void TestImageProgressBar::fill_width()
{
    QFETCH(int, width);
    QFETCH(int, value);
    QFETCH(int, fill);

    // Replaces the pictures from init before the bar is built, so that its width is the one in the
    // row.
    write_pictures(QSize(width, 60), QSize(width, 60));
    ImageProgressBar bar;
    glide_to(bar, value);
    // Confirms that the glide has arrived; otherwise a wrong fill could simply be an unfinished
    // one.
    QCOMPARE(bar.value(), value);

    // The top and bottom rows lie well away from the centred text.
    const QImage image = render_bar(bar);
    for (int row : {0, 1, image.height() - 2, image.height() - 1}) {
        const QString fault = row_fault(image, row, fill);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

void TestImageProgressBar::text_centred_over_whole_bar_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0;
    QTest::newRow("20") << 20;
    QTest::newRow("100") << 100;
}

// The text is drawn at every value, 0 included, centred over the bar rather than over the fill,
// as a light text above a dark shadow.
void TestImageProgressBar::text_centred_over_whole_bar()
{
    QFETCH(int, value);

    ImageProgressBar bar;
    glide_to(bar, value);
    const QImage image = render_bar(bar);
    // The bar is 300 pixels wide, so each percent is 3 pixels. At 20 the fill ends at x 60, well
    // short of the middle at 150, so text centred over the fill would be found near x 30.
    const int fill = value * 3;

    QRect text;
    int light = 0;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor background = x < fill ? full_colour : empty_colour;
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == background)
                continue;
            // Grows a bounding box around everything that is not background, text and shadow
            // alike. Blended edge pixels count here even when they are neither light nor dark
            // enough for the two counters.
            text |= QRect(x, y, 1, 1);
            // White raises the channel that both backgrounds lack; black lowers their own.
            if (pixel.green() > 128)
                ++light;
            if (std::max(pixel.red(), pixel.blue()) < 128)
                ++dark;
        }
    }
    QVERIFY(!text.isEmpty());
    QVERIFY(light > 0);
    QVERIFY(dark > 0);
    // The middle of a 300 x 60 bar is (150, 30). Three pixels of slack allow for the shape of the
    // glyphs and for the shadow, which is part of the box.
    QVERIFY2(qAbs(text.center().x() - 150) <= 3, qPrintable(QStringLiteral("text centred at x %1").arg(text.center().x())));
    QVERIFY2(qAbs(text.center().y() - 30) <= 3, qPrintable(QStringLiteral("text centred at y %1").arg(text.center().y())));
}

void TestImageProgressBar::glide_from_0_to_37()
{
    ImageProgressBar bar;
    QCOMPARE(bar.value(), 0);
    bar.setValue(37);

    // The list starts with the value before any tick, which shows that setValue alone does not
    // move the bar.
    QList<int> shown{bar.value()};
    // The cap of 100 entries turns a bar that never arrives into a failed comparison instead of an
    // endless loop.
    while (bar.value() != 37 && shown.size() < 100) {
        bar.animate();
        shown << bar.value();
    }
    QList<int> expected;
    for (int v = 0; v <= 36; v += 2)
        expected << v;
    // From 36 a full step of 2 would pass the target, so the last step is only 1.
    expected << 37;
    QCOMPARE(shown, expected);
    QCOMPARE(glide(bar, 3), QList<int>({37, 37, 37}));
}

void TestImageProgressBar::value_is_the_shown_value()
{
    ImageProgressBar bar;
    bar.setValue(80);
    QCOMPARE(bar.value(), 0);
    bar.animate();
    QCOMPARE(bar.value(), 2);
}

void TestImageProgressBar::set_value_clamps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("end");

    QTest::newRow("above 100") << 0 << 150 << 100;
    QTest::newRow("below 0") << 60 << -5 << 0;
    // The smallest int makes a plain subtraction of the shown value overflow, so the target has to
    // be clamped before any distance is taken.
    QTest::newRow("far below 0") << 100 << std::numeric_limits<int>::min() << 0;
}

void TestImageProgressBar::set_value_clamps()
{
    QFETCH(int, start);
    QFETCH(int, target);
    QFETCH(int, end);

    ImageProgressBar bar;
    glide_to(bar, start);
    QCOMPARE(bar.value(), start);

    bar.setValue(target);
    // Taken before the first tick, so that the first step is held to the limit of 2 as well.
    int previous = bar.value();
    for (int shown : glide(bar, 60)) {
        QVERIFY2(shown >= 0 && shown <= 100, qPrintable(QString::number(shown)));
        QVERIFY2(qAbs(shown - previous) <= 2, qPrintable(QStringLiteral("%1 -> %2").arg(previous).arg(shown)));
        previous = shown;
    }
    QCOMPARE(bar.value(), end);
}

void TestImageProgressBar::new_target_mid_glide_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("first_target");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("second_target");
    QTest::addColumn<QList<int>>("then");

    // Ten ticks of 2 bring the bar to 20. Turned towards 15 it steps to 18 and 16, then by 1 to
    // 15, and stays there.
    QTest::newRow("rising, turned down") << 0 << 40 << 10 << 15 << QList<int>{18, 16, 15, 15};
    // Five ticks down from 50 reach 40, and the way up to 45 ends with a step of 1.
    QTest::newRow("falling, turned up") << 50 << 0 << 5 << 45 << QList<int>{42, 44, 45, 45};
    QTest::newRow("rising, stopped where it is") << 0 << 40 << 10 << 20 << QList<int>{20, 20};
    QTest::newRow("rising, target one ahead") << 0 << 40 << 10 << 21 << QList<int>{21, 21};
    // The bar stands at 40 here, so a target of 39 takes a single step of 1 without swinging past
    // it.
    QTest::newRow("falling, target one behind") << 50 << 0 << 5 << 39 << QList<int>{39, 39};
}

void TestImageProgressBar::new_target_mid_glide()
{
    QFETCH(int, start);
    QFETCH(int, first_target);
    QFETCH(int, ticks);
    QFETCH(int, second_target);
    QFETCH(QList<int>, then);

    ImageProgressBar bar;
    glide_to(bar, start);
    bar.setValue(first_target);
    glide(bar, ticks);
    bar.setValue(second_target);
    // The length of the expected list decides how many ticks are taken; its repeated last value
    // shows that the bar rests.
    QCOMPARE(glide(bar, then.size()), then);
}

void TestImageProgressBar::timer_drives_the_glide()
{
    ImageProgressBar bar;
    bar.setValue(150);
    // Nothing calls animate here: the macro keeps events running while it waits, and the bar's
    // timer does the rest. The target of 150 ends at 100.
    QTRY_COMPARE_WITH_TIMEOUT(bar.value(), 100, 15000);
}

void TestImageProgressBar::idle_ticks_do_not_repaint()
{
    ImageProgressBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    PaintCounter counter;
    bar.installEventFilter(&counter);
    // Paints still pending from showing the window are delivered now and then struck from the
    // count.
    QCoreApplication::processEvents();
    counter.paints = 0;

    for (int tick = 0; tick < 5; ++tick) {
        bar.animate();
        // A repaint request only queues a paint event, so events must run for the counter to see
        // it.
        QCoreApplication::processEvents();
    }
    // Let the widget's own timer tick a few times as well.
    QTest::qWait(200);
    QCOMPARE(counter.paints, 0);

    // The same ticks repaint while the shown value moves.
    bar.setValue(3);
    bar.animate();
    // The value has moved from 0 to 2 by now, but the paint arrives later through the event loop,
    // hence the wait.
    QTRY_VERIFY(counter.paints > 0);
}

QTEST_MAIN(TestImageProgressBar)
#include "tst_image_progress_bar.moc"
