#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>


// The mathematics review database through its publication search form: the
// query as numbered rows ("pg1=TI&s1=...&co1=AND"), the results as BibTeX
// inside the page's "pre" elements, twenty to a page.
class ZRSearchEngineMathSciNet : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "MathSciNet".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation the name, identifier ZRRepositoryIDSourceMATHSCINET, the
    // service's domain + "/mathscinet", quality 75.
    void setupPlugin() override;
    // "batch_size" "20" every time (the service's fixed page), "use_proxy"
    // "NO" where it has no value yet.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationMathSciNet : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationMathSciNet(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The search form's address up to the rows: "<host>/mathscinet/search/publications.html?".
    QString baseURL() const override;
    // The request of this batch: the rows, "&fmt=bibtex&r=" and offset + 1,
    // through the library's proxy when "use_proxy" is on.
    virtual QString searchURL();
    // 20.
    quint64 defaultPageSize() const override;
    // The rows in the order of the query, joined with "&".
    QString encodedQuery() override;
    // Fills parameters, right side first.
    QString encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "NOT", "OR", "AND".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // One row; empty for a date leaf without a year.
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The tidied page; none with 1002, -503, 1006 (no subscription) or a
    // cancellation. The count is read from the "matches" division.
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    // One BibTeX entry (a QVariantMap) as a consolidated publication.
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;

    QStringList parameters() const;
    void setParameters(const QStringList& parameters);
    quint64 paramCount() const;
    void setParamCount(quint64 count);
    // The rows' texts as the last translation made them (for logs).
    QString translatedQuery() const;

private:
    zr::pages::NumberedRowsTranslation m_rows;
};
