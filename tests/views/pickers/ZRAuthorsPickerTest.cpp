/*
 * Tests the popover that picks the authors, editors, photographers or translators of one or more
 * publications. The fixture fills a library with papers, points the shared picker at them, and
 * then acts as a user would: toggling rows, dragging them, pressing Alt with the arrows or typing
 * a name. Results are read back from the authors controller, publication by publication, since the
 * picker shows one merged list while each publication keeps an order of its own. The picker is one
 * object shared by all these tests, so it has to be emptied after each of them.
 */
#include "ZRFoundation/views/pickers/ZRAuthorsPicker.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/controls/pickers/PickerTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// Update notifications naming the authors' keys, as publication titles.
class AuthorUpdates : public zr::test::pickers::UpdateRecorder {
public:
    // The keys are those of role 0, so a test that counts updates with this recorder should edit
    // authors and not another role.
    AuthorUpdates()
        : UpdateRecorder(ZRAuthorsPicker::allPropertyKeysForOrderedAuthorType(0))
    {
    }
};

class AuthorsPicker : public zr::test::menus::OpenLibraryStores {
protected:
    void SetUp() override
    {
        // The base class opens the library that the authors controller is then taken from, so it
        // has to go first.
        OpenLibraryStores::SetUp();
        anchor.resize(300, 30);
        anchor.show();
        authors = controllerOf<ZRAuthorsController>(library, ZRAuthorsController::controllerClassName);
        ASSERT_TRUE(authors);
    }
    // The shared picker outlives the test. It has to let go of its popover, search text, objects
    // and library before the base class tears the stores down, or the next test would start with
    // leftovers from this one.
    void TearDown() override
    {
        ZRAuthorsPicker& picker = *ZRAuthorsPicker::sharedAuthorsPicker();
        picker.closePopover();
        picker.searchField()->clear();
        picker.setObjects({});
        picker.setPersistentLibraryStoreCoordinator(nullptr);
        OpenLibraryStores::TearDown();
    }

    // Tests call this with names nobody has yet and count on getting an author back, and calling
    // it again with the same name must give the same one. A name that yields several people fails
    // the expectation, and one that yields nobody returns null.
    std::shared_ptr<ZRAuthor> person(const QString& name)
    {
        const auto found = authors->authorsForNames(name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
    // A paper with those people (names) in the role, in order.
    std::shared_ptr<ZRPublication> paperBy(const QString& title, const QStringList& names, quint32 role = 0)
    {
        auto made = paper(title);
        // Authors are added one at a time, so the order of the names becomes the order stored for
        // the role.
        for (const QString& name : names)
            publications->addAuthor(person(name), role, made);
        return made;
    }
    QStringList namesOf(const std::shared_ptr<ZRPublication>& publication, quint32 role = 0)
    {
        QStringList names;
        for (const auto& author : authors->authorsOfType(role, publication))
            names << author->lastName();
        return names;
    }
    // Meant for the picker's own lists, which hold general relatable objects. Every entry has to
    // be an author, because the result of the cast is used directly.
    static QStringList namesOf(const ZRRelatableObjectList& list)
    {
        QStringList names;
        for (const auto& object : list)
            names << std::dynamic_pointer_cast<ZRAuthor>(object)->lastName();
        return names;
    }
    // Opens the picker on the given publications. Their order matters, as the last one decides how
    // related authors are sorted. The outline is refreshed at once so that the rows can be read as
    // soon as this returns.
    ZRAuthorsPicker& pick(const ZRRelatableObjectList& edited, qint32 type = 0)
    {
        ZRAuthorsPicker& picker = *ZRAuthorsPicker::sharedAuthorsPicker();
        picker.setPersistentLibraryStoreCoordinator(library);
        picker.pickAuthorsOfType(type, edited, &anchor, ZRPopoverBelow, u("Authors"), {}, {});
        picker.refreshOutline();
        return picker;
    }
    // Each row comes as its title with a mark in front: "+" when all edited publications have the
    // person, "~" when just some do, "-" when none does.
    static QStringList rows(ZRAuthorsPicker& picker) { return zr::test::pickers::shownRows(picker); }
    static void click(ZRAuthorsPicker& picker, const QString& title)
    {
        const QModelIndex index = zr::test::pickers::rowTitled(picker, title);
        ASSERT_TRUE(index.isValid()) << title.toStdString();
        // The toggle acts on the outline's selection, so the row has to be selected first.
        zr::outline::selectItem(*picker.outlineView(), index);
        picker.toggleRelatedObject(picker.outlineView());
    }
    // A drag of the named rows from the picker's own outline, validated over
    // the item (or between rows at `index` with no item).
    unsigned dragOver(ZRAuthorsPicker& picker, const QStringList& dragged, const QString& onto, qint64 index,
        QObject* source = nullptr, qint64 number = 1)
    {
        // Rows are written to the pasteboard through the picker's own handler, as in a real drag.
        // An empty `onto` gives an invalid model index, meaning the root, with `index` as the gap
        // between rows. With a row as target, -1 means onto that row. Tests that drag more than
        // once pass a new number for each drag.
        QModelIndexList items;
        for (const QString& title : dragged)
            items << zr::test::pickers::rowTitled(picker, title);
        pasteboard = std::make_unique<QMimeData>();
        EXPECT_TRUE(picker.pasteboardHandler().writeItemsToPasteboard(items, *pasteboard));
        const QModelIndex target = onto.isEmpty() ? QModelIndex() : zr::test::pickers::rowTitled(picker, onto);
        return picker.pasteboardHandler().validateDrop(
            {number, pasteboard.get(), source ? source : picker.outlineView()}, target, index);
    }

    QWidget anchor;
    std::shared_ptr<ZRAuthorsController> authors;
    // Kept in the fixture because the drop is given a raw pointer to it and tests call acceptDrop
    // after dragOver has returned.
    std::unique_ptr<QMimeData> pasteboard;
};

// Roles run from 0 to 3. The rows for 4 and -1 check that numbers on either side of that range
// give empty answers.
TEST(AuthorsPickerKeys, RolesAnswerTheirFourKeysAndTitles)
{
    struct Case {
        qint64 type;
        QStringList keys;
        QString title, titles;
    } cases[] = {
        {0, {u("authors"), u("author_string"), u("full_author_string"), u("orderedAuthors")}, u("Author"), u("Authors")},
        {1, {u("editors"), u("editor_string"), u("full_editor_string"), u("orderedEditors")}, u("Editor"), u("Editors")},
        {2, {u("photographers"), u("photographer_string"), u("full_photographer_string"), u("orderedPhotographers")},
            u("Photographer"), u("Photographers")},
        {3, {u("translators"), u("translator_string"), u("full_translator_string"), u("orderedTranslators")},
            u("Translator"), u("Translators")},
        {4, {}, {}, {}},
        {-1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRAuthorsPicker::allPropertyKeysForOrderedAuthorType(c.type), c.keys) << c.type;
        // QList::value returns an empty string when the list has no such entry, so the rows
        // without keys need no special case.
        EXPECT_EQ(ZRAuthorsPicker::authorsPropertyKeyForOrderedAuthorType(c.type), c.keys.value(0)) << c.type;
        EXPECT_EQ(ZRAuthorsPicker::fullAuthorStringPropertyKeyForOrderedAuthorType(c.type), c.keys.value(2)) << c.type;
        EXPECT_EQ(ZRAuthorsPicker::humanReadableAuthorTypeTitleForOrderedAuthorType(c.type, false), c.title) << c.type;
        EXPECT_EQ(ZRAuthorsPicker::humanReadableAuthorTypeTitleForOrderedAuthorType(c.type, true), c.titles) << c.type;
    }
    EXPECT_EQ(ZRAuthorsPicker::orderedAuthorTypeForPropertyKey(u("full_editor_string")), 1);
    EXPECT_EQ(ZRAuthorsPicker::orderedAuthorTypeForPropertyKey(u("orderedTranslators")), 3);
    EXPECT_EQ(ZRAuthorsPicker::orderedAuthorTypeForPropertyKey(u("photographers")), 2);
    // A key that belongs to no role answers 0, the same as an author key. The caller can't tell
    // the two apart from the result.
    EXPECT_EQ(ZRAuthorsPicker::orderedAuthorTypeForPropertyKey(u("title")), 0);
}

TEST(AuthorsPickerKeys, UUIDArchiveRoundTripsAndRefusesOtherData)
{
    const QStringList uuids{u("A-1"), u("B-2"), u("C-3")};
    const QByteArray archive = ZRAuthorsPicker::archiveAuthorUUIDs(uuids);
    EXPECT_EQ(ZRAuthorsPicker::unarchiveAuthorUUIDs(archive), uuids);
    // An archive of no authors is still an archive: it gives an empty list, whereas the refused
    // data below gives no value at all.
    EXPECT_EQ(ZRAuthorsPicker::unarchiveAuthorUUIDs(ZRAuthorsPicker::archiveAuthorUUIDs({})), QStringList());
    struct Case {
        const char* what;
        QByteArray data;
    } refused[] = {
        {"empty", QByteArray()},
        {"truncated", archive.left(archive.size() / 2)},
        {"not a property list", QByteArray("uuid-1\nuuid-2\n")},
        {"a plain array", ZRPropertyList::write(QVariantList{u("A-1")}, ZRPropertyList::Format::Binary)},
        {"too large", QByteArray(ZROutlineViewDrop::maximumPasteboardDataSize + 1, 'x')},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(ZRAuthorsPicker::unarchiveAuthorUUIDs(c.data)) << c.what;
}

TEST_F(AuthorsPicker, RelatedAuthorsAreTheLastPublicationsInOrderThenTheOthersAlphabetically)
{
    // Dunn is on no paper and so must show up among the unrelated rows.
    person(u("Dunn"));
    const auto other = paperBy(u("Other"), {u("Cole"), u("Baker")});
    const auto third = paperBy(u("Third"), {u("Cole"), u("Ames")});
    const auto last = paperBy(u("Last"), {u("Eyre"), u("Baker")});
    ZRAuthorsPicker& picker = pick({other, third, last});
    // The last paper gives Eyre and Baker in its own order. Cole and Ames are left over from the
    // other two and follow alphabetically. Baker is on two papers but is listed once.
    EXPECT_EQ(namesOf(picker.allCurrentlyRelatedObjects()), (QStringList{u("Eyre"), u("Baker"), u("Ames"), u("Cole")}));
    // Nobody is on all three papers, so every related row is marked as partial: Cole, for one, is
    // on Other and Third but not on Last.
    EXPECT_EQ(rows(picker), (QStringList{u("~Eyre"), u("~Baker"), u("~Ames"), u("~Cole"), u("-Dunn")}));
    // With nothing edited there is nobody related, and the earlier selection must not linger in
    // the shared picker.
    EXPECT_TRUE(namesOf(pick({}).allCurrentlyRelatedObjects()).isEmpty());
}

TEST_F(AuthorsPicker, TogglingChangesEachPublicationsOwnList)
{
    person(u("Dunn"));
    const auto first = paperBy(u("First"), {u("Ames"), u("Baker")});
    const auto second = paperBy(u("Second"), {u("Baker"), u("Cole")});
    ZRAuthorsPicker& picker = pick({first, second});
    AuthorUpdates updates;
    // Dunn is on neither paper and is appended to the end of both lists.
    click(picker, u("Dunn"));
    EXPECT_EQ(namesOf(first), (QStringList{u("Ames"), u("Baker"), u("Dunn")}));
    EXPECT_EQ(namesOf(second), (QStringList{u("Baker"), u("Cole"), u("Dunn")}));
    EXPECT_EQ(updates.delivered(), (QStringList{u("First"), u("Second")})) << "one update per publication";
    // Baker is on both papers, so this click takes the name off both and leaves the others in
    // their order.
    click(picker, u("Baker"));
    EXPECT_EQ(namesOf(first), (QStringList{u("Ames"), u("Dunn")}));
    EXPECT_EQ(namesOf(second), (QStringList{u("Cole"), u("Dunn")}));
    click(picker, u("Ames")); // on one of them only: added to the other
    // The first paper already had Ames and must not get a duplicate or a new order. In the second,
    // Ames goes to the end.
    EXPECT_EQ(namesOf(first), (QStringList{u("Ames"), u("Dunn")}));
    EXPECT_EQ(namesOf(second), (QStringList{u("Cole"), u("Dunn"), u("Ames")}));
}

TEST_F(AuthorsPicker, EditorsAreEditedWithoutTouchingAuthors)
{
    const auto book = paperBy(u("Book"), {u("Ames")});
    publications->addAuthor(person(u("Baker")), 1, book);
    ZRAuthorsPicker& picker = pick({book}, 1);
    // Marks depend on the role being edited: Ames is an author of the book but not an editor, and
    // so counts as unrelated here.
    EXPECT_EQ(rows(picker), (QStringList{u("+Baker"), u("-Ames")}));
    click(picker, u("Ames"));
    EXPECT_EQ(namesOf(book, 1), (QStringList{u("Baker"), u("Ames")}));
    // The same person may hold two roles on one publication, and adding one leaves the list of the
    // other as it was.
    EXPECT_EQ(namesOf(book, 0), (QStringList{u("Ames")}));
}

TEST_F(AuthorsPicker, DraggingReordersOnlyEachPublicationsOwnAuthors)
{
    const auto other = paperBy(u("Other"), {u("Baker"), u("Cole")});
    const auto last = paperBy(u("Last"), {u("Ames"), u("Baker")});
    ZRAuthorsPicker& picker = pick({other, last});
    ASSERT_EQ(rows(picker), (QStringList{u("~Ames"), u("+Baker"), u("~Cole")}));
    AuthorUpdates updates;
    // Dropping Cole on Ames asks for the order Cole, Ames, Baker. Other has just Baker and Cole,
    // so it becomes Cole, Baker.
    ASSERT_EQ(dragOver(picker, {u("Cole")}, u("Ames"), -1), ZRDragOperationMove);
    EXPECT_EQ(picker.pasteboardHandler().currentDrop()->dropIndex(), 0) << "a drop onto a row goes before it";
    ASSERT_TRUE(picker.pasteboardHandler().acceptDrop());
    EXPECT_EQ(namesOf(last), (QStringList{u("Ames"), u("Baker")})) << "has no Cole: its order stands";
    EXPECT_EQ(namesOf(other), (QStringList{u("Cole"), u("Baker")}));
    // A paper whose order stays the same sends no update.
    EXPECT_EQ(updates.delivered(), QStringList{u("Other")});
    // The rows look as before, since they are built from the last paper's order followed by the
    // rest. The change shows only in Other's own list.
    EXPECT_EQ(rows(picker), (QStringList{u("~Ames"), u("+Baker"), u("~Cole")}));

    // Ames now goes behind Cole, which makes the merged order Baker, Cole, Ames. Last follows it
    // and becomes Baker, Ames. Other doesn't have Ames and keeps Cole, Baker, even though the
    // merged order names Baker first: a paper without the dragged author isn't reordered.
    ASSERT_EQ(dragOver(picker, {u("Ames")}, QString(), 3, nullptr, 2), ZRDragOperationMove) << "to the end";
    ASSERT_TRUE(picker.pasteboardHandler().acceptDrop());
    EXPECT_EQ(namesOf(last), (QStringList{u("Baker"), u("Ames")}));
    EXPECT_EQ(namesOf(other), (QStringList{u("Cole"), u("Baker")}));
}

TEST_F(AuthorsPicker, DropsFromElsewhereOrBelowUnrelatedRowsAreRefused)
{
    person(u("Dunn"));
    person(u("Eyre"));
    const auto last = paperBy(u("Last"), {u("Ames"), u("Baker")});
    ZRAuthorsPicker& picker = pick({last});
    ASSERT_EQ(rows(picker), (QStringList{u("+Ames"), u("+Baker"), u("-Dunn"), u("-Eyre")}));
    // Stands in for a foreign drag source. Rows may be dropped only when the drag began in the
    // picker's own outline.
    QWidget elsewhere;
    struct Case {
        const char* what;
        QString onto;
        qint64 index;
        QObject* source;
        unsigned expected;
    } cases[] = {
        {"from another view", u("Ames"), -1, &elsewhere, ZRDragOperationNone},
        {"onto an unrelated author", u("Dunn"), -1, nullptr, ZRDragOperationNone},
        {"below an unrelated row", QString(), 4, nullptr, ZRDragOperationNone},
        {"past the last row", QString(), 5, nullptr, ZRDragOperationNone},
        {"inside an item", u("Ames"), 0, nullptr, ZRDragOperationNone},
        {"at the top", QString(), 0, nullptr, ZRDragOperationMove},
        {"below the last related row", QString(), 2, nullptr, ZRDragOperationMove},
    };
    // Raised before each use, so the seven cases run as separate drags numbered 11 to 17.
    qint64 number = 10;
    for (const Case& c : cases)
        EXPECT_EQ(dragOver(picker, {u("Baker")}, c.onto, c.index, c.source, ++number), c.expected) << c.what;
}

TEST_F(AuthorsPicker, DecodingSkipsAuthorsThatNoLongerExist)
{
    const auto ames = person(u("Ames"));
    const auto baker = person(u("Baker"));
    // Decoding looks the uuids up in the library and doesn't need any publication to be edited.
    ZRAuthorsPicker& picker = pick({});
    const auto decoded = picker.decodeItemsForPasteboardType(ZRAuthorsPicker::authorUUIDArrayPasteboardType,
        ZRAuthorsPicker::archiveAuthorUUIDs({baker->uuid(), u("00000000-GONE"), ames->uuid()}));
    ASSERT_TRUE(decoded);
    ZRRelatableObjectList found;
    for (const QVariant& item : *decoded)
        found << item.value<ZRRelatableObject>();
    // The two that exist keep the order of the archive, Baker before Ames, and the unknown uuid
    // between them is dropped without failing the whole drop.
    EXPECT_EQ(namesOf(found), (QStringList{u("Baker"), u("Ames")}));
    // A pasteboard type the picker doesn't handle gives no value, as opposed to an empty list.
    EXPECT_FALSE(picker.decodeItemsForPasteboardType(u("public.utf8-plain-text"), QByteArray("x")));
}

TEST_F(AuthorsPicker, AltArrowsMoveTheSelectedAuthor)
{
    const auto last = paperBy(u("Last"), {u("Ames"), u("Baker"), u("Cole")});
    ZRAuthorsPicker& picker = pick({last});
    EXPECT_TRUE(picker.outlineView()->dragEnabled() && picker.outlineView()->viewport()->acceptDrops())
        << "rows can be dragged within the outline as well";
    // Cole is selected once and then moved several times, so the selection has to travel with the
    // author. If it stayed on the row number, the second key press would move somebody else.
    zr::outline::selectItem(*picker.outlineView(), zr::test::pickers::rowTitled(picker, u("Cole")));
    QTest::keyClick(picker.outlineView(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(namesOf(last), (QStringList{u("Ames"), u("Cole"), u("Baker")}));
    // The first of these two puts Cole at the top. The second has nowhere to go and must neither
    // wrap round nor change the list.
    QTest::keyClick(picker.outlineView(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(picker.outlineView(), Qt::Key_Up, Qt::AltModifier); // already first
    EXPECT_EQ(namesOf(last), (QStringList{u("Cole"), u("Ames"), u("Baker")}));
    QTest::keyClick(picker.outlineView(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(namesOf(last), (QStringList{u("Ames"), u("Cole"), u("Baker")}));
    QTest::keyClick(picker.outlineView(), Qt::Key_Down); // without Alt: only the selection moves
    EXPECT_EQ(namesOf(last), (QStringList{u("Ames"), u("Cole"), u("Baker")}));
}

TEST_F(AuthorsPicker, TypedNamesBecomeAuthorsOfEveryPublication)
{
    const auto first = paperBy(u("First"), {u("Ames")});
    const auto second = paperBy(u("Second"), {});
    ZRAuthorsPicker& picker = pick({first, second});
    picker.searchField()->setText(u("Baker"));
    EXPECT_EQ(rows(picker), QStringList{u("~Ames")}) << "nobody of that name yet; the related stay listed";
    // Nobody matches the typed name, so an author is made and appended to both papers, including
    // the one that had no authors.
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    EXPECT_EQ(namesOf(first), (QStringList{u("Ames"), u("Baker")}));
    EXPECT_EQ(namesOf(second), (QStringList{u("Baker")}));
    // The typed text matches the author made above when case is ignored. No second author appears;
    // instead the existing one is toggled, and as both papers have Baker, both lose the name.
    picker.searchField()->setText(u("bAKER")); // exact match, ignoring case: taken away again
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    EXPECT_EQ(namesOf(first), (QStringList{u("Ames")}));
    EXPECT_TRUE(namesOf(second).isEmpty());
}

TEST_F(AuthorsPicker, AnAuthorWithoutAStandardNameIsUnnamed)
{
    // The new author is saved without any name being set, so there is no standard name to use as a
    // title.
    const auto nameless = authors->newAuthorOfType(0, false);
    ASSERT_TRUE(nameless->save());
    ZRAuthorsPicker& picker = pick({});
    EXPECT_EQ(picker.titleForRelatableObject(nameless), u("Unnamed author"));
    // Each call to person finds the same Ames, which lets the title be compared with the author's
    // own standard name.
    EXPECT_EQ(picker.titleForRelatableObject(person(u("Ames"))), person(u("Ames"))->standard_name());
}

} // namespace
