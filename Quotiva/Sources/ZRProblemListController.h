#pragma once

#include "Quotiva/Sources/ZRListController.h"

#include <functional>
#include <memory>
#include <optional>

class ZRAppHandler;
class ZRPublication;

// One unresolved cite key of one manuscript: its text tells whether the key
// was bound, ignored or is still unknown.
class ZRCitekeyItem : public ZRActionItem {
    Q_OBJECT
public:
    ZRCitekeyItem(QString citekey, std::shared_ptr<ZRPublication> manuscript);
    static std::shared_ptr<ZRCitekeyItem> citekeyItemWithCitekey(
        const QString& citekey, const std::shared_ptr<ZRPublication>& manuscript);

    QString citekey() const { return m_citekey; }
    const std::shared_ptr<ZRPublication>& manuscript() const { return m_manuscript; }
    QImage image() const override;

protected:
    void selectionOrActivityDidChange() override;

private:
    void updateText();

    QString m_citekey;
    std::shared_ptr<ZRPublication> m_manuscript;
};

// What went wrong reading the front manuscript: the cited publications the
// library lacks (handlers with citation metadata) with a row adding them
// all, or the cite keys nothing answers (the others).
class ZRProblemListController : public ZRListController {
    Q_OBJECT
public:
    ZRProblemListController();

    const std::shared_ptr<ZRAppHandler>& appHandler() const { return m_appHandler; }
    void setAppHandler(std::shared_ptr<ZRAppHandler> handler) { m_appHandler = std::move(handler); }
    const QList<std::shared_ptr<ZRQListItem>>& actionItems() const { return m_actionItems; }
    const QList<std::shared_ptr<ZRPublicationItem>>& publicationItems() const { return m_publicationItems; }
    const QList<std::shared_ptr<ZRCitekeyItem>>& citekeyItems() const { return m_citekeyItems; }

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRSpacerItem>& separatorItem();
    const std::shared_ptr<ZRActionItem>& addMissingPublicationsItem();
    const std::shared_ptr<ZRMessageItem>& backItem();

    // Whether the handler keeps citation metadata (missing publications) or
    // not (cite keys); asked at each call.
    bool missingPublicationsMode() const;
    // The rows in order, the spacer first.
    QList<std::shared_ptr<ZRQListItem>> rows() const;

    void reloadData() override;
    void selectDefaultItem() override;
    QString statusString() const override;
    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;

private:
    std::shared_ptr<ZRAppHandler> m_appHandler;
    QList<std::shared_ptr<ZRQListItem>> m_actionItems;
    QList<std::shared_ptr<ZRPublicationItem>> m_publicationItems;
    QList<std::shared_ptr<ZRCitekeyItem>> m_citekeyItems;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRSpacerItem> m_separatorItem;
    std::shared_ptr<ZRActionItem> m_addMissingPublicationsItem;
    std::shared_ptr<ZRMessageItem> m_backItem;
};

// The library publications one unresolved key may stand for, a row showing
// more or fewer of them, a row ignoring the key while it is not bound, and
// a row showing the key in the document.
class ZRCitekeyActionListController : public ZRListController {
    Q_OBJECT
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    // The candidates of a key, best first, and the number of primary hits;
    // none for a malformed key.
    using CandidateSource = std::function<std::optional<PublicationList>(const QString& key, quint64* primaryHitCount)>;

    // Without a source the publications controller of the default library
    // store coordinator answers.
    explicit ZRCitekeyActionListController(CandidateSource candidates = {});

    const std::shared_ptr<ZRAppHandler>& appHandler() const { return m_appHandler; }
    void setAppHandler(std::shared_ptr<ZRAppHandler> handler) { m_appHandler = std::move(handler); }
    QString citekey() const { return m_citekey; }
    void setCitekey(const QString& citekey) { m_citekey = citekey; }
    bool showAllCitekeyResults() const { return m_showAllCitekeyResults; }
    void setShowAllCitekeyResults(bool show) { m_showAllCitekeyResults = show; }
    const QList<std::shared_ptr<ZRPublicationItem>>& publicationItems() const { return m_publicationItems; }
    const QList<std::shared_ptr<ZRQListItem>>& actionItems() const { return m_actionItems; }

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRActionItem>& toggleCitekeyResultsItem();
    const std::shared_ptr<ZRActionItem>& ignoreCitekeyItem();
    const std::shared_ptr<ZRActionItem>& showCitekeyItem();

    void toggleCitekeyResults(QObject* sender = nullptr);

    void reloadData() override;
    QString statusString() const override;
    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;
    QHash<QByteArray, Handler> actionTable() const override;

private:
    CandidateSource m_candidates;
    std::shared_ptr<ZRAppHandler> m_appHandler;
    QString m_citekey;
    bool m_showAllCitekeyResults = false;
    QList<std::shared_ptr<ZRPublicationItem>> m_publicationItems;
    QList<std::shared_ptr<ZRQListItem>> m_actionItems;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRActionItem> m_toggleCitekeyResultsItem;
    std::shared_ptr<ZRActionItem> m_ignoreCitekeyItem;
    std::shared_ptr<ZRActionItem> m_showCitekeyItem;
};
