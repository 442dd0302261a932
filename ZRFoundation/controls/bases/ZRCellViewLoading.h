#pragma once

#include "platform/ui/ZRLayoutRegistry.h"

#include <QObject>
#include <QString>

// Makes a list's cell view from a layout: the layout is built for the owner
// and the first of its top-level objects that is a T (or a subclass) is the
// cell view; the others are deleted. Null when there is no such layout or it
// holds no T.
template <typename T> T* cellViewFromLayout(const QString& layoutName, QObject* owner)
{
    QList<QObject*> objects;
    if (!ZRLayoutRegistry::shared().load(layoutName, owner, &objects))
        return nullptr;
    T* found = nullptr;
    for (QObject* object : objects) {
        if (!found)
            found = qobject_cast<T*>(object);
    }
    for (QObject* object : objects) {
        if (object && object != found && !object->parent())
            delete object;
    }
    return found;
}
