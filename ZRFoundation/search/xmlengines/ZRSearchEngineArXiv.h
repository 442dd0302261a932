#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>

#include <mutex>

// The configuration key of the arXiv query API's host (the web host, for
// abstract pages and PDFs, is zr::web::arxivHostKey).
inline const QString ZRArXivAPIHostKey = QStringLiteral("arxiv_api_host");

// The arXiv preprint server through its query API, which answers with an
// Atom feed: one request per batch, paged by start index.
class ZRSearchEngineArXiv : public ZRSearchEnginePlugin {
public:
    static inline const QString limitToKey = QStringLiteral("limit_to");

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceARXIV, the arXiv
    // web host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" and "limit_to" "0" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationArXiv : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationArXiv(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The query address template: the API host ("https" unless configured
    // otherwise) and "/api/query?search_query=%1&start=%2&max_results=%3".
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30; also "max_results".
    quint64 defaultPageSize() const override;
    // The category clause of "limit_to" 1 … 17; a null text for none.
    QString selectedDatabaseLimit() const;

    // The search text, escaped, with "&id_list=" and the identifier terms
    // (each an escaped query value) when there are any; null when no text
    // could be made.
    QString encodedQuery() override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "Surname_G N" for a name, a quoted value as it stands.
    QString authorTermForString(const QString& text) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // " ANDNOT " for NOT, else the framework's.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The Atom document, the total set from the feed's fifth element child.
    QVariant fetchInfoForQuery() override;
    // The entries in document order, at most a page of them.
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The entry read into a temporary publication, not yet consolidated.
    static std::shared_ptr<ZRPublication> readEntry(const ZRXMLElement& entry, qint64 quality);

    QStringList idList() const;
    void setIdList(const QStringList& identifiers);

private:
    mutable std::mutex m_idMutex;
    QStringList m_idList;
};

namespace zr {
// The text's bytes in ISO Latin 1 read again as UTF-8; the text itself when
// it has characters outside Latin 1 or the bytes are no UTF-8. It mends
// names that arrive as UTF-8 misread as Latin 1.
QString arXivWorkaround(const QString& text);
} // namespace zr
