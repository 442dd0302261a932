#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include <QString>
#include <QVariantMap>

#include <mutex>

// The high-energy-physics literature service and the CERN document server,
// which answer one search page: the query in their "find" syntax, the
// records as BibTeX inside the "pre" elements of an "hx" page. The INSPIRE
// pair holds the behaviour; the CERN pair changes the identity, the host and
// the correction of each record.
class ZRSearchEngineInspire : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Inspire".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "INSPR", identifier ZRRepositoryIDSourceINSPIRE, the
    // service's home page, quality 75.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" where they have no value yet.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineCDS : public ZRSearchEngineInspire {
public:
    QString className() const override;
    // "CERN DS".
    QString name() const override;
    // "CERN Document Server".
    QString dialogName() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "CERN", identifier ZRRepositoryIDSourceCDS, quality 75.
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationInspire : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationInspire(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The service's search page up to the query: "<host>/search?ln=en&p=".
    QString baseURL() const override;
    // The whole request of this batch (p, jrec = offset + 1, rg = page
    // size, "of=hx"), through the library's proxy when "use_proxy" is on.
    virtual QString searchURL();
    // The engine's "batch_size" setting; 30 without one.
    quint64 defaultPageSize() const override;
    // "find " and the translated clauses, escaped for a URL.
    QString encodedQuery() override;
    // The clauses in the service's syntax, as the last encodedQuery made them.
    QString findQuery() const;
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The tidied page; none with 1002, -503, a stated count of 0 or a
    // cancellation.
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    // One BibTeX entry (a QVariantMap) as a consolidated publication.
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The correction of a member; nothing here.
    virtual void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const QVariantMap& record);

    // The count a page states ("<strong>1,234</strong> records found"); none
    // when it states none.
    static std::optional<qint64> statedCount(const QString& page);

protected:
    // The service's host key and public host.
    virtual QString hostKey() const;
    virtual QString defaultHost() const;

private:
    mutable std::mutex m_findMutex;
    QString m_findQuery;
};

class ZRSearchEngineOperationCDS : public ZRSearchEngineOperationInspire {
public:
    using ZRSearchEngineOperationInspire::ZRSearchEngineOperationInspire;
    QString className() const override;
    // The report numbers, arXiv preprints and record numbers of the server.
    void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const QVariantMap& record) override;

protected:
    QString hostKey() const override;
    QString defaultHost() const override;
};
