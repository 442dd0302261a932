#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <ostream>

// GoogleTest prints QString values as quoted UTF-8 text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zr::test {

// A QString from UTF-8 source text, for literals with non-ASCII characters.
inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Spins the Qt main event loop (on the calling thread, which must be the main
// thread) until `condition` holds or `timeout` passes. Answers whether the
// condition held, so a test can assert on it.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes pending main-loop events for about `duration`.
void runMainLoopFor(std::chrono::milliseconds duration);

// The temporary home folder of the running test. Every test runs with HOME and
// the XDG folders pointing inside a fresh folder of its own, so no test reads or
// writes the user's files.
QString testHomePath();

// A path inside the running test's home folder.
inline QString homePath(const QString& relative)
{
    return testHomePath() + QLatin1Char('/') + relative;
}

// Folder with the checked-in test fixtures.
QString fixturesPath();

// Runs every test with a fresh home folder each and waits for the work each
// leaves on the dispatch queues; the mains of the test programs call it once
// they have made their application object.
int runAllTests();

// Runs its action when destroyed. Made as a thread-local before another, it
// runs after that one has gone, in the thread's last moments.
struct AtDestruction {
    std::function<void()> action;
    ~AtDestruction()
    {
        if (action)
            action();
    }
};

} // namespace zr::test
