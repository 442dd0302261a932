#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <memory>

namespace zr::test::model {

// The description of an entity class "ZR<Name>" of the model type, stored in
// the table "<Name>", on the plain stored-object base.
inline ZRManagedObjectClass::Description entityDescription(const char* className, qint64 modelType)
{
    ZRManagedObjectClass::Description d;
    d.className = QLatin1String(className);
    d.entityName = QLatin1String(className).mid(2);
    d.modelType = modelType;
    d.superclass = &ZRManagedObject::staticClass();
    return d;
}

// A stored object of a given class, as entity classes answer their own class.
class TestObject : public ZRManagedObject {
public:
    explicit TestObject(const ZRManagedObjectClass& objectClass)
        : m_class(objectClass)
    { }
    const ZRManagedObjectClass& objectClass() const override { return m_class; }

private:
    const ZRManagedObjectClass& m_class;
};

} // namespace zr::test::model
