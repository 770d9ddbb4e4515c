#pragma once

#include <QImage>
#include <QSize>

class FontBook;

// One function per picture that the launcher loads.
namespace artwork {

// Pixel sizes. The window fixes its logo row, button row and progress bar to these, and its
// column of 669 pixels holds 220 + subtitle (~28) + 40 + 260 + 15 + 64 + 10 + footer (~20).
constexpr QSize background_size(1536, 1024);
constexpr QSize logo_size(740, 220);
constexpr QSize button_size(256, 64);
// 786 = the status panel's 806-pixel content width less 20, so that the bar, placed at the
// content's left edge, has the same 30-pixel margin on both sides of the panel.
constexpr QSize bar_size(786, 34);

enum class ButtonKind { update, config, play };

// The pictures below are drawn at `scale` device pixels per logical pixel (1 or 2): the same
// shapes at that resolution, for screens whose device pixel ratio is above 1.
QImage background();
QImage logo(const FontBook &fonts, int scale = 1);
QImage button(ButtonKind kind, const FontBook &fonts, int scale = 1);
QImage bar_empty(int scale = 1);
QImage bar_full(int scale = 1);

} // namespace artwork
