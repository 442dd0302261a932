#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include <QString>

#include <functional>
#include <memory>

class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationsController;

// What the pickers share about names, publications and their stores.
namespace zr::pickers {

// Typed text as a new name: returns and newlines as spaces, tabs removed,
// runs of spaces collapsed, trimmed, pairs of spaces made one.
QString nameFromUserInput(const QString& input);
// Equal ignoring case in the current locale (full case folding).
bool isEqualIgnoringCase(const QString& text, const QString& other);
// Candidates in ascending order of a name, compared by the current locale
// ignoring case.
ZRRelatedObjectsPicker::Comparator comparatorByName(std::function<QString(const ZRRelatableObject&)> name);
// Sorts stably by the comparator. One made by comparatorByName reads each
// name once, rather than twice per comparison (thousands of authors take a
// name lookup for each).
void sortStably(ZRRelatableObjectList& list, const ZRRelatedObjectsPicker::Comparator& comparator);

std::shared_ptr<ZRPublication> publicationOf(const ZRRelatableObject& object);
// The publications controller of the store the object belongs to; none for
// an object without a controller.
std::shared_ptr<ZRPublicationsController> publicationsControllerOf(const ZRRelatableObject& object);
std::shared_ptr<ZRPersistentStoreCoordinator> storeOf(const ZRRelatableObject& object);

// The one picker of a class, made from the pickers' layout with its view
// loaded, so its title line stands before the first pick. The pop-over owns
// the picker; both live for the process.
template <class Picker> Picker* makeSharedPicker()
{
    auto* picker = zr::views::viewControllerOfClass<Picker>(ZRRelatedObjectsPicker::layoutName);
    picker->view();
    return picker;
}

} // namespace zr::pickers
