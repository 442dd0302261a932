#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"

#include <QString>

#include <memory>
#include <mutex>

class ZRPublication;

// One look-up of a DOI's unixref record at CrossRef: the record is read into
// a consolidated temporary publication (the result) and, for a library
// publication whose record carries reliable metadata, merged into it. Every
// end without a result goes through cancel, which posts the CrossRef failure
// notification; a parsed record posts the success notification.
class ZRDataFetcherOperationCrossRef : public ZRDataFetcherOperation {
public:
    // Error codes (domain: the class name).
    static constexpr qint64 errorUnusableAnswer = 1001;
    static constexpr qint64 errorNoAddress = 1002;
    static constexpr qint64 errorNoDOI = 1004;

    using ZRDataFetcherOperation::ZRDataFetcherOperation;
    // An operation for the DOI alone, without a library object.
    ZRDataFetcherOperationCrossRef(const QString& doi, const std::shared_ptr<ZRDataFetcher>& fetcher,
                                   const std::weak_ptr<ZROperationDelegate>& delegate,
                                   const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;
    // The family's cancel, then the failure notification.
    void cancel() override;

    // The DOI of the parsed record; empty until a record was read.
    QString doi() const;
    // The parsed record (also the result); null until one was read.
    std::shared_ptr<ZRPublication> record() const;

private:
    // Sets the error, writes the console line and cancels.
    mutable std::mutex m_recordMutex;
    QString m_doi;
    std::shared_ptr<ZRPublication> m_record;
};

// Completes publications from the CrossRef record of their DOI: automatic,
// for online objects too, not again within 7 days for the same DOI. The
// request is the look-up service's single-DOI address (the account from
// configuration only, https unless configured otherwise, the DOI escaped as a
// query value, the account masked in logs).
class ZRDataFetcherCrossRef : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    bool canRunAutomically() const override { return true; }
    bool shouldHandleTomelyOnlineObjects() const override { return true; }
    double minimumTimeInterval() const override { return 604800; }

    // Request type 1 with the publication's DOI; none for other objects, for
    // a publication that already carries CrossRef data or a change that came
    // from a CrossRef merge, and for a change list that does not name "doi".
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    // Looks the DOI up without a library object: on the calling thread within
    // a synchronous run, else on the fetcher's queue. Null for an empty DOI.
    std::shared_ptr<ZRDataFetcherOperationCrossRef> fetchDataForDOI(
        const QString& doi, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    // The base's creation, then the identifier and importance 0.8.
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
