/*
 * Puts publications, authors, attached files and annotations on a pasteboard in the forms other
 * programs read, and reads the system's own form back. A typical writer returns early on empty
 * input so that the pasteboard keeps what it had, then clears it, declares the types with their
 * owner, and fills them in. Most writers add the stored objects' own representation beside the
 * text or URLs, and copiedPublications and copiedAuthors rebuild objects from that against a
 * store. writePublications picks one of the writers from a number kept in the library. Reading is
 * bounded in size and in the number of identifiers, since the data may come from any program.
 */
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/bibtex/ZRExporterBibTeX.h"
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace zr::pasteboard {

namespace {

// A list of shared pointers to a derived class does not convert to a list of pointers to its base,
// so the entries are copied over one by one. Null entries are passed on as they are.
QList<std::shared_ptr<ZRManagedObject>> asObjects(const auto& list)
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    objects.reserve(list.size());
    for (const auto& object : list)
        objects.append(object);
    return objects;
}

// The type has to fit the class of the objects: copiedObjects casts what it reads under a type and
// drops objects of another class.
void writeRepresentation(ZRPasteboard& pasteboard, const QString& type, const auto& objects)
{
    pasteboard.setData(ZRManagedObject::pasteboardRepresentationForManagedObjects(asObjects(objects)), type);
}

// The same text goes under both plain-text names, so the types declared from stringTypes() are all
// filled.
void writeString(ZRPasteboard& pasteboard, const QString& text)
{
    for (const QString& type : stringTypes())
        pasteboard.setString(text, type);
}

// The styled text as RTF (both names), its plain text and an HTML page.
void writeStyledText(ZRPasteboard& pasteboard, const ZRMutableStyledString& text)
{
    const QByteArray rtf = zr::referencelist::rtfData(text);
    for (const QString& type : rtfTypes())
        pasteboard.setData(rtf, type);
    QString body = text.htmlString();
    // HTML treats a bare line break as a space, so each one gets a tag: "A\nB" becomes "A<br>\nB"
    // and still shows as two lines.
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    pasteboard.setString(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body
            + QStringLiteral("</body></html>"),
        ZRPasteboard::htmlType);
    writeString(pasteboard, text.string());
}

// Clears, then declares the string type and the system's form: the shape of
// most writers.
void declareStringAndPublications(ZRPasteboard& pasteboard, const Owner& owner)
{
    pasteboard.clearContents();
    pasteboard.declareTypes(stringTypes() + QStringList{ZRPublicationPasteboardType}, owner);
}

// The values of the publications that have one, an empty line apart.
void writeJoinedValues(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner,
    QString (ZRPublication::*value)() const)
{
    if (publications.isEmpty())
        return;
    // Null publications and empty values add no text and no gap: "a", "", "b" gives "a\n\nb". The
    // system's form below still gets the whole list, and it is written even when no publication
    // had a value.
    QStringList values;
    for (const auto& publication : publications) {
        const QString text = publication ? (publication.get()->*value)() : QString();
        if (!text.isEmpty())
            values.append(text);
    }
    declareStringAndPublications(pasteboard, owner);
    writeString(pasteboard, values.join(QStringLiteral("\n\n")));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

// The text/uri-list format ends each line with CR LF, the last one included. toEncoded
// percent-encodes the URL, so a space in a file name becomes %20 and cannot break the line.
QByteArray uriList(const QList<QUrl>& urls)
{
    QByteArray list;
    for (const QUrl& url : urls)
        list += url.toEncoded() + "\r\n";
    return list;
}

// The file URIs of the files that exist on disk, in order.
QByteArray fileList(const QList<std::shared_ptr<ZRPDF>>& files)
{
    QList<QUrl> urls;
    for (const auto& file : files) {
        // Null entries are dropped here, so callers may pass the result of a failed cast. The
        // second test looks at the disk itself, so a path that leads nowhere is not offered to
        // other programs.
        if (!file || file->fileIsMissingOnDisk())
            continue;
        const QString path = file->full_path();
        if (!path.isEmpty() && QFileInfo::exists(path))
            urls.append(QUrl::fromLocalFile(path));
    }
    return uriList(urls);
}

void writeLastObjectURL(ZRPasteboard& pasteboard, const QUrl& url)
{
    pasteboard.setData(uriList({url}), ZRPasteboard::uriListType);
}

// Null publications are skipped, so the result can be shorter than the input and its positions
// need not match it.
QStringList forcedCitekeys(const PublicationList& publications)
{
    QStringList keys;
    for (const auto& publication : publications) {
        if (publication)
            keys.append(publication->forcedCitekey());
    }
    return keys;
}

// The annotation texts with a header before each new page.
QString annotationText(const QList<std::pair<qint64, std::shared_ptr<ZRAnnotation>>>& sorted, bool overlayHeaders)
{
    QString text;
    // No page has this number when pages count from 0, so the first annotation gets a header too.
    qint64 previous = -1;
    for (const auto& [page, annotation] : sorted) {
        QString header;
        // A header appears where the page changes from one entry to the next, so the list must
        // arrive grouped by page; a page that turned up twice would get two headers. Pages 0, 0, 2
        // give "Page 1" over two texts and then "Page 3", since shown numbers are one higher than
        // the stored ones. With overlayHeaders an empty line precedes the header of pages other
        // than the first.
        if (page != previous) {
            header = overlayHeaders
                ? QStringLiteral("%1Page %2\n").arg(page != 0 ? QStringLiteral("\n") : QString()).arg(page + 1)
                : QStringLiteral("Page %1\n").arg(page + 1);
        }
        text += header + annotation->stringRepresentation() + QLatin1Char('\n');
        previous = page;
    }
    return text;
}

void writeAnnotationString(ZRPasteboard& pasteboard, const QString& text, const Owner& owner)
{
    // Checked before clearing, so annotations that yield no text leave the earlier pasteboard
    // contents alone.
    if (text.isEmpty())
        return;
    pasteboard.clearContents();
    pasteboard.declareTypes(stringTypes(), owner);
    writeString(pasteboard, text);
}

// Dereferences both sides; the callers drop null annotations before they sort.
bool annotationOrder(const std::shared_ptr<ZRAnnotation>& a, const std::shared_ptr<ZRAnnotation>& b)
{
    return a->compareWithAnnotation(*b) < 0;
}

std::shared_ptr<ZRPersistentStoreCoordinator> storeOrDefault(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    return store ? store : ZRLibraryStoreCoordinator::defaultCoordinator();
}

// Reads objects of one class back from the system's form. Missing, empty or oversized data gives
// an empty list, so a caller cannot tell these cases from a pasteboard without such objects.
template <typename Object>
QList<std::shared_ptr<Object>> copiedObjects(
    const ZRPasteboard& pasteboard, const QString& type, const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    if (!pasteboard.types().contains(type))
        return {};
    const std::optional<QByteArray> data = pasteboard.dataForType(type);
    if (!data || data->isEmpty() || data->size() > maximumReadSize)
        return {};
    QList<std::shared_ptr<Object>> objects;
    // The identifier limit is passed along because small data can still name a great many objects,
    // each of which would have to be looked up.
    for (const auto& object :
        ZRManagedObject::managedObjectsForPasteboardRepresentation(*data, storeOrDefault(store), maximumReadIdentifiers)) {
        // The cast gives null for an object of another class, and objects deleted since they were
        // copied are left out, so the result may hold fewer objects than were written.
        auto typed = std::dynamic_pointer_cast<Object>(object);
        if (typed && !typed->deleted())
            objects.append(std::move(typed));
    }
    return objects;
}

} // namespace

QStringList stringTypes()
{
    // Plain "text/plain" too: X11 programs ask for UTF8_STRING, which Qt
    // offers only for that name.
    return {ZRPasteboard::plainTextType, QStringLiteral("text/plain")};
}

// RTF goes by two type names, and programs differ in which one they ask for.
QStringList rtfTypes()
{
    return {ZRPasteboard::rtfType, ZRPasteboard::applicationRTFType};
}

QStringList urlTypes()
{
    return {ZRPasteboard::uriListType};
}

QStringList fileListTypes()
{
    return {ZRPasteboard::uriListType};
}

int defaultCitekeyFormat()
{
    // The formats a stored setting may select. A number outside this list, such as one left from
    // other settings, falls through to the BibTeX format.
    static const QList<int> accepted{ZRCitekeyFormatter::BibTeXCitekeyFormat, ZRCitekeyFormatter::BibTeXCitepCitekeyFormat,
        ZRCitekeyFormatter::MMD1CitekeyFormat, ZRCitekeyFormatter::MMD2CitekeyFormat, ZRCitekeyFormatter::MMD3CitekeyFormat,
        ZRCitekeyFormatter::PandocCitekeyFormat, ZRCitekeyFormatter::ConTeXtCitekeyFormat};
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // The stored format counts only while the custom cite key switch is on; otherwise, or without
    // an open library, the BibTeX format is used.
    if (library && library->isDatabaseOpen() && library->metadataBoolValueForKey(ZRQuotivaAppEnableCustomCitekeyKey)) {
        const qint64 stored = library->metadataIntegerValueForKey(ZRQuotivaAppCitekeyFormatKey);
        if (accepted.contains(stored))
            return int(stored);
    }
    return ZRCitekeyFormatter::BibTeXCitekeyFormat;
}

void writePublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    Q_UNUSED(owner);
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // Without an open library there is no preference to read, and form 0, the formatted reference,
    // is used.
    const qint64 form = library && library->isDatabaseOpen()
        ? library->metadataIntegerValueForKey(QStringLiteral("dragged_publications_preference"))
        : 0;
    writePublicationsInForm(pasteboard, publications, form);
}

// The numbers are stored in the library as the user's preference, so their meaning must not be
// shuffled. A number outside 0 to 5 writes the system's form alone, which the program itself can
// still read.
void writePublicationsInForm(ZRPasteboard& pasteboard, const PublicationList& publications, qint64 form)
{
    switch (form) {
    case 0:
        writeReferenceForPublications(pasteboard, publications);
        return;
    case 1:
        writeTitlesForPublications(pasteboard, publications);
        return;
    case 2:
        writeFormattedCitekeyForPublications(pasteboard, publications);
        return;
    case 3:
        writeEndnoteCitationForPublications(pasteboard, publications);
        return;
    case 4:
        writePDFsForPublications(pasteboard, publications);
        return;
    case 5:
        writeQuotivaCitationForPublications(pasteboard, publications);
        return;
    default:
        writeRepresentationForPublications(pasteboard, publications, {}, false);
        return;
    }
}

void writeRepresentationForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner, bool append)
{
    if (publications.isEmpty())
        return;
    // With append the type is added through addTypes, for callers that have already declared types
    // of their own; otherwise the declaration starts here.
    if (append)
        pasteboard.addTypes({ZRPublicationPasteboardType}, owner);
    else
        pasteboard.declareTypes({ZRPublicationPasteboardType}, owner);
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeReferenceForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    pasteboard.clearContents();
    const ZRAttributedString reference = ZRPublicationsController::attributedReferenceStringForPublications(publications);
    // No reference text could be made, so just the system's form is offered, and the return skips
    // the citation count below.
    if (reference.string().isEmpty()) {
        ZRLogInfo(QStringLiteral("Could not generate bibliography from selected publications"));
        pasteboard.declareTypes({ZRPublicationPasteboardType}, owner);
        writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
        return;
    }
    pasteboard.declareTypes(stringTypes() + rtfTypes()
            + QStringList{ZRPasteboard::htmlType, ZRPublicationPasteboardType, ZRCiteKeyPasteboardType},
        owner);
    writeStyledText(pasteboard, ZRMutableStyledString::styledStringFromAttributedString(reference));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);

    // The format the cite-key text view reads: keys "a" and "b" give "{a} {b} ", with a space
    // after the last one as well.
    QString citekeys;
    for (const QString& key : forcedCitekeys(publications))
        citekeys += QStringLiteral("{%1} ").arg(key);
    if (!citekeys.isEmpty())
        pasteboard.setString(citekeys, ZRCiteKeyPasteboardType);

    // Copying a reference counts as citing it. The controller comes from the first publication and
    // counts for the whole list; without a controller of this class nothing is counted.
    if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publications.first()->controller()))
        controller->incrementTimesCitedForPublications(asObjects(publications));
}

void writeTitlesForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    pasteboard.clearContents();
    pasteboard.declareTypes(
        stringTypes() + rtfTypes() + QStringList{ZRPasteboard::htmlType, ZRPublicationPasteboardType}, owner);
    ZRMutableStyledString titles;
    for (const auto& publication : publications) {
        // Tested on the text gathered so far, so the first title gets no gap in front of it.
        if (!titles.isEmpty())
            titles.appendString(QStringLiteral("\n\n"));
        const ZRMutableStyledString title = publication ? publication->attributedTitle() : ZRMutableStyledString();
        // Appended run by run, since appendString gives one set of styles to the whole piece it
        // adds; a single call would flatten italics and the like within a title.
        for (const ZRMutableStyledString::Run& run : title.runs())
            titles.appendString(title.string().mid(run.location, run.length), run.styles);
    }
    writeStyledText(pasteboard, titles);
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeQuotivaCitationForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    QStringList keys;
    for (const auto& publication : publications) {
        if (publication)
            keys.append(publication->autoCitekey());
    }
    declareStringAndPublications(pasteboard, owner);
    // Format 0 is fixed here, whatever cite key format the library has set;
    // writeFormattedCitekeyForPublications is the writer that follows that setting.
    writeString(pasteboard, ZRCitekeyFormatter::formatterWithCitekeyFormat(0).formattedCitekeyWithCitekeys(keys));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeQuotivaCitationForPublication(
    ZRPasteboard& pasteboard, const std::shared_ptr<ZRPublication>& publication, quint64 pageNumber, const Owner& owner)
{
    if (!publication)
        return;
    declareStringAndPublications(pasteboard, owner);
    writeString(pasteboard,
        ZRCitekeyFormatter::formatterWithCitekeyFormat(0).formattedCitekeyWithCitekey(publication->forcedCitekey(), pageNumber));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, PublicationList{publication});
}

void writeFormattedCitekeyForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    // defaultCitekeyFormat() is asked on each call, so a change of the library's setting takes
    // effect with the next copy.
    const ZRCitekeyFormatter& formatter = ZRCitekeyFormatter::formatterWithCitekeyFormat(defaultCitekeyFormat());
    declareStringAndPublications(pasteboard, owner);
    writeString(pasteboard, formatter.formattedCitekeyWithCitekeys(forcedCitekeys(publications)));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeFormattedCitekeyForPublication(
    ZRPasteboard& pasteboard, const std::shared_ptr<ZRPublication>& publication, quint64 pageNumber, const Owner& owner)
{
    if (!publication)
        return;
    const ZRCitekeyFormatter& formatter = ZRCitekeyFormatter::formatterWithCitekeyFormat(defaultCitekeyFormat());
    declareStringAndPublications(pasteboard, owner);
    // The page number goes to the formatter, which decides how it shows in the citation; the
    // system's form does not carry it.
    writeString(pasteboard, formatter.formattedCitekeyWithCitekey(publication->forcedCitekey(), pageNumber));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, PublicationList{publication});
}

void writeBibTeXRecordForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    declareStringAndPublications(pasteboard, owner);
    const auto controller = ZRExportController::sharedExportController();
    // The exporter is a plugin and may be absent. The text is then left out and the publications
    // are still written, so a paste inside the program keeps working.
    const auto exporter = controller
        ? std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(ZRExporterBibTeXIdentifier))
        : nullptr;
    QStringList records;
    if (exporter) {
        ZRExportPublicationList exported;
        for (const auto& publication : publications)
            exported.append(publication);
        for (const QVariant& record : controller->exportPublications(exported, {}, exporter, nullptr)) {
            // An empty record would leave a double gap in the joined text, so it is left out.
            if (!record.toString().isEmpty())
                records.append(record.toString());
        }
    }
    if (!records.isEmpty())
        writeString(pasteboard, records.join(QStringLiteral("\n\n")));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeEndnoteCitationForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    QStringList keys;
    for (const auto& publication : publications) {
        if (publication)
            keys.append(publication->endnoteKey());
    }
    declareStringAndPublications(pasteboard, owner);
    // One pair of braces holds all keys: "k1" and "k2" give "{k1; k2}".
    writeString(pasteboard, QStringLiteral("{%1}").arg(keys.join(QStringLiteral("; "))));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeManagedObjectURLForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    // The last publication supplies the URL, so it must not be null; the other entries are not
    // tested.
    if (publications.isEmpty() || !publications.last())
        return;
    pasteboard.declareTypes(urlTypes() + stringTypes() + QStringList{ZRPublicationPasteboardType}, owner);
    // The URL goes out twice, as a URI list for programs that take links and as encoded text for
    // those that take plain text. It stands for the last publication alone, while the system's
    // form carries them all.
    const QUrl url = publications.last()->managedObjectURL();
    writeLastObjectURL(pasteboard, url);
    writeString(pasteboard, url.toString(QUrl::FullyEncoded));
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writeSummaryForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    // The member pointer chooses which value is collected; the notes, URL and DOI writers below
    // differ from this one in that pointer alone.
    writeJoinedValues(pasteboard, publications, owner, &ZRPublication::summary_string);
}

void writeNotesForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    writeJoinedValues(pasteboard, publications, owner, &ZRPublication::notes_string);
}

void writeURLForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    writeJoinedValues(pasteboard, publications, owner, &ZRPublication::url);
}

void writeDOIForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    writeJoinedValues(pasteboard, publications, owner, &ZRPublication::doi);
}

void writePDFsForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner)
{
    if (publications.isEmpty())
        return;
    QList<std::shared_ptr<ZRPDF>> files;
    // A publication without a file, or whose file is not a ZRPDF, adds a null entry, which
    // fileList skips. The list of URIs can thus be shorter than the list of publications, or
    // empty.
    for (const auto& publication : publications)
        files.append(publication ? std::dynamic_pointer_cast<ZRPDF>(publication->pdf()) : nullptr);
    pasteboard.clearContents();
    pasteboard.declareTypes(fileListTypes() + QStringList{ZRPublicationPasteboardType}, owner);
    pasteboard.setData(fileList(files), ZRPasteboard::uriListType);
    writeRepresentation(pasteboard, ZRPublicationPasteboardType, publications);
}

void writePDFs(ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPDF>>& pdfs, const Owner& owner)
{
    if (pdfs.isEmpty())
        return;
    pasteboard.clearContents();
    pasteboard.declareTypes(fileListTypes() + QStringList{ZRPDFPasteboardType}, owner);
    pasteboard.setData(fileList(pdfs), ZRPasteboard::uriListType);
    // Holds all the given files, including those missing on disk, which the URI list leaves out.
    writeRepresentation(pasteboard, ZRPDFPasteboardType, pdfs);
}

void writeManagedObjectURLForAuthors(
    ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRAuthor>>& authors, const Owner& owner)
{
    if (authors.isEmpty() || !authors.last())
        return;
    pasteboard.declareTypes(urlTypes() + QStringList{ZRAuthorPasteboardType}, owner);
    // Just the last author's URL is offered, and unlike the publications' writer this one adds no
    // plain text.
    writeLastObjectURL(pasteboard, authors.last()->managedObjectURL());
    writeRepresentation(pasteboard, ZRAuthorPasteboardType, authors);
}

void writeAnnotationsForPDFs(ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPDF>>& pdfs, const Owner& owner)
{
    if (pdfs.isEmpty())
        return;
    QString text;
    for (const auto& file : pdfs) {
        if (!file)
            continue;
        QList<std::shared_ptr<ZRAnnotation>> annotations;
        for (const auto& annotation : file->annotations()) {
            if (auto record = std::dynamic_pointer_cast<ZRAnnotation>(annotation))
                annotations.append(std::move(record));
        }
        // A file without annotations adds nothing; the next file still counts.
        std::stable_sort(annotations.begin(), annotations.end(), annotationOrder);
        QList<std::pair<qint64, std::shared_ptr<ZRAnnotation>>> paged;
        // The page here is the one stored with the annotation; writeAnnotations uses the page
        // index of the shown annotation instead.
        for (const auto& annotation : annotations)
            paged.append({annotation->page_nr(), annotation});
        // Called once per file, so page headers start over with each file, even if the previous
        // one ended on the same page.
        text += annotationText(paged, false);
    }
    writeAnnotationString(pasteboard, text, owner);
}

void writeAnnotations(
    ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPageAnnotation>>& annotations, const Owner& owner)
{
    if (annotations.isEmpty())
        return;
    QList<std::pair<qint64, std::shared_ptr<ZRAnnotation>>> paged;
    for (const auto& shown : annotations) {
        if (!shown)
            continue;
        // A shown annotation without a stored record behind it has no text to give and is skipped.
        if (auto represented = shown->representedAnnotation())
            paged.append({shown->pageIndex(), std::move(represented)});
    }
    // The page decides first, so that annotationText sees each page in one block. Within a page
    // the annotations' own order applies, and the stable sort keeps equal ones in the order given.
    std::stable_sort(paged.begin(), paged.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return annotationOrder(a.second, b.second);
    });
    writeAnnotationString(pasteboard, annotationText(paged, true), owner);
}

PublicationList copiedPublications(const ZRPasteboard& pasteboard, const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    // A null store means the default library, which storeOrDefault puts in.
    return copiedObjects<ZRPublication>(pasteboard, ZRPublicationPasteboardType, store);
}

QList<std::shared_ptr<ZRAuthor>> copiedAuthors(
    const ZRPasteboard& pasteboard, const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    return copiedObjects<ZRAuthor>(pasteboard, ZRAuthorPasteboardType, store);
}

// None means the type is absent or its data too large. Empty data is a valid answer and gives an
// empty string, unlike in copiedObjects, where it counts as nothing.
std::optional<QString> boundedString(const ZRPasteboard& pasteboard, const QString& type)
{
    if (!pasteboard.types().contains(type))
        return std::nullopt;
    const std::optional<QByteArray> data = pasteboard.dataForType(type);
    if (!data || data->size() > maximumReadSize)
        return std::nullopt;
    // Bytes that are not valid UTF-8 don't fail the call; Qt puts replacement characters in their
    // place.
    return QString::fromUtf8(*data);
}

} // namespace zr::pasteboard
