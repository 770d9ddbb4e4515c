/*
 * Checks an image button's size, its opacity and pressed drop, its clicks and its glow against a
 * small picture made on the fly. Before each test init() writes that picture into a fresh folder
 * and points the resource search path there, and a button then loads it by bare name. Events are
 * sent straight to the button, without a shown window, and render_face() paints its face onto
 * black for comparison with the image that expected_face() computes. All but the size test let
 * each channel differ by up to 2 for rounding.
 */
#include "ImageButton.h"
#include "ResourcePath.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// Lets Qt::MouseButton be a test data column. It has to stand at global scope, ahead of the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// The fixture face: white, with a red top row so that the 2-pixel drop is visible.
QImage fixture_face()
{
    QImage face(40, 20, QImage::Format_ARGB32);
    face.fill(Qt::white);
    for (int x = 0; x < face.width(); ++x)
        face.setPixelColor(x, 0, Qt::red);
    return face;
}

// Renders the face alone onto opaque black. The glow is switched off meanwhile: with no offset
// it lies beneath the picture and would tint the pixels that show the opacity.
QImage render_face(ImageButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QGraphicsEffect *glow = button.graphicsEffect();
    if (glow)
        glow->setEnabled(false);
    // The empty flags leave out the window background and the children, both drawn by default, so
    // the black fill stays beneath the face and a lower opacity shows as a darker pixel.
    button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    if (glow)
        glow->setEnabled(true);
    return image;
}

// What the face must look like: the picture at the opacity over black, moved down by offset
// (its bottom rows cut off, the rows above it black).
QImage expected_face(qreal opacity, int offset)
{
    const QImage face = fixture_face();
    QImage image(face.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    for (int y = offset; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y - offset);
            // At opacity 0.8 and offset 2, rows 0 and 1 stay black, row 2 is the red row at (204,
            // 0, 0), and the rows below are grey at 204. The cast truncates: white at 0.9 gives
            // 229 from 229.5.
            image.setPixelColor(x, y, QColor(int(c.red() * opacity), int(c.green() * opacity),
                                             int(c.blue() * opacity)));
        }
    }
    return image;
}

// Largest difference of any colour channel; -1 when the sizes differ.
int max_difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    }
    return worst;
}

// Delivers the event directly and at once, so the position may lie outside the widget. As Qt has
// it, button() is what caused the event, none for a move, and buttons() what is held after it,
// none for a release. No Enter or Leave follows from a move here; tests send those with
// send_crossing().
void send_mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void send_crossing(QWidget *widget, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestImageButton final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this by name before each test function and again for each data row, so a file
    // written by one row is gone for the next.
    void init();

    void size_follows_picture();
    void unreadable_picture_gives_empty_button_data();
    void unreadable_picture_gives_empty_button();
    void looks_data();
    void looks();
    void press_release_and_click_data();
    void press_release_and_click();
    void keyboard_click_has_no_pressed_look();
    void one_glow_matching_last_crossing_data();
    void one_glow_matching_last_crossing();

private:
    std::unique_ptr<QTemporaryDir> resources;
};

void TestImageButton::init()
{
    resources = std::make_unique<QTemporaryDir>();
    QVERIFY(resources->isValid());
    QVERIFY(QDir(resources->path()).mkpath(QStringLiteral("ui")));
    QVERIFY(fixture_face().save(resources->filePath(QStringLiteral("ui/face.png"))));
    // Replaces the list for this prefix, so the folder of the previous run, deleted by the
    // assignment above, is no longer searched.
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {resources->path()});
}

void TestImageButton::size_follows_picture()
{
    ImageButton button(QStringLiteral("face.png"));
    QCOMPARE(button.size(), QSize(40, 20));
    // Fixed, so no layout can stretch or shrink it.
    QCOMPARE(button.minimumSize(), QSize(40, 20));
    QCOMPARE(button.maximumSize(), QSize(40, 20));
    QCOMPARE(max_difference(render_face(button), expected_face(0.9, 0)), 0);
}

void TestImageButton::unreadable_picture_gives_empty_button_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("absent.png");
    QTest::newRow("not an image") << QStringLiteral("garbage.png");
    QTest::newRow("a folder") << QStringLiteral("folder.png");
}

void TestImageButton::unreadable_picture_gives_empty_button()
{
    QFETCH(QString, name);
    QFile garbage(resources->filePath(QStringLiteral("ui/garbage.png")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // Begins like a PNG and then breaks off, so neither the extension nor the first bytes are
    // enough to make it a picture.
    garbage.write("\x89PNG but not really");
    garbage.close();
    QVERIFY(QDir(resources->path()).mkpath(QStringLiteral("ui/folder.png")));

    ImageButton button(name);
    QCOMPARE(button.size(), QSize(0, 0));
    QCOMPARE(button.maximumSize(), QSize(0, 0));
}

void TestImageButton::looks_data()
{
    QTest::addColumn<bool>("hover");
    QTest::addColumn<Qt::MouseButton>("press");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<int>("offset");

    // The rows fix a ranking: a held mouse button beats disabled, disabled beats hover, and hover
    // beats rest. Hence disabling a pressed button leaves it at 0.8 with the 2-pixel drop, not at
    // 0.4.
    QTest::newRow("rest") << false << Qt::NoButton << false << 0.9 << 0;
    QTest::newRow("hover") << true << Qt::NoButton << false << 1.0 << 0;
    QTest::newRow("disabled") << false << Qt::NoButton << true << 0.4 << 0;
    QTest::newRow("disabled under pointer") << true << Qt::NoButton << true << 0.4 << 0;
    QTest::newRow("pressed") << false << Qt::LeftButton << false << 0.8 << 2;
    QTest::newRow("pressed under pointer") << true << Qt::LeftButton << false << 0.8 << 2;
    QTest::newRow("pressed with right button") << true << Qt::RightButton << false << 0.8 << 2;
    QTest::newRow("disabled while pressed") << true << Qt::LeftButton << true << 0.8 << 2;
}

void TestImageButton::looks()
{
    QFETCH(bool, hover);
    QFETCH(Qt::MouseButton, press);
    QFETCH(bool, disabled);
    QFETCH(qreal, opacity);
    QFETCH(int, offset);

    ImageButton button(QStringLiteral("face.png"));
    if (hover)
        send_crossing(&button, QEvent::Enter);
    if (press != Qt::NoButton)
        send_mouse(&button, QEvent::MouseButtonPress, press, button.rect().center());
    // Comes last because a disabled widget does not pass mouse presses on to its handlers, and the
    // row that is both pressed and disabled would lose its press.
    if (disabled)
        button.setEnabled(false);

    const QImage face = render_face(button);
    const QImage expected = expected_face(opacity, offset);
    // Sizes go first: max_difference() answers a mismatch with -1, which the bound of 2 would
    // accept.
    QCOMPARE(face.size(), expected.size());
    const int difference = max_difference(face, expected);
    QVERIFY2(difference <= 2, qPrintable(QStringLiteral("off by %1 from opacity %2 at offset %3")
                                             .arg(difference).arg(opacity).arg(offset)));
}

void TestImageButton::press_release_and_click_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("release_at");
    QTest::addColumn<int>("clicks");

    QTest::newRow("left, released over it") << Qt::LeftButton << QPoint(30, 10) << 1;
    QTest::newRow("left, dragged off and released outside") << Qt::LeftButton << QPoint(60, -15) << 0;
    QTest::newRow("right, released over it") << Qt::RightButton << QPoint(30, 10) << 0;
}

// The pressed look follows the mouse button even when the pointer leaves while it is held;
// whether the release makes a click is the base button's rule.
void TestImageButton::press_release_and_click()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, release_at);
    QFETCH(int, clicks);

    ImageButton image_button(QStringLiteral("face.png"));
    QSignalSpy clicked(&image_button, &QAbstractButton::clicked);
    const bool outside = !image_button.rect().contains(release_at);

    send_crossing(&image_button, QEvent::Enter);
    send_mouse(&image_button, QEvent::MouseButtonPress, button, QPoint(10, 10));
    send_mouse(&image_button, QEvent::MouseMove, button, release_at);
    if (outside)
        send_crossing(&image_button, QEvent::Leave);
    QVERIFY(max_difference(render_face(image_button), expected_face(0.8, 2)) <= 2);

    send_mouse(&image_button, QEvent::MouseButtonRelease, button, release_at);
    QCOMPARE(clicked.count(), clicks);
    // With the button up, the look depends on the pointer again: 0.9 after Leave, 1.0 when it is
    // still over the face.
    QVERIFY(max_difference(render_face(image_button), expected_face(outside ? 0.9 : 1.0, 0)) <= 2);
}

void TestImageButton::keyboard_click_has_no_pressed_look()
{
    ImageButton button(QStringLiteral("face.png"));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    QTest::keyPress(&button, Qt::Key_Space);
    QVERIFY(button.isDown());
    // isDown() is true at this point and yet the resting look is due, so the pressed look cannot
    // be derived from isDown().
    QVERIFY(max_difference(render_face(button), expected_face(0.9, 0)) <= 2);
    QTest::keyRelease(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);

    // And an ordinary mouse click still counts once.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
}

void TestImageButton::one_glow_matching_last_crossing_data()
{
    QTest::addColumn<int>("crossings");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<bool>("hover");

    // Crossings alternate starting with Enter, so an odd count ends on the button: 25 are 13
    // entries and 12 exits. The disabled rows expect the hover glow all the same, although the
    // face then stays at opacity 0.4.
    QTest::newRow("as built") << 0 << false << false;
    QTest::newRow("entered") << 1 << false << true;
    QTest::newRow("entered and left") << 2 << false << false;
    QTest::newRow("entered 13 times") << 25 << false << true;
    QTest::newRow("left 20 times") << 40 << false << false;
    QTest::newRow("disabled, entered") << 1 << true << true;
    QTest::newRow("disabled, entered and left") << 2 << true << false;
}

void TestImageButton::one_glow_matching_last_crossing()
{
    QFETCH(int, crossings);
    QFETCH(bool, disabled);
    QFETCH(bool, hover);

    ImageButton button(QStringLiteral("face.png"));
    button.setEnabled(!disabled);
    // QPointer turns null when its object is destroyed. No event loop runs between the crossings,
    // so the old glow must be deleted on the spot. A glow recoloured in place would fail as well,
    // being still alive in an earlier entry.
    std::vector<QPointer<QGraphicsEffect>> glows{button.graphicsEffect()};
    for (int i = 0; i < crossings; ++i) {
        send_crossing(&button, i % 2 == 0 ? QEvent::Enter : QEvent::Leave);
        glows.emplace_back(button.graphicsEffect());
    }

    // Every glow but the installed one has been destroyed.
    for (std::size_t i = 0; i + 1 < glows.size(); ++i)
        QVERIFY2(glows[i].isNull(), qPrintable(QStringLiteral("glow %1 outlived its successor").arg(i)));

    auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(button.graphicsEffect());
    QVERIFY(glow);
    QCOMPARE(glow->color(), hover ? QColor(255, 150, 50, 200) : QColor(255, 100, 0, 120));
    QCOMPARE(glow->blurRadius(), hover ? 30.0 : 15.0);
    QCOMPARE(glow->offset(), QPointF(0, 0));
}

QTEST_MAIN(TestImageButton)
#include "tst_image_button.moc"
