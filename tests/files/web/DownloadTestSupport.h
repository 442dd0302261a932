#pragma once

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>

namespace zr::test {

// Writes down what a download observer hears, and where.
class RecordingDownloadObserver : public ZRDownloadOperationObserver {
public:
    using Operation = std::shared_ptr<ZRDownloadOperation>;
    void downloadOperationDidStart(const Operation& operation) override { add("start", operation); }
    void downloadOperationDidReceiveResponse(const Operation& operation, const ZRHTTPResponse& response) override
    {
        add("response " + std::to_string(response.statusCode()), operation);
    }
    void downloadOperationDidProgress(const Operation& operation) override { add("progress", operation); }
    void downloadOperationDidFinish(const Operation& operation) override { add("finish", operation); }
    void downloadOperationDidFail(const Operation& operation) override { add("fail", operation); }
    std::optional<QString> destinationForDownloadOperation(
        const std::shared_ptr<ZRDownloadOperation>&, const QString& suggested) override
    {
        std::lock_guard lock(mutex);
        suggestedNames.append(suggested);
        return chosenDestination;
    }

    // What arrived on the main queue, in order, without repeated progress;
    // the ends, which come on other queues, are left out.
    QStringList mainQueueEvents() const
    {
        std::lock_guard lock(mutex);
        QStringList collapsed;
        for (const QString& event : m_events) {
            if (!event.endsWith(QLatin1String("@main")) || (!collapsed.isEmpty() && collapsed.last() == event))
                continue;
            collapsed.append(event);
        }
        return collapsed;
    }
    // "finish" or "fail" with its thread mark, empty while the download runs.
    QString end() const
    {
        std::lock_guard lock(mutex);
        for (const QString& event : m_events) {
            if (event.startsWith(QLatin1String("finish")) || event.startsWith(QLatin1String("fail")))
                return event;
        }
        return {};
    }
    bool ended() const { return !end().isEmpty(); }
    int eventCount() const
    {
        std::lock_guard lock(mutex);
        return int(m_events.size());
    }

    Operation operation() const
    {
        std::lock_guard lock(mutex);
        return m_operation;
    }

    std::optional<QString> chosenDestination;
    QStringList suggestedNames;

private:
    void add(const std::string& name, const Operation& operation)
    {
        std::lock_guard lock(mutex);
        m_operation = operation;
        m_events.append(QString::fromStdString(name) + (zr::isMainThread() ? QStringLiteral("@main") : QString()));
    }
    mutable std::mutex mutex;
    QStringList m_events;
    Operation m_operation;
};

// A download controller of its own behind a network switched by hand.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
        status->setReachability(network);
        // The shared controller starts listening to its monitor in the
        // background; a status switched before that would go unheard.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->isMonitoring(); }, std::chrono::seconds(20)));
        controller = ZROperationQueueController::create<ZRDownloadController>();
        controller->setRequiresNetworkConnection(true);
    }
    void TearDown() override
    {
        if (!controller)
            return;
        controller->cancelAllOperations();
        controller->waitUntilAllOperationsAreFinished();
    }

    std::shared_ptr<ZRManualReachability> network
        = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    std::shared_ptr<ZRDownloadController> controller;
};

} // namespace zr::test
