#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <memory>

// The entity controller of "UsageEvent" rows. One for the whole process, made
// on first use on the default library store coordinator and kept outside any
// controller table. It keeps no objects (every lookup answers new ones) and
// announces nothing.
class ZRUsageController : public ZRManagedObjectsController {
public:
    static std::shared_ptr<ZRUsageController> sharedUsageController();

    ZRUsageController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return QStringLiteral("ZRUsageController"); }
    bool usesObjectContext() const override { return false; }
    bool sendsNotifications() const override { return false; }
};
