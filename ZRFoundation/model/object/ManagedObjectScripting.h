#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// How the application's scripting interface reaches stored objects and their
// to-many relations ("publications", "authors", "tags"...). The scripting
// bridge hands in the receiver's elements under the key it asks for; none
// stands for a key the receiver has no collection for.
namespace zr {

using ManagedObjectList = QList<std::shared_ptr<ZRManagedObject>>;

// The to-many keys scripts use, with the model type of their elements.
const QHash<QString, qint64>& modelTypesForKey();

// The object's "tomely3://" address as text.
QString tomely3URL(const ZRManagedObject& object);

// The element at the index; nothing (logged) for an unknown key or an index at
// or beyond the count.
std::shared_ptr<ZRManagedObject> valueAtIndex(const ZRManagedObject& receiver,
    const std::optional<ManagedObjectList>& elements, qsizetype index, const QString& key);

// The object with the unique ID among those of the key's model type, found
// through the coordinator (the default one when none is given); nothing for
// an empty ID, an empty or unknown key, or no such object.
std::shared_ptr<ZRManagedObject> valueWithUniqueID(const QString& uniqueID, const QString& key,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator = nullptr);

// Deletes the element at the index (see valueAtIndex); answers whether one was
// found and deleted.
bool removeValueAtIndex(const ZRManagedObject& receiver, const std::optional<ManagedObjectList>& elements,
    qsizetype index, const QString& key);

} // namespace zr
