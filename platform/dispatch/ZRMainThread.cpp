#include "platform/dispatch/ZRMainThread.h"

#include "platform/dispatch/ZRDispatchWork.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace zr {

namespace {

// A block on its way to the main thread, counted as dispatch work until it has
// run and what it captured is gone, or until Qt drops it unrun.
class MainThreadBlock {
public:
    explicit MainThreadBlock(std::function<void()> block)
        : m_block(std::move(block))
    {
        dispatchwork::began();
    }
    ~MainThreadBlock()
    {
        m_block = nullptr;
        dispatchwork::ended();
    }
    MainThreadBlock(const MainThreadBlock&) = delete;
    MainThreadBlock& operator=(const MainThreadBlock&) = delete;

    void run()
    {
        // Released before the event ends, as a block on a pool queue is.
        const std::function<void()> block = std::move(m_block);
        m_block = nullptr;
        const dispatchwork::RunningScope running;
        block();
    }

private:
    std::function<void()> m_block;
};

} // namespace

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void enqueueOnMainThread(std::function<void()> block)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ZRLogError(QStringLiteral("No application object: a main-thread block was dropped"));
        return;
    }
    auto pending = std::make_shared<MainThreadBlock>(std::move(block));
    QMetaObject::invokeMethod(app, [pending = std::move(pending)] { pending->run(); }, Qt::QueuedConnection);
}

void performOnMainThread(std::function<void()> block)
{
    if (isMainThread())
        block();
    else
        enqueueOnMainThread(std::move(block));
}

} // namespace zr
