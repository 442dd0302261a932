#pragma once

#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticles.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QStringList>

#include <optional>

// The articles PubMed lists as related to a publication with a PMID: elink
// gives the related PMIDs, efetch their records (through the PubMed engine's
// address builders, record reader and link-out settings), read with quality
// 90, marked matched and replaced by their library duplicates. Needs the
// enabled PubMed engine; without it the answer is empty.
class ZRDataFetcherRelatedArticlesPubMed : public ZRDataFetcherRelatedArticles {
public:
    // Codes in ZRDataFetcherRelatedArticlesErrorDomain.
    static constexpr qint64 errorNoItemsURL = 2;
    static constexpr qint64 errorNoRequest = 4;
    // The most related records asked for.
    static constexpr qsizetype relatedIdentifierLimit = 20;

    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    // The library metadata switch "<identifier>.related_enabled"; on while
    // the library never stored it.
    bool enabled() const override;
    void setEnabled(bool enabled) override;

    // Request type 2 with the publication's PMID; none without one.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;
    // 2 when the source is PubMed and the publication has a PMID, else 0.
    static qint64 requestTypeForPublication(const ZRPublication& publication, const QString& source);

    void requestRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication, const QString& source,
                                              const RelatedArticlesHandler& handler) override;
    void requestRelatedPubMedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                                    const RelatedArticlesHandler& handler);

    // The related PMIDs by elink (blocking, throttled): none with the loading
    // error when the answer could not be read; an empty list when no address
    // could be made.
    static std::optional<QStringList> pubMedIDsRelatedToPubMedID(const QString& pmid, ZRError* error);
    // The first relatedIdentifierLimit distinct identifiers of the answer's
    // links ("//Link/Id"), the asked one left out; none without a document.
    static std::optional<QStringList> pubMedIDsRelatedToPubMedID(const QString& pmid, const ZRXMLDocument& document,
                                                                 ZRError* error);

protected:
    void init() override;
};
