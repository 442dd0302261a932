/*
 * Exercises the publications controller's merge calls, which write one publication's values,
 * relations and identifiers into another under a chosen policy. The fixture builds a target and a
 * source with known contents, a test merges them, and the result is then read back through the
 * objects, their columns and the list of changed names. Library publications merge their relations
 * as rows, while temporary ones merge the lists they carry themselves, so the two kinds have
 * separate tests. A merge alters its target, so the loops over policies build fresh publications
 * on each pass. The last test also listens for announcements and must run the main loop before it
 * counts them.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QDateTime>

#include <optional>

namespace {

using zr::test::publications::PublicationsLibrary;
using Publication = std::shared_ptr<ZRPublication>;

// A policy value for which the merge has to do nothing: it returns false, the target stays as it
// was and no change is reported. For the dictionary and array merges it means that the target is
// handed back, even when that target is absent.
constexpr ZRMergePolicy noMerge = ZRMergePolicy(99);

// Builds the publications to merge and reads back their relations in a form that compares easily
// with literals.
class MergingTest : public PublicationsLibrary {
protected:
    // A library publication (imported, so relations merge as rows).
    Publication stored(const QString& title, const QVariantMap& values = {})
    {
        // Works on a copy because insert replaces an existing key: the title argument and the
        // import date win over entries of the same name in values.
        QVariantMap all = values;
        all.insert(QStringLiteral("title"), title);
        all.insert(QStringLiteral("imported_date"), QDateTime::currentDateTimeUtc());
        return publication(all);
    }

    // The stored publication with a container, people of a role and keywords.
    Publication described(const QString& title, const QString& journal, const QStringList& authorNames,
        const QStringList& keywordNames, const QStringList& tagNames)
    {
        auto work = stored(title);
        // An empty journal creates no container at all, which is how a test asks for a publication
        // outside any bundle.
        if (!journal.isEmpty())
            controller->addPublicationToBundle(work, container(ZRPublicationTypePeriodical, {{QStringLiteral("title"), journal}}));
        AuthorList people;
        for (const QString& name : authorNames)
            people.append(author(name));
        // With no names setAuthors is not called, so the publication stays without people instead
        // of receiving an empty list.
        if (!people.isEmpty())
            controller->setAuthors(people, 0, work);
        // Keywords are filed under type 0 and tags under type 99, and namesOf takes the same
        // numbers to tell them apart. The two kinds merge by different rules, so they must not be
        // mixed.
        for (const QString& name : keywordNames)
            controller->addKeywordWithName(name, 0, work);
        for (const QString& name : tagNames)
            controller->addKeywordWithName(name, 99, work);
        return work;
    }

    using AuthorList = ZRPublicationsController::AuthorList;

    QString journalOf(const Publication& work)
    {
        // A publication without a bundle gives an empty string, so the expected value for "no
        // container" can be written as "".
        const auto bundle = controller->bundleForPublication(work);
        return bundle ? bundle->title() : QString();
    }

    QStringList namesOf(qint64 type, const Publication& work)
    {
        // The names keep the controller's order. Compare lists of more than one name only after
        // sorting them.
        QStringList names;
        for (const auto& keyword : controller->keywordsOfType(type, work))
            names.append(keyword->name());
        return names;
    }
};

// One row of the policy table: the policy and what the target must hold once the merge is done.
struct PolicyCase {
    ZRMergePolicy policy;
    // What the target keeps of its container, first author and keywords.
    const char* journal;
    // Only the name part, because the test cuts the person string at the "@": "Target@0" is
    // compared as "Target". An empty string means that no author is left.
    const char* firstAuthor;
    QStringList keywords;
};

// Target: in "Target Journal", by Target, keyword "kept". Source: in no
// container, without people and keywords, but with a DOI.
TEST_F(MergingTest, RelationsTheSourceLacksFollowThePolicyTable)
{
    // The source has no relations, so the table shows which policies let an absence win. Overwrite
    // removes the container and the people but leaves the keyword, and only ResetAndOverwrite
    // drops the keyword too. FillEmpty and ReplaceExisting keep all three, since there is nothing
    // to take.
    const QList<PolicyCase> cases{
        {ZRMergePolicyFillEmpty, "Target Journal", "Target", {QStringLiteral("kept")}},
        {ZRMergePolicyOverwrite, "", "", {QStringLiteral("kept")}},
        {ZRMergePolicyReplaceExisting, "Target Journal", "Target", {QStringLiteral("kept")}},
        {ZRMergePolicyResetAndOverwrite, "", "", {}},
        {noMerge, "Target Journal", "Target", {QStringLiteral("kept")}},
    };
    for (const PolicyCase& entry : cases) {
        SCOPED_TRACE(int(entry.policy));
        auto target = described(QStringLiteral("Target"), QStringLiteral("Target Journal"), {QStringLiteral("Target, T.")},
            {QStringLiteral("kept")}, {});
        // The DOI is a value the target lacks, so even FillEmpty, which leaves the filled title
        // alone, has something to take and the merge can return true.
        auto source = stored(QStringLiteral("Source"), {{QStringLiteral("doi"), QStringLiteral("10.1000/source")}});
        QStringList changed;
        const bool merged = controller->applyMergedValuesToPublication(target, source, entry.policy, &changed);
        EXPECT_EQ(merged, entry.policy != noMerge);
        EXPECT_EQ(journalOf(target), QLatin1String(entry.journal));
        // On an empty list value(0) yields an empty string, and cutting that gives an empty string
        // again, so removed authors match "" without a separate branch.
        EXPECT_EQ(people(target, 0).value(0).section(QLatin1Char('@'), 0, 0), QLatin1String(entry.firstAuthor));
        EXPECT_EQ(namesOf(0, target), entry.keywords);
        if (entry.policy == noMerge) {
            // The list of changes has to agree with the false return value: a merge that did
            // nothing names nothing.
            EXPECT_TRUE(changed.isEmpty());
        }
    }
}

TEST_F(MergingTest, RelationsTheSourceHasAreTakenWhereThePolicyAllows)
{
    // The expected outcome depends on the policy together with whether the target already has
    // relations, so both are part of a case.
    struct Case {
        ZRMergePolicy policy;
        bool targetHasRelations;
        bool taken;
    };
    // The source has a journal, an author and a keyword in each case. FillEmpty takes them only
    // where the target has none, ReplaceExisting only where it has some, and Overwrite in both
    // situations.
    const QList<Case> cases{
        {ZRMergePolicyFillEmpty, true, false},
        {ZRMergePolicyFillEmpty, false, true},
        {ZRMergePolicyReplaceExisting, true, true},
        {ZRMergePolicyReplaceExisting, false, false},
        {ZRMergePolicyOverwrite, true, true},
        {ZRMergePolicyOverwrite, false, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(testing::Message() << int(entry.policy) << " target with relations " << entry.targetHasRelations);
        auto target = entry.targetHasRelations
            ? described(QStringLiteral("Target"), QStringLiteral("Old Journal"), {QStringLiteral("Old, O.")},
                  {QStringLiteral("old")}, {})
            : stored(QStringLiteral("Target"));
        auto source = described(QStringLiteral("Source"), QStringLiteral("New Journal"), {QStringLiteral("New, N.")},
            {QStringLiteral("new")}, {});
        QStringList changed;
        controller->applyMergedValuesToPublication(target, source, entry.policy, &changed);
        // There are three outcomes. A taken relation gives "New Journal", a refused one leaves
        // "Old Journal", and ReplaceExisting on a bare target leaves no journal, as there was
        // nothing to replace.
        const QString expectedJournal = entry.taken ? QStringLiteral("New Journal")
            : entry.targetHasRelations                ? QStringLiteral("Old Journal")
                                                      : QString();
        EXPECT_EQ(journalOf(target), expectedJournal);
        // The reported names must match what was really written: a relation that the policy
        // refused may not appear in the list.
        EXPECT_EQ(changed.contains(QStringLiteral("bundle")), entry.taken);
        EXPECT_EQ(changed.contains(QStringLiteral("authors")), entry.taken);
        EXPECT_EQ(changed.contains(QStringLiteral("keywords")), entry.taken);
        if (entry.taken) {
            // Comparing the whole list shows that people and keywords are replaced and not joined:
            // "Old" must be gone, not merely followed by "New". Tags behave differently, see the
            // next test.
            EXPECT_EQ(people(target, 0), QStringList{QStringLiteral("New@0")});
            EXPECT_EQ(namesOf(0, target), QStringList{QStringLiteral("new")});
            // The publication also holds its container as text, which has to follow when the
            // bundle changes.
            EXPECT_TRUE(target->bundle_string().contains(QStringLiteral("New Journal")));
        }
    }
}

TEST_F(MergingTest, TagsAreUnitedUnderEveryPolicy)
{
    for (const ZRMergePolicy policy : {ZRMergePolicyFillEmpty, ZRMergePolicyOverwrite, ZRMergePolicyReplaceExisting,
             ZRMergePolicyResetAndOverwrite}) {
        SCOPED_TRACE(int(policy));
        // The tag "b" is on both sides, so the union of a, b and b, c must hold three names and
        // not four.
        auto target = described(QStringLiteral("Target"), {}, {}, {}, {QStringLiteral("a"), QStringLiteral("b")});
        auto wider = described(QStringLiteral("Wider"), {}, {}, {}, {QStringLiteral("b"), QStringLiteral("c")});
        QStringList changed;
        controller->applyMergedValuesToPublication(target, wider, policy, &changed);
        EXPECT_TRUE(changed.contains(QStringLiteral("tags")));
        // Sorted because the order in which the controller lists the tags is not part of what is
        // tested.
        QStringList tags = namesOf(99, target);
        tags.sort();
        EXPECT_EQ(tags, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

        // A source whose tags the target already has adds nothing, so "tags" must not be reported.
        // The count of three also shows that "a" and "c" survive, even under ResetAndOverwrite,
        // which clears ordinary keywords.
        auto narrower = described(QStringLiteral("Narrower"), {}, {}, {}, {QStringLiteral("b")});
        // The list still names "tags" from the first merge. Left in place, that entry would make
        // the next check fail whatever the second merge did.
        changed.clear();
        controller->applyMergedValuesToPublication(target, narrower, policy, &changed);
        EXPECT_FALSE(changed.contains(QStringLiteral("tags")));
        EXPECT_EQ(namesOf(99, target).size(), 3);
    }
}

TEST_F(MergingTest, CitekeySurvivesASourceWithoutOneEvenWhenReset)
{
    auto target = stored(QStringLiteral("Target"), {{QStringLiteral("citekey"), QStringLiteral("Target:2001ab")}});
    auto source = stored(QStringLiteral("Source"), {{QStringLiteral("volume"), QStringLiteral("7")}});
    // The reset takes the source's title and volume, yet the citekey stays, because a source
    // without one must not leave the target without the key it is cited by.
    controller->applyMergedValuesToPublication(target, source, ZRMergePolicyResetAndOverwrite);
    EXPECT_EQ(target->citekey(), QStringLiteral("Target:2001ab"));
    EXPECT_EQ(target->title(), QStringLiteral("Source"));
    EXPECT_EQ(column(target, QStringLiteral("volume")).toString(), QStringLiteral("7"));

    // The protection covers only a missing key. A source that has its own citekey replaces the
    // target's under Overwrite.
    auto keyed = stored(QStringLiteral("Keyed"), {{QStringLiteral("citekey"), QStringLiteral("Other:1999")}});
    controller->applyMergedValuesToPublication(target, keyed, ZRMergePolicyOverwrite);
    EXPECT_EQ(target->citekey(), QStringLiteral("Other:1999"));
}

TEST_F(MergingTest, IdentifierRecordsAreWrittenPerSourceAndReportedEvenWhenEqual)
{
    auto target = stored(QStringLiteral("Target"));
    target->setExternalID(QStringLiteral("S1"), ZRExternalIDSourcePII);
    auto source = stored(QStringLiteral("Source"));
    // The same source and value as on the target, so this entry changes nothing, while the ISSN
    // below is new to the target.
    source->setExternalID(QStringLiteral("S1"), ZRExternalIDSourcePII);
    source->setExternalID(QStringLiteral("0000-0001"), ZRExternalIDSourceISSN);

    EXPECT_TRUE(controller->mergeExternalIDsToPublication(target, source, ZRMergePolicyOverwrite));
    EXPECT_EQ(target->externalIDForSource(ZRExternalIDSourceISSN), QStringLiteral("0000-0001"));

    auto other = stored(QStringLiteral("Other"));
    other->setExternalID(QStringLiteral("S2"), ZRExternalIDSourcePII);
    other->setExternalID(QStringLiteral("X9"), ZRExternalIDSourceSICI);
    // ReplaceExisting decides for each identifier source separately. The target has a PII, so S1
    // becomes S2, but it has no SICI, so X9 is not taken.
    EXPECT_TRUE(controller->mergeExternalIDsToPublication(target, other, ZRMergePolicyReplaceExisting));
    EXPECT_EQ(target->externalIDForSource(ZRExternalIDSourcePII), QStringLiteral("S2"));
    EXPECT_TRUE(target->externalIDForSource(ZRExternalIDSourceSICI).isEmpty());
    // FillEmpty now adds the SICI that the previous merge left out. This order matters: filling
    // first would give ReplaceExisting a SICI to replace and the emptiness check would fail.
    EXPECT_TRUE(controller->mergeExternalIDsToPublication(target, other, ZRMergePolicyFillEmpty));
    EXPECT_EQ(target->externalIDForSource(ZRExternalIDSourceSICI), QStringLiteral("X9"));
    EXPECT_FALSE(controller->mergeExternalIDsToPublication(target, other, noMerge));
}

TEST_F(MergingTest, ALibraryTargetKeepsAnsweringItsStoredIdentifiersAfterMergingARecordWithoutAny)
{
    // Says whether the target carries an import date, as stored() gives it, or is made by hand
    // without one. Both kinds must keep their identifiers.
    struct Case {
        const char* name;
        bool imported;
        ZRMergePolicy policy;
    };
    // The type is spelled out for each element because a range-based for over a braced list has to
    // deduce one common type, which bare inner braces would not give it.
    for (const Case& c : {Case{"imported, fill empty", true, ZRMergePolicyFillEmpty},
             Case{"made by hand, fill empty", false, ZRMergePolicyFillEmpty},
             Case{"made by hand, overwrite", false, ZRMergePolicyOverwrite}}) {
        SCOPED_TRACE(c.name);
        auto target = c.imported ? stored(QStringLiteral("Target"))
                                 : publication({{QStringLiteral("title"), QStringLiteral("Target")}});
        // One identifier of each kind, an external ID, a repository ID and a URL, since the record
        // brings none of them and each kind is read through its own getter.
        target->setExternalID(QStringLiteral("S1"), ZRExternalIDSourcePII);
        target->setRepositoryID(QStringLiteral("77"), ZRRepositoryIDSourcePUBMED);
        target->setExternalURL(QStringLiteral("https://example.org/target"), ZRExternalURLSourceUserDefined);
        // A record as an import makes it: unstored, with people and a year.
        auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        record->setTitle(QStringLiteral("Record"));
        record->setYear(QStringLiteral("2001"));
        record->setTempAuthorArray({QVariantMap{{QStringLiteral("lastname"), QStringLiteral("Writer")}}});

        controller->applyMergedValuesToPublication(target, record, c.policy);
        // Saved before the checks, so that the column read at the end sees the row as the merge
        // left it. Without a successful save those checks would mean nothing, hence the assertion.
        ASSERT_TRUE(target->save());

        EXPECT_EQ(target->externalIDForSource(ZRExternalIDSourcePII), QStringLiteral("S1"));
        // The count catches what the lookup by source cannot: an additional entry that the merge
        // may have written beside S1.
        EXPECT_EQ(target->externalIDs().size(), 1);
        EXPECT_EQ(target->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("77"));
        EXPECT_EQ(target->externalURLForSource(ZRExternalURLSourceUserDefined), QStringLiteral("https://example.org/target"));
        // An identifier written after the merge is answered too, beside the
        // earlier one.
        target->setExternalID(QStringLiteral("D1"), ZRExternalIDSourceiOS);
        EXPECT_EQ(target->externalIDForSource(ZRExternalIDSourceiOS), QStringLiteral("D1"));
        EXPECT_EQ(target->externalIDs().size(), 2);
        // Nor does the saved row keep an empty identifier list that would
        // hide them once the publication is read again.
        EXPECT_FALSE(column(target, QStringLiteral("extensible_properties")).toByteArray().contains("tempPropertyDict"));
    }
}

TEST_F(MergingTest, ATemporaryTargetMergesItsTemporaryListsAndReportsEveryRelation)
{
    // Target and source are both temporary, so their relations live in the temporary lists and
    // dictionaries set here and not in rows.
    auto target = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    target->setTempAuthorArray({QVariantMap{{QStringLiteral("lastname"), QStringLiteral("Kept")}}});
    auto source = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    source->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Journal")}});
    source->setTempAuthorArray({QVariantMap{{QStringLiteral("lastname"), QStringLiteral("Other")}}});
    source->setTempRepositoryDict({{ZRRepositoryIDSourcePUBMED, QStringLiteral("1")}});

    QStringList changed;
    EXPECT_TRUE(controller->applyMergedValuesToPublication(target, source, ZRMergePolicyFillEmpty, &changed));
    // For a temporary target the names do not prove a difference. Editors and external URLs are
    // reported though neither side was given any, and authors are reported though FillEmpty keeps
    // the target's list.
    for (const char* name : {"bundle", "external_ids", "repository_ids", "external_urls", "authors", "editors",
             "photographers", "translators", "keywords"})
        EXPECT_TRUE(changed.contains(QLatin1String(name))) << name;
    EXPECT_EQ(target->tempBundleDict().value(QStringLiteral("title")), QStringLiteral("Journal"));
    // The author list is kept or replaced as a whole. FillEmpty finds "Kept" and leaves it, and
    // the Overwrite below puts "Other" in its place.
    EXPECT_EQ(target->tempAuthorArray().value(0).toMap().value(QStringLiteral("lastname")), QStringLiteral("Kept"));
    EXPECT_EQ(target->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED), QStringLiteral("1"));

    controller->applyMergedValuesToPublication(target, source, ZRMergePolicyOverwrite, &changed);
    EXPECT_EQ(target->tempAuthorArray().value(0).toMap().value(QStringLiteral("lastname")), QStringLiteral("Other"));
}

TEST_F(MergingTest, DictionaryAndArrayMergesFollowThePolicy)
{
    using Map = std::optional<QVariantMap>;
    using List = std::optional<QVariantList>;
    // The optional separates an absent dictionary from an empty one. The two maps share only "b",
    // so "a" shows what happens to a key the source lacks and "c" to a key the target lacks.
    const Map target = QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    const Map source = QVariantMap{{QStringLiteral("b"), 20}, {QStringLiteral("c"), 30}};
    // The same source is merged twice per policy, once into the target above and once into an
    // absent one, and each field holds the expected result.
    struct Case {
        ZRMergePolicy policy;
        Map withTarget;
        Map withoutTarget;
    };
    // The shared key "b" stays 2 under FillEmpty and becomes 20 under Overwrite, and both add "c".
    // ReplaceExisting changes "b" but does not add "c", and with no target it creates nothing.
    // ResetAndOverwrite drops "a" and returns the source alone.
    const QList<Case> maps{
        {ZRMergePolicyFillEmpty, QVariantMap{{"a", 1}, {"b", 2}, {"c", 30}}, source},
        {ZRMergePolicyOverwrite, QVariantMap{{"a", 1}, {"b", 20}, {"c", 30}}, source},
        {ZRMergePolicyReplaceExisting, QVariantMap{{"a", 1}, {"b", 20}}, std::nullopt},
        {ZRMergePolicyResetAndOverwrite, source, source},
        {noMerge, target, std::nullopt},
    };
    for (const Case& entry : maps) {
        SCOPED_TRACE(int(entry.policy));
        EXPECT_EQ(ZRPublicationsController::mergeValuesToDictionary(target, source, entry.policy), entry.withTarget);
        EXPECT_EQ(ZRPublicationsController::mergeValuesToDictionary(std::nullopt, source, entry.policy),
            entry.withoutTarget);
    }

    const List first = QVariantList{1};
    const List second = QVariantList{2};
    // Arrays merge as a unit and not element by element: filling 1 from 2 gives the first list
    // unchanged, not a list of both.
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(first, second, ZRMergePolicyFillEmpty), first);
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(std::nullopt, second, ZRMergePolicyFillEmpty), second);
    // Under Overwrite an absent source counts as a value too, so the result is absent, in line
    // with the container and people that Overwrite removes above.
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(first, std::nullopt, ZRMergePolicyOverwrite), std::nullopt);
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(first, second, ZRMergePolicyReplaceExisting), second);
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(std::nullopt, second, ZRMergePolicyReplaceExisting),
        std::nullopt);
    EXPECT_EQ(ZRPublicationsController::mergeValuesToArray(first, second, noMerge), first);
}

TEST_F(MergingTest, AParsedRecordMergeSavesMatchesAndAnnouncesOnlyWhatChanged)
{
    auto target = stored(QStringLiteral("Target"), {{QStringLiteral("quality"), 10}});
    const QString updateName = zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update"));
    // The recorder has to exist before the first merge, or an announcement wrongly made for the
    // unchanged record would go unheard.
    zr::test::controllers::AnnouncementRecorder recorder({updateName});

    // The same values: nothing changes, nothing is saved or announced.
    auto same = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    // The value comes first and the column name second.
    same->setValue(QStringLiteral("Target"), QStringLiteral("title"));
    EXPECT_FALSE(controller->mergePublication(target, same, ZRMergePolicyFillEmpty, true, QStringLiteral("engine")));
    EXPECT_FALSE(target->matched());

    auto parsed = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    parsed->setValue(QStringLiteral("12"), QStringLiteral("volume"));
    // Higher than the target's quality of 10, so the stored 40 shows that the merge took it from
    // the record.
    parsed->setQuality(40);
    EXPECT_TRUE(controller->mergePublication(target, parsed, ZRMergePolicyOverwrite, true, QStringLiteral("engine")));
    EXPECT_EQ(column(target, QStringLiteral("volume")).toString(), QStringLiteral("12"));
    EXPECT_EQ(column(target, QStringLiteral("matched")).toInt(), 1);
    EXPECT_EQ(column(target, QStringLiteral("quality")).toInt(), 40);
    EXPECT_EQ(target->source(), QStringLiteral("engine"));
    // Exactly one match for two merge calls: the first changed nothing and so may not leave a
    // match behind.
    EXPECT_EQ(target->matches().size(), 1);
    // A later update of another publication: once it arrives, every
    // announcement about the target posted before it has arrived too.
    auto marker = stored(QStringLiteral("Marker"));
    controller->flagPublication(marker);
    // A recorded event is the notification name, a space and the uuid, so updates of the marker
    // and of the target can be told apart.
    const QString markerEvent = updateName + QLatin1Char(' ') + marker->uuid();
    zr::test::runMainLoopUntil([&] { return recorder.events().contains(markerEvent); }, std::chrono::seconds(10));
    // Only the second merge changed the target, and it must be announced once, not once per
    // changed value.
    EXPECT_EQ(recorder.events().count(updateName + QLatin1Char(' ') + target->uuid()), 1);
}

} // namespace
