#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QString>


// The configuration key of the astrophysics abstract service's host.
inline const QString ZRADSHostKey = QStringLiteral("ads_host");

// The astrophysics data system through its abstract-service interfaces, which
// answer in XML: a query that needs no structured parameter goes to the basic
// interface as free text, any other to the advanced one as parameters.
class ZRSearchEngineADS : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceADS, the service
    // host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationADS : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationADS(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The basic interface's template ("qsearch", "start_nr", "nr_to_return",
    // "sort" as %1 … %4) on the configured host, https unless configured
    // otherwise.
    QString baseURL() const override;
    // The advanced interface's template, with the same placeholders.
    QString advancedURL() const;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;
    // "NDATE" for date order, else "SCORE".
    QString sortOrderString() const;

    // Rebuilds the per-query state. For the basic interface the free text in
    // web form; for the advanced one the collected parameters (the free text
    // is not sent then).
    QString encodedQuery() override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "Surname, G N"; a quoted value as it stands.
    QString authorTermForString(const QString& text) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "-" for NOT, "+" otherwise.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The request address of the last encodedQuery (basic or advanced).
    QString requestAddress();
    // The XML answer; the total from the root's "selected".
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // One record element read into a temporary publication, not yet
    // consolidated; none for a record without bibcode.
    static std::shared_ptr<ZRPublication> readRecord(const ZRXMLElement& record, qint64 quality);
    // The container, type and preprint rules of a record's journal text.
    static void applyJournalText(ZRPublication& publication, const QString& journal);

    bool basicQuery() const;

private:
    void appendToList(QString& list, const QString& value);

    bool m_basicQuery = true;
    QString m_additionalParameters;
    QString m_authors;
    QString m_titles;
    QString m_abstracts;
    QString m_objects;
    QString m_authorLogic = QStringLiteral("AND");
    QString m_titleLogic = QStringLiteral("AND");
    QString m_abstractLogic = QStringLiteral("AND");
    QString m_objectLogic = QStringLiteral("AND");
};
