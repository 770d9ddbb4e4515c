#pragma once

#include <QString>

#include <functional>

// How both workers turn a failure of their run into their own report: nothing may leave a
// thread's body, and the reason a player sees is short.

// Runs body. When it throws, calls report with a short description of the failure (the
// exception's text). Whatever report throws in turn is dropped: the window then sees the thread
// end unreported, which is still better than a thread that takes the program down.
void run_reporting_failure(const std::function<void()> &body,
                           const std::function<void(const QString &reason)> &report);

// At most the first max_characters characters of text, never splitting a surrogate pair.
QString cut_text(const QString &text, int max_characters);
