#pragma once

#include <QString>
#include <QStringList>

// Which classes descend from which, for code that has to act on "every class
// of a kind" (every entity controller, every plug-in class). C++ has no run-time
// class list to walk, so each class that takes part registers its name with the
// name of its superclass, usually from a static initialiser next to its factory.
namespace zr {

// Records that `className` derives directly from `superclassName` (empty for a
// root class). Registering a name again replaces its superclass. Throws
// ZRInvalidArgumentException for an empty class name or a class named as its own
// superclass.
void registerClass(const QString& className, const QString& superclassName);
void unregisterClass(const QString& className);

// Every registered class that descends from `className`, directly or through
// registered intermediate classes, in name order; the class itself is not
// among them. A cycle in the registrations (A under B under A) ends the walk
// instead of looping.
QStringList subclassesForClass(const QString& className);

} // namespace zr
