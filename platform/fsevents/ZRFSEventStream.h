#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The kernel side of a ZRFSEventObserver: the watches of one start, the
// thread that reads the kernel's events, turns them into paths and flags,
// merges them per path and hands each batch over once the latency has passed.
// Internal to the observer.
class ZRFSEventStream {
public:
    struct Record {
        QString path;
        std::uint32_t flags = 0;
    };
    using Batch = std::vector<Record>;
    // Called on the stream's thread with each batch.
    using Sink = std::function<void(Batch)>;

    struct Options {
        QStringList paths;
        bool fileEvents = false;
        bool ignoreSelf = false;
        double latency = 3.0;
    };

    // Null when not one of the paths could be watched.
    static std::unique_ptr<ZRFSEventStream> start(const Options& options, Sink sink);
    // Stops the thread and removes the watches; no batch is handed over after.
    ~ZRFSEventStream();
    ZRFSEventStream(const ZRFSEventStream&) = delete;
    ZRFSEventStream& operator=(const ZRFSEventStream&) = delete;

    // Reads what the kernel has queued so far and answers the batch being
    // gathered at once, instead of handing it to the sink later.
    Batch takePending();

    QString description() const;

    struct Private;

private:
    explicit ZRFSEventStream(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
