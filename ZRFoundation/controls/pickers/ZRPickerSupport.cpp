#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QCollator>

namespace zr::pickers {

QString nameFromUserInput(const QString& input)
{
    const QString spaced = zr::stringByRemovingReturnsAndTabs(input);
    QString collapsed;
    collapsed.reserve(spaced.size());
    for (const QChar c : spaced)
        if (c != QLatin1Char(' ') || !collapsed.endsWith(QLatin1Char(' ')))
            collapsed += c;
    return zr::stringByRemovingDoubleSpaces(zr::stringByTrimmingWhitespace(collapsed));
}

bool isEqualIgnoringCase(const QString& text, const QString& other)
{
    if (text.isEmpty() || other.isEmpty())
        return text.isEmpty() && other.isEmpty();
    // Each folded text holding the other is the folded texts being equal.
    return zr_localizedCaseInsensitiveContainsString(text, other) && zr_localizedCaseInsensitiveContainsString(other, text);
}

ZRRelatedObjectsPicker::Comparator comparatorByName(std::function<QString(const ZRRelatableObject&)> name)
{
    auto collator = std::make_shared<QCollator>();
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return [collator, name = std::move(name)](const ZRRelatableObject& a, const ZRRelatableObject& b) {
        return collator->compare(name(a), name(b)) < 0;
    };
}

std::shared_ptr<ZRPublication> publicationOf(const ZRRelatableObject& object)
{
    return std::dynamic_pointer_cast<ZRPublication>(object);
}

std::shared_ptr<ZRPublicationsController> publicationsControllerOf(const ZRRelatableObject& object)
{
    const auto controller = object ? object->controller() : nullptr;
    return controller ? std::dynamic_pointer_cast<ZRPublicationsController>(controller->publicationsController()) : nullptr;
}

std::shared_ptr<ZRPersistentStoreCoordinator> storeOf(const ZRRelatableObject& object)
{
    const auto controller = object ? object->controller() : nullptr;
    return controller ? controller->persistentStoreCoordinator() : nullptr;
}

} // namespace zr::pickers
