/*
 * Forwards a browser item's identifier, values, description and picture to the single library
 * record behind it. The record pointer is shared state behind m_lock: the methods take a copy
 * through representedObject() and work on that copy with the lock released. Title and subtitle are
 * asked of the delegate first and fall back to the record's values. archivedData() and
 * fromArchivedData() are a pair that must agree on the class name and both keys; the record
 * travels as pasteboard data.
 */
#include "ZRFoundation/model/proxies/ZRManagedObjectProxy.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QCoreApplication>

namespace keyed = zr::proxies::keyed;

namespace {

const QString proxyClass = QStringLiteral("ZRManagedObjectProxy");
const QString representedObjectKey = QStringLiteral("representedObject");
const QString imageVersionKey = QStringLiteral("imageVersion");

// Item texts are keys of the host's string table; a key without a
// translation shows as itself.
QString localized(const char* key)
{
    return QCoreApplication::translate("ZRManagedObjectProxy", key);
}

} // namespace

ZRManagedObjectProxy::ZRManagedObjectProxy(std::shared_ptr<ZRManagedObject> object)
    : m_object(std::move(object))
{ }

// Returns a counted copy, so the record stays alive for the caller even if another thread swaps it
// meanwhile. The lock is not recursive and is dropped on return, so record and delegate code never
// runs under it.
std::shared_ptr<ZRManagedObject> ZRManagedObjectProxy::representedObject() const
{
    const std::lock_guard lock(m_lock);
    return m_object;
}

// Leaves imageVersion as it is; a swap that changes the picture needs a refreshImage() of its own.
void ZRManagedObjectProxy::setRepresentedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::lock_guard lock(m_lock);
    m_object = object;
}

QString ZRManagedObjectProxy::identifier() const
{
    const auto object = representedObject();
    return object ? object->identifier() : QString();
}

QVariant ZRManagedObjectProxy::value(const QString& key) const
{
    const auto object = representedObject();
    return object ? object->value(key) : QVariant();
}

// Without a record the value is dropped silently.
void ZRManagedObjectProxy::setValue(const QVariant& value, const QString& key)
{
    if (const auto object = representedObject())
        object->setValue(value, key);
}

QString ZRManagedObjectProxy::description() const
{
    const auto object = representedObject();
    return QStringLiteral("PROXY: ") + (object ? object->description() : QStringLiteral("(null)"));
}

QString ZRManagedObjectProxy::imageRepresentationType() const
{
    const auto object = representedObject();
    return object ? object->imageRepresentationType() : QString();
}

QString ZRManagedObjectProxy::imageRepresentation() const
{
    const auto object = representedObject();
    return object ? object->imageRepresentation() : QString();
}

QString ZRManagedObjectProxy::imageTitle() const
{
    // The delegate is asked even when there is no record and then receives a null pointer. An
    // empty string from it counts as an answer; only nullopt falls through to the record.
    const auto object = representedObject();
    if (const auto supplier = delegate())
        if (auto title = supplier->imageTitleForManagedObject(object))
            return *title;
    const QVariant title = object ? object->value(QStringLiteral("title")) : QVariant();
    if (title.isValid() && !title.isNull())
        return title.toString();
    return localized("Untitled");
}

QString ZRManagedObjectProxy::imageSubtitle() const
{
    const auto object = representedObject();
    if (const auto supplier = delegate())
        if (auto subtitle = supplier->imageSubtitleForManagedObject(object))
            return *subtitle;
    // These are string table keys, not display text. The array starts at zero, hence the
    // subtraction below: a rating of 4 picks stars[3], "ZR_4_STAR". A missing record or rating
    // gives 0 and so an empty subtitle.
    static const char* const stars[] = {"ZR_1_STAR", "ZR_2_STAR", "ZR_3_STAR", "ZR_4_STAR", "ZR_5_STAR"};
    const qint32 rating = object ? qint32(object->value(QStringLiteral("rating")).toLongLong()) : 0;
    if (rating < 1 || rating > 5)
        return QStringLiteral("");
    return localized(stars[rating - 1]);
}

QByteArray ZRManagedObjectProxy::archivedData() const
{
    // The record goes in by reference, in the pasteboard form that names it.
    const auto object = representedObject();
    const QByteArray record
        = object ? ZRManagedObject::pasteboardRepresentationForManagedObjects({object}) : QByteArray();
    // The table's order is fixed by the numbers used inside it: 0 null, 1 this proxy, 2 the
    // record, 3 the class entry. Without record data slot 2 is still filled with the null object,
    // so that the class entry keeps number 3.
    const QVariantList objects{keyed::nullObject,
        QVariantMap{{keyed::classKey, keyed::uid(3)},
            {representedObjectKey, record.isEmpty() ? keyed::uid(0) : keyed::uid(2)},
            {imageVersionKey, qint64(imageVersion())}},
        record.isEmpty() ? QVariant(keyed::nullObject) : QVariant(record), keyed::classEntry(proxyClass)};
    ZRError error;
    const QByteArray data
        = ZRPropertyList::write(keyed::archive(objects, keyed::uid(1)), ZRPropertyList::Format::Binary, &error);
    // A failed write is only logged; the caller recognises it by the empty result.
    if (data.isEmpty())
        ZRLogError(QStringLiteral("Cannot write the item archive: %1").arg(error.debugDescription()));
    return data;
}

std::shared_ptr<ZRManagedObjectProxy> ZRManagedObjectProxy::fromArchivedData(
    const QByteArray& data, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const auto table = keyed::objectsAndRoot(ZRPropertyList::read(data));
    if (!table)
        return nullptr;
    const auto& [objects, root] = *table;
    if (keyed::className(objects, root) != proxyClass)
        return nullptr;
    const QVariantMap values = objects.at(root).toMap();
    // A key beyond these three makes the whole archive unacceptable, so a key added to
    // archivedData() must be added here too.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (it.key() != keyed::classKey && it.key() != representedObjectKey && it.key() != imageVersionKey)
            return nullptr;
    // A missing version is an invalid variant and fails the type check. Zero is accepted, a
    // negative number is not, since the counter is unsigned.
    const QVariant version = values.value(imageVersionKey);
    if (version.metaType().id() != QMetaType::LongLong || version.toLongLong() < 0)
        return nullptr;
    // Reference 0 is the null object, so the archive of a proxy without a record is refused here.
    const auto recordIndex = keyed::reference(values.value(representedObjectKey), objects.size());
    if (!recordIndex || *recordIndex == 0 || objects.at(*recordIndex).metaType().id() != QMetaType::QByteArray)
        return nullptr;
    const auto records
        = ZRManagedObject::managedObjectsForPasteboardRepresentation(objects.at(*recordIndex).toByteArray(), coordinator);
    // One proxy stands for one record: a record that is not found, or data naming several, gives
    // null.
    if (records.size() != 1)
        return nullptr;
    // The constructor starts the version at 1, so the archived one is put in afterwards.
    auto proxy = std::make_shared<ZRManagedObjectProxy>(records.first());
    proxy->m_imageVersion = quint64(version.toLongLong());
    return proxy;
}
