// The link's way out to Drive: publications uploaded as documents, their
// descriptions kept in step, and linked collections mirrored as folders.

#include "ZRFoundation/services/drive/ZRGoogleDriveLibraryLink.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/services/drive/ZRGoogleMIMEMapEntry.h"
#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

namespace {

ZRError driveMirrorError(qint64 code, const QString& description)
{
    // Errors built here share the Google service domain, so a caller can tell them from a
    // request's own error by the code, such as the missing file or unknown folder codes used
    // below.
    return ZRError(ZRGoogleServiceErrorDomain, code, description);
}

QByteArray driveMirrorJSON(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::shared_ptr<ZRCollectionsController> driveMirrorCollectionsOf(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    // Gives null both when there is no library and when the controller found under that name is of
    // another type, so a caller needs only one null check before it walks the collections.
    return library ? std::dynamic_pointer_cast<ZRCollectionsController>(
                         library->controllerOfClass(ZRCollectionsController::controllerClassName))
                   : nullptr;
}

// Kinds that start with this prefix are Drive's own document formats. conversionTargetForOptions
// uses it to tell a kind that Drive can convert to from an ordinary MIME type.
const QString driveMirrorGoogleKindPrefix = QStringLiteral("application/vnd.google-apps.");

// Deletes the file only if it lies directly in the given folder, since the upload code calls this
// with whatever path it has just sent. With the folder "/data/private", "/data/private/a.xml" is
// removed, while "/data/papers/a.pdf" and "/data/private/sub/a.xml" stay. An empty folder or path
// deletes nothing; without that test an empty folder name would stand for the current directory.
void removeDriveRecordFile(const QString& folder, const QString& path)
{
    if (!path.isEmpty() && !folder.isEmpty() && QFileInfo(path).absolutePath() == QDir(folder).absolutePath())
        QFile::remove(path);
}

} // namespace

// --- Upload

QString ZRGoogleDriveLibraryLink::driveIdentifierOfPublication(const ZRPublication& publication)
{
    return publication.externalIDForSource(ZRExternalIDSourceGoogleDrive);
}

// Returns the Drive kind the upload is to be turned into, or an empty string for no conversion. A
// missing option counts as "send the original", so conversion needs an explicit false. With false,
// "application/vnd.google-apps.document" comes back unchanged, while "application/pdf" gives an
// empty string because it lacks the prefix.
QString ZRGoogleDriveLibraryLink::conversionTargetForOptions(const QVariantMap& options, const QString& entryKind)
{
    const auto sendOriginal = options.constFind(ZRGoogleServiceUploadOptionSendOriginal);
    if (sendOriginal == options.constEnd() || sendOriginal->toBool())
        return {};
    return entryKind.startsWith(driveMirrorGoogleKindPrefix) ? entryKind : QString();
}

// Gives the extra query parameters for text recognition. The list stays empty unless recognition
// is asked for, so a language on its own has no effect.
QList<QPair<QString, QString>> ZRGoogleDriveLibraryLink::uploadQueryForOptions(const QVariantMap& options)
{
    QList<QPair<QString, QString>> query;
    if (!options.value(ZRGoogleServiceUploadOptionShouldOCRKey).toBool())
        return query;
    // The option's number is the index into this table, and slot 0 is a null pointer that must not
    // be read. So 1 gives "de", 2 gives "ja" and 3 gives "en"; a new language needs both a row
    // here and a higher upper bound in the range test below.
    static const char* const languages[] = {nullptr, "de", "ja", "en"};
    bool ok = false;
    const qint64 language = options.value(ZRGoogleServiceUploadOptionLanguageKey).toLongLong(&ok);
    // A number of 0 or 4, a value that is no number and a missing option all end in the same way:
    // the parameter is left out and the rest of the upload goes ahead.
    if (ok && language >= 1 && language <= 3)
        query.append({QStringLiteral("ocrLanguage"), QString::fromLatin1(languages[language])});
    return query;
}

// Chooses what to send for a publication, then hands it to uploadPublicationAtPath. A publication
// with a primary PDF sends that file; one without sends an exported XML record. The document list
// is asked for first because the check for an up-to-date document needs the entries the controller
// knows.
void ZRGoogleDriveLibraryLink::uploadPublication(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& options, EntryCompletion completion)
{
    const auto owner = controller();
    if (!owner || !publication)
        return;
    // The callbacks hold the link weakly, so a pending request doesn't keep it alive. Each of them
    // must lock the pointer again and fetch the controller anew, since either may have gone while
    // the request was waiting.
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    owner->documentListWithCachePolicy(ZRGoogleServicesController::UseCache,
        [weak, publication, options, completion](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner || !feed)
                return;
            // The captured options are const inside the lambda, and the record branch below has to
            // change them, so it works on this copy.
            QVariantMap sent = options;
            const QString identifier = driveIdentifierOfPublication(*publication);
            const auto primary = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
            // Nothing is sent when the publication has an identifier, the controller knows that
            // document and the primary PDF matches it; the known entry is then reported as the
            // result. Without a primary PDF there is nothing to compare, so the record is exported
            // and sent even if a document is already known.
            if (!identifier.isEmpty())
                if (const auto known = owner->documentWithIdentifier(identifier))
                    if (primary && zr::drive::isUpToDateWithGoogleDriveDocument(*primary, *known))
                        return completion(known, {});
            QString path;
            QString mimeType;
            QString kind = ZRGoogleDriveGenericFileMIMEType;
            if (primary) {
                path = primary->full_path();
                if (path.isEmpty() || !QFileInfo(path).isFile())
                    return completion(std::nullopt,
                        driveMirrorError(ZRGoogleServiceErrorMissingFile, QStringLiteral("Could not find file to upload")));
                // The map decides both the MIME type of the bytes and the kind that may serve as
                // conversion target. An extension without a row leaves the generic kind in place,
                // and the type is then looked for by the file's name.
                if (const auto row = ZRGoogleMIMEMapEntry::MIMETypeEntryForExtension(QFileInfo(path).suffix())) {
                    mimeType = row->MIMEType();
                    kind = row->className();
                }
                if (mimeType.isEmpty()) {
                    // The guess by the file's name, never the catch-all default.
                    const QMimeType guessed = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
                    if (guessed.isValid() && !guessed.isDefault())
                        mimeType = guessed.name();
                }
                if (mimeType.isEmpty())
                    return completion(std::nullopt,
                        driveMirrorError(ZRGoogleServiceErrorNoFileType,
                            QStringLiteral("Could not determine MIME type for document at path '%1'").arg(path)));
            } else {
                // The record is written to the link's private folder, and that is what allows
                // uploadPublicationAtPath to delete it afterwards. A file put anywhere else would
                // be left behind by removeDriveRecordFile.
                path = self->newPrivatePath(QStringLiteral("xml"));
                ZRError error;
                if (path.isEmpty()
                    || !ZRExportOperationEndnoteXML::exportPublications({publication}, 0, 0, path, &error)) {
                    // A failed export may have left part of a file, so it is removed here;
                    // uploadPublicationAtPath, which does the cleaning up otherwise, is never
                    // reached on this path.
                    removeDriveRecordFile(self->privateFolderPath(), path);
                    return completion(std::nullopt, error);
                }
                // The record goes as it is: no conversion, no text recognition.
                sent.remove(ZRGoogleServiceUploadOptionShouldOCRKey);
                sent.remove(ZRGoogleServiceUploadOptionLanguageKey);
                // A missing option would mean the same, but the caller may have passed false. The
                // insert replaces that value, so conversionTargetForOptions returns an empty
                // string whatever the kind is.
                sent.insert(ZRGoogleServiceUploadOptionSendOriginal, true);
                mimeType = QStringLiteral("application/xml");
            }
            self->uploadPublicationAtPath(publication, path, mimeType, sent, kind, completion);
        });
}

// Sends one file in two steps: a first request with the metadata opens an upload session, and a
// second one sends the bytes to the address that the first answer gives. Only after the second
// answer are the controller's list, the publication and its PDF brought up to date.
void ZRGoogleDriveLibraryLink::uploadPublicationAtPath(const std::shared_ptr<ZRPublication>& publication,
    const QString& path, const QString& mimeType, const QVariantMap& options, const QString& entryKind,
    EntryCompletion completion)
{
    const auto owner = controller();
    if (!owner)
        return;
    const QString privateFolder = privateFolderPath();
    // Wraps the completion so that the exported record is deleted before the result is reported,
    // on success and on failure alike. The folder is captured by value, so the clean-up works even
    // if the link no longer exists. A user's PDF outside the private folder passes through
    // untouched. Every result from here on has to go through this wrapper and not through the bare
    // completion.
    const auto done = [privateFolder, path, completion](const std::optional<Entry>& entry, const ZRError& error) {
        removeDriveRecordFile(privateFolder, path);
        completion(entry, error);
    };
    QFile file(path);
    // The file is opened only to prove it readable and to learn its size, which the session
    // request needs before any bytes are sent. The client is later given the path, not this
    // handle.
    if (!file.open(QIODevice::ReadOnly))
        return done(std::nullopt,
            driveMirrorError(ZRGoogleServiceErrorNoFileType, QStringLiteral("File unreadable at path '%1'").arg(path)));
    const qint64 size = file.size();
    file.close();
    ZRError jsonError;
    // The publication's JSON form travels in the Drive description. If it can't be made, the
    // upload stops here, before anything has been sent.
    const auto description = ZRInkwrightRepresentation::inkwrightJSONRepresentation(*publication, &jsonError);
    if (!description)
        return done(std::nullopt, jsonError);
    // Without a title the document takes the file's name, so for a publication without a PDF that
    // is the name of the private XML file.
    QJsonObject metadata{{QStringLiteral("name"),
                             publication->title().isEmpty() ? QFileInfo(path).fileName() : publication->title()},
        {QStringLiteral("description"), *description}};
    const QString target = conversionTargetForOptions(options, entryKind);
    // Drive reads a mimeType in the metadata as the type the new document should have, and
    // converts the bytes to it. Leaving it out keeps the file in the type sent with the upload.
    if (!target.isEmpty())
        metadata.insert(QStringLiteral("mimeType"), target);
    const QUrl api = owner->client()->configuration().apiBaseURL;
    QList<QPair<QString, QString>> query = {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
        {QStringLiteral("fields"), zr::drive::entryFields()}};
    query.append(uploadQueryForOptions(options));
    // Uploads live beside the API's base path, not below it. With a base path of "/drive/v3/", the
    // two steps up lead to the root and the result is "/upload/drive/v3/files".
    const QUrl url = zr::http::withFormQuery(api.resolved(QUrl(QStringLiteral("../../upload/drive/v3/files"))), query);
    const QByteArray body = driveMirrorJSON(metadata);
    const QByteArray type = mimeType.toUtf8();
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    afterRequestDelay([weak, url, body, type, size, path, api, publication, done] {
        const auto self = weak.lock();
        const auto owner = self ? self->controller() : nullptr;
        if (!owner)
            return;
        // Failures of either step end here. The work is passed to the main queue, where the link
        // is suspended first and the caller is told after that. The suspension is skipped if the
        // link has gone, but the caller still hears of the error.
        const auto failed = [weak, done](const ZRError& error) {
            zr::performAsynchronousBlockInMainQueue([weak, done, error] {
                if (const auto link = weak.lock())
                    link->suspend(error);
                done(std::nullopt, error);
            });
        };
        const auto client = owner->client();
        client->startResumableUpload(url, body, type, size,
            [weak, client, path, type, api, publication, done, failed](const ZROAuth2Answer& opened) {
                if (!opened.succeeded())
                    return failed(opened.error);
                // The session's address comes from the answer to the opening request, so this call
                // can't be made earlier or side by side with it. The client is captured by the
                // callback, which lets the second step run without asking the controller again.
                client->uploadToSession(opened.links.value(QStringLiteral("session")), path, type,
                    [weak, api, publication, done, failed](const ZROAuth2Answer& answer) {
                        ZRError error;
                        // An answer counts as a success only if an entry can be read from it,
                        // because the identifier needed below comes from that entry.
                        const auto entry = answeredEntry(answer, api, &error);
                        if (!entry)
                            return failed(error);
                        // The model objects are changed and saved on the main queue, not on
                        // whichever queue delivered the answer.
                        zr::performAsynchronousBlockInMainQueue([weak, entry, publication, done] {
                            const auto self = weak.lock();
                            const auto owner = self ? self->controller() : nullptr;
                            // The controller's list is changed on its refresh queue. The call
                            // waits for the block, which is why capturing by reference is fine
                            // here and why the entry is in the list before the completion runs.
                            if (owner)
                                owner->refreshQueue().sync([&] { owner->setDocumentForIdentifier(*entry); });
                            // The publication is updated even if the link or controller has gone,
                            // since the document exists on Drive by now. Without the identifier
                            // the publication would have no tie to it.
                            publication->setGoogleDriveIdentifier(entry->identifier);
                            zr::drive::updateMetadataWithGoogleDoc(*publication, *entry);
                            if (const auto primary = std::dynamic_pointer_cast<ZRPDF>(publication->pdf())) {
                                updatePDFMetadataWithGoogleDoc(*primary, *entry);
                                primary->save();
                            }
                            publication->setDirty(true);
                            publication->save();
                            done(entry, {});
                        });
                    });
            });
    });
}

// Sends the publication's current JSON form as the new description of a document already on Drive.
// It needs both a stored identifier and an entry known to the controller; if either is missing, no
// request is made. The file's bytes are not sent again.
void ZRGoogleDriveLibraryLink::uploadMetadataForPublication(
    const std::shared_ptr<ZRPublication>& publication, EntryCompletion completion)
{
    const auto owner = controller();
    if (!owner || !publication)
        return;
    const QString identifier = driveIdentifierOfPublication(*publication);
    if (identifier.isEmpty())
        return;
    ZRError jsonError;
    const auto description = ZRInkwrightRepresentation::inkwrightJSONRepresentation(*publication, &jsonError);
    if (!description)
        return completion(std::nullopt, jsonError);
    auto entry = owner->documentWithIdentifier(identifier);
    if (!entry)
        return;
    entry->description = *description;
    const QUrl api = owner->client()->configuration().apiBaseURL;
    ZRHTTPRequest request(
        zr::http::withFormQuery(zr::drive::fileURL(api, identifier), {{QStringLiteral("fields"), zr::drive::entryFields()}}));
    request.method = "PATCH";
    request.setHeader("Content-Type", "application/json; charset=UTF-8");
    // A PATCH changes just the fields in its body, so the document's name, parents and content
    // stay as they are.
    request.body = driveMirrorJSON(QJsonObject{{QStringLiteral("description"), *description}});
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    afterRequestDelay([weak, request, api, completion] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->sendOnMain(request, [weak, api, completion](const ZROAuth2Answer& answer) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner)
                return;
            ZRError error;
            // The entry read from the answer, not a locally edited copy, goes into the
            // controller's list, so the list shows what Drive has stored.
            const auto updated = answeredEntry(answer, api, &error);
            if (!updated) {
                self->suspend(error);
                return completion(std::nullopt, error);
            }
            owner->setDocumentForIdentifier(*updated);
        });
    });
}

// --- Requests of the mirroring

void ZRGoogleDriveLibraryLink::changeParents(const QString& identifier, const QString& add, const QString& remove,
    std::function<void(const std::optional<Entry>&, const ZRError&)> completion)
{
    // Moves a document or folder by adding and removing parents; an empty string leaves that side
    // alone. It sends at once, so a caller that wants requests spaced out wraps the call in
    // afterRequestDelay. The completion gets either the changed entry with a null error, or no
    // entry and the error.
    const auto owner = controller();
    if (!owner)
        return;
    const QUrl api = owner->client()->configuration().apiBaseURL;
    QList<QPair<QString, QString>> query = {{QStringLiteral("fields"), zr::drive::entryFields()}};
    // Drive takes changes of parents as query parameters and not as part of the metadata, which is
    // why the body further down is an empty JSON object.
    if (!add.isEmpty())
        query.append({QStringLiteral("addParents"), add});
    if (!remove.isEmpty())
        query.append({QStringLiteral("removeParents"), remove});
    ZRHTTPRequest request(zr::http::withFormQuery(zr::drive::fileURL(api, identifier), query));
    request.method = "PATCH";
    request.setHeader("Content-Type", "application/json; charset=UTF-8");
    request.body = "{}";
    sendOnMain(request, [api, completion](const ZROAuth2Answer& answer) {
        ZRError error;
        const auto entry = answeredEntry(answer, api, &error);
        completion(entry, entry ? ZRError() : error);
    });
}

void ZRGoogleDriveLibraryLink::createFolder(const QString& title, const QString& parentIdentifier,
    std::function<void(const std::optional<Entry>&, const ZRError&)> completion)
{
    // Posts metadata without content; the folder MIME type alone makes Drive create a folder.
    // There is no check for a folder of the same name, and Drive allows duplicates, so callers
    // guard against a second call with m_foldersInFlight.
    const auto owner = controller();
    if (!owner)
        return;
    const QUrl api = owner->client()->configuration().apiBaseURL;
    QJsonObject metadata{{QStringLiteral("name"), title}, {QStringLiteral("mimeType"), ZRGoogleDriveFolderMIMEType}};
    // Without a parent, Drive puts the new folder at the top level of the user's Drive.
    if (!parentIdentifier.isEmpty())
        metadata.insert(QStringLiteral("parents"), QJsonArray{parentIdentifier});
    // The base address has to end in a slash, because resolving a relative name replaces the last
    // segment: "/drive/v3/" gives "/drive/v3/files", but "/drive/v3" would give "/drive/files".
    ZRHTTPRequest request(zr::http::withFormQuery(
        api.resolved(QUrl(QStringLiteral("files"))), {{QStringLiteral("fields"), zr::drive::entryFields()}}));
    request.method = "POST";
    request.setHeader("Content-Type", "application/json; charset=UTF-8");
    request.body = driveMirrorJSON(metadata);
    sendOnMain(request, [api, completion](const ZROAuth2Answer& answer) {
        // Callers have three cases to tell apart: a folder, an error, and neither of the two.
        // uploadCollection turns the last into an error of its own.
        if (!answer.succeeded())
            return completion(std::nullopt, answer.error);
        ZRError error;
        // A success without a readable folder is "no folder", not a failure.
        completion(answeredEntry(answer, api, &error), {});
    });
}

// --- Mirroring

void ZRGoogleDriveLibraryLink::uploadMissingDocumentsWithErrorHandler(const ErrorHandler& handler)
{
    const auto collections = driveMirrorCollectionsOf(library());
    if (!collections)
        return;
    // Shared by the callbacks of all uploads started in this pass, so that the handler hears of
    // the first failure only. Ten folders failing for the same reason give one report, not ten.
    const auto reported = std::make_shared<bool>(false);
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    // Works one level below the collections that already have a folder. If A is linked, its child
    // B is not and C lies in B, this pass takes up B; C's turn comes in a later pass, once B has
    // an identifier of its own.
    for (const auto& object : zr::drive::objectsWithGoogleDriveIdentifier(*collections)) {
        const auto linked = std::dynamic_pointer_cast<ZRCollection>(object);
        if (!linked)
            continue;
        for (const auto& child : linked->children()) {
            // Skips children that are linked and those whose folder is being made right now. The
            // latter still have no identifier, so without the second test a pass that starts
            // before the answer would ask for the same folder again.
            if (!child->googleDriveIdentifier().isEmpty() || m_foldersInFlight.contains(child->uuid()))
                continue;
            uploadCollection(child, [weak, reported, handler](const Entry&, const std::optional<ZRGoogleDriveFeed>&,
                                        const ZRError& error) {
                if (error.isNull() || *reported)
                    return;
                *reported = true;
                if (handler)
                    handler(error);
                if (const auto link = weak.lock())
                    link->suspend(error);
            });
        }
    }
}

// Brings a collection's folder and its publications to Drive. If the folder is known, the
// publications without a document are uploaded and filed there; if not, the folder is created
// first and the publications follow once its identifier has arrived. The completion is called for
// failures only, and possibly several times, as each publication reports for itself.
void ZRGoogleDriveLibraryLink::uploadCollection(
    const std::shared_ptr<ZRCollection>& collection, ZRGoogleServicesController::FolderCompletion completion)
{
    const auto owner = controller();
    if (!owner || !collection)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    owner->documentListWithCachePolicy(ZRGoogleServicesController::UseCache,
        [weak, collection, completion](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner || !feed)
                return;
            std::optional<Entry> folder;
            if (!collection->googleDriveIdentifier().isEmpty())
                folder = owner->documentWithIdentifier(collection->googleDriveIdentifier());
            // No known folder means one has to be made, which also covers a collection whose
            // stored identifier the controller doesn't know. The entry built here has no
            // identifier, and that is what sends the code past the next branch to the creation.
            if (!folder) {
                folder = Entry();
                folder->mimeType = ZRGoogleDriveFolderMIMEType;
                folder->title = collection->name();
            }
            const auto parent = collection->parentCollection();
            const QString parentIdentifier = parent ? parent->googleDriveIdentifier() : QString();
            const auto fail = [weak, completion](const ZRError& error) {
                if (const auto link = weak.lock())
                    link->suspend(error);
                completion(Entry(), std::nullopt, error);
            };
            if (!folder->identifier.isEmpty()) {
                const QString folderIdentifier = folder->identifier;
                for (const auto& member : collection->publications()) {
                    const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
                    // A publication that already has an identifier is left alone here, so this
                    // pass neither uploads it again nor files it in the folder. Members that are
                    // not publications are skipped too.
                    if (!publication || !driveIdentifierOfPublication(*publication).isEmpty())
                        continue;
                    // The upload carries no parent, so filing is a separate request that has to
                    // wait for the new document's identifier. The empty options mean that the
                    // original is sent, without conversion or text recognition.
                    self->uploadPublication(publication, {},
                        [weak, folderIdentifier, fail](const std::optional<Entry>& document, const ZRError& error) {
                            const auto link = weak.lock();
                            if (!link)
                                return;
                            if (!document)
                                return fail(error);
                            link->afterRequestDelay([weak, document, folderIdentifier, fail] {
                                if (const auto again = weak.lock())
                                    again->changeParents(document->identifier, folderIdentifier, {},
                                        [fail](const std::optional<Entry>& moved, const ZRError& error) {
                                            if (!moved)
                                                fail(error);
                                        });
                            });
                        });
                }
                return;
            }
            const Entry unsent = *folder;
            // Tested here and not just by the caller, because the document list may have arrived
            // much later and another call may have begun the same folder in between. The mark is
            // set before the delay, so the waiting time is covered as well.
            if (self->m_foldersInFlight.contains(collection->uuid()))
                return;
            self->m_foldersInFlight.insert(collection->uuid());
            self->afterRequestDelay([weak, unsent, parentIdentifier, collection, completion, fail] {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->createFolder(unsent.title, parentIdentifier,
                    [weak, unsent, collection, completion, fail](const std::optional<Entry>& made, const ZRError& error) {
                        const auto self = weak.lock();
                        const auto owner = self ? self->controller() : nullptr;
                        if (!owner)
                            return;
                        // The mark is cleared before the outcome is looked at. If it stayed after
                        // an error, the collection would be skipped by each later attempt of this
                        // link.
                        self->m_foldersInFlight.remove(collection->uuid());
                        if (!error.isNull())
                            return fail(error);
                        if (!made)
                            return fail(driveMirrorError(ZRGoogleServiceErrorFolderUploadFailed,
                                QStringLiteral("Uploading folder %1 failed for unknown reason").arg(unsent.title)));
                        owner->setDocumentForIdentifier(*made);
                        if (collection->googleDriveIdentifier().isEmpty()) {
                            // Ties the collection to its new folder and saves that before the
                            // publications go out. From then on the folder counts as linked, and
                            // its own children become candidates for
                            // uploadMissingDocumentsWithErrorHandler.
                            zr::drive::updateCollectionWithGoogleDriveFolder(*collection, *made);
                            collection->setDirty(true);
                            collection->save();
                        }
                        const QString folderIdentifier = made->identifier;
                        for (const auto& member : collection->publications()) {
                            const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
                            if (!publication || !driveIdentifierOfPublication(*publication).isEmpty())
                                continue;
                            self->uploadPublication(publication, {},
                                [weak, folderIdentifier, completion](
                                    const std::optional<Entry>& document, const ZRError& uploadError) {
                                    if (!document)
                                        return completion(Entry(), std::nullopt, uploadError);
                                    if (const auto link = weak.lock())
                                        link->changeParents(document->identifier, folderIdentifier, {},
                                            [](const std::optional<Entry>&, const ZRError&) {});
                                });
                        }
                    });
            });
        });
}

// Adds the folder as a parent and takes no other parent away. A document without an identifier is
// refused at once, before the delay, as there would be nothing to address the request to.
void ZRGoogleDriveLibraryLink::addDocumentToGoogleDriveFolder(
    const Entry& document, const Entry& folder, std::function<void(const ZRError&)> completion)
{
    if (document.identifier.isEmpty())
        return completion(driveMirrorError(
            ZRGoogleServiceErrorUnidentifiedDocument, QStringLiteral("Could not identify document to upload")));
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    afterRequestDelay([weak, document, folder, completion] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->changeParents(document.identifier, folder.identifier, {},
            [weak, completion](const std::optional<Entry>& moved, const ZRError& error) {
                const auto self = weak.lock();
                const auto owner = self ? self->controller() : nullptr;
                if (!owner)
                    return;
                if (!moved) {
                    self->suspend(error);
                    return completion(error);
                }
                // The answer's entry holds the new parents. Storing it lets
                // addPublicationToGoogleDriveFolder see that the document is in the folder and
                // spare a second request.
                owner->refreshQueue().sync([&] { owner->setDocumentForIdentifier(*moved); });
                completion({});
            });
    });
}

// Files a publication in a folder, uploading it first if the controller knows no document for it.
// If the document is in the folder already, the call ends without a request and without calling
// the completion.
void ZRGoogleDriveLibraryLink::addPublicationToGoogleDriveFolder(
    const std::shared_ptr<ZRPublication>& publication, const Entry& folder, EntryCompletion completion)
{
    const auto owner = controller();
    if (!owner || !publication)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    owner->documentListWithCachePolicy(ZRGoogleServicesController::UseCache,
        [weak, publication, folder, completion](const std::optional<ZRGoogleDriveFeed>& feed, const ZRError&) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner || !feed)
                return;
            const QString identifier = driveIdentifierOfPublication(*publication);
            if (const auto known = owner->documentWithIdentifier(identifier)) {
                // Membership is tested in two ways, by the controller's view of the folder and by
                // the parents in the entry itself; either one is enough to stop.
                for (const Entry& member : owner->documentsInFolder(folder))
                    if (member.identifier == identifier)
                        return;
                if (known->parents.contains(folder.identifier))
                    return;
                const Entry document = *known;
                // The completion gets the document as it was before the move, and gets it even
                // when the move failed. A caller must therefore look at the error, not at whether
                // there is a document.
                return self->addDocumentToGoogleDriveFolder(
                    document, folder, [document, completion](const ZRError& error) { completion(document, error); });
            }
            self->uploadPublication(publication, {},
                [weak, folder, completion](const std::optional<Entry>& document, const ZRError& error) {
                    if (!document)
                        return completion(std::nullopt, error);
                    // Filing is started but not waited for. The completion that follows therefore
                    // reports that the upload succeeded, and says nothing about the move to the
                    // folder.
                    if (const auto link = weak.lock())
                        link->addDocumentToGoogleDriveFolder(*document, folder, [](const ZRError&) {});
                    completion(document, {});
                });
        });
}

// Takes the document out of one folder by removing that parent. It works only with documents the
// controller already knows and otherwise logs a warning and stops, so didDeleteManagedObject has
// the entry fetched before it calls this.
void ZRGoogleDriveLibraryLink::removePublicationFromGoogleDriveFolderWithIdentifier(
    const std::shared_ptr<ZRPublication>& publication, const QString& folderIdentifier)
{
    const auto owner = controller();
    if (!owner || !publication)
        return;
    const QString identifier = driveIdentifierOfPublication(*publication);
    if (identifier.isEmpty()) {
        ZRLogSystem(QStringLiteral("WARNING! Publication %1 Google Drive identifier cannot be found.")
                        .arg(publication->uuid()));
        return;
    }
    if (folderIdentifier.isEmpty()) {
        ZRLogSystem(QStringLiteral("WARNING! No folder identifier given."));
        return;
    }
    const auto document = owner->documentWithIdentifier(identifier);
    if (!document) {
        ZRLogSystem(QStringLiteral("WARNING! No publication found with ID %1.").arg(identifier));
        return;
    }
    // The document leaves the folder; it stays in the user's Drive.
    changeParents(document->identifier, {}, folderIdentifier,
        [weak = weak_from_this()](const std::optional<Entry>& moved, const ZRError&) {
            const auto self = weak.lock();
            const auto owner = self ? self->controller() : nullptr;
            if (!owner || !moved)
                return;
            // Replaces the known entry by the one from the answer, so later membership tests no
            // longer find the old parent in it.
            owner->setDocumentForIdentifier(*moved);
            ZRLogSystem(QStringLiteral("Removed document %1").arg(moved->identifier));
        });
}

// Makes a folder for a single collection and links the two. Unlike uploadCollection it leaves the
// collection's publications alone, and it reports nothing to its caller.
void ZRGoogleDriveLibraryLink::addCollectionToGoogleDriveFolderWithIdentifier(
    const std::shared_ptr<ZRCollection>& collection, const QString& parentIdentifier)
{
    if (!collection)
        return;
    if (!collection->googleDriveIdentifier().isEmpty()) {
        ZRLogSystem(QStringLiteral("WARNING! Collection %1 is already in Google Drive.").arg(collection->name()));
        return;
    }
    if (m_foldersInFlight.contains(collection->uuid()))
        return;
    // Marked before the delay starts, so a second notification for the same collection, or a
    // mirroring pass in the meantime, finds it and stops. Both ways of making a folder share this
    // set.
    m_foldersInFlight.insert(collection->uuid());
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    // The name is read now and not after the delay, so a rename while the request is waiting
    // doesn't reach the new folder.
    const QString title = collection->name();
    afterRequestDelay([weak, title, parentIdentifier, collection] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->createFolder(title, parentIdentifier,
            [weak, collection](const std::optional<Entry>& made, const ZRError&) {
                const auto self = weak.lock();
                const auto owner = self ? self->controller() : nullptr;
                if (!owner)
                    return;
                // Cleared for success and failure alike, so that a collection whose folder could
                // not be made can be tried again.
                self->m_foldersInFlight.remove(collection->uuid());
                if (!made)
                    return;
                owner->refreshQueue().sync([&] { owner->setDocumentForIdentifier(*made); });
                // Linked to the folder it made: the next cycle makes no second one.
                if (collection->googleDriveIdentifier().isEmpty()) {
                    zr::drive::updateCollectionWithGoogleDriveFolder(*collection, *made);
                    collection->setDirty(true);
                    collection->save();
                }
            });
    });
}

// Moves a folder to the trash and then unlinks the matching collection. The work sits in one
// closure because it starts either at once, when the controller knows the folder, or after the
// entry has been fetched.
void ZRGoogleDriveLibraryLink::deleteFolderWithIdentifier(
    const QString& identifier, std::function<void(const ZRError&)> completion)
{
    const auto owner = controller();
    if (!owner)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    const auto trash = [weak, identifier, completion] {
        const auto self = weak.lock();
        const auto owner = self ? self->controller() : nullptr;
        if (!owner)
            return;
        // Looked up again inside the closure, since the closure may run later than the call, after
        // a fetch. If the folder is unknown now, the caller gets an error and nothing is sent.
        const auto folder = owner->documentWithIdentifier(identifier);
        if (!folder)
            return completion(driveMirrorError(
                ZRGoogleServiceErrorUnknownFolder, QStringLiteral("Could not find Google Drive folder %1").arg(identifier)));
        const QUrl api = owner->client()->configuration().apiBaseURL;
        // To the trash, from where the user can restore the folder and its
        // documents; a deletion would remove them for good.
        ZRHTTPRequest request(zr::http::withFormQuery(
            zr::drive::fileURL(api, identifier), {{QStringLiteral("fields"), zr::drive::entryFields()}}));
        request.method = "PATCH";
        request.setHeader("Content-Type", "application/json; charset=UTF-8");
        request.body = driveMirrorJSON(QJsonObject{{QStringLiteral("trashed"), true}});
        self->afterRequestDelay([weak, request, identifier, completion] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->sendOnMain(request, [weak, identifier, completion](const ZROAuth2Answer& answer) {
                const auto self = weak.lock();
                const auto owner = self ? self->controller() : nullptr;
                if (!owner)
                    return;
                // Local state changes only after Drive has accepted the request. A failed request
                // leaves the entry, the collection's link and the notification's observers
                // untouched, and just the error is passed on.
                if (answer.succeeded()) {
                    owner->removeDocumentForIdentifier(identifier);
                    if (const auto collections = driveMirrorCollectionsOf(self->library()))
                        if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(
                                zr::drive::objectWithGoogleDriveIdentifier(*collections, identifier))) {
                            // The collection and its contents stay in the library; only the tie to
                            // the folder is cut, so that no later request is addressed to the
                            // trashed folder through it.
                            collection->setGoogleDriveIdentifier(QString());
                            collection->setDirty(true);
                            collection->save();
                        }
                    owner->documentListWithCachePolicy(ZRGoogleServicesController::UseCacheAndRestartTimer,
                        [](const std::optional<ZRGoogleDriveFeed>&, const ZRError&) {});
                    ZRNotificationCenter::defaultCenter().post(ZRGoogleDriveFolderDeletionDidCompleteNotification, identifier);
                }
                completion(answer.error);
            });
        });
    };
    if (owner->documentWithIdentifier(identifier)) {
        trash();
        return;
    }
    owner->requireDocumentWithIdentifier(identifier, [trash](const Entry&) { trash(); }, [] {});
}

void ZRGoogleDriveLibraryLink::deleteFolderWithIdentifierErrorHandler(const QString&, const ErrorHandler&)
{
    throw ZRException("ZRUnimplementedMethodException", QStringLiteral("Please implement this"));
}

void ZRGoogleDriveLibraryLink::deleteDocumentWithIdentifier(const QString&, const ErrorHandler&)
{
    throw ZRException("ZRUnimplementedMethodException", QStringLiteral("Please implement this"));
}

// --- Model changes

void ZRGoogleDriveLibraryLink::didAddManagedObject(const ZRNotification& notification)
{
    // Mirrors an object newly added to the library. A collection gets a folder if its parent has
    // one, and a collection item, which joins a publication to a collection, leads to the
    // publication being filed in the collection's folder. Temporary objects and other kinds are
    // ignored.
    const auto object = zr::managedObject(notification);
    const auto owner = controller();
    if (!object || object->temporary() || !owner)
        return;
    if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(object)) {
        const auto parent = collection->parentCollection();
        // A top-level collection, or one below an unlinked parent, is never sent from here.
        // Mirroring spreads downwards from collections that have a folder, and a collection with
        // an identifier needs no second one.
        if (!parent || parent->googleDriveIdentifier().isEmpty() || !collection->googleDriveIdentifier().isEmpty())
            return;
        std::optional<Entry> parentFolder;
        // The lookup runs on the refresh queue, where other code here also changes the list, and
        // waits for the result. The folder is made only if the parent's own folder is among the
        // known entries.
        owner->refreshQueue().sync([&] { parentFolder = owner->documentWithIdentifier(parent->googleDriveIdentifier()); });
        if (parentFolder)
            addCollectionToGoogleDriveFolderWithIdentifier(collection, parent->googleDriveIdentifier());
        return;
    }
    if (const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object)) {
        const auto collection = item->itemCollection();
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(item->publication());
        if (!collection || !publication || collection->temporary() || collection->googleDriveIdentifier().isEmpty())
            return;
        const auto folder = owner->documentWithIdentifier(collection->googleDriveIdentifier());
        if (!folder)
            return;
        const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
        // An error suspends the link; success needs nothing more, as the upload and filing code
        // has already updated the model and the controller's list.
        addPublicationToGoogleDriveFolder(publication, *folder, [weak](const std::optional<Entry>&, const ZRError& error) {
            if (!error.isNull())
                if (const auto link = weak.lock())
                    link->suspend(error);
        });
    }
}

void ZRGoogleDriveLibraryLink::didImportManagedObject(const ZRNotification& notification)
{
    // Imported objects are mirrored under the same conditions as those added by hand.
    didAddManagedObject(notification);
}

void ZRGoogleDriveLibraryLink::didMatchManagedObject(const ZRNotification&) { }

void ZRGoogleDriveLibraryLink::didUpdateManagedObject(const ZRNotification& notification)
{
    // Only publications that are in the library and tied to a Drive document are kept in step.
    // Temporary objects, search results and publications with syncing switched off stop here.
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(zr::managedObject(notification));
    if (!publication || publication->temporary() || publication->searchresult()
        || driveIdentifierOfPublication(*publication).isEmpty() || publication->googleDriveSyncDisabled())
        return;
    // The notification names the changed properties, and one that is not on the ignore list is
    // enough to send the description. A change of ignored properties alone, or an empty list,
    // sends nothing.
    const QStringList changed = notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
    bool relevant = false;
    for (const QString& property : changed)
        if (!zr::drive::propertiesIgnoredForGoogleDriveMetadataUpdates().contains(property)) {
            relevant = true;
            break;
        }
    if (!relevant)
        return;
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    uploadMetadataForPublication(publication, [weak](const std::optional<Entry>&, const ZRError& error) {
        if (!error.isNull())
            if (const auto link = weak.lock())
                link->suspend(error);
    });
}

void ZRGoogleDriveLibraryLink::willDeleteManagedObject(const ZRNotification& notification)
{
    // Deleting a collection item means that a publication leaves a collection, so its document
    // leaves the matching folder. The deletion of a publication or of a whole collection passes
    // through here without a request.
    const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(zr::managedObject(notification));
    if (!item || item->temporary())
        return;
    const auto collection = item->itemCollection();
    if (!collection || collection->googleDriveIdentifier().isEmpty())
        return;
    removePublicationFromGoogleDriveFolderWithIdentifier(
        std::dynamic_pointer_cast<ZRPublication>(item->publication()), collection->googleDriveIdentifier());
}

void ZRGoogleDriveLibraryLink::didDeleteManagedObject(const ZRNotification& notification)
{
    const auto owner = controller();
    const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(zr::managedObject(notification));
    if (!item || !owner)
        return;
    const auto collection = item->itemCollection();
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(item->publication());
    if (!collection || !publication || collection->googleDriveIdentifier().isEmpty())
        return;
    const QString identifier = driveIdentifierOfPublication(*publication);
    if (identifier.isEmpty())
        return;
    const QString folderIdentifier = collection->googleDriveIdentifier();
    const std::weak_ptr<ZRGoogleDriveLibraryLink> weak = weak_from_this();
    // The entry is fetched if need be before the removal, because
    // removePublicationFromGoogleDriveFolderWithIdentifier gives up on documents the controller
    // doesn't know. The folder's identifier was copied beforehand, so the callback doesn't depend
    // on the deleted item or on the collection's later state.
    owner->requireDocumentWithIdentifier(
        identifier,
        [weak, publication, folderIdentifier](const Entry&) {
            if (const auto link = weak.lock())
                link->removePublicationFromGoogleDriveFolderWithIdentifier(publication, folderIdentifier);
        },
        [] {});
}
