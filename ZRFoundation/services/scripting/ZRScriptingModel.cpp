/*
 * Works out the values that scripts read from library records and carries out the changes they ask
 * for, in free functions that keep no records of their own. elementKeyForObject sorts a record
 * under one of the names in elementKeys, and the functions after it each serve one record class.
 * Lists of publications and collections come from the controllers of the record's own store where
 * it has them, and virtual file names from the shared file controller. No setter here calls save
 * itself, so the caller has to do that afterwards.
 */
#include "ZRFoundation/services/scripting/ZRScriptingModel.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/bibtex/ZRExporterBibTeX.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/InkwrightJSON.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <cstdlib>

namespace zr::scripting {

namespace {

// Prefers the controller of the store the object belongs to, so that a record is looked up in its
// own library. The shared controller steps in when the object has no store, or the store has no
// controller of this class.
std::shared_ptr<ZRPublicationsController> publicationsControllerOf(const ZRManagedObject& object)
{
    const auto coordinator = object.persistentLibraryStoreCoordinator();
    if (coordinator)
        if (auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(
                coordinator->controllerOfClass(ZRPublicationsController::controllerClassName)))
            return controller;
    return ZRPublicationsController::sharedPublicationsController();
}

// Makes the same choice as publicationsControllerOf, for collections.
std::shared_ptr<ZRCollectionsController> collectionsControllerOf(const ZRManagedObject& object)
{
    const auto coordinator = object.persistentLibraryStoreCoordinator();
    if (coordinator)
        if (auto controller = std::dynamic_pointer_cast<ZRCollectionsController>(
                coordinator->controllerOfClass(ZRCollectionsController::controllerClassName)))
            return controller;
    return ZRCollectionsController::sharedCollectionsController();
}

// The title and subtitle setters take a styled string, so plain text is wrapped in one that is
// given no styling.
ZRMutableStyledString unstyled(const QString& text)
{
    ZRMutableStyledString styled;
    styled.appendString(text);
    return styled;
}

// "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the default time zone ("+0100" style offset).
QVariant scriptingDateText(const QDateTime& date)
{
    // An invalid date becomes an empty variant, not a made-up text.
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is set aside first, since dividing a negative offset would put a minus into both
    // the hours and the minutes. An offset of -12600 seconds gives 210 minutes, and so "-0330".
    const int minutes = std::abs(offset) / 60;
    // The C locale keeps the digits and separators the same whatever the user's language is, so
    // scripts can parse the text.
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
        + QStringLiteral("%1%2%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<std::shared_ptr<ZRPublicationProtocol>> publicationList(const ZRPublicationSet& publications)
{
    return publications.values();
}

// The name of the library folder at the top of the volume, as the volume's
// node configuration gives it.
const QString volumeLibraryFolderName = QStringLiteral("Library");

} // namespace

// The root of the bus lists the keys in this order. A new key also needs a branch in
// elementKeyForObject and one in the bus's elementKind, or no object can be reached through it.
const QStringList& elementKeys()
{
    static const QStringList keys{QStringLiteral("allPublications"), QStringLiteral("allAuthors"),
        QStringLiteral("allKeywords"), QStringLiteral("allManualCollections"), QStringLiteral("allSmartCollections"),
        QStringLiteral("allHighlightAnnotations"), QStringLiteral("allNoteAnnotations"),
        QStringLiteral("allInkAnnotations"), QStringLiteral("allPrimaryFiles"), QStringLiteral("allSupplementalFiles")};
    return keys;
}

// The key becomes part of the object's path and is also the filter for element lists. An empty
// answer means that the object cannot be reached by scripts.
QString elementKeyForObject(const ZRManagedObject& object)
{
    if (dynamic_cast<const ZRPublication*>(&object))
        return QStringLiteral("allPublications");
    if (dynamic_cast<const ZRAuthor*>(&object))
        return QStringLiteral("allAuthors");
    if (dynamic_cast<const ZRKeyword*>(&object))
        return QStringLiteral("allKeywords");
    // A collection that is neither manual nor smart gets no key, and so has no path on the bus.
    if (const auto* collection = dynamic_cast<const ZRCollection*>(&object)) {
        if (collection->isManualCollection())
            return QStringLiteral("allManualCollections");
        if (collection->isSmartCollection())
            return QStringLiteral("allSmartCollections");
        return {};
    }
    if (dynamic_cast<const ZRHighlight*>(&object))
        return QStringLiteral("allHighlightAnnotations");
    if (dynamic_cast<const ZRNote*>(&object))
        return QStringLiteral("allNoteAnnotations");
    if (dynamic_cast<const ZRInkAnnotation*>(&object))
        return QStringLiteral("allInkAnnotations");
    // The key follows is_primary at the moment of the call, so a file that changes between primary
    // and supplemental also changes its path.
    if (const auto* file = dynamic_cast<const ZRPDF*>(&object))
        return file->is_primary() ? QStringLiteral("allPrimaryFiles") : QStringLiteral("allSupplementalFiles");
    return {};
}

// --- Annotations

QString fullStringRepresentation(ZRAnnotation& annotation)
{
    // The text is made by the file, so an annotation without one has nothing to answer.
    const auto file = annotation.pdf();
    if (!file)
        return {};
    return file->stringRepresentationForAnnotation(&annotation);
}

qint64 relativePageNumber(const ZRAnnotation& annotation)
{
    // The stored number is raised by one: 0 is reported as page 1.
    return annotation.page_nr() + 1;
}

qint64 logicalPageNumber(ZRAnnotation& annotation)
{
    // The file may number its pages in its own way and is asked first; without a file, the plain
    // position from relativePageNumber is used.
    const auto file = annotation.pdf();
    return file ? file->correctedPageNumberForAnnotation(annotation) : relativePageNumber(annotation);
}

qint32 annotationColor(const ZRAnnotation& annotation)
{
    return annotation.color();
}

void setAnnotationColor(ZRAnnotation& annotation, qint32 color)
{
    // An unsupported colour is replaced, not refused. If 1, 2 and 3 are offered, 2 stays 2 and 9
    // becomes 1; an annotation that offers no colours gets 0. A script therefore has to read the
    // value back to learn what was stored.
    const QList<qint32> offered = annotation.supportedColors();
    if (offered.isEmpty())
        annotation.setColor(0);
    else if (offered.contains(color))
        annotation.setColor(color);
    else
        annotation.setColor(1);
    // A field set through its own setter leaves the record clean; the next
    // save must write it.
    annotation.setDirty(true);
}

// --- Authors

QList<std::shared_ptr<ZRPublicationProtocol>> authoredPublications(const std::shared_ptr<ZRAuthor>& author)
{
    // The number passed with the author picks the role: 0 for authors here, 1 for editors in
    // editedPublications. setAuthorNames and setEditorNames use the same two numbers.
    const auto controller = author ? publicationsControllerOf(*author) : nullptr;
    return controller ? controller->publicationsForAuthor(author, 0) : QList<std::shared_ptr<ZRPublicationProtocol>>();
}

QList<std::shared_ptr<ZRPublicationProtocol>> editedPublications(const std::shared_ptr<ZRAuthor>& author)
{
    const auto controller = author ? publicationsControllerOf(*author) : nullptr;
    return controller ? controller->publicationsForAuthor(author, 1) : QList<std::shared_ptr<ZRPublicationProtocol>>();
}

// --- Publications

QString plainTitle(const ZRPublication& publication)
{
    return publication.title();
}

void setPlainTitle(ZRPublication& publication, const QString& title)
{
    publication.setAttributedTitle(unstyled(title));
}

QString plainSubtitle(const ZRPublication& publication)
{
    return publication.subtitle();
}

void setPlainSubtitle(ZRPublication& publication, const QString& subtitle)
{
    publication.setAttributedSubtitle(unstyled(subtitle));
}

QString authorNames(const ZRPublication& publication)
{
    return publication.full_author_string();
}

// The text is handed over in one piece, and the controller makes the authors from it. Without a
// publication or a controller nothing happens, and the caller is not told.
void setAuthorNames(const std::shared_ptr<ZRPublication>& publication, const QString& names)
{
    if (const auto controller = publication ? publicationsControllerOf(*publication) : nullptr)
        controller->setAuthorsFromNames(names, 0, publication);
}

QString editorNames(const ZRPublication& publication)
{
    return publication.full_editor_string();
}

void setEditorNames(const std::shared_ptr<ZRPublication>& publication, const QString& names)
{
    if (const auto controller = publication ? publicationsControllerOf(*publication) : nullptr)
        controller->setAuthorsFromNames(names, 1, publication);
}

QString defaultURLString(const ZRPublication& publication)
{
    const QString address = publication.defaultURL();
    return address.isNull() ? QString(QLatin1String("")) : address;
}

void setDefaultURLString(ZRPublication& publication, const QString& address)
{
    publication.setUrl(address);
}

QString bibTeXString(const std::shared_ptr<ZRPublication>& publication)
{
    const auto controller = ZRExportController::sharedExportController();
    // A missing export controller, a missing plugin and a plugin that is not a ZRExporter all
    // leave exporter null, and are then answered in the same way as a missing publication.
    const auto exporter = controller
        ? std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(ZRExporterBibTeXIdentifier))
        : nullptr;
    if (!publication || !exporter)
        return QString(QLatin1String(""));
    // One publication goes in, so only the first result is read.
    const QVariantList results = controller->exportPublications({publication}, {}, exporter, nullptr);
    return results.isEmpty() ? QString(QLatin1String("")) : results.first().toString();
}

bool hasCustomCitekey(const ZRPublication& publication)
{
    return !publication.citekey().isEmpty();
}

// Reads autoCitekey, while setEffectiveCitekey writes citekey, the field hasCustomCitekey looks
// at.
QString effectiveCitekey(const ZRPublication& publication)
{
    return publication.autoCitekey();
}

void setEffectiveCitekey(ZRPublication& publication, const QString& citekey)
{
    publication.setCitekey(citekey);
}

QList<std::shared_ptr<ZRCollection>> manualCollections(const std::shared_ptr<ZRPublication>& publication)
{
    const auto controller = publication ? collectionsControllerOf(*publication) : nullptr;
    return controller ? controller->manualCollectionsForPublication(publication) : QList<std::shared_ptr<ZRCollection>>();
}

// --- Collections

QList<std::shared_ptr<ZRPublicationProtocol>> allPublications(
    const std::shared_ptr<ZRCollection>& collection, std::chrono::milliseconds limit)
{
    if (!collection)
        return {};
    QList<std::shared_ptr<ZRPublicationProtocol>> publications = publicationList(collection->publications());
    // Waits only for a smart collection that is still processing and has nothing to show yet. One
    // that already holds some publications is answered at once, even if more may follow.
    if (!collection->isSmartCollection() || !publications.isEmpty() || !collection->processing())
        return publications;
    // The reload finishes through the main loop; a script waits for it, but
    // not for ever.
    const QDeadlineTimer deadline(limit);
    // Each round handles events for up to 10 ms and then tests again, so the wait can run past the
    // limit by a round. Other code can run during these events, including code that changes the
    // collection, so nothing read before the loop may be relied on after it.
    while (collection->processing() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        publications = publicationList(collection->publications());
    }
    if (collection->processing())
        ZRLogWarning(QStringLiteral("The smart collection %1 is still processing; answering what it has").arg(collection->name()));
    // Read afresh, so that the answer also holds what arrived in the last round.
    return publicationList(collection->publications());
}

std::shared_ptr<ZRCollection> parentNonDividerCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return nullptr;
    const auto parent = collection->parentCollection();
    const auto controller = collectionsControllerOf(*collection);
    // A collection directly below the divider counts as top level and answers null, as one without
    // a parent does. When no controller is found the divider cannot be recognised, and the parent
    // is returned as it is.
    if (!parent || (controller && parent == controller->collectionsDivider()))
        return nullptr;
    return parent;
}

QString collectionName(const ZRCollection& collection)
{
    return collection.name();
}

void setCollectionName(const std::shared_ptr<ZRCollection>& collection, const QString& name)
{
    if (!collection)
        return;
    collection->setName(name);
    // The cache to drop is the one that lists this collection: the parent's children if it has a
    // parent, else the controller's root collections.
    if (const auto parent = collection->parentCollection())
        parent->clearChildrenCache();
    else if (const auto controller = collectionsControllerOf(*collection))
        controller->clearRootCollectionsCache();
    // Publications in a manual collection keep a collection string of their own, which is cleared
    // for each member so that it does not go on showing the old name. Members that are not a
    // ZRPublication are passed over.
    if (collection->isManualCollection()) {
        for (const auto& member : collection->publications())
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
                publication->clearCollectionString();
    }
}

// --- Files

QString fileNameOnDisk(const ZRPDF& file)
{
    return QFileInfo(file.full_path()).fileName();
}

QString formattedFileName(const ZRPDF& file)
{
    const auto controller = ZRFileController::sharedInstance();
    return controller ? controller->virtualFilenameForPDF(&file, QString(), false) : QString();
}

QString virtualASCIIFileName(const ZRPDF& file)
{
    // Prohibited characters are removed last, so that any brought in by the ASCII conversion or
    // the accent removal are caught too.
    return zr::stringByRemovingProhibitedFilenameCharacters(
        zr::stringByRemovingAccents(zr::asciiString(formattedFileName(file))));
}

QString virtualASCIISubdirectoryPath(const ZRPDF& file)
{
    const auto controller = ZRFileController::sharedInstance();
    const QString path = controller ? controller->virtualSubdirectoryPathForPDF(&file) : QString();
    if (path.isEmpty())
        return {};
    QStringList folders;
    // Each folder name is converted by itself, which keeps the slashes between folders out of the
    // conversion. Empty parts are skipped, so "A//B" gives two folders.
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        folders << ZRLibraryFileSystemNode::directoryNameForString(component);
    return folders.join(QLatin1Char('/'));
}

QString absolutePathOnVirtualDisk(const ZRPDF& file, const QString& mountPoint)
{
    const QString subdirectory = virtualASCIISubdirectoryPath(file);
    const QString name = virtualASCIIFileName(file);
    // Both parts are needed; with either one missing there is no place on the volume to name.
    if (subdirectory.isNull() || name.isEmpty())
        return QString(QLatin1String(""));
    // "All Publications" is a folder of the volume's library folder.
    return QDir::cleanPath(mountPoint + QLatin1Char('/') + volumeLibraryFolderName + QStringLiteral("/All Publications/")
        + subdirectory + QLatin1Char('/') + name);
}

// Uses the mount point of the default manager. The path is only put together from names; whether a
// file can be found there is not tested.
QString absolutePathOnVirtualDisk(const ZRPDF& file)
{
    return absolutePathOnVirtualDisk(file, ZRLibraryFileSystemManager::defaultManager().mountPoint());
}

// --- The Inkwright record

QVariantMap scriptingInkwrightRepresentation(const ZRManagedObject& object)
{
    QVariantMap representation = object.dictionaryRepresentation();
    // Taken out before the filter runs, so it is also absent when the unfiltered record is used
    // below.
    representation.remove(QStringLiteral("extensible_properties"));
    const QVariantMap filtered = ZRInkwrightRepresentation::filterInkwrightRepresentation(
        representation, object.objectClass(), ZRInkwrightLevelOfDetailArchive);
    // When the filter leaves nothing, the unfiltered record is kept, so a script still gets the
    // record's content.
    if (!filtered.isEmpty())
        representation = filtered;
    // Changes the map in place. JSON has no date type, so dates are turned into text by
    // scriptingDateText.
    convertToJSONEncodable(representation, &scriptingDateText, true);
    // Only publications go through this last conversion; other records keep the keys they have at
    // this point.
    if (dynamic_cast<const ZRPublication*>(&object))
        representation = ZRInkwrightRepresentation::convertDictionaryToInkwrightRepresentation(representation);
    return representation;
}

std::optional<QString> scriptingInkwrightJSONRepresentation(const ZRManagedObject& object)
{
    const QJsonObject json = QJsonObject::fromVariantMap(scriptingInkwrightRepresentation(object));
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
    // The object is tested as well as the text, because an empty object still prints as a pair of
    // braces and would pass as a result. The nullopt returned here is read on the bus as an empty
    // string.
    if (text.isEmpty() || json.isEmpty()) {
        ZRLogError(QStringLiteral("WARNING: Couldn't create JSON string from Inkwright representation. Error: %1")
                       .arg(QStringLiteral("the record holds nothing JSON can carry")));
        return std::nullopt;
    }
    return QString::fromUtf8(text);
}

} // namespace zr::scripting
