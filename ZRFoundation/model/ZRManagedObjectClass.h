#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZRManagedObject;

// What a stored-object class answers at class level: its table, its model type,
// its controller class and how to make an instance. Each entity class owns one
// static instance and registers it, which lets the loader find the class of a
// table by name ("ZR" + entity name) without run-time class lookup.
class ZRManagedObjectClass {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObject>()>;
    // For tables shared by several classes: the class of a row by its "type" value.
    using TypeHook = std::function<const ZRManagedObjectClass*(qint64 type)>;

    struct Description {
        QString className; // "ZRPublication"
        QString entityName; // "Publication"; empty for abstract classes
        qint64 modelType = 99;
        const ZRManagedObjectClass* superclass = nullptr;
        Factory factory;
        QString managedObjectsController; // class name of the entity's controller
        TypeHook classForType;
        bool updatesChangedFields = false; // save only the changed columns
        // Columns the class adds to its superclass's (see allProperties).
        QStringList properties;
    };

    explicit ZRManagedObjectClass(Description description);

    const QString& className() const { return m_description.className; }
    const QString& entityName() const { return m_description.entityName; }
    qint64 modelType() const { return m_description.modelType; }
    const ZRManagedObjectClass* superclass() const { return m_description.superclass; }
    const QString& managedObjectsController() const { return m_description.managedObjectsController; }
    bool updatesChangedFields() const { return m_description.updatesChangedFields; }

    bool isPolymorphic() const { return static_cast<bool>(m_description.classForType); }
    // The class or one of its ancestors shares its table with other classes.
    bool descendsFromPolymorphicEntityClass() const;
    // The class's columns: "ROWID", "uuid", "created_at", "updated_at",
    // "extensible_properties", then those each class down to this one adds. A
    // class of a polymorphic family reads and writes only these.
    QStringList allProperties() const;
    // allProperties joined by ",", for SQL column lists.
    QString allPropertiesString() const;
    // Null for a class that is not polymorphic or a type it does not know.
    const ZRManagedObjectClass* classForType(qint64 type) const;

    // The class itself or one of its descendants of `other`.
    bool isSubclassOfClass(const ZRManagedObjectClass& other) const;

    // A new, uninitialised instance; null when the class has no factory.
    std::shared_ptr<ZRManagedObject> makeObject() const;

    // The registry of classes by class name. Registering a second class under a
    // name replaces the first.
    static void registerClass(const ZRManagedObjectClass& objectClass);
    static void unregisterClass(const ZRManagedObjectClass& objectClass);
    static const ZRManagedObjectClass* classNamed(const QString& className);

private:
    Description m_description;
};
