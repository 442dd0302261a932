/*
 * Formats citations and bibliographies in one publication style by building CSL formatters from
 * library records. For a manuscript, one formatter covers its whole run of citations and is cached
 * under the manuscript's UUID, beside a table giving each citation's index in that run. Citations
 * without a manuscript and plain lists of publications get a formatter that is used once and not
 * cached. Both ways first load the style's two CSL documents and give up when the style has no
 * document of its own.
 */
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"

#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "platform/core/ZRLog.h"

namespace {

ZRCSLFormatter::SourceList sourcesOf(const QList<std::shared_ptr<ZRCitationItem>>& items)
{
    // Copied one by one because a list of citation item pointers does not convert to a list of
    // source pointers; the order is kept.
    ZRCSLFormatter::SourceList sources;
    sources.reserve(items.size());
    for (const auto& item : items)
        sources.append(item);
    return sources;
}

} // namespace

std::shared_ptr<ZRCitationFormatter> ZRCitationFormatter::formatterWithPublicationStyle(
    const std::shared_ptr<ZRPublicationStyle>& style, std::shared_ptr<ZRCitationsController> citationsController)
{
    return std::make_shared<ZRCitationFormatter>(style, std::move(citationsController));
}

ZRCitationFormatter::ZRCitationFormatter(
    std::shared_ptr<ZRPublicationStyle> style, std::shared_ptr<ZRCitationsController> citationsController)
    : m_style(std::move(style))
    , m_citationsController(std::move(citationsController))
{ }

std::shared_ptr<ZRCitationsController> ZRCitationFormatter::citationsController() const
{
    // The shared controller is looked up on each call and not stored, so m_citationsController
    // stays null when none was given.
    return m_citationsController ? m_citationsController : ZRCitationsController::sharedCitationsController();
}

void ZRCitationFormatter::loadDocuments()
{
    if (m_documentsLoaded || !m_style)
        return;
    // Set before loading, so a style without a document is tried and logged once, not on each
    // request.
    m_documentsLoaded = true;
    m_ownDocument = m_style->originalCSL();
    m_effectiveDocument = m_style->effectiveCSL();
    if (!m_ownDocument)
        ZRLogError(QStringLiteral("No CSL document for style '%1' (file '%2')")
                       .arg(m_style->stylesheet_id(), m_style->filename()));
}

bool ZRCitationFormatter::supportsBibliography() const
{
    return m_style && m_style->supportsBibliography();
}

// Builds the run afresh and leaves the cache alone; callers store the result. When given, indexes
// receives each citation's position in the run, which is what citationStringForCitationIndex
// takes.
std::shared_ptr<ZRCSLFormatter> ZRCitationFormatter::newFormatterForManuscript(
    const std::shared_ptr<ZRManagedObject>& manuscript, QHash<QString, qsizetype>* indexes)
{
    loadDocuments();
    const auto controller = citationsController();
    if (!m_ownDocument || !controller)
        return nullptr;
    // Comes before the citations are read, so the run is built from the items left after
    // de-duplication.
    controller->deDuplicateCitationItemsForManuscript(manuscript);
    QList<ZRCSLFormatter::SourceList> citations;
    for (const auto& citation : controller->citationsForManuscript(manuscript)) {
        // The size before the append is the position the citation is about to take: 0 for the
        // first, 2 for the third.
        if (indexes && citation)
            indexes->insert(citation->uuid(), citations.size());
        citations.append(sourcesOf(citation->citationItems()));
    }
    return ZRCSLFormatter::formatterWithCitations(citations, m_ownDocument, m_effectiveDocument);
}

std::shared_ptr<ZRCSLFormatter> ZRCitationFormatter::cachedFormatterForManuscript(
    const std::shared_ptr<ZRManagedObject>& manuscript)
{
    // Without a manuscript or a UUID there is no key, so the formatter is made on each call and
    // not kept.
    const QString uuid = manuscript ? manuscript->uuid() : QString();
    if (!uuid.isEmpty()) {
        if (const auto cached = m_cachedFormatters.value(uuid))
            return cached;
    }
    QHash<QString, qsizetype> indexes;
    const auto formatter = newFormatterForManuscript(manuscript, &indexes);
    if (formatter && !uuid.isEmpty()) {
        // The two tables are written together, as an index means something only for the formatter
        // it was made with.
        m_cachedFormatters.insert(uuid, formatter);
        m_cachedCitationIndexes.insert(uuid, indexes);
    }
    return formatter;
}

std::shared_ptr<ZRCSLFormatter> ZRCitationFormatter::oneOffFormatter(const ZRCSLFormatter::SourceList& items)
{
    loadDocuments();
    if (!m_ownDocument)
        return nullptr;
    return ZRCSLFormatter::formatterWithCitationItems(items, m_ownDocument, m_effectiveDocument);
}

// Answers nothing, as opposed to an empty string, when the citation, controller or CSL document is
// missing, or when the manuscript's run does not hold the citation even after being rebuilt.
std::optional<ZRMutableStyledString> ZRCitationFormatter::styledCitationForCitation(
    const std::shared_ptr<ZRCitation>& citation)
{
    const auto controller = citationsController();
    if (!citation || !controller)
        return std::nullopt;
    const auto manuscript = controller->manuscriptForCitation(citation);
    if (!manuscript) {
        // With no manuscript there is no run to take a place in, so the citation is formatted from
        // its own items alone.
        const auto formatter = oneOffFormatter(sourcesOf(controller->citationItemsForCitation(citation)));
        return formatter ? std::optional(formatter->citationString()) : std::nullopt;
    }
    auto formatter = cachedFormatterForManuscript(manuscript);
    if (!formatter)
        return std::nullopt;
    // The citation's place in the run; one the run does not hold came after
    // it was made, so the run is made again over the manuscript's current
    // citations (the CSL formatter answers only the citations it was given).
    const QString uuid = manuscript->uuid();
    // Say the cached run holds three citations, at 0 to 2, and a fourth is added: the lookup gives
    // -1, the rebuilt run has four, and the new index is 3. A manuscript without a UUID also gives
    // -1, so its run is built a second time here to obtain the indexes.
    qsizetype index = uuid.isEmpty() ? -1 : m_cachedCitationIndexes.value(uuid).value(citation->uuid(), -1);
    if (index < 0 || index >= formatter->citations().size()) {
        QHash<QString, qsizetype> indexes;
        formatter = newFormatterForManuscript(manuscript, &indexes);
        index = indexes.value(citation->uuid(), -1);
        // Leaving here keeps the earlier cache entry untouched.
        if (!formatter || index < 0 || index >= formatter->citations().size())
            return std::nullopt;
        // Replacing the cached run lets later requests for the manuscript's other citations use
        // the new one.
        if (!uuid.isEmpty()) {
            m_cachedFormatters.insert(uuid, formatter);
            m_cachedCitationIndexes.insert(uuid, indexes);
        }
    }
    return formatter->citationStringForCitationIndex(index);
}

ZRMutableStyledString ZRCitationFormatter::styledBibliographyForManuscript(
    const std::shared_ptr<ZRManagedObject>& manuscript)
{
    if (!supportsBibliography())
        return {};
    const auto formatter = cachedFormatterForManuscript(manuscript);
    if (!formatter)
        return {};
    ZRMutableStyledString bibliography = formatter->bibliographyStringWithParagraphStyle(m_shouldIncludeParagraphStyle);
    // Updated only once a bibliography has been made; the early returns above leave the previous
    // paragraph style in place.
    m_paragraphStyle = formatter->bibliographyParagraphStyle();
    return bibliography;
}

// Wraps each publication in an unsaved citation item, as the CSL formatter takes items and not
// publications.
ZRCSLFormatter::SourceList ZRCitationFormatter::temporaryItemsForPublications(const PublicationList& publications) const
{
    const auto controller = citationsController();
    const auto fallback = controller ? controller->persistentStoreCoordinator() : nullptr;
    ZRCSLFormatter::SourceList items;
    items.reserve(publications.size());
    for (qsizetype index = 0; index < publications.size(); ++index) {
        const auto& publication = publications.at(index);
        // The item reaches its publication through a coordinator; it never
        // gets a row, as nothing ever saves it.
        const auto* stored = dynamic_cast<const ZRManagedObject*>(publication.get());
        // The publication's own store comes first; the controller's serves publications that are
        // not managed objects or have no store.
        const auto coordinator = stored && stored->persistentLibraryStoreCoordinator()
            ? stored->persistentLibraryStoreCoordinator()
            : fallback;
        auto item = ZRManagedObject::newObject<ZRCitationItem>(coordinator);
        if (!item)
            continue;
        // The priority is the position in the given list, so a skipped item leaves a gap: with the
        // second of three missing, the priorities are 0 and 2.
        item->setPriority(index);
        // A null publication still yields an item, with an empty object id.
        item->setObject_id(publication ? publication->uuid() : QString());
        items.append(item);
    }
    return items;
}

ZRMutableStyledString ZRCitationFormatter::styledCitationForPublications(const PublicationList& publications)
{
    // A missing CSL document gives an empty string here, not the absent value
    // styledCitationForCitation answers.
    const auto formatter = oneOffFormatter(temporaryItemsForPublications(publications));
    return formatter ? formatter->citationString() : ZRMutableStyledString();
}

ZRMutableStyledString ZRCitationFormatter::styledBibliographyForPublications(const PublicationList& publications)
{
    // Made anew on each call, so the result depends on the given list and not on a manuscript's
    // cached run.
    const auto formatter = oneOffFormatter(temporaryItemsForPublications(publications));
    if (!formatter)
        return {};
    ZRMutableStyledString bibliography = formatter->bibliographyStringWithParagraphStyle(m_shouldIncludeParagraphStyle);
    m_paragraphStyle = formatter->bibliographyParagraphStyle();
    return bibliography;
}
