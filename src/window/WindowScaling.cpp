#include "WindowScaling.h"

#include "ScreenFit.h"
#include "StartScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The toolkit's own settings of its scale; any of them set means the user chose.
constexpr const char *user_scaling_variables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                                  "QT_SCALE_FACTOR_ROUNDING_POLICY"};
// The toolkit takes per-screen factors as a list in the order of its screens. The window is drawn
// at one factor wherever it is dragged, so every screen gets the same; a list longer than the
// screens there are is read only as far as they go.
constexpr int listed_screens = 16;

} // namespace

WindowScaling::WindowScaling(QSize window_size)
{
    for (const char *name : user_scaling_variables) {
        if (!qEnvironmentVariableIsEmpty(name))
            return;
    }
    const std::optional<ScreenGeometry> screen = StartScreen::read();
    if (!screen)
        return;
    m_factor = ScreenFit::factor(*screen, window_size.width(), window_size.height());

    // A per-screen factor replaces the one the toolkit derives from the screen, where the general
    // factor would multiply it. Passing the screen's scale through unrounded keeps the logical
    // DPI at 96, so text sized in points keeps its proportion to the rest.
    QByteArray factors = QByteArray::number(m_factor, 'g', 10);
    for (int i = 1; i < listed_screens; ++i)
        factors += ';' + QByteArray::number(m_factor, 'g', 10);
    const QByteArray name("QT_SCREEN_SCALE_FACTORS");
    qputenv(name.constData(), factors);
    m_set_variables.push_back(name);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void WindowScaling::application_started()
{
    for (const QByteArray &name : m_set_variables)
        qunsetenv(name.constData());
    m_set_variables.clear();
}

void WindowScaling::place(QWidget &window, const QRect &controls)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    const PixelRect placed =
        ScreenFit::placed(PixelRect{area.x(), area.y(), area.width(), area.height()}, size.width(), size.height(),
                          PixelRect{controls.x(), controls.y(), controls.width(), controls.height()});
    window.move(placed.x, placed.y);
}
