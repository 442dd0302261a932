// The field mapping and the attached-file path of an EndNote XML record.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/endnote/ZREndnoteXMLFields.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace zr::import;
namespace field = zr::endnote;

namespace {

// The lookup context is the importer's class name, so these free functions share its translations.
QString endnoteXMLFieldMappingLocalized(const char* text)
{
    return QCoreApplication::translate("ZRImportOperationEndnoteXML", text);
}

// The summary followed by a blank line and the line; the line alone on an
// empty summary.
void appendToSummary(ZRPublication& publication, const QString& line)
{
    const QString summary = publication.summary();
    publication.setSummary(summary.isEmpty() ? line : summary + QStringLiteral("\n\n") + line);
}

void setAccessionNumber(ZRPublication& publication, const QString& text)
{
    // Both prefixes are four characters long, so "WOS:000123" is stored as "000123". The
    // comparison is case-sensitive, and a text without either prefix goes whole under the PubMed
    // key.
    if (text.startsWith(QStringLiteral("ISI:")) || text.startsWith(QStringLiteral("WOS:")))
        setTemporaryValue(publication, ZRTempRepositoryDictKey, ZRRepositoryIDSourceWOS, text.mid(4));
    else
        setTemporaryValue(publication, ZRTempRepositoryDictKey, ZRRepositoryIDSourcePUBMED, text);
}

// The order of the steps decides which element ends up where, since several of them test what
// earlier ones have set. Moving a step changes the result for records that carry more than one
// kind of title.
void setTitles(const ZREndnoteXMLRecord& record, ZRPublication& publication)
{
    if (const auto text = record.text(field::title))
        setPlainTitle(publication, *text);
    // Fills the subtitle only while it is empty, and not with a repetition of the title.
    if (const auto text = record.text(field::tertiaryTitle); text && publication.subtitle().isEmpty()
        && *text != publication.title())
        setPlainSubtitle(publication, *text);
    // Provisional: an abbreviation element, read last, replaces this value.
    if (const auto text = record.text(field::altTitle))
        setTemporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("abbreviation"), *text);
    // Stands in for a missing title first, then for a missing subtitle; with both present it is
    // dropped.
    if (const auto text = record.text(field::shortTitle)) {
        if (publication.title().isEmpty())
            setPlainTitle(publication, *text);
        else if (publication.subtitle().isEmpty() && *text != publication.title())
            setPlainSubtitle(publication, *text);
    }
    // Takes the subtitle when that is free. Otherwise it joins the title in brackets: title "Haus"
    // with a subtitle already set and translation "House" gives "Haus [House]". Both texts go into
    // one arg call, so a "%2" inside the title is not taken for a placeholder.
    if (const auto text = record.text(field::translatedTitle)) {
        if (publication.subtitle().isEmpty())
            setPlainSubtitle(publication, *text);
        else if (!publication.title().isEmpty())
            setPlainTitle(publication, QStringLiteral("%1 [%2]").arg(publication.title(), *text));
        else
            setPlainTitle(publication, *text);
    }
    // Must come before the secondary title, which looks at whether the bundle already has a title.
    if (const auto text = record.text(field::fullTitle))
        setTemporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("title"), *text);
    // Normally names the bundle. If the bundle has a title already, the text becomes the subtitle
    // instead, even over one set further up. A text equal to the publication's title is ignored.
    if (const auto text = record.text(field::secondaryTitle); text && *text != publication.title()) {
        if (temporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("title")).isValid())
            setPlainSubtitle(publication, *text);
        else
            setTemporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("title"), *text);
    }
    if (const auto text = record.text(field::abbreviation))
        setTemporaryValue(publication, ZRTempBundleDictKey, QStringLiteral("abbreviation"), *text);
}

// Only the first related address counts; a local file or a PDF gives no web
// link. Without any related address the first web address is taken as it is.
void setWebLink(const ZREndnoteXMLRecord& record, ZRPublication& publication)
{
    if (const auto related = record.text(field::relatedURL)) {
        // The lower-case copy serves the tests only, so ".PDF" is recognised too while the stored
        // link keeps its own spelling.
        const QString lower = related->toLower();
        if (!lower.startsWith(QStringLiteral("file://localhost")) && !lower.startsWith(QStringLiteral("internal-pdf://"))
            && !lower.endsWith(QStringLiteral(".pdf")))
            setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, *related);
        return;
    }
    if (const auto web = record.text(field::webURL))
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, *web);
}

// The year, with the date element when there is one. A month element counts
// only with a year: alone it would date the record in the current year, and
// read before the year it used to keep the record's own year out.
void setPublicationDate(const ZREndnoteXMLRecord& record, ZRPublication& publication)
{
    const auto year = record.text(field::year);
    if (!year)
        return;
    const auto date = record.text(field::date);
    if (date) {
        // The parser gets the year in front of the date text: "2004" and "Mar 5" become "2004 Mar
        // 5".
        publication.setComposedPublicationDate(
            ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(*year + u' ' + *date));
    }
    // Asks the publication and not `date`, so a date element that left no composed date also falls
    // back to the year and month. The year is set first because the month is meant for a
    // publication that is already dated.
    if (!publication.composedPublicationDate()) {
        publication.setYear(*year);
        if (const auto month = record.text(field::month))
            setMonthOfDatedPublication(publication, *month);
    }
}

void appendContributors(const ZREndnoteXMLRecord& record, ZRPublication& publication)
{
    // Authors are appended first and without a role argument; the other names follow in the order
    // of the table below.
    ZRRecordLists lists(publication);
    for (const QString& text : record.texts(field::authors))
        lists.appendContributor(parsedNameOrBody(text));
    // Records in the upper-case dialect contribute their authors only; the further name lists are
    // not read for them.
    if (!record.isUpperCaseDialect()) {
        // The pairs hold references to the field constants, not copies. Secondary and tertiary
        // authors both become editors.
        const std::pair<const ZREndnoteXMLField&, QString> roles[] = {
            {field::secondaryAuthors, QStringLiteral("editor")},
            {field::tertiaryAuthors, QStringLiteral("editor")},
            {field::subsidiaryAuthors, QStringLiteral("photographer")},
            {field::translatedAuthors, QStringLiteral("translator")},
        };
        for (const auto& [list, role] : roles) {
            for (const QString& text : record.texts(list))
                lists.appendContributor(parsedNameOrBody(text), role);
        }
    }
    // Keywords are read in both dialects; those that are blank after trimming are skipped.
    for (const QString& text : record.texts(field::keyword)) {
        if (const QString name = zr::stringByTrimmingWhitespace(text); !name.isEmpty())
            lists.appendKeyword(name);
    }
}

// The path part of a file address with its escapes decoded; null when the
// escapes are no UTF-8.
QString decodedRemainder(const QString& text, qsizetype prefixLength)
{
    // The prefix ends before the slash, so the remainder "/a/My%20File.pdf" gives the absolute
    // path "/a/My File.pdf".
    return percentDecodedText(text.mid(prefixLength));
}

// A path inside the EndNote data folder: relative and never climbing out.
bool staysInside(const QString& relativePath)
{
    if (relativePath.startsWith(u'/'))
        return false;
    // Compares whole path parts: "../x.pdf" is refused, while "a..b/x.pdf" passes.
    const QStringList parts = relativePath.split(u'/');
    return !parts.contains(QStringLiteral(".."));
}

// The path without its last extension ("/a/Lib.enl" gives "/a/Lib").
QString withoutExtension(const QString& path)
{
    // The dot must lie after the last slash and not directly behind it. "/a.b/Lib" (dot 2, slash
    // 4) and "/a/.enl" (dot 3, slash 2) therefore come back unchanged.
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') + 1 ? path.left(dot) : path;
}

} // namespace

// Fills the given publication in place and answers the same pointer, which must not be null.
// Several elements share one property, so the sequence sets their precedence: a plain setter lets
// the later element win, a test for emptiness lets the earlier one win.
std::shared_ptr<ZRPublication> ZRImportOperationEndnoteXML::parseEndnoteXMLRecordFields(
    const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const
{
    ZRPublication& target = *publication;
    if (const auto text = record.text(field::abstract))
        target.setSummary(*text);
    if (const auto text = record.text(field::authorAddress))
        target.setInstitution(*text);
    // Read before the plain DOI element, which only fills a DOI that is still empty. The same text
    // may also yield a PII, which is kept as a separate identifier.
    if (const auto text = record.text(field::electronicResourceNumber)) {
        target.setDoi(zr::doiValue(*text));
        if (const QString pii = zr::piiValue(*text); !pii.isEmpty())
            setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourcePII, pii);
    }
    if (const auto text = record.text(field::notes))
        target.setNotes(*text);
    // Goes to the summary, not the notes, and must follow the abstract, whose setter would
    // otherwise overwrite it.
    if (const auto text = record.text(field::researchNotes))
        appendToSummary(target, *text);
    // The issue takes precedence; the number element is read only when there is no issue.
    if (const auto text = record.text(field::issue))
        target.setNumber(*text);
    else if (const auto number = record.text(field::number))
        target.setNumber(*number);
    if (const auto text = record.text(field::pages))
        target.setPages(*text);
    if (const auto text = record.text(field::accessionNumber))
        setAccessionNumber(target, *text);
    setTitles(record, target);
    setWebLink(record, target);
    if (const auto text = record.text(field::volume))
        target.setVolume(*text);
    // Last resort for the number: with issue "3" and section "B" the number stays "3".
    if (const auto text = record.text(field::section); text && target.number().isEmpty())
        target.setNumber(*text);
    if (const auto text = record.text(field::numberOfVolumes))
        target.setDocument_number(*text);
    if (const auto text = record.text(field::edition))
        target.setVersion(*text);
    setPublicationDate(record, target);
    if (const auto text = record.text(field::publicationLocation))
        target.setPlace(*text);
    if (const auto text = record.text(field::publisher))
        target.setPublisher(*text);
    if (const auto text = record.text(field::originalPublication))
        appendToSummary(target, endnoteXMLFieldMappingLocalized("Original publication:%1").arg(*text));
    if (const auto text = record.text(field::isbn))
        setStandardNumber(target, *text);
    // Shares its property with the number of volumes above, so the call number replaces that when
    // a record has both.
    if (const auto text = record.text(field::callNumber))
        target.setDocument_number(*text);
    if (const auto text = record.text(field::label))
        target.setUser_label(*text);
    if (const auto text = record.text(field::workType))
        target.setKind(*text);
    if (const auto text = record.text(field::reviewedItem))
        appendToSummary(target, endnoteXMLFieldMappingLocalized("Reviewed item:%1").arg(*text));
    if (const auto text = record.text(field::language))
        target.setStandardizedLanguage(*text);
    // Of several ISSNs the last one is kept.
    if (const QStringList issns = record.texts(field::issn); !issns.isEmpty())
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issns.constLast());
    if (const auto text = record.text(field::doi); text && target.doi().isEmpty())
        target.setDoi(zr::doiValue(*text));
    appendContributors(record, target);
    // Such a text passes the filters of the web link step, so it can only be taken out after that
    // step has run. An invalid variant is set in its place.
    if (target.url().startsWith(QStringLiteral("<Go to ISI>://")))
        setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, QVariant());
    return publication;
}

// Finds the attached file in two rounds: the PDF address first, then the related address. A path
// that is found is also stored in the publication's temporary properties; with none, the answer is
// empty and nothing is stored.
QString ZRImportOperationEndnoteXML::parseEndnoteXMLRecordFilePath(
    const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const
{
    static const QString localhost = QStringLiteral("file://localhost");
    static const QString internal = QStringLiteral("internal-pdf://");
    QString libraryPath;
    if (const QList<ZRXMLElement> databases = record.elements(field::database); !databases.isEmpty())
        libraryPath = databases.constFirst().stringValueForAttributeName(QStringLiteral("path")).value_or(QString());
    // A relative library path is resolved against the folder of the imported file: "Lib.enl" read
    // from "/b/export.xml" gives "/b/Lib.enl".
    if (!libraryPath.isEmpty() && !libraryPath.startsWith(u'/') && sourceURL().isLocalFile())
        libraryPath = QFileInfo(sourceURL().toLocalFile()).dir().filePath(libraryPath);
    // "/b/Lib.enl" leads to "/b/Lib.Data". Without a library path the folder stays empty, and
    // internal links then give no file.
    const QString dataFolder = libraryPath.isEmpty() ? QString() : withoutExtension(libraryPath) + QStringLiteral(".Data");

    // A file inside the data folder; null for a remainder that would leave it.
    auto insideDataFolder = [&dataFolder](const QString& remainder, const QString& folder) {
        // The remainder arrives already decoded, so an escaped ".." is recognised here as well. A
        // null one means that its escapes could not be decoded.
        if (dataFolder.isEmpty() || remainder.isNull() || !staysInside(remainder))
            return QString();
        return dataFolder + u'/' + folder + u'/' + remainder;
    };
    auto finish = [&publication](const QString& path) {
        if (!path.isEmpty())
            setTemporaryValue(*publication, ZRTempPropertyDictKey, QStringLiteral("path"), path);
        return path;
    };

    QString remembered;
    if (const auto attached = record.text(field::pdfURL)) {
        const QString lower = attached->toLower();
        QString path;
        if (lower.startsWith(localhost)) {
            path = decodedRemainder(*attached, localhost.size());
        } else if (lower.startsWith(internal)) {
            // The folder may be spelled "pdf" or "PDF", which matters on case-sensitive file
            // systems. The second spelling is answered without a test, so the path can name a file
            // that does not exist.
            const QString remainder = decodedRemainder(*attached, internal.size());
            path = insideDataFolder(remainder, QStringLiteral("pdf"));
            if (!path.isNull() && !QFileInfo::exists(path))
                path = insideDataFolder(remainder, QStringLiteral("PDF"));
        } else if (attached->startsWith(u'/')) {
            // A text that is no link names the file only as an absolute
            // path: a relative one would be looked for in whatever folder
            // the program runs in.
            remembered = *attached;
        }
        // A path from a link ends the search; a plain absolute path does not, and waits in
        // `remembered`.
        if (!path.isEmpty())
            return finish(path);
    }
    // The plain path is the answer unless the related address is a PDF link of one of the two
    // forms, which then takes its place.
    QString path = remembered;
    if (const auto related = record.text(field::relatedURL)) {
        const QString lower = related->toLower();
        // A related address may just as well be a web page, so the ".pdf" ending is required here,
        // unlike for the PDF address above. These are addresses that the web link step leaves out.
        if (lower.endsWith(QStringLiteral(".pdf")) && lower.startsWith(localhost))
            path = decodedRemainder(*related, localhost.size());
        else if (lower.endsWith(QStringLiteral(".pdf")) && lower.startsWith(internal))
            path = insideDataFolder(decodedRemainder(*related, internal.size()), QStringLiteral("pdf"));
    }
    return finish(path);
}
