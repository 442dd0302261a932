// The parts of one EndNote XML record.

#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/export/text/ZRExportText.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <array>

namespace {

using zr::exporting::cleanedText;

// The text in the lower-case dialect's "style" element.
ZRXMLElement styled(const QString& text)
{
    ZRXMLElement style = ZRXMLElement::elementWithName(QStringLiteral("style"), text);
    style.setAttribute(QStringLiteral("face"), QStringLiteral("normal"));
    style.setAttribute(QStringLiteral("font"), QStringLiteral("default"));
    style.setAttribute(QStringLiteral("size"), QStringLiteral("100%"));
    return style;
}

ZRXMLElement styledElement(const QString& name, const QString& text)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(name);
    element.addChild(styled(text));
    return element;
}

// Hides the difference between the dialects for a single text. With the name "KEYWORD" and upper
// set, the text sits directly in the element; with "keyword" and upper unset, it sits in a "style"
// child.
ZRXMLElement textElement(const QString& name, const QString& text, bool upper)
{
    return upper ? ZRXMLElement::elementWithName(name, text) : styledElement(name, text);
}

// Null when there is no container or when it is not a ZRPublication, so callers must test the
// result.
std::shared_ptr<ZRPublication> containerOf(const ZRPublication& publication)
{
    return std::dynamic_pointer_cast<ZRPublication>(publication.bundlePublication());
}

// The stored kind is compared with the translated name, not with the literal itself. The literal
// must therefore be the source text of a translation in the "ZRPublication" context.
bool isKind(const ZRPublication& publication, const char* kind)
{
    return publication.kind() == QCoreApplication::translate("ZRPublication", kind);
}

// Both ends belong to the range.
bool within(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

} // namespace

// Maps a subtype to an EndNote reference type number, first by single values and then by the
// ranges below the switch. The ranges and the listed cases do not overlap: -201 is caught by its
// case and gives 10, while -202 reaches the first range and gives 26. A new case inside one of the
// ranges would take precedence over it.
int ZRExportOperationEndnoteXML::endnoteTypeForPublication(const ZRPublication& publication)
{
    const qint64 subtype = publication.subtype();
    switch (subtype) {
    case -1010: case -1000:
        return 5;
    case -300:
        return isKind(publication, "Blog post") ? 56 : 12;
    case 330: case 750: case 799:
        return 26;
    case -201: case -200: case 319: case 350:
        return 10;
    case -110: case -102: case -101: case -100: case 326:
        return 57;
    // For books the kind is tested before the editors, so a dictionary with editors is 52 and not
    // 28. Only a book of none of these kinds is split by its editors: 6 without them, 28 with
    // them.
    case 0: case 1:
        if (isKind(publication, "Dictionary"))
            return 52;
        if (isKind(publication, "Classical Work"))
            return 49;
        if (isKind(publication, "Encyclopedia"))
            return 53;
        if (isKind(publication, "Ancient Text"))
            return 51;
        return publication.editor_string().isEmpty() ? 6 : 28;
    case 10: return 32;
    case 20: return 44;
    case 30: return 24;
    case 40: return 36;
    case 99: case 410: return 34;
    case 300: case 302: case 303: case 318: return 2;
    case 301: return 20;
    case 310: return 37;
    case 311: case 316: case 317: return 38;
    case 312: return 39;
    case 320: case 321: case 324: case 325: case 331: return 3;
    case 322: return 21;
    case 323: case 327: case 328: case 329: case 340: return 48;
    case 341: return 9;
    case 344: return 45;
    case 400: case 415: return 17;
    case 401: return 19;
    case 402: return 23;
    case 403: return 12;
    case 420: return 47;
    case 500: return 25;
    case 510: return 7;
    case 511: return 14;
    case 520: case 527: return 4;
    case 521: return 31;
    case 522: case 528: return 46;
    case 599: return 50;
    case 703: return 54;
    case 710: return 27;
    case 720: return 58;
    default:
        break;
    }
    // Reached only by subtypes without a case of their own. For example, 314 passes the first
    // test, matches 313 to 315 and gives 10; a subtype outside all the ranges ends as 13, the
    // generic type.
    if (within(subtype, -205, -202))
        return 26;
    if (within(subtype, 313, 315))
        return 10;
    if (within(subtype, 523, 526))
        return 50;
    if (within(subtype, 700, 702))
        return 27;
    if (within(subtype, 711, 713))
        return 8;
    return 13;
}

QString ZRExportOperationEndnoteXML::endnoteTypeName(int endnoteType)
{
    // Every number endnoteTypeForPublication can return has an entry here. A number added there
    // needs one too, or its record would pair the new number with the name "Journal Article". The
    // entries 43 and 55 are not produced by that mapping and serve callers that pass a type of
    // their own.
    static const QHash<int, QString> names{{2, QStringLiteral("Artwork")}, {3, QStringLiteral("Audiovisual Material")},
        {4, QStringLiteral("Bill")}, {5, QStringLiteral("Book Section")}, {6, QStringLiteral("Book")},
        {7, QStringLiteral("Case")}, {8, QStringLiteral("Catalog")}, {9, QStringLiteral("Computer Program")},
        {10, QStringLiteral("Conference Proceedings")}, {12, QStringLiteral("Web Page")}, {13, QStringLiteral("Generic")},
        {14, QStringLiteral("Hearing")}, {17, QStringLiteral("Journal Article")}, {19, QStringLiteral("Magazine Article")},
        {20, QStringLiteral("Map")}, {21, QStringLiteral("Film or Broadcast")}, {23, QStringLiteral("Newspaper Article")},
        {24, QStringLiteral("Pamphlet")}, {25, QStringLiteral("Patent")}, {26, QStringLiteral("Personal Communication")},
        {27, QStringLiteral("Report")}, {28, QStringLiteral("Edited Book")}, {31, QStringLiteral("Statute")},
        {32, QStringLiteral("Thesis")}, {34, QStringLiteral("Unpublished Work")}, {36, QStringLiteral("Manuscript")},
        {37, QStringLiteral("Figure")}, {38, QStringLiteral("Chart or Table")}, {39, QStringLiteral("Equation")},
        {43, QStringLiteral("Electronic Article")}, {44, QStringLiteral("Electronic Book")},
        {45, QStringLiteral("Online Database")}, {46, QStringLiteral("Government Document")},
        {47, QStringLiteral("Conference Paper")}, {48, QStringLiteral("Online Multimedia")},
        {49, QStringLiteral("Classical Work")}, {50, QStringLiteral("Legal Rule or Regulation")},
        {51, QStringLiteral("Ancient Text")}, {52, QStringLiteral("Dictionary")}, {53, QStringLiteral("Encyclopedia")},
        {54, QStringLiteral("Grant")}, {55, QStringLiteral("Aggregated Database")}, {56, QStringLiteral("Blog")},
        {57, QStringLiteral("Serial")}, {58, QStringLiteral("Standard")}};
    return names.value(endnoteType, QStringLiteral("Journal Article"));
}

ZRXMLElement ZRExportOperationEndnoteXML::entryTypeForEndnoteType(int endnoteType, qint64 format)
{
    // The upper-case dialect carries the number alone. The lower-case one carries the name as
    // well, so type 6 becomes a "ref-type" element with the text 6 and the name "Book".
    if (upper(format))
        return ZRXMLElement::elementWithName(QStringLiteral("REFERENCE_TYPE"), endnoteType);
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("ref-type"), endnoteType);
    element.setAttribute(QStringLiteral("name"), endnoteTypeName(endnoteType));
    return element;
}

QString ZRExportOperationEndnoteXML::contributorGroupName(int endnoteType, qint64 role, qint64 format)
{
    if (upper(format))
        return QStringLiteral("AUTHORS");
    using Groups = std::array<const char*, 4>;
    // The position in the array is the role number, so each row below must keep the order authors,
    // editors, photographers, translators. Types without a row of their own use this one.
    Groups groups{"authors", "secondary-authors", "subsidiary-authors", "translated-authors"};
    switch (endnoteType) {
    case 7: case 46: case 50:
        groups = Groups{"secondary-authors", "secondary-authors", "subsidiary-authors", "translated-authors"};
        break;
    case 14:
        groups = Groups{"authors", "subsidiary-authors", "secondary-authors", "translated-authors"};
        break;
    case 21:
        // For type 21, role 0 goes to "subsidiary-authors" and role 2 to "authors": here the
        // photographers, not the authors, fill the main group.
        groups = Groups{"subsidiary-authors", "translated-authors", "authors", "secondary-authors"};
        break;
    case 25:
        groups = Groups{"authors", "authors", "subsidiary-authors", "translated-authors"};
        break;
    case 28:
        // Two roles may share a group name. With type 28, roles 0 and 1 both give "authors", and
        // contributorsForPublication still creates a separate element for each role that has
        // names.
        groups = Groups{"authors", "authors", "translated-authors", "subsidiary-authors"};
        break;
    case 5: case 6: case 24: case 48: case 49: case 51: case 52: case 53: case 54:
        groups = Groups{"authors", "secondary-authors", "translated-authors", "subsidiary-authors"};
        break;
    default:
        break;
    }
    // The range test protects the array index; a role such as -1 or 4 gives a null string.
    return role >= 0 && role < 4 ? QString::fromLatin1(groups[role]) : QString();
}

ZRXMLElement ZRExportOperationEndnoteXML::contributorsForPublication(
    const ZRPublication& publication, int endnoteType, qint64 format)
{
    // The upper-case dialect writes the authors only; editors, photographers and translators do
    // not appear in it. Without authors the null element makes recordForPublication leave the
    // group out.
    if (upper(format)) {
        const QStringList names = zr::exporting::standardNames(publication.authors());
        if (names.isEmpty())
            return {};
        ZRXMLElement authors = ZRXMLElement::elementWithName(QStringLiteral("AUTHORS"));
        for (const QString& name : names)
            authors.addChild(ZRXMLElement::elementWithName(QStringLiteral("AUTHOR"), cleanedText(name)));
        return authors;
    }
    ZRXMLElement contributors = ZRXMLElement::elementWithName(QStringLiteral("contributors"));
    // The order must match the role numbers of contributorGroupName, because the loop index is
    // used both to pick the list and to name its group.
    const std::array<QList<std::shared_ptr<ZRAuthor>>, 4> roles{
        publication.authors(), publication.editors(), publication.photographers(), publication.translators()};
    for (qint64 role = 0; role < 4; ++role) {
        const QStringList names = zr::exporting::standardNames(roles[role]);
        if (names.isEmpty())
            continue;
        ZRXMLElement group = ZRXMLElement::elementWithName(contributorGroupName(endnoteType, role, format));
        for (const QString& name : names)
            group.addChild(styledElement(QStringLiteral("author"), cleanedText(name)));
        contributors.addChild(group);
    }
    // Unlike the upper-case branch, this returns an element even when no role has names, so a
    // lower-case record then contains an empty "contributors".
    return contributors;
}

ZRXMLElement ZRExportOperationEndnoteXML::titlesForPublication(
    const ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat)
{
    static_cast<void>(endnoteType);
    const QString title = cleanedText(publication.title());
    if (upper(format))
        return title.isEmpty() ? ZRXMLElement() : ZRXMLElement::elementWithName(QStringLiteral("TITLE"), title);
    // The element is created before it is known whether it will have children, so a lower-case
    // record has "titles" even when the publication has no title at all.
    ZRXMLElement titles = ZRXMLElement::elementWithName(QStringLiteral("titles"));
    if (!title.isEmpty())
        titles.addChild(styledElement(QStringLiteral("title"), title));
    const QString subtitle = cleanedText(publication.subtitle());
    if (!subtitle.isEmpty())
        titles.addChild(styledElement(QStringLiteral("short-title"), subtitle));
    // The test is on the publication's own type, not on endnoteType. Other types get no
    // "secondary-title" here, though periodicalForPublication may still write their container.
    if (publication.type() == 400) {
        if (const auto container = containerOf(publication)) {
            QString secondary = cleanedText(container->title());
            const QString abbreviation = cleanedText(container->abbreviation());
            // With the title "Journal of Examples" and the abbreviation "J Ex", source format 1
            // writes "J Ex" and any other value the full title. An empty abbreviation keeps the
            // full title even with source format 1.
            if (sourceFormat == 1 && !abbreviation.isEmpty())
                secondary = abbreviation;
            if (!secondary.isEmpty())
                titles.addChild(styledElement(QStringLiteral("secondary-title"), secondary));
        }
    }
    return titles;
}

ZRXMLElement ZRExportOperationEndnoteXML::periodicalForPublication(
    const ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat)
{
    static_cast<void>(endnoteType);
    const auto container = containerOf(publication);
    if (upper(format)) {
        // The first text that is not empty wins: the container's abbreviation, then its title,
        // then the publication's subtitle. sourceFormat is not consulted, so it has no effect on
        // upper-case records.
        for (const QString& text : {container ? container->abbreviation() : QString(),
                 container ? container->title() : QString(), publication.subtitle()}) {
            if (!text.isEmpty())
                return ZRXMLElement::elementWithName(QStringLiteral("SECONDARY_TITLE"), text);
        }
        return {};
    }
    if (container) {
        ZRXMLElement periodical = ZRXMLElement::elementWithName(QStringLiteral("periodical"));
        const QString abbreviation = cleanedText(container->abbreviation());
        QString full = cleanedText(container->title());
        // With source format 1 and a known abbreviation, "full-title" holds the abbreviation too,
        // so "abbr-1" and "full-title" then carry the same text. Without an abbreviation, "abbr-1"
        // is omitted and "full-title" keeps the title.
        if (sourceFormat == 1 && !abbreviation.isEmpty())
            full = abbreviation;
        if (!abbreviation.isEmpty())
            periodical.addChild(styledElement(QStringLiteral("abbr-1"), abbreviation));
        if (!full.isEmpty())
            periodical.addChild(styledElement(QStringLiteral("full-title"), full));
        return periodical;
    }
    const QString subtitle = cleanedText(publication.subtitle());
    // Without a container, only a chapter with a subtitle gets a periodical, and the subtitle
    // stands in for the container's title. titlesForPublication writes the same subtitle as
    // "short-title".
    if (!publication.isChapter() || subtitle.isEmpty())
        return {};
    ZRXMLElement periodical = ZRXMLElement::elementWithName(QStringLiteral("periodical"));
    periodical.addChild(styledElement(QStringLiteral("full-title"), subtitle));
    return periodical;
}

ZRXMLElement ZRExportOperationEndnoteXML::labelForPublication(const ZRPublication& publication, qint64 format)
{
    // There is no test for an empty label, so the element is requested for every record in both
    // dialects.
    return ZRXMLElement::elementWithName(upper(format) ? QStringLiteral("LABEL") : QStringLiteral("label"),
        publication.endnoteLabel());
}

ZRXMLElement ZRExportOperationEndnoteXML::keywordsForPublication(const ZRPublication& publication, qint64 format)
{
    QStringList names;
    // Null tags and tags without a name are skipped first, so a publication whose tags are all of
    // that sort gets no keywords element instead of an empty one.
    for (const std::shared_ptr<ZRKeyword>& tag : publication.tags()) {
        if (tag && !tag->name().isEmpty())
            names.append(cleanedText(tag->name()));
    }
    if (names.isEmpty())
        return {};
    ZRXMLElement keywords = ZRXMLElement::elementWithName(upper(format) ? QStringLiteral("KEYWORDS") : QStringLiteral("keywords"));
    for (const QString& name : names)
        keywords.addChild(textElement(upper(format) ? QStringLiteral("KEYWORD") : QStringLiteral("keyword"), name, upper(format)));
    return keywords;
}

ZRXMLElement ZRExportOperationEndnoteXML::urlsForPublication(const ZRPublication& publication, qint64 format)
{
    // The format is not needed because recordForPublication calls this for the lower-case dialect
    // only; it writes the upper-case "PDF" and "URL" elements itself.
    static_cast<void>(format);
    const QString url = publication.url();
    const QString pdf = pdfPathForPublication(publication);
    if (url.isEmpty() && pdf.isEmpty())
        return {};
    ZRXMLElement urls = ZRXMLElement::elementWithName(QStringLiteral("urls"));
    // The web address comes before the file, and each gets its own group. A publication with only
    // a PDF therefore has "pdf-urls" and no empty "related-urls".
    for (const auto& [group, text] : {std::pair{QStringLiteral("related-urls"), url}, std::pair{QStringLiteral("pdf-urls"), pdf}}) {
        if (text.isEmpty())
            continue;
        ZRXMLElement element = ZRXMLElement::elementWithName(group);
        element.addChild(styledElement(QStringLiteral("url"), text));
        urls.addChild(element);
    }
    return urls;
}

ZRXMLElement ZRExportOperationEndnoteXML::dateForPublication(const ZRPublication& publication, qint64 format)
{
    static_cast<void>(format);
    const std::optional<ZRComposedDate> date = publication.composedPublicationDate();
    const QString year = date ? date->yearString() : QString();
    // A missing date leaves the year empty, so this return also guards the use of *date below. A
    // month or day without a year is not exported.
    if (year.isEmpty())
        return {};
    ZRXMLElement dates = ZRXMLElement::elementWithName(QStringLiteral("dates"));
    dates.addChild(styledElement(QStringLiteral("year"), year));
    const QString monthDay = monthDayStringForEndnote(*date);
    if (!monthDay.isEmpty()) {
        ZRXMLElement pubDates = ZRXMLElement::elementWithName(QStringLiteral("pub-dates"));
        pubDates.addChild(styledElement(QStringLiteral("date"), monthDay));
        dates.addChild(pubDates);
    }
    return dates;
}

const QStringList& ZRExportOperationEndnoteXML::fieldProperties()
{
    // This order is the order of the elements in the record. A property listed here is written
    // only if fieldNameForProperty knows it, so adding one means changing both places. "issn" has
    // no name there and so yields no element.
    static const QStringList properties{QStringLiteral("institution"), QStringLiteral("pages"), QStringLiteral("volume"),
        QStringLiteral("number"), QStringLiteral("document_number"), QStringLiteral("summary"), QStringLiteral("version"),
        QStringLiteral("issn"), QStringLiteral("isbn"), QStringLiteral("notes"), QStringLiteral("doi"),
        QStringLiteral("place"), QStringLiteral("publisher"), QStringLiteral("kind"), QStringLiteral("language")};
    return properties;
}

QString ZRExportOperationEndnoteXML::fieldNameForProperty(const QString& property, qint64 format)
{
    // The first name of each pair belongs to the upper-case dialect and the second to the
    // lower-case one. Some pairs differ in more than case, such as "ELECTRONIC_RESOURCE_NUMBER"
    // and "electronic-resource-num", so one cannot be derived from the other.
    static const QHash<QString, std::pair<const char*, const char*>> names{
        {QStringLiteral("institution"), {"AUTHOR_ADDRESS", "auth-address"}}, {QStringLiteral("pages"), {"PAGES", "pages"}},
        {QStringLiteral("volume"), {"VOLUME", "volume"}}, {QStringLiteral("number"), {"NUMBER", "number"}},
        {QStringLiteral("document_number"), {"CALL_NUM", "call-num"}}, {QStringLiteral("summary"), {"ABSTRACT", "abstract"}},
        {QStringLiteral("version"), {"EDITION", "edition"}}, {QStringLiteral("isbn"), {"ISBN", "isbn"}},
        {QStringLiteral("notes"), {"NOTES", "notes"}}, {QStringLiteral("doi"), {"ELECTRONIC_RESOURCE_NUMBER", "electronic-resource-num"}},
        {QStringLiteral("place"), {"PUB_LOCATION", "pub-location"}}, {QStringLiteral("publisher"), {"PUBLISHER", "publisher"}},
        {QStringLiteral("kind"), {"WORK_TYPE", "work-type"}}, {QStringLiteral("language"), {"LANGUAGE", "language"}}};
    const auto found = names.constFind(property);
    if (found == names.constEnd())
        return {};
    return QString::fromLatin1(upper(format) ? found->first : found->second);
}

ZRXMLElement ZRExportOperationEndnoteXML::fieldElementForProperty(
    const QString& property, const ZRPublication& publication, qint64 format)
{
    const QString name = fieldNameForProperty(property, format);
    if (name.isEmpty())
        return {};
    QString value;
    // Pages and ISBN are read through their own accessors; the other properties are looked up by
    // name, so their entries in fieldProperties must be valid keys for value().
    if (property == QLatin1String("pages"))
        value = publication.pages();
    else if (property == QLatin1String("isbn"))
        value = publication.isbn();
    else
        value = publication.value(property).toString();
    // Cleaning comes before the test for empty text, so a value of which cleaning leaves nothing
    // produces no element.
    value = cleanedText(value);
    if (value.isEmpty())
        return {};
    return textElement(name, value, upper(format));
}

QString ZRExportOperationEndnoteXML::pdfPathForPublication(const ZRPublication& publication)
{
    return zr::exporting::localhostFileURLString(publication.primaryFileFullPath());
}

QString ZRExportOperationEndnoteXML::monthDayStringForEndnote(const ZRComposedDate& date)
{
    static const std::array<const char*, 12> months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (date.yearString().isEmpty())
        return {};
    bool ok = false;
    const int month = date.monthDigitsString().toInt(&ok);
    // Text that is not a number and months outside 1 to 12 stop here, which also keeps the index
    // into the twelve names valid. Month digits "03" with day 5 give months[2] and then "Mar 5";
    // without a day the result is "Mar".
    if (!ok || month < 1 || month > 12)
        return {};
    QString text = QString::fromLatin1(months[month - 1]);
    if (date.day() != ZRComposedDate::undefinedComponent)
        text += QLatin1Char(' ') + QString::number(date.day());
    return text;
}

ZRXMLElement ZRExportOperationEndnoteXML::recordForPublication(
    ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat, const QString& path)
{
    const bool upperCase = upper(format);
    ZRXMLElement record = ZRXMLElement::elementWithName(upperCase ? QStringLiteral("RECORD") : QStringLiteral("record"));
    // Builders return a null element when they have nothing to write, and this drops it. The order
    // of the calls to add is the order of the elements in the record.
    const auto add = [&record](const ZRXMLElement& element) {
        if (!element.isNull())
            record.addChild(element);
    };
    if (!upperCase) {
        // The path serves only as a description here and nothing is written to it. For
        // "/home/refs/library.xml" the text and the name are "library.xml", while the "path"
        // attribute keeps the whole path.
        ZRXMLElement database = ZRXMLElement::elementWithName(QStringLiteral("database"), QFileInfo(path).fileName());
        database.setAttribute(QStringLiteral("name"), QFileInfo(path).fileName());
        database.setAttribute(QStringLiteral("path"), path);
        add(database);
        ZRXMLElement sourceApp = ZRXMLElement::elementWithName(QStringLiteral("source-app"), QStringLiteral("Tomely3"));
        sourceApp.setAttribute(QStringLiteral("name"), QStringLiteral("Tomely3"));
        // The application's bundle is preferred and the main bundle is the fallback; with neither,
        // the version attribute is an empty string.
        std::shared_ptr<const ZRBundle> bundle = ZRBundle::appBundle();
        if (!bundle)
            bundle = ZRBundle::mainBundle();
        sourceApp.setAttribute(QStringLiteral("version"), bundle ? bundle->bundleVersionString() : QString());
        add(sourceApp);
    }
    // A publication without a row UID is written with 0, so several such records in one file share
    // that number.
    add(ZRXMLElement::elementWithName(upperCase ? QStringLiteral("REFNUM") : QStringLiteral("rec-number"),
        publication.rowUID().value_or(0)));
    add(entryTypeForEndnoteType(endnoteType, format));
    add(contributorsForPublication(publication, endnoteType, format));
    add(titlesForPublication(publication, endnoteType, format, sourceFormat));
    add(periodicalForPublication(publication, endnoteType, format, sourceFormat));
    add(labelForPublication(publication, format));
    if (!upperCase) {
        add(ZRXMLElement::elementWithName(QStringLiteral("custom3"), QString::fromUtf8(publication.managedObjectURI().toEncoded())));
        const QString pmcid = publication.pmcid();
        if (!pmcid.isEmpty())
            add(ZRXMLElement::elementWithName(QStringLiteral("custom2"), pmcid));
        // The PubMed identifier is preferred. Without one, the first identifier from a source
        // other than PMC is taken: for a PMC entry followed by one with remote_id "X1", the result
        // is "X1". PMC is passed over because the PMC identifier has its own element, "custom2".
        // The search ends at that first entry even if its remote_id is empty, and then no
        // "accession-num" is added.
        QString accession = publication.repositoryIDForSource(ZRRepositoryIDSourcePUBMED);
        if (accession.isEmpty()) {
            for (const QVariantMap& identifier : publication.repositoryIDs()) {
                if (identifier.value(QStringLiteral("source_id")).toString() != ZRRepositoryIDSourcePMC) {
                    accession = identifier.value(QStringLiteral("remote_id")).toString();
                    break;
                }
            }
        }
        if (!accession.isEmpty())
            add(ZRXMLElement::elementWithName(QStringLiteral("accession-num"), accession));
    }
    add(keywordsForPublication(publication, format));
    // The upper-case dialect puts file, address and date directly into the record, where the
    // lower-case one nests them in "urls" and "dates".
    if (upperCase) {
        const QString pdf = pdfPathForPublication(publication);
        if (!pdf.isEmpty())
            add(ZRXMLElement::elementWithName(QStringLiteral("PDF"), pdf));
        if (!publication.url().isEmpty())
            add(ZRXMLElement::elementWithName(QStringLiteral("URL"), publication.url()));
        if (const std::optional<ZRComposedDate> date = publication.composedPublicationDate()) {
            // As in dateForPublication, the year is the condition for the rest: "DATE" holds only
            // month and day and is not written without "YEAR".
            if (!date->yearString().isEmpty()) {
                add(ZRXMLElement::elementWithName(QStringLiteral("YEAR"), date->yearString()));
                const QString monthDay = monthDayStringForEndnote(*date);
                if (!monthDay.isEmpty())
                    add(ZRXMLElement::elementWithName(QStringLiteral("DATE"), monthDay));
            }
        }
    } else {
        add(urlsForPublication(publication, format));
        add(dateForPublication(publication, format));
    }
    // Runs for both dialects and comes last, so these fields follow the addresses and dates.
    // Properties without a name or value give null elements, which add drops.
    for (const QString& property : fieldProperties())
        add(fieldElementForProperty(property, publication, format));
    return record;
}
