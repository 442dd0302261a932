#include "platform/discovery/ZRServiceBrowser.h"

#include "platform/core/ZRLog.h"

namespace {

// Nothing is announced here, so nothing is found: a search begins and stays
// empty until it is stopped.
class DirectAddressBrowser : public ZRServiceBrowser {
public:
    void searchForServices(const QString& type, const QString& domain) override
    {
        ZRLogInfo(QStringLiteral("No service discovery here: %1 in %2 is known only from what peers send").arg(type, domain));
        m_searching = true;
        if (const auto listener = delegate())
            listener->serviceBrowserWillSearch(this);
    }
    void stop() override
    {
        if (!std::exchange(m_searching, false))
            return;
        if (const auto listener = delegate())
            listener->serviceBrowserDidStopSearch(this);
    }
    void resolve(const ZRDiscoveredService& service) override
    {
        if (const auto listener = delegate())
            listener->serviceDidNotResolve(service, ZRError(QStringLiteral("ZRServiceBrowser"), -72004,
                                                        QStringLiteral("No service discovery here")));
    }
    bool discovers() const override { return false; }

private:
    bool m_searching = false;
};

} // namespace

ZRServiceBrowser::~ZRServiceBrowser() = default;

std::unique_ptr<ZRServiceBrowser> ZRServiceBrowser::createDefault()
{
    // Browsing through the Avahi daemon is not built yet: the direct-address
    // browser stands in everywhere.
    return createDirectAddress();
}

std::unique_ptr<ZRServiceBrowser> ZRServiceBrowser::createDirectAddress()
{
    return std::make_unique<DirectAddressBrowser>();
}

QByteArray ZRDiscoveredService::txtRecordDataFromPairs(const QList<QPair<QString, QByteArray>>& pairs)
{
    QByteArray data;
    for (const auto& [key, value] : pairs) {
        const QByteArray entry = key.toUtf8() + '=' + value;
        // A TXT string holds at most 255 bytes; a longer one is left out
        // rather than cut into a different value.
        if (entry.size() > 255)
            continue;
        data.append(char(quint8(entry.size())));
        data.append(entry);
    }
    return data;
}

QHash<QString, QByteArray> ZRDiscoveredService::dictionaryFromTXTRecordData(const QByteArray& data)
{
    QHash<QString, QByteArray> values;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype length = quint8(data.at(at));
        ++at;
        if (at + length > data.size())
            break;
        const QByteArray entry = data.mid(at, length);
        at += length;
        const qsizetype equals = entry.indexOf('=');
        const QString key = QString::fromUtf8(equals < 0 ? entry : entry.left(equals));
        if (key.isEmpty() || values.contains(key))
            continue;
        values.insert(key, equals < 0 ? QByteArray() : entry.mid(equals + 1));
    }
    return values;
}
