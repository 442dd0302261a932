/*
 * Finds a publication by uuid through an object's controller, and views an object through its two
 * publication interfaces.
 */
#include "ZRFoundation/model/EntitySupport.h"

#include "ZRFoundation/model/ModelSupport.h"
#include "ZRFoundation/model/ZRPublicationProtocol.h"
#include "ZRFoundation/model/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/ZRPublicationsControllerInterface.h"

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
    // A pointer dynamic_cast gives null for an interface the object lacks. The pointers own
    // nothing, so they are good only while the object lives.
    return {
        dynamic_cast<const ZRPublicationProtocol*>(&object), dynamic_cast<const ZRPublicationRecordAccess*>(&object)};
}

} // namespace zr::model
