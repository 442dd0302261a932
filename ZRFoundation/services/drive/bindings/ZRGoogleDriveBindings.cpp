/*
 * Ties library objects to Google Drive entries through an external identifier kept in sync events,
 * and copies metadata both ways. A single object is looked up by its identifier, while the bulk
 * lookups run fixed SQL with a checked table name. Entries coming in are matched or turned into
 * new objects on the controller's import queue, then filled by update functions that leave saving
 * to their caller. For the way out, an entry comes from the shared services controller or is built
 * new. Private publications bound for a synced collection pass a question whose handler is shared
 * by the process and guarded by a mutex.
 */
#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/drive/ZRGoogleMIMEMapEntry.h"
#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/http/ZRFormEncoding.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace {

// The subtype of sync events that hold external identifiers.
constexpr qint32 driveExternalIDSubtype = 10;

// Values for the two "?" marks of the queries below. The order matters: subtype first, then
// source, as each of the three SQL texts names them.
QVariantList driveIdentityArguments()
{
    return {driveExternalIDSubtype, ZRExternalIDSourceGoogleDrive};
}

// Table names come from the entity model; anything else never goes into SQL.
bool isPlainTableName(const QString& name)
{
    // An empty name would leave a hole in the SQL, so it is refused like a bad one.
    if (name.isEmpty())
        return false;
    // isLetterOrNumber() also accepts letters outside ASCII, hence the extra limit of 128.
    // "Sync_Event2" passes; a name with a space, quote or semicolon fails at that character.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

// Guards the installed question. It is held just for copying or replacing the function, not while
// the function runs.
std::mutex driveQuestionMutex;
// Returns a reference to the one stored function, so a caller must hold driveQuestionMutex for as
// long as it uses that reference. The function is empty until one is installed.
zr::drive::PrivatePublicationsQuestion& installedDriveQuestion()
{
    static zr::drive::PrivatePublicationsQuestion question;
    return question;
}

// Hands the question to the installed handler, or to the suppressible alert when none is
// installed. The answer callback is moved on, so it belongs to whichever of the two is asked, and
// it may run after this function has returned.
void askDrivePrivacyQuestion(const QString& message, const QString& informative, std::function<void(int)> answer)
{
    zr::drive::PrivatePublicationsQuestion question;
    {
        // The copy is made under the lock and called after it is released. The mutex is not
        // recursive, so a handler that installed another question while the lock was held would
        // deadlock.
        const std::lock_guard lock(driveQuestionMutex);
        question = installedDriveQuestion();
    }
    if (question)
        return question(message, informative, ZRGoogleDriveSharePrivateDocumentsQuestionKey, std::move(answer));
    zr::alerts::showSuppressibleAlert(message, QCoreApplication::translate("GoogleDrive", "Yes"),
        QCoreApplication::translate("GoogleDrive", "No"), QString(), informative, QApplication::activeWindow(),
        ZRGoogleDriveSharePrivateDocumentsQuestionKey, QCoreApplication::translate("GoogleDrive", "Do not show again"),
        false, std::move(answer));
}

QString driveLocalized(const char* text)
{
    return QCoreApplication::translate("GoogleDrive", text);
}

} // namespace

// --- Queries

QString zr::drive::objectsMarkedDeletedWithGoogleDriveIdentifierSQL(const QString& entityName)
{
    // The first arg() fills each %1 with the table name, the second puts 1 in place of %2. The two
    // "?" stay for binding. The name has to be checked before it gets here, since a table name
    // can't be a bound value.
    return QStringLiteral(
        "SELECT %1.* FROM %1 INNER JOIN SyncEvent ON %1.uuid = SyncEvent.device_id WHERE                      "
        "(SyncEvent.subtype = ? AND SyncEvent.source_id = ?) AND marked_deleted = %2;")
        .arg(entityName)
        .arg(1);
}

QString zr::drive::objectsWithGoogleDriveIdentifierSQL(const QString& entityName)
{
    return QStringLiteral("SELECT %1.* FROM %1 INNER JOIN SyncEvent ON %1.uuid = SyncEvent.device_id WHERE "
                          "(SyncEvent.subtype = ? AND SyncEvent.source_id = ?);")
        .arg(entityName);
}

QString zr::drive::objectsWithoutGoogleDriveIdentifierSQL(const QString& entityName)
{
    // The subquery collects the uuids that have a Drive event, and the outer query keeps the rows
    // outside that set. An object whose events all come from other sources is therefore still
    // returned.
    return QStringLiteral("SELECT %1.* FROM %1 WHERE %1.uuid NOT IN (SELECT device_id FROM SyncEvent WHERE "
                          "(SyncEvent.subtype = ? AND SyncEvent.source_id = ?));")
        .arg(entityName);
}

namespace {

// Common path of the three bulk lookups: takes the entity name from the controller, checks it,
// lets the given function build the SQL and binds the identity values. A new query passed in here
// must use the same two "?" in the same order.
QList<std::shared_ptr<ZRManagedObject>> driveObjectsForSQL(
    ZRManagedObjectsController& controller, QString (*text)(const QString&))
{
    const QString entity = controller.entityName();
    // A name that fails the check gives an empty list, which a caller can't tell from a query
    // without matches.
    if (!isPlainTableName(entity))
        return {};
    return controller.objectsForSQL(text(entity), driveIdentityArguments());
}

} // namespace

QList<std::shared_ptr<ZRManagedObject>> zr::drive::objectsMarkedDeletedWithGoogleDriveIdentifier(
    ZRManagedObjectsController& controller)
{
    return driveObjectsForSQL(controller, &objectsMarkedDeletedWithGoogleDriveIdentifierSQL);
}

QList<std::shared_ptr<ZRManagedObject>> zr::drive::objectsWithGoogleDriveIdentifier(
    ZRManagedObjectsController& controller)
{
    return driveObjectsForSQL(controller, &objectsWithGoogleDriveIdentifierSQL);
}

QList<std::shared_ptr<ZRManagedObject>> zr::drive::objectsWithoutGoogleDriveIdentifier(
    ZRManagedObjectsController& controller)
{
    return driveObjectsForSQL(controller, &objectsWithoutGoogleDriveIdentifierSQL);
}

std::shared_ptr<ZRManagedObject> zr::drive::objectWithGoogleDriveIdentifier(
    ZRManagedObjectsController& controller, const QString& identifier)
{
    // Without an identifier there is nothing to match, so the controller isn't asked.
    if (identifier.isEmpty())
        return nullptr;
    // If several objects carry the same identifier, the first one of the controller's list wins.
    const auto objects = controller.objectsWithExternalID(identifier, ZRExternalIDSourceGoogleDrive);
    return objects.isEmpty() ? nullptr : objects.first();
}

// --- Stored objects

bool zr::drive::isUpToDateWithGoogleDriveDocument(const ZRManagedObject& object, const ZRGoogleDriveEntry& document)
{
    // An object without a stored tag never counts as up to date, even when the entry's tag is
    // empty too. Without the first test, two empty tags would compare equal and the object would
    // be skipped.
    const QString stored = googleDriveETag(object);
    return !stored.isEmpty() && stored == document.etag();
}

const QSet<QString>& zr::drive::propertiesIgnoredForGoogleDriveMetadataUpdates()
{
    // The same set serves the search index, so a property added there for the index is ignored
    // here as well.
    return ZRManagedObject::propertiesIgnoredForSearchIndexUpdates();
}

QString zr::drive::googleDriveChangestamp(const ZRManagedObject& object)
{
    return object.extensiblePropertyForKey(ZRGoogleDriveExternalPropertyKeyChangestamp).toString();
}

void zr::drive::setGoogleDriveChangestamp(ZRManagedObject& object, const QString& changestamp)
{
    // An empty stamp is written as an invalid QVariant instead of an empty text. The getter's
    // toString() turns an invalid value into an empty string, so callers can test with isEmpty()
    // in both cases.
    object.setExtensiblePropertyValue(
        changestamp.isEmpty() ? QVariant() : QVariant(changestamp), ZRGoogleDriveExternalPropertyKeyChangestamp);
}

QString zr::drive::googleDriveETag(const ZRManagedObject& object)
{
    return object.extensiblePropertyForKey(ZRGoogleDriveExternalPropertyKeyETag).toString();
}

void zr::drive::setGoogleDriveETag(ZRManagedObject& object, const QString& etag)
{
    // Handled like the change stamp: an empty tag becomes an invalid QVariant, which
    // isUpToDateWithGoogleDriveDocument() then treats as no tag at all.
    object.setExtensiblePropertyValue(
        etag.isEmpty() ? QVariant() : QVariant(etag), ZRGoogleDriveExternalPropertyKeyETag);
}

// --- Collections

std::shared_ptr<ZRCollection> zr::drive::collectionWithGoogleDriveFolder(
    ZRCollectionsController& controller, const ZRGoogleDriveEntry& folder)
{
    // Filled inside the queue's block and returned after it. Capturing by reference works because
    // sync() comes back after the block has run.
    std::shared_ptr<ZRCollection> collection;
    // Looking up and creating happen in one block on the queue, so no other work of that queue can
    // come between finding nothing and making the collection.
    controller.importQueue().sync([&] {
        // An object of another class under this identifier casts to null and is treated as not
        // found.
        collection
            = std::dynamic_pointer_cast<ZRCollection>(objectWithGoogleDriveIdentifier(controller, folder.identifier));
        if (!collection)
            collection = controller.newCollectionWithName(folder.title, 0, nullptr);
        // Runs for found and new collections alike, so a folder renamed on Drive renames its
        // collection. Null is returned when no collection could be made.
        if (collection)
            updateCollectionWithGoogleDriveFolder(*collection, folder);
    });
    return collection;
}

void zr::drive::updateCollectionWithGoogleDriveFolder(ZRCollection& collection, const ZRGoogleDriveEntry& folder)
{
    collection.setName(folder.title);
    collection.setGoogleDriveIdentifier(folder.identifier);
    collection.setGoogleDriveURL(folder.selfLink());
    // The folder's contents: the files list of the same API, by parent.
    QUrl contents = folder.selfLink();
    if (contents.isValid()) {
        // The path is cut in its encoded form, so an encoded slash inside the last segment isn't
        // mistaken for a separator. A path of "/x/files/abc" becomes "/x/files", the list address,
        // to which the query for this parent is added.
        QString path = contents.path(QUrl::FullyEncoded);
        path.truncate(path.lastIndexOf(u'/'));
        contents.setPath(path, QUrl::TolerantMode);
        contents = zr::http::withFormQuery(contents, {{QStringLiteral("q"), folderContentsQuery(folder.identifier)}});
    }
    // An invalid self link skips the rewriting and is stored as it is, replacing an earlier
    // address.
    collection.setGoogleDriveFeedURL(contents);
}

std::optional<ZRGoogleDriveEntry> zr::drive::googleDriveFolderWithCollection(const ZRCollection& collection)
{
    // A collection that already has an identifier is never given a new folder here: if the
    // controller is absent or doesn't know the folder, the result is nullopt. Building a fresh
    // entry instead could lead to a second folder for the same collection.
    if (!collection.googleDriveIdentifier().isEmpty()) {
        const auto controller = ZRGoogleServicesController::sharedInstance();
        return controller ? controller->folderForCollection(collection) : std::nullopt;
    }
    ZRGoogleDriveEntry folder;
    folder.mimeType = ZRGoogleDriveFolderMIMEType;
    folder.title = collection.name();
    return folder;
}

bool zr::drive::isSyncedWithGoogleDrive(const ZRCollection& collection)
{
    // Both conditions count: a collection keeps its identifier while its sync is disabled, and is
    // then treated as an ordinary one by addPublicationsToGoogleDriveCollection().
    return !collection.googleDriveIdentifier().isEmpty() && !collection.googleDriveSyncDisabled();
}

// --- Publications

std::shared_ptr<ZRPublication> zr::drive::publicationWithGoogleDoc(
    ZRPublicationsController& controller, const ZRGoogleDriveEntry& document)
{
    std::shared_ptr<ZRPublication> publication;
    controller.importQueue().sync([&] {
        publication = std::dynamic_pointer_cast<ZRPublication>(
            objectWithGoogleDriveIdentifier(controller, document.identifier));
        // A known publication gets fresh metadata and is saved at once, because the update
        // function doesn't save. Its identifier, links and type are left as they are.
        if (publication) {
            updateMetadataWithGoogleDoc(*publication, document);
            publication->save();
            return;
        }
        // The type given here is provisional and is replaced below by the one that belongs to the
        // document's MIME type.
        const auto made = controller.newPublicationOfType(999, 999, true);
        if (!made)
            return;
        // The identifier is set before the import, so that the publication handed over already
        // carries its link to Drive.
        made->setGoogleDriveIdentifier(document.identifier);
        made->setGoogleDriveURL(document.selfLink());
        made->setUrl(document.htmlLink().toString());
        made->setGoogleDriveHTMLURL(document.htmlLink());
        made->setGoogleDriveEditURL(document.editLink());
        const auto entry = ZRGoogleMIMEMapEntry::MIMETypeEntryForMIMEType(document.mimeType);
        made->setType(ZRGoogleMIMEMapEntry::publicationTypeForMIMETypeEntry(entry));
        made->setSubtype(ZRGoogleMIMEMapEntry::publicationSubtypeForMIMETypeEntry(entry));
        updateMetadataWithGoogleDoc(*made, document);
        // The import's result is returned, not the object built above; callers must go on with the
        // returned one, which may be null.
        publication = controller.importSearchResultPublication(made, false, false);
    });
    return publication;
}

const QSet<QString>& zr::drive::descriptionMergeableColumns()
{
    // Keys are compared exactly, so "Title" is not accepted for "title". A column added here
    // becomes writable through the description of a shared document.
    static const QSet<QString> columns = {QStringLiteral("title"), QStringLiteral("subtitle"),
        QStringLiteral("abbreviation"), QStringLiteral("institution"), QStringLiteral("publisher"),
        QStringLiteral("place"), QStringLiteral("location"), QStringLiteral("volume"), QStringLiteral("number"),
        QStringLiteral("startpage"), QStringLiteral("endpage"), QStringLiteral("summary"), QStringLiteral("notes"),
        QStringLiteral("doi"), QStringLiteral("language"), QStringLiteral("copyright"),
        QStringLiteral("document_number"), QStringLiteral("version"), QStringLiteral("kind")};
    return columns;
}

void zr::drive::updateMetadataWithGoogleDoc(ZRPublication& publication, const ZRGoogleDriveEntry& document)
{
    // Title and stamp are compared before they are set, so an unchanged document doesn't mark the
    // publication dirty and cause a needless save.
    if (publication.title() != document.title) {
        ZRMutableStyledString plain;
        plain.appendString(document.title);
        publication.setAttributedTitle(plain);
        publication.setDirty(true);
    }
    if (googleDriveChangestamp(publication) != document.changestamp()) {
        setGoogleDriveChangestamp(publication, document.changestamp());
        publication.setDirty(true);
    }
    // No description means nothing to merge; columns filled by an earlier description keep their
    // values.
    if (document.description.isEmpty())
        return;
    QJsonParseError parseError;
    QJsonDocument json;
    const QByteArray text = document.description.toUtf8();
    // Size and nesting are checked before the parser sees the text. The size is counted in UTF-16
    // units, up to 262144, and nesting may go to 8 levels. A text over either limit gets the
    // DeepNesting error and so takes the same way out as broken JSON.
    if (document.description.size() <= maximumDescriptionSize && zr::drive::jsonNestingIsWithin(text, 8))
        json = QJsonDocument::fromJson(text, &parseError);
    else
        parseError.error = QJsonParseError::DeepNesting;
    if (document.description.size() > maximumDescriptionSize || parseError.error != QJsonParseError::NoError) {
        // At most 200 characters are logged, as a description may be very long. An ordinary prose
        // description also ends here, with title and stamp already updated.
        ZRLogInfo(QStringLiteral("Error with parsing JSON from document rep: %1").arg(document.description.left(200)));
        return;
    }
    if (!json.isObject())
        return;
    // Others who share the document can write its description: only the
    // record's bibliographic texts are taken from it.
    QVariantMap accepted;
    QStringList ignored;
    const QJsonObject object = json.object();
    // Sorts the keys into accepted and ignored. With {"volume": "12", "number": 3, "rating": 5},
    // volume is accepted, number is ignored because its value is no string, and rating because it
    // isn't a listed column.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (descriptionMergeableColumns().contains(it.key()) && it.value().isString())
            accepted.insert(it.key(), it.value().toString());
        else
            ignored.append(it.key());
    }
    if (!ignored.isEmpty())
        ZRLogInfo(QStringLiteral("Ignored properties from dictionary rep: %1").arg(ignored.join(QStringLiteral(", "))));
    // Filled by the merge with the names it changed, and used for the log alone.
    QStringList changed;
    const QStringList acceptedKeys = accepted.keys();
    // The merge runs after the entry's title was set, so a "title" inside the JSON is applied on
    // top of it. With nothing accepted, the merge isn't called.
    if (!accepted.isEmpty()
        && publication.mergeValuesFromDictionaryRepresentation(
            accepted, ZRMergePolicyReplaceExisting, &acceptedKeys, &changed)
        && !changed.isEmpty())
        ZRLogInfo(QStringLiteral("Merged properties from dictionary rep: %1").arg(changed.join(QStringLiteral(", "))));
}

void zr::drive::updateDocumentMetadataWithPublication(ZRGoogleDriveEntry& document, const ZRPublication& publication)
{
    document.setTitle(publication.title());
}

std::optional<ZRGoogleDriveEntry> zr::drive::documentWithPublication(const ZRPublication& publication)
{
    if (!publication.googleDriveIdentifier().isEmpty()) {
        const auto controller = ZRGoogleServicesController::sharedInstance();
        // If the controller is absent or has no such document, control falls through and a new
        // entry is built, unlike the folder case, which gives nullopt.
        if (auto document = controller ? controller->documentForPublication(publication) : std::nullopt) {
            updateDocumentMetadataWithPublication(*document, publication);
            return document;
        }
    }
    // A publication without a file is looked up with an empty MIME type. When no map entry is
    // found, the generic file type is used.
    const auto pdf = std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
    const auto entry = ZRGoogleMIMEMapEntry::MIMETypeEntryForMIMEType(pdf ? pdf->mime_type() : QString());
    ZRGoogleDriveEntry document;
    document.mimeType = entry ? entry->className() : ZRGoogleDriveGenericFileMIMEType;
    updateDocumentMetadataWithPublication(document, publication);
    return document;
}

void zr::drive::setPrivatePublicationsQuestion(PrivatePublicationsQuestion question)
{
    const std::lock_guard lock(driveQuestionMutex);
    // An empty function brings back the default alert, because askDrivePrivacyQuestion() tests the
    // copy before calling it.
    installedDriveQuestion() = std::move(question);
}

void zr::drive::addPublicationsToGoogleDriveCollection(ZRPublicationsController& controller,
    const QList<std::shared_ptr<ZRPublication>>& publications, const std::shared_ptr<ZRCollection>& collection)
{
    if (publications.isEmpty())
        return;
    QList<std::shared_ptr<ZRPublication>> publicOnes;
    qsizetype privateCount = 0;
    QString firstPrivateTitle;
    // Splits the batch in one pass and keeps its order. Null entries go with the public ones, and
    // only the first private title is remembered, for the text about a single publication.
    for (const auto& publication : publications) {
        if (publication && publication->isPrivate()) {
            if (privateCount++ == 0)
                firstPrivateTitle = publication->title();
        } else {
            publicOnes.append(publication);
        }
    }
    // The question matters only for private items entering a synced collection. In every other
    // case, a null collection included, the whole batch is passed on unchanged.
    if (privateCount == 0 || !collection || !isSyncedWithGoogleDrive(*collection)) {
        controller.addPublications(publications, collection);
        return;
    }
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // This setting is written by the answer handler below. Once it is true, the user is no longer
    // asked and only the public part is added: of 5 publications with 2 private ones, 3 go in and
    // the 2 are logged.
    if (defaults->boolForKey(ZRGoogleDriveSuppressSharingPrivateDocumentsKey)) {
        ZRLogInfo(QStringLiteral("Left %1 private publications out of the Google Drive synced collection '%2'")
                      .arg(privateCount)
                      .arg(collection->name()));
        if (!publicOnes.isEmpty())
            controller.addPublications(publicOnes, collection);
        return;
    }
    // The heading follows the number of private items, the longer text the size of the batch. One
    // private item among three gives the singular heading with "1 of the publications".
    const QString message = privateCount == 1 ? driveLocalized("Publication marked as private")
                                              : driveLocalized("Publications marked as private");
    // Title and collection name go in with a single arg() call, so a title that contains "%2"
    // isn't filled with the name. In the other text the count goes in first, and digits can't form
    // a place marker.
    const QString informative = publications.size() == 1
        ? driveLocalized(
            "The publication '%1' you are trying to add to a Google Drive synced collection '%2' has been "
            "marked as private. Are you sure you wish to add it to the collection? Other Google Drive users "
            "invited to the collection will be able to see the document.")
              .arg(firstPrivateTitle, collection->name())
        : driveLocalized(
            "%1 of the publications you are trying to add to a Google Drive synced collection '%2' have been "
            "marked as private. Are you sure you wish to add these publications to the Google Drive synced "
            "collection \"%2\"? Other Google Drive users invited to the collection will be able to see the "
            "documents.")
              .arg(privateCount)
              .arg(collection->name());
    // The answer may come after the controller is gone, so the callback holds it weakly and then
    // does nothing. Publications and collection are held by shared pointers until the answer
    // arrives. shared_from_this() requires a controller that is owned by a shared_ptr.
    const std::weak_ptr<ZRManagedObjectsController> weakController = controller.shared_from_this();
    askDrivePrivacyQuestion(message, informative, [weakController, publications, collection, defaults](int returnCode) {
        const auto owner = std::dynamic_pointer_cast<ZRPublicationsController>(weakController.lock());
        if (!owner)
            return;
        // Only 1 adds the batch, private items included. Any other code stores the setting that is
        // checked before the question is asked.
        if (returnCode == 1)
            owner->addPublications(publications, collection);
        else
            defaults->setBool(true, ZRGoogleDriveSuppressSharingPrivateDocumentsKey);
    });
}
