/*
 * Finds a publication by its uuid through the object's controller, and views a stored object
 * through the two publication interfaces.
 */
#include "ZRFoundation/model/object/EntitySupport.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"

namespace zr::model {

std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const ZRManagedObject& object, const QString& uuid)
{
    if (uuid.isEmpty())
        return nullptr;
    const auto controller = publicationsController(object);
    return controller ? controller->publicationWithUUID(uuid) : nullptr;
}

PublicationInterfaces publicationInterfaces(const ZRManagedObject& object)
{
    // Each cast gives null when the object's class lacks that interface. The pointers are
    // borrowed, so the result must not outlive the object.
    return {
        dynamic_cast<const ZRPublicationProtocol*>(&object), dynamic_cast<const ZRPublicationRecordAccess*>(&object)};
}

} // namespace zr::model
