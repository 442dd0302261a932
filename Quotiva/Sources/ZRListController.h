#pragma once

#include "Quotiva/Sources/ZRListView.h"

#include <QPointer>
#include <QScrollArea>

class QScrollArea;

// Posted on the default centre with the list controller as object whenever
// the number or kind of its rows changed without the window asking.
inline const QString ZRListContentDidChangeNotification = QStringLiteral("ZRListContentDidChangeNotification");

// The base of every list of the citation window: a scroll area around one
// list view whose data source and delegate the controller is. Row 0 of every
// list is a spacer; rows are made once and kept, so reloads keep their
// identity (the selection and the attention rule depend on it); a row's
// double action goes up the action router's order and the window answers it.
class ZRListController : public QObject,
                         public ZRActionResponder,
                         public ZRListViewDataSource,
                         public ZRListViewDelegate {
    Q_OBJECT
public:
    // A new warning row shakes this long after the reload that added it.
    static constexpr int attentionDelayMs = 350;

    ZRListController();
    ~ZRListController() override;

    // The scroll area with the list, made on first use.
    QWidget* view();
    ZRListView* listView();

    // Rebuilds the list's rows without animation.
    virtual void reloadData();
    // The first selectable row.
    virtual void selectDefaultItem();
    virtual QString statusString() const;

    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;

    void postListContentDidChangeNotification();

    // The attention rule: each of `warnings` that is among `rowsNow` but was
    // not among `rowsBefore` (by identity) is asked to shake its image once
    // the reload has been laid out.
    void requestAttentionForNewRows(const QList<std::shared_ptr<ZRQListItem>>& rowsBefore,
        const QList<std::shared_ptr<ZRQListItem>>& rowsNow, const QList<std::shared_ptr<class ZRActionItem>>& warnings);

private:
    QPointer<QScrollArea> m_scrollArea;
    QPointer<ZRListView> m_listView;
};

// A row of an action list: a message with an application or action image, an
// optional badge and a double action; a row without a double action shakes
// its image instead when double-clicked.
class ZRActionItem : public ZRMessageItem {
    Q_OBJECT
public:
    ZRActionItem();
    static std::shared_ptr<ZRActionItem> actionItemWithMessage(
        const QString& message, const QString& actionImageName, const QString& actionBadgeName);
    // The same with its double action and second line.
    static std::shared_ptr<ZRActionItem> actionItemWithMessage(const QString& message, const QString& actionImageName,
        const QString& actionBadgeName, const QByteArray& doubleAction, const QString& extraMessage = {});

    // A named image, or the path of a file or application (a desktop entry)
    // whose icon is shown.
    QString actionImageName() const { return m_actionImageName; }
    void setActionImageName(const QString& name);
    QString actionBadgeName() const { return m_actionBadgeName; }
    void setActionBadgeName(const QString& name);
    QImage actionImage() const { return imageWithBadge(); }
    QLabel* actionImageView() const { return m_actionImageView; }

    QImage image() const override;
    QImage badge() const override;
    void performDoubleClick() override;
    // Shakes the image in its place; main thread only.
    void requestUserAttention(QObject* sender);
    // The shakes so far (each replaces one under way).
    int attentionRequestCount() const { return m_attentionRequests; }

signals:
    void actionImageChanged();

protected:
    QWidget* makeView() override;
    void updateMessageViews() override;

private:
    QString m_actionImageName = QStringLiteral("tomely_icon_100");
    QString m_actionBadgeName;
    QPointer<QLabel> m_actionImageView;
    int m_attentionRequests = 0;
};
