// The reference types of EndNote XML records: each number's type and subtype
// and the moves that put EndNote's general fields and contributor lists where
// this kind of work keeps them.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/endnote/ZREndnoteXMLFields.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>

#include <functional>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

using namespace zr::import;
namespace field = zr::endnote;

namespace {

QString endnoteXMLReferenceTypesLocalized(const char* text)
{
    return QCoreApplication::translate("ZRImportOperationEndnoteXML", text);
}

// What an adjustment works on.
struct Adjusting {
    // Both members are borrowed, so an Adjusting must not outlive the call it is built for.
    const ZREndnoteXMLRecord& record;
    ZRPublication& publication;
};
using Adjustment = std::function<void(Adjusting&)>;

const QString roleKey = QStringLiteral("role");
// Qt treats a null string and an empty one as equal, so this constant matches whatever roleOf
// returns for an entry without a role.
const QString author; // no role
const QString editor = QStringLiteral("editor");
const QString photographer = QStringLiteral("photographer");
const QString translator = QStringLiteral("translator");

// "contributors/node" is one literal map key, not a path to walk. An entry of another shape gives
// an empty map, which roleOf then reports as an author.
QVariantMap nameOf(const QVariant& entry)
{
    return entry.toMap().value(QStringLiteral("contributors/node")).toMap();
}

QString roleOf(const QVariant& entry)
{
    return nameOf(entry).value(roleKey).toString();
}

// Takes the name by value, so the caller's map is unchanged. An author must carry no role key at
// all, hence the removal instead of storing an empty string.
QVariantMap contributorEntry(QVariantMap name, const QString& role)
{
    if (role.isEmpty())
        name.remove(roleKey);
    else
        name.insert(roleKey, role);
    return {{QStringLiteral("contributors/node"), name}};
}

// An empty name adds nothing. The list is fetched as a copy, so it has to be written back after
// the append.
void appendContributor(ZRPublication& publication, const QVariantMap& name, const QString& role)
{
    if (name.isEmpty())
        return;
    QVariantList entries = publication.tempAuthorArray();
    entries.append(contributorEntry(name, role));
    publication.setExtensiblePropertyValue(entries, ZRTempAuthorArrayKey);
}

qsizetype countOfRole(const ZRPublication& publication, const QString& role)
{
    const QVariantList entries = publication.tempAuthorArray();
    return std::count_if(
        entries.cbegin(), entries.cend(), [&role](const QVariant& entry) { return roleOf(entry) == role; });
}

// The contributors are sorted by their roles first; then each move, in
// order, takes the entries that had its first role, out of the list and back
// at its end with the second role. No entry moves twice.
void reassignRoles(ZRPublication& publication, std::initializer_list<std::pair<QString, QString>> moves)
{
    const QVariantList entries = publication.tempAuthorArray();
    // Roles are always read from the original entries, and this flag keeps a moved entry from
    // matching a later move. That is what makes a swap possible: with photographer P, translator T
    // and author A, swapping gives A, P as translator, T as photographer.
    std::vector<bool> moved(entries.size(), false);
    QVariantList appended;
    for (const auto& [from, to] : moves) {
        for (qsizetype index = 0; index < entries.size(); ++index) {
            if (moved[index] || roleOf(entries.at(index)) != from)
                continue;
            moved[index] = true;
            appended.append(contributorEntry(nameOf(entries.at(index)), to));
        }
    }
    // With nothing to move, the stored list is not rewritten.
    if (appended.isEmpty())
        return;
    QVariantList result;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (!moved[index])
            result.append(entries.at(index));
    }
    result.append(appended);
    publication.setExtensiblePropertyValue(result, ZRTempAuthorArrayKey);
}

void swapPhotographersAndTranslators(Adjusting& on)
{
    reassignRoles(on.publication, {{photographer, translator}, {translator, photographer}});
}

// Building block: the page text leads the summary; the pages are cleared.
void pagesIntoAbstract(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    const QString pages = publication.pages();
    if (pages.isEmpty())
        return;
    const QString summary = publication.summary();
    // Pages "A study in blue" and summary "Oil on canvas" give the page text, a blank line, then
    // the summary.
    publication.setSummary(summary.isEmpty() ? pages : pages + QStringLiteral("\n\n") + summary);
    publication.setPages(QString());
}

// Building block: the volume (and number) are the day the page was read.
void accessDate(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    const QString number = publication.number();
    // Volume "2010" and number "May 3" are parsed together as "2010 May 3". Both fields are
    // cleared afterwards, whatever the parse yields, so the text must be built first.
    const QString text = number.isEmpty() ? publication.volume() : publication.volume() + u' ' + number;
    publication.setComposedAcceptedDate(ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(text));
    publication.setVolume(QString());
    publication.setNumber(QString());
}

// A value moves only when there is one: an empty source must not wipe what
// the target already holds.
void numberToVersion(Adjusting& on)
{
    if (const QString number = on.publication.number(); !number.isEmpty()) {
        on.publication.setVersion(number);
        on.publication.setNumber(QString());
    }
}

void subtitleToNumber(Adjusting& on)
{
    if (const QString subtitle = on.publication.subtitle(); !subtitle.isEmpty()) {
        on.publication.setNumber(subtitle);
        setPlainSubtitle(on.publication, QString());
    }
}

// Building block: an ISSN found in the value goes to the identifiers, and the
// value is cleared; a value without one stays.
void issnOutOf(ZRPublication& publication, QString (ZRPublication::*getter)() const,
    void (ZRPublication::*setter)(const QString&))
{
    // The accessors are passed as member pointers so that the same step serves the volume and the
    // document number.
    const QString value = (publication.*getter)();
    if (const QString issn = issnValue(value); !value.isEmpty() && !issn.isEmpty()) {
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
        (publication.*setter)(QString());
    }
}

void documentNumberToVersion(Adjusting& on)
{
    if (const QString number = on.publication.document_number(); !number.isEmpty()) {
        on.publication.setVersion(number);
        on.publication.setDocument_number(QString());
    }
}

void sectionIntoPagesWithoutPages(Adjusting& on)
{
    // Pages the publication already has win over the section.
    if (const auto section = on.record.text(field::section); section && on.publication.pages().isEmpty())
        on.publication.setPages(*section);
}

// Building block 6: the text of the record's element, when it has one,
// becomes the field.
Adjustment elementInto(const ZREndnoteXMLField& source, void (ZRPublication::*setter)(const QString&))
{
    // The field is captured by reference, so it must outlive the adjustment; the namespace-scope
    // constants do. An element that is present but empty still calls the setter and so replaces
    // the old value with an empty string; only a missing element leaves it alone.
    return [&source, setter](Adjusting& on) {
        if (const auto text = on.record.text(source))
            (on.publication.*setter)(*text);
    };
}

const Adjustment sectionIntoNumber = elementInto(field::section, &ZRPublication::setNumber);
const Adjustment originalPublicationIntoPlace = elementInto(field::originalPublication, &ZRPublication::setPlace);
const Adjustment abstractReplacesSummary = elementInto(field::abstract, &ZRPublication::setSummary);
const Adjustment custom5IntoBody = elementInto(field::custom5, &ZRPublication::setBody);

Adjustment kindNamed(const char* kind)
{
    // The translation is looked up when the adjustment runs, not when the table is built, so it
    // follows the translators installed at import time. The pointer is kept as it is, so pass a
    // string literal.
    return [kind](Adjusting& on) { on.publication.setKind(endnoteXMLReferenceTypesLocalized(kind)); };
}

Adjustment all(std::initializer_list<Adjustment> steps)
{
    // The steps are copied into a vector because the array behind an initializer list does not
    // outlive the call. They run in the order listed, each seeing what the earlier ones changed.
    return [list = std::vector<Adjustment>(steps)](Adjusting& on) {
        for (const Adjustment& step : list)
            step(on);
    };
}

// --- The kinds with adjustments of their own

void audiovisualMaterial(Adjusting& on)
{
    custom5IntoBody(on);
    // When the record has this element its text becomes the volume and the document number is
    // emptied; otherwise both stay.
    if (const auto text = on.record.text(field::numberOfVolumes)) {
        on.publication.setVolume(*text);
        on.publication.setDocument_number(QString());
    }
}

// The order of the moves matters, since the subtitle is both a source and a target. The
// institution becomes the body; only if the body is still empty does the subtitle fill it, and
// this must happen before the publisher overwrites the subtitle.
void bill(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    if (const QString institution = publication.institution(); !institution.isEmpty()) {
        publication.setBody(institution);
        publication.setInstitution(QString());
    }
    if (publication.body().isEmpty())
        publication.setBody(publication.subtitle());
    setPlainSubtitle(publication, publication.publisher());
    publication.setPublisher(QString());
    // Unlike issnOutOf, this files the whole number under the ISSN key without checking its form.
    if (const QString number = publication.number(); !number.isEmpty()) {
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, number);
        publication.setNumber(QString());
    }
    originalPublicationIntoPlace(on);
    abstractReplacesSummary(on);
}

void bookSection(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    // The title is saved as the book title before the subtitle, which holds the section's own
    // name, takes its place. Title "Sea Handbook" with subtitle "Tides" ends as section "Tides" in
    // book "Sea Handbook".
    if (const QString title = publication.title(); !title.isEmpty())
        setTemporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("booktitle"), title);
    if (const QString subtitle = publication.subtitle(); !subtitle.isEmpty()) {
        setPlainTitle(publication, subtitle);
        setPlainSubtitle(publication, QString());
    }
    // Runs after the subtitle has had its chance to become the title, so a number such as 7 gives
    // "Chapter 7" only when neither was present.
    if (const QString number = publication.number(); !number.isEmpty() && publication.title().isEmpty())
        setPlainTitle(publication, endnoteXMLReferenceTypesLocalized("Chapter %1").arg(number));
    swapPhotographersAndTranslators(on);
}

void legalCase(Adjusting& on)
{
    if (const auto text = on.record.text(field::numberOfVolumes))
        setTemporaryValue(on.publication, ZRTempBundleDictKey, QStringLiteral("abbreviation"), *text);
    originalPublicationIntoPlace(on);
    abstractReplacesSummary(on);
    // Editors stand in as authors only when there is no author; otherwise the roles stay as they
    // are.
    if (countOfRole(on.publication, author) == 0)
        reassignRoles(on.publication, {{editor, author}});
}

void hearing(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    // The swap comes before the subtitle is added as an editor; done later, it would turn that new
    // entry into a photographer.
    reassignRoles(publication, {{photographer, editor}, {editor, photographer}});
    if (const QString subtitle = publication.subtitle(); !subtitle.isEmpty()) {
        appendContributor(publication,
            {{QStringLiteral("lastName"), subtitle}, {QStringLiteral("institutional"), true}}, editor);
        setPlainSubtitle(publication, QString());
    }
    if (const auto tertiary = on.record.text(field::tertiaryTitle)) {
        publication.setBody(*tertiary);
        if (publication.subtitle() == publication.body())
            setPlainSubtitle(publication, QString());
    }
    // The number is examined here because the version may overwrite it just below. The ISSN is
    // copied, so without a version the number keeps its value.
    if (const QString issn = issnValue(publication.number()); !issn.isEmpty())
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
    if (const QString version = publication.version(); !version.isEmpty()) {
        publication.setNumber(version);
        publication.setVersion(QString());
    }
}

void magazineArticle(Adjusting& on)
{
    sectionIntoPagesWithoutPages(on);
    // For this type the element is handed on as the month of the publication date, not as a count
    // of volumes.
    if (const auto text = on.record.text(field::numberOfVolumes)) {
        setMonthOfDatedPublication(on.publication, *text);
        on.publication.setDocument_number(QString());
    }
}

void map(Adjusting& on)
{
    // The custom field is a fallback and does not replace a number that is already set.
    if (on.publication.number().isEmpty())
        elementInto(field::custom1, &ZRPublication::setNumber)(on);
}

void film(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    // Pages must move to the volume first, because the last step may fill the pages again from
    // another custom field.
    if (const QString pages = publication.pages(); !pages.isEmpty()) {
        publication.setVolume(pages);
        publication.setPages(QString());
    }
    // Each entry moves once, judged by its original role: authors become editors, photographers
    // become authors, and only the original editors become translators. The authors just turned
    // into editors are not carried on by the third move.
    reassignRoles(publication, {{author, editor}, {photographer, author}, {editor, translator}});
    // Added after the moves so that this name stays an author.
    if (const auto text = on.record.text(field::custom1))
        appendContributor(publication, zr::parsedName(*text), author);
    if (const auto text = on.record.text(field::custom2); text && publication.summary().isEmpty())
        publication.setSummary(*text);
    if (const auto text = on.record.text(field::custom4); text && publication.kind().isEmpty())
        publication.setKind(*text);
    elementInto(field::custom5, &ZRPublication::setPages)(on);
}

void patent(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    // Read before the publisher is overwritten below; the applicant is later added to the
    // contributors from this copy.
    const QString applicant = publication.publisher();
    publication.setVersion(publication.number());
    // These two lists have no upper-case names, so only a lower-case record can supply them. Just
    // the first element of each list is used.
    if (!on.record.isUpperCaseDialect()) {
        if (const auto text = on.record.text(field::secondaryAuthors))
            publication.setPublisher(*text);
        if (const auto text = on.record.text(field::tertiaryAuthors))
            setPlainSubtitle(publication, *text);
    }
    // The list is emptied before anything is appended, so a patent ends with at most two
    // contributors: the applicant as editor and the name from the fourth custom field as
    // photographer.
    publication.setExtensiblePropertyValue(QVariantList(), ZRTempAuthorArrayKey);
    appendContributor(publication, zr::parsedName(applicant), editor);
    if (const auto text = on.record.text(field::custom2))
        publication.setComposedPublicationDate(ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(*text));
    elementInto(field::custom3, &ZRPublication::setPlace)(on);
    if (const auto text = on.record.text(field::custom4))
        appendContributor(publication, zr::parsedName(*text), photographer);
    elementInto(field::custom6, &ZRPublication::setStatus)(on);
}

void numberOfVolumesToVersion(Adjusting& on)
{
    // The version takes the text and the document number is emptied, but only if the element
    // exists.
    if (const auto text = on.record.text(field::numberOfVolumes)) {
        on.publication.setVersion(*text);
        on.publication.setDocument_number(QString());
    }
}

void thesis(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    if (const QString subtitle = publication.subtitle(); !subtitle.isEmpty()) {
        const QString institution = publication.institution();
        // Subtitle "Physics Department" and institution "Example University" give "Physics
        // Department, Example University". Passing both values in one arg call keeps a "%2" inside
        // the subtitle from being replaced.
        publication.setInstitution(institution.isEmpty() ? subtitle : QStringLiteral("%1, %2").arg(subtitle, institution));
        setPlainSubtitle(publication, QString());
    }
    if (const QString volume = publication.volume(); !volume.isEmpty()) {
        publication.setKind(volume);
        publication.setVolume(QString());
    }
}

void unpublished(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    // A number, subtitle or publisher is enough to replace the type and subtype from the table.
    // This works only because the caller sets those before it runs the adjustment.
    if (!publication.number().isEmpty() || !publication.subtitle().isEmpty() || !publication.publisher().isEmpty()) {
        publication.setType(0);
        publication.setSubtype(99);
    }
}

// A lone editor beside authors is the issuing body; with no author the
// editors are the authors.
void editorsAndInstitution(ZRPublication& publication)
{
    const QVariantList entries = publication.tempAuthorArray();
    // Both counts are taken before any change, so the branches below judge the list as it was
    // read.
    const qsizetype authors = countOfRole(publication, author);
    const qsizetype editors = countOfRole(publication, editor);
    if (authors == 0) {
        reassignRoles(publication, {{editor, author}});
        return;
    }
    // With no editor, or with several, the contributors and the institution stay as they are.
    if (editors != 1)
        return;
    QVariantList kept;
    QString lastName;
    for (const QVariant& entry : entries) {
        if (roleOf(entry) == editor)
            lastName = nameOf(entry).value(QStringLiteral("lastName")).toString();
        else
            kept.append(entry);
    }
    // The editor leaves the contributors and only the last name survives, in front of any
    // institution: editor "Senate" and institution "Printing Office" give "Senate, Printing
    // Office".
    publication.setExtensiblePropertyValue(kept, ZRTempAuthorArrayKey);
    const QString institution = publication.institution();
    publication.setInstitution(institution.isEmpty() ? lastName : QStringLiteral("%1, %2").arg(lastName, institution));
}

void governmentDocument(Adjusting& on)
{
    ZRPublication& publication = on.publication;
    editorsAndInstitution(publication);
    // Tests the volume for an ISSN; a volume without one is kept.
    issnOutOf(publication, &ZRPublication::volume, &ZRPublication::setVolume);
    if (const auto pages = on.record.text(field::pages); pages && publication.startpage().isEmpty())
        publication.setPages(*pages);
    // A section, when present, replaces the number, while the document number goes to the version,
    // so neither overwrites the other.
    sectionIntoNumber(on);
    documentNumberToVersion(on);
}

void grant(Adjusting& on)
{
    swapPhotographersAndTranslators(on);
    // Status is read from the record's own element, not from the publication's number, so the
    // section can replace that number afterwards without losing the value.
    elementInto(field::number, &ZRPublication::setStatus)(on);
    sectionIntoNumber(on);
}

void issnOutOfDocumentNumber(Adjusting& on)
{
    issnOutOf(on.publication, &ZRPublication::document_number, &ZRPublication::setDocument_number);
}

// One row of the table: all the numbers that share a type, a subtype and an adjustment. The
// adjustment may be empty, so test it before calling; calling an empty std::function throws.
struct ReferenceType {
    std::vector<qint64> numbers;
    qint64 type;
    qint64 subtype;
    Adjustment adjust;
};

const Adjustment none;

// EndNote's reference-type numbers; every number not listed (17 and 0 among
// them) is a journal article.
const std::vector<ReferenceType>& referenceTypes()
{
    // Built on the first call, not at program start, so the adjustments defined above as constants
    // are already initialised when the rows copy them. Later calls share this one table.
    static const std::vector<ReferenceType> table{
        {{2}, 300, 300, pagesIntoAbstract}, // Artwork
        {{3}, 300, 323, audiovisualMaterial}, // Audiovisual Material
        {{4}, 500, 520, bill}, // Bill
        {{5}, -1000, -1000, bookSection}, // Book Section
        {{6, 57}, 0, 0, swapPhotographersAndTranslators}, // Book, Serial
        {{7}, 500, 510, legalCase}, // Case
        {{8}, 700, 711, numberToVersion}, // Catalog
        {{9}, 300, 341, none}, // Computer Program
        {{10, 47}, 400, 420, none}, // Conference Proceedings, Conference Paper
        {{12}, 400, 403, all({pagesIntoAbstract, accessDate})}, // Web Page
        {{13}, 400, 400, sectionIntoPagesWithoutPages}, // Generic: a journal article
        {{14}, 500, 511, hearing}, // Hearing
        {{19}, 400, 401, magazineArticle}, // Magazine Article
        {{20}, 300, 301, map}, // Map
        {{21}, 300, 322, film}, // Film or Broadcast
        {{23}, 400, 402, sectionIntoPagesWithoutPages}, // Newspaper Article
        {{24}, 0, 30, swapPhotographersAndTranslators}, // Pamphlet
        {{25}, 500, 500, patent}, // Patent
        {{26}, 700, 799, numberOfVolumesToVersion}, // Personal Communication
        {{27}, 700, 700, numberToVersion}, // Report
        {{28}, 0, 0,
            [](Adjusting& on) {
                // Authors become editors while the original editors keep their role and place, so
                // author A followed by editor E ends as E, then A, both editors.
                reassignRoles(on.publication, {{author, editor}, {photographer, translator}, {translator, photographer}});
            }}, // Edited Book
        {{31}, 500, 521, all({issnOutOfDocumentNumber, originalPublicationIntoPlace, abstractReplacesSummary})}, // Statute
        {{32}, 0, 10, thesis}, // Thesis
        {{34}, 400, 410, unpublished}, // Unpublished Work
        {{36}, 0, 40, issnOutOfDocumentNumber}, // Manuscript
        {{37}, 300, 310, all({subtitleToNumber, pagesIntoAbstract})}, // Figure
        {{38}, 300, 311, all({subtitleToNumber, pagesIntoAbstract})}, // Chart or Table
        {{39}, 300, 312, subtitleToNumber}, // Equation
        {{43}, 400, 403, none}, // Electronic Article
        {{44}, 0, 20, none}, // Electronic Book
        {{45, 55}, 300, 344, none}, // Online Database, Aggregated Database
        {{46}, 500, 522, governmentDocument}, // Government Document
        {{48}, 300, 323, all({swapPhotographersAndTranslators, custom5IntoBody})}, // Online Multimedia
        {{49}, 0, 0, all({swapPhotographersAndTranslators, kindNamed("Classical Work")})}, // Classical Work
        {{50}, 500, 523, governmentDocument}, // Legal Rule or Regulation
        {{51}, 0, 0, all({swapPhotographersAndTranslators, kindNamed("Ancient Text")})}, // Ancient Text
        {{52}, 0, 0, all({swapPhotographersAndTranslators, kindNamed("Dictionary")})}, // Dictionary
        {{53}, 0, 0, all({swapPhotographersAndTranslators, kindNamed("Encyclopedia")})}, // Encyclopedia
        {{54}, 700, 703, grant}, // Grant
        {{56}, 400, 403, all({pagesIntoAbstract, accessDate, kindNamed("Blog post")})}, // Blog
        {{58}, 700, 720, numberToVersion}, // Standard
    };
    return table;
}

// Returned for every number missing from the table. Its own number is not searched for; 17 gets
// here because no row lists it.
const ReferenceType journalArticle{{17}, 400, 400, sectionIntoPagesWithoutPages};

const ReferenceType& referenceTypeForNumber(qint64 number)
{
    // The first row that lists the number wins, so a number should appear in one row only. Rows
    // and fallback are static, so the returned reference stays valid.
    for (const ReferenceType& entry : referenceTypes()) {
        if (std::find(entry.numbers.begin(), entry.numbers.end(), number) != entry.numbers.end())
            return entry;
    }
    return journalArticle;
}

// Leading white space skipped, then an optional sign and decimal digits; 0
// for a text that does not begin with a number.
qint64 leadingSignedNumber(const QString& text)
{
    // Examples: "17 Journal Article" gives 17, "-5x" gives -5, and "+ 6" gives 0 because no digit
    // follows the sign directly.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == u'-' || trimmed.at(end) == u'+'))
        ++end;
    const qsizetype digits = end;
    // Nine digits at most: larger numbers name no reference type either.
    while (end < trimmed.size() && end - digits < 9 && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    return end > digits ? trimmed.left(end).toLongLong() : 0;
}

} // namespace

std::shared_ptr<ZRPublication> ZRImportOperationEndnoteXML::parseEndnoteXMLRecordEntryType(
    const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const
{
    const auto number = record.text(field::referenceType);
    // Without a reference-type element the publication keeps the type it came with. An element
    // with unreadable text is different: it counts as 0 and makes the record a journal article.
    if (!number)
        return publication;
    const ReferenceType& kind = referenceTypeForNumber(leadingSignedNumber(*number));
    // Type and subtype come first because an adjustment may replace them, as unpublished does.
    publication->setType(kind.type);
    publication->setSubtype(kind.subtype);
    if (kind.adjust) {
        Adjusting on{record, *publication};
        kind.adjust(on);
    }
    return publication;
}
