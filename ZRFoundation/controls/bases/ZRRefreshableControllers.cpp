/*
 * Ties a view or window controller to a coalescer that calls back into it: setNeedsRefreshForced
 * hands the request on, and the coalescer later calls refreshForced on the main thread. The
 * refresh and layout bodies are empty here, for subclasses to override.
 */
#include "ZRFoundation/controls/bases/ZRRefreshableControllers.h"

namespace {

void detach(const std::shared_ptr<ZRRefreshable>& refreshable)
{
    // An armed firing holds the coalescer alive past its controller; cancelling moves the
    // generation on, so that firing finds a mismatch and returns early.
    refreshable->cancel();
    // Others may still hold the coalescer through refreshable(), so its pointer to the controller
    // is cleared too.
    refreshable->setDelegate(nullptr);
}

} // namespace

ZRRefreshableViewController::ZRRefreshableViewController(QObject* delegate, const QString& nibName)
    : ZRViewController(delegate, nibName)
    , m_refreshable(ZRRefreshable::create(this))
{ }

ZRRefreshableViewController::~ZRRefreshableViewController()
{
    detach(m_refreshable);
}

void ZRRefreshableViewController::setNeedsRefreshForced(bool forced)
{
    m_refreshable->setNeedsRefreshForced(forced);
}

void ZRRefreshableViewController::refreshForced(bool)
{ }
void ZRRefreshableViewController::layout()
{ }
void ZRRefreshableViewController::didUpdateDatabase()
{ }

ZRRefreshableWindowController::ZRRefreshableWindowController(QObject* delegate, const QString& nibName)
    : ZRWindowController(delegate, nibName)
{ }

ZRRefreshableWindowController::ZRRefreshableWindowController(QWidget* window, QObject* delegate)
    : ZRWindowController(window, delegate)
{ }

ZRRefreshableWindowController::~ZRRefreshableWindowController()
{
    detach(m_refreshable);
}

void ZRRefreshableWindowController::setNeedsRefreshForced(bool forced)
{
    m_refreshable->setNeedsRefreshForced(forced);
}

void ZRRefreshableWindowController::refreshForced(bool)
{ }
void ZRRefreshableWindowController::layout()
{ }
