#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLNode.h"

#include <QString>

// A DOI looked up at CrossRef's OpenURL service: the first DOI of the query
// text is the whole request, and each unixref record of the answer becomes
// one result. The engine has no settings.
class ZRSearchEngineCrossref : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Xref D", identifier ZRRepositoryIDSourceCROSSREF, web
    // site "DOI Search", quality 75.
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationCrossref : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationCrossref(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The look-up address of the query's DOI as logs may show it (the
    // account masked); empty without a DOI.
    QString baseURL() const override;
    quint64 defaultPageSize() const override;
    // The first DOI of the query text; null when it holds none. The query
    // itself stays as it is.
    QString encodedQuery() override;

    // The unixref document, the total set to its record elements; null with
    // 1004 when the query holds no DOI (nothing is sent), 1001 when the
    // answer reports an error, -503 when none came.
    QVariant fetchInfoForQuery() override;
    // Each record element under "doi_records", in order.
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
};
