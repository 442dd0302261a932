/*
 * Answers searches of the local indexes by passing them to the shared Spotlight controller, and
 * gives the process one such object to share.
 */
#include "ZRFoundation/search/local/ZRLocalSearchIndexes.h"

#include "ZRFoundation/fulltext/ZRSpotlightController.h"

namespace {

class ZRLocalSpotlightIndexes : public ZRLocalSearchIndexes {
public:
    QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString& text, qint64 indexType) override
    {
        const auto controller = ZRSpotlightController::sharedInstance();
        if (!controller || text.isEmpty())
            return {};
        return controller->performQuery(text, indexType);
    }
};

} // namespace

std::shared_ptr<ZRLocalSearchIndexes> ZRLocalSearchIndexes::libraryIndexes()
{
    // Built once, on the first call, even when several threads race here.
    static const auto indexes = std::make_shared<ZRLocalSpotlightIndexes>();
    return indexes;
}
