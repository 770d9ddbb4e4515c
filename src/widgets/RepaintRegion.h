#pragma once

#include <QRegion>

class QWidget;

// `dirty`, a region of `widget` to repaint, grown by the whole area of every graphics effect (a
// glow) in the widget's window that it touches. The toolkit clips a glow only to the bounding
// rectangle of what is repainted within the glow's area, so a repaint in several pieces would lay
// the glow over itself again between them. With the whole area added, any number of such regions
// repainted together stay safe.
QRegion with_whole_effects(const QWidget *widget, const QRegion &dirty);
