/*
 * Supports search engines that submit a form and read the result page. On the way out, a query
 * tree is walked into numbered form rows, with helpers for the operator and the encoded search
 * text of a term. On the way back, a fetched page's preformatted text is parsed as BibTeX, and
 * each record goes through the operation's own parser into its results. Addresses taken from a
 * page are checked before they are kept. NumberedRowsTranslation holds the rows, counter, complex
 * flag and text of one translation behind a mutex, so that they can be read from another thread.
 */
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLElement.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <limits>

namespace zr::pages {

QString serviceAddress(const QString& hostKey, const QString& defaultHost, const QString& path)
{
    return zr::webapi::serviceAddress(hostKey, defaultHost, path);
}

QString serviceHostName(const QString& hostKey, const QString& defaultHost)
{
    // The path "/" only completes the address so that QUrl can split it; a port in the configured
    // address is not part of the answer.
    return QUrl(serviceAddress(hostKey, defaultHost, QStringLiteral("/"))).host();
}

bool usesProxy(const ZRSearchEngineOperationDelegate* delegate)
{
    const QVariant value = delegate ? delegate->preferenceForKey(useProxyKey) : QVariant();
    return zr::xml::startsWithTruth(value.toString());
}

QString proxyTemplate()
{
    return ZRNetworkStatusController::sharedNetworkStatusController()->ezproxyTemplate();
}

void registerSettings(ZRPlugin& engine, const QString& batchSize, bool always)
{
    // With always set, the batch size replaces whatever preference the engine holds; otherwise it
    // is only registered as a default. The proxy setting is a default in both cases.
    if (always)
        engine.setPreference(batchSize, batchSizeKey);
    else
        zr::webapi::registerDefaultPreference(engine, batchSizeKey, batchSize);
    zr::webapi::registerDefaultPreference(engine, useProxyKey, QStringLiteral("NO"));
}

void restoreSettings(ZRPlugin& engine)
{
    // Restoring and saving must name the same keys: a setting added to one list belongs in the
    // other too.
    zr::webapi::restoreTextSettings(engine, {batchSizeKey, useProxyKey});
}

void saveSettings(ZRPlugin& engine)
{
    zr::webapi::saveTextSettings(engine, {batchSizeKey, useProxyKey});
}

std::optional<QUrl> requestURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || !(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        return std::nullopt;
    return url;
}

std::optional<QByteArray> fetchPage(const QUrl& address)
{
    const ZRHTTPResult result = zr::webapi::sendServiceRequest(address, maximumPageSize);
    const int status = result.response.statusCode();
    // A blank body counts as a failure even with status 200, so a caller that gets data has at
    // least one visible byte to parse.
    if (!result.error.isNull() || status < 200 || status >= 300 || result.data.trimmed().isEmpty()) {
        ZRLogError(QStringLiteral("%1 answered %2 %3")
                       .arg(address.toString(QUrl::FullyEncoded), QString::number(status),
                           result.error.localizedDescription()));
        return std::nullopt;
    }
    return result.data;
}

QString preformattedText(const ZRXMLElement& root)
{
    QString text;
    if (root.isNull())
        return text;
    for (const ZRXMLNode& node : root.nodesForXPath(QStringLiteral(".//pre"))) {
        text += node.stringValue();
        // The newline keeps neighbouring blocks apart: two pre elements holding "a" and "b" give
        // "a\nb\n", so the end of one entry never runs into the start of the next.
        text += QLatin1Char('\n');
    }
    return text;
}

QList<QVariantMap> bibTeXEntries(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    // Entries the reader could not read are left out; those it read count.
    ZRError error;
    QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromString(text, &error);
    if (!error.isNull())
        ZRLogInfo(QStringLiteral("BibTeX of a result page: %1").arg(error.localizedDescription()));
    QList<QVariantMap> records;
    // A parsed item without an entry type is dropped here, so callers can rely on that key being
    // filled.
    for (QVariantMap& entry : entries)
        if (!entry.value(QStringLiteral("entrytype")).toString().isEmpty())
            records.append(std::move(entry));
    return records;
}

void appendBibTeXRecords(ZRSearchEnginePluginOperation& operation, const QVariant& page)
{
    if (!page.canConvert<ZRXMLDocument>())
        return;
    const QList<QVariantMap> entries = bibTeXEntries(preformattedText(page.value<ZRXMLDocument>().rootElement()));
    qsizetype read = 0;
    for (const QVariantMap& entry : entries) {
        // The limit counts entries read, not publications made: an entry the parser turns down
        // still uses up one place. Cancellation is checked before each entry, and results appended
        // until then stay.
        if (operation.isCancelled() || read++ >= maximumPageRecords)
            break;
        if (const auto publication = operation.parseResultRecord(entry))
            operation.appendResults({publication});
    }
}

// Reads a count as printed on a page: "1,234" gives 1234, while "about 50" or an empty text gives
// nullopt, which keeps an unknown count distinct from zero.
std::optional<qint64> pageCount(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char(','));
    digits = digits.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    // Past the largest count a page may state, the count is that largest.
    constexpr qint64 largest = std::numeric_limits<qint32>::max();
    // This must come before the conversion, since toLongLong answers 0 on overflow. Ten digits
    // always fit in 64 bits, so "9,999,999,999" is converted and then lowered to 2147483647 by the
    // min below.
    if (digits.size() > 10)
        return largest;
    return std::min(digits.toLongLong(), largest);
}

QString acceptableAddress(const QString& href, const QString& serviceRoot)
{
    const QString trimmed = href.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    if (url.isRelative())
        url = QUrl(serviceRoot).resolved(url);
    if (!zr::http::isAcceptableRemoteAddress(url))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

// Works on copies of the publication's temporary dictionaries and writes each back only if
// something was removed. Unlike acceptableAddress, it resolves nothing against a service root;
// each value is judged as it stands.
void dropUnsafeBibTeXAddresses(ZRPublication& publication)
{
    QVariantMap urls = publication.tempURLDict();
    bool changed = false;
    for (auto it = urls.begin(); it != urls.end();) {
        const QUrl url(it.value().toString().trimmed(), QUrl::StrictMode);
        if (zr::http::isAcceptableRemoteAddress(url)) {
            ++it;
            continue;
        }
        ZRLogInfo(QStringLiteral("An address of a result page is left out: %1").arg(it.value().toString()));
        // erase already returns the next entry, so the iterator is advanced only in the branch
        // that keeps one.
        it = urls.erase(it);
        changed = true;
    }
    if (changed)
        publication.setTempURLDict(urls);
    QVariantMap properties = publication.tempPropertyDict();
    if (properties.remove(QStringLiteral("path")) > 0)
        publication.setTempPropertyDict(properties);
}

QString randomIdentifier()
{
    // Eight characters of the digest are too few to rule out a repeat, so the result suits telling
    // apart a modest number of items, not a global key.
    return zr::md5DigestString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()).left(8);
}

// Walks the tree left to right, calling row for operands only when a node has a left side; the
// node itself then gets no row. The texts are joined without a separator, so row must supply any
// it needs: leaves answering "#1" and "#2" give "#1#2". An empty answer adds no row. The complex
// flag is only ever raised here, so the caller must clear it first.
QString numberedRows(const std::shared_ptr<ZRQueryTerm>& term, QStringList& rows, bool& complex,
    const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row)
{
    if (!term)
        return QString();
    const auto left = term->leftTerm();
    const auto right = term->rightExpression();
    if (right) {
        complex = true;
        if (!left) {
            // A node with a right side only is an operand itself. Its text is made before the
            // right side is walked, so it takes the earlier number, although it joins the list
            // after the right side's rows.
            const QString own = row(term);
            const QString rest = numberedRows(right, rows, complex, row);
            if (!own.isEmpty())
                rows.append(own);
            return own + rest;
        }
        const QString first = numberedRows(left, rows, complex, row);
        return first + numberedRows(right, rows, complex, row);
    }
    if (left) {
        complex = true;
        return numberedRows(left, rows, complex, row);
    }
    const QString own = row(term);
    if (!own.isEmpty())
        rows.append(own);
    return own;
}

// Starts afresh: rows, counter and flag are cleared before the walk, so the first number handed
// out is 1. The text is stored only once the walk is done; until then text() still answers the
// previous one.
QStringList NumberedRowsTranslation::translate(const std::shared_ptr<ZRQueryTerm>& query,
    const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row)
{
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        m_count = 0;
        m_complex = false;
    }
    const QString text = translateTerm(query, row);
    std::lock_guard lock(m_mutex);
    m_text = text;
    return m_rows;
}

// Continues from the rows and flag already stored, so repeated calls extend one list and a raised
// flag stays raised. It works on copies and stores them at the end; rows() called by the row maker
// therefore doesn't show the rows of the running walk.
QString NumberedRowsTranslation::translateTerm(const std::shared_ptr<ZRQueryTerm>& term,
    const std::function<QString(const std::shared_ptr<ZRQueryTerm>&)>& row)
{
    QStringList rows;
    bool complex = false;
    {
        std::lock_guard lock(m_mutex);
        rows = m_rows;
        complex = m_complex;
    }
    // The row maker raises the counter: no lock is held while it runs.
    const QString text = numberedRows(term, rows, complex, row);
    std::lock_guard lock(m_mutex);
    m_rows = rows;
    m_complex = complex;
    return text;
}

// Raising and reading happen under one lock, so two callers never get the same number unless the
// counter is set back in between.
quint64 NumberedRowsTranslation::nextRow()
{
    std::lock_guard lock(m_mutex);
    return ++m_count;
}

QStringList NumberedRowsTranslation::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

void NumberedRowsTranslation::setRows(const QStringList& rows)
{
    std::lock_guard lock(m_mutex);
    m_rows = rows;
}

quint64 NumberedRowsTranslation::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void NumberedRowsTranslation::setCount(quint64 count)
{
    std::lock_guard lock(m_mutex);
    m_count = count;
}

bool NumberedRowsTranslation::complex() const
{
    std::lock_guard lock(m_mutex);
    return m_complex;
}

QString NumberedRowsTranslation::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

QString formOperator(const std::shared_ptr<ZRQueryTerm>& term)
{
    // No term, and any operator other than NOT and OR, counts as AND.
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral("NOT");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral("OR");
    default:
        return QStringLiteral("AND");
    }
}

QString formSearchText(const std::shared_ptr<ZRQueryTerm>& term)
{
    QString text = ZRSearchEnginePluginOperation::leftOperandText(term);
    // A canonicalized text is never quoted here. Otherwise a text with a space is wrapped so that
    // it stays one phrase, as gene therapy becomes "gene therapy", unless it already starts with a
    // quote. The quotes must be added before the encoding below, so that they are encoded with the
    // text.
    if (term && term->shouldCanonicalizeSearchTerm())
        text = zr::canonicalStringValueLowerCase(text, false);
    else if (!text.startsWith(QLatin1Char('"')) && text.contains(QLatin1Char(' ')))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    return zr::webQueryString(text);
}

} // namespace zr::pages
