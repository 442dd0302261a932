/*
 * Gives the engines over JSON answers a common way to fold search text, read loosely typed JSON
 * values, fetch an answer, page through results and fill a record's temporary dictionaries. The
 * value readers never fail: a member of the wrong kind becomes a null text or 0, so callers test
 * for empty rather than catch errors. runPageLoop drives an operation through its own virtual
 * methods and holds no results itself; it judges progress by the operation's counters before and
 * after a page. fetchQueryRange must therefore append what it read and leave a nonzero total for
 * the loop to go on.
 */
#include "ZRFoundation/search/jsonengines/ZRJSONEngineSupport.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <cmath>

namespace zr::jsonengines {

// Without a delegate the setting counts as off, as does a text outside the three accepted ones,
// such as "on".
bool settingIsOn(const ZRSearchEngineOperationDelegate* delegate, const QString& key)
{
    if (!delegate)
        return false;
    const QString lower = delegate->preferenceForKey(key).toString().trimmed().toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("yes") || lower == QLatin1String("true");
}

QString canonicalSearchText(const QString& text)
{
    // The size test keeps a single quote character from being taken as both the opening and the
    // closing quote.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return zr::quotedString(zr::canonicalStringValueLowerCase(zr::unquotedString(text), false));
    return zr::canonicalStringValueLowerCase(text, false);
}

QString textValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers below 1e15 go through an integer because QString::number on a double keeps
        // six significant digits: 1234567 would become "1.23457e+06".
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    return QString();
}

qint64 countValue(const QJsonValue& value)
{
    constexpr double largest = 2147483648.0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number <= 0)
            return 0;
        // The bound is applied before the cast, since converting a double too large for qint64 is
        // undefined. A fraction is cut, so 12.9 gives 12.
        return static_cast<qint64>(std::min(number, largest));
    }
    if (value.isString())
        return zr::webapi::clampedTotal(value.toString());
    return 0;
}

JSONAnswer fetchJSONAnswer(const QUrl& address, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    JSONAnswer answer;
    answer.transfer = zr::webapi::sendServiceRequest(address, zr::webapi::maximumAnswerSize, headers);
    // With no body the document stays null and parseError stays at NoError, so callers have to
    // look at transfer.data first.
    if (!answer.transfer.data.isEmpty())
        answer.document = QJsonDocument::fromJson(answer.transfer.data, &answer.parseError);
    return answer;
}

QString loggableAddress(const QUrl& address, const QStringList& secretNames)
{
    return zr::web::maskedAddress(address, secretNames);
}

void runPageLoop(ZRSearchEnginePluginOperation& operation, const QString& loggedBase, bool stopPastBatch)
{
    operation.parseQuery();
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(loggedBase));
    if (!operation.error().isNull() || operation.isCancelled() || operation.itemsToRetrieve() == 0)
        return;
    // Results held before the loop began do not count towards the stopPastBatch limit.
    const quint64 atStart = operation.resultCount();
    while (true) {
        const quint64 before = operation.resultCount();
        // The start follows what was really added: if 30 were asked for at 0 and 28 were added,
        // the next page starts at 28.
        const quint64 start = operation.offset() + before;
        const quint64 length = std::min(operation.defaultPageSize(), operation.itemsToRetrieve());
        ZRLogInfo(QStringLiteral("Fetching results %1-%2...").arg(start + 1).arg(start + length));
        operation.fetchQueryRange({start, length});
        if (!operation.error().isNull() || operation.isCancelled() || operation.totalResultCount() == 0)
            return;
        // Without this stop a service that keeps answering with nothing usable would be asked for
        // the same range forever.
        if (operation.resultCount() == before)
            return;
        // A negative batch size becomes 0 before the cast, which would otherwise make it huge. The
        // comparison is strict: with a batch of 30, 30 new results go on and 31 stop.
        if (stopPastBatch
            && operation.resultCount() - atStart > static_cast<quint64>(std::max<qint64>(operation.batchSize(), 0)))
            return;
        if (operation.itemsToRetrieve() == 0)
            return;
        operation.reportIntermediateResults();
    }
}

namespace {

// The dictionary with the entry added, stored back.
template <class Store> void jsonEngineInsertEntry(QVariantMap dictionary, const QString& key, const QVariant& value, Store store)
{
    // The change is made on a copy and reaches the publication through store. An earlier value
    // under the same key is replaced; the other entries stay.
    dictionary.insert(key, value);
    store(dictionary);
}

} // namespace

void setTempURL(ZRPublication& publication, const QString& key, const QString& value)
{
    jsonEngineInsertEntry(publication.tempURLDict(), key, value, [&](const QVariantMap& d) { publication.setTempURLDict(d); });
}

void setTempRepositoryID(ZRPublication& publication, const QString& key, const QString& value)
{
    jsonEngineInsertEntry(
        publication.tempRepositoryDict(), key, value, [&](const QVariantMap& d) { publication.setTempRepositoryDict(d); });
}

void setTempProperty(ZRPublication& publication, const QString& key, const QVariant& value)
{
    jsonEngineInsertEntry(
        publication.tempPropertyDict(), key, value, [&](const QVariantMap& d) { publication.setTempPropertyDict(d); });
}

void setTempBundleValue(ZRPublication& publication, const QString& key, const QVariant& value)
{
    jsonEngineInsertEntry(
        publication.tempBundleDict(), key, value, [&](const QVariantMap& d) { publication.setTempBundleDict(d); });
}

} // namespace zr::jsonengines
