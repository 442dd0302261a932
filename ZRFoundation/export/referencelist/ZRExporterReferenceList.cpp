/*
 * Exports a formatted bibliography of the chosen publications and manages the style pop-up that
 * decides its look. awakeFromNib builds the style items, selectStyleItem changes the selection and
 * stores it as the library's default, and publicationStyle turns the selection back into a style
 * for the operation. Items and selected index are guarded by the options lock and belong together.
 * The operation formats the whole list at once, then writes it in the format stored at that
 * moment.
 */
#include "ZRFoundation/export/referencelist/ZRExporterReferenceList.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QCoreApplication>

namespace {

const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::ReferenceList, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterReferenceList>(delegate);
    });

} // namespace

void ZRExporterReferenceList::setupPlugin()
{
    static_cast<void>(registered);
    ZRExporterStyledDocument::setupPlugin();
    setIdentifier(ZRExporterReferenceListIdentifier);
}

void ZRExporterReferenceList::awakeFromNib()
{
    ZRExporterStyledDocument::awakeFromNib();
    const auto store = settingsStore();
    // Holds the identifier of the library's default style; without a store it is empty.
    const QString standard = store ? store->metadataValueForKey(ZRDefaultPublicationStyleKey) : QString();
    QList<ZRStyleMenuItem> items;
    qsizetype selected = -1;
    if (const auto styles = stylesController()) {
        for (const auto& style : styles->defaultStyles()) {
            const QString title = style->title();
            ZRStyleMenuItem item{title.isEmpty() ? QCoreApplication::translate("ZRExporterReferenceList", "Untitled Style")
                                                 : title,
                style->stylesheet_id(), style->stylesheet_id() == standard};
            // Taken before the append, so the size is the index this item is about to get: for the
            // third style it is 2. If no style matches the default, the selection stays -1.
            if (item.on)
                selected = items.size();
            items.append(item);
        }
    }
    // The list is built before locking because stylesController takes the same lock itself. Items
    // and index are then replaced under one lock, so the index does not point into an older list.
    const std::lock_guard lock(m_optionsLock);
    m_styleItems = items;
    m_selectedStyle = selected;
}

QList<ZRStyleMenuItem> ZRExporterReferenceList::styleItems() const
{
    const std::lock_guard lock(m_optionsLock);
    return m_styleItems;
}

qsizetype ZRExporterReferenceList::selectedStyleIndex() const
{
    const std::lock_guard lock(m_optionsLock);
    return m_selectedStyle;
}

void ZRExporterReferenceList::selectStyleItem(qsizetype index)
{
    QString identifier;
    {
        const std::lock_guard lock(m_optionsLock);
        // An index outside the list changes nothing and stores nothing.
        if (index < 0 || index >= m_styleItems.size())
            return;
        // Switches the old item off and the new one on in one pass, which keeps a single item on.
        for (qsizetype i = 0; i < m_styleItems.size(); ++i)
            m_styleItems[i].on = i == index;
        m_selectedStyle = index;
        identifier = m_styleItems.at(index).representedObject;
    }
    // The identifier was copied under the lock, so the store is written after the lock is
    // released.
    if (const auto store = settingsStore())
        store->setMetadataValue(identifier, ZRDefaultPublicationStyleKey);
}

// Depends on awakeFromNib having filled the items. Before that, or while no item is selected, the
// result is null and an export ends with the error 1100.
std::shared_ptr<ZRPublicationStyle> ZRExporterReferenceList::publicationStyle() const
{
    QString identifier;
    {
        const std::lock_guard lock(m_optionsLock);
        if (m_selectedStyle < 0 || m_selectedStyle >= m_styleItems.size())
            return nullptr;
        identifier = m_styleItems.at(m_selectedStyle).representedObject;
    }
    // Called outside the lock above, since stylesController locks again. The style is looked up by
    // identifier each time; the items hold no style objects.
    const auto styles = stylesController();
    return styles ? styles->publicationStyleForIdentifier(identifier) : nullptr;
}

std::shared_ptr<ZRExportOperation> ZRExporterReferenceList::newExportOperation(
    const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
    const QUrl& destinationURL, const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    return std::make_shared<ZRExportOperationReferenceList>(
        publications, collections, destinationURL, weak_from_this(), observer);
}

QString ZRExportOperationReferenceList::exportableHTMLFromStyledString(const ZRMutableStyledString& text)
{
    return zr::referencelist::fillTemplate(zr::referencelist::htmlTemplateString(), zr::referencelist::htmlListItems(text));
}

void ZRExportOperationReferenceList::performOperation()
{
    if (!checkDestination())
        return;
    const ZRExportPublicationList list = publications();
    // Nothing to export is not treated as a failure: no file is written and no error set.
    if (list.isEmpty())
        return;
    const auto exporter = std::dynamic_pointer_cast<ZRExporterReferenceList>(delegate());
    // Null covers three cases alike: the exporter is gone, no style is selected, or the identifier
    // is not found. Beyond the check exporter can be used directly.
    const auto style = exporter ? exporter->publicationStyle() : nullptr;
    if (!style) {
        failWith(1100, QStringLiteral("No publication style selected."));
        return;
    }
    const auto formatter = ZRCitationFormatter::formatterWithPublicationStyle(style);
    // Has to be set before the bibliography is made in the next step.
    formatter->setShouldIncludeParagraphStyle(true);
    const ZRMutableStyledString bibliography = formatter->styledBibliographyForPublications(list);
    // A style may produce no text for these publications; stopping here avoids writing a blank
    // document over the destination.
    if (bibliography.string().trimmed().isEmpty()) {
        failWith(1100, QStringLiteral("Could not generate reference list from selected publications."));
        return;
    }
    const qint64 format = exporter->referenceListFormat();
    bool written = false;
    switch (format) {
    case HTML:
        // The empty margins have no effect, as writePage uses them for PDF alone.
        written = writePage(exportableHTMLFromStyledString(bibliography), {}, HTML);
        break;
    case PDF:
        // Left, top and bottom margins are 10, the right one 40.
        written = writePage(exportableHTMLFromStyledString(bibliography), QMarginsF(10, 10, 40, 10), PDF);
        // The error of the PDF writer is already set and would be overwritten by the 1101 at the
        // end.
        if (!written)
            return;
        break;
    case PlainText:
    case RTF:
    case WordDocument:
        // The paragraph style matters for RTF and the Word document; plain text drops it.
        written = writeText(bibliography, formatter->bibliographyParagraphStyle(), Format(format));
        break;
    // A stored value outside 0 to 4 reaches this point with written still false, and so ends with
    // 1101.
    default:
        break;
    }
    if (!written)
        failWith(1101, QStringLiteral("Could not save reference list from selected publications."));
}
