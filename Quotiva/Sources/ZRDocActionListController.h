#pragma once

#include "Quotiva/Sources/ZRListController.h"

#include <memory>

class ZRAppHandler;

// Calls back on the main thread whenever the handler's status text changes,
// until invalidated (or destroyed).
class ZRStatusStringObserver : public QObject {
    Q_OBJECT
public:
    ZRStatusStringObserver(std::shared_ptr<ZRAppHandler> handler, std::function<void()> changed);
    ~ZRStatusStringObserver() override;
    void invalidate();
    bool isValid() const { return m_identifier != 0; }

private:
    std::shared_ptr<ZRAppHandler> m_handler;
    std::function<void()> m_changed;
    quint64 m_identifier = 0;
};

// The root list of the window: what can be done with the front manuscript
// as a whole, shrunk to one progress row that follows the handler's status
// text while the handler modifies the document; and the sentence of the
// window's status bar about the front document.
class ZRDocActionListController : public ZRListController {
    Q_OBJECT
public:
    ZRDocActionListController();
    ~ZRDocActionListController() override;

    using ItemList = QList<std::shared_ptr<ZRQListItem>>;
    const ItemList& actionItems() const { return m_actionItems; }
    const std::shared_ptr<ZRAppHandler>& appHandler() const { return m_appHandler; }
    // A different handler drops the observer and reloads.
    void setAppHandler(std::shared_ptr<ZRAppHandler> handler);
    ZRStatusStringObserver* appHandlerObserver() const { return m_appHandlerObserver.get(); }
    void setAppHandlerObserver(std::unique_ptr<ZRStatusStringObserver> observer);
    void appHandlerModificationStatusStringDidChange();

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRActionItem>& insertBibliographyItem();
    const std::shared_ptr<ZRActionItem>& formatManuscriptItem();
    const std::shared_ptr<ZRActionItem>& unformatManuscriptItem();
    const std::shared_ptr<ZRActionItem>& toggleCitenotesItem();
    const std::shared_ptr<ZRActionItem>& showUnformattedItem();
    const std::shared_ptr<ZRActionItem>& selectStyleItem();
    const std::shared_ptr<ZRActionItem>& showManuscriptItem();
    const std::shared_ptr<ZRActionItem>& addManuscriptItem();
    const std::shared_ptr<ZRActionItem>& searchTomelyItem();
    const std::shared_ptr<ZRActionItem>& showProblemsItem();
    const std::shared_ptr<ZRMessageItem>& progressIndicatorItem();

    void reloadData() override;
    QString statusString() const override;
    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;

private:
    ItemList m_actionItems;
    std::shared_ptr<ZRAppHandler> m_appHandler;
    std::unique_ptr<ZRStatusStringObserver> m_appHandlerObserver;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRActionItem> m_insertBibliographyItem;
    std::shared_ptr<ZRActionItem> m_formatManuscriptItem;
    std::shared_ptr<ZRActionItem> m_unformatManuscriptItem;
    std::shared_ptr<ZRActionItem> m_toggleCitenotesItem;
    std::shared_ptr<ZRActionItem> m_showUnformattedItem;
    std::shared_ptr<ZRActionItem> m_selectStyleItem;
    std::shared_ptr<ZRActionItem> m_showManuscriptItem;
    std::shared_ptr<ZRActionItem> m_addManuscriptItem;
    std::shared_ptr<ZRActionItem> m_searchTomelyItem;
    std::shared_ptr<ZRActionItem> m_showProblemsItem;
    std::shared_ptr<ZRMessageItem> m_progressIndicatorItem;
};
