#pragma once

#include "ZRFoundation/controls/gradient/ZRGradientView.h"

#include <QImage>
#include <QList>
#include <QHash>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class QLineEdit;
class QTimer;
class ZRSoftButton;
class ZRToggleView;

// The data source and delegate of a toggle bar. Every message is optional: a
// query answers nothing (no value) and a notice answers false when the
// delegate does not take it, and the bar skips what is not answered.
class ZRToggleViewDelegate {
public:
    virtual ~ZRToggleViewDelegate();
    virtual std::optional<qint64> numberOfItemsInToggleView(ZRToggleView*) { return std::nullopt; }
    // Items are objects whose "name" property titles their button.
    virtual std::optional<QObject*> toggleViewItemAtIndex(ZRToggleView*, qint64) { return std::nullopt; }
    virtual std::optional<QImage> toggleViewIconAtIndex(ZRToggleView*, qint64) { return std::nullopt; }
    virtual std::optional<QString> toggleViewTooltipAtIndex(ZRToggleView*, qint64) { return std::nullopt; }
    // Off 0, on 1, mixed -1; a mixed item shows unchecked (a click switches
    // it on).
    virtual std::optional<int> toggleViewItemStateAtIndex(ZRToggleView*, qint64) { return std::nullopt; }
    virtual bool answersItemIsSelected() const { return false; }
    virtual bool toggleViewItemIsSelectedAtIndex(ZRToggleView*, qint64) { return false; }
    virtual std::optional<bool> toggleViewItemIsEnabledAtIndex(ZRToggleView*, qint64) { return std::nullopt; }
    // The favourites button is enabled only while this answers true.
    virtual bool answersFavoriteItems() const { return false; }
    virtual bool toggleViewDidChangePreferredHeight(ZRToggleView*, double) { return false; }
    virtual bool toggleViewDidSelectReset(ZRToggleView*) { return false; }
    virtual bool toggleViewDidSelectItem(ZRToggleView*, qint64, bool) { return false; }
    virtual bool toggleViewDidSelectAll(ZRToggleView*) { return false; }
    virtual bool toggleViewDidSelectFavorites(ZRToggleView*) { return false; }
    virtual bool toggleViewDidSelectSettings(ZRToggleView*) { return false; }
    virtual bool toggleViewDidDeleteItem(ZRToggleView*, qint64) { return false; }
    virtual bool toggleViewDidAddItem(ZRToggleView*, const QString&) { return false; }
};

// A bar of checkable toggle buttons, one per item of its data source, in equal
// cells that wrap into rows, after a reset and a favourites button and before
// an edit and a settings button. A button is kept per item across reloads
// while the item lives. In editing mode a click on an item button deletes the
// item, and a text field takes the name of a new one. Top-down coordinates.
class ZRToggleView : public ZRGradientView {
    Q_OBJECT
public:
    explicit ZRToggleView(QWidget* parent = nullptr);
    ~ZRToggleView() override;

    ZRToggleViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRToggleViewDelegate* delegate) { m_delegate = delegate; }

    bool showAllButton = true;
    bool showResetButton = true;
    bool showFavoritesButton = true;
    bool showEditButton = false;
    bool showSettingsButton = false;
    double toggleWidth = 105;
    double toggleHeight = 20;
    double toggleMargin = 2;
    double viewMargin = 4;
    bool animates = false;
    bool autoresizes = false;

    bool isEditing() const { return m_editing; }
    qint64 rows() const { return m_rows; }
    qint64 columns() const { return m_columns; }
    double preferredHeight() const { return m_preferredHeight; }
    const QList<QPointer<QObject>>& toggleItems() const { return m_toggleItems; }
    const QList<ZRSoftButton*>& toggleButtons() const { return m_toggleButtons; }
    ZRSoftButton* resetButton() const { return m_resetButton; }
    ZRSoftButton* favoriteButton() const { return m_favoriteButton; }
    ZRSoftButton* editButton() const { return m_editButton; }
    void setEditButton(ZRSoftButton* button) { m_editButton = button; }
    ZRSoftButton* settingsButton() const { return m_settingsButton; }
    // Set by the client only; marks where the add field goes.
    ZRSoftButton* addButton() const { return m_addButton.data(); }
    void setAddButton(ZRSoftButton* button) { m_addButton = button; }
    QLineEdit* addTextField() const { return m_addTextField; }
    // The button kept for an item, or none.
    ZRSoftButton* cachedButtonForItem(const QObject* item) const;

    // The bar's own pictures, drawn here once: "toggle_favorites" a star,
    // "toggle_reset" a cross in a disc (also the delete mark while editing),
    // "toggle_settings" a gear; 12 points square at twice the pixels. Null
    // for any other name.
    static QImage toggleImage(const QString& name);

    void reloadData();
    void relayoutWithAnimation(bool animate);
    void relayout() { relayoutWithAnimation(animates); }
    // Lays out on the next turn of the event loop; many requests make one.
    void setNeedsLayout();
    bool hasSelection() const;
    void updateSelections();
    // The item index of a button; -1 for one not in the bar.
    qint64 indexForButton(const ZRSoftButton* button) const;
    void toggleEditing();
    void endEditing();
    // With on, the edit button reads "Add" and calls `add` (the bar's own
    // addClicked when none); with off it toggles editing again.
    void setEditButtonActsAsAddButton(bool on, std::function<void()> add = {});

    void buttonClicked(ZRSoftButton* button);
    void buttonRemoved(ZRSoftButton* button);
    void favoritesClicked();
    void settingsClicked();
    void resetClicked();
    void allClicked();
    void addClicked();
    void createNewButton();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    using ToggleCache = QList<std::pair<QPointer<QObject>, ZRSoftButton*>>;
    ZRSoftButton* makeFixedButton(const QRect& frame);
    // Takes an entry out of the button cache, its button with it; the next entry.
    ToggleCache::iterator dropCachedButton(ToggleCache::iterator entry);
    static void setAction(ZRSoftButton* button, std::function<void()> action);
    void setButtonOn(ZRSoftButton* button, bool on);
    qint64 leadingFixedButtons() const;

    ZRToggleViewDelegate* m_delegate = nullptr;
    QList<QPointer<QObject>> m_toggleItems;
    QList<ZRSoftButton*> m_toggleButtons;
    // Items held weakly: an entry whose item is gone is dropped.
    ToggleCache m_toggleCache;
    // Whether each item button's action is the editing one (delete) or not.
    QHash<const ZRSoftButton*, bool> m_buttonActionsForEditing;
    ZRSoftButton* m_favoriteButton = nullptr;
    ZRSoftButton* m_resetButton = nullptr;
    ZRSoftButton* m_editButton = nullptr;
    ZRSoftButton* m_settingsButton = nullptr;
    QPointer<ZRSoftButton> m_addButton;
    QLineEdit* m_addTextField = nullptr;
    bool m_editing = false;
    qint64 m_rows = 0;
    qint64 m_columns = 0;
    double m_preferredHeight = 0;
    QTimer* m_layoutTimer = nullptr;
};
