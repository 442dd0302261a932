#pragma once

#include "ZRFoundation/controls/bases/ZRViewController.h"
#include "ZRFoundation/views/extensions/ZRPopover.h"
#include "ZRFoundation/views/outline/ZROutlineViewPasteboardHandler.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <memory>

class ZRManagedObject;
class ZRRelatedObjectsPicker;

using ZRRelatableObject = std::shared_ptr<ZRManagedObject>;
using ZRRelatableObjectList = QList<ZRRelatableObject>;

// What a candidate's row shows: its title in a colour, and the check mark on
// (1), mixed (-1) or off (0).
class ZRRelatableObjectCellView {
public:
    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    int checkMarkState() const { return m_checkMarkState; }
    void setCheckMarkState(int state) { m_checkMarkState = state; }

private:
    QString m_text;
    QColor m_textColor;
    int m_checkMarkState = 0;
};

// The filter and make-new field of a picker: a rounded white field without
// a magnifier, with an add button at its end while the typed text could make
// new candidates. Escape with text clears it (the picker refilters); Escape in
// an empty field travels on and closes the pop-over. Down moves into the
// candidate rows.
class ZRRelatableObjectSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit ZRRelatableObjectSearchField(QWidget* parent = nullptr);

    ZRRelatedObjectsPicker* relatedObjectsPicker() const;
    void setRelatedObjectsPicker(ZRRelatedObjectsPicker* picker);

    void enableAddAction();
    void disableAddAction();
    bool isAddActionEnabled() const;
    QAction* addAction() const { return m_addAction; }
    void addNewRelatableObjects();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QObject> m_picker;
    QAction* m_addAction = nullptr;
};

// The candidate outline: Space toggles the selected row, Up above the first
// row goes back to the search field.
class ZRRelatableObjectsOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit ZRRelatableObjectsOutlineView(QWidget* parent = nullptr);
    ZRRelatedObjectsPicker* relatedObjectsPicker() const;
    void setRelatedObjectsPicker(ZRRelatedObjectsPicker* picker);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QObject> m_picker;
};

// The rows of the candidate outline, read from the picker's filtered lists.
// Each index carries its candidate; a row answers its title, colour and check
// state (Qt::CheckStateRole, which screen readers read as checked, mixed or
// unchecked).
class ZRRelatableObjectsModel : public QAbstractItemModel {
public:
    explicit ZRRelatableObjectsModel(ZRRelatedObjectsPicker* picker);
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    ZRRelatableObject candidateAt(const QModelIndex& index) const;
    // Invalid when the candidate has no row.
    QModelIndex indexOfCandidate(const ZRRelatableObject& candidate) const;
    // Rows are dropped and read again around the change of the lists.
    void resetRows(const std::function<void()>& change);
    void rowsChanged(const QModelIndexList& rows);

private:
    ZRRelatedObjectsPicker* m_picker;
};

// Draws a row: the check mark (a tick on, a dash mixed) before the title.
class ZRRelatableObjectRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }
};

// The engine of the pop-over pickers that relate a set of objects to
// candidates of one kind. A subclass answers what the candidates are, how
// they nest and sort, how typed text matches them, whether one is related to
// an object, and how to relate, unrelate and make them; a hook it needs and
// does not answer throws ZRAbstractMethodException ("%@ must implement %@").
// A click toggles a candidate for all objects (it is taken away only when it
// is related to all of them); Return picks the shown top-level candidate
// whose name is the typed text (taken away when related to any object) or
// makes new ones. Every change goes to the pick handler at once, the end of
// the pick to the completion handler. Main thread only.
class ZRRelatedObjectsPicker : public ZRViewController,
                               public ZRPopoverController,
                               public ZRPopoverDelegate,
                               public ZROutlineViewPasteboardHandlerDelegate {
    Q_OBJECT
public:
    using PickHandler = std::function<void(const ZRRelatableObjectList& objects,
        const ZRRelatableObjectList& changedCandidates, bool removed)>;
    using CompletionHandler = std::function<void()>;
    // A strict ordering ("a before b") of two candidates.
    using Comparator = std::function<bool(const ZRRelatableObject&, const ZRRelatableObject&)>;

    static inline const QString layoutName = QStringLiteral("ZRRelatedObjectsPicker");

    explicit ZRRelatedObjectsPicker(QObject* delegate = nullptr, const QString& nibName = layoutName);
    ~ZRRelatedObjectsPicker() override;

    // --- Entry and control

    // Position codes 1 above, 2 below, 3 right, 4 left, 5 to 8 the corners of
    // the view's bounds; any other code shows nothing and leaves the handlers
    // stored until the next pick.
    void pickObjectsRelatedToObjects(const ZRRelatableObjectList& objects, QWidget* view, unsigned position,
        const QString& title, PickHandler pickHandler, CompletionHandler completionHandler);
    bool isShowing() const;
    void closePopover(QObject* sender = nullptr);
    void cancelOperation(QObject* sender = nullptr) { closePopover(sender); }
    void noteDidArrangeRelatedObjects();
    bool relatableObjectIsRelatedToAnyObject(const ZRRelatableObject& candidate);
    virtual ZRRelatableObjectList allCurrentlyRelatedObjects();
    void clearAllCaches();
    void refreshOutline();
    void refreshCellViewsForRelatableObjects(const ZRRelatableObjectList& candidates);

    // The actions: Return in the search field, a click on a row or its check
    // mark (or Space on the selected row), the add button.
    void makeAndAddNewRelatedObjects(QObject* sender);
    void toggleRelatedObject(QObject* sender);
    void makeAndAddNewRelatedObjectsFromUserInput();
    void userInputDidChange(const QString& text);

    // --- Candidates as the outline shows them

    bool isFlatHierarchy() { return relatableObjectsHierarchy() == 0; }
    ZRRelatableObjectList relatableObjects();
    ZRRelatableObjectList filteredRelatableObjects();
    // Null: the top level.
    ZRRelatableObjectList childrenOfRelatableObject(const ZRRelatableObject& item);
    ZRRelatableObjectList filteredChildrenOfRelatableObject(const ZRRelatableObject& item);
    // The filtered parent of a shown candidate (null at the top level).
    ZRRelatableObject filteredParentOfRelatableObject(const ZRManagedObject* item) const;
    // The shown candidate of that identity (null when none is shown).
    ZRRelatableObject shownRelatableObject(const ZRManagedObject* item) const;
    // The row state of a shown candidate, as refreshCellView fills it.
    ZRRelatableObjectCellView cellViewForRelatableObject(const ZRRelatableObject& candidate);

    // --- Subclass hooks

    virtual ZRRelatableObjectList allRelatableObjects();
    virtual ZRRelatableObjectList allChildrenOfRelatableObject(const ZRRelatableObject& item);
    virtual qint64 relatableObjectsHierarchy();
    virtual Comparator relatableObjectComparator() { return {}; }
    virtual ZRRelatableObjectList makeNewRelatableObjectsFromUserInput();
    virtual bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate);
    virtual bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate)
    {
        return relatableObjectMatchesUserInput(candidate);
    }
    virtual bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object);
    virtual QString titleForRelatableObject(const ZRRelatableObject& candidate);
    virtual void addRelatedObjects(const ZRRelatableObjectList& candidates);
    virtual void removeRelatedObjects(const ZRRelatableObjectList& candidates);
    virtual void setRelatedObjects(const ZRRelatableObjectList& candidates);
    virtual bool validateUserInputForMakingNewRelatableObjects() { return !m_userInput.isEmpty(); }
    virtual bool allowMultipleSelection() { return true; }
    virtual bool allowArrangingRelatedObjects() { return false; }
    virtual bool relatedObjectOrderIsSignificant() { return false; }
    virtual bool shouldGroupRelatableObjects() { return false; }
    virtual void refreshCellViewForRelatableObject(ZRRelatableObjectCellView& cellView, const ZRRelatableObject& candidate);

    // Drag and drop of candidates: only pickers that arrange their related
    // objects answer these.
    QStringList supportedPasteboardTypes() override;
    QHash<QString, QByteArray> encodeItemsInSupportedPasteboardTypes(const QModelIndexList& items) override;
    std::optional<QVariantList> decodeItemsForPasteboardType(const QString& type, const QByteArray& data) override;
    bool validateDrop(ZROutlineViewDrop& drop) override;
    bool performDrop(ZROutlineViewDrop& drop) override;

    // --- Accessors

    QString cellViewIdentifier() const { return QStringLiteral("RelatableObjectCell"); }
    QString rowViewIdentifier() const { return QStringLiteral("RelatableObjectRow"); }
    ZRPopover* popover() const override { return m_popover.data(); }
    void setPopover(ZRPopover* popover) override { m_popover = popover; }
    QTreeView* outlineView() const override { return m_outlineView.data(); }
    void setOutlineView(QTreeView* view) override;
    ZRRelatableObjectSearchField* searchField() const { return m_searchField.data(); }
    void setSearchField(ZRRelatableObjectSearchField* field);
    QLabel* titleTextField() const { return m_titleTextField.data(); }
    void setTitleTextField(QLabel* label) { m_titleTextField = label; }
    CompletionHandler completionHandler() const { return m_completionHandler; }
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }
    PickHandler pickHandler() const { return m_pickHandler; }
    void setPickHandler(PickHandler handler) { m_pickHandler = std::move(handler); }
    ZRRelatableObjectList objects() const { return m_objects; }
    void setObjects(const ZRRelatableObjectList& objects) { m_objects = objects; }
    QString userInput() const { return m_userInput; }
    void setUserInput(const QString& input) { m_userInput = input; }
    ZROutlineViewPasteboardHandler& pasteboardHandler() { return *m_pasteboardHandler; }
    ZRRelatableObjectsModel& model() { return *m_model; }

    void popoverDidShow(ZRPopover* popover) override;
    void popoverDidClose(ZRPopover* popover) override;
    void awakeFromNib() override;

protected:
    [[noreturn]] void abstractHook(const char* hook) const;

private:
    void afterChange(const ZRRelatableObjectList& changed, bool removed);
    void dropFilteredCaches();
    ZRRelatableObjectList sortedOnce(const ZRRelatableObjectList& candidates);
    ZRRelatableObjectList filteredAndSorted(const ZRRelatableObjectList& candidates, bool grouping);

    QPointer<ZRPopover> m_popover;
    QPointer<QTreeView> m_outlineView;
    QPointer<ZRRelatableObjectSearchField> m_searchField;
    QPointer<QLabel> m_titleTextField;
    CompletionHandler m_completionHandler;
    PickHandler m_pickHandler;
    ZRRelatableObjectList m_objects;
    QString m_userInput;

    // Candidates, keyed by identity; the top level under the null key.
    std::optional<ZRRelatableObjectList> m_cachedRelatableObjects;
    std::optional<ZRRelatableObjectList> m_filteredRelatableObjects;
    QHash<const ZRManagedObject*, ZRRelatableObjectList> m_cachedTree;
    // The same in comparator order, sorted once per pick.
    std::optional<ZRRelatableObjectList> m_sortedRelatableObjects;
    QHash<const ZRManagedObject*, ZRRelatableObjectList> m_sortedTree;
    QHash<const ZRManagedObject*, ZRRelatableObjectList> m_filteredTree;
    QHash<const ZRManagedObject*, ZRRelatableObject> m_filteredParents;
    QHash<const ZRManagedObject*, ZRRelatableObject> m_shown;
    QHash<const ZRManagedObject*, ZRRelatableObjectCellView> m_cellViews;

    std::unique_ptr<ZROutlineViewPasteboardHandler> m_pasteboardHandler;
    std::unique_ptr<ZRRelatableObjectsModel> m_model;
};
