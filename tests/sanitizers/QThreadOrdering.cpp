// Linked into every test executable of a ThreadSanitizer build (tests/CMakeLists.txt), nowhere else.
//
// QThread::wait() learns that a thread has finished through a QMutex, and Qt 5's QMutex is a
// futex, which ThreadSanitizer does not model (the system's Qt is not instrumented either). Left
// alone, it takes everything a worker did as unordered with the code after wait() (reading what
// the worker left, destroying it) and reports races that cannot happen. A suppression would hide
// real races in the same code, so the ordering is stated instead: the definitions below come
// before Qt's in the executable, add a release on the finishing thread (finished() is emitted
// there, after run()) and the matching acquire once wait() has seen the thread end, then call Qt.
#if defined(__SANITIZE_THREAD__)

#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstring>

namespace {

// Qt's own definition of a QThread member, called with the object as its first argument, as
// the Itanium C++ ABI passes it.
template <typename Function>
Function qt_definition(const char *mangled_name)
{
    void *const symbol = dlsym(RTLD_NEXT, mangled_name);
    if (symbol == nullptr)
        qFatal("QThreadOrdering: %s not found in Qt", mangled_name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof symbol, "function and data pointers differ in size");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

bool acquire_when_finished(QThread *thread, bool finished)
{
    if (finished)
        __tsan_acquire(thread);
    return finished;
}

} // namespace

void QThread::start(Priority priority)
{
    using Start = void (*)(QThread *, Priority);
    static const Start qt_start = qt_definition<Start>("_ZN7QThread5startENS_8PriorityE");
    // Direct: runs on the finishing thread, after run() and before wait() can return.
    connect(this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    qt_start(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Wait = bool (*)(QThread *, QDeadlineTimer);
    static const Wait qt_wait = qt_definition<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    return acquire_when_finished(this, qt_wait(this, deadline));
}

bool QThread::wait(unsigned long time)
{
    using Wait = bool (*)(QThread *, unsigned long);
    static const Wait qt_wait = qt_definition<Wait>("_ZN7QThread4waitEm");
    return acquire_when_finished(this, qt_wait(this, time));
}

#endif
