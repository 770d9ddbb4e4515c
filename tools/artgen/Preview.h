#pragma once

#include <QImage>

// A mock-up of the launcher window built from the pictures: the background on a desktop-like
// ground, the logo, subtitle, status panel, progress bar, log view, buttons and footer where the
// window puts them, painted the way the window paints them. For judging the artwork only.
struct PreviewPictures
{
    QImage background;
    QImage logo;
    QImage update_button;
    QImage config_button;
    QImage play_button;
    QImage bar_empty;
    QImage bar_full;
};

QImage compose_preview(const PreviewPictures &pictures);
