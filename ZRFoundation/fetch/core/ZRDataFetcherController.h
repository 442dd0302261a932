#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ZRManagedObject;

// The plug-in controller of the data fetchers: it makes every fetcher of its
// registry once, keeps the enabled ones in importance order, picks those that
// should run for an object, and starts them without ever running one fetcher
// twice at once for one object. At its creation it registers the services'
// request spacing with the shared throttler. The shared controller keeps the
// fetchers' host rule file up to date from the configuration host.
class ZRDataFetcherController : public ZRPluginController {
public:
    using FetcherMaker = std::function<std::shared_ptr<ZRDataFetcher>(const std::weak_ptr<ZRPluginDelegate>& delegate)>;
    // One entry of the fetcher list: the fetcher's class, its identifier, and
    // what makes it (empty while the fetcher is not part of the build).
    struct FetcherRegistration {
        QString className;
        QString identifier;
        FetcherMaker make;
    };
    template <class Fetcher> static FetcherMaker maker()
    {
        return [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<Fetcher>(delegate); };
    }
    // The eleven fetchers, in the order they are made.
    static QList<FetcherRegistration> builtInFetchers();

    // Made with create<ZRDataFetcherController>(registry).
    explicit ZRDataFetcherController(QList<FetcherRegistration> registry = builtInFetchers());

    // The program's controller, made on the first call, which then starts the
    // one download of the rule file of this process.
    static std::shared_ptr<ZRDataFetcherController> sharedDataFetcherController();

    QString className() const override;
    // Localized "Fetching".
    QString actionString() const override;
    void loadPlugins() override;

    // The enabled fetchers that should run for the object now, most important
    // first.
    QList<std::shared_ptr<ZRDataFetcher>> pluginsForManagedObject(const ZRManagedObject& object,
                                                                  const QVariantMap& userInfo = {});
    // Starts the fetcher for the object: null while the network it needs is
    // unreachable or while it already runs for the object.
    std::shared_ptr<ZRDataFetcherOperation> fetchDataForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRDataFetcher>& fetcher,
        const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);
    // Starts every fetcher that should run for the object; the operations
    // started.
    QList<std::shared_ptr<ZRDataFetcherOperation>> fetchDataForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object,
        const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

    // --- The running fetchers (kept on the run queue)

    // "<fetcher id>--<object uuid>--<query input>", the query empty when none.
    static QString mapKeyForFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                    const QString& queryInput);
    // Registers the fetcher as running for the object (the key built from the
    // query input its operations derive for the userInfo); NO, registering
    // nothing, when it already runs for the object. The test and the
    // registration are one step, so of two starts at the same moment only one
    // passes.
    bool registerRunningFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                const QVariantMap& userInfo = {});
    void unregisterRunningFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                  const QString& queryInput);
    // The identifiers of the fetchers running for the object; none when none.
    std::optional<QSet<QString>> runningFetchersForManagedObject(const ZRManagedObject* object) const;
    bool fetcherIsFetchingDataForManagedObject(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                               const QVariantMap& userInfo = {}) const;
    const ZRDispatchQueue& fetchRunQueue() const { return m_fetchRunQueue; }

    // --- The rule file

    // Downloads "/tomely/DataFetcherExclusions.json" from the configuration
    // host and stores it as the fetchers' rule file; nothing without a
    // configured host. `done` (optional) runs once the work is over, with
    // whether a file was stored.
    void updateDataFetcherConfigFiles(std::function<void(bool stored)> done = {});
    // The download alone; the handler runs on a background queue.
    void fetchDataFetcherExclusionsWithCompletionHandler(RuleFileCompletion handler);

    // --- Plug-in delegate

    void pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin) override;
    // The base's bookkeeping, then the fetcher no longer runs for the object.
    void pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer) override;
    // Tells each saved operation's observer didUpdateFetching.
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override;

private:
    const QList<FetcherRegistration> m_registry;
    const ZRDispatchQueue m_fetchRunQueue;
    QHash<QString, QSet<QString>> m_runningFetchersPerManagedObject;
    QSet<QString> m_runningFetchersPerManagedObjectAndQuery;
};
