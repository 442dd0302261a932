/*
 * Puts an outline view's pasteboard handler through drags, drops, copies and pastes, with a
 * delegate that records what it is asked to do. A test hands validateDrop a drag number, a
 * pasteboard and a source; the delegate decodes the identifiers and may redirect the drop, and
 * acceptDrop then passes that drop on to performDrop. The delegate's records pile up over a test,
 * so checks look at the last entry or at the whole list. The last two tests cover the selection
 * helpers and the identifier text, which need no drop.
 */
#include "ZRFoundation/views/outline/ZROutlineViewPasteboardHandler.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

const QString identifiersType = u("application/x-tomely-test-identifiers");
const QString otherType = u("application/x-tomely-test-other");

// Items named by identifiers; a drop is accepted when its identifiers are
// all known, and lands where `retarget` says when set.
class Delegate : public ZROutlineViewPasteboardHandlerDelegate {
public:
    QTreeView* view = nullptr;
    // Only names in this list survive decoding. The model's items are named A, A1 and so on, so a
    // test that copies real items has to put their names here first.
    QStringList known{u("a"), u("b"), u("c")};
    bool encodeNothing = false;
    std::function<void(ZROutlineViewDrop&)> retarget;
    int decodes = 0;
    QStringList performed;
    QList<unsigned> kinds;
    QList<QModelIndex> targets;
    QList<qint64> indexes;
    QList<std::array<bool, 4>> sources;

    QStringList supportedPasteboardTypes() override { return {identifiersType, otherType}; }
    QHash<QString, QByteArray> encodeItemsInSupportedPasteboardTypes(const QModelIndexList& items) override
    {
        if (encodeNothing)
            return {};
        QStringList names;
        for (const QModelIndex& item : items)
            names << item.data().toString();
        return {{identifiersType, zr::outline::encodeIdentifiers(names)}};
    }
    std::optional<QVariantList> decodeItemsForPasteboardType(const QString&, const QByteArray& data) override
    {
        ++decodes;
        // No value means the bytes could not be read; an empty list means they were read but held
        // no known name. validateDrop refuses both.
        const auto identifiers = zr::outline::decodeIdentifiers(data);
        if (!identifiers)
            return std::nullopt;
        QVariantList items;
        for (const QString& identifier : *identifiers)
            if (known.contains(identifier))
                items << identifier;
        return items;
    }
    bool validateDrop(ZROutlineViewDrop& drop) override
    {
        const auto items = drop.itemsForPasteboardType(identifiersType);
        if (!items || items->isEmpty())
            return false;
        // Asks for the same type a second time within one validation. The tests that expect a
        // single decode hold only if the drop answers this from the result it kept.
        drop.itemsForPasteboardType(identifiersType);
        drop.setValidatedItems(*items);
        drop.setDragOperation(ZRDragOperationMove);
        if (retarget)
            retarget(drop);
        return true;
    }
    bool performDrop(ZROutlineViewDrop& drop) override
    {
        for (const QVariant& item : drop.validatedItems())
            performed << item.toString();
        kinds << drop.kind();
        targets << drop.targetItem();
        indexes << drop.dropIndex();
        sources << std::array<bool, 4>{drop.dragSourceIsAnotherApplication(), drop.dragSourceIsAnotherWindow(),
            drop.dragSourceIsAnotherView(), drop.dragSourceIsSameView()};
        return true;
    }
    QTreeView* outlineView() const override { return view; }
    void setOutlineView(QTreeView* outline) override { view = outline; }
};

class OutlineViewPasteboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A (with A1, A2, A3) and B.
        auto* a = new QStandardItem(u("A"));
        for (const QString& name : {u("A1"), u("A2"), u("A3")})
            a->appendRow(new QStandardItem(name));
        model.appendRow(a);
        model.appendRow(new QStandardItem(u("B")));
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.resize(300, 300);
        delegate.setOutlineView(&view);
    }
    QModelIndex item(const QString& name)
    {
        // The names in the model are unique, so the first match is the only one. An unknown name
        // gives an invalid index, which elsewhere in these tests means the root.
        const auto found = model.findItems(name, Qt::MatchRecursive | Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first()->index();
    }
    std::unique_ptr<QMimeData> data(const QStringList& identifiers)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(identifiersType, zr::outline::encodeIdentifiers(identifiers));
        return mime;
    }

    // Order matters: the handler takes the delegate's address when it is built, so the delegate
    // stands before it, and destruction runs in reverse, which takes the handler away first and
    // the model last.
    QStandardItemModel model;
    QTreeView view;
    Delegate delegate;
    ZROutlineViewPasteboardHandler handler{&delegate};
};

TEST_F(OutlineViewPasteboard, OneDragDecodesEachTypeOnceAndANewDragDecodesAgain)
{
    const auto pasteboard = data({u("a"), u("b")});
    // Three validations with two requests in each make six requests for the type under drag number
    // 7, and one decode has to serve them all.
    for (int validation = 0; validation < 3; ++validation)
        EXPECT_EQ(handler.validateDrop({7, pasteboard.get(), &view}, item(u("A")), validation), ZRDragOperationMove);
    EXPECT_EQ(delegate.decodes, 1);
    // Pasteboard, source and item stay the same; the new number alone marks a new drag and ends
    // the use of the kept result.
    handler.validateDrop({8, pasteboard.get(), &view}, item(u("A")), -1);
    EXPECT_EQ(delegate.decodes, 2);
}

TEST_F(OutlineViewPasteboard, TheDelegateMovesTheDropAndTheOutlineShowsItWhereItLands)
{
    // The drag is offered at position 2 under A and sent to B with index -1, which means on the
    // item itself and not between its children. The handler has to report the redirected place,
    // and the delegate has to get it again on accept.
    delegate.retarget = [this](ZROutlineViewDrop& drop) {
        drop.setTargetItem(item(u("B")));
        drop.setDropIndex(-1);
    };
    const auto pasteboard = data({u("c")});
    EXPECT_EQ(handler.validateDrop({1, pasteboard.get(), &view}, item(u("A")), 2), ZRDragOperationMove);
    EXPECT_EQ(handler.shownDropItem(), item(u("B")));
    EXPECT_EQ(handler.shownDropIndex(), -1);
    EXPECT_TRUE(handler.acceptDrop());
    EXPECT_EQ(delegate.targets, QList<QModelIndex>{item(u("B"))});
    EXPECT_EQ(delegate.performed, QStringList{u("c")});
    EXPECT_FALSE(handler.currentDrop()) << "accepting discards the drop";
    EXPECT_FALSE(handler.acceptDrop()) << "a second accept has no drop to carry out";
}

TEST_F(OutlineViewPasteboard, AnAcceptWithoutValidationChangesNothing)
{
    EXPECT_FALSE(handler.acceptDrop());
    EXPECT_TRUE(delegate.performed.isEmpty());
}

TEST_F(OutlineViewPasteboard, HostileDragDataIsRefusedWithoutAChange)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int expectedDecodes;
    };
    QByteArray tooMany;
    for (int line = 0; line <= zr::outline::maximumIdentifiers; ++line)
        tooMany += "a\n";
    // Oversized and empty data are turned away before the decoder is called, hence 0 decodes. The
    // others reach it once and either fail there or come out with no known name.
    const QList<Case> cases{
        {"larger than the limit", QByteArray(ZROutlineViewDrop::maximumPasteboardDataSize + 1, 'a'), 0},
        {"more identifiers than the limit", tooMany, 1},
        {"not UTF-8", QByteArray("\xff\xfe\xfa", 3), 1},
        {"only unknown identifiers", QByteArray("zz\nyy\n"), 1},
        {"empty", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        Delegate fresh;
        fresh.setOutlineView(&view);
        ZROutlineViewPasteboardHandler own(&fresh);
        QMimeData pasteboard;
        pasteboard.setData(identifiersType, c.bytes);
        EXPECT_EQ(own.validateDrop({1, &pasteboard, nullptr}, QModelIndex(), 0), ZRDragOperationNone) << c.what;
        EXPECT_EQ(fresh.decodes, c.expectedDecodes) << c.what;
        EXPECT_FALSE(own.acceptDrop()) << c.what;
        EXPECT_TRUE(fresh.performed.isEmpty()) << c.what;
    }
}

TEST_F(OutlineViewPasteboard, UnknownIdentifiersAreSkippedAndTheKnownOnesDropped)
{
    const auto pasteboard = data({u("zz"), u("b"), u("qq"), u("a")});
    ASSERT_EQ(handler.validateDrop({3, pasteboard.get(), nullptr}, QModelIndex(), 1), ZRDragOperationMove);
    ASSERT_TRUE(handler.acceptDrop());
    EXPECT_EQ(delegate.performed, (QStringList{u("b"), u("a")}));
}

TEST_F(OutlineViewPasteboard, WritingItemsTheDelegateDoesNotEncodeLeavesThePasteboardAlone)
{
    QMimeData pasteboard;
    pasteboard.setText(u("kept"));
    delegate.encodeNothing = true;
    EXPECT_FALSE(handler.writeItemsToPasteboard({item(u("A"))}, pasteboard));
    EXPECT_EQ(pasteboard.text(), u("kept"));
    delegate.encodeNothing = false;
    EXPECT_TRUE(handler.writeItemsToPasteboard({item(u("A")), item(u("B"))}, pasteboard));
    EXPECT_EQ(zr::outline::decodeIdentifiers(pasteboard.data(identifiersType)), (QStringList{u("A"), u("B")}));
}

TEST_F(OutlineViewPasteboard, CopyThenPasteDropsOnTheSelectedItemAsAPasteFromAnotherApplication)
{
    delegate.known = {u("A1"), u("B")};
    zr::outline::selectItem(view, item(u("B")));
    handler.copy();
    view.clearSelection();
    // Clearing the selection can leave a current item behind, so that goes too; the paste must
    // find no item to land on.
    view.setCurrentIndex(QModelIndex());
    view.selectionModel()->clearCurrentIndex();
    handler.paste();
    ASSERT_EQ(delegate.performed, QStringList{u("B")});
    EXPECT_EQ(delegate.kinds, QList<unsigned>{1u});
    EXPECT_EQ(delegate.targets, QList<QModelIndex>{QModelIndex()}) << "no selection: the root";
    EXPECT_EQ(delegate.indexes, QList<qint64>{-1});
    // Another application, another window, another view, same view.
    EXPECT_EQ(delegate.sources.first(), (std::array<bool, 4>{true, true, true, false}));
    EXPECT_FALSE(handler.currentDrop()) << "a paste is not kept as the drag's drop";

    // A2 has no row while A is collapsed and could not be selected. The copied B is still there to
    // paste, now onto A2.
    view.expandAll();
    zr::outline::selectItem(view, item(u("A2")));
    handler.paste();
    EXPECT_EQ(delegate.targets.last(), item(u("A2")));
}

TEST_F(OutlineViewPasteboard, TheSourceTestsTellThisViewFromOthersAndOtherWindows)
{
    QWidget otherWindow;
    // The view has no parent, so view.window() is the view itself and this widget is its child. It
    // still counts as another view in the same window, while the viewport, also a child, counts as
    // the view.
    QWidget sibling(view.window());
    const auto pasteboard = data({u("a")});
    struct Case {
        QObject* source;
        std::array<bool, 4> expected;
    };
    const QList<Case> cases{
        {&view, {false, false, false, true}},
        {view.viewport(), {false, false, false, true}},
        {&sibling, {false, false, true, false}},
        {&otherWindow, {false, true, true, false}},
        {nullptr, {true, true, true, false}},
    };
    // Drag numbers 10 to 14 make each case a drag of its own, and the accept is needed because
    // only performDrop records the source flags.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(handler.validateDrop({qint64(10 + i), pasteboard.get(), cases[i].source}, QModelIndex(), 0),
            ZRDragOperationMove);
        ASSERT_TRUE(handler.acceptDrop());
        EXPECT_EQ(delegate.sources.last(), cases[i].expected) << i;
    }
}

TEST_F(OutlineViewPasteboard, DragEventsOverTheViewRunThroughTheDelegate)
{
    handler.setUpPasteboardHandling();
    view.show();
    const auto pasteboard = data({u("a")});
    // visualRect answers in viewport coordinates, the ones the events sent to the viewport use.
    // The middle of the row hits the item itself, which is why the drop arrives with index -1.
    const QPoint overB = view.visualRect(item(u("B"))).center();
    QDragEnterEvent enter(overB, Qt::MoveAction | Qt::CopyAction, pasteboard.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDragMoveEvent move(overB, Qt::MoveAction | Qt::CopyAction, pasteboard.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(handler.shownDropItem(), item(u("B")));
    EXPECT_EQ(delegate.decodes, 1) << "one drag, one decoding";
    QDropEvent drop(overB, Qt::MoveAction | Qt::CopyAction, pasteboard.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(delegate.performed, QStringList{u("a")});
    EXPECT_EQ(delegate.targets, QList<QModelIndex>{item(u("B"))});
    EXPECT_EQ(delegate.indexes, QList<qint64>{-1});
}

TEST_F(OutlineViewPasteboard, ItemsAreSelectedOnlyWhenTheyHaveARow)
{
    view.collapseAll();
    zr::outline::selectItem(view, item(u("B")));
    EXPECT_EQ(zr::outline::selectedItem(view), item(u("B")));
    // The request for an item without a row also ends the selection of B instead of leaving it in
    // place.
    zr::outline::selectItem(view, item(u("A2")));
    EXPECT_FALSE(zr::outline::selectedItem(view).isValid()) << "A2 is collapsed away";
    EXPECT_TRUE(zr::outline::selectedItems(view).isEmpty());

    view.expandAll();
    // False replaces the selection and true, further down, adds to it. The items go in as B, A1
    // and come out as A1, B.
    zr::outline::selectItems(view, {item(u("B")), item(u("A1"))}, false);
    EXPECT_EQ(zr::outline::selectedItems(view), (QModelIndexList{item(u("A1")), item(u("B"))})) << "in row order";
    zr::outline::selectItem(view, item(u("A3")), true);
    EXPECT_EQ(zr::outline::allSelectedItems(view), (QModelIndexList{item(u("A1")), item(u("A3")), item(u("B"))}));
    zr::outline::selectItem(view, item(u("A")), false);
    EXPECT_EQ(zr::outline::selectedItems(view), QModelIndexList{item(u("A"))});
}

TEST(OutlineViewIdentifiers, DecodingIsBoundedAndSkipsEmptyLines)
{
    struct Case {
        QByteArray data;
        std::optional<QStringList> expected;
    };
    // Blank lines are dropped and a carriage return or spaces around a name are trimmed, so the
    // first case gives a, b, c. A lone 0xC3 starts a two-byte character that is never completed,
    // which makes the data unreadable. The last case has one line more than the limit but a single
    // name, so it is names that are counted, not lines.
    const QList<Case> cases{
        {"a\n\nb\r\n c \n", QStringList{u("a"), u("b"), u("c")}},
        {"", QStringList{}},
        {QByteArray("caf\xc3\xa9\n"), QStringList{u("café")}},
        {QByteArray("\xc3\n"), std::nullopt},
        {QByteArray(zr::outline::maximumIdentifiers, '\n') + "x", QStringList{u("x")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::outline::decodeIdentifiers(c.data), c.expected) << c.data.left(20).toStdString();
    // An empty name is left out, and so is the one with a line break inside, which would read back
    // as two names.
    EXPECT_EQ(zr::outline::encodeIdentifiers({u("a"), u(""), u("b\nc"), u("d")}), QByteArray("a\nd\n"));
}

} // namespace
