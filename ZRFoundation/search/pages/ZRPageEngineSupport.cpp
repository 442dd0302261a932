#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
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

std::optional<QByteArray> fetchPage(const QUrl& address)
{
    const ZRHTTPResult result = zr::webapi::sendServiceRequest(address, maximumPageSize);
    const int status = result.response.statusCode();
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
    for (QVariantMap& entry : entries)
        if (!entry.value(QStringLiteral("entrytype")).toString().isEmpty())
            records.append(std::move(entry));
    return records;
}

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

QString randomIdentifier()
{
    return zr::md5DigestString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()).left(8);
}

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

QString trimmedOfPunctuation(const QString& text)
{
    const auto trimmed = [](QChar c) { return c.isSpace() || c.isPunct(); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmed(text.at(start)))
        ++start;
    while (end > start && trimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace zr::pages
