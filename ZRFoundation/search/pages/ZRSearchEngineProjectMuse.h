#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>


// The humanities journal database through its advanced search form: the
// query as numbered rows posted as a form ("bool1=AND&search1=...&section1=
// title"), each result entry of the HTML page read into a publication. A
// complete engine, though the controller's built-in list does not make it.
class ZRSearchEngineProjectMuse : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Project Muse".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Proj Muse", identifier ZRRepositoryIDSourcePMUSE, the
    // service host, quality 50.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" where they have no value yet.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationProjectMuse : public ZRSearchEnginePluginOperation {
public:
    // The most version links of one entry that are looked at.
    static constexpr qsizetype maximumVersionLinks = 100;

    ZRSearchEngineOperationProjectMuse(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // "<host>/search"; with the proxy on, the service host with the proxy's
    // host appended ("<service host>.<proxy host>/search").
    QString baseURL() const override;
    // The engine's "batch_size" setting; 30 without one.
    quint64 defaultPageSize() const override;
    // The rows in the order they were filled (the last leaf first), joined with "&".
    QString encodedQuery() override;
    QString encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "NOT", "OR", "AND".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // One row; "&firstyear=…&lastyear=…" for dates, empty for one without a year.
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The form body of this batch.
    QString formBody();
    // The tidied page; none with 1002, -503 or a cancellation.
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    // One result entry (a ZRXMLElement) as a consolidated publication.
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;

    QStringList parameters() const;
    void setParameters(const QStringList& parameters);
    quint64 paramCount() const;
    void setParamCount(quint64 count);
    QString translatedQuery() const;

private:
    zr::pages::NumberedRowsTranslation m_rows;
};
