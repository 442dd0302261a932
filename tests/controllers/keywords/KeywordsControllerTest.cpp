/*
 * Checks the keywords controller against a real stored library. Tests get keywords through the
 * look-ups by name, file them under publications with link(), and compare the lists the controller
 * answers with expected names or with counts taken by SQL from the same store. Some tests change
 * rows by SQL behind the controller, then call a refresh or a delete to see its lists follow.
 * Others call resetObjectContext() and ask again, so the same answers must also come out of the
 * stored rows. Batch look-ups are measured against single look-ups made in a second library.
 */
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "tests/controllers/keywords/KeywordsTestSupport.h"

#include <gtest/gtest.h>

#include <future>

namespace zr::test::controllers {
namespace {

using KeywordsControllerTest = KeywordsFixture;

// Tags list by name as a reader sorts them: case does not split the
// alphabet (a plain comparison of the texts would put every capital first).
TEST_F(KeywordsControllerTest, AllTagsAreInAlphabeticalOrderWhateverTheCase)
{
    // Compared by character code these would come out as Alpha, Delta, Zeta, alpha two, beta,
    // gamma, so the set tells the two orders apart. It is stored in neither order, so an answer in
    // order of creation fails too.
    const QStringList stored{QStringLiteral("beta"), QStringLiteral("Zeta"), QStringLiteral("alpha two"),
        QStringLiteral("Alpha"), QStringLiteral("Delta"), QStringLiteral("gamma")};
    const auto work = publication();
    for (const QString& name : stored)
        link(keywords->keywordWithName(name), work, ZRKeywordsController::tagItemType);
    const QStringList expected{QStringLiteral("Alpha"), QStringLiteral("alpha two"), QStringLiteral("beta"),
        QStringLiteral("Delta"), QStringLiteral("gamma"), QStringLiteral("Zeta")};
    EXPECT_EQ(names(keywords->allTags()), expected);
    // The first answer may rest on what was noted as the links were saved. After the reset the
    // list has to be built from the store, and the order must not depend on which way it was made.
    keywords->resetObjectContext();
    EXPECT_EQ(names(keywords->allTags()), expected);
}

TEST_F(KeywordsControllerTest, IndexesAnswerTagsAndRepositoryKeywordsOfPublicationsAndKeywords)
{
    const auto biology = keywords->keywordWithName(QStringLiteral("Cell Biology"));
    const auto ecology = keywords->keywordWithName(QStringLiteral("ecology"));
    const auto loose = keywords->keywordWithName(QStringLiteral("Loose"));
    const auto first = publication();
    const auto second = publication();
    const auto third = publication();
    // Biology ends up with four tag rows for three publications, because the pair with first is
    // linked once more below. The checks that expect 3 therefore fail if rows are counted instead
    // of pairs.
    for (const auto& work : {first, second, third})
        link(biology, work, ZRKeywordsController::tagItemType);
    // One publication and keyword is one entry, whichever object says it.
    link(biology, first, ZRKeywordsController::tagItemType);
    // The same keyword and publication under the other type is an entry of its own: Cell Biology
    // is expected among the tags and among the repository keywords.
    link(biology, first, ZRKeywordsController::repositoryItemType);
    link(ecology, second, ZRKeywordsController::repositoryItemType);
    // Type 5 stands for a type the indexes do not cover. The row is saved, yet Loose must show up
    // in neither list, and asking for type 5 directly must answer nothing.
    link(loose, third, 5);

    // Run twice with the same expectations, before and after the context reset; the label in a
    // failure message tells which of the two states broke.
    const auto check = [&](const char* when) {
        // A whole name matches whatever its case and with a doubled space. The answer has an entry
        // per linked publication, 3 here, whereas allTags() and tagsContainingString() name the
        // keyword once.
        EXPECT_EQ(keywords->tagsWithName(QStringLiteral("CELL  biology")).size(), 3) << when;
        EXPECT_EQ(names(keywords->allTags()), QStringList{QStringLiteral("Cell Biology")}) << when;
        EXPECT_EQ(names(keywords->allRepositoryKeywords()),
            (QStringList{QStringLiteral("Cell Biology"), QStringLiteral("ecology")}))
            << when;
        EXPECT_EQ(names(keywords->tagsContainingString(QStringLiteral("BIO"))), QStringList{QStringLiteral("Cell Biology")})
            << when;
        // DISTINCT is needed for the comparison: the store holds four tag rows for biology, but
        // first appears in two of them.
        EXPECT_EQ(keywords->publicationsForKeyword(biology, ZRKeywordsController::tagItemType).size(),
            count(QStringLiteral("SELECT count(DISTINCT object_id) FROM KeywordItem WHERE keyword_id = ? AND type = 99"),
                {biology->uuid()}))
            << when;
        EXPECT_EQ(names(keywords->tagsForPublication(first)), QStringList{biology->name()}) << when;
        EXPECT_EQ(names(keywords->repositoryKeywordsForPublication(second)), QStringList{ecology->name()}) << when;
        EXPECT_TRUE(keywords->keywordItemsOfType(5, third).isEmpty()) << when;
        EXPECT_TRUE(keywords->publicationsForKeyword(loose, 5).isEmpty()) << when;
        // third carries the biology tag and the type 5 link to Loose, so a size of 1 shows that
        // the second link is not taken for a tag.
        EXPECT_TRUE(keywords->tagsForPublication(third).size() == 1 && keywords->repositoryKeywordsForPublication(third).isEmpty())
            << when;
    };
    check("kept current");
    keywords->resetObjectContext();
    check("loaded");

    // A prefix is matched more strictly than a whole name. "ce" finds the three links of Cell
    // Biology, while "Ce" finds none, so the caller has to pass lower case. An empty prefix or a
    // single letter answers nothing rather than everything.
    const std::vector<std::pair<QString, qsizetype>> prefixes{
        {QString(), 0}, {QStringLiteral("c"), 0}, {QStringLiteral("ce"), 3}, {QStringLiteral("Ce"), 0}};
    for (const auto& [prefix, found] : prefixes)
        EXPECT_EQ(keywords->tagsWithNamePrefix(prefix).size(), found) << prefix.toStdString();
}

TEST_F(KeywordsControllerTest, FindOrCreateIsOneKeywordPerCanonicalNameAndSubsection)
{
    // Eight threads ask for a name that does not exist yet. std::launch::async matters: with the
    // default policy the calls could be deferred and run one after another inside get(), and no
    // two would ever meet.
    std::vector<std::future<std::shared_ptr<ZRKeyword>>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return keywords->keywordWithName(QStringLiteral("Café")); }));
    QSet<QString> made;
    for (auto& caller : callers)
        made.insert(caller.get()->uuid());
    // Both checks are needed. One uuid shows that the callers agree on the keyword; one row shows
    // that no caller left a second keyword behind in the store.
    EXPECT_EQ(made.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword")), 1);

    // The subsection is part of a keyword's identity: the name matches Café once case and accent
    // are ignored, but "lab" makes it a different keyword.
    const auto inSection = keywords->keywordWithName(QStringLiteral("cafe"), 0, QStringLiteral("lab"));
    EXPECT_FALSE(made.contains(inSection->uuid()));
    struct Case {
        QString name;
        QString subsection;
        QString expected;
    };
    // The first two cases hit, by name alone and by name within "lab". The others miss, one for
    // its subsection and one for its name, and an empty expected uuid stands for no keyword.
    const std::vector<Case> cases{
        {QStringLiteral("CAFÉ"), QString(), *made.cbegin()},
        {QStringLiteral("Cafe"), QStringLiteral("lab"), inSection->uuid()},
        {QStringLiteral("Cafe"), QStringLiteral("other"), QString()},
        {QStringLiteral("Tea"), QString(), QString()},
    };
    for (const Case& c : cases) {
        // This look-up may answer null, so a miss is turned into an empty string before the
        // comparison and uuid() is not called on a null pointer.
        const auto found = keywords->existingKeywordWithName(c.name, 0, c.subsection);
        EXPECT_EQ(found ? found->uuid() : QString(), c.expected) << c.name.toStdString() << c.subsection.toStdString();
    }
}

TEST_F(KeywordsControllerTest, DeletingAKeywordTakesItsItemsOutOfTheStoreAndBothIndexes)
{
    const auto doomed = keywords->keywordWithName(QStringLiteral("Doomed"));
    const auto kept = keywords->keywordWithName(QStringLiteral("Kept"));
    const auto work = publication();
    // Linked under both types, so that the one deletion has an entry to remove from each index.
    // The kept tag on the same publication shows that its other links survive.
    link(doomed, work, ZRKeywordsController::tagItemType);
    link(doomed, work, ZRKeywordsController::repositoryItemType);
    link(kept, work, ZRKeywordsController::tagItemType);
    EXPECT_TRUE(keywords->deleteObject(doomed));
    EXPECT_EQ(keywords->tagsForPublication(work), ZRKeywordsController::KeywordList{kept});
    EXPECT_TRUE(keywords->repositoryKeywordsForPublication(work).isEmpty());
    // The test deletes no item itself: the link rows have to go together with the keyword row, or
    // they would point to a keyword that no longer exists.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM KeywordItem WHERE keyword_id = ?"), {doomed->uuid()}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE uuid = ?"), {doomed->uuid()}), 0);
    // A publication is not this controller's kind of object, and the refusal is reported as false.
    EXPECT_FALSE(keywords->deleteObject(work));
}

TEST_F(KeywordsControllerTest, APublicationsLinksAreAnsweredAsTheyLeaveAndComeBack)
{
    const auto kept = keywords->keywordWithName(QStringLiteral("Kept"));
    const auto moving = keywords->keywordWithName(QStringLiteral("Moving"));
    const auto work = publication();
    const auto other = publication();
    const qint64 tag = ZRKeywordsController::tagItemType;
    link(kept, work, tag);
    // The item is held on to because deleteKeywordItem() takes the link, not the keyword and
    // publication it joins.
    const auto leaving = link(moving, work, tag);
    link(moving, other, tag);
    keywords->deleteKeywordItem(leaving);
    EXPECT_EQ(keywords->tagsForPublication(work), ZRKeywordsController::KeywordList{kept});
    EXPECT_EQ(keywords->tagsForPublication(other), ZRKeywordsController::KeywordList{moving});
    link(moving, work, tag);
    EXPECT_EQ(keywords->keywordItemsOfType(tag, work).size(), 2);
    // A link taken out of the store behind the index's back leaves at the
    // publication's refresh; the other publication keeps its own.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM KeywordItem WHERE keyword_id = ? AND object_id = ?"),
        {moving->uuid(), work->uuid()}));
    // The refresh is for one type and one publication, yet it must also correct the list kept from
    // the keyword's side, which is checked below.
    keywords->refreshKeywordItemsOfType(tag, work);
    EXPECT_EQ(keywords->tagsForPublication(work), ZRKeywordsController::KeywordList{kept});
    EXPECT_EQ(keywords->tagsForPublication(other), ZRKeywordsController::KeywordList{moving});
    // The keyword's own list follows: it answers the other publication only.
    const auto linked = keywords->publicationsForKeyword(moving, tag);
    // Fatal on purpose, since first() on an empty list is not allowed.
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.first()->uuid(), other->uuid());
}

TEST_F(KeywordsControllerTest, EveryLookUpByNameAnswersTheOldestOfKeywordsSharingTheName)
{
    // Two rows of one canonical name, as a library made before look-ups were
    // serialised may hold.
    const auto older = keywords->newKeywordWithName(QStringLiteral("Optics"), 0, false);
    // newKeywordWithName() does not look for an existing name, so this makes a second row although
    // the two names differ only in case. keywordWithName() would have answered the older one.
    const auto newer = keywords->newKeywordWithName(QStringLiteral("OPTICS"), 0, false);
    ASSERT_TRUE(older && newer);
    ASSERT_NE(older->uuid(), newer->uuid());
    EXPECT_EQ(keywords->existingKeywordWithName(QStringLiteral("optics"), 0, {}), older);
    EXPECT_EQ(keywords->keywordWithName(QStringLiteral("optics")), older);
    // The batch answers an entry for each name given, in place, so two spellings of one name give
    // the same keyword twice and not a shortened list.
    EXPECT_EQ(keywords->keywordsWithNames({QStringLiteral("Optics"), QStringLiteral("optics")}, 0, {}),
        (ZRKeywordsController::KeywordList{older, older}));
    // Still the two rows made above: none of the look-ups found the shared name ambiguous and
    // added a third.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword")), 2);
}

TEST_F(KeywordsControllerTest, ALinkLeavesThePublicationsAndTheKeywordsListsTogetherWhicheverCopyIsDeleted)
{
    const auto kept = keywords->keywordWithName(QStringLiteral("Kept"));
    const auto moving = keywords->keywordWithName(QStringLiteral("Moving"));
    const auto work = publication();
    const auto other = publication();
    const qint64 tag = ZRKeywordsController::tagItemType;
    const auto keptItem = link(kept, work, tag);
    const auto filed = link(moving, work, tag);
    link(moving, other, tag);
    // A second row for a filed link is no second entry in either list.
    link(moving, other, tag);

    // Keeps the order of the answer, so the comparisons below check order as well as content. For
    // moving that is work before other, as they were linked.
    const auto publicationsOf = [&](const std::shared_ptr<ZRKeyword>& keyword) {
        QStringList uuids;
        for (const auto& linked : keywords->publicationsForKeyword(keyword, tag))
            uuids.append(linked->uuid());
        return uuids;
    };
    ASSERT_EQ(publicationsOf(moving), (QStringList{work->uuid(), other->uuid()}));
    ASSERT_EQ(keywords->keywordItemsOfType(tag, other).size(), 1);

    // An object standing for the filed item but not the filed one itself, as
    // a row read again elsewhere is.
    const auto copy = ZRManagedObject::newObject<ZRKeywordItem>();
    // The copy has the type, keyword and publication of the filed item, but was neither given a
    // store nor saved. Deleting it can therefore reach the index entry through these three values
    // only, not through the pointer.
    copy->setType(tag);
    copy->setKeyword_id(moving->uuid());
    copy->setObject_id(work->uuid());
    ASSERT_NE(copy.get(), filed.get());
    // Deletes by keyword and publication, so both rows of a pair linked twice go at once. The
    // ASSERT leaves just this lambda when it fails, not the test around it.
    const auto unlinkStored = [&](const std::shared_ptr<ZRManagedObject>& from) {
        ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM KeywordItem WHERE keyword_id = ? AND object_id = ?"),
            {moving->uuid(), from->uuid()}));
    };
    unlinkStored(work);
    keywords->deleteKeywordItem(copy);

    EXPECT_EQ(keywords->keywordItemsOfType(tag, work), ZRKeywordsController::ItemList{keptItem});
    EXPECT_EQ(publicationsOf(moving), QStringList{other->uuid()});
    EXPECT_EQ(publicationsOf(kept), QStringList{work->uuid()});
    // Moving has lost work but is still linked to other, so it has to remain a tag.
    EXPECT_EQ(names(keywords->allTags()), (QStringList{QStringLiteral("Kept"), QStringLiteral("Moving")}));

    // The last link of a keyword gone, the keyword is no tag any more; filed
    // again, it is listed once on both sides.
    unlinkStored(other);
    // One call is enough although the pair was saved twice: both rows are already gone from the
    // store and the index holds one entry for them.
    keywords->deleteKeywordItem(keywords->keywordItemsOfType(tag, other).first());
    EXPECT_TRUE(publicationsOf(moving).isEmpty());
    EXPECT_TRUE(keywords->keywordItemsOfType(tag, other).isEmpty());
    EXPECT_EQ(names(keywords->allTags()), QStringList{QStringLiteral("Kept")});
    const auto back = link(moving, work, tag);
    EXPECT_EQ(publicationsOf(moving), QStringList{work->uuid()});
    EXPECT_EQ(keywords->keywordItemsOfType(tag, work).size(), 2);
    EXPECT_TRUE(keywords->keywordItemsOfType(tag, work).contains(back));
}

// Which keyword each entry is: a name seeded before, or "new@i" for one made
// at the first entry i that answered it; "null" for none.
QStringList keywordPartition(const ZRKeywordsController::KeywordList& answers,
    const QHash<QString, QString>& seededNames)
{
    // Uuids differ from one library to the next, so answers cannot be compared directly. Labels
    // can: if entries 4 and 5 share a keyword made at 4, both read "new@4" in either library.
    QStringList labels;
    QHash<QString, qsizetype> firstSeen;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const auto& keyword = answers.at(i);
        if (!keyword) {
            labels.append(QStringLiteral("null"));
        } else if (seededNames.contains(keyword->uuid())) {
            labels.append(seededNames.value(keyword->uuid()));
        } else {
            // Without this test insert() would replace the index at each repeat, and a second
            // entry sharing a keyword would be labelled as its own first.
            if (!firstSeen.contains(keyword->uuid()))
                firstSeen.insert(keyword->uuid(), i);
            labels.append(QStringLiteral("new@%1").arg(firstSeen.value(keyword->uuid())));
        }
    }
    return labels;
}

TEST_F(KeywordsControllerTest, NamesLookedUpTogetherFindWhatEachNameFindsAloneAndShareWhatTheBatchMade)
{
    const QStringList seeds{QStringLiteral("Cell Biology"), QStringLiteral("Ökologie"), QStringLiteral("x_y")};
    // The names mix what the seeds hold, other spellings of it, new names and a null one. "xay"
    // sits beside "x_y" because an underscore matches any character in an SQL LIKE, which would
    // take the one for the other.
    const QStringList names{QStringLiteral("cell biology"), QStringLiteral("CELL BIOLOGY"), QStringLiteral("Ökologie"),
        QStringLiteral("okologie"), QStringLiteral("Genetics"), QStringLiteral("GENETICS"), QStringLiteral("xay"),
        QStringLiteral("x_y"), QString(), QStringLiteral("Gen\u00e9tics")};

    // The same names one by one, in a library seeded alike.
    const auto twinStore = libraryCoordinator(QStringLiteral("twin.db"));
    const auto twin = controllerOf<ZRKeywordsController>(twinStore, ZRKeywordsController::controllerClassName);
    ASSERT_TRUE(twin);
    QHash<QString, QString> seeded;
    QHash<QString, QString> twinSeeded;
    for (const QString& seed : seeds) {
        seeded.insert(keywords->keywordWithName(seed)->uuid(), seed);
        twinSeeded.insert(twin->keywordWithName(seed)->uuid(), seed);
    }
    // Asked in the order of the batch, so a later name can find what an earlier one made, as
    // GENETICS at 5 finds Genetics from 4.
    ZRKeywordsController::KeywordList alone;
    for (const QString& name : names)
        alone.append(twin->keywordWithName(name));

    // Matched to the names by position: the fifth uuid is for Genetics. Null entries ask for no
    // particular uuid, and the list may be shorter than the names, 5 against 10 here.
    const QStringList uuids{QString(), QString(), QString(), QString(), QStringLiteral("D1C6B6A1-0000-4000-8000-00000000000A")};
    const auto together = keywords->keywordsWithNames(names, ZRKeywordsController::repositoryItemType, {}, uuids);
    ASSERT_EQ(together.size(), names.size());
    EXPECT_EQ(keywordPartition(together, seeded), keywordPartition(alone, twinSeeded));
    // What the partition stands for, so that a look-up answering nothing
    // (or a new keyword for every name) cannot pass.
    EXPECT_EQ(keywordPartition(together, seeded).mid(0, 2), (QStringList{seeds.at(0), seeds.at(0)}));
    EXPECT_EQ(keywordPartition(together, seeded).at(5), QStringLiteral("new@4"));
    EXPECT_EQ(keywordPartition(together, seeded).at(7), seeds.at(2));
    // The null name makes no keyword but keeps its place, so the entries after it still line up
    // with their names.
    EXPECT_FALSE(together.at(8));
    // A new keyword is one row, named, under the uuid asked for.
    ASSERT_TRUE(together.at(4));
    EXPECT_EQ(together.at(4)->uuid(), uuids.at(4));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE uuid = ? AND name = 'Genetics'"), {uuids.at(4)}), 1);
    // Equal totals show that the batch wrote no spare rows, which the labels alone would not
    // reveal.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword")),
        twinStore->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Keyword"))->first().value(QStringLiteral("n")).toLongLong());
}

TEST_F(KeywordsControllerTest, NamesLookedUpTogetherKeepToTheirSubsection)
{
    const auto plain = keywords->keywordWithName(QStringLiteral("Optics"));
    const auto lab = keywords->keywordWithName(QStringLiteral("Optics"), 0, QStringLiteral("lab"));
    ASSERT_NE(plain, lab);
    // One name exists both with and without the subsection, the other in neither, so finding and
    // making are both tried on each side.
    const QStringList names{QStringLiteral("optics"), QStringLiteral("Acoustics")};
    const auto inLab = keywords->keywordsWithNames(names, 0, QStringLiteral("lab"));
    EXPECT_EQ(inLab.at(0), lab);
    // Asked after the batch in "lab" has already made its Acoustics; that one must not be reused
    // here.
    const auto outside = keywords->keywordsWithNames(names, 0, {});
    EXPECT_EQ(outside.at(0), plain);
    ASSERT_TRUE(inLab.at(1) && outside.at(1));
    EXPECT_NE(inLab.at(1), outside.at(1));
    EXPECT_EQ(inLab.at(1)->subsection(), QStringLiteral("lab"));
    EXPECT_EQ(keywords->keywordWithName(QStringLiteral("ACOUSTICS"), 0, QStringLiteral("lab")), inLab.at(1));
}

} // namespace
} // namespace zr::test::controllers
