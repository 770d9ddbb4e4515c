#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// Silences what the offscreen platform says about the window's fade-in opacity and its size
// hints (features it lacks, asked for on every platform); everything else still reaches the
// handler installed before. Call once, from initTestCase.
inline void quiet_offscreen_notices()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (message.contains(QLatin1String("does not support setting window opacity"))
            || message.contains(QLatin1String("does not support propagateSizeHints")))
            return;
        previous(type, context, message);
    });
}
