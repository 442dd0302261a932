#pragma once

#include "ZRFoundation/controls/bases/ZRRefreshable.h"
#include "ZRFoundation/controls/bases/ZRViewController.h"

#include <memory>

// A view controller that owns one coalescer whose delegate it is: requests
// from any thread become one refreshForced on the main thread per burst.
// Subclasses put their refresh into refreshForced and, when they lay
// themselves out, call willLayout, layout and didLayout in this order.
class ZRRefreshableViewController : public ZRViewController, public ZRRefreshableDelegate {
    Q_OBJECT
public:
    explicit ZRRefreshableViewController(QObject* delegate = nullptr, const QString& nibName = {});
    ~ZRRefreshableViewController() override;

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isPerformingLayout() const { return m_performingLayout; }

    void setNeedsRefresh() { setNeedsRefreshForced(false); }
    void setNeedsRefreshForced(bool forced);
    // refreshForced(false) at once; a pending coalesced refresh still runs.
    void refresh() { refreshForced(false); }
    void refreshForced(bool forced) override;

    void willLayout() { m_performingLayout = true; }
    virtual void layout();
    void didLayout() { m_performingLayout = false; }

    // A notification handler for subclasses; the base registers it for nothing.
    virtual void didUpdateDatabase();

    std::shared_ptr<ZRRefreshable> refreshable() const { return m_refreshable; }

private:
    std::shared_ptr<ZRRefreshable> m_refreshable;
    bool m_visible = true;
    bool m_performingLayout = false;
};

// The same for window controllers; the window's own visibility stands in for
// a visible flag.
class ZRRefreshableWindowController : public ZRWindowController, public ZRRefreshableDelegate {
    Q_OBJECT
public:
    explicit ZRRefreshableWindowController(QObject* delegate = nullptr, const QString& nibName = {});
    explicit ZRRefreshableWindowController(QWidget* window, QObject* delegate = nullptr);
    ~ZRRefreshableWindowController() override;

    bool isPerformingLayout() const { return m_performingLayout; }

    void setNeedsRefresh() { setNeedsRefreshForced(false); }
    void setNeedsRefreshForced(bool forced);
    void refresh() { refreshForced(false); }
    void refreshForced(bool forced) override;

    void willLayout() { m_performingLayout = true; }
    virtual void layout();
    void didLayout() { m_performingLayout = false; }

    std::shared_ptr<ZRRefreshable> refreshable() const { return m_refreshable; }

private:
    std::shared_ptr<ZRRefreshable> m_refreshable = ZRRefreshable::create(this);
    bool m_performingLayout = false;
};
