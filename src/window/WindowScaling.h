#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Fits a window of a fixed logical size to the screen it opens on: chooses the factor before the
// toolkit starts (which fixes its scale for good then), hands it to the toolkit, and places the
// window once it exists.
//
// A user who set the toolkit's own scaling variables has chosen a scale already: then nothing is
// chosen here and the toolkit does as they say; the window is still placed.
class WindowScaling final
{
public:
    // Before the application object exists: reads the screen and sets the toolkit up.
    explicit WindowScaling(QSize window_size);
    ~WindowScaling() = default;
    WindowScaling(const WindowScaling &) = delete;
    WindowScaling &operator=(const WindowScaling &) = delete;

    // The factor handed to the toolkit; 0 when the toolkit was left to its own.
    double chosen_factor() const { return m_factor; }

    // Once the application object exists. The toolkit has read its settings; the programs the
    // launcher starts (the game, its configuration tool) must not inherit them.
    void application_started();

    // Puts the window in the middle of the available area of the screen under the pointer; on a
    // screen too small for it, with `controls` (in the window's coordinates) in view.
    static void place(QWidget &window, const QRect &controls);

private:
    static constexpr int standard_dpi = 96;

    void set_variable(const char *name, const QByteArray &value);

    double m_factor = 0;
    std::vector<QByteArray> m_set_variables;
};
