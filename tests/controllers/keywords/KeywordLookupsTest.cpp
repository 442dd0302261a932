/*
 * Checks how keywords are found by name, kind and subsection, and what is announced when a keyword
 * or a publication's tags change. A keyword's kind comes from its links: the same row may serve
 * one publication as a tag and another as a repository keyword, and many expectations turn on that
 * difference. The tests set up rows and links through the fixture, call the keywords controller,
 * and then compare its answers with the tables or with recorded announcements. Some change the
 * tables behind the controller's back, to see when it reads them again.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "tests/controllers/keywords/KeywordsTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::controllers {
namespace {

class KeywordLookupsTest : public KeywordsFixture {
protected:
    // A keyword that one publication carries as a tag and another as a
    // repository keyword.
    struct Carried {
        std::shared_ptr<ZRKeyword> keyword;
        std::shared_ptr<ZRPublication> tagged;
        std::shared_ptr<ZRPublication> listed;
    };
    Carried carried(const QString& name)
    {
        // The two roles go to two separate publications, so a test can tell from the publication
        // alone which kind of link led to it.
        Carried made{keywords->keywordWithName(name), publication(), publication()};
        link(made.keyword, made.tagged, ZRKeywordsController::tagItemType);
        link(made.keyword, made.listed, ZRKeywordsController::repositoryItemType);
        return made;
    }

    // The recorded events are compared as text made of this name, a space and the uuid of the
    // object concerned.
    const QString updated = zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update"));
};

TEST_F(KeywordLookupsTest, TheEquivalentOfAKeywordIsItselfAFittingTagOrKeywordOrANewTag)
{
    const auto own = keywords->keywordWithName(QStringLiteral("Genetics"));
    const auto tagged = keywords->keywordWithName(QStringLiteral("Ecology"));
    const auto sectioned = keywords->keywordWithName(QStringLiteral("Botany"), 0, QStringLiteral("section-1"));
    link(tagged, publication(), ZRKeywordsController::tagItemType);
    link(sectioned, publication(), ZRKeywordsController::repositoryItemType);

    // The second library has its own database, so its keywords share no uuid with those of the
    // first. An equivalent can be found by name, kind of use and subsection only.
    const auto other = libraryCoordinator(QStringLiteral("other.db"));
    const auto foreign = controllerOf<ZRKeywordsController>(other, ZRKeywordsController::controllerClassName);
    // The name is first made a keyword of the other library and then handed to the controller
    // under test. The cast is needed because the result comes back as a more general type; it
    // gives null if nothing fitting was returned.
    const auto equivalent = [&](const QString& name, const QString& subsection) {
        return std::dynamic_pointer_cast<ZRKeyword>(
            keywords->findOrCreateEquivalent(foreign->keywordWithName(name), subsection));
    };

    // A keyword that already belongs to this library is handed back as it is, even though no
    // publication uses it.
    EXPECT_EQ(keywords->findOrCreateEquivalent(own, {}), own);
    EXPECT_EQ(equivalent(QStringLiteral("ECOLOGY"), {}), tagged);
    EXPECT_EQ(equivalent(QStringLiteral("botany"), QStringLiteral("section-1")), sectioned);

    const auto made = equivalent(QStringLiteral("Cell Biology"), {});
    ASSERT_TRUE(made);
    // A newly made equivalent takes the lower-case form as its name: "Cell Biology" arrives as
    // "cell biology". The count below confirms that a row was written, not just an object made.
    EXPECT_EQ(made->name(), QStringLiteral("cell biology"));
    EXPECT_TRUE(made->is_mine());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE uuid = ? AND type = 0"), {made->uuid()}), 1);

    // A tag without a subsection does not stand for one in a subsection.
    const auto inSection = equivalent(QStringLiteral("Ecology"), QStringLiteral("section-2"));
    ASSERT_TRUE(inSection);
    EXPECT_NE(inSection, tagged);
    EXPECT_EQ(inSection->subsection(), QStringLiteral("section-2"));
}

// An import looks up every record's keywords by name: each look-up goes
// through an index, whether the names are known, new or in a subsection.
TEST_F(KeywordLookupsTest, LookingUpKeywordsByNameReadsNoWholeTable)
{
    // Stored before the trace begins, so the statements that create it are not judged.
    keywords->keywordWithName(QStringLiteral("Known"));
    zr::test::storage::StatementTrace trace(store->db());
    // One call covers a known name in another case and a name that has to be created; both places
    // of the result must be filled.
    const auto found = keywords->keywordsWithNames({QStringLiteral("known"), QStringLiteral("Unknown")}, 0, {});
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found.at(0) && found.at(1));
    keywords->keywordsWithNames({QStringLiteral("Known")}, 0, QStringLiteral("section-1"));
    const QStringList statements = trace.statements();
    // Guards the check below against passing for nothing: with an empty trace, or with the name
    // look-up missing from it, there would be no table scan to find either.
    EXPECT_TRUE(std::any_of(statements.cbegin(), statements.cend(),
        [](const QString& statement) { return statement.contains(QLatin1String("canonical_name IN")); }));
    EXPECT_EQ(zr::test::storage::tableScansOf(*store, statements), QStringList());
}

TEST_F(KeywordLookupsTest, TemporaryKeywordsFindTheirKindOnlyAndMatchTheSubsection)
{
    const auto tag = keywords->newTagWithName(QStringLiteral("Genome"), false);
    link(tag, publication(), ZRKeywordsController::tagItemType);
    const QVariantMap form{{QStringLiteral("name"), QStringLiteral("genome")}};

    // Used only as a tag so far: the repository look-up makes a second row.
    const auto keyword = keywords->keywordForTemporaryKeyword(form);
    ASSERT_TRUE(keyword);
    EXPECT_NE(keyword, tag);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE canonical_name = 'genome'")), 2);
    // Two rows now share the canonical name "genome". The tag look-up must still choose the one
    // linked as a tag, not the row just made for the repository.
    EXPECT_EQ(keywords->tagForTemporaryKeyword(form), tag);

    QVariantMap sectioned = form;
    sectioned.insert(QStringLiteral("subsection"), QStringLiteral("section-1"));
    // The form differs from the first one by its subsection alone, and that is enough to rule out
    // the existing tag and make a new one.
    const auto sectionTag = keywords->tagForTemporaryKeyword(sectioned);
    ASSERT_TRUE(sectionTag);
    EXPECT_NE(sectionTag, tag);
    EXPECT_EQ(sectionTag->subsection(), QStringLiteral("section-1"));
}

TEST_F(KeywordLookupsTest, AllKeywordsJoinBothKindsAndOneUnusedKeywordPerName)
{
    const auto tag = keywords->keywordWithName(QStringLiteral("Tagged"));
    const auto both = keywords->keywordWithName(QStringLiteral("Both"));
    const auto paper = publication();
    link(tag, paper, ZRKeywordsController::tagItemType);
    link(both, paper, ZRKeywordsController::tagItemType);
    link(both, paper, ZRKeywordsController::repositoryItemType);
    // newKeywordWithName adds a row even where the name is taken, which gives two unused "Spare"
    // rows and an unused "Both" beside the used one.
    keywords->newKeywordWithName(QStringLiteral("Spare"), 0, false);
    keywords->newKeywordWithName(QStringLiteral("Spare"), 0, false);
    keywords->newKeywordWithName(QStringLiteral("Both"), 0, false);

    // Six rows come down to three names: "Spare" is listed once, and the unused "Both" gives way
    // to the used one. The names are sorted here so that the test does not depend on the order of
    // the list.
    QStringList all = names(keywords->allKeywords());
    all.sort();
    EXPECT_EQ(all, (QStringList{QStringLiteral("Both"), QStringLiteral("Spare"), QStringLiteral("Tagged")}));
    // For a single publication a keyword is listed once per role: first the tags "Both" and
    // "Tagged", then the repository keyword "Both" again.
    EXPECT_EQ(names(keywords->allKeywordsForPublication(paper)),
        (QStringList{QStringLiteral("Both"), QStringLiteral("Tagged"), QStringLiteral("Both")}));
    EXPECT_EQ(names(keywords->allTagsForSubsection({})), (QStringList{QStringLiteral("Both"), QStringLiteral("Tagged")}));
    EXPECT_TRUE(keywords->allTagsForSubsection(QStringLiteral("section-1")).isEmpty());
}

TEST_F(KeywordLookupsTest, AMergedTagStringBringsThePublicationsTagsInLineWithTheStore)
{
    const auto a = keywords->keywordWithName(QStringLiteral("Alpha"));
    const auto b = keywords->keywordWithName(QStringLiteral("Beta"));
    const auto c = keywords->keywordWithName(QStringLiteral("Gamma"));
    const auto paper = publication();
    link(a, paper, ZRKeywordsController::tagItemType);
    const auto removed = link(b, paper, ZRKeywordsController::tagItemType);
    // Reading the tags here also makes the controller hold them before the tables change. Without
    // that, the later answers could come straight from the store and prove nothing about the
    // refresh.
    ASSERT_EQ(names(keywords->tagsForPublication(paper)), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // What the merge wrote.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM KeywordItem WHERE uuid = ?"), {removed->uuid()}));
    // Type 99 is the value under which tagItemType links are stored, so the new row counts as a
    // tag.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO KeywordItem (uuid, type, object_id, keyword_id, priority) "
                                                 "VALUES ('merged', 99, ?, ?, 0)"),
        {paper->uuid(), c->uuid()}));
    const auto announce = [&](const QVariantMap& source) {
        QVariantMap info{{ZRTomelyPropertyKey, QStringList{QStringLiteral("tag_string")}}};
        info.insert(source);
        zr::dispatchNotificationName(ZRNotificationCenter::defaultCenter(), updated, paper, info);
    };
    // With source 2 the old tags must still be given, although the tables already differ; source 1
    // makes the controller read the links again. No main loop runs in between, so the refresh has
    // to be complete when the dispatch returns.
    announce({{ZRManagedObjectNotificationSourceKey, 2}});
    EXPECT_EQ(names(keywords->tagsForPublication(paper)), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    announce({{ZRManagedObjectNotificationSourceKey, 1}});
    EXPECT_EQ(names(keywords->tagsForPublication(paper)), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    // The way back from keyword to publications must agree as well: the link to "Beta" is gone and
    // the one to "Gamma" is there.
    EXPECT_TRUE(keywords->publicationsForKeyword(b, ZRKeywordsController::tagItemType).isEmpty());
    EXPECT_EQ(keywords->publicationsForKeyword(c, ZRKeywordsController::tagItemType).size(), 1);
}

TEST_F(KeywordLookupsTest, DeletingAKeywordAnnouncesItsPublicationsBeforeItself)
{
    const auto [doomed, first, second] = carried(QStringLiteral("Doomed"));
    const QString deleted = zr::notificationNameForModelType(ZRModelTypeKeyword, QStringLiteral("delete"));
    // Set up after the links are made, to record what the deletion announces rather than the
    // preparation.
    const AnnouncementRecorder recorder({updated, deleted});
    ASSERT_TRUE(keywords->deleteObject(doomed));
    const QStringList events = recorder.waitFor(3);
    ASSERT_EQ(events.size(), 3);
    // The two publications may come in either order, so the first two events are compared as a
    // set. Only the keyword's own event has a fixed place, the last.
    EXPECT_EQ(QSet<QString>(events.cbegin(), events.cbegin() + 2),
        (QSet<QString>{updated + QLatin1Char(' ') + first->uuid(), updated + QLatin1Char(' ') + second->uuid()}));
    EXPECT_EQ(events.last(), deleted + QLatin1Char(' ') + doomed->uuid());
}

TEST_F(KeywordLookupsTest, RefreshingAKeywordRewritesItsTaggedPublicationsAndAnnouncesThemThenItself)
{
    const auto [shared, tagged, listed] = carried(QStringLiteral("Shared"));
    // A structured binding has to name every member of the struct; the cast keeps the unused one
    // from causing a warning.
    static_cast<void>(listed);
    const QString reloaded = zr::notificationNameForModelType(ZRModelTypeKeyword, QStringLiteral("reload"));
    const AnnouncementRecorder recorder({updated, reloaded});
    const auto refreshed = keywords->refreshPublicationsForKeyword(shared);
    // Only the publication that carries the keyword as a tag is refreshed, since it is the
    // tag_string that gets rewritten. The one with a repository link stays out of both the result
    // and the events.
    ASSERT_EQ(refreshed.size(), 1);
    EXPECT_EQ(refreshed.first()->uuid(), tagged->uuid());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Publication WHERE uuid = ? AND tag_string LIKE '%Shared%'"),
                  {tagged->uuid()}),
        1);
    EXPECT_EQ(recorder.waitFor(2), (QStringList{updated + QLatin1Char(' ') + tagged->uuid(),
                                       reloaded + QLatin1Char(' ') + shared->uuid()}));
}

} // namespace
} // namespace zr::test::controllers
