/*
 * Searches Google Books through its JSON volumes service and turns each volume found into a
 * publication record. The engine class supplies identity, quality and stored settings, and creates
 * an operation for each search. The operation hands control to the shared page loop; for a range
 * of results it encodes the parsed query, fetches one address, checks the answer and passes the
 * volumes through parseResultRecords and parseResultRecord to readVolume. Encoding a query has a
 * side effect: language terms gather in m_additionalParameters, which the mutex guards and which
 * is cleared before each encoding and read after it.
 */
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/jsonengines/ZRJSONEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

namespace {

// Setting names shared by registerPrefs, restoreConfiguration, saveConfiguration and the
// operation. A name changed in one place must change in all, or a saved value is no longer found.
const QString booksBatchSizeKey = QStringLiteral("batch_size");
const QString booksUseProxyKey = QStringLiteral("use_proxy");
const QString booksDefaultAPIHost = QStringLiteral("www.googleapis.com");
const QString booksDefaultWebHost = QStringLiteral("books.google.com");
// Parameter names whose values are secret, handed to loggableAddress with each address meant for
// the log. They must match the parameter that baseURL appends, here "&key=".
const QStringList booksSecretNames{QStringLiteral("key")};

// Uses the operation's class name as translation context, so the error texts built in
// fetchQueryRange are looked up together.
QString booksText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationGoogleBooks", text);
}

// Passes an empty path, so that readVolume can append "/books?id=" without doubling a slash.
QString booksWebHome()
{
    return zr::webapi::serviceAddress(ZRGoogleBooksWebHostKey, booksDefaultWebHost, QString());
}

QString booksWithoutHyphensAndSpaces(QString text)
{
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char(' '));
    return text;
}

} // namespace

// --- Engine

QString ZRSearchEngineGoogleBooks::className() const
{
    return QStringLiteral("ZRSearchEngineGoogleBooks");
}

QString ZRSearchEngineGoogleBooks::name() const
{
    return QStringLiteral("Google Books");
}

QString ZRSearchEngineGoogleBooks::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationGoogleBooks");
}

void ZRSearchEngineGoogleBooks::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineGoogleBooks", "Google B"));
    setIdentifier(ZRRepositoryIDSourceGBOOKS);
    // Taken from the same address that record links are built on, so a change of host shows up in
    // both. With the default host the authority is "books.google.com".
    setWebsite(QUrl(booksWebHome()).authority());
    // The same value serves as fallback in parseResultRecord when the delegate is gone; keep the
    // two in step.
    setQuality(90);
}

void ZRSearchEngineGoogleBooks::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // Defaults are stored as text. The 30 is repeated as a number in defaultPageSize, for when the
    // setting gives no usable value.
    zr::webapi::registerDefaultPreference(*this, booksBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, booksUseProxyKey, QStringLiteral("NO"));
}

void ZRSearchEngineGoogleBooks::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {booksBatchSizeKey, booksUseProxyKey});
}

void ZRSearchEngineGoogleBooks::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {booksBatchSizeKey, booksUseProxyKey});
}

// The operation receives its delegate as a weak pointer, so it must cope with the delegate having
// gone: parseResultRecord tests for null before asking for the quality.
std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineGoogleBooks::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationGoogleBooks>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationGoogleBooks::ZRSearchEngineOperationGoogleBooks(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationGoogleBooks::className() const
{
    return QStringLiteral("ZRSearchEngineOperationGoogleBooks");
}

// Returns a template, not a finished address: %1 takes the query, %2 the index of the first result
// and %3 the page size. fetchQueryRange fills them in that order, while performOperation uses the
// template unfilled for its log text.
QString ZRSearchEngineOperationGoogleBooks::baseURL() const
{
    QString address = zr::webapi::serviceAddress(ZRGoogleBooksAPIHostKey, booksDefaultAPIHost,
        QStringLiteral("/books/v1/volumes?q=%1&startIndex=%2&maxResults=%3&orderBy=relevance&pp=1"));
    // Without a configured key the parameter is left out altogether instead of being sent empty.
    if (const QString key = zr::web::configuredSecret(ZRGoogleBooksAPIKeySecret); !key.isEmpty())
        address += QStringLiteral("&key=") + zr::webapi::queryValue(key);
    return address;
}

quint64 ZRSearchEngineOperationGoogleBooks::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), booksBatchSizeKey, 30));
}

// Rebuilds the query text from the parsed terms and stores it with setQuery. It runs for each page
// fetched, so it has to give the same result when repeated.
QString ZRSearchEngineOperationGoogleBooks::encodedQuery()
{
    {
        // Clearing first keeps a second call from adding "&langRestrict=" twice. The lock ends
        // with this block because searchTermForTerm takes the same mutex while the terms are being
        // encoded.
        std::lock_guard lock(m_booksMutex);
        m_additionalParameters = QString();
    }
    const QString text = encodedQueryForTerm(parsedQuery()).trimmed();
    setQuery(text);
    // The extra parameters are appended after the text has been encoded; encoding them too would
    // turn their "&" and "=" into part of the search words.
    return zr::webQueryString(text) + additionalParameters();
}

QString ZRSearchEngineOperationGoogleBooks::additionalParameters() const
{
    std::lock_guard lock(m_booksMutex);
    return m_additionalParameters;
}

// A null term counts as AND. The OR form carries its own spaces, while "-" and "+" are returned
// without any, directly usable as a prefix to the next word.
QString ZRSearchEngineOperationGoogleBooks::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const unsigned type = term ? term->operatorType() : ZRQueryTermOperatorTypeAND;
    if (type == ZRQueryTermOperatorTypeOR)
        return QStringLiteral(" OR ");
    if (type == ZRQueryTermOperatorTypeNOT)
        return QStringLiteral("-");
    return QStringLiteral("+");
}

// Gives one term as prefix plus text, for example "isbn:9780306406157". A null term gives a null
// string, whereas a language term gives an empty one that is not null.
QString ZRSearchEngineOperationGoogleBooks::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString text = leftOperandText(term);
    const QString code = term->fieldCode();
    if (code == QLatin1String("LA")) {
        std::lock_guard lock(m_booksMutex);
        // The language limits the whole search and is no search word, so it travels as a parameter
        // of its own. If isoLanguageCode gives "de", this adds "&langRestrict=de" and the term
        // itself contributes no text.
        m_additionalParameters += QStringLiteral("&langRestrict=") + zr::webapi::queryValue(zr::isoLanguageCode(text));
        return QString(QLatin1String(""));
    }
    const QString upper = code.toUpper();
    if (upper.startsWith(QLatin1String("ID")) || upper.startsWith(QLatin1String("ISBN"))
        || upper.startsWith(QLatin1String("ISSN"))) {
        // Hyphens and spaces go when the text is recognised as an ISBN or ISSN:
        // "978-0-306-40615-7" becomes "9780306406157". Other identifiers keep their punctuation,
        // which may be part of them.
        if (!zr::import::isbnValue(text).isNull() || !zr::import::issnValue(text).isNull())
            text = booksWithoutHyphensAndSpaces(text);
    } else if (term->shouldCanonicalizeSearchTerm()) {
        text = zr::jsonengines::canonicalSearchText(text);
    } else if (!text.startsWith(QLatin1Char('"')) && text.contains(QLatin1Char(' '))) {
        // Several words are quoted so that they stay together behind one field prefix. Text that
        // already opens with a quotation mark is left alone, to avoid quoting it twice.
        text = zr::quotedString(text);
    }
    return fieldCodeForTerm(term) + text;
}

// Maps a field code to the service's prefix, ignoring case. An empty result means the words are
// searched without a field, either by intent for no code and "ALL", or after a warning for a code
// with no counterpart.
QString ZRSearchEngineOperationGoogleBooks::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QString(QLatin1String(""));
    if (code == QLatin1String("TI"))
        return QStringLiteral("intitle:");
    if (code == QLatin1String("AU") || code == QLatin1String("CORP") || code == QLatin1String("GA"))
        return QStringLiteral("author:");
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU")) {
        // These codes get the same prefix as "AU", so the search is wider than what was asked for;
        // the warning tells of that.
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("author:");
    }
    if (code == QLatin1String("PB"))
        return QStringLiteral("inpublisher:");
    if (code == QLatin1String("TS") || code == QLatin1String("KW") || code == QLatin1String("MAJR")
        || code == QLatin1String("MH"))
        return QStringLiteral("subject:");
    if (code == QLatin1String("ISBN"))
        return QStringLiteral("isbn:");
    if (code == QLatin1String("ISSN"))
        return QStringLiteral("issn:");
    if (code == QLatin1String("ID")) {
        // "ID" does not say which kind of number follows, so the value decides. Quotation marks
        // are removed before the test, and ISBN is tried ahead of ISSN. A value that is neither
        // drops through to the warning below.
        const QString bare = zr::unquotedString(leftOperandText(term));
        if (!zr::import::isbnValue(bare).isNull())
            return QStringLiteral("isbn:");
        if (!zr::import::issnValue(bare).isNull())
            return QStringLiteral("issn:");
    }
    registerWarningForFieldCode(term);
    return QString(QLatin1String(""));
}

void ZRSearchEngineOperationGoogleBooks::performOperation()
{
    zr::jsonengines::runPageLoop(
        *this, zr::jsonengines::loggableAddress(QUrl(baseURL()), booksSecretNames), true);
}

// Fetches one page starting at range.first, which goes out unchanged as startIndex. The number of
// results requested comes from the batch size setting, not from the second half of the range.
void ZRSearchEngineOperationGoogleBooks::fetchQueryRange(std::pair<quint64, quint64> range)
{
    const QString address = zr::webapi::proxiedAddress(
        baseURL().arg(encodedQuery(), QString::number(range.first), QString::number(defaultPageSize())),
        zr::jsonengines::settingIsOn(searchOperationDelegate().get(), booksUseProxyKey));
    // Strict mode rejects a malformed address instead of repairing it, so the check below catches
    // it before anything is sent.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("Could not create URL for query: %1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return;
    }
    ZRLogInfo(QStringLiteral("Query: %1").arg(zr::jsonengines::loggableAddress(url, booksSecretNames)));
    const zr::jsonengines::JSONAnswer answer = zr::jsonengines::fetchJSONAnswer(url);
    if (answer.transfer.data.isEmpty()) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return;
    }
    // The transfer may take a while; a search cancelled meanwhile ends here without an error and
    // without touching counts or results.
    if (isCancelled())
        return;
    if (!answer.document.isObject()) {
        setError(ZRError::errorWithSender(className(), 1001, booksText("Could not parse JSON results"),
            QStringLiteral("Parsing error"), booksText("Please try again later.")));
        return;
    }
    const QJsonObject object = answer.document.object();
    if (const QJsonValue failure = object.value(QLatin1String("error")); !failure.isUndefined()) {
        ZRLogWarning(QStringLiteral("Google Books reported error: %1")
                         .arg(QString::fromUtf8(QJsonDocument(failure.toObject()).toJson(QJsonDocument::Compact))));
        // Code 403 is reported to the user as a reached limit and ends the page. Any other code is
        // logged above, and the answer then goes on to the totalItems check.
        if (zr::jsonengines::countValue(failure.toObject().value(QLatin1String("code"))) == 403) {
            setError(ZRError::errorWithSender(className(), 1007, booksText("Daily Limit Exceeded"),
                QStringLiteral("Limit reached"), booksText("Please try again later.")));
            return;
        }
    }
    // An answer without a total leaves the earlier count as it was. A total of zero is recorded
    // first and then ends the page, as there is nothing to read.
    const QJsonValue total = object.value(QLatin1String("totalItems"));
    if (total.isUndefined() || total.isNull())
        return;
    setTotalResultCount(zr::jsonengines::countValue(total));
    if (totalResultCount() == 0)
        return;
    parseResultRecords(QVariant::fromValue(object.value(QLatin1String("items")).toArray()));
}

// Expects the "items" array wrapped in a QVariant; anything else converts to an empty array and
// adds nothing. On cancellation, records already parsed are still appended.
void ZRSearchEngineOperationGoogleBooks::parseResultRecords(const QVariant& records)
{
    const QJsonArray volumes = records.value<QJsonArray>();
    QList<std::shared_ptr<ZRPublication>> parsed;
    // A service answering more volumes than asked for adds no more than a page.
    const quint64 limit = defaultPageSize();
    for (const QJsonValue& volume : volumes) {
        // The limit counts records kept, not volumes seen, so skipped volumes do not use up the
        // page. With a page size of 30 and 40 usable volumes, reading stops after 30.
        if (isCancelled() || static_cast<quint64>(parsed.size()) >= limit)
            break;
        if (!volume.isObject())
            continue;
        if (auto publication = parseResultRecord(QVariant::fromValue(volume.toObject())))
            parsed.append(publication);
    }
    if (!parsed.isEmpty())
        appendResults(parsed);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationGoogleBooks::parseResultRecord(const QVariant& record)
{
    const QJsonObject volume = record.value<QJsonObject>();
    if (volume.isEmpty() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    const auto publication = readVolume(volume, delegate ? delegate->quality() : 90);
    // The callback lets finishedResultRecord ask about cancellation itself. It holds a bare this,
    // so it must not be kept beyond the operation's life.
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

// Copies what a volume offers into a new record. Missing or empty fields are skipped, leaving the
// record's own values in place, and a missing "volumeInfo" simply reads as an empty object.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationGoogleBooks::readVolume(const QJsonObject& volume, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setType(0);
    p.setSubtype(0);
    if (const QString id = zr::jsonengines::textValue(volume.value(QLatin1String("id"))); !id.isEmpty()) {
        zr::jsonengines::setTempURL(
            p, ZRRepositoryIDSourceGBOOKS, booksWebHome() + QStringLiteral("/books?id=") + zr::webapi::queryValue(id));
        zr::jsonengines::setTempRepositoryID(p, ZRRepositoryIDSourceGBOOKS, id);
    }
    const QJsonObject info = volume.value(QLatin1String("volumeInfo")).toObject();
    const auto text = [&info](const char* key) { return zr::jsonengines::textValue(info.value(QLatin1String(key))); };
    if (const QString title = text("title"); !title.isEmpty())
        p.setAttributedTitle(ZRAttributedString(title));
    if (const QString subtitle = text("subtitle"); !subtitle.isEmpty())
        p.setAttributedSubtitle(ZRAttributedString(subtitle));
    if (const QString description = text("description"); !description.isEmpty())
        p.setSummary(zr::import::xmlUnescapedString(description));
    if (const QString publisher = text("publisher"); !publisher.isEmpty())
        p.setPublisher(publisher);
    if (const QString date = text("publishedDate"); !date.isEmpty()) {
        // The service also writes a month without its day ("1950-05").
        auto composed = zr::parsedComposedDateWithFormat(date, QStringLiteral("yyyy-MM-dd"), true);
        if (!composed)
            composed = zr::parsedComposedDateWithFormat(date, QStringLiteral("yyyy-MM"), false);
        if (composed)
            p.setComposedPublicationDate(composed);
    }
    if (const QString pages = text("pageCount"); !pages.isEmpty())
        p.setPages(pages);
    if (const QString language = text("language"); !language.isEmpty())
        p.setLanguage(zr::standardizedLanguage(language));

    // Starts from the authors the record already has, so that storing the list does not lose them.
    // Names that parse to nothing are left out.
    QVariantList authors = p.tempAuthorArray();
    for (const QJsonValue& author : info.value(QLatin1String("authors")).toArray()) {
        const QVariantMap name = zr::parsedName(zr::jsonengines::textValue(author));
        if (!name.isEmpty())
            authors.append(QVariantMap{{QStringLiteral("dc:creator"), name}});
    }
    if (!authors.isEmpty())
        p.setTempAuthorArray(authors);

    // The kind the service states for an identifier is not read; the value itself is tested, ISBN
    // first. A null result means no match, and an identifier that is neither is dropped.
    for (const QJsonValue& entry : info.value(QLatin1String("industryIdentifiers")).toArray()) {
        const QString identifier = zr::jsonengines::textValue(entry.toObject().value(QLatin1String("identifier")));
        if (const QString isbn = zr::import::isbnValue(identifier); !isbn.isNull())
            zr::jsonengines::setTempProperty(p, ZRExternalIDSourceISBN, isbn);
        else if (const QString issn = zr::import::issnValue(identifier); !issn.isNull())
            zr::jsonengines::setTempProperty(p, ZRExternalIDSourceISSN, issn);
    }

    // Replaces the type and subtype of 0 set at the start, so it has to come after them.
    if (text("printType").contains(QLatin1String("MAGAZINE"), Qt::CaseInsensitive)) {
        p.setType(400);
        p.setSubtype(401);
    }

    QVariantList keywords = p.tempKeywordArray();
    for (const QJsonValue& category : info.value(QLatin1String("categories")).toArray())
        if (const QString name = zr::jsonengines::textValue(category); !name.isEmpty())
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
    if (!keywords.isEmpty())
        p.setTempKeywordArray(keywords);

    // Uses the same source key as the address built from the id above, so the order of the two
    // calls should be kept.
    if (const QString preview = text("previewLink"); !preview.isEmpty())
        zr::jsonengines::setTempURL(p, ZRRepositoryIDSourceGBOOKS, preview);

    const QJsonObject images = info.value(QLatin1String("imageLinks")).toObject();
    // The list is an order of preference and the first link present wins. If a volume offers
    // "small" and "thumbnail", the small one is taken and the loop ends.
    for (const char* size : {"large", "extraLarge", "medium", "small", "thumbnail"})
        if (const QString link = zr::jsonengines::textValue(images.value(QLatin1String(size))); !link.isEmpty()) {
            zr::jsonengines::setTempURL(p, ZRExternalURLSourceThumbnail, link);
            break;
        }
    return publication;
}
