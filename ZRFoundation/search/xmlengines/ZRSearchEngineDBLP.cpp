/*
 * Translates a parsed query into one DBLP search address, fetches a batch as XML and makes a
 * temporary publication of each hit. The engine holds the settings and creates the operation,
 * which does the rest. Leaves and operators are percent-escaped as they are written, so the joined
 * query must not be escaped again. fetchInfoForQuery returns the answer as a QVariant;
 * parseResultRecords takes such a value and picks out the hits, which readHit turns into records.
 * Title, names, venue and year come from a second parse of the hit, while its DBLP address and id
 * come from the hit as delivered.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEngineDBLP.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QRegularExpression>

namespace {

// Registering, restoring, saving and defaultPageSize all go through this one key; a different key
// in one of them would cut the stored value off from the page size that is requested.
const QString dblpBatchSizeKey = QStringLiteral("batch_size");

// The web site shown for the engine and the search address both come from here, so a change of the
// configured host moves both.
QString dblpServiceAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRDBLPHostKey, QStringLiteral("dblp.org"), path);
}

// The parts of the hit that only its second reading gives.
void dblpReadHitDocument(ZRPublication& p, const ZRXMLElement& root)
{
    // Link and DOI are read inside the title branch, while names, venue and year below do not
    // depend on a title.
    const ZRXMLNodeList titles = root.nodesForXPath(QStringLiteral(".//title"));
    if (!titles.isEmpty()) {
        p.setAttributedTitle(ZRAttributedString(titles.first().stringValue()));
        std::optional<QString> link = titles.first().toElement().stringValueForAttributeName(QStringLiteral("ee"));
        // The service's answers carry the address as an element of the hit.
        if (!link)
            if (const QString element = zr::firstStringValue(root.nodesForXPath(QStringLiteral(".//ee"))); !element.isNull())
                link = element.trimmed();
        // A link that is missing or blank sets neither address nor DOI. The DOI is drawn from the
        // link's own text, so a publisher link without one gives an address alone.
        if (link && !link->isEmpty()) {
            zr::webapi::insertTempURL(p, ZRExternalURLSourcePublisher, *link);
            if (const QString doi = zr::doiValue(*link); !doi.isEmpty())
                p.setDoi(doi);
        }
    }
    zr::webapi::appendParsedNames(p, root.nodesForXPath(QStringLiteral(".//author")));
    if (const QString venue = zr::firstStringValue(root.nodesForXPath(QStringLiteral(".//venue"))); !venue.isNull())
        ZRSearchEngineOperationDBLP::applyVenue(p, venue);
    // Month and day are passed empty, so the date carries a year and nothing finer.
    if (const QString year = zr::firstStringValue(root.nodesForXPath(QStringLiteral(".//year"))); !year.isNull())
        p.setComposedPublicationDate(ZRComposedDate::composedDateWithYear(year.trimmed(), QString(), QString()));
}

} // namespace

// --- Engine

QString ZRSearchEngineDBLP::className() const
{
    return QStringLiteral("ZRSearchEngineDBLP");
}

QString ZRSearchEngineDBLP::name() const
{
    return QStringLiteral("DBLP");
}

QString ZRSearchEngineDBLP::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationDBLP");
}

void ZRSearchEngineDBLP::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceDBLP);
    setWebsite(QUrl(dblpServiceAddress(QStringLiteral("/"))).authority());
    setQuality(90);
}

void ZRSearchEngineDBLP::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // The 50 is repeated as the fallback in defaultPageSize; change both together.
    zr::webapi::registerDefaultPreference(*this, dblpBatchSizeKey, QStringLiteral("50"));
}

void ZRSearchEngineDBLP::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {dblpBatchSizeKey});
}

void ZRSearchEngineDBLP::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {dblpBatchSizeKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineDBLP::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationDBLP>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationDBLP::ZRSearchEngineOperationDBLP(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationDBLP::className() const
{
    return QStringLiteral("ZRSearchEngineOperationDBLP");
}

QString ZRSearchEngineOperationDBLP::baseURL() const
{
    return dblpServiceAddress(QStringLiteral("/search/publ/api?q=%1&c=4&f=%2&h=%3&format=xml"));
}

quint64 ZRSearchEngineOperationDBLP::defaultPageSize() const
{
    // The cast to unsigned relies on positiveSetting giving a positive number, with 50 standing in
    // for a setting that is not.
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), dblpBatchSizeKey, 50));
}

QString ZRSearchEngineOperationDBLP::encodedQuery()
{
    QString text = encodedQueryForTerm(parsedQuery());
    // The framework puts a blank after the operator of a lone NOT.
    text.replace(QLatin1Char(' '), QStringLiteral("%20"));
    // The escaped text replaces the stored query, so the error log in fetchInfoForQuery prints
    // this form and not what was typed.
    setQuery(text);
    return text;
}

QString ZRSearchEngineOperationDBLP::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A null term counts as AND. The operators bring their own spacing in escaped form, because
    // encodedQuery does no general escaping afterwards.
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral("%20-");
    case ZRQueryTermOperatorTypeOR:
        // "|", escaped: an address may not hold it as it is.
        return QStringLiteral("%7C");
    default:
        return QStringLiteral("%20");
    }
}

QString ZRSearchEngineOperationDBLP::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Codes are compared in upper case, so "au" and "AU" mean the same. An empty result tells
    // searchTermForTerm to write the text without a field prefix.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL") || code == QLatin1String("TW"))
        return QStringLiteral("");
    static const QHash<QString, QString> fields = {
        {QStringLiteral("AU"), QStringLiteral("author")},
        {QStringLiteral("1AU"), QStringLiteral("firstauthor")},
        {QStringLiteral("SO"), QStringLiteral("venue")},
        {QStringLiteral("TA"), QStringLiteral("venue")},
        {QStringLiteral("VE"), QStringLiteral("venue")},
        {QStringLiteral("CONF"), QStringLiteral("venue")},
        {QStringLiteral("LOC"), QStringLiteral("venue")},
        {QStringLiteral("DP"), QStringLiteral("year")},
        {QStringLiteral("YR"), QStringLiteral("year")},
        {QStringLiteral("CY"), QStringLiteral("year")},
        {QStringLiteral("PT"), QStringLiteral("type")},
    };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return found.value();
    // These codes have no entry of their own in the table. They are widened to a search of all
    // authors, and the user is warned that the result is broader than asked.
    if (code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("author");
    }
    // An unknown code does not stop the search: the term is kept, looked for without a field, and
    // a warning is registered.
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

QString ZRSearchEngineOperationDBLP::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    // The written phrase "Deep Learning", quotes included, loses its quotes, becomes "deep
    // learning" and then "deep.learning"; with the field code SO the term reads
    // ce:venue:deep.learning*. The length test below keeps a lone quotation mark or an empty pair
    // from being taken for a phrase.
    const QString written = zr::webapi::leafText(term);
    QString text;
    // The phrase is recognised on the text as written: the canonical form
    // drops quotation marks.
    if (written.size() > 2 && written.startsWith(QLatin1Char('"')) && written.endsWith(QLatin1Char('"')))
        text = zr::canonicalStringValue(written.mid(1, written.size() - 2)).replace(QLatin1Char(' '), QLatin1Char('.'));
    else
        text = zr::canonicalStringValue(written);
    // Blanks arrive from the web form as "+" and are rewritten to "%20", the form the operators
    // use as well.
    text = zr::webQueryString(text).replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QString field = fieldCodeForTerm(term);
    if (!field.isEmpty())
        return QStringLiteral("ce:%1:%2*").arg(field, text);
    return text + QLatin1Char('*');
}

QVariant ZRSearchEngineOperationDBLP::fetchInfoForQuery()
{
    // Kept in a variable because encodedQuery also stores its result as the operation's query;
    // address, check and log then all use the same text.
    const QString search = encodedQuery();
    // All three values go in with a single arg call. Filled in one after another, an escaped slash
    // "%2F" in the search text would be taken for the place marker %2 and receive the offset.
    const QString address
        = baseURL().arg(search, QString::number(offset()), QString::number(defaultPageSize()));
    ZRLogInfo(QStringLiteral("searchQuery:%1").arg(address));
    // Strict mode makes QUrl reject a malformed address instead of repairing it, so a badly
    // escaped query ends in the error below and is not sent in altered form.
    const QUrl url(address, QUrl::StrictMode);
    if (search.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), search));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    // Tested before the outcome, so that a search the user stopped does not report the service as
    // unavailable.
    if (isCancelled())
        return {};
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const ZRXMLNodeList hits = answer.document.rootElement().nodesForXPath(QStringLiteral(".//hits"));
    // Without a "hits" element or its "total" attribute the count set earlier stays as it is; the
    // records are still handed on.
    if (!hits.isEmpty())
        if (const auto total = hits.first().toElement().stringValueForAttributeName(QStringLiteral("total")))
            setTotalResultCount(zr::webapi::clampedTotal(*total));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationDBLP::parseResultRecords(const QVariant& records)
{
    // The path compares whole element names, so the enclosing "hits" is not taken for a record.
    zr::webapi::appendParsedRecords(*this, records, QStringLiteral(".//hit"));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationDBLP::parseResultRecord(const QVariant& value)
{
    // The 90 repeats the quality given in setupPlugin; the two should change together.
    return zr::webapi::readResultRecord(*this, value, 90, &ZRSearchEngineOperationDBLP::readHit);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationDBLP::readHit(const ZRXMLElement& hit, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    // The type is the same for every hit, whatever kind of publication the answer names.
    p.setType(400);
    p.setSubtype(400);
    p.setTempURLDict({});
    if (!hit.nodesForXPath(QStringLiteral(".//title")).isEmpty()) {
        // The hit read again on its own, so its paths search nothing else.
        const QString xmlString = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")
            + hit.xmlString();
        ZRError error;
        const ZRXMLDocument single = ZRXMLDocument::fromString(xmlString, ZRXMLDocument::Tidy, &error);
        // A failed second parse is logged and does not drop the hit: the record goes on with its
        // type, DBLP address and id, but without title, names, venue or year.
        if (single.isNull() || single.rootElement().isNull())
            ZRLogError(QStringLiteral("ERROR: Couldn't parse XML string: %1\nxmlString: %2")
                           .arg(error.debugDescription(), xmlString));
        else
            dblpReadHitDocument(p, single.rootElement());
    }
    // Filed under the DBLP source, beside the publisher link from the second reading, so neither
    // address replaces the other.
    if (const QString address = zr::firstStringValue(hit.nodesForXPath(QStringLiteral(".//url"))); !address.isNull())
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourceDBLP, address.trimmed());
    if (const auto id = hit.stringValueForAttributeName(QStringLiteral("id")))
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceDBLP, *id);
    return publication;
}

void ZRSearchEngineOperationDBLP::applyVenue(ZRPublication& publication, const QString& venue)
{
    static const QRegularExpression bracketedYear(QStringLiteral("(\\((19|20)\\d*\\))"));
    // Group 2 is the volume, 4 the issue, 6 the first page and 8 the last. Of all parts the colon
    // alone is required. "J. ACM 45(3):100-120 (1998)" first loses its year, then gives volume 45,
    // issue 3 and pages 100 to 120, and leaves "J. ACM" as the title.
    static const QRegularExpression volumeAndPages(
        QStringLiteral("((\\d*)(\\((\\d*)\\))?)?:((\\d*)(-(\\d*))?)"));
    static const QRegularExpression bracketedAbbreviation(QStringLiteral("\\((\\D+.*)\\)"));
    QString text = venue;
    // Left in place, a bracketed year would end up in the container title.
    if (const QRegularExpressionMatch year = bracketedYear.match(text); year.hasMatch())
        text.remove(year.capturedStart(0), year.capturedLength(0));
    QString abbreviation;
    if (const QRegularExpressionMatch match = volumeAndPages.match(text); match.hasMatch()) {
        if (const QString issue = match.captured(4); !issue.isEmpty()) {
            publication.setNumber(issue);
            if (const QString volume = match.captured(2); !volume.isEmpty())
                publication.setVolume(volume);
        }
        if (const QString start = match.captured(6); !start.isEmpty())
            publication.setStartpage(start);
        if (const QString end = match.captured(8); !end.isEmpty())
            publication.setEndpage(end);
        text.remove(match.captured(0));
        // Looked for after volume and pages are cut out, so the issue's brackets are gone. "Some
        // Journal (SJ) 12(4):5-9" yields the abbreviation "SJ" and the title "Some Journal". A
        // bracket that opens with a digit does not match.
        if (const QRegularExpressionMatch bracket = bracketedAbbreviation.match(text); bracket.hasMatch()) {
            abbreviation = bracket.captured(1);
            text.remove(bracket.capturedStart(0), bracket.capturedLength(0));
        }
    }
    // Works on a copy of the container so that entries already present survive; the copy has to be
    // set back for the changes to take effect.
    QVariantMap container = publication.tempBundleDict();
    container.insert(QStringLiteral("title"), text.trimmed());
    if (!abbreviation.isEmpty())
        container.insert(QStringLiteral("abbreviation"), abbreviation);
    publication.setTempBundleDict(container);
}
