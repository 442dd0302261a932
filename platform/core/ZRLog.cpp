#include "platform/core/ZRLog.h"
#include "platform/core/ZRLocalTime.h"

#include <QDateTime>
#include <QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

std::atomic<uint32_t> zrLogLevel{zr::log::defaultLevel};

namespace zr::log {

namespace {

const char* flagName(ZRLogFlag flag)
{
    switch (flag) {
    case ZRLogFlagError: return "ERROR";
    case ZRLogFlagWarning: return "WARN";
    case ZRLogFlagInfo: return "INFO";
    case ZRLogFlagDebug: return "DEBUG";
    case ZRLogFlagVerbose: return "VERBOSE";
    }
    return "LOG";
}

struct Entry {
    ZRLogFlag flag;
    QString line;
};

// One background writer, started on first use and kept for the process's life
// (it is never joined: log lines may come from static destructors).
class Writer {
public:
    static Writer& shared()
    {
        static Writer* writer = new Writer;
        return *writer;
    }

    void emitNow(ZRLogFlag flag, const QString& line)
    {
        std::unique_lock lock(mutex);
        output(flag, line, lock);
    }

    void enqueue(ZRLogFlag flag, QString line)
    {
        {
            std::lock_guard lock(mutex);
            pending.push_back({flag, std::move(line)});
        }
        wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(mutex);
        drained.wait(lock, [this] { return pending.empty() && !writing; });
    }

    void setSink(Sink newSink)
    {
        std::lock_guard lock(mutex);
        sink = std::move(newSink);
    }

private:
    Writer()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !pending.empty(); });
            writing = true;
            while (!pending.empty()) {
                Entry entry = std::move(pending.front());
                pending.pop_front();
                output(entry.flag, entry.line, lock);
            }
            writing = false;
            drained.notify_all();
        }
    }

    // Called with the lock held; the sink runs without it so it may log itself.
    void output(ZRLogFlag flag, const QString& line, std::unique_lock<std::mutex>& lock)
    {
        if (sink) {
            Sink current = sink;
            lock.unlock();
            current(flag, line);
            lock.lock();
            return;
        }
        const QByteArray bytes = line.toLocal8Bit();
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<Entry> pending;
    bool writing = false;
    Sink sink;
};

} // namespace

void setVerboseLogging(bool on)
{
    zrLogLevel.store(on ? verboseLevel : defaultLevel);
}

namespace {

// Now in local time as QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
// writes it, read from the C library without a zone look-up per line (see
// ZRLocalTime.h): readers may warn once per record.
QString localTimeStamp()
{
    timespec now {};
    std::tm fields {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !zr::localTimeOf(now.tv_sec, fields) || fields.tm_year + 1900 < 1000
        || fields.tm_year + 1900 > 9999)
        return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // Wide enough for any int the fields could hold, which the compiler cannot rule out.
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", fields.tm_year + 1900, fields.tm_mon + 1,
        fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, int(now.tv_nsec / 1000000));
    return QString::fromLatin1(stamp);
}

} // namespace

void write(ZRLogFlag flag, const char* file, const char* function, int line, const QString& message)
{
    QString text = QStringLiteral("%1 [%2] %3:%4 %5: %6")
                       .arg(localTimeStamp(),
                            QLatin1String(flagName(flag)),
                            QFileInfo(QString::fromUtf8(file)).fileName())
                       .arg(line)
                       .arg(QString::fromUtf8(function), message);
    if (flag == ZRLogFlagError)
        Writer::shared().emitNow(flag, text);
    else
        Writer::shared().enqueue(flag, std::move(text));
}

void flush()
{
    Writer::shared().flush();
}

void setSink(Sink sink)
{
    Writer::shared().flush();
    Writer::shared().setSink(std::move(sink));
}

} // namespace zr::log
