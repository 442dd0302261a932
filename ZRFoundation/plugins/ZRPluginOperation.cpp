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

std::shared_ptr<ZRPluginResults> ZRPluginOperation::synchronousResults() const
{
    return zr::lockedValue(m_runMutex, m_synchronousResults);
}

void ZRPluginOperation::setSynchronousResults(std::shared_ptr<ZRPluginResults> results)
{
    zr::setLockedValue(m_runMutex, m_synchronousResults, std::move(results));
}
