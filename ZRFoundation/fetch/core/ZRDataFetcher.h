#pragma once

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/plugins/ZRPluginOperation.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZRDataFetcher;
class ZRDataFetcherOperation;
class ZRFetchEvent;
class ZRManagedObject;

// Error domains of the fetchers: the fetchers' own, and that of the
// related-articles fetchers (whose errors never lead to a retry).
inline const QString ZRDataFetcherErrorDomain = QStringLiteral("ZRDataFetcherErrorDomain");
inline const QString ZRDataFetcherRelatedArticlesErrorDomain = QStringLiteral("ZRDataFetcherRelatedArticlesErrorDomain");
// The rule file that says which fetchers may run for which hosts.
inline const QString ZRDataFetcherExclusionsFileName = QStringLiteral("DataFetcherExclusions");

namespace zr::fetch {

// Whether host rules (a rule file: host or "ALL" -> identifiers) keep the
// plug-in from running: rules["ALL"], or the host's entry (the host, then
// without its first label down to two labels), holds "ALL" or the plug-in's
// identifier. A null host is tested against rules["ALL"] only.
bool hostRulesExclude(const ZRPlugin& plugin, const QVariantMap& rules, const QString& hostName);
// The rule file of that name as the plug-in finds it (the newer of the
// downloaded copy and the resources' copy); empty when missing or unreadable.
QVariantMap readPluginRuleFile(const ZRPlugin& plugin, const QString& name);

} // namespace zr::fetch

// Told of a fetch operation's start and end, on the operation's thread.
class ZRDataFetcherOperationObserver : public ZROperationObserver {
public:
    virtual void fetchOperationDidStart(const std::shared_ptr<ZRDataFetcherOperation>& operation)
    {
        static_cast<void>(operation);
    }
    virtual void fetchOperationDidFail(const std::shared_ptr<ZRDataFetcherOperation>& operation)
    {
        static_cast<void>(operation);
    }
    virtual void fetchOperationDidFinish(const std::shared_ptr<ZRDataFetcherOperation>& operation)
    {
        static_cast<void>(operation);
    }
    // From the data-fetcher controller: a finished operation's work was saved
    // (in batches), and a run ended without scheduling anything.
    virtual void didUpdateFetching(const std::shared_ptr<ZRDataFetcherOperation>& operation)
    {
        static_cast<void>(operation);
    }
    virtual void didFinishFetching() { }
};

// One fetch for one object. The fetcher makes it (newOperation), which gives
// it its request type and query (the fetcher's determineQueryInput) and, for
// a caching fetcher, the response of a current event for the same query.
// Subclasses do their request in performOperation; one that must stop early
// sets its error and calls cancel, which decides whether the run may be
// retried.
class ZRDataFetcherOperation : public ZRPluginOperation {
public:
    ZRDataFetcherOperation(std::shared_ptr<ZRManagedObject> object, const std::shared_ptr<ZRDataFetcher>& fetcher,
                           const std::weak_ptr<ZROperationDelegate>& delegate,
                           const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // Sets the error that tells the queue-event machinery not to retry: with
    // no error yet, a 1201 of the operation; an error that must not be retried
    // (see wrapsErrorOnCancel) is wrapped into a 1201 carrying it; others stay.
    void cancel() override;
    // Whether cancel wraps the error into a 1201.
    static bool wrapsErrorOnCancel(const ZRError& error);

    // The URL error codes (ZRHTTPErrorDomain) that are never retried, the
    // system's own codes that are retried, and those that end the work.
    static const QSet<qint64>& nonReschedulingHTTPErrorCodes();
    static const QSet<qint64>& reschedulingZRErrorCodes();
    static const QSet<qint64>& explicitlyNonReschedulingZRErrorCodes();

    std::shared_ptr<ZRManagedObject> object() const { return m_object; }
    std::shared_ptr<ZRDataFetcher> fetcher() const { return m_fetcher.lock(); }
    qint64 requestType() const;
    void setRequestType(qint64 type);
    QString query() const;
    void setQuery(const QString& query);
    QUrl queryURL() const { return QUrl(query()); }
    QVariant queryResponse() const;
    void setQueryResponse(const QVariant& response);
    std::shared_ptr<ZRFetchEvent> fetchEvent() const;
    void setFetchEvent(const std::shared_ptr<ZRFetchEvent>& event);
    std::shared_ptr<ZRDataFetcherOperationObserver> dataFetcherObserver() const;

protected:
    // Sets the error (domain: the class name) with its underlying error,
    // writes the console line (when given) and cancels.
    void failWith(qint64 code, const QString& description, const QString& consoleLine,
                  const ZRError& underlying = {});

private:
    friend class ZRDataFetcher;

    const std::shared_ptr<ZRManagedObject> m_object;
    const std::weak_ptr<ZRDataFetcher> m_fetcher;
    mutable std::mutex m_fieldsMutex;
    qint64 m_requestType = 0;
    QString m_query;
    QVariant m_queryResponse;
    std::shared_ptr<ZRFetchEvent> m_fetchEvent;
};

// The base of the fetchers: a plug-in that completes one stored object from
// one outside source. It holds the policy (the flags below, overridden by
// each fetcher), decides whether to run for an object (canHandleManagedObject),
// starts runs, records each finished run as a fetch event and relays the
// start and end of its operations to their observer. Fetchers run one
// operation at a time.
class ZRDataFetcher : public ZRPlugin {
public:
    QString className() const override;

    // --- Policy
    bool requiresInternetConnection() const override { return true; }
    virtual bool canRunAutomically() const { return false; }
    virtual bool persistsFetchEvents() const { return true; }
    virtual bool cachesResults() const { return false; }
    // Rerun spacing in seconds: 0 to 0.1 always again; below -0.9 never again
    // for the same query; otherwise (without caching) not again within it.
    virtual double minimumTimeInterval() const { return 0; }
    virtual bool shouldHandleTemporaryObjects() const { return false; }
    virtual bool shouldHandleSearchResults() const { return false; }
    virtual bool shouldHandleTomelyOnlineObjects() const { return false; }
    // The entity class names the fetcher accepts (kind-of): publications.
    virtual QStringList allowedManagedObjectClasses() const;
    // Long-running fetchers are not reported by the fetch service.
    virtual bool isLongRunning() const { return false; }

    double importance() const;
    void setImportance(double importance);

    // --- Operations

    // The request type and query input of the object for this fetcher's
    // operations (0 and nothing written: none, so the fetcher never runs).
    virtual qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                                       const QVariantMap& userInfo) const;
    // A new operation of the fetcher's class, prepared (request type, query,
    // a cached response).
    std::shared_ptr<ZRDataFetcherOperation> newOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                         const std::weak_ptr<ZROperationDelegate>& delegate,
                                                         const std::weak_ptr<ZROperationObserver>& observer);

    // Whether to run for the object now: the kinds of object the fetcher
    // takes, the rerun rule, a query input and the host rules, in that order.
    bool canHandleManagedObject(const ZRManagedObject& object, const QVariantMap& userInfo = {});
    // The host rules: NO when rules["ALL"] or the host's rules (the host, then
    // without its first label down to two labels) hold "ALL" or the
    // fetcher's identifier. A null host is tested against rules["ALL"] only.
    bool shouldRunForHostName(const QString& hostName) const;
    // Starts one run: on the calling thread within a synchronous run, else on
    // the fetcher's queue. Answers the operation.
    std::shared_ptr<ZRDataFetcherOperation> fetchDataForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object,
        const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

    // Fewer than minimumTimeInterval seconds since the event's last run (an
    // event without one counts as run now).
    bool fetchEventIsCurrent(const ZRFetchEvent& event, const ZRManagedObject& object) const;
    void persistOperationAsFetchEvent(const std::shared_ptr<ZRDataFetcherOperation>& operation);
    // Records a run with the query and (for caching fetchers) the response;
    // null while the fetch-event database is closed.
    std::shared_ptr<ZRFetchEvent> persistFetchEventForManagedObject(const ZRManagedObject& object,
                                                                    const QString& query,
                                                                    const QVariant& response);

    // The host rules, read once per process from the rule file (the newer of
    // the downloaded copy and the resources' copy); none when it is missing or
    // unreadable. Fetchers may stand their own rules in.
    virtual QVariantMap dataFetcherExclusions() const;
    // Forgets the rules read, so the next test reads the file again (after a
    // new copy was stored).
    static void forgetDataFetcherExclusions();

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // Higher importance first, then the plug-in order (names).
    int compare(const ZRPlugin& other) const override;

protected:
    ZRDataFetcher() = default;
    // The plug-in's creation, then importance 1 and one operation at a time.
    void init() override;
    // Starts an operation the fetcher made itself (for a query without a
    // library object): the plug-in reset, the delegate told it prepares, then
    // as runOperation hands it on.
    void startOperation(const std::shared_ptr<ZRDataFetcherOperation>& operation);
    // Makes the operation of the fetcher's class (the base: a plain one).
    virtual std::shared_ptr<ZRDataFetcherOperation> makeOperation(
        const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

private:
    mutable std::mutex m_fetcherMutex;
    double m_importance = 1.0;
};
