/*
 * Helpers that wait by spinning the Qt event loop on the calling thread, and that find the
 * fixtures through a source path compiled in.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace zr::test {

bool runMainLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // Another thread may have met the condition since the loop's test, so it gets one last
        // look.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(500);
    }
    return true;
}

void runMainLoopFor(std::chrono::milliseconds duration)
{
    runMainLoopUntil([] { return false; }, duration);
}

QString fixturesPath()
{
    return QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures");
}

} // namespace zr::test
