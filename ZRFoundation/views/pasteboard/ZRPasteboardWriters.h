#pragma once

#include "ZRFoundation/views/pasteboard/ZRPasteboardTypes.h"
#include "platform/pasteboard/ZRPasteboard.h"

#include <QList>
#include <QString>

#include <memory>

class ZRAnnotation;
class ZRAuthor;
class ZRPDF;
class ZRPersistentStoreCoordinator;
class ZRPublication;

// An annotation shown on a page of a PDF view (the PDF overlays answer it):
// the page's index in its document and the library annotation it shows.
class ZRPageAnnotation {
public:
    virtual ~ZRPageAnnotation() = default;
    virtual qint64 pageIndex() const = 0;
    virtual std::shared_ptr<ZRAnnotation> representedAnnotation() const = 0;
};

// Library objects on a pasteboard (the clipboard, or one drag's data) in the
// forms other programs read: formatted references, titles, cite tags, EndNote
// citations, BibTeX, summaries, notes, addresses, annotation text and file
// lists; beside them, almost always, the system's own form of the objects, so
// that they paste and drop back as objects. Main thread.
//
// The string type is offered as UTF-8 "text/plain", RTF under both
// of its names, a styled copy also as HTML (the editors of this desktop take
// styled text from HTML), an address and a file list as "text/uri-list".
//
// A writer given no objects (or no publication) does nothing and leaves the
// pasteboard as it was. The owner is handed to the type declaration: it gives
// the data of a declared type that has none when a reader asks.
namespace zr::pasteboard {

using Owner = std::weak_ptr<ZRPasteboardOwner>;
using PublicationList = QList<std::shared_ptr<ZRPublication>>;

// The types a string, an RTF and a styled copy, an address and a file list
// are offered under.
QStringList stringTypes();
QStringList rtfTypes();
QStringList urlTypes();
QStringList fileListTypes();

// Data read back from other programs is bounded: larger data and archives of
// more identifiers are not read.
inline constexpr qsizetype maximumReadSize = 1024 * 1024;
inline constexpr qsizetype maximumReadIdentifiers = 10000;

// The library's cite-key format for the pasteboard: its custom format when
// the custom-format switch is on and the code is one of 200, 201, 300, 301,
// 302, 400 and 500; 200 in every other case.
int defaultCitekeyFormat();

// The library's "dragged_publications_preference" picks the form: 0 formatted
// references, 1 titles, 2 formatted cite keys, 3 the EndNote citation, 4 the
// files, 5 the system's own cite tag, anything else the system's form alone.
void writePublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The same with the form given.
void writePublicationsInForm(ZRPasteboard& pasteboard, const PublicationList& publications, qint64 form);

// The system's form of the publications; append adds its type to what the
// pasteboard holds, else it replaces the contents.
void writeRepresentationForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner, bool append);
// The bibliography in the default citation style as text, RTF and HTML, the
// system's form and the cite keys as "{key} " each; every cited publication's
// times cited grows by one. Without a bibliography, the system's form alone.
void writeReferenceForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The styled titles, an empty line apart.
void writeTitlesForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The system's cite tag of the publications' keys (no key is stored).
void writeQuotivaCitationForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The system's cite tag of the publication's key (made and stored when it has
// none) with the page (0: no page).
void writeQuotivaCitationForPublication(ZRPasteboard& pasteboard, const std::shared_ptr<ZRPublication>& publication,
    quint64 pageNumber, const Owner& owner = {});
// The cite tag in the default cite-key format of the publications' keys (made
// and stored where missing).
void writeFormattedCitekeyForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
void writeFormattedCitekeyForPublication(ZRPasteboard& pasteboard, const std::shared_ptr<ZRPublication>& publication,
    quint64 pageNumber, const Owner& owner = {});
// The BibTeX exporter's records, an empty line apart.
void writeBibTeXRecordForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// "{key; key}" of the EndNote keys.
void writeEndnoteCitationForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The library address of the last publication (as address and text), the
// system's form of all; the contents are replaced without clearing first.
void writeManagedObjectURLForPublications(
    ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The values of the publications that have one, an empty line apart.
void writeSummaryForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
void writeNotesForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
void writeURLForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
void writeDOIForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
// The primary files found on disk, as a file list.
void writePDFsForPublications(ZRPasteboard& pasteboard, const PublicationList& publications, const Owner& owner = {});
void writePDFs(ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPDF>>& pdfs, const Owner& owner = {});
// The library address of the last author, the system's form of all.
void writeManagedObjectURLForAuthors(
    ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRAuthor>>& authors, const Owner& owner = {});
// The annotations' texts under "Page N" headers, as text alone. Files without
// annotations add nothing; when no text comes of it the pasteboard stays as
// it was.
void writeAnnotationsForPDFs(ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPDF>>& pdfs, const Owner& owner = {});
void writeAnnotations(
    ZRPasteboard& pasteboard, const QList<std::shared_ptr<ZRPageAnnotation>>& annotations, const Owner& owner = {});

// The publications (authors) the pasteboard's system form names and that
// still exist, in order; empty without that type or its data. The store is
// the default library's when none is given.
PublicationList copiedPublications(
    const ZRPasteboard& pasteboard, const std::shared_ptr<ZRPersistentStoreCoordinator>& store = nullptr);
QList<std::shared_ptr<ZRAuthor>> copiedAuthors(
    const ZRPasteboard& pasteboard, const std::shared_ptr<ZRPersistentStoreCoordinator>& store = nullptr);

// The text of a type, when its data is UTF-8 within the read bound.
std::optional<QString> boundedString(const ZRPasteboard& pasteboard, const QString& type);

} // namespace zr::pasteboard
