/*
 * Builds the launcher window over and over on the test platform and compares its geometry, layout
 * order, styles, effects and button behaviour with fixed expected values. A test constructs a
 * Window, which shows the launcher and waits for its layout, then checks the ok flag and looks
 * widgets up by object name. Layouts and style sheets are first turned into lists of strings, so
 * that one comparison covers order, kind and value together. The tests share two pieces of global
 * state, the resource search path and the list of recorded messages; init and cleanup reset them
 * around each test, and a recorded message fails the test.
 */
#include "Autopatcher.h"
#include "BackgroundWidget.h"
#include "ImageButton.h"
#include "ImageProgressBar.h"
#include "ResourcePath.h"

#include <QBoxLayout>
#include <QDirIterator>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const QRect WINDOW_RECT(0, 0, 1536, 1024);
// The part of the window inside the column's margins: 1536 - 320 - 370 = 846 wide and 1024 - 100 -
// 255 = 669 high. QRect edges are inclusive, so its right edge is 1165 and its bottom edge 768.
// The margins in column_holds_the_items_in_order must change together with it.
const QRect COLUMN_RECT(320, 100, 846, 669);

// Messages nobody expects. The offscreen platform's notices that it can neither fade a window
// nor pass size hints on say nothing about the window.
QStringList &unexpected_messages()
{
    // The list lives as long as the program and so outlasts a single test, which is why init has
    // to empty it. The message handler is a plain function without an object, so it reaches the
    // list through this accessor.
    static QStringList messages;
    return messages;
}

// Runs in place of Qt's own output, so what it filters out is dropped silently. Warnings and worse
// are kept for cleanup to compare; debug and info messages are ignored whatever their text.
void record_unexpected(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (message.contains(QLatin1String("does not support setting window opacity"))
        || message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    unexpected_messages().append(message);
}

void point_resources_at(const QString &folder)
{
    // Replaces the whole list for the prefix instead of adding to it, so a picture absent from
    // this folder is not found in one set earlier. The missing picture tests depend on that.
    QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {folder});
}

QString artwork(const QString &name)
{
    return QStringLiteral(LAUNCHER_ARTWORK_DIR "/") + name;
}

// Reads the original artwork directly, not through the search path, so the expected sizes stay the
// same while a test points the window at a reduced copy.
QSize picture_size(const QString &name)
{
    return QImage(artwork(name)).size();
}

// One line per layout item, so that the order and kind of every item can be compared at once:
// a widget by its name, a spacing by its size, a stretch, or a nested layout in brackets.
QString describe(QLayoutItem *item, Qt::Orientation orientation)
{
    if (QWidget *widget = item->widget())
        return widget->objectName();
    if (QLayout *layout = item->layout()) {
        const auto *box = qobject_cast<QBoxLayout *>(layout);
        // A nested layout has its own axis, and its spacers must be judged along that one. The
        // footer row sits in the vertical column but its stretch grows sideways; judged vertically
        // it would be described as a spacing. A layout that is not a box counts as vertical.
        const Qt::Orientation inner = box && (box->direction() == QBoxLayout::LeftToRight
                                              || box->direction() == QBoxLayout::RightToLeft)
            ? Qt::Horizontal
            : Qt::Vertical;
        QStringList parts;
        for (int i = 0; i < layout->count(); ++i)
            parts << describe(layout->itemAt(i), inner);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (item->spacerItem()) {
        // A stretch and a fixed spacing are both spacer items and differ in whether they expand
        // along the layout's axis. A spacing of 40 in a vertical box does not expand downwards and
        // has a height hint of 40, which gives "spacing 40".
        if (item->expandingDirections() & orientation)
            return QStringLiteral("stretch");
        const QSize hint = item->sizeHint();
        return QStringLiteral("spacing %1").arg(orientation == Qt::Vertical ? hint.height() : hint.width());
    }
    return QStringLiteral("?");
}

QStringList describe_items(QLayout *layout, Qt::Orientation orientation)
{
    QStringList items;
    for (int i = 0; i < layout->count(); ++i)
        items << describe(layout->itemAt(i), orientation);
    return items;
}

// A style sheet as sorted "selector | property | value" triples, blind to spacing and order.
// A sheet without braces applies to the widget itself: its selector is empty.
QStringList style_rules(const QString &sheet)
{
    // Cuts the sheet at closing braces, then each block at its opening brace and the declarations
    // at semicolons. For example "QLabel { color: red; width: 8px }" yields "QLabel | color | red"
    // and "QLabel | width | 8px". It is a plain text split, so a brace or semicolon inside a
    // quoted value would be taken as a separator.
    QStringList rules;
    const auto add_declarations = [&rules](const QString &selector, const QString &block) {
        for (const QString &declaration : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int colon = declaration.indexOf(QLatin1Char(':'));
            // The blank rest after a last semicolon is skipped, but other text without a colon
            // becomes an "unparsed" entry. It then shows up as a difference in the comparison
            // instead of vanishing.
            if (colon < 0) {
                if (!declaration.trimmed().isEmpty())
                    rules << QStringLiteral("unparsed: ") + declaration.trimmed();
                continue;
            }
            // Only the first colon separates property from value, so a value may contain more of
            // them. Runs of white space in selector and value shrink to one space, which lets a
            // selector list spread over several lines still match.
            rules << selector.simplified() + QStringLiteral(" | ") + declaration.left(colon).trimmed()
                    + QStringLiteral(" | ") + declaration.mid(colon + 1).simplified();
        }
    };
    if (!sheet.contains(QLatin1Char('{'))) {
        add_declarations(QString(), sheet);
    } else {
        for (const QString &block : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
            const int brace = block.indexOf(QLatin1Char('{'));
            if (brace < 0) {
                if (!block.trimmed().isEmpty())
                    rules << QStringLiteral("unparsed: ") + block.trimmed();
                continue;
            }
            add_declarations(block.left(brace), block.mid(brace + 1));
        }
    }
    // Duplicates are kept and only the order is lost, so a declaration written twice still differs
    // from one written once. Two sheets that differ merely in which of two conflicting
    // declarations comes last compare equal.
    rules.sort();
    return rules;
}

// Expected lists go through the same sort as the result of style_rules, because the comparison is
// element by element. Taking the list by value lets callers pass a braced list and keep their own
// copy unchanged.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Both window buttons share these nine rules; only the background under the pointer differs, so it
// is the one parameter.
QStringList window_button_rules(const QString &hover_background)
{
    return sorted({
        QStringLiteral("QPushButton | background | rgba(0,0,0,0.5)"),
        QStringLiteral("QPushButton | color | #ff6600"),
        QStringLiteral("QPushButton | border | 2px solid rgba(255,100,0,0.5)"),
        QStringLiteral("QPushButton | border-radius | 10px"),
        QStringLiteral("QPushButton | font-size | 18px"),
        QStringLiteral("QPushButton | font-weight | bold"),
        QStringLiteral("QPushButton:hover | background | ") + hover_background,
        QStringLiteral("QPushButton:hover | color | white"),
        QStringLiteral("QPushButton:hover | border-color | rgba(255,100,0,0.8)"),
    });
}

// A launcher window with the default settings table, over a fresh client folder, shown.
class Window final
{
public:
    // A constructor has no result to return, so the outcome of both waits is kept in ok, which
    // stays false if either times out. A test must check it before it reads any geometry. The
    // column's geometry includes its margins, hence the comparison with the full central rectangle
    // and not with COLUMN_RECT.
    Window()
    {
        window = std::make_unique<Autopatcher>(CONFIG, client.path());
        window->show();
        // The column is laid out from the event loop, once the window is shown.
        ok = QTest::qWaitForWindowExposed(window.get())
            && QTest::qWaitFor([this] { return column()->geometry() == central()->rect(); });
    }

    template <typename T = QWidget>
    T *get(const QString &name) const
    {
        // The search goes down through all levels, which is needed for the widgets inside the
        // status panel. The result is null when the name is unknown or the widget is not a T, so
        // callers that need a clear failure verify it first.
        return window->findChild<T *>(name);
    }
    QWidget *central() const { return window->centralWidget(); }
    QBoxLayout *column() const { return qobject_cast<QBoxLayout *>(central()->layout()); }

    // Must stay declared before the window: members are built in this order and destroyed in
    // reverse. The folder therefore exists when the launcher receives its path, and is removed
    // only after the launcher is gone.
    QTemporaryDir client;
    std::unique_ptr<Autopatcher> window;
    bool ok = false;
};

// Copies the artwork into a temporary folder, so that a test can take pictures away.
bool copy_artwork(const QString &target)
{
    QDirIterator it(QStringLiteral(LAUNCHER_ARTWORK_DIR), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    const QDir source(QStringLiteral(LAUNCHER_ARTWORK_DIR));
    int copied = 0;
    while (it.hasNext()) {
        const QString from = it.next();
        // The path relative to the artwork folder keeps the subfolder, so "ui/button_play.png"
        // lands in "ui" under the target. QFile::copy does not create folders, which is why mkpath
        // runs first; it also succeeds when the folder already exists.
        const QString to = target + QLatin1Char('/') + source.relativeFilePath(from);
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
            return false;
        ++copied;
    }
    // Seven pictures, six of them also at 2x.
    constexpr int artwork_files = 13;
    // The exact count catches an artwork folder that is incomplete or has grown. Adding or
    // removing a PNG file means changing the number, and probably the list in
    // missing_pictures_data too.
    return copied == artwork_files;
}

} // namespace

class TestWindowLayout final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        point_resources_at(QStringLiteral(LAUNCHER_ARTWORK_DIR));
        qInstallMessageHandler(record_unexpected);
    }

    // Qt Test calls this before each test function and before each row of a data driven one, so a
    // message is charged to the row that caused it.
    void init() { unexpected_messages().clear(); }

    // Nothing in building or showing the window may print anything.
    void cleanup()
    {
        // Undoes the redirection made by missing_pictures, whose temporary folder no longer exists
        // at this point. The test's Window is destroyed by then as well, so messages printed while
        // it was torn down are compared too.
        point_resources_at(QStringLiteral(LAUNCHER_ARTWORK_DIR));
        QCOMPARE(unexpected_messages(), QStringList());
    }

    void window_is_fixed_frameless_and_translucent()
    {
        Window w;
        QVERIFY(w.ok);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("QUORVANE"));
        QCOMPARE(w.window->size(), WINDOW_RECT.size());
        // Equal minimum, maximum and current sizes are what make the window fixed; the size alone
        // would also match a window that can still be resized.
        QCOMPARE(w.window->minimumSize(), WINDOW_RECT.size());
        QCOMPARE(w.window->maximumSize(), WINDOW_RECT.size());
        QCOMPARE(w.window->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
        QVERIFY(w.window->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(w.central()->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(w.central()->geometry(), WINDOW_RECT);
    }

    void column_holds_the_items_in_order()
    {
        Window w;
        QVERIFY(w.ok);
        QBoxLayout *column = w.column();
        QVERIFY(column);
        QCOMPARE(column->direction(), QBoxLayout::TopToBottom);
        // With no automatic spacing, the gaps between the rows come only from the explicit spacing
        // items compared below.
        QCOMPARE(column->spacing(), 0);
        QCOMPARE(column->contentsMargins(), QMargins(320, 100, 370, 255));
        QCOMPARE(column->geometry(), WINDOW_RECT);
        QCOMPARE(column->contentsRect(), COLUMN_RECT);
        QCOMPARE(describe_items(column, Qt::Vertical),
                 QStringList({QStringLiteral("logo_label"), QStringLiteral("subtitle"), QStringLiteral("stretch"),
                              QStringLiteral("spacing 40"), QStringLiteral("status_frame"),
                              QStringLiteral("spacing 15"), QStringLiteral("[update_btn, config_btn, play_btn]"),
                              QStringLiteral("spacing 10"), QStringLiteral("[host_label, stretch, version_label]")}));

        // The rows follow each other downwards, inside the column.
        int previous_bottom = COLUMN_RECT.top() - 1;
        // One widget stands for each row, since the three buttons share a row and so do the two
        // footer labels. The start value is 99, because bottom edges are inclusive and the logo at
        // 100 must pass a strict comparison.
        for (const char *name : {"logo_label", "subtitle", "status_frame", "update_btn", "host_label"}) {
            const QRect area = w.get(QString::fromLatin1(name))->geometry();
            QVERIFY2(area.top() > previous_bottom, name);
            previous_bottom = area.bottom();
        }
        QCOMPARE(w.get(QStringLiteral("logo_label"))->y(), COLUMN_RECT.top());
        // What the fixed items leave over goes to the stretch above the panel.
        const int stretch = w.get(QStringLiteral("status_frame"))->y() - 40 - w.get(QStringLiteral("subtitle"))->geometry().bottom() - 1;
        // bottom() is the last row the subtitle occupies, so one more is subtracted to get the
        // height of the gap. A negative value would mean that the fixed items need more than the
        // 669 pixels available.
        QVERIFY(stretch >= 0);

        // Index 6 is the button row and index 8 the footer, counting spacings and the stretch as
        // items: logo, subtitle, stretch, spacing, panel, spacing, buttons, spacing, footer. The
        // list compared above guarantees these positions, so inserting an item moves both.
        auto *buttons = qobject_cast<QBoxLayout *>(column->itemAt(6)->layout());
        QVERIFY(buttons);
        QCOMPARE(buttons->spacing(), 15);
        auto *footer = column->itemAt(8)->layout();
        QCOMPARE(footer->geometry().left(), COLUMN_RECT.left());
        QCOMPARE(footer->geometry().width(), COLUMN_RECT.width());
        QCOMPARE(footer->geometry().bottom(), COLUMN_RECT.bottom());
    }

    void column_widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("full_width");
        QTest::addColumn<QSize>("size"); // an invalid size: the widget's own
        const QSize button = picture_size(QStringLiteral("ui/button_update.png"));
        QTest::newRow("logo") << QStringLiteral("logo_label") << true << QSize(COLUMN_RECT.width(), 220);
        QTest::newRow("subtitle") << QStringLiteral("subtitle") << true << QSize();
        QTest::newRow("status panel") << QStringLiteral("status_frame") << true << QSize(COLUMN_RECT.width(), 260);
        QTest::newRow("update") << QStringLiteral("update_btn") << false << button;
        QTest::newRow("config") << QStringLiteral("config_btn") << false
                                << picture_size(QStringLiteral("ui/button_config.png"));
        QTest::newRow("play") << QStringLiteral("play_btn") << false << picture_size(QStringLiteral("ui/button_play.png"));
        QTest::newRow("web address") << QStringLiteral("host_label") << false << QSize();
        QTest::newRow("version") << QStringLiteral("version_label") << false << QSize();
    }

    void column_widgets()
    {
        QFETCH(QString, name);
        QFETCH(bool, full_width);
        QFETCH(QSize, size);
        Window w;
        QVERIFY(w.ok);
        QWidget *widget = w.get(name);
        QVERIFY(widget);
        // Geometry is relative to the parent, so the comparison with COLUMN_RECT holds only for
        // direct children of the central widget.
        QCOMPARE(widget->parentWidget(), w.central());
        const QRect area = widget->geometry();
        QVERIFY2(COLUMN_RECT.contains(area), qPrintable(name));
        if (full_width) {
            QCOMPARE(area.left(), COLUMN_RECT.left());
            QCOMPARE(area.width(), COLUMN_RECT.width());
        }
        // A default constructed QSize is -1 by -1 and therefore invalid, which marks rows whose
        // size depends on text and fonts. A size of 0 by 0 would be valid and would be compared.
        if (size.isValid())
            QCOMPARE(area.size(), size);
    }

    void logo_is_the_picture_at_220_pixels()
    {
        Window w;
        QVERIFY(w.ok);
        auto *logo = w.get<QLabel>(QStringLiteral("logo_label"));
        QVERIFY(logo);
        QCOMPARE(logo->text(), QString());
        QCOMPARE(logo->alignment(), Qt::AlignCenter);
        const QSize picture = picture_size(QStringLiteral("logo.png"));
        QCOMPARE(logo->pixmap(Qt::ReturnByValue).height(), 220);
        // The width follows from the picture's proportions: a picture of 600 by 300 would give 600
        // * 220.0 / 300 = 440. The floating point factor avoids an integer division that would cut
        // the result before rounding.
        QCOMPARE(logo->pixmap(Qt::ReturnByValue).width(), qRound(picture.width() * 220.0 / picture.height()));
    }

    void footer_row_spans_the_column()
    {
        Window w;
        QVERIFY(w.ok);
        auto *host = w.get<QLabel>(QStringLiteral("host_label"));
        auto *version = w.get<QLabel>(QStringLiteral("version_label"));
        QVERIFY(host);
        QVERIFY(version);
        QCOMPARE(host->text(), QStringLiteral("quorvane.example"));
        QCOMPARE(version->text(), QStringLiteral("v3.0.0 | TARVIS Edition"));
        QCOMPARE(host->textFormat(), Qt::PlainText);
        QCOMPARE(version->textFormat(), Qt::PlainText);
        QCOMPARE(host->x(), COLUMN_RECT.left());
        // Inclusive edges again: the version label must end on pixel 1165, the last one of the
        // column, while the host label starts on 320.
        QCOMPARE(version->geometry().right(), COLUMN_RECT.right());
        QCOMPARE(host->y(), version->y());
    }

    void status_panel_layout()
    {
        Window w;
        QVERIFY(w.ok);
        QWidget *panel = w.get(QStringLiteral("status_frame"));
        QVERIFY(panel);
        QCOMPARE(panel->minimumHeight(), 260);
        QCOMPARE(panel->maximumHeight(), 260);
        auto *layout = qobject_cast<QBoxLayout *>(panel->layout());
        QVERIFY(layout);
        QCOMPARE(layout->direction(), QBoxLayout::TopToBottom);
        QCOMPARE(layout->contentsMargins(), QMargins(30, 20, 10, 20));
        QCOMPARE(layout->spacing(), 15);
        QCOMPARE(describe_items(layout, Qt::Vertical),
                 QStringList({QStringLiteral("status_label"), QStringLiteral("progress"), QStringLiteral("spacing 35"),
                              QStringLiteral("log_text")}));
        const QRect inside = layout->contentsRect();
        // In the panel's own coordinates: 846 - 30 - 10 = 806 wide and 260 - 20 - 20 = 220 high.
        // The three widgets checked next are children of the panel, so their geometry uses the
        // same origin.
        QCOMPARE(inside, QRect(30, 20, 806, 220));
        for (const char *name : {"status_label", "progress", "log_text"})
            QVERIFY2(inside.contains(w.get(QString::fromLatin1(name))->geometry()), name);

        auto *status = w.get<QLabel>(QStringLiteral("status_label"));
        QCOMPARE(status->alignment(), Qt::AlignCenter);
        QCOMPARE(w.get(QStringLiteral("progress"))->size(), picture_size(QStringLiteral("ui/progress_bar_empty.png")));
        auto *log = w.get<QTextEdit>(QStringLiteral("log_text"));
        QCOMPARE(log->height(), 45);
        QCOMPARE(log->minimumHeight(), 45);
        QCOMPARE(log->maximumHeight(), 45);
        QVERIFY(log->isReadOnly());
        QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // The event loop has already run while Window waited, so these are the states that outlast the
    // first events and not merely those set during construction.
    void initial_states()
    {
        Window w;
        QVERIFY(w.ok);
        QCOMPARE(w.get<QLabel>(QStringLiteral("status_label"))->text(), QStringLiteral("INITIALIZING..."));
        QCOMPARE(w.get<ImageProgressBar>(QStringLiteral("progress"))->value(), 0);
        QVERIFY(w.get(QStringLiteral("update_btn"))->isEnabled());
        QVERIFY(w.get(QStringLiteral("config_btn"))->isEnabled());
        QVERIFY(!w.get(QStringLiteral("play_btn"))->isEnabled());
    }

    void background_fills_the_window_beneath_everything()
    {
        Window w;
        QVERIFY(w.ok);
        auto *bg = w.get<BackgroundWidget>(QStringLiteral("bg"));
        QVERIFY(bg);
        QCOMPARE(bg->parentWidget(), w.central());
        QCOMPARE(bg->geometry(), WINDOW_RECT);
        QVERIFY(!bg->background_picture().isNull());
        // The background has to stay out of the column, which would otherwise give it a row of its
        // own. Spacings and nested layouts return a null widget here and pass.
        for (int i = 0; i < w.column()->count(); ++i)
            QVERIFY(w.column()->itemAt(i)->widget() != bg);
    }

    // From the bottom: the background, the column's widgets as they joined it, then the two
    // window buttons, so that nothing in the column can cover them.
    void stacking_order()
    {
        Window w;
        QVERIFY(w.ok);
        QStringList stack;
        // Qt keeps child widgets in stacking order, lowest first, and raising one moves it to the
        // end of this list. The layout is a child object too, so anything that is not a widget is
        // skipped.
        for (QObject *child : w.central()->children()) {
            if (child->isWidgetType())
                stack << child->objectName();
        }
        QCOMPARE(stack, QStringList({QStringLiteral("bg"), QStringLiteral("logo_label"), QStringLiteral("subtitle"),
                                     QStringLiteral("status_frame"), QStringLiteral("update_btn"),
                                     QStringLiteral("config_btn"), QStringLiteral("play_btn"),
                                     QStringLiteral("host_label"), QStringLiteral("version_label"),
                                     QStringLiteral("min_btn"), QStringLiteral("close_btn")}));
    }

    void window_buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("over_logo");
        // The button covers x 1126 to 1165 and y 260 to 299, so its centre (1145, 279) lies in the
        // logo's area, which reaches to x 1165 and y 319. The close button starts at 1171, right
        // of the column, hence false in its row.
        QTest::newRow("minimise") << QStringLiteral("min_btn") << QPoint(1126, 260) << QStringLiteral("─") << true;
        QTest::newRow("close") << QStringLiteral("close_btn") << QPoint(1171, 260) << QStringLiteral("✕") << false;
    }

    // A click at a button's centre goes through the window to the button, also where the
    // button lies over the logo; the minimise button minimises, the close button closes.
    void window_buttons()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(QString, text);
        QFETCH(bool, over_logo);
        Window w;
        QVERIFY(w.ok);
        auto *button = w.get<QPushButton>(name);
        QVERIFY(button);
        QCOMPARE(button->parentWidget(), w.central());
        QCOMPARE(button->geometry(), QRect(position, QSize(40, 40)));
        QCOMPARE(button->minimumSize(), QSize(40, 40));
        QCOMPARE(button->maximumSize(), QSize(40, 40));
        QCOMPARE(button->text(), text);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

        const QPoint centre = button->geometry().center();
        QCOMPARE(w.get(QStringLiteral("logo_label"))->geometry().contains(centre), over_logo);
        QCOMPARE(w.central()->childAt(centre), button);

        QSignalSpy clicked(button, &QPushButton::clicked);
        QVERIFY(!w.window->isMinimized());
        // The click is sent to the native window and not to the button, so Qt has to find the
        // receiver by position. Sent straight to the button, it would arrive even if the logo
        // covered it.
        QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          w.central()->mapTo(w.window.get(), centre));
        QCOMPARE(clicked.count(), 1);
        if (name == QLatin1String("min_btn")) {
            QVERIFY(w.window->isMinimized());
            // Qt still counts a minimised window as visible, so this tells minimising apart from
            // hiding or closing.
            QVERIFY(w.window->isVisible());
        } else {
            QVERIFY(!w.window->isMinimized());
            QTRY_VERIFY(!w.window->isVisible());
        }
    }

    void style_sheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rules");
        QTest::newRow("minimise") << QStringLiteral("min_btn") << window_button_rules(QStringLiteral("rgba(255,100,0,0.6)"));
        QTest::newRow("close") << QStringLiteral("close_btn") << window_button_rules(QStringLiteral("rgba(200,0,0,0.8)"));
        // This sheet has no braces and applies to the label itself, so style_rules returns an
        // empty selector and each entry starts with a space before the bar.
        QTest::newRow("status line") << QStringLiteral("status_label")
                                     << sorted({QStringLiteral(" | color | #ff8800"),
                                                QStringLiteral(" | font-size | 18px"),
                                                QStringLiteral(" | font-weight | bold"),
                                                QStringLiteral(" | font-family | 'Segoe UI', Arial"),
                                                QStringLiteral(" | letter-spacing | 4px")});
        QTest::newRow("log view")
            << QStringLiteral("log_text")
            << sorted({QStringLiteral("QTextEdit | background | rgba(0,0,0,0.6)"),
                       QStringLiteral("QTextEdit | color | #ffaa44"),
                       QStringLiteral("QTextEdit | border | 1px solid rgba(255,100,0,0.3)"),
                       QStringLiteral("QTextEdit | border-radius | 10px"),
                       QStringLiteral("QTextEdit | font-family | 'Consolas', 'Courier New', monospace"),
                       QStringLiteral("QTextEdit | font-size | 13px"),
                       QStringLiteral("QTextEdit | padding | 12px"),
                       QStringLiteral("QTextEdit | selection-background-color | rgba(255,100,0,0.3)"),
                       QStringLiteral("QScrollBar:vertical | background | rgba(0,0,0,0.3)"),
                       QStringLiteral("QScrollBar:vertical | width | 8px"),
                       QStringLiteral("QScrollBar:vertical | border-radius | 4px"),
                       QStringLiteral("QScrollBar::handle:vertical | background | rgba(255,100,0,0.5)"),
                       QStringLiteral("QScrollBar::handle:vertical | border-radius | 4px"),
                       QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical | height | 0")});
        const QStringList footer = sorted({QStringLiteral(" | color | #aa6600"), QStringLiteral(" | font-size | 14px"),
                                           QStringLiteral(" | font-family | 'Segoe UI', Arial")});
        QTest::newRow("web address") << QStringLiteral("host_label") << footer;
        QTest::newRow("version") << QStringLiteral("version_label") << footer;
    }

    void style_sheets()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rules);
        Window w;
        QVERIFY(w.ok);
        QWidget *widget = w.get(name);
        QVERIFY(widget);
        QCOMPARE(style_rules(widget->styleSheet()), rules);
    }

    void glows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("blur");
        QTest::newRow("logo") << QStringLiteral("logo_label") << QColor(255, 100, 0, 180) << qreal(40);
        QTest::newRow("status line") << QStringLiteral("status_label") << QColor(255, 136, 0, 150) << qreal(20);
    }

    void glows()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        QFETCH(qreal, blur);
        Window w;
        QVERIFY(w.ok);
        QWidget *widget = w.get(name);
        QVERIFY(widget);
        // The cast gives null both when there is no effect and when it is of another kind. The
        // effect is expected to be a child of the widget, which then deletes it.
        auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect());
        QVERIFY(glow);
        QCOMPARE(glow->parent(), widget);
        QVERIFY(glow->isEnabled());
        QCOMPARE(glow->color(), colour);
        QCOMPARE(glow->blurRadius(), blur);
        // Qt's drop shadow is shifted by default; a zero offset spreads it evenly to all sides,
        // which turns the shadow into a glow.
        QCOMPARE(glow->offset(), QPointF(0, 0));
    }

    void missing_pictures_data()
    {
        QTest::addColumn<QStringList>("removed");
        const QStringList all = {QStringLiteral("background.png"), QStringLiteral("logo.png"),
                                 QStringLiteral("ui/button_update.png"), QStringLiteral("ui/button_config.png"),
                                 QStringLiteral("ui/button_play.png"), QStringLiteral("ui/progress_bar_empty.png"),
                                 QStringLiteral("ui/progress_bar_full.png")};
        for (const QString &name : all)
            QTest::newRow(qPrintable(name)) << QStringList{name};
        QTest::newRow("all") << all;
    }

    // Each missing picture makes its control smaller or plainer, silently; the rest stays put.
    void missing_pictures()
    {
        QFETCH(QStringList, removed);
        // Declared before the window so that it is destroyed after it, and the pictures stay on
        // disk for as long as the window lives.
        QTemporaryDir resources;
        QVERIFY(copy_artwork(resources.path()));
        // Only the listed files go. Copies at 2x remain in the folder, and the checks below still
        // expect the control to behave as if it had no picture.
        for (const QString &name : removed)
            QVERIFY(QFile::remove(resources.filePath(name)));
        point_resources_at(resources.path());

        Window w;
        QVERIFY(w.ok);
        const auto gone = [&removed](const char *name) { return removed.contains(QLatin1String(name)); };

        auto *bg = w.get<BackgroundWidget>(QStringLiteral("bg"));
        QCOMPARE(bg->background_picture().isNull(), gone("background.png"));
        QCOMPARE(bg->geometry(), WINDOW_RECT);
        if (gone("background.png")) // the dark gradient's first colour, in the corner
            QCOMPARE(bg->grab().toImage().pixelColor(0, 0), QColor(40, 10, 0));

        auto *logo = w.get<QLabel>(QStringLiteral("logo_label"));
        QCOMPARE(logo->pixmap(Qt::ReturnByValue).isNull(), gone("logo.png"));
        QCOMPARE(logo->text(), QString());
        QVERIFY(logo->graphicsEffect());

        for (const char *name : {"update_btn", "config_btn", "play_btn"}) {
            // The part before the underscore names the file: "update_btn" gives "update" and so
            // "ui/button_update.png". The expected size is the picture's own, or 0 by 0 when this
            // row removed it.
            const QString picture = QStringLiteral("ui/button_%1.png").arg(QString::fromLatin1(name).section(QLatin1Char('_'), 0, 0));
            const QSize expected = removed.contains(picture) ? QSize(0, 0) : picture_size(picture);
            QCOMPARE(w.get(QString::fromLatin1(name))->size(), expected);
        }
        // Only the empty bar's picture decides the size, so removing the full one alone must leave
        // the widget as large as before.
        QCOMPARE(w.get(QStringLiteral("progress"))->size(),
                 gone("ui/progress_bar_empty.png") ? QSize(0, 0) : picture_size(QStringLiteral("ui/progress_bar_empty.png")));

        QCOMPARE(w.column()->contentsRect(), COLUMN_RECT);
        QCOMPARE(w.get(QStringLiteral("status_frame"))->geometry().size(), QSize(COLUMN_RECT.width(), 260));
        QCOMPARE(w.get<QLabel>(QStringLiteral("status_label"))->text(), QStringLiteral("INITIALIZING..."));
        QCOMPARE(w.central()->childAt(w.get(QStringLiteral("min_btn"))->geometry().center()),
                 w.get(QStringLiteral("min_btn")));
        // Let the animations run a little: painting without pictures is quiet too.
        QTest::qWait(200);
        // Paints at once instead of queueing an update, so anything printed while painting is
        // recorded before cleanup compares the messages.
        w.window->repaint();
    }
};

// Supplies a main function that creates the application object widgets need and runs the private
// slots as tests. The moc output is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
