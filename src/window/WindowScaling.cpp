#include "WindowScaling.h"

#include "ScreenFit.h"
#include "StartScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The toolkit's own settings of its scale and of the DPI it scales by; any of them set means the
// user chose.
constexpr const char *user_scaling_variables[] = {
    "QT_SCALE_FACTOR",    "QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
    "QT_USE_PHYSICAL_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR",  "QT_DEVICE_PIXEL_RATIO"};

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

    // The toolkit multiplies its general factor by one it derives from each screen's DPI, and
    // rounds that one. Stating the standard DPI makes the screen's part exactly 1 on every screen,
    // whatever it reports, and keeps text sized in points in proportion with everything else;
    // the general factor is then the whole scale, exactly as chosen, 1 included. (A per-screen
    // factor of exactly 1 is ignored by the toolkit, which then falls back to the screen's DPI.)
    set_variable("QT_FONT_DPI", QByteArray::number(standard_dpi));
    set_variable("QT_SCALE_FACTOR", QByteArray::number(m_factor, 'g', 10));
}

void WindowScaling::set_variable(const char *name, const QByteArray &value)
{
    qputenv(name, value);
    m_set_variables.emplace_back(name);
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
