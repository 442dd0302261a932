#pragma once

#include "platform/xml/ZRXMLDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRPlugin;
class ZRPublication;
class ZRQueryTerm;
class ZRSearchEngineOperationDelegate;
class ZRSearchEnginePluginOperation;

// What the engines over search pages share: the catalogues of physics
// preprints, the mathematics review database and the humanities journal
// database answer HTML pages, read as tidied documents, some of which carry
// their records as BibTeX inside "pre" elements.
//
// Each service's host (with its scheme, https unless the value names one) is
// a configuration value of its own (zr::web::configuredValueOr), so a test or
// an institution can point it elsewhere.
namespace zr::pages {

inline const QString inspireHostKey = QStringLiteral("inspire_host");
inline const QString cdsHostKey = QStringLiteral("cds_host");
inline const QString mathSciNetHostKey = QStringLiteral("mathscinet_host");
inline const QString projectMuseHostKey = QStringLiteral("project_muse_host");

inline const QString batchSizeKey = QStringLiteral("batch_size");
inline const QString useProxyKey = QStringLiteral("use_proxy");

// The largest page read; a longer answer counts as none.
inline constexpr qint64 maximumPageSize = qint64(32) << 20;
// The most records one page is read for.
inline constexpr qsizetype maximumPageRecords = 1000;

// "https://" + the configured host of the key (else `defaultHost`) + path.
QString serviceAddress(const QString& hostKey, const QString& defaultHost, const QString& path);
// The host name alone of that address ("127.0.0.1" for "http://127.0.0.1:8080").
QString serviceHostName(const QString& hostKey, const QString& defaultHost);

// Whether the engine's "use_proxy" setting reads as true.
bool usesProxy(const ZRSearchEngineOperationDelegate* delegate);
// The library's proxy template ("ezproxy_url"); empty without one.
QString proxyTemplate();

// Registers the engine's "batch_size" (`batchSize`; written over what was
// stored when `always`) and "use_proxy" ("NO" where unset).
void registerSettings(ZRPlugin& engine, const QString& batchSize, bool always);
// Both settings into the engine's settings view and back.
void restoreSettings(ZRPlugin& engine);
void saveSettings(ZRPlugin& engine);

// The address of the text when it is one a request can go to: http or
// https with a host; none otherwise.
std::optional<QUrl> requestURL(const QString& text);

// The whole body of a GET of the address (blocking), or none when the
// service could not be reached, answered an HTTP error, nothing, or more than
// maximumPageSize. Redirects are held to the public network.
std::optional<QByteArray> fetchPage(const QUrl& address);

// The text of every "pre" element below the root element, in document order,
// each followed by a line break.
QString preformattedText(const ZRXMLElement& root);
// The BibTeX entries of that text; text the reader cannot read gives none.
QList<QVariantMap> bibTeXEntries(const QString& text);

// The BibTeX entries of the page document (a ZRXMLDocument in the variant),
// each through the operation's parseResultRecord (as a QVariantMap) in
// order, at most maximumPageRecords, until the run is cancelled; the records
// that result are appended to its results.
void appendBibTeXRecords(ZRSearchEnginePluginOperation& operation, const QVariant& page);

// A whole count read from page text with commas left out, clamped into
// 0 … 2^31 - 1; none when it holds no number.
std::optional<qint64> pageCount(const QString& text);

// An address a page names, resolved against the service root: kept only
// when it may be fetched (zr::http::isAcceptableRemoteAddress); empty else.
QString acceptableAddress(const QString& href, const QString& serviceRoot);

// What a BibTeX entry of a page may not bring into a record: the addresses
// of the mapping's URL table that may not be fetched (this machine, other
// schemes), and a local file path (a "local-url" field) of any kind.
void dropUnsafeBibTeXAddresses(ZRPublication& publication);

// The first 8 lower-case hex digits of the MD5 digest of a new random UUID.
QString randomIdentifier();

// The numbered-row translation of a query tree: a leaf's row (what `row`
// makes of it) enters `rows` only after the rows of everything to its right,
// so a chain of leaves lists them from last to first. A term joined to more,
// or a bracketed group, sets `complex`. Answers the rows' texts one after
// another (for logs). A leaf whose row is empty adds nothing.
QString numberedRows(const std::shared_ptr<ZRQueryTerm>& term, QStringList& rows, bool& complex,
    const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row);

// The state of one operation's numbered-row translation: the rows so far,
// the row counter, whether the query was more than one leaf, the rows'
// texts. Any thread may read it; the operation's thread writes it.
class NumberedRowsTranslation {
public:
    // The query translated from the start: no rows, the counter at 0, the
    // rows (in the order they were filled) answered.
    QStringList translate(const std::shared_ptr<ZRQueryTerm>& query,
        const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row);
    // The term translated into the rows so far; answers its rows' texts.
    QString translateTerm(const std::shared_ptr<ZRQueryTerm>& term,
        const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row);
    // Raises the counter and answers the new row number.
    quint64 nextRow();
    QStringList rows() const;
    void setRows(const QStringList& rows);
    quint64 count() const;
    void setCount(quint64 count);
    bool complex() const;
    QString text() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_rows;
    quint64 m_count = 0;
    bool m_complex = false;
    QString m_text;
};

// The operator of a form row: "NOT", "OR", "AND".
QString formOperator(const std::shared_ptr<ZRQueryTerm>& term);
// The leaf's text as a form row sends it: canonical where the term allows
// it, else a text with a blank quoted; made safe for a form value.
QString formSearchText(const std::shared_ptr<ZRQueryTerm>& term);

} // namespace zr::pages
