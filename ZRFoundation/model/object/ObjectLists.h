#pragma once

#include <QList>

#include <memory>

class ZRManagedObject;

namespace zr::model {

// The objects of a list that are of class T, in order, as T.
template <class T, class Object = ZRManagedObject>
QList<std::shared_ptr<T>> objectsOfClass(const QList<std::shared_ptr<Object>>& objects)
{
    QList<std::shared_ptr<T>> list;
    list.reserve(objects.size());
    for (const std::shared_ptr<Object>& object : objects) {
        if (auto typed = std::dynamic_pointer_cast<T>(object))
            list.append(std::move(typed));
    }
    return list;
}

} // namespace zr::model
