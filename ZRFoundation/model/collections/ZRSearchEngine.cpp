/*
 * Holds the one shared search engine controller behind a mutex, so that it can be installed and
 * fetched from different threads; it is null until one is installed.
 */
#include "ZRFoundation/model/collections/ZRSearchEngine.h"

#include <mutex>

namespace {

std::mutex sharedLock;
std::shared_ptr<ZRSearchEngineController> sharedController;

} // namespace

std::shared_ptr<ZRSearchEngineController> ZRSearchEngineController::sharedSearchEngineController()
{
    std::lock_guard lock(sharedLock);
    return sharedController;
}

void ZRSearchEngineController::setSharedSearchEngineController(
    const std::shared_ptr<ZRSearchEngineController>& controller)
{
    std::lock_guard lock(sharedLock);
    sharedController = controller;
}
