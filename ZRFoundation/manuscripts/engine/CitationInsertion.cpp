// Inserting a citation of chosen publications: the record in the library,
// and in the document a field, a footnote or an endnote, or a pasted tag;
// at a citation field under the cursor the publications join its citation.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>

namespace {

QString insertionText(const char* text)
{
    // The fixed context is the one the translations are looked up under; a text without a
    // translation comes back unchanged.
    return QCoreApplication::translate("ZRAppHandler", text);
}

} // namespace

bool ZRAppHandler::insertCitationForPublications(const PublicationList& publications)
{
    // Read here for the status text alone; the work reads the format again when it runs, and that
    // value decides what is inserted.
    const quint32 format = manuscriptCitekeyFormat();
    Operation operation;
    operation.name = QStringLiteral("insertCitationForPublications:");
    operation.statusText = format == 23 ? insertionText("Inserting Endnote...")
        : format == 22                  ? insertionText("Inserting Footnote...")
                                        : insertionText("Inserting Citation...");
    operation.onGlobalQueue = true;
    operation.formattedCopyTestNeedsRecord = true;
    // The list is captured by value because the operation can outlive this call, and the handler
    // comes in as an argument instead of a captured `this`.
    operation.work = [publications](ZRAppHandler& handler) { handler._insertCitationForPublications(publications); };
    return startManuscriptModification(std::move(operation));
}

void ZRAppHandler::_insertCitationForPublications(const PublicationList& publications)
{
    const auto record = manuscript();
    const quint32 format = manuscriptCitekeyFormat();
    const bool keepsMetadata = supportsInsertionOfMetadata();
    const auto citations = libraryCitationsController();

    PublicationList cited = publications;
    std::optional<ZRCiteGroup> group;
    // Null means that a new citation is inserted; otherwise the chosen publications join the
    // citation of this item.
    const ZRManuscriptObjectRef item = format == 21 && keepsMetadata ? currentMetadataItem() : nullptr;
    if (item) {
        const std::optional<ZRXMLElement> xml = zr::citationxml::parseElement(metadataStringForItem(item));
        std::optional<ZRCiteGroup> found;
        const auto existing = citationWithXML(xml, QString(), &found);
        const PublicationList already = publicationsOfCitation(existing);
        // Takes each chosen publication once, and only if the citation lacks it: with A and B
        // cited and B, C, C chosen, `added` is C and `cited` becomes A, B, C.
        PublicationList added;
        for (const auto& publication : publications)
            if (publication && !already.contains(publication) && !added.contains(publication))
                added.append(publication);
        if (!added.isEmpty()) {
            QList<ZRCite> cites = found ? found->cites() : QList<ZRCite>();
            // One blank cite for each added publication, at the end like the publications
            // themselves, so that cites and publications stay paired by position.
            for (qsizetype i = 0; i < added.size(); ++i)
                cites.append(ZRCite::citeWithPrefix(QString(""), QString(""), QString(""), false, false));
            group = ZRCiteGroup::citeGroupWithCites(
                cites, ZRCiteRange{}, found ? found->citekeyFormat() : qint32(format));
            cited = already + added;
        } else {
            group = found;
            cited = already;
        }
        // The old record is replaced, not extended. Its publications were read into `already`
        // beforehand, and the new record below takes them over.
        if (existing && citations)
            citations->deleteCitations({existing});
    }

    std::shared_ptr<ZRCitation> citation;
    if (record && citations) {
        ZRCitationsController::PublicationList objects(cited.cbegin(), cited.cend());
        citation = citations->newCitationOfPublications(objects, record, false);
        if (citation) {
            citation->setCitekey_format(manuscriptCitekeyFormatter().citekeyFormat());
            citation->setDirty(true);
            citation->save();
        }
    }

    bool success = false;
    // Three ways follow: a tag with metadata, a formatted note, or a plain tag where metadata is
    // not supported. With metadata but an empty XML text none of them runs, and `success` stays
    // false.
    if (keepsMetadata) {
        const QString xml = citationXMLString(citation);
        if (!xml.isEmpty() && format != 22 && format != 23) {
            const QString tag = citationTagForPublications(cited, group);
            if (!tag.isEmpty()) {
                ZRMutableStyledString text;
                text.appendString(tag);
                if (item) {
                    // The metadata is written only after the text was set; both must succeed for
                    // the insertion to count.
                    success = setTextForItem(text, item) && setMetadataStringForItem(xml, item);
                } else {
                    success = insertText(text, xml);
                    if (!success && failedInsertionMeansNoFieldsHere()) {
                        setModificationStatusString(
                            insertionText("Cannot insert citation in text box, header or footer"));
                        // Leaves the message up for three seconds. The wait blocks the running
                        // thread, one more reason to keep this work off the main queue.
                        clock()->sleepFor(std::chrono::seconds(3));
                    }
                }
            }
        } else if (!xml.isEmpty()) {
            citation->setPriority(citationsOfManuscript(record).size());
            citation->setDirty(true);
            citation->save();
            const auto formatter
                = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
            // A note holds the finished citation and not a tag. If formatting gives nothing, no
            // note is inserted and the record is removed again at the end.
            const std::optional<ZRMutableStyledString> formatted = formatter->styledCitationForCitation(citation);
            // The note carries the record's XML as it stands now, with its place.
            const QString noteXML = citationXMLString(citation);
            if (formatted && !formatted->string().isEmpty())
                success = format == 22 ? insertFootnoteWithText(*formatted, noteXML)
                                       : insertEndnoteWithText(*formatted, noteXML);
        }
    } else {
        const QString tag = citationTagForPublications(cited, std::nullopt);
        if (!tag.isEmpty()) {
            const std::shared_ptr<ZRAppHandler> self = shared_from_this();
            // The call is synchronous, so `tag` and `success` outlive the block and the result is
            // set before it is read below; `self` keeps the handler alive meanwhile.
            zr::performSynchronousBlockInMainQueue([&] { success = self->insertPlainText(tag); });
        }
    }

    // Reached after success and failure alike, because a failed insertion has a saved record to
    // take back.
    settleInsertedCitation(success, citation, cited, ZRQuotivaAppDidUpdateCitationsNotification);
}

void ZRAppHandler::settleInsertedCitation(bool success, const std::shared_ptr<ZRCitation>& citation,
    const PublicationList& cited, const QString& announcement)
{
    // Only what reached the document counts as cited.
    if (success) {
        if (const auto library = libraryPublicationsController())
            library->incrementTimesCitedForPublications({cited.cbegin(), cited.cend()});
    }
    const auto record = manuscript();
    if (success && record) {
        if (citation) {
            // Saved before the announcement, so that a receiver who reads the store finds the
            // citation there.
            citation->setDirty(true);
            citation->save();
        }
        notificationCenter().post(announcement, record->uuid());
        record->clearCitationsCache();
    } else if (!success && citation) {
        // The record was saved before the document was touched; deleting it keeps the library free
        // of a citation that the text does not contain.
        if (const auto citations = libraryCitationsController())
            citations->deleteObject(citation);
    }
}
