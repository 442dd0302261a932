#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"

#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>

// The results of one synchronous run of a plug-in: what the operations made
// on the caller's thread during that run answered, in the order they ended.
class ZRPluginResults {
public:
    void append(const QVariant& result);
    QVariantList results() const;

private:
    mutable std::mutex m_mutex;
    QVariantList m_results;
};

// The base of every plug-in operation (importers, exporters, search engines,
// fetchers, parsers).
//
// An operation knows whether it was made for a synchronous run: the mode is
// the operation's own, fixed when its plug-in hands it on, so an operation of
// the same plug-in that runs on the plug-in's queue at the same time is never
// taken for part of the synchronous run (its result never lands in that
// caller's answer, and its controller still hears of its end).
class ZRPluginOperation : public ZROperation {
public:
    using ZROperation::ZROperation;

    QString className() const override;

    // An operation cancelled before it started still reports its end to its
    // delegate (with the cancellation error, 1201, unless it has an error), so
    // the run it belongs to ends instead of waiting for it forever.
    void start() override;
    void main() override;

    // Set by the plug-in: the run whose results this operation adds to; null
    // for an operation that runs on the plug-in's queue.
    std::shared_ptr<ZRPluginResults> synchronousResults() const;
    void setSynchronousResults(std::shared_ptr<ZRPluginResults> results);
    bool runsSynchronously() const { return synchronousResults() != nullptr; }

private:
    void reportEndWithoutStart();

    std::atomic<bool> m_mainRan = false;
    std::atomic<bool> m_endReported = false;
    mutable std::mutex m_runMutex;
    std::shared_ptr<ZRPluginResults> m_synchronousResults;
};
