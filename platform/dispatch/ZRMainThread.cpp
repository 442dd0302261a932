#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace zr {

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
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

void performOnMainThread(std::function<void()> block)
{
    if (isMainThread())
        block();
    else
        enqueueOnMainThread(std::move(block));
}

} // namespace zr
