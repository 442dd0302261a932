/*
 * Keeps track of whether a plug-in operation's main was reached, so that start() can itself report
 * the end of an operation cancelled too early to run, and guards the pointer to a synchronous
 * run's results with a mutex.
 */
#include "ZRFoundation/plugins/ZRPluginOperation.h"

void ZRPluginResults::append(const QVariant& result)
{
    const std::lock_guard lock(m_mutex);
    m_results.append(result);
}

QVariantList ZRPluginResults::results() const
{
    const std::lock_guard lock(m_mutex);
    return m_results;
}

QString ZRPluginOperation::className() const
{
    return QStringLiteral("ZRPluginOperation");
}

void ZRPluginOperation::start()
{
    if (isCancelled())
        reportEndWithoutStart();
    ZROperation::start();
    // Cancelled between the look above and the queue's own.
    if (!m_mainRan)
        reportEndWithoutStart();
}

void ZRPluginOperation::main()
{
    m_mainRan = true;
    ZROperation::main();
}

void ZRPluginOperation::reportEndWithoutStart()
{
    // An operation found cancelled at the top of start() comes here again after the base start,
    // because main did not run; the exchange lets the first call through, so the delegate hears of
    // one end.
    if (m_endReported.exchange(true))
        return;
    if (!error())
        setError(ZRError::errorWithSender(
            className(), ZROperationCancelledError, QStringLiteral("The operation was cancelled before it started.")));
    if (const std::shared_ptr<ZROperationDelegate> listener = delegate())
        listener->didFinishOperation(sharedOperation());
}

std::shared_ptr<ZRPluginResults> ZRPluginOperation::synchronousResults() const
{
    return zr::lockedValue(m_runMutex, m_synchronousResults);
}

void ZRPluginOperation::setSynchronousResults(std::shared_ptr<ZRPluginResults> results)
{
    zr::setLockedValue(m_runMutex, m_synchronousResults, std::move(results));
}
