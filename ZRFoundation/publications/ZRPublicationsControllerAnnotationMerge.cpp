/*
 * Copies the annotations on one publication's primary file onto another publication's primary
 * file. The files controller finds both files, and the annotations controller lists what the
 * source file holds and makes a new annotation on the target file for each one accepted. The loop
 * itself deletes nothing from the source.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

bool ZRPublicationsController::mergeAnnotationsToPublication(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(pdfsController());
    const auto annotations = std::dynamic_pointer_cast<ZRAnnotationsController>(annotationsController());
    if (!files || !annotations)
        return false;
    // Annotations live on a primary file: without one on either side there
    // is nothing to copy from, or nothing to copy onto.
    const std::shared_ptr<ZRPDF> from = files->primaryPDFForPublication(source);
    const std::shared_ptr<ZRPDF> onto = files->primaryPDFForPublication(target);
    if (!from || !onto)
        return false;
    for (const std::shared_ptr<ZRPDFAnnotation>& held : annotations->annotationsForPDF(*from)) {
        const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(held);
        if (!annotation)
            continue;
        // An annotation whose own file is not found by uuid is logged and passed over; the rest
        // are still copied.
        if (!files->objectWithUUID(annotation->object_id())) {
            ZRLogInfo(QStringLiteral("WARNING! Could not find PDF for annotation %1").arg(annotation->description()));
            continue;
        }
        annotations->newAnnotationForPDF(*onto, annotation, false);
    }
    // True says that both primary files were found, not that anything was copied: a source file
    // without annotations gives it too.
    return true;
}
