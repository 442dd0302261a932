#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

class ZRPublication;
class ZRSearchEnginePubmed;

// One efetch of a PMID through the PubMed engine's address builder, read with
// the engine's record reader and settings; the first record is the result
// and, when its metadata is reliable, is merged into the library
// publication. No notifications of its own: observers hear of it through the
// operation observer.
class ZRDataFetcherOperationPubMed : public ZRDataFetcherOperation {
public:
    static constexpr qint64 errorUnusableAnswer = 1001;
    static constexpr qint64 errorNoAddress = 1002;
    static constexpr qint64 errorNoPMID = 1004;

    using ZRDataFetcherOperation::ZRDataFetcherOperation;
    // An operation for the PMID alone, without a library object.
    ZRDataFetcherOperationPubMed(const QString& pmid, const std::shared_ptr<ZRDataFetcher>& fetcher,
                                 const std::weak_ptr<ZROperationDelegate>& delegate,
                                 const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;

    // The PMID of the parsed record; empty until one was read.
    QString pmid() const;
    std::shared_ptr<ZRPublication> record() const;

private:
    mutable std::mutex m_recordMutex;
    QString m_pmid;
    std::shared_ptr<ZRPublication> m_record;
};

// Completes publications from their PubMed record: automatic, not again
// within 7 days for the same PMID. Needs the enabled PubMed engine of the
// shared search-engine controller; without it every run is cancelled.
class ZRDataFetcherPubMed : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    bool canRunAutomically() const override { return true; }
    double minimumTimeInterval() const override { return 604800; }

    // The first enabled PubMed engine of the shared search-engine
    // controller; none without one.
    static std::shared_ptr<ZRSearchEnginePubmed> enabledPubMedEngine();

    // The external-URL sources searched for a PubMed address, in order.
    static const QStringList& keysPossiblyContainingPubMedURL();
    // The first PubMed (type 2) or PubMed Central (type 10) address among the
    // publication's external URLs of those sources; none for other types.
    static QUrl pubMedURLForPublication(const ZRPublication& publication, qint64 requestType);

    // Request type 2 with the PMID: the PubMed repository identifier, else the
    // all-digit segment after "pubmed" of the publication's PubMed address.
    // None for other objects, for a publication completed from PubMed or a
    // change that came from a PubMed merge, and for a change list that names
    // none of the identifiers and addresses.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    std::shared_ptr<ZRDataFetcherOperationPubMed> fetchDataForPMID(
        const QString& pmid, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
