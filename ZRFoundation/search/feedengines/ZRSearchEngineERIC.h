#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>

#include <mutex>

// The configuration key of the education literature portal's host (https
// unless the value names a scheme).
inline const QString ZRERICHostKey = QStringLiteral("eric_host");

// The education literature portal through its RSS search, which takes a flat
// list of numbered advanced-search rows instead of a query text: one request
// per batch. Not in the controller's list of engines.
class ZRSearchEngineERIC : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "ERIC".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceERIC, the
    // configured host as web site, quality 75.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationERIC : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationERIC(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The RSS search template: "%1" the rows, "%2" their count, "%3" the page
    // size, "%4" the offset.
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;
    // The rows of a fresh translation joined with "&"; registers the bracket
    // warning when a term had a right side or a bracketed left side.
    QString encodedQuery() override;
    // Numbers and appends the rows of the tree: a term's row carries a lower
    // number than the rows of its right side but stands after them.
    QString encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "AND", "OR", "NOT".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // One numbered row; for a date term the From and To pair of its years
    // (no row number), or nothing when it names no year.
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The portal's search type; "no" for a text ending in a journal-article
    // number ("EJ" and digits).
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The feed document of one request, or null with the error set.
    QVariant fetchInfoForQuery() override;
    // One request, its items, then the total: -1 for none, offset plus the
    // items on a short page, else 999.
    void performOperation() override;
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The item read into a temporary publication, not yet consolidated.
    static std::shared_ptr<ZRPublication> readItem(const ZRXMLElement& item, qint64 quality);

    qint64 paramCount() const;
    void setParamCount(qint64 count);
    QStringList parameters() const;
    void setParameters(const QStringList& parameters);

private:
    void appendParameter(const QString& row);

    mutable std::mutex m_rowsMutex;
    QStringList m_parameters;
    qint64 m_paramCount = 0;
    bool m_requiresComplexityWarning = false;
};
