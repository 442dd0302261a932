#pragma once

#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class ZRCollection;
class ZRCollectionsController;
class ZRManagedObject;
class ZRManagedObjectsController;
class ZRPublication;
class ZRPublicationsController;

inline const QString ZRGoogleDriveExternalPropertyKeyChangestamp = QStringLiteral("com.google.docs.changestamp");
inline const QString ZRGoogleDriveExternalPropertyKeyETag = QStringLiteral("com.google.docs.etag");
inline const QString ZRGoogleDriveSharePrivateDocumentsQuestionKey
    = QStringLiteral("ZR_Share_Private_Documents_To_Google_Drive_Q");
inline const QString ZRGoogleDriveSuppressSharingPrivateDocumentsKey
    = QStringLiteral("ZR_Suppress_Sharing_Private_Documents_To_Google_Drive");

// The library's model as it meets Google Drive: the collection or
// publication that mirrors a Drive folder or document (found by its Drive
// identifier, an external identifier of source "com.google.docs.id"), made
// when there is none, metadata copied from entries, the change stamp and the
// entity tag kept per object, and entries built for upload.
namespace zr::drive {

// --- Any entity controller

// The three queries bind only 10 and "com.google.docs.id"; the entity's
// table name is the only text formatted in.
QString objectsMarkedDeletedWithGoogleDriveIdentifierSQL(const QString& entityName);
QString objectsWithGoogleDriveIdentifierSQL(const QString& entityName);
QString objectsWithoutGoogleDriveIdentifierSQL(const QString& entityName);
QList<std::shared_ptr<ZRManagedObject>> objectsMarkedDeletedWithGoogleDriveIdentifier(
    ZRManagedObjectsController& controller);
QList<std::shared_ptr<ZRManagedObject>> objectsWithGoogleDriveIdentifier(ZRManagedObjectsController& controller);
QList<std::shared_ptr<ZRManagedObject>> objectsWithoutGoogleDriveIdentifier(ZRManagedObjectsController& controller);
std::shared_ptr<ZRManagedObject> objectWithGoogleDriveIdentifier(
    ZRManagedObjectsController& controller, const QString& identifier);

// --- Any stored object

bool isUpToDateWithGoogleDriveDocument(const ZRManagedObject& object, const ZRGoogleDriveEntry& document);
const QSet<QString>& propertiesIgnoredForGoogleDriveMetadataUpdates();
QString googleDriveChangestamp(const ZRManagedObject& object);
void setGoogleDriveChangestamp(ZRManagedObject& object, const QString& changestamp);
QString googleDriveETag(const ZRManagedObject& object);
void setGoogleDriveETag(ZRManagedObject& object, const QString& etag);

// --- Collections

// On the collections controller's import queue (never call it from there).
std::shared_ptr<ZRCollection> collectionWithGoogleDriveFolder(
    ZRCollectionsController& controller, const ZRGoogleDriveEntry& folder);
// Name, identifier, self link and contents address; not saved.
void updateCollectionWithGoogleDriveFolder(ZRCollection& collection, const ZRGoogleDriveEntry& folder);
// The folder the shared Drive controller lists for the collection, or a new
// unsent folder named after it.
std::optional<ZRGoogleDriveEntry> googleDriveFolderWithCollection(const ZRCollection& collection);
bool isSyncedWithGoogleDrive(const ZRCollection& collection);

// --- Publications

// On the publications controller's import queue (never call it from there).
std::shared_ptr<ZRPublication> publicationWithGoogleDoc(
    ZRPublicationsController& controller, const ZRGoogleDriveEntry& document);
// Title, change stamp and the bibliographic text columns a JSON object in
// the description names; not saved.
void updateMetadataWithGoogleDoc(ZRPublication& publication, const ZRGoogleDriveEntry& document);
// The columns a description may fill: the publication's text columns a
// record of its own would carry; anything else in it is left alone.
const QSet<QString>& descriptionMergeableColumns();
// The longest description read as JSON.
inline constexpr qsizetype maximumDescriptionSize = 256 * 1024;

std::optional<ZRGoogleDriveEntry> documentWithPublication(const ZRPublication& publication);
void updateDocumentMetadataWithPublication(ZRGoogleDriveEntry& document, const ZRPublication& publication);

// Asks the user before private publications go into a Drive-synced
// collection: message, informative text, then the answer (1 "Yes"). The
// default shows the suppressible alert over the active window.
using PrivatePublicationsQuestion = std::function<void(const QString& messageText, const QString& informativeText,
    const QString& suppressionDefaultsKey, std::function<void(int returnCode)> answer)>;
void setPrivatePublicationsQuestion(PrivatePublicationsQuestion question);
// Adds them; a private one bound for a synced collection waits for the
// user's "Yes". After a "No" has been remembered, the public ones of a batch
// are still added and the private ones left out (logged).
void addPublicationsToGoogleDriveCollection(ZRPublicationsController& controller,
    const QList<std::shared_ptr<ZRPublication>>& publications, const std::shared_ptr<ZRCollection>& collection);

} // namespace zr::drive
