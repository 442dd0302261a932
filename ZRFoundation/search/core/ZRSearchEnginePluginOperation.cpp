#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

constexpr quint64 fallbackBatchSize = 30;

// The author codes whose words are names.
bool isAuthorFieldCode(const QString& code)
{
    static const QSet<QString> codes = {
        ZRQueryTermFieldCodeAuthor,
        ZRQueryTermFieldCodeFirstAuthor,
        ZRQueryTermFieldCodeLastAuthor,
        ZRQueryTermFieldCodeLastAuthorAlternative,
        ZRQueryTermFieldCodeEditor,
        ZRQueryTermFieldCodeCorporateAuthor,
    };
    return codes.contains(code);
}

QString expressionText(const ZRQueryExpression& expression)
{
    if (const auto* word = std::get_if<QString>(&expression))
        return *word;
    const auto& term = std::get<std::shared_ptr<ZRQueryTerm>>(expression);
    return term ? term->description() : QString();
}

} // namespace

ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    m_query = query;
    setSearchOperationDelegate(delegate);
    setObserver(observer);
    // The filled settings go through the setter, so that a parsed query handed
    // in is adopted instead of the text being parsed again.
    setSettings(settings);
    m_batchSize = static_cast<qint64>(defaultBatchSize());
    m_batchNum = 0;
}

ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation(MatchTag, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    setSearchOperationDelegate(delegate);
    setObserver(observer);
    setSettings(settings);
}

QString ZRSearchEnginePluginOperation::className() const
{
    return QStringLiteral("ZRSearchEngineOperation");
}

// --- Paging

quint64 ZRSearchEnginePluginOperation::defaultBatchSize() const
{
    const auto delegate = searchOperationDelegate();
    const QVariant preference = delegate ? delegate->preferenceForKey(QStringLiteral("batch_size")) : QVariant();
    if (!preference.isValid() || preference.isNull())
        return fallbackBatchSize;
    return static_cast<quint64>(preference.toLongLong());
}

quint64 ZRSearchEnginePluginOperation::defaultPageSize() const
{
    return defaultBatchSize();
}

quint64 ZRSearchEnginePluginOperation::offset() const
{
    return static_cast<quint64>(batchNum()) * static_cast<quint64>(batchSize());
}

std::pair<quint64, quint64> ZRSearchEnginePluginOperation::currentBatch() const
{
    return {offset(), static_cast<quint64>(batchSize())};
}

quint64 ZRSearchEnginePluginOperation::resultCount() const
{
    std::lock_guard lock(m_searchMutex);
    return static_cast<quint64>(m_results.size());
}

bool ZRSearchEnginePluginOperation::canFetchMoreResults() const
{
    const qint64 total = totalResultCount();
    if (total == -1)
        return true;
    return offset() + resultCount() < static_cast<quint64>(total);
}

quint64 ZRSearchEnginePluginOperation::totalItemsToRetrieve() const
{
    const qint64 total = totalResultCount();
    if (total == -1)
        return std::numeric_limits<quint64>::max();
    const quint64 reached = offset() + resultCount();
    const quint64 totalCount = static_cast<quint64>(std::max<qint64>(total, 0));
    // Past the total nothing is left; a wrapped difference would send paging
    // members after pages beyond the end.
    return reached >= totalCount ? 0 : totalCount - reached;
}

quint64 ZRSearchEnginePluginOperation::itemsToRetrieve() const
{
    const quint64 size = static_cast<quint64>(batchSize());
    const quint64 count = resultCount();
    const quint64 left = size > count ? size - count : 0;
    return std::min(left, totalItemsToRetrieve());
}

int ZRSearchEnginePluginOperation::sortOrder() const
{
    const QVariant value = settings().value(ZRSearchEngineSettingSortOrderKey);
    return value.typeId() == QMetaType::QString && value.toString() == ZRSearchEngineSortOrderPublicationDate ? 1 : 0;
}

// --- The run

void ZRSearchEnginePluginOperation::performOperation()
{
    parseQuery();
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(baseURL()));
    const QVariant info = fetchInfoForQuery();
    if (!error().isNull() || isCancelled() || totalResultCount() == 0 || !info.isValid() || info.isNull())
        return;
    parseResultRecords(info);
}

void ZRSearchEnginePluginOperation::parseQuery()
{
    if (parsedQuery())
        return;
    ZRQueryParser parser;
    setParsedQuery(parser.parseQueryString(query()));
}

QString ZRSearchEnginePluginOperation::baseURL() const
{
    return QString();
}

QString ZRSearchEnginePluginOperation::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    setQuery(text);
    // The characters a URL may hold stay as they are, among them the
    // reserved ones members rely on ("&", "=", "?", "/").
    return QString::fromLatin1(QUrl::toPercentEncoding(query(), QByteArrayLiteral("!*'();:@&=+$,/?#[]~")));
}

QString ZRSearchEnginePluginOperation::encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const auto left = term->leftTerm();
    const auto right = term->rightExpression();
    const QString op = operatorStringForTerm(term);
    const bool isNot = term->operatorType() == ZRQueryTermOperatorTypeNOT;
    const auto hasContent = [](const QString& text) { return !text.isEmpty(); };

    if (!right && !left) {
        const QString s = searchTermForTerm(term);
        return isNot ? op + QLatin1Char(' ') + s : s;
    }
    if (!right) {
        const QString group = QLatin1Char('(') + encodedQueryForTerm(left) + QLatin1Char(')');
        return isNot ? op + QLatin1Char(' ') + group : group;
    }
    const bool rightComplex = term->isRightComplex();
    const QString r = encodedQueryForTerm(right);
    if (left) {
        const QString l = encodedQueryForTerm(left);
        if (hasContent(l) && hasContent(r))
            return rightComplex ? QStringLiteral("(%1)%2(%3)").arg(l, op, r) : QStringLiteral("(%1)%2%3").arg(l, op, r);
        if (hasContent(l))
            return QStringLiteral("(%1)").arg(l);
        return rightComplex ? QStringLiteral("(%1)").arg(r) : r;
    }
    const QString s = searchTermForTerm(term);
    if (hasContent(s) && hasContent(r))
        return rightComplex ? QStringLiteral("%1%2(%3)").arg(s, op, r) : s + op + r;
    if (hasContent(s))
        return s;
    return rightComplex ? QStringLiteral("(%1)").arg(r) : r;
}

QString ZRSearchEnginePluginOperation::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral(" NOT ");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral(" OR ");
    default:
        return QStringLiteral(" AND ");
    }
}

QString ZRSearchEnginePluginOperation::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = expressionText(term->leftExpression());
    if (isAuthorFieldCode(term->fieldCode()))
        return authorTermForString(text);
    return zr::canonicalStringValueLowerCase(text, false);
}

QString ZRSearchEnginePluginOperation::leftOperandText(const std::shared_ptr<ZRQueryTerm>& term)
{
    return term ? expressionText(term->leftExpression()) : QString();
}

QString ZRSearchEnginePluginOperation::authorTermForString(const QString& text)
{
    if (text.startsWith(QLatin1Char('"')))
        return text;
    return zr::standardNameString(zr::parsedName(text));
}

QString ZRSearchEnginePluginOperation::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    static_cast<void>(term);
    return QStringLiteral("");
}

QVariant ZRSearchEnginePluginOperation::fetchInfoForQuery()
{
    throw ZRUnimplementedMethodException();
}

void ZRSearchEnginePluginOperation::fetchQueryRange(std::pair<quint64, quint64> range)
{
    static_cast<void>(range);
    throw ZRUnimplementedMethodException();
}

void ZRSearchEnginePluginOperation::parseResultRecords(const QVariant& records)
{
    if (!records.isValid() || records.isNull())
        return;
    const auto delegate = searchOperationDelegate();
    const qint64 quality = delegate ? delegate->quality() : 0;
    const QList<std::shared_ptr<ZRPublication>> parsed = parseResultRecordsWithQuality(
        records, quality, [this](const std::shared_ptr<ZRPublication>&, qint64) { return !isCancelled(); });
    if (!parsed.isEmpty())
        appendResults(parsed);
}

std::shared_ptr<ZRPublication> ZRSearchEnginePluginOperation::parseResultRecord(const QVariant& record)
{
    ZRLogInfo(QStringLiteral("%1:parsing record:%2").arg(description(), record.toString()));
    return nullptr;
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEnginePluginOperation::parseResultRecordsWithQuality(
    const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    static_cast<void>(records);
    static_cast<void>(assumedQuality);
    static_cast<void>(shouldContinue);
    throw ZRUnimplementedMethodException();
}

std::shared_ptr<ZRPublication> ZRSearchEnginePluginOperation::parseResultRecordWithQuality(
    const QVariant& record, qint64 assumedQuality)
{
    static_cast<void>(record);
    static_cast<void>(assumedQuality);
    throw ZRUnimplementedMethodException();
}

// --- Warnings and progress

void ZRSearchEnginePluginOperation::registerWarning(const QString& text)
{
    QVariantList list = warnings();
    if (!list.contains(QVariant(text))) {
        list.append(text);
        setWarnings(list);
    }
    if (const auto delegate = searchOperationDelegate())
        delegate->operationDidGenerateWarning(
            std::static_pointer_cast<ZRSearchEnginePluginOperation>(sharedOperation()));
}

void ZRSearchEnginePluginOperation::registerWarningForFieldCode(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString format = QCoreApplication::translate(
        "ZRSearchEngineOperation", "No support for searching on %1 (%2), searching all fields instead.");
    registerWarning(format.arg(term->fieldCodeDescription(), term->fieldCode().toUpper()));
}

void ZRSearchEnginePluginOperation::registerAuthorWarningForFieldCode(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString format = QCoreApplication::translate(
        "ZRSearchEngineOperation", "No support for searching on %1 (%2), searching all authors instead.");
    registerWarning(format.arg(term->fieldCodeDescription(), term->fieldCode().toUpper()));
}

void ZRSearchEnginePluginOperation::reportIntermediateResults()
{
    if (const auto delegate = searchOperationDelegate())
        delegate->didUpdateOperation(sharedOperation());
}

// --- Properties

QString ZRSearchEnginePluginOperation::query() const
{
    return zr::lockedValue(m_searchMutex, m_query);
}

void ZRSearchEnginePluginOperation::setQuery(const QString& query)
{
    zr::setLockedValue(m_searchMutex, m_query, query);
}

std::shared_ptr<ZRQueryTerm> ZRSearchEnginePluginOperation::parsedQuery() const
{
    return zr::lockedValue(m_searchMutex, m_parsedQuery);
}

void ZRSearchEnginePluginOperation::setParsedQuery(std::shared_ptr<ZRQueryTerm> term)
{
    zr::setLockedValue(m_searchMutex, m_parsedQuery, std::move(term));
}

qint64 ZRSearchEnginePluginOperation::batchSize() const
{
    return zr::lockedValue(m_searchMutex, m_batchSize);
}

void ZRSearchEnginePluginOperation::setBatchSize(qint64 size)
{
    zr::setLockedValue(m_searchMutex, m_batchSize, size);
}

qint64 ZRSearchEnginePluginOperation::batchNum() const
{
    return zr::lockedValue(m_searchMutex, m_batchNum);
}

void ZRSearchEnginePluginOperation::setBatchNum(qint64 number)
{
    zr::setLockedValue(m_searchMutex, m_batchNum, number);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEnginePluginOperation::results() const
{
    return zr::lockedValue(m_searchMutex, m_results);
}

void ZRSearchEnginePluginOperation::setResults(const QList<std::shared_ptr<ZRPublication>>& results)
{
    zr::setLockedValue(m_searchMutex, m_results, results);
}

void ZRSearchEnginePluginOperation::appendResults(const QList<std::shared_ptr<ZRPublication>>& results)
{
    std::lock_guard lock(m_searchMutex);
    m_results.append(results);
}

qint64 ZRSearchEnginePluginOperation::totalResultCount() const
{
    return zr::lockedValue(m_searchMutex, m_totalResultCount);
}

void ZRSearchEnginePluginOperation::setTotalResultCount(qint64 count)
{
    zr::setLockedValue(m_searchMutex, m_totalResultCount, count);
}

QVariantMap ZRSearchEnginePluginOperation::settings() const
{
    return zr::lockedValue(m_searchMutex, m_settings);
}

void ZRSearchEnginePluginOperation::setSettings(const QVariantMap& settings)
{
    std::shared_ptr<ZRQueryTerm> parsed;
    const QVariant value = settings.value(ZRTomelyParsedQueryKey);
    if (value.canConvert<std::shared_ptr<ZRQueryTerm>>())
        parsed = value.value<std::shared_ptr<ZRQueryTerm>>();
    std::lock_guard lock(m_searchMutex);
    m_settings = settings;
    m_parsedQuery = std::move(parsed);
}

std::shared_ptr<ZRSearchEngineOperationDelegate> ZRSearchEnginePluginOperation::searchOperationDelegate() const
{
    std::lock_guard lock(m_searchMutex);
    return m_searchDelegate.lock();
}

void ZRSearchEnginePluginOperation::setSearchOperationDelegate(
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate)
{
    {
        std::lock_guard lock(m_searchMutex);
        m_searchDelegate = delegate;
    }
    setDelegate(std::weak_ptr<ZROperationDelegate>(delegate.lock()));
}

// --- Match operation

ZRSearchEngineMatchOperation::ZRSearchEngineMatchOperation(std::shared_ptr<ZRPublication> publication,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(MatchTag{}, settings, delegate, observer)
    , m_publication(std::move(publication))
{ }

QString ZRSearchEngineMatchOperation::className() const
{
    return QStringLiteral("ZRSearchEngineMatchOperation");
}

void ZRSearchEngineMatchOperation::performOperation()
{ }

std::shared_ptr<ZRPublication> ZRSearchEngineMatchOperation::publication() const
{
    return zr::lockedValue(m_matchMutex, m_publication);
}

void ZRSearchEngineMatchOperation::setPublication(std::shared_ptr<ZRPublication> publication)
{
    zr::setLockedValue(m_matchMutex, m_publication, std::move(publication));
}

std::shared_ptr<ZRPublication> ZRSearchEngineMatchOperation::matchedPublication() const
{
    const auto found = results();
    return found.isEmpty() ? nullptr : found.first();
}

QString ZRSearchEngineMatchOperation::matchedRepositoryID() const
{
    const auto subject = publication();
    const auto delegate = searchOperationDelegate();
    if (!subject || !delegate)
        return QString();
    return subject->repositoryIDForSource(delegate->identifier());
}
