#pragma once

#include <QRegion>

class QWidget;

// `dirty`, a region of `widget` to repaint, grown by the whole area of every graphics effect (a
// glow) in the widget's window that it touches. The toolkit draws a widget's graphics effect
// whole whenever any part of the widget is repainted, so a partial repaint beneath a glow would
// lay the glow over itself again and again.
QRegion with_whole_effects(const QWidget *widget, const QRegion &dirty);
