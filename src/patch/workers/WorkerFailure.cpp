/*
 * Turns whatever a worker's body throws into a text for its report, and shortens text by whole
 * characters rather than UTF-16 units.
 */
#include "WorkerFailure.h"

#include <exception>

void run_reporting_failure(const std::function<void()> &body,
                           const std::function<void(const QString &reason)> &report)
{
    QString reason;
    try {
        body();
        return;
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = QStringLiteral("unexpected failure");
    }
    try {
        report(reason);
    } catch (...) {
    }
}

QString cut_text(const QString &text, int max_characters)
{
    int units = 0;
    for (int taken = 0; taken < max_characters && units < text.size(); ++taken) {
        // A pair advances two units but counts as one character; a high surrogate at the very end
        // has no partner to look at and counts alone.
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
                          && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}
