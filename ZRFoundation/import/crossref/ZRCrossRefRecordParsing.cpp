#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QRegularExpression>
#include <QHash>
#include <QSet>

#include <initializer_list>
#include <utility>
#include <vector>

using namespace zr::import;

namespace {

constexpr qint64 kGeneral = 999;

// The local names of the elements in the record being mapped, so that a
// query for an element the record lacks is answered without running it
// (each XPath evaluation sets up a context of its own, which costs more than
// the search). Set for the duration of parseCrossRefRecord on its thread.
thread_local const QSet<QString>* recordElementNames = nullptr;

class RecordElementNames {
public:
    explicit RecordElementNames(const ZRXMLNode& record)
    {
        collect(record);
        m_previous = std::exchange(recordElementNames, &m_names);
    }
    ~RecordElementNames() { recordElementNames = m_previous; }
    RecordElementNames(const RecordElementNames&) = delete;
    RecordElementNames& operator=(const RecordElementNames&) = delete;

private:
    void collect(const ZRXMLNode& node)
    {
        // Records nest a handful of levels; deeper input is not walked further
        // and its queries simply run. Only elements are walked: the text
        // between them names nothing.
        const ZRXMLElement top = node.toElement();
        if (top.isNull())
            return;
        m_names.reserve(64);
        std::vector<std::pair<ZRXMLElement, int>> pending{{top, 0}};
        while (!pending.empty()) {
            auto [current, depth] = std::move(pending.back());
            pending.pop_back();
            m_names.insert(current.localName());
            if (depth > 64) {
                m_complete = false;
                continue;
            }
            for (ZRXMLElement& child : current.childElements())
                pending.emplace_back(std::move(child), depth + 1);
        }
        if (!m_complete)
            m_names.clear();
    }

    QSet<QString> m_names;
    bool m_complete = true;
    const QSet<QString>* m_previous = nullptr;
};

// The element a plain location path ends in ("isbn" of
// ".//isbn[@media_type=\"print\"]", "contributors" of ".//contributors/node()");
// empty for unions and attribute paths, which always run.
QString lastElementName(const QString& path)
{
    if (path.contains(u'|') || (path.contains(u'@') && !path.contains(u'[')))
        return {};
    static const QRegularExpression last(QStringLiteral("([A-Za-z_][\\w.-]*)(\\[[^\\]]*\\])?(/node\\(\\))?$"));
    const QRegularExpressionMatch match = last.match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A path of this file as text and the element it ends in, worked out once:
// every path is a literal here, so its address names it.
struct Query {
    QString path;
    QString lastElement;
};

const Query& query(const char* path)
{
    thread_local QHash<const char*, Query> known;
    auto found = known.find(path);
    if (found == known.end()) {
        const QString text = QString::fromUtf8(path);
        found = known.insert(path, Query{text, lastElementName(text)});
    }
    return *found;
}

ZRXMLNodeList nodes(const ZRXMLNode& record, const char* path)
{
    const Query& asked = query(path);
    if (recordElementNames && !recordElementNames->isEmpty() && !asked.lastElement.isEmpty()
        && !recordElementNames->contains(asked.lastElement))
        return {};
    // A failing query counts as one that finds nothing.
    return record.nodesForXPath(asked.path);
}

QString firstValue(const ZRXMLNode& record, const char* path)
{
    return zr::firstStringValue(nodes(record, path));
}

QString lastValue(const ZRXMLNode& record, const char* path)
{
    return zr::lastStringValue(nodes(record, path));
}

// The nodes of the first query that finds any.
ZRXMLNodeList firstFound(const ZRXMLNode& record, std::initializer_list<const char*> paths)
{
    for (const char* path : paths)
        if (ZRXMLNodeList found = nodes(record, path); !found.isEmpty())
            return found;
    return {};
}

std::shared_ptr<ZRPublication> publicationOrNew(
    const std::shared_ptr<ZRPublication>& publication, qint64 type, qint64 subtype)
{
    return publication ? publication : ZRPublicationsController::newTemporaryPublicationOfType(type, subtype);
}

// Type and subtype only while the kind is still unknown.
void typeCheck(ZRPublication& publication, qint64 type, qint64 subtype)
{
    if (publication.type() != kGeneral)
        return;
    publication.setType(type);
    publication.setSubtype(subtype);
}

void setType(ZRPublication& publication, qint64 type, qint64 subtype)
{
    publication.setType(type);
    publication.setSubtype(subtype);
}

QVariant bundleValue(const ZRPublication& publication, const char* key)
{
    return temporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key));
}

void setBundleValue(ZRPublication& publication, const char* key, const QVariant& value)
{
    setTemporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key), value);
}

// The ISSN found in the text, unless one with content is already there; true
// when it was stored.
bool setISSN(ZRPublication& publication, const QString& text)
{
    if (zr::hasContent(temporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN)))
        return false;
    const QString issn = issnValue(text);
    if (issn.isNull())
        return false;
    setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
    return true;
}

void appendAuthor(ZRPublication& publication, const char* key, const QVariantMap& name)
{
    QVariantList authors = publication.extensiblePropertyForKey(ZRTempAuthorArrayKey).toList();
    authors.append(QVariantMap{{QLatin1String(key), name}});
    publication.setExtensiblePropertyValue(authors, ZRTempAuthorArrayKey);
}

// A contributor or person node: an element giving a name is appended, any
// other node is logged, except the white space that indents the elements.
void appendContributor(
    ZRPublication& publication, const ZRXMLNode& node, const ZRXMLNode& record, const char* key, const char* warning)
{
    const ZRXMLElement element = node.toElement();
    if (!element) {
        if (node.kind() == ZRXMLNode::Kind::Text && node.stringValue().trimmed().isEmpty())
            return;
        ZRLogWarning(QString::fromUtf8(warning).arg(node.xmlString(), record.xmlString()));
        return;
    }
    if (const QVariantMap name = parsedCrossRefAuthor(element); !name.isEmpty())
        appendAuthor(publication, key, name);
}

std::optional<ZRComposedDate> composedDateOfParts(
    const ZRXMLNode& element, const char* year, const char* month, const char* day)
{
    const QString yearText = firstValue(element, year).trimmed();
    if (yearText.isEmpty())
        return std::nullopt;
    return ZRComposedDate::composedDateWithYear(
        yearText, firstValue(element, month).trimmed(), firstValue(element, day).trimmed());
}

std::optional<ZRComposedDate> dateOfFirstNode(const ZRXMLNodeList& found)
{
    return found.isEmpty() ? std::nullopt : parsedCrossRefComposedDate(found.first());
}

void setPages(ZRPublication& publication, const ZRXMLNode& record)
{
    if (const QString first = firstValue(record, ".//first_page"); !first.isNull())
        publication.setStartpage(first);
    if (const QString last = firstValue(record, ".//last_page"); !last.isNull())
        publication.setEndpage(last);
    if (publication.startpage().isEmpty()) {
        if (const QString other = firstValue(record, ".//other_pages"); !other.isNull()) {
            const QStringList pieces = other.split(u'-');
            publication.setStartpage(pieces.first());
            if (pieces.size() >= 2)
                publication.setEndpage(pieces.at(1));
        }
    }
    if (publication.startpage().isEmpty()) {
        if (const QString article = firstValue(record, ".//item_number[@item_number_type=\"article-number\"]");
            !article.isNull())
            publication.setStartpage(article);
    }
}

void setIdentifiers(ZRPublication& publication, const ZRXMLNode& record)
{
    if (const QString doi = zr::doiValue(lastValue(record, ".//*[not(self::component)]/doi_data/doi")); !doi.isNull())
        publication.setDoi(doi);
    if (const QString resource = lastValue(record, ".//*[not(self::component)]/doi_data/resource"); !resource.isNull())
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, resource);
    const std::pair<const char*, const QString*> properties[] = {
        {".//identifier[@id_type=\"pii\"]", &ZRExternalIDSourcePII},
        {".//identifier[@id_type=\"sici\"]", &ZRExternalIDSourceSICI},
        {".//coden", &ZRExternalIDSourceCODEN},
    };
    for (const auto& [path, key] : properties)
        if (const QString value = firstValue(record, path); !value.isNull())
            setTemporaryValue(publication, ZRTempPropertyDictKey, *key, value);
    if (const QString pdf = firstValue(record, ".//resource[@mime_type=\"application/pdf\"]"); !pdf.isNull()) {
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, pdf);
    } else if (const QString crawled = lastValue(record, ".//*[not(self::component)]/item[@crawler=\"iParadigms\"]/resource");
               !crawled.isNull()) {
        ZRLogInfo(QStringLiteral("Found PDF link in CrossRef data: %1").arg(crawled));
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, crawled);
    }
}

void setContributors(ZRPublication& publication, const ZRXMLNode& record)
{
    const ZRXMLNodeList contributors = firstFound(record,
        {".//conference_paper/contributors/node()", ".//content_item/contributors/node()",
            ".//book_metadata/contributors/node()", ".//book_series_metadata/contributors/node()",
            ".//contributors/node()"});
    for (const ZRXMLNode& node : contributors)
        appendContributor(publication, node, record, "contributors/node", "WARNING: Author element not an XMLElement: %1\n%2");
}

// Every kind found sets the type, so a later row wins over an earlier one.
void setKindOfRecord(ZRPublication& publication, const ZRXMLNode& record)
{
    if (!nodes(record, ".//crossref/journal").isEmpty())
        setType(publication, 400, 400);
    if (!nodes(record, ".//crossref/book").isEmpty()) {
        if (nodes(record, ".//content_item[@component_type=\"chapter\"]").isEmpty()) {
            setType(publication, 0, 0);
        } else {
            setType(publication, -1000, -1000);
            const ZRXMLNodeList title
                = firstFound(record, {".//book/book_metadata/titles/title", ".//book/book_series_metadata/titles/title"});
            if (!title.isEmpty()) {
                const QString bookTitle = zr::firstStringValue(title);
                setBundleValue(publication, "title", bookTitle);
                if (!zr::hasContent(bundleValue(publication, "abbreviation")))
                    setBundleValue(publication, "abbreviation", bookTitle);
            }
        }
    }
    const std::tuple<const char*, qint64, qint64> kinds[] = {
        {".//crossref/conference", 400, 420},
        {".//crossref/dissertation", 0, 10},
        {".//crossref/report-paper", 700, 700},
        {".//crossref/standard", 700, 720},
        {".//crossref/database", 300, 344},
    };
    for (const auto& [path, type, subtype] : kinds)
        if (!nodes(record, path).isEmpty())
            setType(publication, type, subtype);
}

// Edition, component and series numbers, ISBN, publisher, series title and ISSN.
void setBookData(ZRPublication& publication, const ZRXMLNode& record)
{
    if (const ZRXMLNodeList edition = nodes(record, ".//edition_number"); !edition.isEmpty()) {
        publication.setVersion(zr::firstStringValue(edition));
        typeCheck(publication, 0, 0);
    }
    for (const char* path : {".//component_number", ".//series_number"}) {
        if (const ZRXMLNodeList number = nodes(record, path); !number.isEmpty()) {
            if (publication.number().isEmpty())
                publication.setNumber(zr::firstStringValue(number));
            typeCheck(publication, 0, 0);
        }
    }
    if (const ZRXMLNodeList isbn = firstFound(record, {".//isbn[@media_type=\"print\"]", ".//isbn"}); !isbn.isEmpty())
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISBN, zr::firstStringValue(isbn));
    if (const QString publisher = firstValue(record, ".//publisher/publisher_name"); !publisher.isNull())
        publication.setPublisher(publisher);
    if (const QString place = firstValue(record, ".//publisher/publisher_place"); !place.isNull())
        publication.setPlace(place);
    if (const ZRXMLNodeList series = firstFound(record,
            {".//book_metadata/series_metadata/titles/title", ".//book_series_metadata/series_metadata/titles/title"});
        !series.isEmpty() && publication.subtitle().isEmpty())
        setPlainSubtitle(publication, zr::firstStringValue(series));
    if (const ZRXMLNodeList issn = firstFound(record,
            {".//book_metadata/series_metadata/issn[@media_type=\"print\"]",
                ".//book_series_metadata/series_metadata/issn[@media_type=\"print\"]",
                ".//book_metadata/series_metadata/issn", ".//book_series_metadata/series_metadata/issn"});
        !issn.isEmpty())
        setISSN(publication, zr::firstStringValue(issn));
}

// "%1, %2" of the institution and the part, or the part alone.
void appendToInstitution(ZRPublication& publication, const QString& part)
{
    const QString institution = publication.institution();
    publication.setInstitution(institution.isEmpty() ? part : QStringLiteral("%1, %2").arg(institution, part));
}

} // namespace

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    ZRLogInfo(QStringLiteral("Parsing CrossRef record"));
    const RecordElementNames names(record);
    auto publication = publicationOrNew(given, kGeneral, kGeneral);
    ZRPublication& target = *publication;
    target.setMatched(true);
    if (const QString title = lastValue(record, ".//*[not(self::component)]/titles/title"); !title.isNull())
        setPlainTitle(target, title);
    if (const QString subtitle = lastValue(record, ".//*[not(self::component)]/titles/subtitle"); !subtitle.isNull())
        setPlainSubtitle(target, subtitle);
    if (const QString original = lastValue(record, ".//original_language_title"); !original.isNull())
        setPlainSubtitle(target, original);
    parseCrossRefJournalInfoFromRecord(record, publication);
    setPages(target, record);
    if (const auto date = dateOfFirstNode(firstFound(record,
            {".//publication_date[@media_type=\"online\"]", ".//publication_date[@media_type=\"print\"]",
                ".//publication_date[@media_type=\"other\"]"})))
        target.setComposedPublicationDate(date);
    if (const QString volume = firstValue(record, ".//volume"); !volume.isNull())
        target.setVolume(volume);
    if (const ZRXMLNodeList issue = nodes(record, ".//issue"); !issue.isEmpty()) {
        target.setNumber(zr::firstStringValue(issue));
        typeCheck(target, 400, 400);
    }
    setIdentifiers(target, record);
    setContributors(target, record);
    setKindOfRecord(target, record);
    setBookData(target, record);
    parseCrossRefConferenceInfoFromRecord(record, publication);
    if (const QString series = firstValue(record, ".//series_metadata/titles/title");
        !series.isNull() && target.subtitle().isEmpty())
        setPlainSubtitle(target, series);
    parseCrossRefDissertationInfoFromRecord(record, publication);
    parseCrossRefDatabaseInfoFromRecord(record, publication);
    parseCrossRefInstitutionInfoFromRecord(record, publication);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefJournalInfoFromRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    auto publication = publicationOrNew(given, 400, 400);
    ZRPublication& target = *publication;
    if (const ZRXMLNodeList full = nodes(record, ".//journal_metadata/full_title"); !full.isEmpty()) {
        const QString title = zr::firstStringValue(full);
        setBundleValue(target, "title", title);
        if (!bundleValue(target, "abbreviation").isValid())
            setBundleValue(target, "abbreviation", title);
        typeCheck(target, 400, 400);
    }
    if (const ZRXMLNodeList abbreviated = nodes(record, ".//journal_metadata/abbrev_title"); !abbreviated.isEmpty()) {
        const QString abbreviation = zr::firstStringValue(abbreviated);
        setBundleValue(target, "abbreviation", abbreviation);
        if (!bundleValue(target, "title").isValid())
            setBundleValue(target, "title", abbreviation);
        typeCheck(target, 400, 400);
    }
    if (const ZRXMLNodeList journal = nodes(record, ".//journal_metadata"); !journal.isEmpty())
        if (const auto language = journal.first().toElement().stringValueForAttributeName(QStringLiteral("language")))
            target.setStandardizedLanguage(*language);
    if (const ZRXMLNodeList issn
        = firstFound(record, {".//journal_metadata/issn[@media_type=\"print\"]", ".//journal_metadata/issn"});
        !issn.isEmpty() && setISSN(target, zr::firstStringValue(issn)))
        typeCheck(target, 400, 400);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefConferenceInfoFromRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    auto publication = publicationOrNew(given, 400, 420);
    ZRPublication& target = *publication;
    // Name and acronym stand in for each other when only one is given.
    const std::tuple<const char*, const char*, const char*> names[] = {
        {".//event_metadata/conference_name", "title", "abbreviation"},
        {".//event_metadata/conference_acronym", "abbreviation", "title"},
    };
    for (const auto& [path, key, standIn] : names) {
        if (const ZRXMLNodeList found = nodes(record, path); !found.isEmpty()) {
            const QString value = zr::firstStringValue(found);
            setBundleValue(target, key, value);
            if (!bundleValue(target, standIn).isValid())
                setBundleValue(target, standIn, value);
            typeCheck(target, 400, 420);
        }
    }
    const std::pair<const char*, const char*> fields[] = {
        {".//event_metadata/conference_theme", "subtitle"},
        {".//event_metadata/conference_sponsor", "publisher"},
        {".//event_metadata/conference_number", "number"},
        {".//event_metadata/conference_location", "place"},
    };
    for (const auto& [path, key] : fields) {
        if (const ZRXMLNodeList found = nodes(record, path); !found.isEmpty()) {
            setBundleValue(target, key, zr::firstStringValue(found));
            typeCheck(target, 400, 420);
        }
    }
    if (const ZRXMLNodeList dates = nodes(record, ".//event_metadata/conference_date"); !dates.isEmpty()) {
        // The conference's first day dates the proceedings; its last day, when
        // the element gives one, is kept as the revision date.
        if (const auto start = parsedCrossRefConferenceStartComposedDate(dates.first()))
            setBundleValue(target, "publication_date", start->stringCode());
        if (const auto end = parsedCrossRefConferenceEndComposedDate(dates.first()))
            setBundleValue(target, "revision_date", end->stringCode());
        typeCheck(target, 400, 420);
    }
    if (const QString proceedings = firstValue(record, ".//proceedings_title");
        !proceedings.isNull() && target.title().isEmpty())
        setPlainTitle(target, proceedings);
    if (const QString publisher = firstValue(record, ".//proceedings_metadata/publisher");
        !publisher.isNull() && target.publisher().isEmpty())
        target.setPublisher(publisher);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefDissertationInfoFromRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    auto publication = publicationOrNew(given, 0, 10);
    ZRPublication& target = *publication;
    if (const auto approved = dateOfFirstNode(nodes(record, ".//dissertation/approval_date"))) {
        target.setComposedPublicationDate(approved);
        typeCheck(target, 0, 10);
    }
    if (const ZRXMLNodeList person = nodes(record, ".//dissertation/person_name"); !person.isEmpty())
        appendContributor(target, person.first(), record, "dissertation/person_name",
            "WARNING: Person element not an XMLElement: %1\n%2");
    if (const QString institution = firstValue(record, ".//dissertation/institution"); !institution.isNull())
        target.setInstitution(institution);
    if (const QString degree = firstValue(record, ".//dissertation/degree"); !degree.isNull())
        target.setVolume(degree);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefDatabaseInfoFromRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    auto publication = publicationOrNew(given, 300, 344);
    ZRPublication& target = *publication;
    if (const QString description = firstValue(record, ".//database_metadata/description"); !description.isNull())
        target.setSummary(description);
    if (const QString institution = firstValue(record, ".//database_metadata/institution"); !institution.isNull())
        target.setInstitution(institution);
    if (const auto created = dateOfFirstNode(nodes(record, ".//database_metadata/database_date/creation_date")))
        target.setComposedSubmissionDate(created);
    if (const auto published = dateOfFirstNode(nodes(record, ".//database_metadata/database_date/publication_date"));
        published && target.publication_date().isEmpty()) {
        target.setComposedPublicationDate(published);
        typeCheck(target, 300, 344);
    }
    if (const auto updated = dateOfFirstNode(nodes(record, ".//database_metadata/database_date/update_date")))
        target.setComposedRevisionDate(updated);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefInstitutionInfoFromRecord(
    const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& given)
{
    if (!record)
        return nullptr;
    auto publication = publicationOrNew(given, kGeneral, kGeneral);
    ZRPublication& target = *publication;
    if (const QString name = firstValue(record, ".//institution_name"); !name.isNull())
        target.setInstitution(name);
    if (const QString acronym = firstValue(record, ".//institution_acronym");
        !acronym.isNull() && target.institution().isEmpty())
        target.setInstitution(acronym);
    for (const char* path : {".//institution_department", ".//institution_place"})
        if (const QString part = firstValue(record, path); !part.isNull())
            appendToInstitution(target, part);
    return publication;
}

namespace zr::import {

QVariantMap parsedCrossRefAuthor(const ZRXMLElement& element)
{
    QVariantMap name;
    const auto put = [&name](const QString& key, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty())
            name.insert(key, value->trimmed());
    };
    if (element.localName() == QLatin1String("organization")) {
        put(ZRLastNameKey, element.stringValue());
        if (!name.isEmpty())
            name.insert(ZRInstitutionalKey, true);
    } else {
        put(ZRLastNameKey, element.childElementText(QStringLiteral("surname")));
        put(ZRFirstNameKey, element.childElementText(QStringLiteral("given_name")));
        put(ZRSuffixKey, element.childElementText(QStringLiteral("suffix")));
        put(QStringLiteral("affiliation"), element.childElementText(QStringLiteral("affiliation")));
    }
    if (!name.contains(ZRLastNameKey))
        return {};
    put(QStringLiteral("sequence"), element.stringValueForAttributeName(QStringLiteral("sequence")));
    put(QStringLiteral("role"), element.stringValueForAttributeName(QStringLiteral("contributor_role")));
    return name;
}

std::optional<ZRComposedDate> parsedCrossRefComposedDate(const ZRXMLNode& element)
{
    return composedDateOfParts(element, ".//year", ".//month", ".//day");
}

std::optional<ZRComposedDate> parsedCrossRefConferenceStartComposedDate(const ZRXMLNode& element)
{
    // Attributes in CrossRef's schema; elements in older deposits.
    return composedDateOfParts(element, "@start_year | .//start_year", "@start_month | .//start_month",
        "@start_day | .//start_day");
}

std::optional<ZRComposedDate> parsedCrossRefConferenceEndComposedDate(const ZRXMLNode& element)
{
    return composedDateOfParts(
        element, "@end_year | .//end_year", "@end_month | .//end_month", "@end_day | .//end_day");
}

} // namespace zr::import
