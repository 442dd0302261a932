/*
 * Searches the mathematics review database by sending the query as numbered form rows and reading
 * the BibTeX of the page that answers. fetchInfoForQuery asks searchURL for the address, and
 * encodedQuery has m_rows walk the query tree, calling searchTermForTerm for the leaves. The
 * tidied page then goes through parseResultRecords to parseResultRecord, which makes a temporary
 * publication of an entry. m_rows is the state these steps share: it holds the rows and the row
 * counter, and encodedQuery starts it afresh.
 */
#include "ZRFoundation/search/pages/ZRSearchEngineMathSciNet.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString mathSciNetDefaultHost = QStringLiteral("mathscinet.ams.org");

QString mathSciNetText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationMathSciNet", text);
}

bool mathSciNetCodeIn(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* one : codes)
        if (code == QLatin1String(one))
            return true;
    return false;
}

// The website, the search page and the review links all come from here, so one configured host
// moves them together.
QString mathSciNetAddress(const QString& path)
{
    return zr::pages::serviceAddress(zr::pages::mathSciNetHostKey, mathSciNetDefaultHost, path);
}

} // namespace

// --- Engine

QString ZRSearchEngineMathSciNet::className() const
{
    return QStringLiteral("ZRSearchEngineMathSciNet");
}

QString ZRSearchEngineMathSciNet::name() const
{
    return QStringLiteral("MathSciNet");
}

QString ZRSearchEngineMathSciNet::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationMathSciNet");
}

void ZRSearchEngineMathSciNet::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceMATHSCINET);
    setWebsite(QUrl(mathSciNetAddress(QStringLiteral("/"))).authority() + QStringLiteral("/mathscinet"));
    setQuality(75);
}

void ZRSearchEngineMathSciNet::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // The service answers pages of twenty: the batch arithmetic must agree,
    // whatever was stored before.
    zr::pages::registerSettings(*this, QStringLiteral("20"), true);
}

void ZRSearchEngineMathSciNet::restoreConfiguration()
{
    zr::pages::restoreSettings(*this);
}

void ZRSearchEngineMathSciNet::saveConfiguration()
{
    zr::pages::saveSettings(*this);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineMathSciNet::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationMathSciNet>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationMathSciNet::ZRSearchEngineOperationMathSciNet(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationMathSciNet::className() const
{
    return QStringLiteral("ZRSearchEngineOperationMathSciNet");
}

// Ends in "?", because the rows that follow are the first parameters of the address.
QString ZRSearchEngineOperationMathSciNet::baseURL() const
{
    return mathSciNetAddress(QStringLiteral("/mathscinet/search/publications.html?"));
}

// The offset counts from 0 and "r" from 1, so the second batch, at offset 20, asks for "r=21". No
// page size is sent; the address relies on the service's own.
QString ZRSearchEngineOperationMathSciNet::searchURL()
{
    const QString address
        = baseURL() + encodedQuery() + QStringLiteral("&fmt=bibtex&r=") + QString::number(offset() + 1);
    const auto delegate = searchOperationDelegate();
    return zr::webapi::proxiedAddress(address, zr::pages::usesProxy(delegate.get()));
}

// Fixed instead of read from the settings; it has to agree with the "20" that registerPrefs
// stores.
quint64 ZRSearchEngineOperationMathSciNet::defaultPageSize() const
{
    return 20;
}

// Translating resets the rows and the counter, so a repeated call numbers the rows from 1 again
// instead of going on from the last call.
QString ZRSearchEngineOperationMathSciNet::encodedQuery()
{
    QStringList rows = m_rows.translate(
        parsedQuery(), [this](const std::shared_ptr<ZRQueryTerm>& leaf) { return searchTermForTerm(leaf); });
    // Set as soon as the query is more than a single leaf; the search still runs, with one row per
    // leaf.
    if (m_rows.complex())
        registerWarning(
            mathSciNetText("No support for complex searches using brackets, searching individual tokens instead."));
    // Filled from the last leaf to the first: the form wants them in order.
    std::reverse(rows.begin(), rows.end());
    // The reversal above moves whole rows; the numbers inside them stay as nextRow gave them.
    return rows.join(QLatin1Char('&'));
}

// Adds to the rows already there and goes on counting, where encodedQuery starts over.
QString ZRSearchEngineOperationMathSciNet::encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return m_rows.translateTerm(
        term, [this](const std::shared_ptr<ZRQueryTerm>& leaf) { return searchTermForTerm(leaf); });
}

QString ZRSearchEngineOperationMathSciNet::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return zr::pages::formOperator(term);
}

// Makes the form parameters of one leaf. A date becomes a filter without a row number and leaves
// the counter alone, so the numbered rows have no gap where a date stood. An empty answer adds no
// row.
QString ZRSearchEngineOperationMathSciNet::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString code = term->fieldCode();
    if (code == ZRQueryTermFieldCodeDatePublished || code == ZRQueryTermFieldCodeYear
        || code == ZRQueryTermFieldCodeConferenceYear) {
        // A date without a year asks for no dates at all.
        if (text.size() == 4) {
            // Four characters are read as a single year: "2005" gives
            // "dr=pubyear&yrop=eq&arg3=2005".
            const QString year = zr::yearValue(text);
            return year.isEmpty() ? QString() : QStringLiteral("dr=pubyear&yrop=eq&arg3=") + year;
        }
        // The length is the distance to the last year: 2001 to 2005 is location 2001 and length 4,
        // sent as yearRangeFirst=2001 and yearRangeSecond=2005. A negative location means that no
        // year was found.
        const zr::YearRange range = zr::yearRangeValue(text);
        if (range.location < 0)
            return QString();
        return QStringLiteral("dr=pubyear&yearRangeFirst=%1&yearRangeSecond=%2")
            .arg(range.location)
            .arg(range.location + range.length);
    }
    const QString value = zr::pages::formSearchText(term);
    const QString field = fieldCodeForTerm(term);
    const QString op = operatorStringForTerm(term);
    // Drawn once per row and shared by its three parameters, which belong together through it: a
    // title search for "rings" as first row gives "pg1=TI&s1=rings&co1=AND".
    const QString n = QString::number(m_rows.nextRow());
    // Joined piece by piece: arg() would take an escape such as "%20" inside the value for a place
    // marker.
    return QStringLiteral("pg") + n + QLatin1Char('=') + field + QStringLiteral("&s") + n + QLatin1Char('=') + value
        + QStringLiteral("&co") + n + QLatin1Char('=') + op;
}

// The text is looked at before the chosen field: one that ends in "MR" and digits, such as
// "MR1234567", is searched as a review number whatever field was picked. The match is
// case-sensitive, and "MR" without digits passes too.
QString ZRSearchEngineOperationMathSciNet::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    static const QRegularExpression review(QStringLiteral("\\b(MR[0-9]*\\z)"));
    if (review.match(leftOperandText(term)).hasMatch())
        return ZRQueryTermFieldCodeMRCode;
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("ALLF");
    if (mathSciNetCodeIn(code, {"TI", "IC", "SE"}))
        return code;
    if (code == QLatin1String("TIAB")) {
        registerWarning(mathSciNetText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("TI");
    }
    if (code == QLatin1String("AU"))
        return QStringLiteral("AUCN");
    // The service's author field makes no such distinction here, so the search widens to any
    // author, with a warning.
    if (mathSciNetCodeIn(code, {"1AU", "LAU", "CORP"})) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("AUCN");
    }
    if (mathSciNetCodeIn(code, {"SO", "TA"}))
        return QStringLiteral("JOUR");
    if (mathSciNetCodeIn(code, {"MR", "ID"}))
        return QStringLiteral("MR");
    if (code == QLatin1String("RW"))
        return QStringLiteral("RVCN");
    if (code == QLatin1String("MSC"))
        return QStringLiteral("CC");
    // An unknown code searches all fields and warns, so the leaf is not lost.
    registerWarningForFieldCode(term);
    return QStringLiteral("ALLF");
}

// Blocks while the page is fetched. Unlike an unusable address or page, an empty result list is no
// error and leaves a total of 0.
QVariant ZRSearchEngineOperationMathSciNet::fetchInfoForQuery()
{
    const QString text = searchURL();
    ZRLogInfo(QStringLiteral("Query:%1").arg(text));
    const std::optional<QUrl> url = zr::pages::requestURL(text);
    if (!url) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const std::optional<QByteArray> data = zr::pages::fetchPage(*url);
    ZRError parseError;
    // A failed fetch gives a null document, so it and an unreadable page share the check below.
    // The parse error is logged only when there was data to parse.
    const ZRXMLDocument document
        = data ? ZRXMLDocument::fromData(*data, ZRXMLDocument::Tidy, &parseError) : ZRXMLDocument();
    if (document.isNull() || document.rootElement().isNull()) {
        if (data)
            ZRLogError(QStringLiteral("%1: the page is no document: %2").arg(className(), parseError.localizedDescription()));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    if (isCancelled())
        return {};
    const ZRXMLElement root = document.rootElement();
    // The test compares the whole class attribute, so a div with further classes beside "matches"
    // is not found.
    const QList<ZRXMLNode> matches = root.nodesForXPath(QStringLiteral(".//div[@class=\"matches\"]"));
    if (!matches.isEmpty()) {
        const QString value = matches.first().stringValue();
        const qsizetype at = value.indexOf(QLatin1String("Matches: "), 0, Qt::CaseInsensitive);
        qint64 total = 0;
        if (at >= 0) {
            static const QRegularExpression digits(QStringLiteral("^\\s*([\\d,]+)"));
            // Nine is the length of "Matches: ". From "Matches: 1,234" the pattern takes "1,234",
            // which pageCount turns into 1234; without the marker or a number the total stays 0.
            const QRegularExpressionMatch match = digits.match(value.mid(at + 9));
            if (match.hasMatch())
                total = zr::pages::pageCount(match.captured(1)).value_or(0);
        }
        setTotalResultCount(total);
    } else {
        setTotalResultCount(0);
        // A page without the matches block can be a plain miss or a refusal; the words "Access
        // Error" tell them apart, and just the refusal sets an error.
        if (root.stringValue().contains(QLatin1String("Access Error"), Qt::CaseInsensitive))
            setError(ZRError::errorWithSender(className(), 1006,
                mathSciNetText("Access denied, no authenticated subscription for MathSciNet registered")));
    }
    // The page is handed on even with a total of 0 or after the access error; callers have to look
    // at the error, not at the variant alone.
    return QVariant::fromValue(document);
}

void ZRSearchEngineOperationMathSciNet::parseResultRecords(const QVariant& records)
{
    zr::pages::appendBibTeXRecords(*this, records);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationMathSciNet::parseResultRecord(const QVariant& record)
{
    const QVariantMap entry = record.toMap();
    if (entry.isEmpty() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    // Without a delegate the service's own identifier is used, so links and identifiers still have
    // a key to be filed under.
    const QString source = delegate ? delegate->identifier() : ZRRepositoryIDSourceMATHSCINET;
    auto publication = ZRPublicationsController::newTemporaryPublication();
    publication->setQuality(delegate ? delegate->quality() : 75);
    publication->setTempRepositoryDict({});
    ZRBibTeXRecordParsing::parseBibTeXRecord(entry, publication);
    zr::pages::dropUnsafeBibTeXAddresses(*publication);

    // The cite key of an entry serves as its review number. It names the record and makes the
    // link, for example "mr=MR1234567"; without it the DOI or a random identifier names the record
    // and no link is made.
    const QString key = publication->citekey().trimmed();
    QString identifier;
    if (!key.isEmpty()) {
        QUrl review(mathSciNetAddress(QStringLiteral("/mathscinet-getitem")));
        QUrlQuery query;
        // Escaped beforehand, so a "+" or "&" in the key stays part of the value.
        query.addQueryItem(QStringLiteral("mr"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
        review.setQuery(query);
        zr::webapi::insertTempURL(*publication, source, review.toString(QUrl::FullyEncoded));
        identifier = key;
    } else {
        identifier = publication->doi();
        if (identifier.isEmpty())
            identifier = zr::pages::randomIdentifier();
    }
    zr::webapi::insertTempRepositoryID(*publication, source, identifier);
    // The key lives on as the identifier; the field is emptied so the publication does not carry
    // it as its own cite key.
    publication->setCitekey(QString());
    // Taken from the raw entry and stored as a property; the map is a copy and has to be written
    // back. A blank value adds nothing.
    const QString coden = entry.value(QStringLiteral("coden")).toString().trimmed();
    if (!coden.isEmpty()) {
        QVariantMap properties = publication->tempPropertyDict();
        properties.insert(ZRExternalIDSourceCODEN, coden);
        publication->setTempPropertyDict(properties);
    }
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

// In the order of filling, last leaf first: encodedQuery reverses its own copy, not these rows.
QStringList ZRSearchEngineOperationMathSciNet::parameters() const
{
    return m_rows.rows();
}

// Holds until the next encodedQuery, which starts again without rows.
void ZRSearchEngineOperationMathSciNet::setParameters(const QStringList& parameters)
{
    m_rows.setRows(parameters);
}

quint64 ZRSearchEngineOperationMathSciNet::paramCount() const
{
    return m_rows.count();
}

// The next row gets the number after this one: a count of 4 makes it row 5. encodedQuery sets the
// counter back to 0.
void ZRSearchEngineOperationMathSciNet::setParamCount(quint64 count)
{
    m_rows.setCount(count);
}

QString ZRSearchEngineOperationMathSciNet::translatedQuery() const
{
    return m_rows.text();
}
