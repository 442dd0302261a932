#pragma once

#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticles.h"

// The related-articles operation of the Google Scholar fetchers (their query
// input is the publication's title).
class ZRDataFetcherRelatedArticlesGoogleScholarOperation : public ZRDataFetcherRelatedArticlesOperation {
public:
    using ZRDataFetcherRelatedArticlesOperation::ZRDataFetcherRelatedArticlesOperation;
    QString className() const override;
};

// The Google Scholar members: the publication is first identified on Google
// Scholar (its stored record identifier, else a title search of five results
// in which a library duplicate of the publication or, failing that, the
// result with the closest title stands for it), and the identified record's
// similar or citing articles are read from the related result page. The
// outcome of an identification is kept on the publication under
// ZRRepositoryIDSourceGSCHOLARRelated, so both fetchers share it;
// notOnGoogleScholarMark there says a search found nothing.
class ZRDataFetcherRelatedArticlesGoogleScholar : public ZRDataFetcherRelatedArticles {
public:
    using IdentificationHandler = std::function<void(const QString& identifier, const ZRError& error)>;

    // Codes in ZRDataFetcherRelatedArticlesErrorDomain.
    static constexpr qint64 errorMalformedURL = 2;
    static constexpr qint64 errorUnidentifiedRecord = 3;
    // A result found by title stands for the publication only when the word
    // distance of its title, over the length of the publication's canonical
    // title without spaces, is at most this.
    static constexpr double maximumTitleDistance = 0.2;
    // The quality of the records read from result pages.
    static constexpr qint64 resultQuality = 50;
    static constexpr qint64 identificationResultCount = 5;
    // The lasting mark of a publication a title search did not find. The
    // identifier stores keep no empty values, so the mark is a text that is
    // no Google Scholar identifier.
    static inline const QString notOnGoogleScholarMark = QStringLiteral("-");

    QString className() const override;
    QString pluginOperationClass() const override;
    // 1 similar content, 2 cited by; 0 in the base, which has no request.
    virtual qint64 relatednessType() const { return 0; }

    // Request type 6 with the title; none without one.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;
    static qint64 requestTypeForPublication(const ZRPublication& publication, const QString& source);

    void requestRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication, const QString& source,
                                              const RelatedArticlesHandler& handler) override;
    void identifyPublicationOnGoogleScholar(const std::shared_ptr<ZRPublication>& publication,
                                            const IdentificationHandler& handler);
    // Raises ZRInvalidStateException for a relatedness type other than 1 or 2.
    void requestRelatedGoogleScholarArticlesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                                           qint64 relatedBy, const RelatedArticlesHandler& handler);

    // "related:" and what follows it; null without one.
    static QString relatedIDForGoogleScholarID(const QString& identifier);
    // The text before the last "related:"; null without one.
    static QString citedByIDForGoogleScholarID(const QString& identifier);
    static ZRError unidentifiedRecordErrorForPublication(const ZRPublication& publication);
    static ZRError malformedURLErrorForURLString(const QString& address);

    // The title search on the Google Scholar host.
    static QString identificationAddress(const QString& title);
    // The similar-content (1) or cited-by (2) page of the record on the
    // related host; the identifiers are escaped as query values. Raises
    // ZRInvalidStateException for another type.
    static QString relatedAddress(const QString& googleScholarID, qint64 relatedBy);
    // The result that stands for the publication: the first whose library
    // duplicates hold it, else the one with a title and a record identifier
    // (not the UUID of a result without links) whose title is closest within
    // maximumTitleDistance; none otherwise.
    static std::shared_ptr<ZRPublication> chosenResult(const ZRPublication& publication,
                                                       const PublicationList& results);
    // A result's Google Scholar record identifier.
    static QString googleScholarIDOf(const ZRPublication& result);

protected:
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};

// Articles Google Scholar finds similar in content.
class ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar : public ZRDataFetcherRelatedArticlesGoogleScholar {
public:
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    qint64 relatednessType() const override { return 1; }

protected:
    void init() override;
};

// Articles Google Scholar lists as citing the publication.
class ZRDataFetcherCitedByArticlesGoogleScholar : public ZRDataFetcherRelatedArticlesGoogleScholar {
public:
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    qint64 relatednessType() const override { return 2; }

protected:
    void init() override;
};
