#pragma once

#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticles.h"

// The publications that cite a publication, and those it cites, as Europe
// PMC lists them (through a new Europe PMC client per request). They have no
// identity of their own and are not registered: callers use their request
// step, for the sources PubMed Central and PubMed only (any other source
// answers an empty list without a request).
class ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles : public ZRDataFetcherRelatedArticles {
public:
    QString className() const override;
    void requestRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication, const QString& source,
                                              const RelatedArticlesHandler& handler) override;
};

class ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitedArticles : public ZRDataFetcherRelatedArticles {
public:
    QString className() const override;
    void requestRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication, const QString& source,
                                              const RelatedArticlesHandler& handler) override;
};
