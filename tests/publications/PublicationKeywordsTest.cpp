/*
 * Runs the controller's keyword operations on publications: adding, moving, replacing and
 * removing, for tags and for record keywords. The fixture gives each test one new publication and
 * four keywords that no publication carries yet. Tests change the lists through the controller and
 * read them back through a helper that also compares the returned items with the stored rows.
 * Positions are written as "name@priority", and because the items come back by name, only the
 * number shows where a keyword stands.
 */
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"

namespace zr::test::publications {
namespace {

// The two kinds are separate lists on one publication, and the same keyword may stand in both at
// once.
constexpr qint64 tagType = ZRKeywordsController::tagItemType;
constexpr qint64 keywordType = ZRKeywordsController::repositoryItemType;

class Keywords : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the store it prepares is handed to the keywords
        // controller below.
        PublicationsLibrary::SetUp();
        keywords = zr::test::controllers::controllerOf<ZRKeywordsController>(
            store, ZRKeywordsController::controllerClassName);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a
        // null controller or without its terms.
        ASSERT_TRUE(keywords);
        work = publication();
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
            terms.append(keywords->keywordWithName(QString::fromLatin1(name)));
    }

    // The first n terms appended as tags.
    void appendTags(qsizetype n, const std::shared_ptr<ZRPublication>& target)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
        // shorter list.
        for (qsizetype i = 0; i < n; ++i)
            ASSERT_TRUE(controller->addKeyword(terms.at(i), tagType, target));
    }

    // "<name>@<priority>" for each item of the type, in item order, checked
    // against the stored rows.
    QStringList items(qint64 type, const std::shared_ptr<ZRPublication>& target)
    {
        QStringList out;
        for (const auto& item : controller->keywordItemsOfType(type, target)) {
            out.append(QStringLiteral("%1@%2").arg(item->keyword()->name()).arg(item->priority()));
            // The row is read by its uuid next to the object, so a renumbering that changed only
            // the object, or only the row, shows up here.
            EXPECT_EQ(number(QStringLiteral("SELECT priority FROM KeywordItem WHERE uuid = ?"), {item->uuid()}),
                item->priority());
        }
        // The count catches rows that the controller does not return, such as a leftover item
        // after a removal.
        EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM KeywordItem WHERE object_id = ? AND type = ?"),
                      {target->uuid(), type}),
            out.size());
        return out;
    }

    // Kept next to the publications controller so that tests can look up keywords without going
    // through a publication.
    std::shared_ptr<ZRKeywordsController> keywords;
    std::shared_ptr<ZRPublication> work;
    // In the order Alpha, Beta, Gamma, Delta, so index 3 is the one left over when a test appends
    // three tags.
    QList<std::shared_ptr<ZRKeyword>> terms;
};

TEST_F(Keywords, InsertingAtTheFrontMovesTheOthersUpAndKeepsTheTagStringCurrent)
{
    appendTags(2, work);
    ASSERT_TRUE(controller->addKeyword(terms.at(2), tagType, work, 0));
    // Alpha and Beta start at 0 and 1. Gamma goes in at 0 and pushes them to 1 and 2, yet it is
    // listed last because the items are ordered by name.
    EXPECT_EQ(items(tagType, work), (QStringList{"Alpha@1", "Beta@2", "Gamma@0"}));
    // Only the number of names in the stored string is checked, not their order.
    EXPECT_EQ(column(work, QStringLiteral("tag_string")).toString().split(QStringLiteral(", ")).size(), 3);
    EXPECT_EQ(controller->keywordsOfType(tagType, work).size(), 3);
}

TEST_F(Keywords, AppendingCountsTheKeywordsOfBothKindsAndLeavesTheOtherListAlone)
{
    ASSERT_TRUE(controller->addKeyword(terms.at(0), keywordType, work));
    ASSERT_TRUE(controller->addKeyword(terms.at(1), keywordType, work));
    ASSERT_TRUE(controller->addKeyword(terms.at(2), tagType, work));
    // A position for an appended keyword comes from the number of items of both kinds. Two record
    // keywords are there already, so the first tag gets 2 and not 0.
    EXPECT_EQ(items(tagType, work), QStringList{"Gamma@2"});
    EXPECT_EQ(items(keywordType, work), (QStringList{"Alpha@0", "Beta@1"}));
    EXPECT_EQ(column(work, QStringLiteral("keyword_string")).toString(), QStringLiteral("Alpha, Beta"));
}

TEST_F(Keywords, AddingAKeywordTwiceIsRefusedLoggedAndAnnouncedOnce)
{
    // The recorder has to exist before the first addition, or that announcement would be missed.
    const zr::test::controllers::AnnouncementRecorder recorder(
        {zr::notificationNameForModelType(ZRModelTypeKeywordItem, QStringLiteral("add"))});
    const auto first = controller->addKeyword(terms.at(0), tagType, work);
    ASSERT_TRUE(first);
    {
        // The inner block ends the capture before the marker is added, so only the refused call
        // falls within it.
        const LogCapture log;
        EXPECT_FALSE(controller->addKeyword(terms.at(0), tagType, work));
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Publication already contains this keyword")));
    }
    // A later addition marks the end: a refused one would have been heard before it.
    const auto marker = controller->addKeyword(terms.at(1), tagType, work);
    ASSERT_TRUE(marker);
    const QString name = zr::notificationNameForModelType(ZRModelTypeKeywordItem, QStringLiteral("add"));
    // Exactly two announcements are expected, in the order of the additions, each made of the
    // notification name, a space and the uuid of the new item.
    EXPECT_EQ(recorder.waitFor(2), (QStringList{name + QLatin1Char(' ') + first->uuid(),
                                       name + QLatin1Char(' ') + marker->uuid()}));
    EXPECT_EQ(items(tagType, work), (QStringList{"Alpha@0", "Beta@1"}));
}

TEST_F(Keywords, RemovingClosesTheGapAndDeletesAKeywordNoPublicationCarries)
{
    appendTags(3, work);
    const auto other = publication();
    // Beta stays in use as another publication's record keyword.
    ASSERT_TRUE(controller->addKeyword(terms.at(1), keywordType, other));

    controller->removeKeyword(terms.at(1), tagType, work);
    // Beta stood at 1 between Alpha at 0 and Gamma at 2, so Gamma moves down to 1.
    EXPECT_EQ(items(tagType, work), (QStringList{"Alpha@0", "Gamma@1"}));
    // Use is counted over both kinds and all publications: the record keyword on the other
    // publication is enough to keep Beta.
    EXPECT_TRUE(exists(terms.at(1)));
    EXPECT_EQ(items(keywordType, other), QStringList{"Beta@0"});

    controller->removeKeyword(terms.at(0), tagType, work);
    EXPECT_EQ(items(tagType, work), QStringList{"Gamma@0"});
    // Alpha had no other item, so taking away its last one deletes the keyword as well.
    EXPECT_FALSE(exists(terms.at(0)));

    // A keyword not in the list changes nothing.
    controller->removeKeyword(terms.at(3), tagType, work);
    EXPECT_EQ(items(tagType, work), QStringList{"Gamma@0"});
    // Delta is carried by no publication and still survives: deletion follows from removing an
    // item, not from merely being unused.
    EXPECT_TRUE(exists(terms.at(3)));
}

TEST_F(Keywords, RemovingFromSeveralPublicationsKeepsTheKeywordUntilTheLastGoes)
{
    const auto other = publication();
    // The list form gives each publication its own item, and each one starts at position 0.
    controller->addKeyword(terms.at(0), tagType, ZRPublicationsController::PublicationList{work, other});
    EXPECT_EQ(items(tagType, work), QStringList{"Alpha@0"});
    EXPECT_EQ(items(tagType, other), QStringList{"Alpha@0"});
    controller->removeKeyword(terms.at(0), tagType, ZRPublicationsController::PublicationList{work});
    EXPECT_TRUE(exists(terms.at(0)));
    controller->removeKeyword(terms.at(0), tagType, ZRPublicationsController::PublicationList{other});
    EXPECT_FALSE(exists(terms.at(0)));
}

// One move in a list of Alpha, Beta and Gamma. The term is an index into the fixture's terms, so 3
// means Delta, which is not in the list.
struct MoveCase {
    qsizetype term;
    qint64 from;
    qint64 to;
    QStringList items;
};

class KeywordMoves : public Keywords, public ::testing::WithParamInterface<MoveCase> { };

TEST_P(KeywordMoves, AMoveRenumbersTheWholeListAndATargetOutsideItChangesNothing)
{
    appendTags(3, work);
    const MoveCase& c = GetParam();
    controller->moveKeyword(terms.at(c.term), tagType, work, c.from, c.to);
    // Item order stays by name: only the priorities say where each one is.
    EXPECT_EQ(items(tagType, work), c.items);
}

// Moving Alpha to 2 leaves Beta and Gamma to close up at 0 and 1 before Alpha takes 2. With three
// tags the valid targets are 0 to 2, so 3 and -1 both leave the list as it was.
INSTANTIATE_TEST_SUITE_P(Keywords, KeywordMoves,
    ::testing::Values(MoveCase{2, 2, 0, {"Alpha@1", "Beta@2", "Gamma@0"}},
        // The from-index is not consulted.
        MoveCase{2, 0, 0, {"Alpha@1", "Beta@2", "Gamma@0"}},
        MoveCase{0, 0, 2, {"Alpha@2", "Beta@0", "Gamma@1"}},
        MoveCase{0, 0, 3, {"Alpha@0", "Beta@1", "Gamma@2"}},
        MoveCase{1, 1, -1, {"Alpha@0", "Beta@1", "Gamma@2"}},
        // Not in the list.
        MoveCase{3, 0, 0, {"Alpha@0", "Beta@1", "Gamma@2"}}));

TEST_F(Keywords, ReplacingTheListLeavesOneItemPerKeywordAtPriorityZero)
{
    appendTags(2, work);
    ASSERT_TRUE(controller->addKeyword(terms.at(3), keywordType, work));
    // Gamma is given twice and must end up with one item. Alpha is not in the new list and goes,
    // and the order of the argument is not kept as positions.
    controller->setKeywords({terms.at(1), terms.at(2), terms.at(3), terms.at(2)}, tagType, work);
    EXPECT_EQ(items(tagType, work), (QStringList{"Beta@0", "Delta@0", "Gamma@0"}));
    // Delta was appended after two tags and so holds 2. Replacing the tags neither removes nor
    // renumbers the record keyword, though Delta is now a tag too.
    EXPECT_EQ(items(keywordType, work), QStringList{"Delta@2"});
    // Removing all keeps the keywords themselves.
    controller->removeAllKeywordsOfType(tagType, work);
    EXPECT_TRUE(items(tagType, work).isEmpty());
    // Beta is in no list any more but remains, unlike after removeKeyword, which deletes a keyword
    // with its last item.
    EXPECT_TRUE(exists(terms.at(1)));
    EXPECT_EQ(column(work, QStringLiteral("tag_string")).toString(), QString());
}

TEST_F(Keywords, RemovingAllTagsOfATemporaryPublicationTouchesOnlyItsTemporaryList)
{
    const auto draft = ZRPublicationsController::newTemporaryPublication();
    draft->setTempKeywordArray({ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("kept"), keywordType),
        ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("tag"), tagType)});
    // The whole table is counted, because a draft's keywords are dictionaries held on the object
    // and no stored item may be touched for them.
    const qint64 rows = number(QStringLiteral("SELECT COUNT(*) FROM KeywordItem"));
    controller->removeAllKeywordsOfType(tagType, draft);
    const QVariantList left = draft->tempKeywordArray();
    // Must be fatal, since first() may not be called on an empty list.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM KeywordItem")), rows);
}

TEST_F(Keywords, AddingByNameMakesTheKeywordInThePublicationsSubsection)
{
    work->setSubsection(QStringLiteral("group-7"));
    ASSERT_TRUE(work->save());
    const auto item = controller->addKeywordWithName(QStringLiteral("Epsilon"), tagType, work);
    ASSERT_TRUE(item);
    const auto made = keywords->existingKeywordWithName(QStringLiteral("Epsilon"), 0, QStringLiteral("group-7"));
    ASSERT_TRUE(made);
    // The item must point at the keyword found in the subsection, not at a second one of the same
    // name.
    EXPECT_EQ(item->keyword_id(), made->uuid());
    // The same name looked up without a subsection finds nothing, so the keyword was made in
    // group-7 alone.
    EXPECT_FALSE(keywords->existingKeywordWithName(QStringLiteral("Epsilon"), 0, QString()));

    // The plural forms: a name already present is skipped, the others appended.
    controller->addKeywordsWithNames({QStringLiteral("Epsilon"), QStringLiteral("Zeta")}, tagType, work);
    // The skipped name uses up no position: Zeta follows directly at 1.
    EXPECT_EQ(items(tagType, work), (QStringList{"Epsilon@0", "Zeta@1"}));
}

} // namespace
} // namespace zr::test::publications
