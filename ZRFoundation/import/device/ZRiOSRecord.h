#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// One row of a mobile device's library file (the older, version-1 data model)
// in memory: the tables Publication, PublicationDetail, Author, OrderedAuthor,
// Collection and SyncEvent, each with a class named after the table with
// "_iOS" appended ("Publication_iOS"). The record keeps every column the row
// has in its property dictionary; it names no controller and is never saved
// into the desktop library.
//
// A device publication also carries the records the import links to it
// before turning it into a library publication: its detail row, its
// container with the container's detail row, and its authors in order.
class ZRiOSRecord : public ZRManagedObject {
public:
    using List = QList<std::shared_ptr<ZRiOSRecord>>;

    explicit ZRiOSRecord(const ZRManagedObjectClass* objectClass);

    // The class of a device table ("Publication" gives Publication_iOS); null
    // for a table that has none. The classes are registered under their names
    // at the first call.
    static const ZRManagedObjectClass* classForTable(const QString& table);
    // The tables that have a record class.
    static QStringList tables();

    const ZRManagedObjectClass& objectClass() const override { return *m_class; }

    // Columns as properties; absent ones read as no value.
    QString title() const { return valueOfProperty(QStringLiteral("title")).toString(); }
    QString name() const { return valueOfProperty(QStringLiteral("name")).toString(); }
    QVariant bundle() const { return valueOfProperty(QStringLiteral("bundle")); }
    QVariant object_id() const { return valueOfProperty(QStringLiteral("object_id")); }

    // --- Links a device publication carries through the import

    std::shared_ptr<ZRiOSRecord> details() const;
    void setDetails(const std::shared_ptr<ZRiOSRecord>& details);
    std::shared_ptr<ZRiOSRecord> bundlePublication() const;
    void setBundlePublication(const std::shared_ptr<ZRiOSRecord>& bundle);
    std::shared_ptr<ZRiOSRecord> bundleDetails() const;
    void setBundleDetails(const std::shared_ptr<ZRiOSRecord>& details);
    List orderedAuthors() const;
    void setOrderedAuthors(const List& links);
    List authors() const;
    void setAuthors(const List& authors);

private:
    const ZRManagedObjectClass* const m_class;
    mutable std::mutex m_linkLock;
    std::shared_ptr<ZRiOSRecord> m_details;
    std::shared_ptr<ZRiOSRecord> m_bundlePublication;
    std::shared_ptr<ZRiOSRecord> m_bundleDetails;
    List m_orderedAuthors;
    List m_authors;
};
