#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

#include <vector>

// Installed as an event filter on a widget: keeps the region of every paint event it sees, so a
// test can tell what a tick asked to be repainted.
class PaintRecorder final : public QObject
{
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return QObject::eventFilter(watched, event);
    }
};
