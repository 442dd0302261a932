/*
 * Exports the notes and annotations of publications as one document, each entry headed by the
 * publication's formatted reference. The exporter keeps its settings in the library store and
 * supplies a filter that can drop publications with nothing to show. The operation takes style and
 * format from the exporter when it runs, builds one styled string, and passes it on as HTML or as
 * text to the writers of its base class.
 */
#include "ZRFoundation/export/referencelist/ZRExporterNotes.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRAttachedFileRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QCoreApplication>

namespace {

const bool exporterNotesRegistered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::Notes, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterNotes>(delegate);
    });

// Null when the publication does not offer record access, or when it has no primary file.
std::shared_ptr<ZRManagedObject> primaryFile(const ZRPublicationProtocol& publication)
{
    const auto* access = dynamic_cast<const ZRPublicationRecordAccess*>(&publication);
    return access ? access->pdf() : nullptr;
}

} // namespace

void ZRExporterNotes::init()
{
    ZRExporterStyledDocument::init();
    const auto store = settingsStore();
    // The default is written only when the key has no value, so a stored false survives the next
    // start.
    if (store && store->metadataValueForKey(ZRExporterSkipUnannotatedKey).isNull())
        store->setMetadataBoolValue(true, ZRExporterSkipUnannotatedKey);
    static_cast<void>(exporterNotesRegistered);
}

void ZRExporterNotes::setupPlugin()
{
    ZRExporterStyledDocument::setupPlugin();
    setIdentifier(ZRExporterNotesIdentifier);
}

bool ZRExporterNotes::skipUnannotatedPublications() const
{
    const auto store = settingsStore();
    // Without a store this is false, so nothing is skipped.
    return store && store->metadataBoolValueForKey(ZRExporterSkipUnannotatedKey);
}

void ZRExporterNotes::setSkipUnannotatedPublications(bool skip)
{
    if (const auto store = settingsStore())
        store->setMetadataBoolValue(skip, ZRExporterSkipUnannotatedKey);
}

ZRExporter::PublicationFilter ZRExporterNotes::filterPredicate() const
{
    if (!skipUnannotatedPublications())
        return {};
    // The lambda captures nothing, so it does not depend on the exporter's lifetime. The setting
    // was read when the filter was made; changing it later needs a new filter.
    return [](const ZRPublicationProtocol& publication) {
        // Notes of blanks or line breaks alone do not count; such a publication then passes only
        // through its annotations.
        if (!publication.notes().trimmed().isEmpty())
            return true;
        const auto file = std::dynamic_pointer_cast<ZRPDF>(primaryFile(publication));
        return file && !file->annotations().isEmpty();
    };
}

std::shared_ptr<ZRExportOperation> ZRExporterNotes::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    return std::make_shared<ZRExportOperationNotes>(publications, collections, destinationURL, weak_from_this(), observer);
}

ZRMutableStyledString ZRExportOperationNotes::styledNotesForPublications(const ZRExportPublicationList& publications)
{
    ZRMutableStyledString document;
    // A style without a bibliography still gives a header, made from its citation form instead.
    const bool bibliography = m_formatter && m_formatter->supportsBibliography();
    for (const auto& publication : publications) {
        if (!publication)
            continue;
        // The gap goes before an entry, not after it, and only once there is visible text, so
        // skipped null publications leave no blank lines at the top.
        if (!document.string().trimmed().isEmpty())
            document.appendString(QStringLiteral("\n\n\n"));
        if (m_formatter) {
            // Each publication is formatted in a call of its own, so that its reference can stand
            // directly above its own notes.
            const ZRMutableStyledString header = bibliography
                ? m_formatter->styledBibliographyForPublications({publication})
                : m_formatter->styledCitationForPublications({publication});
            // Copying run by run carries the styles over; appending the plain string would lose
            // italics and the like.
            for (const auto& run : header.runs())
                document.appendString(header.string().mid(run.location, run.length), run.styles);
        }
        document.appendString(QStringLiteral("\n\n"));

        const QString notes = publication->notes();
        QList<std::shared_ptr<ZRManagedObject>> annotations;
        const auto file = std::dynamic_pointer_cast<ZRAttachedFileAnnotationAccess>(primaryFile(*publication));
        if (file) {
            // Clearing has to come before sortedAnnotations, so that the list is not taken from
            // annotations cached earlier.
            file->clearAnnotationsCache();
            annotations = file->sortedAnnotations();
        }
        if (!notes.isEmpty() || !annotations.isEmpty()) {
            // With notes "A" and one annotation "B" the entry's body is "A\n\nB\n\n"; without
            // notes it is "\nB\n\n". The loop below runs only when a file was found, since
            // annotations stays empty otherwise.
            document.appendString(notes.isEmpty() ? QStringLiteral("\n") : notes + QStringLiteral("\n\n"));
            for (const auto& annotation : annotations)
                document.appendString(file->stringRepresentationForAnnotation(annotation) + QStringLiteral("\n\n"));
        } else {
            document.appendString(
                QCoreApplication::translate("ZRExportOperationNotes", "No notes available for this publication"),
                {ZRItalicStyleName});
            document.appendString(QStringLiteral("\n\n"));
        }
    }
    return document;
}

QString ZRExportOperationNotes::htmlFromNotes(const ZRMutableStyledString& notes)
{
    // Pairs are replaced from left to right without overlap: five line breaks in a row become two
    // "<br/>" and one remaining line break.
    return notes.htmlString().replace(QStringLiteral("\n\n"), QStringLiteral("<br/>"));
}

void ZRExportOperationNotes::performOperation()
{
    if (!checkDestination())
        return;
    const ZRExportPublicationList list = publications();
    // An empty list ends the operation with neither a file nor an error.
    if (list.isEmpty())
        return;
    const auto exporter = std::dynamic_pointer_cast<ZRExporterNotes>(delegate());
    // The delegate is held weakly. If the exporter is gone, styles and style become null in turn
    // and the error below is set, so past that check exporter is known to be set.
    const auto styles = exporter ? exporter->stylesController() : nullptr;
    const auto style = styles ? styles->defaultPublicationStyle() : nullptr;
    if (!style) {
        failWith(1100, QStringLiteral("No publication style selected."));
        return;
    }
    // Must be set before styledNotesForPublications runs, which leaves out the reference headers
    // when there is no formatter.
    m_formatter = ZRCitationFormatter::formatterWithPublicationStyle(style);
    const qint64 format = exporter->notesFormat();
    bool written = false;
    switch (format) {
    case HTML:
    case PDF: {
        const QString html = htmlFromNotes(styledNotesForPublications(list));
        // The margins are left, top, right and bottom, so the page has the larger one, 90, at the
        // bottom. HTML ignores them.
        written = writePage(html, QMarginsF(72, 72, 72, 90), Format(format));
        // writePage has already set the PDF error; going on would replace it with the general 1101
        // below. A failed HTML write has no error yet and does go on.
        if (!written && format == PDF)
            return;
        break;
    }
    case PlainText:
    case RTF:
        written = writeText(styledNotesForPublications(list), {}, Format(format));
        break;
    // A stored value outside 0 to 3, including 4 for a Word document, writes nothing and ends with
    // the error 1101.
    default:
        break;
    }
    if (!written)
        failWith(1101, QStringLiteral("Could not save reference list from selected publications."));
}
