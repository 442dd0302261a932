/*
 * Provides one runtime class per device table and stores the links between records. The classes
 * are built together at the first classForTable call and shared from then on; each class's factory
 * makes a record bound to that same class, so a record can be created from the class alone. The
 * link accessors copy pointers or lists in and out under the record's own lock, which lets one
 * thread set a link while another reads it.
 */
#include "ZRFoundation/import/device/ZRiOSRecord.h"

#include <QHash>

#include <mutex>

namespace {

// byTable only borrows its pointers; owned keeps the classes alive. They are held by unique_ptr,
// so growth of the vector doesn't move them and the borrowed pointers stay valid.
struct DeviceClasses {
    QHash<QString, const ZRManagedObjectClass*> byTable;
    std::vector<std::unique_ptr<ZRManagedObjectClass>> owned;
};

const DeviceClasses& deviceClasses()
{
    // C++ runs this initialisation once, even when several threads make the first call together.
    static const DeviceClasses classes = [] {
        DeviceClasses made;
        for (const QString& table : ZRiOSRecord::tables()) {
            // The factory runs only once the class exists, so it can look
            // itself up by table.
            auto objectClass = std::make_unique<ZRManagedObjectClass>(ZRManagedObjectClass::Description{
                .className = table + QStringLiteral("_iOS"),
                .entityName = table,
                .superclass = &ZRManagedObject::staticClass(),
                .factory = [table] {
                    return std::static_pointer_cast<ZRManagedObject>(
                        std::make_shared<ZRiOSRecord>(ZRiOSRecord::classForTable(table)));
                },
            });
            // Registration must not run the factory: that would enter deviceClasses() again while
            // its static is still being built.
            ZRManagedObjectClass::registerClass(*objectClass);
            // The raw pointer is taken before the move below, which leaves objectClass null.
            made.byTable.insert(table, objectClass.get());
            made.owned.push_back(std::move(objectClass));
        }
        return made;
    }();
    return classes;
}

} // namespace

ZRiOSRecord::ZRiOSRecord(const ZRManagedObjectClass* objectClass)
    : m_class(objectClass ? objectClass : &ZRManagedObject::staticClass())
{
}

QStringList ZRiOSRecord::tables()
{
    return {QStringLiteral("Publication"), QStringLiteral("PublicationDetail"), QStringLiteral("Author"),
        QStringLiteral("OrderedAuthor"), QStringLiteral("Collection"), QStringLiteral("SyncEvent")};
}

const ZRManagedObjectClass* ZRiOSRecord::classForTable(const QString& table)
{
    // The lookup is case-sensitive: "publication" gives null.
    return deviceClasses().byTable.value(table);
}

std::shared_ptr<ZRiOSRecord> ZRiOSRecord::details() const
{
    // The caller gets its own shared pointer, so the record stays alive even if the link is
    // replaced right after.
    const std::lock_guard lock(m_linkLock);
    return m_details;
}

void ZRiOSRecord::setDetails(const std::shared_ptr<ZRiOSRecord>& details)
{
    const std::lock_guard lock(m_linkLock);
    m_details = details;
}

std::shared_ptr<ZRiOSRecord> ZRiOSRecord::bundlePublication() const
{
    const std::lock_guard lock(m_linkLock);
    return m_bundlePublication;
}

void ZRiOSRecord::setBundlePublication(const std::shared_ptr<ZRiOSRecord>& bundle)
{
    const std::lock_guard lock(m_linkLock);
    m_bundlePublication = bundle;
}

std::shared_ptr<ZRiOSRecord> ZRiOSRecord::bundleDetails() const
{
    const std::lock_guard lock(m_linkLock);
    return m_bundleDetails;
}

void ZRiOSRecord::setBundleDetails(const std::shared_ptr<ZRiOSRecord>& details)
{
    const std::lock_guard lock(m_linkLock);
    m_bundleDetails = details;
}

ZRiOSRecord::List ZRiOSRecord::orderedAuthors() const
{
    // The lock covers the list, not the records in it, which the copy shares with this one.
    const std::lock_guard lock(m_linkLock);
    return m_orderedAuthors;
}

void ZRiOSRecord::setOrderedAuthors(const List& links)
{
    const std::lock_guard lock(m_linkLock);
    m_orderedAuthors = links;
}

ZRiOSRecord::List ZRiOSRecord::authors() const
{
    const std::lock_guard lock(m_linkLock);
    return m_authors;
}

void ZRiOSRecord::setAuthors(const List& authors)
{
    const std::lock_guard lock(m_linkLock);
    m_authors = authors;
}
