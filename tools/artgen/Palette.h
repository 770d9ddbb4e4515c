#pragma once

#include <QColor>

// The launcher's fire-and-ember palette. Every picture takes its colours from here, so a restyle
// of the artwork starts in this file. The two molten tones are the window's own style-sheet
// oranges (#ff6600 and #ff8800), so the pictures and the program-drawn controls match.
namespace palette {

// Stone: obsidian, near-black with a red-brown warmth that grows toward the fire.
constexpr QRgb obsidian = qRgb(11, 6, 5);
constexpr QRgb obsidian_warm = qRgb(34, 13, 8);
constexpr QRgb stone_sheen = qRgb(92, 52, 40);
constexpr QRgb smoke = qRgb(96, 78, 70);

// Fire, from the coolest ember to white heat.
constexpr QRgb ember_crust = qRgb(46, 8, 2);
constexpr QRgb ember_deep = qRgb(122, 18, 0);
constexpr QRgb ember_red = qRgb(204, 44, 0);
constexpr QRgb molten_orange = qRgb(255, 102, 0);
constexpr QRgb molten_amber = qRgb(255, 136, 0);
constexpr QRgb ember_yellow = qRgb(255, 198, 64);
constexpr QRgb white_hot = qRgb(255, 246, 214);

// Metals of frames, rims and emblems.
constexpr QRgb iron_black = qRgb(9, 5, 4);
constexpr QRgb iron_dark = qRgb(40, 24, 16);
constexpr QRgb bronze_dark = qRgb(74, 40, 16);
constexpr QRgb bronze = qRgb(150, 92, 42);
constexpr QRgb bronze_light = qRgb(232, 176, 108);
constexpr QRgb gold = qRgb(232, 164, 52);
constexpr QRgb gold_light = qRgb(255, 226, 150);
constexpr QRgb steel_dark = qRgb(30, 27, 27);
constexpr QRgb steel = qRgb(104, 96, 92);
constexpr QRgb steel_light = qRgb(208, 200, 192);

// Lettering on buttons.
constexpr QRgb text_light = qRgb(255, 240, 218);
constexpr QRgb text_outline = qRgb(34, 9, 2);

} // namespace palette
