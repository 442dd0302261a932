/*
 * Fills a publication from one BibTeX entry, given as a map of field names to texts. The plain
 * fields go first, the arXiv rule closes them, and a table row chosen by the entry type then sets
 * the type and runs one step that relies on the title already being there. What belongs to the
 * journal or book, and identifiers, links, names and keywords, is stored under temporary keys on
 * the publication. Apart from that, the code merges cross-referenced entries into those that refer
 * to them, strips braces from texts and splits keyword lists. The arXiv settings are the one state
 * shared between calls, behind a mutex.
 */
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <mutex>

using namespace zr::import;

namespace {

// The first argument is the context under which a translation is looked up; a text moved to
// another context loses its translations.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRBibTeXRecordParsing", text);
}

// The mutex and the setting it guards are built on first use, so neither depends on the order in
// which static objects start. Take the lock before touching repositorySetting().
std::mutex& repositoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

ZRArXivRepository& repositorySetting()
{
    static ZRArXivRepository repository;
    return repository;
}

// What a type step does besides setting type and subtype.
enum class Step { Journal, Book, InBook, InCollection, InProceedings, Proceedings, MasterThesis, PhDThesis,
    TechReport, Nothing };

// One entry type with the codes it sets and the extra step it runs; the rows are compared by
// exact, case-sensitive name.
struct TypeRow {
    const char* entryType;
    Step step;
    qint64 type;
    qint64 subtype;
};

// The array size has to match the number of rows. With too few rows the rest would be zeroed, and
// a null name compares equal to an empty entry type, so an entry without a type would match it.
constexpr std::array<TypeRow, 22> typeRows{{
    {"article", Step::Journal, 400, 400},
    {"techreport", Step::TechReport, 700, 701},
    {"book", Step::Book, 0, 0},
    {"booklet", Step::Book, 0, 1},
    {"commented", Step::Journal, 400, 400},
    {"conference", Step::Proceedings, 400, 420},
    {"electronic", Step::Nothing, 400, 403},
    {"inbook", Step::InBook, -1000, -1000},
    {"incollection", Step::InCollection, -1000, -1000},
    {"inproceedings", Step::InProceedings, 400, 420},
    {"manual", Step::Nothing, 700, 710},
    {"mastersthesis", Step::MasterThesis, 0, 10},
    {"periodical", Step::Journal, 400, 401},
    {"phdthesis", Step::PhDThesis, 0, 10},
    {"jurthesis", Step::PhDThesis, 0, 10},
    {"misc", Step::Nothing, 700, 700},
    {"proceedings", Step::Proceedings, 400, 420},
    {"webpage", Step::Nothing, 400, 403},
    {"www", Step::Nothing, 400, 403},
    {"url", Step::Nothing, 400, 403},
    {"online", Step::Nothing, 400, 403},
    {"unpublished", Step::Nothing, 400, 410},
}};

// A missing field reads as an empty string, so callers that must tell missing from empty ask the
// map itself.
QString field(const QVariantMap& entry, const char* name)
{
    return entry.value(QLatin1String(name)).toString();
}

// The first of the two fields that is present.
QString fieldOr(const QVariantMap& entry, const char* name, const char* fallback)
{
    // Presence decides and not content: a first field that is there but empty still hides the
    // fallback.
    const QString key = QLatin1String(name);
    return entry.contains(key) ? entry.value(key).toString() : field(entry, fallback);
}

bool hasBundleValue(const ZRPublication& publication, const QString& key)
{
    return temporaryValue(publication, ZRTempBundleDictKey, key).isValid();
}

void setBundleValue(ZRPublication& publication, const char* key, const QString& value)
{
    setTemporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key), value);
}

void appendList(ZRPublication& publication, const QString& listKey, const QVariant& entry)
{
    // The list is read as a copy, so it has to be stored again after the append. A property not
    // set yet reads as an empty list.
    QVariantList list = publication.extensiblePropertyForKey(listKey).toList();
    list.append(entry);
    publication.setExtensiblePropertyValue(list, listKey);
}

// Each call appends one map with a single key, which keeps authors and editors apart although they
// share one list.
void appendNames(ZRPublication& publication, const char* key, const QString& text)
{
    QVariantList names;
    for (const QVariantMap& name : zr::parsedNames(text))
        names.append(name);
    appendList(publication, ZRTempAuthorArrayKey, QVariantMap{{QLatin1String(key), names}});
}

// A value written as "\url{...}" is the publisher's web address; any other
// goes where the row puts it.
bool setURLCommand(ZRPublication& publication, const QString& value)
{
    if (!value.startsWith(QLatin1String("\\url{")))
        return false;
    // True tells the caller that the value is used up, so it does not store it a second time as
    // notes or publisher.
    setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, stringByRemovingCurlyBraces(value));
    return true;
}

// The text after the first "file://localhost", percent escapes decoded as
// UTF-8; the whole text without that prefix, nothing when it ends the text.
QString localFilePath(const QString& value)
{
    static const QString prefix = QStringLiteral("file://localhost");
    QString text = value;
    if (const qsizetype at = value.indexOf(prefix); at >= 0)
        text = value.mid(at + prefix.size());
    if (text.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString pubMedIdentifier(const QString& value)
{
    static const QString label = QStringLiteral("PMID:");
    if (!value.startsWith(label))
        return value;
    // "PMID: 123" and "PMID:123" both give "123"; a text without the label is passed through as it
    // is.
    QString identifier = value.mid(label.size());
    if (identifier.startsWith(u' '))
        identifier.remove(0, 1);
    return identifier;
}

void applyArXivRule(const QVariantMap& entry, ZRPublication& publication)
{
    // Both conditions are needed: an eprint with content, and an archiveprefix that contains
    // "arXiv" in any case. Other archives leave the publication untouched.
    const QString eprint = field(entry, "eprint");
    if (!zr::hasContent(eprint)
        || !zr::zr_localizedCaseInsensitiveContainsString(field(entry, "archiveprefix"), QStringLiteral("arXiv")))
        return;
    // The copy is taken once, so the site name and home page used below belong together even if
    // the setting is replaced meanwhile.
    const ZRArXivRepository repository = ZRBibTeXRecordParsing::arXivRepository();
    // The subject class stands in for the volume, but gives way to a volume the publication
    // already has.
    if (entry.contains(QStringLiteral("primaryclass")) && publication.volume().isEmpty())
        publication.setVolume(field(entry, "primaryclass"));
    // The title stands for the whole group: when the bundle has one, none of the repository's own
    // details are written. The type step runs after this and sets the title again when the entry
    // names a journal.
    if (!hasBundleValue(publication, QStringLiteral("title"))) {
        setBundleValue(publication, "title", repository.siteName);
        setBundleValue(publication, "abbreviation", QStringLiteral("arXiv"));
        setBundleValue(publication, "publisher", QStringLiteral("Cornell University Library"));
        setBundleValue(publication, "summary",
            QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                           "Quantitative Finance and Statistics"));
        setBundleValue(publication, "url", repository.homePage);
    }
    // The slash comes from here: a homePage that ends in one would give a doubled slash before
    // "abs".
    setTemporaryValue(publication, ZRTempURLDictKey, ZRRepositoryIDSourceARXIV,
        repository.homePage + QStringLiteral("/abs/") + eprint);
    setTemporaryValue(publication, ZRTempRepositoryDictKey, ZRRepositoryIDSourceARXIV, eprint);
}

void applyJournal(const QVariantMap& entry, ZRPublication& publication)
{
    const QString fullName = stringByRemovingCurlyBraces(fieldOr(entry, "journal-full", "fjournal"));
    // biblatex names the journal "journaltitle", and its short title
    // "shortjournal".
    const QString journal = stringByRemovingCurlyBraces(fieldOr(entry, "journal", "journaltitle"));
    const QString shortTitle = stringByRemovingCurlyBraces(field(entry, "shortjournal"));
    // With no full name but both other texts, "journal" is the long title and "shortjournal" the
    // abbreviation. In the cases below "journal" counts as the abbreviation, and shortjournal is
    // not used.
    if (fullName.isEmpty() && !journal.isEmpty() && !shortTitle.isEmpty()) {
        setBundleValue(publication, "title", journal);
        setBundleValue(publication, "abbreviation", shortTitle);
        return;
    }
    const QString abbreviation = journal;
    if (fullName.isEmpty() && abbreviation.isEmpty())
        return;
    if (!fullName.isEmpty()) {
        setBundleValue(publication, "title", fullName);
        if (!abbreviation.isEmpty())
            setBundleValue(publication, "abbreviation", abbreviation);
    } else {
        // A journal name that stands alone serves as title here and as abbreviation below, unless
        // the bundle has an abbreviation already.
        setBundleValue(publication, "title", abbreviation);
    }
    if (!hasBundleValue(publication, QStringLiteral("abbreviation")))
        setBundleValue(publication, "abbreviation", abbreviation);
}

// The rest of a date text beyond the date the record holds goes to its status,
// the one free text about its publication, unless that says something already.
void keepRestOfDate(ZRPublication& publication, const QString& rest)
{
    // The first text to arrive stays, so the order of the calls decides: a remark from the date or
    // year goes before "pubstate".
    if (!rest.isEmpty() && publication.status().isEmpty())
        publication.setStatus(rest);
}

// A year field: a plain year as the date's year; of any other text ("1991--1992",
// "1989--", "1994 (to appear)") the first year, the text of a range whole and
// a remark beside the year as the status.
void setBibTeXYear(ZRPublication& publication, const QString& text)
{
    // The whole text is tried first; a year that is still empty afterwards means that it was not
    // taken as a plain year.
    publication.setYear(text);
    if (!publication.year().isEmpty())
        return;
    // Three or four digits with no digit on either side: "c. 850" gives 850, while a run such as
    // "19910412" gives nothing, as no part of it stands alone.
    static const QRegularExpression firstYear(QStringLiteral("(?<![0-9])([0-9]{3,4})(?![0-9])"));
    const QRegularExpressionMatch match = firstYear.match(text);
    if (!match.hasMatch()) {
        // No year in it ("19xx", "in press"): no date, and the text is kept.
        if (const auto date = publication.composedPublicationDate();
            date && date->stringCode() == ZRComposedDate::composedDateWithDateComponents().stringCode())
            publication.setComposedPublicationDate(std::nullopt);
        keepRestOfDate(publication, text.simplified());
        return;
    }
    publication.setYear(match.captured(1));
    if (publication.year().isEmpty())
        return;
    // A dash of any of these kinds, or a slash, right after the year makes the text a range. For
    // "1991--1992" the rest is "--1992", so the year is 1991 and the status "1991--1992".
    static const QRegularExpression rangeAfter(QStringLiteral("^\\s*[-\u2010-\u2015/]"));
    const QString after = text.mid(match.capturedEnd(1));
    if (rangeAfter.match(after).hasMatch()) {
        keepRestOfDate(publication, text.simplified());
        return;
    }
    // "1994 (to appear)" leaves "(to appear)" once the year is cut out, and the loop below takes
    // off the parentheses: the status is "to appear". A plain year leaves nothing, and
    // keepRestOfDate ignores an empty rest.
    QString remark = (text.left(match.capturedStart(1)) + u' ' + after).simplified();
    while (remark.startsWith(u'(') && remark.endsWith(u')'))
        remark = remark.mid(1, remark.size() - 2).trimmed();
    keepRestOfDate(publication, remark);
}

// A biblatex "date": ISO 8601 "yyyy", "yyyy-MM" or "yyyy-MM-dd" (a year of
// four digits, so that other programs' "15/05/84" is no date), the start of
// a range "start/end" (either side may be open, ".." or empty), with the
// marks of uncertain and approximate dates ("?", "~", "%") after a part. The
// start is the date; a range is kept whole as the status. False when no
// start year can be read.
bool setBibTeXDate(ZRPublication& publication, const QString& text)
{
    // The groups are year, month, day and the range's second half with its slash. A time after "T"
    // is matched and dropped; anything else left over makes the whole text fail, and the caller
    // falls back to the year field.
    static const QRegularExpression isoDate(
        QStringLiteral("^\\s*(-?[0-9]{4})[?~%]*(?:-([0-9]{2})[?~%]*(?:-([0-9]{2})[?~%]*)?)?"
                       "(?:T[0-9:.Z+-]*)?\\s*(/.*)?$"));
    const QRegularExpressionMatch match = isoDate.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern lets "0000" through, so the year zero is turned away here.
    const qint64 year = match.captured(1).toLongLong();
    if (year == 0)
        return false;
    ZRComposedDate::Components components{.year = year};
    if (!match.captured(2).isEmpty()) {
        const qint64 month = match.captured(2).toLongLong();
        // Months 21 to 24 are the seasons of ISO 8601-2: the year alone.
        if (month >= 1 && month <= 12) {
            // The day is read inside the month's branch, so it is not kept without a usable month:
            // "2010-21" becomes 2010 alone. A missing day reads as 0 and fails the range test.
            components.month = month;
            if (const qint64 day = match.captured(3).toLongLong(); day >= 1 && day <= 31)
                components.day = day;
        }
    }
    publication.setComposedPublicationDate(ZRComposedDate::composedDateWithDateComponents(components));
    if (publication.year().isEmpty())
        return false;
    // mid(1) drops the slash. "2010-05/2012" gives May 2010 with the whole text as status, whereas
    // "2010/.." and "2010/" have no end worth keeping and leave the status alone.
    if (const QString end = match.captured(4).mid(1).trimmed(); !end.isEmpty() && end != QLatin1String(".."))
        keepRestOfDate(publication, text.trimmed());
    return true;
}

// Runs after the plain fields: several cases use the booktitle as title just when the entry
// brought no title of its own, which an earlier call could not tell.
void applyStep(Step step, const QVariantMap& entry, ZRPublication& publication)
{
    const QString booktitle = field(entry, "booktitle");
    const QString chapter = field(entry, "chapter");
    switch (step) {
    case Step::Journal:
        applyJournal(entry, publication);
        break;
    case Step::Book:
        // The booktitle fills the first gap, title and then subtitle; with both taken it is
        // dropped.
        if (zr::hasContent(booktitle)) {
            const QString text = stringByRemovingCurlyBraces(booktitle);
            if (publication.title().isEmpty())
                publication.setHtmlTitle(text);
            else if (publication.subtitle().isEmpty())
                publication.setHtmlSubtitle(text);
        }
        break;
    case Step::InBook:
    case Step::InCollection:
        if (zr::hasContent(chapter)) {
            publication.setNumber(chapter);
            // The two steps differ here alone: an inbook entry without a title is named after its
            // chapter, an incollection entry stays untitled.
            if (step == Step::InBook && publication.title().isEmpty())
                setPlainTitle(publication, localized("Chapter %1").arg(chapter));
        }
        if (zr::hasContent(booktitle))
            setBundleValue(publication, "booktitle", stringByRemovingCurlyBraces(booktitle));
        break;
    case Step::InProceedings:
        if (zr::hasContent(booktitle)) {
            setBundleValue(publication, "booktitle", stringByRemovingCurlyBraces(booktitle));
            if (publication.title().isEmpty())
                publication.setHtmlTitle(stringByRemovingCurlyBraces(booktitle));
        }
        break;
    case Step::Proceedings:
        if (zr::hasContent(booktitle)) {
            // The title is filled before the bundle, and without a booktitle the exchange goes the
            // other way: the publication's title then names the bundle too.
            if (publication.title().isEmpty())
                publication.setHtmlTitle(stringByRemovingCurlyBraces(booktitle));
            setBundleValue(publication, "title", booktitle);
        } else if (!publication.title().isEmpty()) {
            setBundleValue(publication, "title", publication.title());
        }
        break;
    case Step::MasterThesis:
    case Step::PhDThesis:
        // This comes after the publisher field was stored, so a school replaces it.
        if (const QString school = stringByRemovingCurlyBraces(field(entry, "school")); !school.isEmpty())
            publication.setPublisher(school);
        publication.setKind(step == Step::MasterThesis ? localized("Masters Thesis") : localized("Doctoral Thesis"));
        break;
    case Step::TechReport:
        publication.setPublisher(field(entry, "institution"));
        publication.setKind(stringByRemovingCurlyBraces(field(entry, "type")));
        break;
    case Step::Nothing:
        break;
    }
}

} // namespace

ZRArXivRepository ZRBibTeXRecordParsing::arXivRepository()
{
    // The copy is returned while the lock is held, so a caller never sees a half-written setting
    // and needs no lock of its own.
    const std::lock_guard lock(repositoryMutex());
    return repositorySetting();
}

void ZRBibTeXRecordParsing::setArXivRepository(const ZRArXivRepository& repository)
{
    const std::lock_guard lock(repositoryMutex());
    repositorySetting() = repository;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecord(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    // The two halves below dereference their publication without a test, so they are given the
    // result of publicationToFill and not the argument. Fields come before the entry type because
    // the type steps look at the title.
    const std::shared_ptr<ZRPublication> filled = publicationToFill(publication);
    parseBibTeXRecordFields(entry, filled);
    return parseBibTeXRecordEntryType(entry, filled);
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecordEntryType(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    const QString entryType = field(entry, "entrytype");
    const TypeRow* chosen = nullptr;
    for (const TypeRow& row : typeRows) {
        if (entryType == QLatin1String(row.entryType)) {
            chosen = &row;
            break;
        }
    }
    // An unknown entry type leaves type and subtype as they were, and no step runs; the fields
    // stored before stay.
    if (!chosen)
        return publication;
    publication->setType(chosen->type);
    publication->setSubtype(chosen->subtype);
    // biblatex tells a magazine's or newspaper's article by its entrysubtype.
    if (chosen->subtype == 400) {
        const QString kind = field(entry, "entrysubtype").trimmed().toLower();
        if (kind == QLatin1String("magazine"))
            publication->setSubtype(401);
        else if (kind == QLatin1String("newspaper"))
            publication->setSubtype(402);
    }
    applyStep(chosen->step, entry, *publication);
    return publication;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXMPRecord(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    static_cast<void>(entry);
    return publication;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecordFields(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    // The order of the blocks below matters where several fields share a target: a later one
    // replaces, extends or gives way to an earlier one. Fields without content are passed over, so
    // they do not clear what the publication already holds.
    ZRPublication& target = *publication;
    auto value = [&entry](const char* name) { return field(entry, name); };
    auto has = [&entry](const char* name) { return zr::hasContent(field(entry, name)); };

    if (has("citekey"))
        target.setCitekey(value("citekey"));
    if (has("address"))
        target.setPlace(stringByRemovingCurlyBraces(value("address")));
    if (has("author"))
        appendNames(target, "citation_authors", value("author"));
    if (const QString note = fieldOr(entry, "note", "notes"); zr::hasContent(note) && !setURLCommand(target, note))
        target.setNotes(stringByRemovingCurlyBraces(note));
    if (has("number"))
        target.setNumber(value("number"));
    if (has("pages"))
        target.setPages(value("pages"));
    if (has("title"))
        target.setHtmlTitle(stringByRemovingCurlyBraces(value("title")));
    if (const QString series = fieldOr(entry, "series", "volumetitle"); zr::hasContent(series))
        target.setHtmlSubtitle(stringByRemovingCurlyBraces(series));
    if (has("volume"))
        target.setVolume(value("volume"));
    // A biblatex date stands for year and month together.
    if (!(has("date") && setBibTeXDate(target, value("date")))) {
        // Reached as well when there is a date field that could not be read, so that year and
        // month still count.
        if (has("year"))
            setBibTeXYear(target, value("year"));
        if (has("month"))
            setMonthOfDatedPublication(target, value("month"));
    }
    // biblatex's state of publication ("in press"), unless the year said it.
    if (has("pubstate"))
        keepRestOfDate(target, value("pubstate"));
    if (has("affiliation"))
        target.setInstitution(value("affiliation"));
    if (has("abstract"))
        target.setSummary(stringByRemovingCurlyBraces(value("abstract")));
    if (has("isbn"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISBN, value("isbn"));
    if (has("issn"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, value("issn"));
    if (has("keywords")) {
        // New keywords are added to those already waiting in the list, not put in their place.
        QVariantList keywords = target.extensiblePropertyForKey(ZRTempKeywordArrayKey).toList();
        for (const QString& name : bibTeXKeywordNames(value("keywords")))
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
        target.setExtensiblePropertyValue(keywords, ZRTempKeywordArrayKey);
    }
    // Stored before the publisher field, which replaces it when the entry has both.
    if (has("howpublished") && !setURLCommand(target, value("howpublished")))
        target.setPublisher(value("howpublished"));
    if (has("language"))
        target.setStandardizedLanguage(value("language"));
    if (has("editor"))
        appendNames(target, "citation_editor", value("editor"));
    if (has("publisher"))
        target.setPublisher(stringByRemovingCurlyBraces(value("publisher")));
    if (const QString edition = fieldOr(entry, "edition", "version"); zr::hasContent(edition))
        target.setVersion(edition);
    // Here content decides, unlike in fieldOr: an empty url still lets bdsk-url-1 through. It
    // comes after note and howpublished, which write to the same key.
    if (const QString url = has("url") ? value("url") : value("bdsk-url-1"); zr::hasContent(url))
        setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, stringByRemovingCurlyBraces(url));
    if (has("date-modified"))
        target.setComposedRevisionDate(composedDateWithNumericFormat(value("date-modified"), QStringLiteral("MM/dd/yyyy")));
    for (const char* name : {"local-url", "local_url", "adsurl"}) {
        if (!entry.contains(QLatin1String(name)))
            continue;
        if (const QString path = localFilePath(value(name)); !path.isEmpty())
            setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("path"), path);
        // The first of these names the entry contains settles the matter, even when its text
        // yields no path; the later ones are not tried.
        break;
    }
    if (has("doi"))
        target.setDoi(value("doi"));
    if (has("pii"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourcePII, value("pii"));
    if (const QString pmid = fieldOr(entry, "pmid", "lccn"); zr::hasContent(pmid))
        setTemporaryValue(target, ZRTempRepositoryDictKey, ZRRepositoryIDSourcePUBMED, pubMedIdentifier(pmid));
    // The presence of the field is enough, its text is not looked at; the moment of the import is
    // stored.
    if (entry.contains(QStringLiteral("read")))
        target.setLastread_date(QDateTime::currentDateTimeUtc());
    // A rating of "7" is cut to 5, and a text without a leading number counts as 0.
    if (entry.contains(QStringLiteral("rating")))
        target.setRating(std::clamp<qint64>(leadingNumber(value("rating")).value_or(0), 0, 5));
    // Has to follow the note, as it is added behind it: "a" and "b" give "a b".
    if (has("annote")) {
        const QString notes = target.notes();
        target.setNotes(notes.isEmpty() ? value("annote") : notes + u' ' + value("annote"));
    }
    // Has to follow the affiliation, before which it is put: organization "MIT" and affiliation
    // "Lab" give "MIT Lab".
    if (has("organization")) {
        const QString institution = target.institution();
        target.setInstitution(institution.isEmpty()
                ? value("organization")
                : stringByRemovingCurlyBraces(value("organization")) + u' ' + institution);
    }
    // Comes last because it gives way to a volume set above.
    applyArXivRule(entry, target);
    return publication;
}

namespace zr::import {

namespace {

// True for a text such as "x\Dash": the loop goes back over ASCII letters, and at least one letter
// with a backslash right before it is needed. Both "Dash" and a lone backslash give false.
bool endsWithCommandName(const QString& text)
{
    qsizetype at = text.size();
    while (at > 0 && text.at(at - 1).unicode() < 128 && text.at(at - 1).isLetter())
        --at;
    return at < text.size() && at > 0 && text.at(at - 1) == u'\\';
}

} // namespace

// Goes through the text once and drops grouping braces, while the arguments of commands it does
// not know are copied with theirs. "{The} \emph{big} \pkg{a{b}}" becomes "The big \pkg{a{b}}".
// Spaces at both ends go too.
QString stringByRemovingCurlyBraces(const QString& text)
{
    // The text commands whose argument is plain text; any other command the
    // TeX decoder left in the text keeps its braced argument, braces and all,
    // so that "\pkg{name}" never runs together into "\pkgname".
    static const QSet<QString> textCommands{QStringLiteral("textln"), QStringLiteral("textit"),
        QStringLiteral("textbf"), QStringLiteral("textsl"), QStringLiteral("textsc"), QStringLiteral("textsf"),
        QStringLiteral("texttt"), QStringLiteral("textsubscript"), QStringLiteral("textsuperscript"),
        QStringLiteral("emph"), QStringLiteral("it"), QStringLiteral("em"), QStringLiteral("urllink"),
        QStringLiteral("url")};
    QString result;
    result.reserve(text.size());
    // The depth inside kept arguments; their braces are written out.
    qsizetype kept = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'\\' && at + 1 < text.size()) {
            const QChar next = text.at(at + 1);
            // An escaped percent or dollar sign becomes the bare sign, inside kept arguments as
            // well.
            if (next == u'%' || next == u'$') {
                result.append(next);
                ++at;
                continue;
            }
            qsizetype end = at + 1;
            while (end < text.size() && text.at(end).isLetter())
                ++end;
            if (end > at + 1 && end < text.size() && text.at(end) == u'{') {
                const QString name = text.mid(at + 1, end - at - 1);
                // Inside a kept argument even a text command stays as written, so "\pkg{\emph{a}}"
                // comes out unchanged.
                if (kept == 0 && textCommands.contains(name)) {
                    // The index now stands on the opening brace, and the loop's own step passes
                    // it. The closing brace is dropped later like any other grouping brace.
                    at = end;
                    continue;
                }
                // The copy includes the opening brace, which is why the depth goes up here and not
                // in the brace branch below.
                result.append(QStringView(text).mid(at, end - at + 1));
                ++kept;
                at = end;
                continue;
            }
        }
        if (kept > 0 && (character == u'{' || character == u'}')) {
            // Nested braces are counted, so the argument ends at its own closing brace; that brace
            // is written out before the normal dropping resumes.
            kept += character == u'{' ? 1 : -1;
            result.append(character);
            continue;
        }
        // No kept argument is open here, so the brace goes. In "{\Dash}the" the closing brace
        // becomes "{}", giving "\Dash{}the"; without it the name would read "\Dashthe".
        if (character == u'{' || character == u'}') {
            // A command name its group ended ("\Dash}the") keeps its end.
            if (at + 1 < text.size() && (text.at(at + 1).isLetter() || text.at(at + 1).isSpace())
                && endsWithCommandName(result))
                result.append(QStringLiteral("{}"));
            continue;
        }
        result.append(character);
    }
    return result.trimmed();
}

namespace {

// Chains of references longer than this are cut: no real file nests deeper,
// and a hostile one cannot make the work grow with its length.
constexpr int maximumReferenceDepth = 8;

// Fields that belong to the entry that writes them and are never taken from
// another.
bool isOwnField(const QString& name)
{
    // With crossref and xdata in this set, a parent's references are not passed on; what they lead
    // to was merged into the parent when it was resolved.
    static const QSet<QString> own{QStringLiteral("entrytype"), QStringLiteral("citekey"), QStringLiteral("crossref"),
        QStringLiteral("xdata"), QStringLiteral("xref"), QStringLiteral("ids"), QStringLiteral("entryset"),
        QStringLiteral("label"), QStringLiteral("shorthand"), QStringLiteral("sortkey"), QStringLiteral("options"),
        QStringLiteral("related"), QStringLiteral("bdsk-file-1"), QStringLiteral("file"), QStringLiteral("local-url")};
    return own.contains(name);
}

// Entry types that are printed inside a larger work; for them the title of the crossref parent
// becomes the booktitle.
bool isPartOfAWhole(const QString& entryType)
{
    static const QSet<QString> parts{QStringLiteral("inbook"), QStringLiteral("incollection"),
        QStringLiteral("inproceedings"), QStringLiteral("conference"), QStringLiteral("inreference"),
        QStringLiteral("suppbook"), QStringLiteral("suppcollection"), QStringLiteral("bookinbook")};
    return parts.contains(entryType);
}

QString plainTextOfHTML(const QString& html)
{
    return ZRMutableStyledString::styledStringFromHTML(html).string();
}

// Merges the entries that others refer to into the ones that refer to them, field by field, and
// keeps each result. It holds a reference to the list it is given, so that list has to outlive it
// unchanged: indices into it are the keys of all the tables.
class CrossReferences {
public:
    explicit CrossReferences(const QList<QVariantMap>& entries)
        : m_entries(entries)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Keys are compared in lower case. When two entries share a key, the first one is
            // found and the second cannot be referred to.
            const QString key = entries[i].value(QStringLiteral("citekey")).toString().toLower();
            if (!key.isEmpty() && !m_byKey.contains(key))
                m_byKey.insert(key, i);
        }
    }

    // Each entry is resolved once and kept, so that many references to one
    // entry, or long lists of them, cost one resolution each.
    QVariantMap resolved(qsizetype index, int depth = 0)
    {
        // Results are handed out as copies, because the recursion inserts into this table and that
        // can move the values stored in it.
        if (const auto done = m_resolved.constFind(index); done != m_resolved.cend())
            return *done;
        QVariantMap entry = m_entries[index];
        // An entry in m_open is being resolved further up the call chain, so two entries that
        // refer to each other end here instead of recursing on. The entry goes back as written and
        // is not stored, so it can still be resolved in its own right.
        if (depth >= maximumReferenceDepth || m_open.contains(index))
            return entry;
        m_open.insert(index);
        // A field already there is not replaced, so the order gives the rank: the entry itself,
        // then the xdata entries from left to right, then the crossref parent.
        const QStringList xdata = entry.value(QStringLiteral("xdata")).toString().split(u',', Qt::SkipEmptyParts);
        for (const QString& key : xdata) {
            if (const std::optional<qsizetype> parent = indexOf(key))
                inherit(entry, resolved(*parent, depth + 1), false);
        }
        if (const std::optional<qsizetype> parent = indexOf(entry.value(QStringLiteral("crossref")).toString()))
            inherit(entry, resolved(*parent, depth + 1), isPartOfAWhole(entry.value(QStringLiteral("entrytype")).toString()));
        m_open.remove(index);
        m_resolved.insert(index, entry);
        return entry;
    }

private:
    std::optional<qsizetype> indexOf(const QString& key) const
    {
        // An empty reference finds nothing, since the constructor stores no empty key. Trimming
        // takes care of lists written as "a, b".
        const auto found = m_byKey.constFind(key.trimmed().toLower());
        if (found == m_byKey.cend())
            return std::nullopt;
        return *found;
    }

    static void inherit(QVariantMap& entry, const QVariantMap& parent, bool asPart)
    {
        // The map runs in key order, so "date" comes before "month" and "year". When the entry has
        // none of them and the parent has all, the date is taken over first and then shuts out the
        // other two.
        for (auto field = parent.cbegin(); field != parent.cend(); ++field) {
            const QString& name = field.key();
            if (isOwnField(name) || entry.contains(name))
                continue;
            // An entry's own year is not overridden by the whole's date, nor
            // its own date by the whole's year.
            if ((name == QLatin1String("date") && entry.contains(QStringLiteral("year")))
                || ((name == QLatin1String("year") || name == QLatin1String("month"))
                    && entry.contains(QStringLiteral("date"))))
                continue;
            // A part's title is its own; the whole's title names the book.
            if (asPart && (name == QLatin1String("title") || name == QLatin1String("subtitle")))
                continue;
            entry.insert(name, field.value());
        }
        // This has to follow the loop: a booktitle the parent has itself has been taken over by
        // then and goes before the parent's title. The title is turned from HTML into plain text
        // on the way.
        if (asPart && !entry.contains(QStringLiteral("booktitle")) && parent.contains(QStringLiteral("title")))
            entry.insert(QStringLiteral("booktitle"), plainTextOfHTML(parent.value(QStringLiteral("title")).toString()));
    }

    // The entries as written; merged copies live in m_resolved.
    const QList<QVariantMap>& m_entries;
    QHash<QString, qsizetype> m_byKey;
    // The entries whose resolution has begun and not ended.
    QSet<qsizetype> m_open;
    QHash<qsizetype, QVariantMap> m_resolved;
};

} // namespace

QList<QVariantMap> bibTeXEntriesWithCrossReferences(const QList<QVariantMap>& entries)
{
    // An xdata entry counts even when nothing refers to it, as it has to be left out of the
    // result. Without any of these the list goes back unchanged.
    const bool refers = std::any_of(entries.cbegin(), entries.cend(), [](const QVariantMap& entry) {
        return entry.contains(QStringLiteral("crossref")) || entry.contains(QStringLiteral("xdata"))
            || entry.value(QStringLiteral("entrytype")).toString() == QLatin1String("xdata");
    });
    if (!refers)
        return entries;
    CrossReferences references(entries);
    QList<QVariantMap> resolved;
    resolved.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An xdata entry is just a store of fields for others: it is not handed on as a
        // publication, but CrossReferences still reaches it through the full list.
        if (entries[i].value(QStringLiteral("entrytype")).toString() == QLatin1String("xdata"))
            continue;
        resolved.append(references.resolved(i));
    }
    return resolved;
}

namespace {

// The text cut at each separator outside braces.
QStringList splitOutsideBraces(const QString& text, QStringView separator)
{
    // "a, {b, c}, d" cut at ", " gives "a", "{b, c}" and "d". There is at least one piece, even
    // for an empty text. The separator must not be empty, or the loop would stay in one place.
    QStringList pieces;
    qsizetype depth = 0;
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        // The character after a backslash is passed over, so "\{" does not count as a brace and an
        // escaped separator does not cut.
        if (c == u'\\' && at + 1 < text.size()) {
            ++at;
            continue;
        }
        if (c == u'{')
            ++depth;
        else if (c == u'}' && depth > 0)
            --depth;
        else if (depth == 0 && QStringView(text).mid(at).startsWith(separator)) {
            pieces.append(text.mid(from, at - from));
            from = at + separator.size();
            // The loop's own step then lands on the first character of the next piece.
            at = from - 1;
        }
    }
    pieces.append(text.mid(from));
    return pieces;
}

} // namespace

QStringList bibTeXKeywordNames(const QString& text)
{
    // A separator inside braces belongs to the keyword ("{Research Support,
    // Non-U.S. Gov't}").
    QStringList pieces = splitOutsideBraces(text, u", ");
    // One piece means that no comma with a space was found outside braces, and then the semicolon
    // is tried. "a; b" gives two keywords, while "a;b, c" was already cut at the comma and keeps
    // "a;b" whole.
    if (pieces.size() == 1)
        pieces = splitOutsideBraces(text, u";");
    QStringList names;
    for (const QString& piece : pieces) {
        // The braces go after the cut, since they protect the separators until then. Pieces left
        // empty, as by a trailing semicolon, are dropped.
        if (const QString name = stringByRemovingCurlyBraces(piece).trimmed(); !name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace zr::import
