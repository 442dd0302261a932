/*
 * Searches the ACM Digital Library's JSON service and reads its records into temporary
 * publications. encodedQuery turns the parsed query into text with the help of the term methods,
 * fetchInfoForQuery puts that text into the baseURL template and sends it, and the array it
 * returns is what parseResultRecordsWithQuality walks, record by record, through parseResultRecord
 * and readRecord. A fetch that yields no records returns a null QVariant, so the reason has to be
 * taken from the operation's error. Reading a record is static and needs no operation, but its
 * steps build on each other: title, type and parent titles are settled before the fields that
 * depend on them.
 */
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/jsonengines/ZRJSONEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRHTMLCharacterReferences.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// These two names are used when defaults are registered, when settings are restored and saved, and
// when the operation reads them, so a changed or added key has to be carried through all of these
// places.
const QString acmBatchSizeKey = QStringLiteral("batch_size");
const QString acmUseProxyKey = QStringLiteral("use_proxy");
const QString acmDefaultAPIHost = QStringLiteral("api.acm.org");
const QString acmDefaultWebHost = QStringLiteral("dl.acm.org");

QString acmText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationACM", text);
}

QString acmDecoded(const QString& text)
{
    return zr::platform::stringByDecodingHTMLCharacterReferences(text);
}

// The empty path leaves the bare web host, to which setupPlugin and readRecord add or from which
// they take what they need.
QString acmWebHome()
{
    return zr::webapi::serviceAddress(ZRACMWebHostKey, acmDefaultWebHost, QString());
}

} // namespace

// --- Engine

QString ZRSearchEngineACM::className() const
{
    return QStringLiteral("ZRSearchEngineACM");
}

QString ZRSearchEngineACM::name() const
{
    return QStringLiteral("ACM");
}

QString ZRSearchEngineACM::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationACM");
}

void ZRSearchEngineACM::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceACM);
    setWebsite(QUrl(acmWebHome()).authority());
    setQuality(75);
}

void ZRSearchEngineACM::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, acmBatchSizeKey, QString::number(ZRACMSearchPageSizeDefault));
    zr::webapi::registerDefaultPreference(*this, acmUseProxyKey, QStringLiteral("NO"));
}

void ZRSearchEngineACM::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {acmBatchSizeKey, acmUseProxyKey});
}

void ZRSearchEngineACM::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {acmBatchSizeKey, acmUseProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineACM::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationACM>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationACM::ZRSearchEngineOperationACM(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationACM::className() const
{
    return QStringLiteral("ZRSearchEngineOperationACM");
}

QString ZRSearchEngineOperationACM::baseURL() const
{
    // The placeholders stand for the query, the page size and the offset, in the order in which
    // fetchInfoForQuery supplies them.
    return zr::webapi::serviceAddress(
        ZRACMAPIHostKey, acmDefaultAPIHost, QStringLiteral("/dl/v1/search?q=%1&limit=%2&offset=%3&includeTotal=yes"));
}

quint64 ZRSearchEngineOperationACM::defaultPageSize() const
{
    return static_cast<quint64>(
        zr::webapi::positiveSetting(searchOperationDelegate().get(), acmBatchSizeKey, ZRACMSearchPageSizeDefault));
}

QString ZRSearchEngineOperationACM::encodedQuery()
{
    {
        // The inner block releases the mutex before it is locked again below; std::mutex is not
        // recursive, so holding it through would block this thread on itself.
        std::lock_guard lock(m_acmMutex);
        m_additionalParameters = QString();
    }
    QString text = encodedQueryForTerm(parsedQuery()).trimmed();
    // The readable text, without brackets or escaping, is stored as the query; the message for an
    // undecodable answer logs it.
    setQuery(text);
    // Empty text gets no brackets. A "()" here would pass the empty check in fetchInfoForQuery and
    // be sent as a search.
    if (!text.isEmpty())
        text = QStringLiteral("(%1)").arg(zr::webQueryString(text));
    std::lock_guard lock(m_acmMutex);
    return text + m_additionalParameters.trimmed();
}

QString ZRSearchEngineOperationACM::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A null term is treated as OR and joins nothing, so it gives the blank without a warning.
    const unsigned type = term ? term->operatorType() : ZRQueryTermOperatorTypeOR;
    // A lone operand is asked too; its AND joins nothing.
    const bool joins = term && (term->rightExpression() || type == ZRQueryTermOperatorTypeNOT);
    if (joins && (type == ZRQueryTermOperatorTypeAND || type == ZRQueryTermOperatorTypeNOT))
        registerWarning(acmText("No support for AND operator, using OR instead."));
    return QStringLiteral(" ");
}

QString ZRSearchEngineOperationACM::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    // A term to be canonicalised is folded, and keeps quotes it already has. Otherwise text with a
    // blank is quoted so that it stays one phrase: neural networks becomes "neural networks",
    // while text that already starts with a quote is left alone.
    QString text = leftOperandText(term);
    if (term->shouldCanonicalizeSearchTerm())
        text = zr::jsonengines::canonicalSearchText(text);
    else if (!text.startsWith(QLatin1Char('"')) && text.contains(QLatin1Char(' ')))
        text = zr::quotedString(text);
    // The field code adds no text, but the call is needed for its warning about a field that is
    // not supported.
    return fieldCodeForTerm(term) + text;
}

QString ZRSearchEngineOperationACM::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Upper-casing makes "all" and "ALL" equal; a null term or an empty code brings no warning.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (!code.isEmpty() && code != QLatin1String("ALL"))
        registerWarningForFieldCode(term);
    return QString(QLatin1String(""));
}

const QHash<int, qint64>& ZRSearchEngineOperationACM::errorCodesForHTTPStatus()
{
    static const QHash<int, qint64> codes{{400, 1004}, {401, 1006}, {403, 1005}, {404, -404}, {500, -500}};
    return codes;
}

const QList<std::pair<QString, QString>>& ZRSearchEngineOperationACM::tomelyPropertiesByACMResponseField()
{
    // The names differ for the issue: the property "number" is read from the field "issue". Each
    // property listed here needs its own branch in readRecord, or its value is read and dropped.
    static const QList<std::pair<QString, QString>> fields{{QStringLiteral("publisher"), QStringLiteral("publisher")},
        {QStringLiteral("volume"), QStringLiteral("volume")}, {QStringLiteral("number"), QStringLiteral("issue")}};
    return fields;
}

const QHash<QString, qint64>& ZRSearchEngineOperationACM::publicationSubtypesForACMBibType()
{
    static const QHash<QString, qint64> subtypes{
        {QStringLiteral("article"), 400}, {QStringLiteral("div_book"), 0}, {QStringLiteral("nondiv_book"), 0}};
    return subtypes;
}

// Works through the request in stages, each of which may end it: query text, address, transfer,
// decoding, the service's status and last the record list. The total is set just after a status of
// 200, so a refused or unreadable answer leaves the earlier total as it was.
QVariant ZRSearchEngineOperationACM::fetchInfoForQuery()
{
    const QString q = encodedQuery();
    if (q.isEmpty()) {
        ZRLogWarning(QStringLiteral("WARNING: Missing ACM Digital Library query: No query string given"));
        setError(ZRError::errorWithSender(className(), 1004, acmText("Missing ACM Digital Library query")));
        return {};
    }
    // All three values go into one arg call, which replaces the placeholders in a single pass.
    // With chained calls a "%22" or "%20" in the escaped query could be mistaken for a
    // placeholder.
    const QString address = zr::webapi::proxiedAddress(
        baseURL().arg(q, QString::number(defaultPageSize()), QString::number(offset())),
        zr::jsonengines::settingIsOn(searchOperationDelegate().get(), acmUseProxyKey));
    // Strict parsing refuses malformed escapes instead of repairing them, and the host test also
    // catches an address that parses but is merely relative.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("WARNING: Could not create ACM Digital Library query URL: %1").arg(address));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    // Cancellation is looked at before the transfer, so that no request goes out, and again after
    // it, so that a late answer sets neither a total nor an error.
    if (isCancelled())
        return {};
    ZRLogInfo(QStringLiteral("ACM Digital Library query URL: %1").arg(url.toString(QUrl::FullyEncoded)));
    QList<QPair<QByteArray, QByteArray>> headers;
    // The key goes in a header, never in the address that is logged.
    if (const QString key = zr::web::configuredSecret(ZRACMAPIKeySecret); !key.isEmpty())
        headers.append({QByteArrayLiteral("api_key"), key.toUtf8()});
    const zr::jsonengines::JSONAnswer answer = zr::jsonengines::fetchJSONAnswer(url, headers);
    // Just an empty body ends here. A body that came with a failing HTTP status goes on, because
    // its own status and message are read below.
    if (answer.transfer.data.isEmpty()) {
        if (!answer.transfer.error.isNull()) {
            ZRLogWarning(QStringLiteral("WARNING: Error downloading ACM Digital Library results: %1")
                             .arg(answer.transfer.error.debugDescription()));
            setError(answer.transfer.error);
        }
        return {};
    }
    if (isCancelled())
        return {};
    const QJsonObject object = answer.document.object();
    // Valid JSON can end here too: "[]" is no object and "{}" has no members. In those cases the
    // failure carries no underlying error, since the decoding itself succeeded.
    if (!answer.document.isObject() || object.isEmpty()) {
        ZRError failure = ZRError::errorWithSender(
            className(), 1001, acmText("Couldn't retrieve data from ACM Digital Library."));
        if (answer.parseError.error != QJsonParseError::NoError) {
            ZRLogWarning(QStringLiteral("WARNING: Error downloading ACM Digital Library results for query: %1 (Error: %2)")
                             .arg(query(), answer.parseError.errorString()));
            failure.setUnderlyingError(
                ZRError(QStringLiteral("QJsonParseError"), answer.parseError.error, answer.parseError.errorString()));
        }
        setError(failure);
        return {};
    }
    // The status in the body wins over the HTTP status, which stands in when the member is missing
    // or null. It may be a number or its text; a list or an object counts as 0 and so is not taken
    // for success.
    const QJsonValue statusValue = object.value(QLatin1String("statusCode"));
    const int status = statusValue.isUndefined() || statusValue.isNull()
        ? answer.transfer.response.statusCode()
        : static_cast<int>(zr::jsonengines::countValue(statusValue));
    if (status != 200) {
        const QString message = zr::jsonengines::textValue(object.value(QLatin1String("message")));
        ZRLogWarning(QStringLiteral("WARNING: ACM Digital Library error: %1 (HTTP status: %2)").arg(message).arg(status));
        const auto mapped = errorCodesForHTTPStatus().constFind(status);
        if (mapped != errorCodesForHTTPStatus().constEnd())
            setError(ZRError::errorWithSender(className(), mapped.value(), message));
        return {};
    }
    setTotalResultCount(zr::jsonengines::countValue(object.value(QLatin1String("totalRecords"))));
    const QJsonValue data = object.value(QLatin1String("data"));
    if (!data.isArray())
        return {};
    // Handed on as a QJsonArray, the type that parseResultRecordsWithQuality takes out of the
    // variant again.
    return QVariant::fromValue(data.toArray());
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationACM::parseResultRecordsWithQuality(
    const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    QList<std::shared_ptr<ZRPublication>> parsed;
    // A null variant from a failed fetch gives an empty array here, so the result is an empty
    // list.
    const QJsonArray array = records.value<QJsonArray>();
    // A service answering more records than asked for adds no more than a page.
    const qsizetype limit = static_cast<qsizetype>(std::min<quint64>(defaultPageSize(), 100000));
    qint64 index = 0;
    for (const QJsonValue& value : array) {
        // The index counts skipped entries as well, so with a page size of 30 no entry after the
        // thirtieth is looked at, even if some before it gave no publication.
        if (index >= limit)
            break;
        auto publication = value.isObject() ? parseResultRecord(value.toObject(), assumedQuality) : nullptr;
        if (publication)
            parsed.append(publication);
        // The callback also hears of entries that gave nothing, with a null publication. It is
        // asked after the append, so the record at which it stops the run is still in the list.
        if (shouldContinue && !shouldContinue(publication, index))
            break;
        ++index;
    }
    return parsed;
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationACM::parseResultRecord(
    const QJsonObject& record, qint64 assumedQuality)
{
    // An empty record comes back as null from readRecord and is passed on as such.
    auto publication = readRecord(record, assumedQuality);
    return zr::webapi::finishedResultRecord(publication, [] { return false; });
}

// Fills one temporary publication from the record's members, passing over those that are missing
// or empty. The order matters: bibType decides how names are filed, and the parent titles decide
// the type and which entry of the parallel lists belongs to this record.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationACM::readRecord(const QJsonObject& record, qint64 assumedQuality)
{
    if (record.isEmpty())
        return nullptr;
    auto publication = zr::webapi::newResultRecord(assumedQuality);
    ZRPublication& p = *publication;
    // Missing members, null, lists and objects all come out as an empty text, so one isEmpty test
    // covers them; a number is read as its text.
    const auto text = [&record](const char* key) { return zr::jsonengines::textValue(record.value(QLatin1String(key))); };

    // Two different identifiers are used: recSpec is stored as the repository identifier, while
    // bibID builds the citation address and is escaped for it.
    if (const QString recSpec = text("recSpec"); !recSpec.isEmpty())
        zr::jsonengines::setTempRepositoryID(p, ZRRepositoryIDSourceACM, recSpec);
    if (const QString bibID = text("bibID"); !bibID.isEmpty())
        zr::jsonengines::setTempURL(p, ZRRepositoryIDSourceACM,
            acmWebHome() + QStringLiteral("/citation.cfm?id=%1").arg(zr::webapi::queryValue(bibID)));

    // The title is kept undecoded as well, because it is compared with the equally undecoded
    // container title further down.
    const QString rawTitle = text("title");
    if (!rawTitle.isEmpty()) {
        p.setAttributedTitle(ZRAttributedString(acmDecoded(rawTitle)));
        // The edition has to end the title, apart from closing punctuation: "Compilers (2nd
        // Edition)" gives version "2". A first edition sets no version, nor does a number of more
        // than nine digits.
        static const QRegularExpression edition(QStringLiteral("(?i)(\\d+)(st|nd|rd|th)? edition\\W*$"));
        const QRegularExpressionMatch match = edition.match(rawTitle);
        if (match.hasMatch() && match.captured(1).size() <= 9 && match.captured(1).toLongLong() >= 2)
            p.setVersion(match.captured(1));
    }

    const QString bibType = text("bibType").trimmed().toLower();
    if (const auto subtype = publicationSubtypesForACMBibType().constFind(bibType);
        !bibType.isEmpty() && subtype != publicationSubtypesForACMBibType().constEnd()) {
        // The type is the subtype rounded down to its hundred, so 400 gives 400 and 0 gives 0. A
        // bibType that is absent or not in the table leaves the values the new record came with.
        p.setSubtype(subtype.value());
        p.setType(subtype.value() / 100 * 100);
    }

    // Names come as one text parted by "~", each usually led by a number: "12:Ann~34:Bo" gives Ann
    // and Bo. For a "div_book" they are filed as editors instead of authors.
    if (const QString names = text("authorNamesNID"); !names.isEmpty()) {
        static const QRegularExpression identifier(QStringLiteral("^\\d+:(.+)"));
        const bool editors = bibType == QLatin1String("div_book");
        QVariantList authors = p.tempAuthorArray();
        for (QString piece : acmDecoded(names).split(QLatin1Char('~'))) {
            // The usual "123:Name" is cut by hand; the pattern decides the
            // rest (a line end after the colon, which its "." does not take).
            qsizetype digits = 0;
            while (digits < piece.size() && piece.at(digits) >= u'0' && piece.at(digits) <= u'9')
                ++digits;
            // For "123:Name" the count stops at 3 and four characters are removed, the colon
            // included. A piece without a leading number passes through both branches unchanged.
            if (digits > 0 && digits + 1 < piece.size() && piece.at(digits) == u':'
                && (piece.at(digits + 1).isLetterOrNumber() || piece.at(digits + 1) == u' '))
                piece.remove(0, digits + 1);
            else
                piece.replace(identifier, QStringLiteral("\\1"));
            const QVariantMap name = zr::parsedName(piece.trimmed());
            // A piece in which no name is found, such as the empty one after a closing "~", adds
            // no author.
            if (name.isEmpty())
                continue;
            authors.append(QVariantMap{
                {editors ? QStringLiteral("citation_editor") : QStringLiteral("contributors/node"), name}});
        }
        if (!authors.isEmpty())
            p.setTempAuthorArray(authors);
        if (editors)
            p.setKind(QStringLiteral("Edited Book"));
    }

    QJsonValue parents = record.value(QLatin1String("sortPublicationTitle"));
    // The sort title is used when it is a text or a list with entries; otherwise publicationTitle
    // takes its place, whatever its kind.
    if (zr::jsonengines::textValue(parents).isEmpty() && !(parents.isArray() && !parents.toArray().isEmpty()))
        parents = record.value(QLatin1String("publicationTitle"));
    QString containerTitle;
    qsizetype parentIndex = 0;
    QJsonArray parentTitles;
    if (parents.isArray()) {
        parentTitles = parents.toArray();
        if (!parentTitles.isEmpty())
            containerTitle = zr::jsonengines::textValue(parentTitles.last());
        // The last parent title is the container and the one before it gives the index for the
        // fields below. With three titles the container is entry 2 and the index 1; with a single
        // title or plain text the index is 0.
        parentIndex = parentTitles.size() >= 2 ? parentTitles.size() - 2 : 0;
    } else if (parents.isString()) {
        containerTitle = parents.toString();
    }
    // A container named like the record itself is not set, so a whole book does not become its own
    // parent.
    if (!containerTitle.isEmpty() && containerTitle != rawTitle)
        zr::jsonengines::setTempBundleValue(p, QStringLiteral("title"), acmDecoded(containerTitle));

    // Articles and records whose type is still 999 are looked at again by their container's title.
    // "Proceedings of …" or "… Conference" makes them 400/420, an article elsewhere keeps 400/400,
    // and a remaining 999 becomes 400/400. A "div_book" has type 0 by now and is left out.
    if (p.type() == 999 || p.subtype() == 400) {
        if (containerTitle.contains(QLatin1String("proceedings"), Qt::CaseInsensitive)
            || containerTitle.contains(QLatin1String("conference"), Qt::CaseInsensitive)) {
            p.setType(400);
            p.setSubtype(420);
            // With several parent titles the one before the container becomes the subtitle; with
            // fewer the subtitle is cleared.
            if (parentTitles.size() >= 2)
                p.setAttributedSubtitle(
                    ZRAttributedString(acmDecoded(zr::jsonengines::textValue(parentTitles.at(parentIndex)))));
            else
                p.setSubtitle(QString());
        } else if (p.type() == 999) {
            p.setType(400);
            p.setSubtype(400);
        }
    }

    for (const auto& [property, field] : tomelyPropertiesByACMResponseField()) {
        const QJsonValue value = record.value(field);
        QString found;
        if (value.isString()) {
            found = value.toString();
        } else if (value.isArray()) {
            const QJsonArray values = value.toArray();
            if (values.isEmpty())
                continue;
            // The lists run parallel to the parent titles but may be shorter, in which case the
            // last entry is taken: index 1 with the volumes ["7"] gives "7".
            found = zr::jsonengines::textValue(parentIndex < values.size() ? values.at(parentIndex) : values.last());
        } else {
            // A missing member is passed over silently; a value that is neither text nor list,
            // null included, is logged and skipped.
            if (!value.isUndefined())
                ZRLogError(QStringLiteral("WARNING: Value \"%1\" for ACM Digital Library response field \"%2\" is not "
                                          "of kind of class NSArray or NSString!")
                               .arg(value.toVariant().toString(), field));
            continue;
        }
        // An empty entry sets nothing, so it does not overwrite what the publication holds.
        if (found.isEmpty())
            continue;
        found = acmDecoded(found);
        if (property == QLatin1String("publisher"))
            p.setPublisher(found);
        else if (property == QLatin1String("volume"))
            p.setVolume(found);
        else if (property == QLatin1String("number"))
            p.setNumber(found);
    }

    // The date is expected as month name and year, such as "March 2009"; a text that cannot be
    // read that way leaves the publication date unset.
    if (const QString date = text("mainParentPubDate"); !date.isEmpty())
        if (const auto composed = zr::parsedComposedDateWithFormat(date, QStringLiteral("MMMM yyyy"), true))
            p.setComposedPublicationDate(composed);

    const QJsonValue institution = record.value(QLatin1String("instName"));
    // Of several institutions the first is taken; an empty list counts as none.
    const QString institutionText = institution.isArray()
        ? (institution.toArray().isEmpty() ? QString() : zr::jsonengines::textValue(institution.toArray().first()))
        : zr::jsonengines::textValue(institution);
    if (!institutionText.isEmpty())
        p.setInstitution(acmDecoded(institutionText));

    // Character references are decoded last, so a "<" that this step brings out is no longer read
    // as the start of a tag.
    if (const QString abstract = text("abstractShort"); !abstract.isEmpty())
        // Tags the styled reading does not know are dropped before it, so
        // only the text is left.
        p.setSummary(acmDecoded(
            ZRMutableStyledString::styledStringFromHTML(zr::stringByStrippingHTML(abstract)).string().trimmed()));

    const QJsonValue keywordValue = record.value(QLatin1String("keywords"));
    QStringList keywords;
    if (keywordValue.isArray()) {
        for (const QJsonValue& keyword : keywordValue.toArray())
            if (const QString word = zr::jsonengines::textValue(keyword); !word.isEmpty())
                keywords.append(word);
    } else if (const QString list = zr::jsonengines::textValue(keywordValue); !list.isEmpty()) {
        // A plain text is split at a comma followed by a blank: "graphs, trees" gives two
        // keywords, while "graphs,trees" stays one.
        keywords = list.split(QStringLiteral(", "), Qt::SkipEmptyParts);
    }
    if (!keywords.isEmpty()) {
        // New keywords are added after those the publication already has; repeated words are not
        // removed here.
        QVariantList entries = p.tempKeywordArray();
        for (const QString& keyword : keywords)
            entries.append(ZRKeyword::tempKeywordDictionaryWithName(acmDecoded(keyword), 0));
        p.setTempKeywordArray(entries);
    }
    return publication;
}
