/*
 * Translates a publication into the variables of the Citation Style Language (CSL) and into
 * complete CSL-JSON items. A variable is answered by chapter exceptions first, then by a table
 * that maps it to a publication key, then by a table of rules. Names take a separate path, as
 * ordered-author links or as plain text, and dates are converted from their composed date code.
 * cslItemForPublication runs through both tables and assembles the results. The tables are
 * function-local statics, built on first use and not changed afterwards.
 */
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"

#include "ZRFoundation/citations/ZRCSLNameSource.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublicationCSLExtensions.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"

#include <QSet>

#include <functional>

namespace {

// These numbers are compared with type() in some places and with subtype() in others. chapterType
// serves both ways: as an exact type, and in containerTitle as the upper bound of the chapter
// subtypes.
constexpr qint64 chapterType = -1000;
constexpr qint64 bookType = 0;
constexpr qint64 websiteSubtype = -300;
constexpr qint64 websiteArticleSubtype = 403;
constexpr qint64 songSubtype = 331;
constexpr qint64 patentSubtype = 500;
constexpr qint64 mediaType = 300;

const QString kPaperConference = QStringLiteral("paper-conference");
const QString kSpeech = QStringLiteral("speech");

// Both subtypes list "webpage" among their CSL types: -300 next to "book", 403 next to "article".
bool isWebsite(const ZRPublicationProtocol& publication)
{
    const qint64 subtype = publication.subtype();
    return subtype == websiteSubtype || subtype == websiteArticleSubtype;
}

// Null means nothing, while a text that is empty but not null is still passed on as a value.
// Callers that want content must test for it, as cslItemForPublication does with hasContentValue.
QVariant textOrNothing(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// Unlike textOrNothing, this treats empty styled text as nothing.
QVariant styledOrNothing(const ZRMutableStyledString& text)
{
    return text.isEmpty() ? QVariant() : QVariant::fromValue(text);
}

// Keeps ASCII digits and drops the rest, so "S12" becomes "12". A text without digits gives an
// empty result, which later fails to read as a number.
QString digitsOnly(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// "Family, Given" for one name, as the names of a variable read as plain text.
QString plainName(const ZROrderedAuthor& name)
{
    // The non-dropping particle goes before the family name and the dropping particle after the
    // given name: "van", "Berg" and "Jan" give "van Berg, Jan". The suffix is not part of this
    // text.
    QStringList family;
    QStringList given;
    for (const QString& key : {CSLNameNonDroppingParticleKey, CSLNameFamilyKey}) {
        const QString part = name.valueForCSLNameKey(key).toString();
        if (!part.isEmpty())
            family.append(part);
    }
    for (const QString& key : {CSLNameGivenKey, CSLNameDroppingParticleKey}) {
        const QString part = name.valueForCSLNameKey(key).toString();
        if (!part.isEmpty())
            given.append(part);
    }
    QString text = family.join(u' ');
    // The comma is written when there is a family part to separate, so a name with given parts
    // alone does not begin with one.
    if (!given.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + given.join(u' ');
    return text;
}

using PublicationValue = std::function<QVariant(const ZRPublicationProtocol&)>;

// The publication keys of the variable table and how each is read.
const QHash<QString, PublicationValue>& publicationValuesByKey()
{
    // The two helpers wrap a member getter or a free function in the same signature. The pointer
    // is captured by value because the stored lambda outlives the helper's call.
    auto text = [](QString (ZRPublicationProtocol::*getter)() const) -> PublicationValue {
        return [getter](const ZRPublicationProtocol& p) { return textOrNothing((p.*getter)()); };
    };
    auto extension = [](QString (*getter)(const ZRPublicationProtocol&)) -> PublicationValue {
        return [getter](const ZRPublicationProtocol& p) { return textOrNothing(getter(p)); };
    };
    // Every key that cslVariableMappings yields for a variable other than a name must have an
    // entry here. A missing one would make the look-up return an empty std::function, and calling
    // that throws std::bad_function_call.
    static const QHash<QString, PublicationValue> values = {
        {QStringLiteral("attributedTitle"),
            [](const ZRPublicationProtocol& p) { return styledOrNothing(p.attributedTitle()); }},
        {QStringLiteral("summary"), text(&ZRPublicationProtocol::summary)},
        {QStringLiteral("publication_date"), text(&ZRPublicationProtocol::publication_date)},
        {QStringLiteral("version"), text(&ZRPublicationProtocol::version)},
        {QStringLiteral("volume"), text(&ZRPublicationProtocol::volume)},
        {QStringLiteral("number"), text(&ZRPublicationProtocol::number)},
        {QStringLiteral("publisher"), text(&ZRPublicationProtocol::publisher)},
        {QStringLiteral("place"), text(&ZRPublicationProtocol::place)},
        {QStringLiteral("doi"), text(&ZRPublicationProtocol::doi)},
        {QStringLiteral("isbn"), text(&ZRPublicationProtocol::isbn)},
        {QStringLiteral("csl_tomely2_pmid"), extension(&zr::csl_tomely2_pmid)},
        {QStringLiteral("csl_tomely2_pmcid"), extension(&zr::csl_tomely2_pmcid)},
        {QStringLiteral("csl_tomely2_notes"), extension(&zr::csl_tomely2_notes)},
        {QStringLiteral("csl_tomely2_universal_citekey"), extension(&zr::csl_tomely2_universal_citekey)},
        {QStringLiteral("csl_tomely2_universal_citekey_from_doi"),
            extension(&zr::csl_tomely2_universal_citekey_from_doi)},
        {QStringLiteral("csl_tomely2_universal_citekey_from_title"),
            extension(&zr::csl_tomely2_universal_citekey_from_title)},
        {QStringLiteral("csl_tomely2_link"), extension(&zr::csl_tomely2_link)},
        {QStringLiteral("csl_tomely2_forced_URL"), extension(&zr::csl_tomely2_forced_URL)},
        {QStringLiteral("csl_tomely2_type"), extension(&zr::csl_tomely2_type)},
        {QStringLiteral("csl_tomely2_subtype"), extension(&zr::csl_tomely2_subtype)},
        {QStringLiteral("csl_tomely3_cite_auth00"), extension(&zr::csl_tomely3_cite_auth00)},
        {QStringLiteral("csl_tomely3_primary_file_local_URL"), extension(&zr::csl_tomely3_primary_file_local_URL)},
        {QStringLiteral("csl_tomely3_primary_file_remote_URL"), extension(&zr::csl_tomely3_primary_file_remote_URL)},
    };
    return values;
}

// Gives the role number that orderedAuthorArrayForType expects. Any key besides the editors and
// translators, "orderedAuthors" included, falls to role 0.
qint64 roleOfNameKey(const QString& publicationKey)
{
    if (publicationKey == QLatin1String("orderedEditors"))
        return 1;
    if (publicationKey == QLatin1String("orderedTranslators"))
        return 3;
    return 0;
}

QVariant namesAsText(const QList<std::shared_ptr<ZROrderedAuthor>>& names)
{
    // Null links are skipped, and a list that leaves no texts gives an invalid value instead of an
    // empty text.
    QStringList texts;
    for (const std::shared_ptr<ZROrderedAuthor>& name : names) {
        if (name)
            texts.append(plainName(*name));
    }
    return texts.isEmpty() ? QVariant() : QVariant(texts.join(QStringLiteral("; ")));
}

// The test asks whether the subtype lists one of the two types, not whether it is the main one.
// Subtype 329, listed as "article" and "speech", therefore counts.
bool isConferenceOrSpeech(const ZRPublicationProtocol& publication)
{
    return ZRCSLItemMapping::conformsToCSLPublicationType(publication, kPaperConference)
        || ZRCSLItemMapping::conformsToCSLPublicationType(publication, kSpeech);
}

QVariant containerTitle(const ZRPublicationProtocol& publication)
{
    // The container of a conference paper or speech is reported by the "event" rule instead, so
    // its title does not appear under both variables.
    if (publication.isBundle() || isConferenceOrSpeech(publication))
        return {};
    if (publication.subtype() == songSubtype)
        return styledOrNothing(publication.attributedSubtitle());
    // Subtypes at or below -1000, such as -1010 and -1099, take the book title stored on the
    // publication itself; the holding publication is not consulted for them.
    if (publication.subtype() <= chapterType)
        return styledOrNothing(publication.attributedBooktitle());
    const std::shared_ptr<ZRPublicationProtocol> container = publication.bundlePublication();
    return container ? styledOrNothing(container->attributedTitle()) : QVariant();
}

// The variables the item rules answer beyond the variable table, each with
// its rule; a rule sets `handled` to false for a publication it does not
// apply to.
using Rule = std::function<QVariant(const ZRPublicationProtocol&, bool& handled)>;

// The keys here do not occur in cslVariableMappings. They must stay apart, because
// valueForCSLVariableKey searches that table first and a rule under a shared key would never run.
const QHash<QString, Rule>& ruleVariables()
{
    static const QHash<QString, Rule> rules = {
        {QStringLiteral("accessed"),
            [](const ZRPublicationProtocol& p, bool& handled) -> QVariant {
                // For other publications the variable is reported as not handled, which a caller
                // can tell apart from a website that merely has no date.
                if (!isWebsite(p)) {
                    handled = false;
                    return {};
                }
                const QString accepted = p.accepted_date();
                // The accepted date wins when it has content; otherwise the import date stands in
                // as the day of access.
                return textOrNothing(zr::hasContent(accepted) ? accepted : p.imported_date_string_code());
            }},
        {QStringLiteral("URL"),
            [](const ZRPublicationProtocol& p, bool&) {
                // A website is cited by its own address, anything else by the address that
                // citableURLString chooses.
                return textOrNothing(isWebsite(p) ? p.url() : p.citableURLString());
            }},
        {QStringLiteral("container-title"), [](const ZRPublicationProtocol& p, bool&) { return containerTitle(p); }},
        // A chapter's number is the chapter's, which styles print as such,
        // never as an issue.
        {QStringLiteral("chapter-number"),
            [](const ZRPublicationProtocol& p, bool&) -> QVariant {
                // Reads the same publication key that "issue" maps to. valueForCSLVariableKey
                // answers "issue" with nothing for chapters, so the number comes out once.
                return p.type() == chapterType ? publicationValuesByKey().value(QStringLiteral("number"))(p) : QVariant();
            }},
        {QStringLiteral("collection-title"),
            [](const ZRPublicationProtocol& p, bool&) -> QVariant {
                // The container decides whether there is a collection title, but the text is the
                // publication's own subtitle. Without a container of type 0 the variable is empty,
                // though still handled.
                const std::shared_ptr<ZRPublicationProtocol> container = p.bundlePublication();
                if (!container || container->type() != bookType)
                    return {};
                return styledOrNothing(p.attributedSubtitle());
            }},
        {QStringLiteral("event"),
            [](const ZRPublicationProtocol& p, bool&) -> QVariant {
                // Mirrors containerTitle: the title of the container is given here for conference
                // papers and speeches, and there for other publications.
                if (p.isBundle() || !isConferenceOrSpeech(p))
                    return {};
                const std::shared_ptr<ZRPublicationProtocol> container = p.bundlePublication();
                return container ? styledOrNothing(container->attributedTitle()) : QVariant();
            }},
        {QStringLiteral("page"),
            [](const ZRPublicationProtocol& p, bool&) -> QVariant {
                if (p.pages().isNull())
                    return {};
                // Conversion comes before the dash test below, so a book's "12-20" has become
                // "12–20" and is kept, while "320" has no dash and is dropped.
                const QString range = ZRCSLItemMapping::pageRange(p.pages());
                // A book's single number is its page count, not a page range.
                if (p.type() == bookType && !range.contains(QChar(0x2013)))
                    return {};
                return range;
            }},
        {QStringLiteral("page-first"),
            [](const ZRPublicationProtocol& p, bool& handled) -> QVariant {
                const QStringList pieces = zr::piecesSplitByCharacters(p.pages(), zr::pageRangeSeparatorCharacterSet());
                // Page text without any piece leaves the variable unhandled, whereas the "page"
                // rule still counts as handled when it has no value.
                if (pieces.isEmpty()) {
                    handled = false;
                    return {};
                }
                return pieces.first();
            }},
        {QStringLiteral("number-of-pages"),
            [](const ZRPublicationProtocol& p, bool&) { return ZRCSLItemMapping::numberOfPages(p.pages()); }},
        {QStringLiteral("retrieved"),
            [](const ZRPublicationProtocol&, bool&) -> QVariant {
                // The repository name table has no entries, so no source has
                // an English name to print.
                return {};
            }},
        {QStringLiteral("number"),
            [](const ZRPublicationProtocol& p, bool& handled) -> QVariant {
                // The patent is recognised by subtype and the other three cases by type. For these
                // the document number is the answer even when it is missing; the remaining
                // publications leave the variable unhandled.
                const qint64 type = p.type();
                if (p.subtype() == patentSubtype || type == 10 || type == mediaType || type == 700)
                    return textOrNothing(p.document_number());
                handled = false;
                return {};
            }},
        {QStringLiteral("medium"),
            [](const ZRPublicationProtocol& p, bool& handled) -> QVariant {
                if (p.type() != mediaType) {
                    handled = false;
                    return {};
                }
                static const QStringList media = {QStringLiteral("Vinyl"), QStringLiteral("CD"), QStringLiteral("AAC"),
                    QStringLiteral("MP3"), QStringLiteral("Canvas"), QStringLiteral("Paper"), QStringLiteral("Glass"),
                    QStringLiteral("Board")};
                const QString kind = p.kind();
                // The match is exact and case-sensitive, so "CD" is printed and "cd" yields
                // nothing. Either way the variable counts as handled, since the type was right.
                return media.contains(kind) ? QVariant(kind) : QVariant();
            }},
    };
    return rules;
}

// Styled text travels inside the QVariant as its own type and is judged by its own isEmpty; the
// general content test covers the other values.
bool hasContentValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return !value.value<ZRMutableStyledString>().isEmpty();
    return zr::hasContent(value);
}

// A value as CSL-JSON writes it: styled text in its HTML form when it has
// styles, plain text otherwise.
QVariant jsonValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>()) {
        const ZRMutableStyledString styled = value.value<ZRMutableStyledString>();
        // One run with a style is enough to switch the whole text to HTML. Without any, the bare
        // string is written, so unstyled titles stay plain.
        const bool hasStyles = std::any_of(
            styled.runs().cbegin(), styled.runs().cend(), [](const auto& run) { return !run.styles.isEmpty(); });
        return hasStyles ? styled.htmlString() : styled.string();
    }
    return value;
}

} // namespace

const QHash<QString, QString>& ZRCSLItemMapping::cslVariableMappings()
{
    // Several variables may share one publication key: "publisher-place" and "event-place" both
    // read "place". The name variables are listed too, so that valueForCSLVariableKey finds them
    // here before it branches off to the name text.
    static const QHash<QString, QString> mappings = {
        {QStringLiteral("author"), QStringLiteral("orderedAuthors")},
        {QStringLiteral("editor"), QStringLiteral("orderedEditors")},
        {QStringLiteral("translator"), QStringLiteral("orderedTranslators")},
        {QStringLiteral("editortranslator"), QStringLiteral("orderedEditors")},
        {QStringLiteral("editor-translator"), QStringLiteral("orderedEditors")},
        {QStringLiteral("title"), QStringLiteral("attributedTitle")},
        {QStringLiteral("abstract"), QStringLiteral("summary")},
        {QStringLiteral("issued"), QStringLiteral("publication_date")},
        {QStringLiteral("edition"), QStringLiteral("version")},
        {QStringLiteral("volume"), QStringLiteral("volume")},
        {QStringLiteral("issue"), QStringLiteral("number")},
        {QStringLiteral("publisher"), QStringLiteral("publisher")},
        {QStringLiteral("publisher-place"), QStringLiteral("place")},
        {QStringLiteral("event-place"), QStringLiteral("place")},
        {QStringLiteral("DOI"), QStringLiteral("doi")},
        {QStringLiteral("ISBN"), QStringLiteral("isbn")},
        {QStringLiteral("PMID"), QStringLiteral("csl_tomely2_pmid")},
        {QStringLiteral("PMCID"), QStringLiteral("csl_tomely2_pmcid")},
        {QStringLiteral("tomely2_pmid"), QStringLiteral("csl_tomely2_pmid")},
        {QStringLiteral("tomely2_pmcid"), QStringLiteral("csl_tomely2_pmcid")},
        {QStringLiteral("tomely2_notes"), QStringLiteral("csl_tomely2_notes")},
        {QStringLiteral("tomely2_universal_citekey"), QStringLiteral("csl_tomely2_universal_citekey")},
        {QStringLiteral("tomely2_universal_citekey_from_doi"),
            QStringLiteral("csl_tomely2_universal_citekey_from_doi")},
        {QStringLiteral("tomely2_universal_citekey_from_title"),
            QStringLiteral("csl_tomely2_universal_citekey_from_title")},
        {QStringLiteral("tomely2_link"), QStringLiteral("csl_tomely2_link")},
        {QStringLiteral("tomely2_forced_URL"), QStringLiteral("csl_tomely2_forced_URL")},
        {QStringLiteral("tomely2_type"), QStringLiteral("csl_tomely2_type")},
        {QStringLiteral("tomely2_subtype"), QStringLiteral("csl_tomely2_subtype")},
        {QStringLiteral("tomely3_cite_auth00"), QStringLiteral("csl_tomely3_cite_auth00")},
        {QStringLiteral("tomely3_primary_file_local_URL"), QStringLiteral("csl_tomely3_primary_file_local_URL")},
        {QStringLiteral("tomely3_primary_file_remote_URL"), QStringLiteral("csl_tomely3_primary_file_remote_URL")},
    };
    return mappings;
}

const QHash<QString, QString>& ZRCSLItemMapping::cslNameVariableMappings()
{
    // Must repeat the name variables of cslVariableMappings. Membership here marks a variable as a
    // name, and one listed only there would be looked up in publicationValuesByKey, which has no
    // entry for name keys.
    static const QHash<QString, QString> mappings = {
        {QStringLiteral("author"), QStringLiteral("orderedAuthors")},
        {QStringLiteral("editor"), QStringLiteral("orderedEditors")},
        {QStringLiteral("translator"), QStringLiteral("orderedTranslators")},
        {QStringLiteral("editortranslator"), QStringLiteral("orderedEditors")},
        {QStringLiteral("editor-translator"), QStringLiteral("orderedEditors")},
    };
    return mappings;
}

QString ZRCSLItemMapping::locatorLabelForType(qint64 locatorType)
{
    // The position in the list is the locator type, so the order must not change: 0 is "page", 2
    // is "chapter" and 15 is "verse".
    static const QStringList labels
        = {QStringLiteral("page"), QStringLiteral("book"), QStringLiteral("chapter"), QStringLiteral("column"),
            QStringLiteral("figure"), QStringLiteral("folio"), QStringLiteral("issue"), QStringLiteral("line"),
            QStringLiteral("note"), QStringLiteral("opus"), QStringLiteral("paragraph"), QStringLiteral("part"),
            QStringLiteral("section"), QStringLiteral("sub verbo"), QStringLiteral("volume"), QStringLiteral("verse")};
    // Types outside 0 to 15 give an empty text instead of reading past the list.
    if (locatorType < 0 || locatorType >= labels.size())
        return QString(QLatin1String(""));
    return labels.at(locatorType);
}

const QHash<QString, QString>& ZRCSLItemMapping::repositoryEnglishNames()
{
    static const QHash<QString, QString> names;
    return names;
}

// The order within a list of types matters: cslItemForPublication writes the last one, so 400
// becomes "article-journal" and 403 "webpage". conformsToCSLPublicationType accepts any of them.
QStringList ZRCSLItemMapping::supportedCSLTypesForSubtype(qint64 subtype)
{
    struct Entry {
        QStringList types;
        QList<qint64> subtypes;
    };
    // The table is written by types, which keeps it short, and turned round once into a hash by
    // subtype for the look-ups.
    static const QHash<qint64, QStringList> typesBySubtype = [] {
        const QList<Entry> table = {
            {{QStringLiteral("book")},
                {-999, -299, -205, -204, -203, -202, -201, -200, -199, -110, -102, -101, -100, 0, 1, 20, 712, 713}},
            {{QStringLiteral("book"), QStringLiteral("webpage")}, {-300}},
            {{QStringLiteral("book"), QStringLiteral("pamphlet")}, {30}},
            {{QStringLiteral("book"), QStringLiteral("manuscript")}, {40, 99}},
            {{QStringLiteral("chapter")}, {-1099, -1000}},
            {{QStringLiteral("chapter"), QStringLiteral("thesis")}, {-1010}},
            {{QStringLiteral("thesis")}, {10}},
            {{QStringLiteral("graphic")}, {300, 302, 303, 312, 321, 325, 340}},
            {{QStringLiteral("figure")}, {316}},
            {{QStringLiteral("figure"), QStringLiteral("graphic")}, {310, 311, 317, 318}},
            {{QStringLiteral("article")}, {313, 315, 319, 323, 341, 344, 345, 350, 399, 410, 415, 499, 717, 723, 999}},
            {{QStringLiteral("article"), QStringLiteral("map")}, {301}},
            {{QStringLiteral("map")}, {719}},
            {{QStringLiteral("article"), QStringLiteral("broadcast")}, {326}},
            {{QStringLiteral("article"), QStringLiteral("interview")}, {327}},
            {{QStringLiteral("article"), QStringLiteral("speech")}, {329}},
            {{QStringLiteral("speech")}, {328, 330}},
            {{QStringLiteral("song")}, {320, 331}},
            {{QStringLiteral("motion_picture")}, {322}},
            {{QStringLiteral("musical_score")}, {324}},
            {{QStringLiteral("paper-conference")}, {314, 420}},
            {{QStringLiteral("article"), QStringLiteral("article-journal")}, {400}},
            {{QStringLiteral("article"), QStringLiteral("article-magazine")}, {401}},
            {{QStringLiteral("article"), QStringLiteral("article-newspaper")}, {402}},
            {{QStringLiteral("article"), QStringLiteral("post"), QStringLiteral("post-weblog"),
                 QStringLiteral("webpage")},
                {403}},
            {{QStringLiteral("article"), QStringLiteral("patent")}, {500}},
            {{QStringLiteral("legal_case")}, {510, 599}},
            {{QStringLiteral("bill")}, {511, 521, 523}},
            {{QStringLiteral("bill"), QStringLiteral("legislation")}, {520, 527}},
            {{QStringLiteral("legislation"), QStringLiteral("report")}, {522}},
            {{QStringLiteral("legislation"), QStringLiteral("legal_case")}, {526}},
            {{QStringLiteral("legislation"), QStringLiteral("treaty")}, {528}},
            {{QStringLiteral("pamphlet")}, {524, 722, 750}},
            {{QStringLiteral("report")}, {525, 700, 701, 702, 703, 704, 710, 711, 715, 716, 718, 720, 721}},
            {{QStringLiteral("personal_communication")}, {714}},
            {{QStringLiteral("article"), QStringLiteral("personal_communication")}, {799}},
        };
        QHash<qint64, QStringList> bySubtype;
        // A subtype must appear in one row only, because insert replaces an earlier entry and the
        // later row would silently win.
        for (const Entry& entry : table) {
            for (const qint64 subtype : entry.subtypes)
                bySubtype.insert(subtype, entry.types);
        }
        return bySubtype;
    }();
    // An unknown subtype gives an empty list. Such a publication conforms to no CSL type, and its
    // item is written without a "type".
    return typesBySubtype.value(subtype);
}

bool ZRCSLItemMapping::conformsToCSLPublicationType(const ZRPublicationProtocol& publication, const QString& type)
{
    // Membership is tested, not equality, so a publication of subtype 500 conforms to "article" as
    // well as to "patent".
    return supportedCSLTypesForSubtype(publication.subtype()).contains(type);
}

// An invalid result has two meanings that `handled` separates: true says the variable was
// understood but has no value, false says that the key is unknown or that its rule does not apply.
// Callers that don't need the difference pass null.
QVariant ZRCSLItemMapping::valueForCSLVariableKey(
    const ZRPublicationProtocol& publication, const QString& key, bool* handled)
{
    if (handled)
        *handled = true;
    // A chapter without its own date is dated by the book that holds it.
    if (key == QLatin1String("issued") && publication.type() == chapterType
        && !zr::hasContent(publication.publication_date())) {
        // The date is borrowed from a container of type 0 alone. With no container, or one of
        // another type, the chapter stays undated, and the variable is still reported as handled.
        const std::shared_ptr<ZRPublicationProtocol> container = publication.bundlePublication();
        if (container && container->type() == bookType)
            return textOrNothing(container->publication_date());
        return {};
    }
    // Must come before the table look-up, which would otherwise return the chapter's number as an
    // issue; the "chapter-number" rule supplies it instead.
    if (key == QLatin1String("issue") && publication.type() == chapterType)
        return {};
    const auto mapped = cslVariableMappings().constFind(key);
    if (mapped != cslVariableMappings().constEnd()) {
        // The text form uses the publication's own links. The fallback from a chapter's missing
        // editors to those of its book exists in namesForCSLVariableKey, not here.
        if (cslNameVariableMappings().contains(key))
            return namesAsText(publication.orderedAuthorArrayForType(roleOfNameKey(*mapped)));
        return publicationValuesByKey().value(*mapped)(publication);
    }
    const auto rule = ruleVariables().constFind(key);
    if (rule != ruleVariables().constEnd()) {
        // A rule only ever clears the flag, so it has to start out true. It is a local variable
        // because the caller's pointer may be null.
        bool ruleHandled = true;
        const QVariant value = (*rule)(publication, ruleHandled);
        if (handled)
            *handled = ruleHandled;
        return value;
    }
    if (handled)
        *handled = false;
    return {};
}

QVariant ZRCSLItemMapping::shortValueForCSLVariableKey(
    const ZRPublicationProtocol& publication, const QString& key, const QVariant& longValue)
{
    // Abbreviations exist for two cases: the title of a bundle itself, and the container title of
    // a publication inside a bundle. For other variables, or an abbreviation without content, the
    // long value is handed back, so a caller always has something to print.
    QString abbreviation;
    if (key == QLatin1String("title") && publication.isBundle()) {
        abbreviation = publication.abbreviation();
    } else if (key == QLatin1String("container-title") && !publication.isBundle()) {
        if (const std::shared_ptr<ZRPublicationProtocol> container = publication.bundlePublication())
            abbreviation = container->abbreviation();
    }
    return zr::hasContent(abbreviation) ? QVariant(abbreviation) : longValue;
}

QList<std::shared_ptr<ZROrderedAuthor>> ZRCSLItemMapping::namesForCSLVariableKey(
    const ZRPublicationProtocol& publication, const QString& key)
{
    // Name variables give the links of their role. "publisher" is the one other key answered here,
    // and the rest give an empty list.
    const auto mapped = cslNameVariableMappings().constFind(key);
    if (mapped != cslNameVariableMappings().constEnd()) {
        QList<std::shared_ptr<ZROrderedAuthor>> names = publication.orderedAuthorArrayForType(roleOfNameKey(*mapped));
        // A chapter without editors of its own names the editors of its book.
        if (names.isEmpty() && key == QLatin1String("editor") && publication.type() == chapterType) {
            const std::shared_ptr<ZRPublicationProtocol> container = publication.bundlePublication();
            // As with the borrowed date, the container must be of type 0 for its editors to be
            // used. Authors and translators are not borrowed.
            if (container && container->type() == bookType)
                names = container->orderedEditors();
        }
        return names;
    }
    if (key == QLatin1String("publisher")) {
        const QString publisher = publication.publisher();
        if (!zr::hasContent(publisher))
            return {};
        // Lets a publisher stand where a style expects names: the whole text becomes the family
        // name of a temporary author, so it is not split into parts.
        return {ZROrderedAuthor::orderedAuthorWithTemporaryAuthor({{CSLNameFamilyKey, publisher}})};
    }
    return {};
}

QString ZRCSLItemMapping::pageRange(const QString& pages)
{
    // Converts the plain hyphen, U+2010 and U+2011 to the en dash U+2013, so "12-15" becomes
    // "12–15". Dashes already in the text are left alone, and a null text stays without content.
    QString range = pages;
    for (const QChar hyphen : {QChar(u'-'), QChar(0x2010), QChar(0x2011)})
        range.replace(hyphen, QChar(0x2013));
    return range;
}

QVariant ZRCSLItemMapping::numberOfPages(const QString& pages)
{
    const QStringList pieces = zr::piecesSplitByCharacters(pages, zr::pageRangeSeparatorCharacterSet());
    // No pieces means no page count at all. A single piece counts as one page whatever its number
    // is, so "320" gives 1, not 320.
    if (pieces.isEmpty())
        return {};
    if (pieces.size() == 1)
        return qint64(1);
    // Characters outside the page range set are removed before the text is split at commas, so
    // stray words or blanks don't end up inside a range.
    const ZRCharacterSet& allowed = zr::pageRangeCharacterSet();
    QString filtered;
    for (const QChar c : pages) {
        if (allowed.characterIsMember(c.unicode()))
            filtered.append(c);
    }
    qint64 total = 0;
    // Adds up the ranges between commas: "12-15,20" gives 4 for the first and 1 for the second, 5
    // in total. Empty parts, as from a trailing comma, are skipped.
    for (const QString& range : filtered.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = zr::piecesSplitByCharacters(range, zr::hyphensAndDashesCharacterSet());
        // A part without a dash is one page. One with no ends adds nothing, and of more than two
        // ends the first two are used, so "1-5-9" counts as 1 to 5.
        if (ends.size() == 1) {
            total += 1;
            continue;
        }
        if (ends.size() < 2)
            continue;
        // Letters around the numbers are dropped before the lengths are compared, since the
        // completion below works on digits alone.
        const QString start = digitsOnly(ends.at(0));
        QString end = digitsOnly(ends.at(1));
        // "123-45" is 123 to 145: the end's missing leading digits are the start's.
        if (end.size() < start.size())
            end.prepend(start.left(start.size() - end.size()));
        bool startRead = false;
        bool endRead = false;
        const qint64 first = start.toLongLong(&startRead);
        const qint64 last = end.toLongLong(&endRead);
        // Both ends count, hence the added 1: "123-45" is completed to 123 to 145 and adds 23. An
        // end without digits does not read as a number and a backward range such as "20-10" fails
        // the comparison; both add nothing.
        if (startRead && endRead && last >= first)
            total += last - first + 1;
    }
    // A total of zero means that no range could be read and is reported as no value, so that no
    // style prints "0".
    return total > 0 ? QVariant(total) : QVariant();
}

QVariantMap ZRCSLItemMapping::cslDateForComposedDateCode(const QString& code)
{
    const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithStringCode(code);
    // A year is the least a CSL date needs here. An unreadable code or one without a year gives an
    // empty map, which callers take as no date.
    if (!date || date->year() == ZRComposedDate::undefinedComponent)
        return {};
    // The parts are positional, so a day may follow only a known month. Year 2020 with month 5
    // gives [2020, 5], and a day without a month is left out.
    QVariantList parts{date->year()};
    if (date->month() != ZRComposedDate::undefinedComponent) {
        parts.append(date->month());
        if (date->day() != ZRComposedDate::undefinedComponent)
            parts.append(date->day());
    }
    // CSL expects a list of dates, each itself a list. The explicit QVariant makes the parts one
    // element of the outer list; braces around the bare list could be taken as a copy of it,
    // losing a level.
    QVariantMap cslDate{{QStringLiteral("date-parts"), QVariantList{QVariant(parts)}}};
    // Fall and autumn are two codes for the same season and share the number 3.
    static const QHash<QString, int> seasons
        = {{ZRMonthSpring, 1}, {ZRMonthSummer, 2}, {ZRMonthFall, 3}, {ZRMonthAutumn, 3}, {ZRMonthWinter, 4}};
    // The fuzzy component holds one value, so a date gets either a season or the circa mark. Any
    // other value is ignored and the date parts stand alone.
    const QString fuzzy = date->fuzzyComponent();
    if (seasons.contains(fuzzy))
        cslDate.insert(QStringLiteral("season"), seasons.value(fuzzy));
    else if (fuzzy == ZRYearCirca)
        cslDate.insert(QStringLiteral("circa"), true);
    return cslDate;
}

QVariantMap ZRCSLItemMapping::cslNameForOrderedAuthor(const ZROrderedAuthor& name)
{
    // An institution is written whole under "literal", taken from the family key, and returns at
    // once: it gets no name parts and no identifier.
    if (name.valueForCSLNameKey(CSLNameInstitutionalKey).toBool())
        return {{QStringLiteral("literal"), name.valueForCSLNameKey(CSLNameFamilyKey).toString()}};
    // The parts are already split; CSL-JSON readers must not split them again
    // (a braced last name such as "van Berg" is one family name).
    QVariantMap cslName{{QStringLiteral("parse-names"), false}};
    // Each constant serves both as the key to ask the link for and as the key written to the JSON
    // map. Empty parts are left out.
    for (const QString& key : {CSLNameFamilyKey, CSLNameGivenKey, CSLNameDroppingParticleKey,
             CSLNameNonDroppingParticleKey, CSLNameSuffixKey}) {
        const QString part = name.valueForCSLNameKey(key).toString();
        if (!part.isEmpty())
            cslName.insert(key, part);
    }
    const QString identifier = name.nameIdentifier();
    if (!identifier.isEmpty())
        cslName.insert(QStringLiteral("id"), identifier);
    return cslName;
}

QVariantMap ZRCSLItemMapping::cslItemForPublication(
    const ZRPublicationProtocol& publication, const QVariant& identifier)
{
    QVariantMap item{{QStringLiteral("id"), identifier}};
    // The last type in the list is the most specific one the item can claim, so it is the one
    // written. The "type" key is omitted when the subtype is unknown.
    const QStringList types = supportedCSLTypesForSubtype(publication.subtype());
    if (!types.isEmpty())
        item.insert(QStringLiteral("type"), types.last());

    // The values of these two arrive as composed date codes and have to become CSL date objects;
    // as plain text they would be no valid CSL-JSON dates.
    static const QSet<QString> dateVariables = {QStringLiteral("issued"), QStringLiteral("accessed")};
    // The order of hash keys is not fixed, but it doesn't matter: the item is a QVariantMap, which
    // sorts by key, and no variable depends on another having been written.
    QStringList variables = cslVariableMappings().keys() + ruleVariables().keys();
    variables.removeDuplicates();
    for (const QString& variable : std::as_const(variables)) {
        // Names are written further down as objects, not as joined text. Skipping them here also
        // keeps both spellings of the editor-translator variable out of the item.
        if (cslNameVariableMappings().contains(variable))
            continue;
        const QVariant value = valueForCSLVariableKey(publication, variable);
        // Covers unhandled variables too: no `handled` pointer was passed, and their value is
        // invalid, so they drop out here with the empty ones.
        if (!hasContentValue(value))
            continue;
        if (dateVariables.contains(variable)) {
            const QVariantMap date = cslDateForComposedDateCode(value.toString());
            // A code that gives no date leaves the variable out altogether; the raw code is not
            // written in its place.
            if (!date.isEmpty())
                item.insert(variable, date);
            continue;
        }
        item.insert(variable, jsonValue(value));
        const QVariant shortValue = shortValueForCSLVariableKey(publication, variable, value);
        // The long value comes back when there is no abbreviation, so the short form is written
        // for a differing value with content, for instance as "container-title-short".
        if (shortValue != value && hasContentValue(shortValue))
            item.insert(variable + QStringLiteral("-short"), jsonValue(shortValue));
    }
    for (const QString& variable : {QStringLiteral("author"), QStringLiteral("editor"), QStringLiteral("translator")}) {
        QVariantList names;
        // Goes through namesForCSLVariableKey and not the text form, so a chapter without editors
        // carries those of its book here as well.
        for (const std::shared_ptr<ZROrderedAuthor>& name : namesForCSLVariableKey(publication, variable)) {
            if (name)
                names.append(cslNameForOrderedAuthor(*name));
        }
        // A role without names is omitted, so the item holds no empty name lists.
        if (!names.isEmpty())
            item.insert(variable, names);
    }
    return item;
}
