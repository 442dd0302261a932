// Reference lists put into the manuscript: the chosen publications formatted
// at the cursor, and the manuscript's bibliography as a marked field (or, in
// documents without metadata, as the bibliography tag that formatting later
// replaces).
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QCoreApplication>

namespace {

// Looks the text up under the context "ZRAppHandler", so translations of these strings have to be
// filed under that name. Without a matching translation, Qt returns the English text itself.
QString referencesText(const char* text)
{
    return QCoreApplication::translate("ZRAppHandler", text);
}

} // namespace

// True means only that the change was started. The insertion happens later on a worker thread, and
// its outcome goes to settleInsertedCitation, not to this caller.
bool ZRAppHandler::insertFormattedReferencesForPublications(const PublicationList& publications)
{
    Operation operation;
    operation.name = QStringLiteral("insertFormattedReferencesForPublications:");
    operation.statusText = referencesText("Inserting Formatted Reference...");
    // With this off, runManuscriptModification skips updateEmbeddedManuscriptInfo, so the embedded
    // record and its counts are not refreshed after the insertion.
    operation.refreshInfo = false;
    // The list is captured by value because the worker may run after the caller's list is gone.
    operation.work
        = [publications](ZRAppHandler& handler) { handler.insertFormattedReferencesInSecondaryThread(publications); };
    return startManuscriptModification(std::move(operation));
}

void ZRAppHandler::insertFormattedReferencesInSecondaryThread(const PublicationList& publications)
{
    setModificationStatusString(referencesText("Inserting Formatted Reference..."));
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    std::shared_ptr<ZRCitation> citation;
    // The citation needs both a manuscript and a citations controller. Without either it stays
    // null, the references are still inserted, and the null pointer is handed on to
    // settleInsertedCitation.
    if (record && citations) {
        ZRCitationsController::PublicationList objects(publications.cbegin(), publications.cend());
        citation = citations->newCitationOfPublications(objects, record, false);
    }

    // Starts as the answer to whether the document can take formatted references and ends as the
    // result of the insertion. An unsupported document goes straight to the settling step with
    // false.
    bool success = supportsInsertionOfFormattedReferences();
    if (success) {
        const auto formatter
            = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
        const ZRMutableStyledString references = formatter->styledBibliographyForPublications(
            ZRCitationFormatter::PublicationList(publications.cbegin(), publications.cend()));
        success = insertStyledText(references);
    }

    // Counted only when the references reached the document, as citations.
    settleInsertedCitation(success, citation, publications, ZRQuotivaAppDidUpdatePublicationNotification);
}

bool ZRAppHandler::insertBibliography()
{
    Operation operation;
    operation.name = QStringLiteral("insertBibliography");
    operation.statusText = referencesText("Inserting bibliography...");
    operation.work = [](ZRAppHandler& handler) { handler.insertBibliographyInSecondaryThread(); };
    return startManuscriptModification(std::move(operation));
}

// Takes one of two routes, a marked field or a plain tag, and records on the manuscript whether
// the chosen one succeeded.
void ZRAppHandler::insertBibliographyInSecondaryThread()
{
    setModificationStatusString(referencesText("Inserting bibliography..."));
    const auto record = manuscript();
    // Stays false when the style yields an empty bibliography, and that false is then written to
    // the manuscript's flag below.
    bool success = false;
    if (supportsInsertionOfMetadata()) {
        const auto formatter
            = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
        const ZRMutableStyledString bibliography = formatter->styledBibliographyForManuscript(record);
        // A style without a bibliography gives nothing to insert.
        if (!bibliography.string().isEmpty())
            success = insertText(bibliography, bibliographyMarker);
    } else {
        const QString tag = manuscriptCitekeyFormatter().formattedCitekeyForBibliography();
        success = insertPlainText(tag);
    }
    if (record) {
        // The flag follows the outcome of this run, so a failed insertion also clears a flag that
        // was set before.
        record->setHasBibliography(success);
        // A temporary record keeps the flag in memory only; saving is left to permanent ones.
        if (!record->temporary())
            record->save();
    }
}
