/*
 * Checks that the caching glow draws exactly what Qt's plain drop shadow draws, and that it blurs
 * only when it has to. Each test builds two like scenes, one with QGraphicsDropShadowEffect and
 * one with GlowEffect, puts the same settings and changes through both, and compares the rendered
 * images pixel for pixel. The plain scene is the yardstick, so a change made to one must reach the
 * other before the next comparison. blur_count() tells whether a picture took a new blur or reused
 * a kept one.
 */
#include "BackingStore.h"
#include "GlowEffect.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QtTest>

namespace {

// Something busy to glow over: a gradient crossed by stripes, or nothing at all.
class Backdrop final : public QWidget
{
public:
    explicit Backdrop(bool opaque)
        : opaque(opaque)
    {
        setAttribute(Qt::WA_TranslucentBackground, !opaque);
        resize(320, 110);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!opaque)
            return;
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(20, 40, 90));
        gradient.setColorAt(1, QColor(150, 30, 10));
        painter.fillRect(rect(), gradient);
        for (int x = 0; x < width(); x += 17)
            painter.fillRect(QRect(x, 0, 5, height()), QColor(255, 255, 255, 60));
    }

private:
    bool opaque;
};

// A backdrop holding one glowing label, with the plain effect or the caching one.
struct Scene
{
    Scene(QGraphicsDropShadowEffect *effect, bool opaque)
        : backdrop(opaque)
        , label(QStringLiteral("THE LEGEND CONTINUES"), &backdrop)
    {
        label.setGeometry(25, 20, 270, 60);
        label.setAlignment(Qt::AlignCenter);
        label.setStyleSheet(QStringLiteral("color: rgb(178, 84, 21); font-size: 18px; font-style: italic;"));
        // As the launcher makes its glows: owned by the widget that glows.
        effect->setParent(&label);
        label.setGraphicsEffect(effect);
    }

    // QImage equality also takes the format into account, so both pictures are brought to one
    // format first. This one keeps alpha, which the transparent backdrop needs.
    QImage image() { return backdrop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

    // Declared before the label that has it as parent: the label is built on a finished backdrop
    // and, being destroyed first, takes itself off the child list before the backdrop would delete
    // it.
    Backdrop backdrop;
    QLabel label;
};

// Both effects are set through the base class, whose setters are not virtual, so the caching one
// has to work from the same stored colour, radius and offset as the plain one.
void configure(QGraphicsDropShadowEffect *effect, const QColor &colour, qreal radius, const QPointF &offset)
{
    effect->setColor(colour);
    effect->setBlurRadius(radius);
    effect->setOffset(offset);
}

} // namespace

class TestGlowEffect final : public QObject
{
    Q_OBJECT

private slots:
    void same_pixels_as_plain_effect_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("opaque");

        // The qreal casts are needed: a row's value must have exactly its column's type, and a
        // bare 32 would be an int.
        QTest::newRow("subtitle at rest") << QColor(127, 50, 0, 100) << qreal(32) << QPointF(0, 0) << true;
        QTest::newRow("subtitle at full glow") << QColor(255, 100, 0, 200) << qreal(40) << QPointF(0, 0) << true;
        QTest::newRow("glow out of sight") << QColor(0, 0, 0, 0) << qreal(25) << QPointF(0, 0) << true;
        QTest::newRow("over nothing") << QColor(255, 100, 0, 200) << qreal(40) << QPointF(0, 0) << false;
        QTest::newRow("offset shadow") << QColor(0, 0, 0, 180) << qreal(8) << QPointF(3, 4) << true;
        QTest::newRow("no blur, no offset") << QColor(255, 0, 0) << qreal(0) << QPointF(0, 0) << true;
    }

    void same_pixels_as_plain_effect()
    {
        QFETCH(QColor, colour);
        QFETCH(qreal, radius);
        QFETCH(QPointF, offset);
        QFETCH(bool, opaque);

        auto *plain = new QGraphicsDropShadowEffect;
        auto *cached = new GlowEffect;
        configure(plain, colour, radius, offset);
        configure(cached, colour, radius, offset);
        Scene reference(plain, opaque);
        Scene scene(cached, opaque);

        const QImage expected = reference.image();
        QCOMPARE(scene.image(), expected);
        // Drawn again from what it kept.
        QCOMPARE(scene.image(), expected);
        // Two pictures, at most one blur. The bound leaves room for rows that can be drawn without
        // blurring, such as a fully transparent colour or a radius of 0.
        QVERIFY(cached->blur_count() <= 1);
    }

    // Repaints beneath the label reuse the blur; a change of the label, its place or the glow's
    // look blurs anew, and each time the pixels are those of the plain effect.
    void blurs_only_after_a_change()
    {
        auto *plain = new QGraphicsDropShadowEffect;
        auto *cached = new GlowEffect;
        configure(plain, QColor(127, 50, 0, 100), 32, QPointF(0, 0));
        configure(cached, QColor(127, 50, 0, 100), 32, QPointF(0, 0));
        Scene reference(plain, true);
        Scene scene(cached, true);

        QCOMPARE(scene.image(), reference.image());
        QCOMPARE(cached->blur_count(), 1);

        // The glow is really there: without it the picture differs.
        cached->setEnabled(false);
        QVERIFY(scene.image() != reference.image());
        cached->setEnabled(true);

        scene.backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.backdrop));
        QCoreApplication::processEvents();
        // Showing may itself cost a blur, so the count that must not grow is taken only once the
        // window is up and its events are done.
        const int after_show = cached->blur_count();
        // The first two rectangles cut into the label, which covers x 25 to 294 and y 20 to 79;
        // the third is the whole window. Events run after each, since pending updates would
        // otherwise be merged into one repaint.
        for (const QRect &dirty : {QRect(0, 0, 60, 40), QRect(150, 70, 40, 40), QRect(0, 0, 320, 110)}) {
            scene.backdrop.update(dirty);
            QCoreApplication::processEvents();
        }
        QCOMPARE(cached->blur_count(), after_show);
        // image() renders everything anew, so it could not show a mistake left behind by the
        // partial repaints.
        QCOMPARE(backing_store_of(scene.backdrop, QImage::Format_ARGB32_Premultiplied),
                 reference.image());

        const struct
        {
            const char *change;
            std::function<void(Scene &, QGraphicsDropShadowEffect *)> apply;
        } changes[] = {
            {"colour", [](Scene &, QGraphicsDropShadowEffect *e) { e->setColor(QColor(255, 100, 0, 200)); }},
            {"radius", [](Scene &, QGraphicsDropShadowEffect *e) { e->setBlurRadius(37); }},
            {"offset", [](Scene &, QGraphicsDropShadowEffect *e) { e->setOffset(2, 1); }},
            {"text", [](Scene &s, QGraphicsDropShadowEffect *) { s.label.setText(QStringLiteral("PATCHED")); }},
            {"place", [](Scene &s, QGraphicsDropShadowEffect *) { s.label.move(30, 24); }},
        };
        // The changes pile up: the text case, for one, runs with the new colour, radius 37 and
        // offset (2, 1) already in place. Both scenes go through them in the same order and so
        // stay comparable.
        for (const auto &change : changes) {
            const int before = cached->blur_count();
            change.apply(reference, plain);
            change.apply(scene, cached);
            QCOMPARE(scene.image(), reference.image());
            QVERIFY2(cached->blur_count() > before, change.change);
        }
    }
    void change_while_hidden_shows_data()
    {
        QTest::addColumn<bool>("shown_before");
        QTest::newRow("never shown") << false;
        QTest::newRow("hidden after showing") << true;
    }

    // The toolkit does not mark a hidden widget for repainting when it changes: the next picture
    // must show the change all the same.
    void change_while_hidden_shows()
    {
        QFETCH(bool, shown_before);

        auto *plain = new QGraphicsDropShadowEffect;
        auto *cached = new GlowEffect;
        configure(plain, QColor(255, 100, 0, 200), 30, QPointF(0, 0));
        configure(cached, QColor(255, 100, 0, 200), 30, QPointF(0, 0));
        Scene reference(plain, true);
        Scene scene(cached, true);
        if (shown_before) {
            scene.backdrop.show();
            QVERIFY(QTest::qWaitForWindowExposed(&scene.backdrop));
            QCoreApplication::processEvents();
        }
        // Gives the effect a picture of the old text to keep, without which the check after the
        // change would prove little.
        QCOMPARE(scene.image(), reference.image());

        scene.backdrop.hide();
        scene.label.setText(QStringLiteral("PATCHED"));
        reference.label.setText(QStringLiteral("PATCHED"));
        QCOMPARE(scene.image(), reference.image());
        if (shown_before) {
            scene.backdrop.show();
            QCOMPARE(scene.image(), reference.image());
        }
    }
};

QTEST_MAIN(TestGlowEffect)
#include "tst_glow_effect.moc"
