#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the launcher window puts things, in its logical pixels. The pictures are drawn to fit
// these places (the background leaves room for them, the preview puts mock controls on them).
// The rows below follow from the window's column layout with the picture sizes of Artwork.h.
namespace layout {

constexpr QSize window(1536, 1024);
// The column of controls and its rows, top to bottom.
constexpr QRect column(320, 100, 846, 669);
constexpr int logo_top = 100;
constexpr QRect subtitle(320, 320, 846, 22);
constexpr QRect status_frame(320, 399, 846, 260);
constexpr QRect status_text(350, 419, 806, 76);
constexpr QPoint progress_bar(350, 510);
constexpr QRect log_view(350, 594, 806, 45);
constexpr QPoint update_button(332, 674);
constexpr QPoint config_button(615, 674);
constexpr QPoint play_button(898, 674);
constexpr QRect footer(320, 748, 846, 21);
// The window's own minimise and close buttons.
constexpr QRect minimise_button(1126, 260, 40, 40);
constexpr QRect close_button(1171, 260, 40, 40);
// The band in which the program's fire particles rise and fall.
constexpr int particle_band_left = 499;
constexpr int particle_band_right = 1037;
constexpr int particles_rise_low = 870;
constexpr int particles_rise_middle = 614;
constexpr int particles_fall_top = 154;

} // namespace layout
