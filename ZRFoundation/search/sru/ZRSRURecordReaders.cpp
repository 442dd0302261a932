// The members that read their records themselves (element by element) or
// correct the base reading afterwards.

#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLSubtreeWalk.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace {

bool srrIsAlphanumeric(QChar c)
{
    return c.isLetterOrNumber();
}

// The text without non-alphanumeric characters at either end.
QString srrTrimmedToAlphanumerics(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !srrIsAlphanumeric(text.at(begin)))
        ++begin;
    while (end > begin && !srrIsAlphanumeric(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString srrTrimmedTitle(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto trimmable = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char(' '); };
    while (begin < end && trimmable(text.at(begin)))
        ++begin;
    while (end > begin && trimmable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// A date as catalogues write it ("c1998.", "2001-05", "[n.d.]") read
// leniently in the order year, month, day.
std::optional<ZRComposedDate> srrDate(const QString& value)
{
    QString text = srrTrimmedToAlphanumerics(value);
    if (!text.isEmpty() && !text.at(0).isDigit()) {
        static const QRegularExpression digit(QStringLiteral("\\d"));
        const qsizetype at = text.indexOf(digit);
        if (at >= 0)
            text = text.mid(at);
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})(?:-(\\d{1,2}))?(?:-(\\d{1,2}))?"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return ZRComposedDate::composedDateWithYear(match.captured(1), match.captured(2), match.captured(3));
}

void srrAppendAuthor(ZRPublication& publication, const QString& value, const QString& role)
{
    const QVariantMap name = zr::parsedName(srrTrimmedToAlphanumerics(value));
    if (name.isEmpty())
        return;
    QVariantList authors = publication.tempAuthorArray();
    authors.append(QVariantMap{{role, name}});
    publication.setTempAuthorArray(authors);
}

// The two element-walking catalogues share the element table; `european`
// picks the rows only one of them knows.
void srrMapElement(ZRSearchEngineOperationSRU& operation, const QString& name, const QString& value,
    ZRPublication& publication, bool european)
{
    if (name == u"title")
        publication.setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(srrTrimmedTitle(value).toHtmlEscaped()));
    else if (name == u"type") {
        const qint64 subtype = operation.subtypeForTypeString(value);
        if (subtype == 999)
            publication.setKind(value);
        else {
            publication.setSubtype(subtype);
            publication.setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
        }
    } else if (name == u"description") {
        const QString old = publication.summary();
        const QString summary = old.isEmpty() ? value : QStringLiteral("%1 %2").arg(old, value);
        if (!summary.isEmpty())
            publication.setSummary(summary);
    } else if (name == u"publisher")
        publication.setPublisher(srrTrimmedToAlphanumerics(value));
    else if (name == u"language")
        publication.setStandardizedLanguage(value);
    else if (name == u"date" || (european && name == u"year"))
        publication.setComposedPublicationDate(srrDate(value));
    else if (name == u"creator" || (european && name == u"author"))
        srrAppendAuthor(publication, value, QStringLiteral("contributors/node"));
    else if (!european && name == u"editor")
        srrAppendAuthor(publication, value, QStringLiteral("citation_editor"));
    else if (european && name == u"volume")
        publication.setVolume(value);
    else if (european && name == u"issue")
        publication.setNumber(value);
    else if (european && name == u"pages-range")
        publication.setPages(value);
    else if (name == u"subject") {
        QVariantList keywords = publication.tempKeywordArray();
        keywords.append(ZRKeyword::tempKeywordDictionaryWithName(value, 0));
        publication.setTempKeywordArray(keywords);
    } else if (name == u"identifier" && value.startsWith(QLatin1String("URN:ISBN:")) && value.size() > 9) {
        const QString isbn = zr::import::isbnValue(value.mid(9));
        if (!isbn.isEmpty()) {
            QVariantMap properties = publication.tempPropertyDict();
            properties.insert(ZRExternalIDSourceISBN, isbn);
            publication.setTempPropertyDict(properties);
        }
        if (publication.type() == 999) {
            publication.setType(0);
            publication.setSubtype(0);
        }
    }
}

qint64 srrSubtype(const QString& text, bool european)
{
    const QString canonical = zr::canonicalStringValueLowerCase(text, true);
    const auto contains = [&canonical](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (zr::zr_localizedCaseInsensitiveContainsString(canonical, QString::fromLatin1(word)))
                return true;
        return false;
    };
    const auto equals = [&canonical](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (canonical == QLatin1String(word))
                return true;
        return false;
    };
    static const QString slide = zr::canonicalStringValueLowerCase(QStringLiteral("slide/transparency"), true);
    if (equals({"cartographic material"}))
        return 301;
    if (equals({"music sound recording"}))
        return 331;
    if (equals({"nonmusic sound recording"}))
        return 320;
    if (equals({"book"}))
        return 0;
    if (equals({"moving image"}))
        return 322;
    if (canonical == slide)
        return 314;
    if (european && equals({"article"}))
        return 400;
    if (contains({"architectural drawing", "blueprint"}))
        return 719;
    if (contains({"manuscript"}))
        return 40;
    if (contains({"letter"}))
        return 30;
    if (contains({"diaries"}))
        return 0;
    if (contains({"atlas", "globe"}))
        return 301;
    if (contains({"audio recording", "audio tape", "compact disc"}))
        return 320;
    if (contains({"software"}))
        return 341;
    if (contains({"newspaper"}))
        return 402;
    if (contains({"journal publication", "periodical"}))
        return 400;
    if (contains({"magazine"}))
        return 401;
    if (contains({"motion picture"}))
        return 322;
    if (contains({"painting"}))
        return 302;
    if (contains({"pamphlet"}))
        return 30;
    if (contains({"poster"}))
        return 313;
    if (contains({"printed music", "notated music"}))
        return 324;
    if (contains({"spoken word"}))
        return 329;
    if (contains({"video"}))
        return 321;
    if (equals({"photograph"}))
        return 325;
    if (equals({"drawing"}))
        return 318;
    if (equals({"serial"}))
        return 400;
    if (equals({"print"}))
        return 0;
    if (equals({"microform", "electronic"}))
        return 323;
    if (equals({"computer file"}))
        return 340;
    if (equals({"sound recording"}))
        return 320;
    ZRLogInfo(QStringLiteral("No type for string: %1").arg(canonical));
    return 999;
}

QString srrLastPathComponent(const QString& address)
{
    const QString path = QUrl(address).path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

void srrMakeBook(ZRSearchEngineOperationSRU& operation, ZRPublication& publication)
{
    publication.setType(0);
    publication.setSubtype(0);
    const auto delegate = operation.searchOperationDelegate();
    const QString source = delegate ? delegate->identifier() : QString();
    const QString address = publication.tempURLDict().value(ZRExternalURLSourcePublisher).toString();
    const QString last = address.isEmpty() ? QString() : srrLastPathComponent(address);
    QVariantMap repositories = publication.tempRepositoryDict();
    repositories.insert(source, last.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : last);
    publication.setTempRepositoryDict(repositories);
}

} // namespace

std::shared_ptr<ZRPublication> ZRSearchEngineOperationSRU::parseResultRecordByElements(const ZRXMLElement& record)
{
    if (record.isNull() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    const QString source = delegate ? delegate->identifier() : QString();
    auto publication = ZRPublication::temporaryPublication();
    publication->setQuality(delegate ? delegate->quality() : 0);
    publication->setTempPropertyDict({});
    ZRXMLSubtreeWalk walk(record);
    while (walk.next()) {
        const ZRXMLNode node = walk.node();
        const QString name = node.name().toLower();
        if (name.isEmpty() || !node.isElement())
            continue;
        const QString text = node.stringValue();
        if (!text.isEmpty())
            parseSRUNode(name, text, publication);
    }
    if (publication->tempRepositoryDict().value(source).toString().isEmpty()) {
        QVariantMap repositories = publication->tempRepositoryDict();
        repositories.insert(source, randomRepositoryID());
        publication->setTempRepositoryDict(repositories);
    }
    return finishedPublication(publication);
}

// --- The European Library

std::shared_ptr<ZRPublication> ZRSearchEngineOperationTEL::parseResultRecord(const QVariant& value)
{
    const ZRXMLElement record = value.value<ZRXMLElement>();
    ZRLogInfo(QStringLiteral("%1:parsing record:%2").arg(description(), record.isNull() ? QString() : record.name()));
    return parseResultRecordByElements(record);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationTEL::parseSRUNode(
    const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication)
{
    if (publication)
        srrMapElement(*this, name, value, *publication, true);
    return publication;
}

qint64 ZRSearchEngineOperationTEL::subtypeForTypeString(const QString& text)
{
    return srrSubtype(text, true);
}

// --- Library of Congress

std::shared_ptr<ZRPublication> ZRSearchEngineOperationLibraryOfCongress::parseResultRecord(const QVariant& value)
{
    return parseResultRecordByElements(value.value<ZRXMLElement>());
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationLibraryOfCongress::parseSRUNode(
    const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return publication;
    if (name == u"identifier") {
        // The control number: digits that, perhaps after a hyphen and more,
        // end the address in ".html".
        static const QRegularExpression controlNumber(QStringLiteral("(\\D|^)(\\d+)(?:-.*)?.html$"));
        const QRegularExpressionMatch match = controlNumber.match(value);
        if (match.hasMatch()) {
            const auto delegate = searchOperationDelegate();
            const QString source = delegate ? delegate->identifier() : QString();
            QVariantMap repositories = publication->tempRepositoryDict();
            if (!repositories.value(source).toString().isEmpty())
                return publication;
            const QString number = match.captured(2);
            const QString host = zr::web::configuredValueOr(zr::sru::libraryOfCongressLinkHostKey, QStringLiteral("lccn.loc.gov"));
            QVariantMap urls = publication->tempURLDict();
            urls.insert(ZRRepositoryIDSourceLOC, QStringLiteral("http://%1/%2").arg(host, number));
            publication->setTempURLDict(urls);
            repositories.insert(source, number);
            publication->setTempRepositoryDict(repositories);
        }
    }
    srrMapElement(*this, name, value, *publication, false);
    return publication;
}

qint64 ZRSearchEngineOperationLibraryOfCongress::subtypeForTypeString(const QString& text)
{
    return srrSubtype(text, false);
}

// --- JSTOR

void ZRSearchEngineOperationJSTOR::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record)
{
    if (!publication)
        return;
    const QString host = zr::web::configuredValueOr(zr::sru::jstorStableHostKey, QStringLiteral("www.jstor.org"));
    const QString stable = QStringLiteral("http://%1/stable").arg(host);
    QVariantMap urls = publication->tempURLDict();
    const QString address = urls.value(ZRExternalURLSourcePublisher).toString();
    if (address.startsWith(stable)) {
        urls.remove(ZRExternalURLSourcePublisher);
        urls.insert(ZRRepositoryIDSourceJSTOR, address);
        publication->setTempURLDict(urls);
        QVariantMap repositories = publication->tempRepositoryDict();
        repositories.insert(ZRRepositoryIDSourceJSTOR, srrLastPathComponent(address));
        publication->setTempRepositoryDict(repositories);
    }
    static const QRegularExpression startPage(QStringLiteral("pp. (\\d*)"));
    static const QRegularExpression endPage(QStringLiteral("pp. \\d*-(.*)"));
    ZRXMLSubtreeWalk walk(record);
    while (walk.next()) {
        const ZRXMLNode node = walk.node();
        if (!node.isElement())
            continue;
        const QString name = node.name();
        const QString text = node.stringValue();
        if (name == u"dc:relation") {
            bool afterIssue = false;
            for (const QString& part : text.split(QStringLiteral(", "))) {
                if (part.startsWith(QLatin1String("Vol. "))) {
                    publication->setVolume(part.mid(5));
                    afterIssue = true;
                } else if (part.startsWith(QLatin1String("No. "))) {
                    publication->setNumber(part.mid(4));
                    afterIssue = true;
                } else if (afterIssue) {
                    const QString old = publication->summary();
                    publication->setSummary(old.isEmpty() ? part : old + QStringLiteral(", ") + part);
                } else {
                    QVariantMap bundle = publication->tempBundleDict();
                    const QString old = bundle.value(QStringLiteral("title")).toString();
                    bundle.insert(QStringLiteral("title"), old.isEmpty() ? part : old + QStringLiteral(", ") + part);
                    publication->setTempBundleDict(bundle);
                    afterIssue = false;
                }
            }
        } else if (name == u"dc:coverage") {
            const QRegularExpressionMatch start = startPage.match(text);
            const QRegularExpressionMatch end = endPage.match(text);
            publication->setStartpage(start.hasMatch() ? start.captured(1) : QString());
            publication->setEndpage(end.hasMatch() ? end.captured(1) : QString());
        } else if (name == u"dc:type") {
            if (text == u"BRV")
                publication->setKind(QCoreApplication::translate("ZRSearchEngineOperationJSTOR", "Review"));
            else if (text == u"EDI")
                publication->setKind(QCoreApplication::translate("ZRSearchEngineOperationJSTOR", "Editorial"));
            else if (text == u"NWS")
                publication->setKind(QCoreApplication::translate("ZRSearchEngineOperationJSTOR", "News&Views"));
        }
    }
}

// --- Gutenberg and the Open Content Alliance: every record is a book

void ZRSearchEngineOperationGutenberg::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record)
{
    static_cast<void>(record);
    if (publication)
        srrMakeBook(*this, *publication);
}

void ZRSearchEngineOperationOCA::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record)
{
    static_cast<void>(record);
    if (publication)
        srrMakeBook(*this, *publication);
}
