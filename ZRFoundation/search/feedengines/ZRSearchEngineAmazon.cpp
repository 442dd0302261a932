/*
 * Translates parsed queries into the field syntax of Amazon's book search, signs request addresses
 * and reads item elements into temporary publications. The engine holds the settings and creates
 * operations; an operation reads the storefront number back through its delegate, and that number
 * picks endpoint, signed host and sort order from one table. A run goes through the shared range
 * loop, whose first fetch sets an error and so ends it without a request. Translation needs the
 * query parsed beforehand, which the loop does first. The record readers work apart from the run
 * on whatever XML they are handed.
 */
#include "ZRFoundation/search/feedengines/ZRSearchEngineAmazon.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRFeedEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QHash>
#include <QUrl>

#include <algorithm>

namespace {

const QString amazonBatchSizeKey = QStringLiteral("batch_size");
const QString amazonStorefrontKey = QStringLiteral("storefront");
// Goes into both the request address and the signed text, which have to name the same path.
const QString amazonPath = QStringLiteral("/onca/xml");

QString amazonText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationAmazon", text);
}

// One row per storefront: the configuration key of its endpoint, the host handed over as that
// key's default, and its sort word. The row position is the number stored in the "storefront"
// preference, so reordering rows changes what saved settings mean, and a new row also needs the
// upper bound in storefront() raised.
struct AmazonStorefront {
    const char* key;
    const char* defaultHost;
    const char* sortText;
};

// By storefront number: United States, Canada, China, Germany, France,
// Italy, Japan, United Kingdom.
const AmazonStorefront amazonStorefronts[] = {
    {"amazon_endpoint_us", "webservices.amazon.com", "relevancerank"},
    {"amazon_endpoint_ca", "webservices.amazon.ca", "salesrank"},
    {"amazon_endpoint_cn", "webservices.amazon.cn", "salesrank"},
    {"amazon_endpoint_de", "webservices.amazon.de", "salesrank"},
    {"amazon_endpoint_fr", "webservices.amazon.fr", "salesrank"},
    {"amazon_endpoint_it", "webservices.amazon.it", "relevancerank"},
    {"amazon_endpoint_jp", "webservices.amazon.co.jp", "salesrank"},
    {"amazon_endpoint_uk", "webservices.amazon.co.uk", "salesrank"},
};

QString amazonWebAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRAmazonWebHostKey, QStringLiteral("www.amazon.com"), path);
}

// Sets one entry of the temporary properties. The map is fetched as a copy, so it has to be stored
// back for the change to reach the publication; an entry already under the key is replaced.
void amazonPutProperty(ZRPublication& p, const QString& key, const QString& value)
{
    QVariantMap properties = p.tempPropertyDict();
    properties.insert(key, value);
    p.setTempPropertyDict(properties);
}

// Works as amazonPutProperty does, for the temporary addresses.
void amazonPutURL(ZRPublication& p, const QString& key, const QString& value)
{
    QVariantMap urls = p.tempURLDict();
    urls.insert(key, value);
    p.setTempURLDict(urls);
}

} // namespace

bool zr::amazon::stringByteSort(const QString& a, const QString& b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // The cast matters where char is signed: the UTF-8 bytes of "é" (0xC3 0xA9) would compare as
    // negative there and sort before "A" (0x41) instead of after it.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// --- Engine

QString ZRSearchEngineAmazon::className() const
{
    return QStringLiteral("ZRSearchEngineAmazon");
}

QString ZRSearchEngineAmazon::name() const
{
    return QStringLiteral("Amazon Books");
}

QString ZRSearchEngineAmazon::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationAmazon");
}

void ZRSearchEngineAmazon::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineAmazon", "Amazon B"));
    setIdentifier(ZRRepositoryIDSourceAMAZON);
    // authority() drops the scheme and the path, leaving the host with a port if one is
    // configured.
    setWebsite(QUrl(amazonWebAddress(QStringLiteral("/"))).authority());
    setQuality(90);
}

void ZRSearchEngineAmazon::registerPrefs()
{
    // The base class registers its own preferences first; the two defaults here are texts, and the
    // storefront one is turned into a number on reading.
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, amazonBatchSizeKey, QStringLiteral("10"));
    zr::webapi::registerDefaultPreference(*this, amazonStorefrontKey, QStringLiteral("0"));
}

void ZRSearchEngineAmazon::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {amazonBatchSizeKey, amazonStorefrontKey});
}

void ZRSearchEngineAmazon::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {amazonBatchSizeKey, amazonStorefrontKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineAmazon::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationAmazon>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationAmazon::ZRSearchEngineOperationAmazon(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationAmazon::className() const
{
    return QStringLiteral("ZRSearchEngineOperationAmazon");
}

// The preference is read anew on each call, so a changed setting counts from the next call on. The
// result is always a valid index into the storefront table: "3" gives 3 (Germany), while "9",
// "abc", an empty text or an expired delegate give 0.
int ZRSearchEngineOperationAmazon::storefront() const
{
    const auto delegate = searchOperationDelegate();
    const QString text = delegate ? delegate->preferenceForKey(amazonStorefrontKey).toString().trimmed() : QString();
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number >= 1 && number <= 7 ? number : 0;
}

// Builds the full service address and keeps its authority, so a configured endpoint decides the
// host here just as it does in the request address. The signature covers this host, so the two
// have to agree.
QString ZRSearchEngineOperationAmazon::host() const
{
    const AmazonStorefront& front = amazonStorefronts[storefront()];
    return QUrl(zr::webapi::serviceAddress(
                    QString::fromLatin1(front.key), QString::fromLatin1(front.defaultHost), QStringLiteral("/")))
        .authority();
}

QString ZRSearchEngineOperationAmazon::sortOrderString() const
{
    return QString::fromLatin1(amazonStorefronts[storefront()].sortText);
}

QString ZRSearchEngineOperationAmazon::baseURL() const
{
    const AmazonStorefront& front = amazonStorefronts[storefront()];
    return zr::webapi::serviceAddress(QString::fromLatin1(front.key), QString::fromLatin1(front.defaultHost),
        amazonPath + QStringLiteral("?Service=AWSECommerceService"));
}

quint64 ZRSearchEngineOperationAmazon::defaultPageSize() const
{
    return 10;
}

QString ZRSearchEngineOperationAmazon::searchIndex()
{
    return QStringLiteral("Books");
}

QString ZRSearchEngineOperationAmazon::responseGroups()
{
    return QStringLiteral("ItemAttributes,ItemIds,Images,EditorialReview");
}

QString ZRSearchEngineOperationAmazon::amazonURLForASIN(const QString& asin)
{
    return amazonWebAddress(QStringLiteral("/dp/")) + zr::webapi::pathSegment(asin);
}

// Replaces the operation's query text with the translation as a side effect, besides answering it.
// It works on parsedQuery(), so parseQuery() has to run before it.
QString ZRSearchEngineOperationAmazon::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    setQuery(text);
    ZRLogInfo(QStringLiteral("Query: %1").arg(text));
    return text;
}

QString ZRSearchEngineOperationAmazon::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return ZRSearchEnginePluginOperation::operatorStringForTerm(term).toLower();
}

// Maps a field code, in either case, to the service's prefix. An empty answer means the text is
// searched without a field; codes without an exact counterpart register a warning and fall back to
// a broader search instead of failing. searchTermForTerm() compares the returned prefixes
// literally, so a changed spelling of "pubdate:" or "language:" has to be changed there too.
QString ZRSearchEngineOperationAmazon::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL") || code == QLatin1String("KW"))
        return QStringLiteral("");
    // Built on the first call and shared afterwards. Several codes share a prefix: "AB" and "TIAB"
    // both search the keywords, and "DP", "YR" and "CY" all lead to the year handling in
    // searchTermForTerm().
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("TI"), QStringLiteral("title:")},
        {QStringLiteral("AB"), QStringLiteral("keywords:")},
        {QStringLiteral("TIAB"), QStringLiteral("keywords:")},
        {QStringLiteral("AU"), QStringLiteral("author:")},
        {QStringLiteral("DP"), QStringLiteral("pubdate:")},
        {QStringLiteral("YR"), QStringLiteral("pubdate:")},
        {QStringLiteral("CY"), QStringLiteral("pubdate:")},
        {QStringLiteral("LA"), QStringLiteral("language:")},
        {QStringLiteral("PB"), QStringLiteral("publisher:")},
        {QStringLiteral("TS"), QStringLiteral("subject:")},
        {QStringLiteral("MAJR"), QStringLiteral("subject:")},
        {QStringLiteral("MH"), QStringLiteral("subject:")},
        {QStringLiteral("ISBN"), QStringLiteral("ISBN:")},
        {QStringLiteral("ID"), QStringLiteral("ASIN:")},
    };
    if (const auto found = prefixes.constFind(code); found != prefixes.constEnd())
        return found.value();
    // These codes are widened to the general author field, and the warning tells the user so.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("author:");
    }
    // The term is kept as plain text, so a DOI is still looked for as an ordinary word.
    if (code == QLatin1String("DOI")) {
        registerWarning(amazonText("No support for DOI search."));
        return QStringLiteral("");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

// Joins the prefix and the operand text of one term; dates and languages get their own form, and a
// null term gives a null string.
QString ZRSearchEngineOperationAmazon::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString prefix = fieldCodeForTerm(term);
    if (prefix == QLatin1String("pubdate:")) {
        const zr::YearRange years = zr::yearRangeValue(text);
        // Both bounds exclude their own year, so they are moved one outwards: location 2000 with
        // length 5 stands for 2000 to 2005 and gives "(pubdate:after 1999 and pubdate:before
        // 2006)". A length of 0 or a negative location falls through to the plain form, such as
        // "pubdate:2005".
        if (years.location >= 0 && years.length != 0)
            return QStringLiteral("(pubdate:after %1 and pubdate:before %2)")
                .arg(years.location - 1)
                .arg(years.location + years.length + 1);
    }
    // The language goes through the standardized name rather than the text as typed.
    if (prefix == QLatin1String("language:"))
        return prefix + zr::standardizedLanguage(text);
    return prefix + zr::canonicalStringValue(text);
}

void ZRSearchEngineOperationAmazon::performOperation()
{
    zr::feeds::runRangedFetchLoop(*this, defaultPageSize());
}

// The range is ignored. Setting the error is what stops the loop in runRangedFetchLoop(), which
// checks it right after this call; the warning carries the message to the search's warnings as
// well.
void ZRSearchEngineOperationAmazon::fetchQueryRange(std::pair<quint64, quint64> range)
{
    static_cast<void>(range);
    // The service no longer serves this kind of client: nothing is sent.
    setError(ZRError::errorWithSender(className(), 1005, amazonText("Amazon no longer supports the use of this plugin.")));
    registerWarning(amazonText("The Amazon books search engine is no longer supported by Amazon."));
    ZRLogWarning(QStringLiteral("Amazon no longer allows the use of this plugin"));
}

QString ZRSearchEngineOperationAmazon::simpleUrlEncode(const QString& text)
{
    // A space becomes "%20" and not "+", and "+" itself becomes "%2B". The escaped text is plain
    // ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Builds the query string in sorted order, signs it together with the method, host and path, and
// appends the signature. The caller's map is changed in place, and entries of the same four names
// are overwritten.
QString ZRSearchEngineOperationAmazon::signedURLForParameters(QVariantMap& parameters, const QDateTime& now)
{
    const QString accessKey = zr::web::configuredValue(ZRAmazonAccessKeyIDKey);
    const QString associateTag = zr::web::configuredValue(ZRAmazonAssociateTagKey);
    const QString secret = zr::web::configuredSecret(ZRAmazonSecretKey);
    // Checked before the map is touched, so a missing setting leaves the caller's parameters as
    // they were.
    if (accessKey.isEmpty() || associateTag.isEmpty() || secret.isEmpty()) {
        ZRLogError(QStringLiteral("No access key, associate tag or signing secret is configured for %1")
                       .arg(className()));
        return QString();
    }
    parameters.insert(QStringLiteral("Service"), QStringLiteral("AWSECommerceService"));
    parameters.insert(QStringLiteral("AssociateTag"), associateTag);
    parameters.insert(QStringLiteral("AWSAccessKeyId"), accessKey);
    parameters.insert(QStringLiteral("Timestamp"), zr::iso8601Stamp(now));
    QStringList names = parameters.keys();
    // The signature depends on byte order, where upper case comes first: "AWSAccessKeyId" precedes
    // "AssociateTag" because "W" (0x57) is less than "s" (0x73).
    std::sort(names.begin(), names.end(), zr::amazon::stringByteSort);
    QString canonical;
    for (const QString& name : names) {
        if (!canonical.isEmpty())
            canonical += QLatin1Char('&');
        // Only the value is escaped; a name is written as it stands, so callers have to pass names
        // that need no escaping.
        canonical += name + QLatin1Char('=') + simpleUrlEncode(parameters.value(name).toString());
    }
    const QString endpoint = host();
    // The signed text is four lines: "GET", the host, the path and the sorted query string. That
    // same string goes into the address below, since any difference between the two would make the
    // signature not match.
    const QString signature
        = zr::sha256HMacWithKey(QStringLiteral("GET\n%1\n%2\n%3").arg(endpoint, amazonPath, canonical), secret);
    if (signature.isEmpty())
        return QString();
    const AmazonStorefront& front = amazonStorefronts[storefront()];
    // The signature comes after the signed parameters because it can't be part of the text it is
    // computed from.
    return zr::webapi::serviceAddress(QString::fromLatin1(front.key), QString::fromLatin1(front.defaultHost), amazonPath)
        + QLatin1Char('?') + canonical + QStringLiteral("&Signature=") + simpleUrlEncode(signature);
}

// Reads each "Item" at any depth below the root and hands the finished publications over in one
// go. Anything but a non-null XML document is ignored.
void ZRSearchEngineOperationAmazon::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return;
    QList<std::shared_ptr<ZRPublication>> parsed;
    for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral(".//Item"))) {
        // Cancellation ends the reading, but the publications parsed so far are still appended
        // below.
        if (isCancelled())
            break;
        if (const auto publication = parseResultRecord(QVariant::fromValue(item.toElement())))
            parsed.append(publication);
    }
    if (!parsed.isEmpty())
        appendResults(parsed);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationAmazon::parseResultRecord(const QVariant& value)
{
    const ZRXMLElement item = value.value<ZRXMLElement>();
    if (item.isNull() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    // The fallback of 90 equals the quality given in setupPlugin() and serves when the delegate is
    // gone. The cancellation check is passed along so that finishing the record can consult it
    // too.
    return zr::webapi::finishedResultRecord(
        readItem(item, delegate ? delegate->quality() : 90), [this] { return isCancelled(); });
}

// Fills a new publication from one item. Most fields are set only when the first match is not
// null, so an absent element leaves the field as the new record has it, while an empty but
// non-null text is still stored.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationAmazon::readItem(const ZRXMLElement& item, qint64 quality)
{
    if (item.isNull())
        return nullptr;
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setType(0);
    p.setSubtype(0);
    if (const QString title = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/Title"))); !title.isNull())
        p.setAttributedTitle(ZRAttributedString(title));
    if (const QString asin = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ASIN"))); !asin.isNull()) {
        QVariantMap repositories = p.tempRepositoryDict();
        repositories.insert(ZRRepositoryIDSourceAMAZON, asin);
        p.setTempRepositoryDict(repositories);
    }
    if (const QString page = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//DetailPageURL"))); !page.isNull())
        amazonPutURL(p, ZRRepositoryIDSourceAMAZON, page);
    // The large image is preferred and the medium one is the fallback; with neither, no thumbnail
    // address is set.
    QString image = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//LargeImage/URL")));
    if (image.isNull())
        image = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//MediumImage/URL")));
    if (!image.isNull())
        amazonPutURL(p, ZRExternalURLSourceThumbnail, image);
    if (const QString binding = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/Binding"))); !binding.isNull())
        p.setKind(binding);
    // Starts from the people already in the record and adds authors first, then creators, each
    // group in document order.
    QVariantList people = p.tempAuthorArray();
    bool sawPerson = false;
    for (const ZRXMLNode& author : item.nodesForXPath(QStringLiteral(".//ItemAttributes/Author"))) {
        sawPerson = true;
        const QVariantMap name = zr::parsedName(author.stringValue());
        if (!name.isEmpty())
            people.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
    }
    for (const ZRXMLNode& creator : item.nodesForXPath(QStringLiteral(".//ItemAttributes/Creator"))) {
        sawPerson = true;
        QVariantMap name = zr::parsedName(creator.stringValue());
        // A name that can't be parsed is skipped before its role is looked at, so no entry holds a
        // role alone.
        if (name.isEmpty())
            continue;
        // The role is stored in lower case, "Editor" as "editor"; a creator without the attribute
        // gets no role entry.
        if (const auto role = creator.toElement().stringValueForAttributeName(QStringLiteral("Role")))
            name.insert(QStringLiteral("role"), role->toLower());
        people.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
    }
    if (sawPerson)
        p.setTempAuthorArray(people);
    if (const QString ddc = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/DeweyDecimalNumber"))); !ddc.isNull())
        amazonPutProperty(p, ZRExternalIDSourceDDC, ddc);
    if (const QString ean = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/EAN"))); !ean.isNull())
        amazonPutProperty(p, ZRExternalIDSourceEAN, ean);
    // The number is taken from "ISBN13" if present, else from "ISBN", else from a feature line.
    QString isbn = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/ISBN")));
    if (isbn.isNull()) {
        static const QString marker = QStringLiteral("ISBN13: ");
        for (const ZRXMLNode& feature : item.nodesForXPath(QStringLiteral(".//ItemAttributes/Feature"))) {
            const QString text = feature.stringValue();
            // Requires text after the marker: "ISBN13: 9780000000002" gives "9780000000002", while
            // the bare marker is passed over. With several matching features the last one stays.
            if (text.startsWith(marker) && text.size() > marker.size())
                isbn = text.mid(marker.size());
        }
    }
    if (const QString isbn13 = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//ItemAttributes/ISBN13"))); !isbn13.isNull())
        isbn = isbn13;
    if (!isbn.isNull())
        amazonPutProperty(p, ZRExternalIDSourceISBN, isbn);
    if (const QString edition = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//Edition"))); !edition.isNull())
        p.setVersion(edition);
    for (const ZRXMLNode& language : item.nodesForXPath(QStringLiteral(".//Language"))) {
        const QList<ZRXMLElement> parts = zr::webapi::childElementsOf(language);
        // The first child holds the language and the second its kind; other kinds than "Published"
        // are skipped, and the last match stays.
        if (parts.size() >= 2 && parts.at(1).stringValue() == QLatin1String("Published"))
            p.setLanguage(parts.at(0).stringValue());
    }
    // Each further element is consulted only while the ones before it gave null: publisher, then
    // manufacturer, then studio.
    QString publisher = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//Publisher")));
    if (publisher.isNull())
        publisher = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//Manufacturer")));
    if (publisher.isNull())
        publisher = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//Studio")));
    if (!publisher.isNull())
        p.setPublisher(publisher);
    if (const QString pages = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//NumberOfPages"))); !pages.isNull())
        p.setPages(pages);
    // A date that doesn't parse in this format leaves the publication date unset.
    if (const QString date = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//PublicationDate"))); !date.isNull())
        if (const auto composed = zr::parsedComposedDateWithFormat(date.trimmed(), QStringLiteral("yyyy-MM-dd"), true))
            p.setComposedPublicationDate(*composed);
    for (const ZRXMLNode& review : item.nodesForXPath(QStringLiteral(".//EditorialReview"))) {
        const QList<ZRXMLElement> parts = zr::webapi::childElementsOf(review);
        // Here the order is reversed against the languages: the first child names the kind and the
        // second holds the text, whose HTML tags are filtered out. A later product description
        // replaces an earlier one.
        if (parts.size() >= 2 && parts.at(0).stringValue() == QLatin1String("Product Description"))
            p.setSummary(zr::stringByFilteringHTMLTags(parts.at(1).stringValue()));
    }
    return publication;
}
