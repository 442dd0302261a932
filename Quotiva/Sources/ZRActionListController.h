#pragma once

#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRListEnvironment.h"

#include <memory>

class ZRAppHandler;

// The list the window pushes once publications are chosen: what can be done
// with them in the front application, by what its handler can do, whether
// its document is saved, the manuscript's citekey format, how many
// publications are cited, the Alt key and which application is in front.
// The rows only carry their double actions; the window performs them.
class ZRActionListController : public ZRListController {
    Q_OBJECT
public:
    explicit ZRActionListController(ZRListEnvironment environment = {});

    using ItemList = QList<std::shared_ptr<ZRQListItem>>;
    const ItemList& actionItems() const { return m_actionItems; }
    const std::shared_ptr<ZRAppHandler>& appHandler() const { return m_appHandler; }
    void setAppHandler(std::shared_ptr<ZRAppHandler> handler) { m_appHandler = std::move(handler); }
    bool multiplePublications() const { return m_multiplePublications; }
    void setMultiplePublications(bool multiple) { m_multiplePublications = multiple; }

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRActionItem>& documentNotSavedItem();
    const std::shared_ptr<ZRActionItem>& unsupportedVersionItem();
    const std::shared_ptr<ZRActionItem>& insertReferenceItem();
    const std::shared_ptr<ZRActionItem>& insertCitekeyItem();
    const std::shared_ptr<ZRActionItem>& insertCitationItem();
    const std::shared_ptr<ZRActionItem>& insertCitenoteItem();
    const std::shared_ptr<ZRActionItem>& continueItem();
    const std::shared_ptr<ZRActionItem>& quicklookItem();
    const std::shared_ptr<ZRActionItem>& copyToClipboardItem();
    const std::shared_ptr<ZRActionItem>& showInFinderItem();
    const std::shared_ptr<ZRActionItem>& showInTomelyItem();
    const std::shared_ptr<ZRActionItem>& selectStyleItem();

    void reloadData() override;
    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;

private:
    ZRListEnvironment m_environment;
    ItemList m_actionItems;
    std::shared_ptr<ZRAppHandler> m_appHandler;
    bool m_multiplePublications = false;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRActionItem> m_documentNotSavedItem;
    std::shared_ptr<ZRActionItem> m_unsupportedVersionItem;
    std::shared_ptr<ZRActionItem> m_insertReferenceItem;
    std::shared_ptr<ZRActionItem> m_insertCitekeyItem;
    std::shared_ptr<ZRActionItem> m_insertCitationItem;
    std::shared_ptr<ZRActionItem> m_insertCitenoteItem;
    std::shared_ptr<ZRActionItem> m_continueItem;
    std::shared_ptr<ZRActionItem> m_quicklookItem;
    std::shared_ptr<ZRActionItem> m_copyToClipboardItem;
    std::shared_ptr<ZRActionItem> m_showInFinderItem;
    std::shared_ptr<ZRActionItem> m_showInTomelyItem;
    std::shared_ptr<ZRActionItem> m_selectStyleItem;
};
