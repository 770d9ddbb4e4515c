// A live server whose TLS handshake trickles in is never cut off, however long the connect phase
// takes: only a silent wait counts against the time-out. libcurl's own limit on the whole connect
// phase (300 s unless told otherwise) would end such a handshake. Waiting that long in a test is
// out of the question, so the clocks that libcurl (and the client's watchdog) read run fast on the
// requesting thread: a trickle of a few real seconds is many minutes to them, while each pause
// between the server's bytes still stays well inside the time-out.
#include "HttpClient.h"
#include "SlowRelay.h"
#include "TestServer.h"

#include <QtTest>

#include <dlfcn.h>
#include <time.h>

#include <cstdint>

namespace {

// How much faster the requesting thread's monotonic clocks run.
constexpr std::int64_t kClockSpeed = 200;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// The moment, per monotonic clock, from which this thread's clock runs fast; unset elsewhere.
thread_local bool t_fast_clock = false;
thread_local std::int64_t t_fast_from[2] = {-1, -1};

std::int64_t nanoseconds(const timespec &time)
{
    return std::int64_t(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// Runs this thread's monotonic clocks kClockSpeed times faster while it lives.
class FastClock final
{
public:
    FastClock() { t_fast_clock = true; }
    ~FastClock()
    {
        t_fast_clock = false;
        t_fast_from[0] = t_fast_from[1] = -1;
    }
    FastClock(const FastClock &) = delete;
    FastClock &operator=(const FastClock &) = delete;
};

}  // namespace

// Takes the place of the C library's clock for the whole process, libcurl's and the C++
// library's calls included (the test executable exports it); only the flagged thread sees a
// difference.
extern "C" int clock_gettime(clockid_t clock, timespec *time)
{
    using Clock = int (*)(clockid_t, timespec *);
    static const auto real = reinterpret_cast<Clock>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, time);
    const int which = clock == CLOCK_MONOTONIC ? 0 : clock == CLOCK_MONOTONIC_RAW ? 1 : -1;
    if (result != 0 || !t_fast_clock || which < 0)
        return result;
    const std::int64_t now = nanoseconds(*time);
    if (t_fast_from[which] < 0)
        t_fast_from[which] = now;
    const std::int64_t fast = t_fast_from[which] + (now - t_fast_from[which]) * kClockSpeed;
    time->tv_sec = time_t(fast / kNanosecondsPerSecond);
    time->tv_nsec = long(fast % kNanosecondsPerSecond);
    return result;
}

class TestConnectPhase final : public QObject
{
    Q_OBJECT

private slots:
    void trickling_handshake_is_not_cut_off()
    {
        TestServer server;
        TestServer::Reply reply;
        reply.body = QByteArrayLiteral("ok");
        server.set_reply("/slow", reply);
        // The server's handshake messages (its certificates above all) pass 8 bytes every 20 ms:
        // a few real seconds, which the fast clock makes over ten minutes, in pauses of 4 s. The
        // time-out leaves room for a loaded machine to hold the relay up for a second.
        SlowRelay relay(server.port(), 8, 20);

        HttpClient::Options options;
        options.timeout_seconds = 240;
        options.extra_ca_pem = TestServer::ca_pem();
        const HttpClient client(options);
        QByteArray body;
        QElapsedTimer real_time;
        real_time.start();
        HttpClient::Result result;
        {
            const FastClock fast;
            result = client.get(QStringLiteral("https://127.0.0.1:%1/slow").arg(relay.port()), &body);
        }
        QVERIFY2(result.ok(), qPrintable(result.description));
        QCOMPARE(body, QByteArrayLiteral("ok"));
        // Beyond libcurl's built-in limit on the connect phase, as the requesting thread saw it.
        QVERIFY2(real_time.elapsed() * kClockSpeed > 300 * 1000,
                 qPrintable(QStringLiteral("the handshake took only %1 ms").arg(real_time.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestConnectPhase)
#include "tst_connect_phase.moc"
