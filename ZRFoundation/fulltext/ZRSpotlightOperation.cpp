/*
 * Carries out one batch of index changes for objects of a single type, choosing the route by
 * operation type and object type. Additions load each object, look up its index, keep that in a
 * mutex-guarded member and write to it under the index's own lock. Removals of publications and
 * authors take the same locked route, while those of files become a key-value request for the
 * index server. The controller is held weakly, so a step that needs it locks the pointer again and
 * copes with its being gone. Errors are recorded with setError(), after which the loop goes on to
 * the next identifier.
 */
#include "ZRFoundation/fulltext/ZRSpotlightOperation.h"

#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"
#include "ZRFoundation/fulltext/ZRSearchKitClient.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// The record URI of an object of the type, as its document was added.
QUrl spotlightRecordURI(qint64 objectType, const QString& uuid)
{
    QString entity;
    if (objectType == ZRModelTypePublication)
        entity = QStringLiteral("publication");
    else if (objectType == ZRModelTypeAuthor)
        entity = QStringLiteral("author");
    if (entity.isEmpty() || uuid.isEmpty())
        return {};
    return QUrl(QStringLiteral("tomely3://%1/uuid/%2").arg(entity, uuid));
}

// The OCR text: empty when the file is missing, too large, unreadable or no
// UTF-8 text.
QString spotlightOCRText(const QString& path)
{
    const QFileInfo info(path);
    // A file of exactly 67108864 bytes (64 << 20) is still read; one byte more is refused.
    if (!info.isFile() || info.size() > ZRSpotlightOperation::maximumOCRTextSize)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asks for one byte above the limit: a file that grew since the size check then shows up as
    // too large instead of being cut off and indexed in part.
    const QByteArray bytes = file.read(ZRSpotlightOperation::maximumOCRTextSize + 1);
    if (bytes.size() > ZRSpotlightOperation::maximumOCRTextSize)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() hands back a lazy result, and converting it to QString is what does the decoding.
    // hasError() therefore has a meaning only after this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

} // namespace

ZRSpotlightOperation::ZRSpotlightOperation(const QString& queueEventID,
    const std::weak_ptr<ZRSpotlightController>& controller, const std::weak_ptr<ZROperationObserver>& observer,
    QStringList objectUUIDs, qint64 objectType, quint32 operationType)
    : ZROperation(queueEventID, controller, observer, false)
    , m_controller(controller)
    , m_objectUUIDs(std::move(objectUUIDs))
    , m_objectType(objectType)
    , m_type(operationType)
{
    setQueuePriority(ZROperationQueuePriority::VeryLow);
}

QStringList ZRSpotlightOperation::objectUUIDs() const
{
    return m_objectUUIDs;
}

// Returns a shared copy taken under the mutex, so the index stays alive for the caller even if
// performOperation() stores another one meanwhile. Null until a lookup has succeeded.
std::shared_ptr<ZRSearchIndex> ZRSpotlightOperation::index() const
{
    const std::lock_guard lock(m_indexMutex);
    return m_index;
}

std::shared_ptr<ZRSpotlightOperationObserver> ZRSpotlightOperation::spotlightOperationObserver() const
{
    return std::dynamic_pointer_cast<ZRSpotlightOperationObserver>(observer());
}

void ZRSpotlightOperation::performOperation()
{
    const std::shared_ptr<ZRSpotlightController> owner = controller();
    for (const QString& identifier : m_objectUUIDs) {
        if (m_type == ZRSpotlightOperationTypeRemove) {
            removeObjectWithUUIDFromIndex(identifier);
            if (owner)
                owner->metadata().removeMetadataFileForObjectWithUUID(identifier, m_objectType);
            continue;
        }
        // An object deleted since its work was scheduled has nothing to
        // index; the others of the batch still have.
        const std::shared_ptr<ZRManagedObject> object = loadManagedObjectWithUUID(identifier);
        if (!object)
            continue;
        // Stored in m_index before the indexing methods run, because they get their index through
        // index() and not as an argument.
        const std::shared_ptr<ZRSearchIndex> found = owner ? owner->indexForModelType(m_objectType) : nullptr;
        {
            const std::lock_guard lock(m_indexMutex);
            m_index = found;
        }
        // The identifiers of an operation share one type, so the next one would ask for the same
        // index again; the run ends instead of skipping a single object.
        if (!found)
            return;
        if (isCancelled())
            return;
        if (m_objectType == ZRModelTypePublication || m_objectType == ZRModelTypeAuthor) {
            indexManagedObject(*object);
            // owner cannot be null here, since found would then be null too and the run would have
            // ended. The call does not depend on the indexing above, which reports nothing back:
            // an object without text to index is still offered for a metadata file.
            owner->metadata().generateMetadataFileForManagedObject(*object);
        } else if (m_objectType == ZRModelTypePDF) {
            if (auto* file = dynamic_cast<ZRPDF*>(object.get()))
                indexFile(*file);
        }
    }
}

std::shared_ptr<ZRManagedObject> ZRSpotlightOperation::loadManagedObjectWithUUID(const QString& uuid) const
{
    const std::shared_ptr<ZRSpotlightController> owner = controller();
    if (!owner || uuid.isEmpty())
        return nullptr;
    std::shared_ptr<ZRManagedObject> object = owner->objectOfModelType(m_objectType, uuid);
    // A publication that is not hydrated yet is hydrated here, before its index text and its
    // metadata file are made from it. Other types are handed on as the controller returns them.
    if (object && m_objectType == ZRModelTypePublication && !object->hydrated())
        object->hydrate();
    return object;
}

void ZRSpotlightOperation::indexManagedObject(const ZRManagedObject& object)
{
    const QString text = object.metadataRepresentation();
    if (text.isEmpty())
        return;
    const QUrl uri = object.managedObjectURI();
    if (!uri.isValid() || uri.isEmpty()) {
        ZRLogError(QStringLiteral("ERROR: Failed to create SearchKit document with URI: %1").arg(uri.toString()));
        return;
    }
    const std::shared_ptr<ZRSearchIndex> target = index();
    if (!target)
        return;
    // The callback captures locals by reference, so it must have run by the time
    // performWhileLocked() returns. A null reference comes with the error that explains it, and
    // that error becomes the operation's.
    target->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError& error) {
        if (!reference) {
            ZRLogError(QStringLiteral("Could not index object '%1' because the index reference of type %2 is NULL: %3")
                           .arg(uri.toString())
                           .arg(m_objectType)
                           .arg(error.debugDescription()));
            setError(error);
            return;
        }
        ZRError failure;
        // The short circuit matters: the uuid is attached only to a document whose text went in,
        // and a flush is requested only when both calls succeeded.
        if (reference->addText(uri, text, &failure)
            && reference->setProperties(uri, {{QStringLiteral("uuid"), object.uuid()}}, &failure)) {
            target->flushIndexSoon();
            return;
        }
        ZRLogError(QStringLiteral("There was a problem with spotlight indexing of object:%1").arg(text));
    });
}

void ZRSpotlightOperation::indexFile(ZRPDF& file)
{
    indexFileInProcess(file);
}

// Gives the path without looking whether the file is there; spotlightOCRText() turns a missing one
// into empty text. A PDF with the uuid "AB12" maps to "AB12.txt" in the OCR folder.
QString ZRSpotlightOperation::ocrTextPathForPDF(const ZRPDF& file) const
{
    const std::shared_ptr<ZRSpotlightController> owner = controller();
    const QString folder = owner ? owner->locations().ocrDirectory : QString();
    if (folder.isEmpty() || file.uuid().isEmpty())
        return {};
    return QDir(folder).filePath(file.uuid() + QStringLiteral(".txt"));
}

void ZRSpotlightOperation::indexFileInProcess(ZRPDF& file)
{
    if (isCancelled())
        return;
    if (file.uuid().isEmpty()) {
        ZRLogError(QStringLiteral("Encountered a PDF without a UUID! %1").arg(file.description()));
        return;
    }
    const QString path = file.full_path();
    if (path.isEmpty())
        return;
    ZRLogWarning(QStringLiteral("Adding PDF to spotlight index: %1").arg(path));
    const QUrl url = QUrl::fromLocalFile(path);
    if (!url.isValid())
        return;
    if (ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(url)) {
        ZRLogWarning(QStringLiteral("Not indexing file, as it appears to have previously crashed SearchKit: %1")
                         .arg(url.toString()));
        return;
    }
    const std::shared_ptr<ZRSearchIndex> target = index();
    if (!target)
        return;
    // Names the file being worked on until the empty URL at the end of the method clears it. This
    // has to come before the index touches the file: if reading it brings the process down, the
    // clearing call is not reached. The early returns inside the callback leave just the callback,
    // so they still get to the clearing.
    ZRSearchKitBlacklister::setURLOfFileLastIndexed(url);
    target->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError& error) {
        if (!reference) {
            ZRLogError(QStringLiteral("Could not index PDF at path '%1' because the PDF index reference is NULL: %2")
                           .arg(path, error.debugDescription()));
            setError(error);
            return;
        }
        // A file that needs OCR is indexed from its text file but still under the URL of the PDF.
        // When that text is empty the file is left out of the index, without an error.
        if (file.needs_ocr()) {
            const QString text = spotlightOCRText(ocrTextPathForPDF(file));
            if (text.isEmpty())
                return;
            if (!reference->addText(url, text)) {
                ZRLogError(QStringLiteral("There was a problem with spotlight indexing of object:%1").arg(text));
                return;
            }
        } else if (!reference->addFile(url)) {
            ZRLogError(QStringLiteral("There was a problem with spotlight indexing of PDF at path:%1").arg(path));
            return;
        }
        // The checksum can still be empty after recalculation; the property is then omitted
        // instead of being stored as an empty string.
        QString md5 = file.md5();
        if (md5.isEmpty()) {
            file.recalculateChecksums();
            md5 = file.md5();
        }
        // Files are keyed by their file URL and not by a record URI, so the uuid property is what
        // leads from a document back to its object.
        QVariantMap properties{{QStringLiteral("uuid"), file.uuid()}};
        if (!md5.isEmpty())
            properties.insert(QStringLiteral("md5"), md5);
        reference->setProperties(url, properties);
        // Used for the log line alone; a file without a publication is logged with an empty title.
        QString title;
        if (const auto owner = std::dynamic_pointer_cast<ZRPublication>(file.publication()))
            title = owner->title();
        ZRLogInfo(QStringLiteral("Terms indexed for %1 :%2").arg(title).arg(reference->termCount(reference->documentID(url))));
        target->flushIndexSoon();
    });
    ZRSearchKitBlacklister::setURLOfFileLastIndexed(QUrl());
}

QString ZRSpotlightOperation::pdfIndexPathForServer() const
{
    const std::shared_ptr<ZRSpotlightController> owner = controller();
    QString path = owner ? owner->spotlightIndexPathForType(ZRSpotlightIndexTypePDF) : QString();
    // Takes every "_disabled" out of the path, so "/x/PDF_disabled" becomes "/x/PDF". With the
    // controller gone the path is empty, and the request builders then leave its key out.
    return path.remove(QStringLiteral("_disabled"));
}

QVariantMap ZRSpotlightOperation::removalRequestForPath(const QString& path) const
{
    using namespace zr::searchindex;
    // Two entries are always present; index path and document path join them when known. The
    // caller relies on this: four entries mean a complete request, fewer mean one to skip.
    QVariantMap info{{ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeRemove},
        {ZRSearchKitOperationInfoIndexNameKey, ZRSpotlightIndexName}};
    if (const QString indexPath = pdfIndexPathForServer(); !indexPath.isEmpty())
        info.insert(ZRSearchKitOperationInfoIndexPathKey, indexPath);
    if (!path.isEmpty())
        info.insert(ZRSearchKitOperationInfoDocumentPathKey, path);
    return info;
}

QVariantMap ZRSpotlightOperation::additionRequestForPDF(const ZRPDF& file) const
{
    using namespace zr::searchindex;
    QVariantMap info{{ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeAdd},
        {ZRSearchKitOperationInfoIndexNameKey, ZRSpotlightIndexName}};
    if (const QString indexPath = pdfIndexPathForServer(); !indexPath.isEmpty())
        info.insert(ZRSearchKitOperationInfoIndexPathKey, indexPath);
    if (const QString path = file.full_path(); !path.isEmpty())
        info.insert(ZRSearchKitOperationInfoDocumentPathKey, path);
    // The checksum sits inside the nested properties map, so a missing one does not change the
    // number of entries in the request itself.
    QVariantMap properties{{QStringLiteral("uuid"), file.uuid()}};
    if (const QString md5 = file.md5(); !md5.isEmpty())
        properties.insert(QStringLiteral("md5"), md5);
    info.insert(ZRSearchKitOperationInfoDocumentPropertiesKey, properties);
    return info;
}

// A runner set through setIndexServerRunner() takes the place of the client entirely; its result
// decides whether the caller records an error.
bool ZRSpotlightOperation::runOnIndexServer(const QVariantMap& info) const
{
    if (m_indexServerRunner)
        return m_indexServerRunner(info);
    return ZRSearchKitClient::defaultClient().runIndexOperationWithInfo(info);
}

void ZRSpotlightOperation::removeObjectWithUUIDFromIndex(const QString& identifier)
{
    if (m_objectType == ZRModelTypePDF) {
        removeObjectWithUUIDFromIndexUsingIndexServer(identifier);
        return;
    }
    const QUrl uri = spotlightRecordURI(m_objectType, identifier);
    if (uri.isEmpty())
        return;
    const std::shared_ptr<ZRSpotlightController> owner = controller();
    const std::shared_ptr<ZRSearchIndex> target = owner ? owner->indexForModelType(m_objectType) : nullptr;
    {
        const std::lock_guard lock(m_indexMutex);
        m_index = target;
    }
    if (!target)
        return;
    target->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError& error) {
        if (!reference) {
            ZRLogError(QStringLiteral("Could not remove index for object '%1' because the index reference of type %2 is NULL: %3")
                           .arg(uri.toString())
                           .arg(m_objectType)
                           .arg(error.debugDescription()));
            setError(error);
            return;
        }
        // A refused removal is logged but sets no error, in contrast to the missing index
        // reference above.
        if (reference->remove(uri))
            target->flushIndexSoon();
        else
            ZRLogError(QStringLiteral("There was a problem removing %1 from the spotlight index").arg(uri.toString()));
    });
}

void ZRSpotlightOperation::removeObjectWithUUIDFromIndexUsingIndexServer(const QString& path)
{
    using namespace zr::searchindex;
    QVariantMap info = removalRequestForPath(path);
    // Counted before the optional keys go in, as they would upset the number. With an empty path,
    // for instance, the map has 3 entries and the removal is skipped with a warning, not an error.
    if (info.size() != 4) {
        ZRLogWarning(QStringLiteral("Skipped index removal of '%1', because operation info for index server '%2' is not valid:\n%3")
                         .arg(path, info.value(ZRSearchKitOperationInfoIndexPathKey).toString(),
                             QDebug::toString(info)));
        return;
    }
    if (indexServerShouldFlush)
        info.insert(ZRSearchKitOperationInfoFlushKey, true);
    if (indexServerAutoquitInterval != 0)
        info.insert(ZRSearchKitOperationInfoAutoquitIntervalKey, quint64(indexServerAutoquitInterval));
    // The method returns normally after setError(), so performOperation() still handles the
    // identifiers that follow.
    if (!runOnIndexServer(info))
        setError(ZRError::errorWithSender(
            className(), -500, QStringLiteral("Error removing index of PDF at path %1").arg(path)));
}

void ZRSpotlightOperation::indexPDFUsingIndexServer(ZRPDF& file)
{
    using namespace zr::searchindex;
    if (file.full_path().isEmpty() || file.uuid().isEmpty())
        return;
    // The index keeps the checksum to tell a changed file later: a file
    // whose checksum is still being worked out gets it now, as when the
    // index is written here.
    if (file.md5().isEmpty())
        file.recalculateChecksums();
    QVariantMap info = additionRequestForPDF(file);
    // Complete means type, index name, index path, document path and properties. Without an index
    // path there are 4 entries and the file is skipped.
    if (info.size() != 5) {
        ZRLogInfo(QStringLiteral("Skipped indexing because operation info for index server is not valid:\n%1")
                      .arg(QDebug::toString(info)));
        return;
    }
    if (indexServerShouldFlush)
        info.insert(ZRSearchKitOperationInfoFlushKey, true);
    if (indexServerAutoquitInterval != 0)
        info.insert(ZRSearchKitOperationInfoAutoquitIntervalKey, quint64(indexServerAutoquitInterval));
    // Has to follow the count check, because it makes an additional entry. The server is told
    // where the text lies, whereas indexing in this process reads the text itself.
    if (file.needs_ocr())
        info.insert(ZRSearchKitOperationInfoTextFilePathKey, ocrTextPathForPDF(file));
    const QString path = info.value(ZRSearchKitOperationInfoDocumentPathKey).toString();
    if (!runOnIndexServer(info))
        setError(ZRError::errorWithSender(className(), -500, QStringLiteral("Error indexing PDF at path %1").arg(path)));
}
