/*
 * Cleans typed names, compares and sorts by name, and leads from an object to its publication,
 * controller or store. comparatorByName and sortStably work as a pair: the first wraps a type
 * known only here, and the second recognises it to take a faster path with the same order.
 */
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QCollator>

#include <algorithm>
#include <vector>

namespace zr::pickers {

QString nameFromUserInput(const QString& input)
{
    const QString spaced = zr::stringByRemovingReturnsAndTabs(input);
    QString collapsed;
    collapsed.reserve(spaced.size());
    // A space is added only if the result does not already end in one. "Deep", a newline, two
    // spaces, "Sea" becomes three spaces after the first step and "Deep Sea" here.
    for (const QChar c : spaced)
        if (c != QLatin1Char(' ') || !collapsed.endsWith(QLatin1Char(' ')))
            collapsed += c;
    return zr::stringByRemovingDoubleSpaces(zr::stringByTrimmingWhitespace(collapsed));
}

bool isEqualIgnoringCase(const QString& text, const QString& other)
{
    // Empty texts are settled first, so the containment test below never has to judge one.
    if (text.isEmpty() || other.isEmpty())
        return text.isEmpty() && other.isEmpty();
    // Each folded text holding the other is the folded texts being equal.
    return zr_localizedCaseInsensitiveContainsString(text, other) && zr_localizedCaseInsensitiveContainsString(other, text);
}

namespace {

// The comparator of comparatorByName, as a type sortStably can recognise.
struct NameComparator {
    // Shared because std::function copies its callable; all copies use one collator.
    std::shared_ptr<QCollator> collator;
    std::function<QString(const ZRRelatableObject&)> name;
    bool operator()(const ZRRelatableObject& a, const ZRRelatableObject& b) const
    {
        return collator->compare(name(a), name(b)) < 0;
    }
};

} // namespace

ZRRelatedObjectsPicker::Comparator comparatorByName(std::function<QString(const ZRRelatableObject&)> name)
{
    auto collator = std::make_shared<QCollator>();
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return NameComparator{std::move(collator), std::move(name)};
}

void sortStably(ZRRelatableObjectList& list, const ZRRelatedObjectsPicker::Comparator& comparator)
{
    // Without a comparator the list keeps its order.
    if (!comparator || list.size() < 2)
        return;
    // Null unless the function holds exactly a NameComparator. Wrapping one in a lambda still
    // sorts correctly, but loses the fast path.
    const NameComparator* byName = comparator.target<NameComparator>();
    if (!byName) {
        std::stable_sort(list.begin(), list.end(), comparator);
        return;
    }
    // Each name read once; the collator compares them as the comparator
    // would (its sort keys are not used: without ICU they ignore the case
    // setting).
    std::vector<QString> names;
    names.reserve(size_t(list.size()));
    for (const ZRRelatableObject& object : std::as_const(list))
        names.push_back(byName->name(object));
    // Positions are sorted instead of objects, so each index keeps pointing at both its name and
    // its object. Names b, a, B give the order 1, 0, 2: b and B compare equal and keep their
    // places.
    std::vector<qsizetype> order(size_t(list.size()));
    for (qsizetype index = 0; index < list.size(); ++index)
        order[size_t(index)] = index;
    const QCollator& collator = *byName->collator;
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return collator.compare(names[size_t(a)], names[size_t(b)]) < 0; });
    ZRRelatableObjectList sorted;
    sorted.reserve(list.size());
    for (const qsizetype index : order)
        sorted.append(list.at(index));
    list = std::move(sorted);
}

std::shared_ptr<ZRPublication> publicationOf(const ZRRelatableObject& object)
{
    return std::dynamic_pointer_cast<ZRPublication>(object);
}

std::shared_ptr<ZRPublicationsController> publicationsControllerOf(const ZRRelatableObject& object)
{
    const auto controller = object ? object->controller() : nullptr;
    // A null object, a missing controller and one of another type all end in null, so callers
    // check just the result.
    return controller ? std::dynamic_pointer_cast<ZRPublicationsController>(controller->publicationsController()) : nullptr;
}

std::shared_ptr<ZRPersistentStoreCoordinator> storeOf(const ZRRelatableObject& object)
{
    const auto controller = object ? object->controller() : nullptr;
    return controller ? controller->persistentStoreCoordinator() : nullptr;
}

} // namespace zr::pickers
