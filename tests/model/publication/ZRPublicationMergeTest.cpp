// Merging under a policy and the refreshes it calls for, temporary relations
// from a dictionary, the deep temporary copy, and the reset that either
// empties a publication with its relations or leaves it as it was.

#include "tests/model/publication/IdentityTestSupport.h"

using namespace zr::test::publication;

namespace {

// These names are used both as keys of the dictionaries handed to a merge and as column names of
// the stored row.
const QString kTitle = QStringLiteral("title");
const QString kVolume = QStringLiteral("volume");

TEST(ZRPublicationMerge, PoliciesDecideWhichColumnsTakeTheValue)
{
    // The changed names are listed in alphabetical order to match the sorted result. A null volume
    // means the column is expected to stay unset.
    struct Case {
        ZRMergePolicy policy;
        QStringList changed;
        const char* title;
        const char* volume;
    };
    // Each case starts with the title "Old" and no volume, and is offered a value for both.
    // Filling takes only the empty volume, replacing takes only the title that already has a
    // value, and the two overwriting policies take both. The value 99 is no known policy and must
    // leave everything alone.
    const Case cases[] = {
        {ZRMergePolicyFillEmpty, {kVolume}, "Old", "9"},
        {ZRMergePolicyOverwrite, {kTitle, kVolume}, "New", "9"},
        {ZRMergePolicyReplaceExisting, {kTitle}, "New", nullptr},
        {ZRMergePolicyResetAndOverwrite, {kTitle, kVolume}, "New", "9"},
        {ZRMergePolicy(99), {}, "Old", nullptr},
    };
    for (const Case& c : cases) {
        const auto publication = ZRPublication::temporaryPublication();
        publication->setTitle(QStringLiteral("Old"));
        QStringList changed;
        const bool merged = publication->mergeValuesFromDictionaryRepresentation(
            {{kTitle, QStringLiteral("New")}, {kVolume, QStringLiteral("9")}}, c.policy, &changed);
        // The order in which a merge reports its columns is not part of what is tested, so the
        // names are sorted before the comparison.
        QStringList sorted = changed;
        sorted.sort();
        EXPECT_EQ(sorted, c.changed) << c.policy;
        // The return value and the list must agree: true exactly when at least one column was
        // changed.
        EXPECT_EQ(merged, !c.changed.isEmpty()) << c.policy;
        EXPECT_EQ(publication->title(), QLatin1String(c.title)) << c.policy;
        EXPECT_EQ(publication->volume(), c.volume ? QString::fromLatin1(c.volume) : QString()) << c.policy;
    }
}

TEST(ZRPublicationMerge, TheUnmergableColumnsNeverChange)
{
    // The size is pinned, so adding a column to the unmergable set or taking one out fails here
    // until the number is changed as well.
    EXPECT_EQ(ZRPublication::temporaryPublication()->unmergableKeys().size(), 44);
    for (const ZRMergePolicy policy :
        {ZRMergePolicyFillEmpty, ZRMergePolicyOverwrite, ZRMergePolicyReplaceExisting, ZRMergePolicyResetAndOverwrite}) {
        // Rating and notes hold values while times_cited and bundle are empty, so a policy that
        // fills and a policy that replaces would both find something to take if these columns were
        // open to merging.
        const auto publication = ZRPublication::temporaryPublication();
        publication->setRating(3);
        publication->setNotes(QStringLiteral("mine"));
        const QString uuid = publication->uuid();
        QStringList changed;
        // The dictionary holds nothing but unmergable columns, so the merge has to report false.
        // Under the resetting policy the rating and notes must also survive the reset that comes
        // with it.
        EXPECT_FALSE(publication->mergeValuesFromDictionaryRepresentation(
            {{QStringLiteral("uuid"), QStringLiteral("other")}, {QStringLiteral("rating"), 5},
                {QStringLiteral("times_cited"), 7}, {QStringLiteral("searchresult"), 1},
                {QStringLiteral("notes"), QStringLiteral("theirs")}, {QStringLiteral("citekey_base"), QStringLiteral("X")},
                {QStringLiteral("bundle"), QStringLiteral("B-1")}},
            policy, &changed));
        EXPECT_TRUE(changed.isEmpty());
        EXPECT_EQ(publication->uuid(), uuid);
        EXPECT_EQ(publication->rating(), 3);
        EXPECT_EQ(publication->times_cited(), 0);
        EXPECT_EQ(publication->notes(), QStringLiteral("mine"));
        EXPECT_TRUE(publication->bundle().isNull());
    }
}

// A publication whose derived columns hold a mark, so a refresh shows.
std::shared_ptr<ZRPublication> marked()
{
    auto publication = publicationWithPeople({personName(QStringLiteral("Grace"), QStringLiteral("Hopper"))});
    publication->setTempKeywordArray({QStringLiteral("compilers")});
    // A getter hands back a derived value that is already present, so "stale" stays readable until
    // a refresh replaces it. The marks go on after the people and keywords, so they are what the
    // merge finds.
    for (const char* column : {"author_string", "keyword_string", "publication_string", "citekey_base", "bundle_string"})
        publication->setValue(QStringLiteral("stale"), QLatin1String(column));
    return publication;
}

TEST(ZRPublicationMerge, ADateChangeRebuildsPeoplePublicationStringAndKeyBaseButNotKeywords)
{
    const auto publication = marked();
    QStringList changed;
    // The date is passed in its encoded string form, the form in which the column holds it.
    ASSERT_TRUE(publication->mergeValuesFromDictionaryRepresentation(
        {{QStringLiteral("publication_date"), ZRComposedDate::composedDateWithYear(QStringLiteral("1952"), {}, {}).stringCode()}},
        ZRMergePolicyOverwrite, &changed));
    // Only the merged column is reported. The derived columns rebuilt because of it are not added
    // to the caller's list.
    EXPECT_EQ(changed, QStringList{QStringLiteral("publication_date")});
    EXPECT_TRUE(publication->author_string().contains(QLatin1String("Hopper")));
    // The key base is rebuilt from the surname of the first author, here the only one.
    EXPECT_EQ(publication->citekey_base(), QStringLiteral("Hopper"));
    EXPECT_NE(publication->publication_string(), QStringLiteral("stale"));
    // Neither the keywords nor the bundle depend on the date, so both marks must still be there. A
    // refresh of everything would fail these two lines.
    EXPECT_EQ(publication->keyword_string(), QStringLiteral("stale"));
    EXPECT_EQ(publication->bundle_string(), QStringLiteral("stale"));
}

TEST(ZRPublicationMerge, NamesTheCallerRecordedCountToo)
{
    const auto publication = marked();
    // The list is read as well as written: names the caller put in before the call decide on
    // refreshes just like columns the merge changes itself. With an empty dictionary nothing is
    // merged, so the result is false, yet "tags" rebuilds the keyword string and "bundle" the
    // bundle string.
    QStringList changed{QStringLiteral("tags"), QStringLiteral("bundle")};
    EXPECT_FALSE(publication->mergeValuesFromDictionaryRepresentation({}, ZRMergePolicyOverwrite, &changed));
    EXPECT_EQ(publication->keyword_string(), QStringLiteral("compilers"));
    // The publication has no bundle, so the rebuilt string is empty instead of "stale". The author
    // string below keeps its mark because neither recorded name concerns people.
    EXPECT_EQ(publication->bundle_string(), QStringLiteral(""));
    EXPECT_EQ(publication->author_string(), QStringLiteral("stale"));
}

TEST(ZRPublicationMerge, TemporaryRelationsFromADictionary)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setTempPropertyDict({{QStringLiteral("org.iso.issn"), QStringLiteral("0000-0001")},
        {QStringLiteral("kept"), QStringLiteral("yes")}});
    publication->setTempTagArray({ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("old"), 99)});
    const QVariantList authors{personName(QStringLiteral("Ada"), QStringLiteral("Lovelace"))};
    // The authors exist only inside extensible_properties and are taken from there. The property
    // dictionary exists on both levels, so the top-level one is used and the nested one is
    // ignored. No tags are given on either level.
    publication->setTemporaryPropertiesUsingDictionaryRepresentation(
        {{QStringLiteral("extensible_properties"),
             QVariantMap{{QStringLiteral("tempAuthorArray"), authors},
                 {QStringLiteral("tempPropertyDict"), QVariantMap{{QStringLiteral("nested"), 1}}}}},
            {QStringLiteral("tempURLDict"), QVariantMap{{QStringLiteral("org.jstor"), QStringLiteral("https://j/1")}}},
            {QStringLiteral("tempPropertyDict"), QVariantMap{{QStringLiteral("org.iso.issn"), QStringLiteral("0000-0002")}}}});
    EXPECT_EQ(publication->tempAuthorArray(), authors);
    EXPECT_TRUE(publication->tempTagArray().isEmpty()) << "an absent entry clears the value";
    EXPECT_EQ(publication->url(), QStringLiteral("https://j/1"));
    // Traced through: org.iso.issn goes from 0000-0001 to 0000-0002, "kept" survives because the
    // new dictionary does not mention it, and "nested" never arrives.
    EXPECT_EQ(publication->tempPropertyDict(),
        (QVariantMap{{QStringLiteral("org.iso.issn"), QStringLiteral("0000-0002")}, {QStringLiteral("kept"), QStringLiteral("yes")}}))
        << "merged into the existing dictionary; the nested one only stands in for a missing top-level one";
}

// --- Stored publications: deep copy and reset

class StoredRelations : public RemovalLibrary {
protected:
    // The order matters: the journal is saved first because the paper stores its uuid as bundle,
    // and the paper is saved before the links, keywords and identifiers, which all refer to the
    // paper's uuid.
    void SetUp() override
    {
        journal = savedPublication(
            coordinator, {{QStringLiteral("type"), -100}, {kTitle, QStringLiteral("Bell System Technical Journal")}});
        paper = savedPublication(coordinator,
            {{kTitle, QStringLiteral("A Mathematical Theory of Communication")}, {kVolume, QStringLiteral("27")},
                {QStringLiteral("type"), 400}, {QStringLiteral("subtype"), 400},
                {QStringLiteral("bundle"), journal->uuid()}, {QStringLiteral("flagged"), 1},
                {QStringLiteral("rating"), 5}, {QStringLiteral("citekey"), QStringLiteral("shannon48")}});
        // Role 0 makes Shannon an author and role 1 makes Weaver an editor. In the same way
        // keyword type 0 is a plain keyword and type 99 a tag.
        link("Shannon", 0);
        link("Weaver", 1);
        keyword(QStringLiteral("information"), 0);
        keyword(QStringLiteral("classic"), 99);
        // These identifiers are recorded against the paper's uuid and are not among the values it
        // was saved with. The reset tests read them back through repositoryIDForSource(),
        // externalIDForSource() and url().
        syncEvents->add(paper->uuid(), FakeSyncController::Repository, QStringLiteral("org.doi.dx"), QStringLiteral("10.1002/x"));
        syncEvents->add(paper->uuid(), FakeSyncController::ExternalID, QStringLiteral("org.iso.issn"), QStringLiteral("0005-8580"));
        syncEvents->add(paper->uuid(), FakeSyncController::ExternalURL, QStringLiteral("com.halvorsek.tomely2.user"),
            QStringLiteral("https://example.org/shannon"));
        // No save follows this setter, so a test that cares about the dirty state has to compare
        // with what it finds and not assume a freshly saved object.
        paper->setQorvaID(QStringLiteral("q1"));
    }

    // Writes the link row directly with SQL. The row's uuid comes from the surname, as in
    // "L-Shannon", so each surname should be linked once. The priority is fixed at 0, which is
    // enough while each role has one person.
    void link(const char* surname, qint64 role)
    {
        const auto person = zr::test::model::savedAuthor(coordinator, {{ZRLastNameKey, QLatin1String(surname)}});
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, author_id, object_id) VALUES (?, ?, 0, ?, ?)"),
            {QStringLiteral("L-") + QLatin1String(surname), role, person->uuid(), paper->uuid()}));
    }
    // A keyword takes two rows: the keyword itself, such as "K-information", and the item
    // "I-information" that ties it to the paper with its type. The batch test relies on the "K-"
    // form to attach the same keyword to a second publication.
    void keyword(const QString& name, qint64 type)
    {
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO Keyword (uuid, name) VALUES (?, ?)"), {QStringLiteral("K-") + name, name}));
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, 0, ?, ?)"),
            {QStringLiteral("I-") + name, type, QStringLiteral("K-") + name, paper->uuid()}));
    }
    // The query must name its result column n and have exactly one placeholder, which receives the
    // paper's uuid. A failed or empty query gives -1, so it cannot pass for a count of zero.
    qint64 count(const QString& sql) const
    {
        const auto rows = coordinator->executeQuery(sql, {paper->uuid()});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    }

    std::shared_ptr<ZRPublication> journal;
    std::shared_ptr<ZRPublication> paper;
};

TEST_F(StoredRelations, TheDeepCopyCarriesItsRelationsAsTemporaryLists)
{
    const auto copy = paper->deepTemporaryCopy();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->temporary());
    EXPECT_NE(copy->uuid(), paper->uuid());
    EXPECT_EQ(copy->title(), paper->title());
    // The bundle is carried as a dictionary of the journal's values, so the copy can show the
    // journal's title without a link to the stored record.
    EXPECT_EQ(copy->tempBundleDict().value(kTitle), QStringLiteral("Bell System Technical Journal"));
    ASSERT_EQ(copy->tempAuthorArray().size(), 1);
    EXPECT_EQ(copy->tempAuthorArray().first().toMap().value(ZRLastNameKey), QStringLiteral("Shannon"));
    EXPECT_EQ(copy->tempEditorArray().size(), 1);
    EXPECT_TRUE(copy->tempTranslatorArray().isEmpty());
    EXPECT_EQ(copy->tempKeywordArray().first().toMap().value(QStringLiteral("name")), QStringLiteral("information"));
    EXPECT_EQ(copy->tempTagArray().first().toMap().value(QStringLiteral("name")), QStringLiteral("classic"));
    // The derived strings come along as the original computes them.
    EXPECT_EQ(copy->value(QStringLiteral("author_string")), paper->author_string());
    EXPECT_EQ(copy->value(QStringLiteral("bundle_string")), QStringLiteral("Bell System Technical Journal"));
    EXPECT_EQ(copy->value(QStringLiteral("tag_string")), QStringLiteral("classic"));

    const auto alone = savedPublication(coordinator, {{kTitle, QStringLiteral("Alone")}});
    // Without a bundle the property is left out altogether; an empty dictionary would be a valid
    // QVariant and fail here.
    EXPECT_FALSE(alone->deepTemporaryCopy()->extensiblePropertyForKey(QStringLiteral("tempBundleDict")).isValid());
}

// Copies made in one batch share the written forms of the people and keywords
// they have in common, and each still lists its own in every role and kind.
TEST_F(StoredRelations, CopiesOfOneBatchListWhatSeparateCopiesList)
{
    const auto sibling = savedPublication(
        coordinator, {{kTitle, QStringLiteral("Prediction and Entropy of Printed English")}, {QStringLiteral("type"), 400}});
    const QList<std::shared_ptr<ZRAuthor>> authors = paper->peopleForType(0);
    ASSERT_EQ(authors.size(), 1);
    // Shannon edits the sibling, and the paper's keyword is the sibling's tag.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, author_id, object_id) VALUES (?, 1, 0, ?, ?)"),
        {QStringLiteral("L-sibling"), authors.first()->uuid(), sibling->uuid()}));
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, 99, 0, ?, ?)"),
        {QStringLiteral("I-sibling"), QStringLiteral("K-information"), sibling->uuid()}));
    // Gathers the six lists in a fixed order, so one comparison covers every role and both keyword
    // types, and a person filed under the wrong role shows up as a difference.
    const auto lists = [](const std::shared_ptr<ZRPublication>& copy) {
        return QVariantList{copy->tempAuthorArray(), copy->tempEditorArray(), copy->tempPhotographerArray(),
            copy->tempTranslatorArray(), copy->tempKeywordArray(), copy->tempTagArray()};
    };
    // Declared outside the loop because the sharing depends on it: every batched copy must be
    // given the same object.
    ZRPublication::RecordForms forms;
    // The paper comes first and brings in Shannon as author and "information" as keyword; the
    // sibling then meets both in other roles. The second round repeats the copies when the forms
    // of both publications are already there.
    for (const auto& publication : {paper, sibling, paper, sibling}) {
        const auto batched = publication->deepTemporaryCopy(&forms);
        ASSERT_TRUE(batched);
        EXPECT_EQ(lists(batched), lists(publication->deepTemporaryCopy())) << publication->title().toStdString();
    }
    // Shannon must appear only as editor and "information" only as tag, which shows that a shared
    // form does not bring along the role or type it was first used with.
    const auto copy = sibling->deepTemporaryCopy(&forms);
    EXPECT_TRUE(copy->tempAuthorArray().isEmpty());
    ASSERT_EQ(copy->tempEditorArray().size(), 1);
    EXPECT_EQ(copy->tempEditorArray().first().toMap().value(ZRLastNameKey), QStringLiteral("Shannon"));
    EXPECT_TRUE(copy->tempKeywordArray().isEmpty());
    ASSERT_EQ(copy->tempTagArray().size(), 1);
    EXPECT_EQ(copy->tempTagArray().first().toMap().value(QStringLiteral("name")), QStringLiteral("information"));
}

// Whichever way the deep copy takes its values, it holds what the generic copy
// holds (the refreshes its merge calls for included) besides the derived
// strings it takes from the original; a number kept as text is converted as
// the generic copy converts it.
TEST_F(StoredRelations, TheDeepCopyHoldsWhatTheGenericCopyHolds)
{
    paper->setValue(ZRComposedDate::composedDateWithYear(QStringLiteral("1948"), {}, {}).stringCode(),
        QStringLiteral("publication_date"));
    paper->setValue(QStringLiteral("Urbana"), QStringLiteral("place"));
    paper->setValue(QStringLiteral("379"), QStringLiteral("startpage"));
    const QStringList takenFromTheOriginal{QStringLiteral("author_string"), QStringLiteral("author_year_string"),
        QStringLiteral("bundle_string"), QStringLiteral("editor_string"), QStringLiteral("full_author_string"),
        QStringLiteral("full_editor_string"), QStringLiteral("full_photographer_string"),
        QStringLiteral("full_translator_string"), QStringLiteral("keyword_string"), QStringLiteral("publication_string"),
        QStringLiteral("tag_string")};
    // Both copies are made afresh on every call, so the second call sees the changed type. The
    // listed columns are removed from both sides, since a difference there is allowed.
    const auto compare = [&](const char* label) {
        QVariantMap expected = paper->createTemporaryCopy()->properties();
        QVariantMap actual = paper->deepTemporaryCopy()->properties();
        for (const QString& column : takenFromTheOriginal) {
            expected.remove(column);
            actual.remove(column);
        }
        EXPECT_EQ(actual, expected) << label;
    };
    compare("values that merge as they are");

    // Puts the text "400" where a number belongs, so the copy cannot simply take the value over
    // and has to convert it.
    paper->setValueOfProperty(QStringLiteral("400"), QStringLiteral("type"));
    compare("a number kept as text");
    const QVariant type = paper->deepTemporaryCopy()->valueOfProperty(QStringLiteral("type"));
    // The type id has to be checked on its own, because toLongLong() would also turn the text
    // "400" into 400 and hide a missing conversion.
    EXPECT_EQ(type.metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(type.toLongLong(), 400);
}

TEST_F(StoredRelations, ResetEmptiesTheDescriptionAndKeepsIdentityStateAndTags)
{
    ASSERT_TRUE(paper->reset());
    EXPECT_TRUE(paper->title().isNull());
    EXPECT_TRUE(paper->volume().isNull());
    EXPECT_TRUE(paper->citekey().isNull());
    EXPECT_TRUE(paper->value(QStringLiteral("citekey_base")).isNull());
    EXPECT_EQ(paper->type(), 400);
    EXPECT_EQ(paper->subtype(), 400);
    EXPECT_TRUE(paper->flagged());
    EXPECT_EQ(paper->rating(), 5);
    EXPECT_EQ(paper->qorvaID(), QStringLiteral("q1"));
    EXPECT_TRUE(paper->bundle().isNull());
    EXPECT_FALSE(paper->bundlePublication());
    // This is checked before the save below, so the reset itself must have removed the bundle from
    // the stored row.
    EXPECT_FALSE(storedRow(coordinator, paper->uuid()).contains(QStringLiteral("bundle")));
    // Both links go, whatever their role. Of the two keyword items only the one of type 0 goes;
    // the tag, type 99, stays.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM OrderedAuthor WHERE object_id = ?")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM KeywordItem WHERE object_id = ? AND type = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM KeywordItem WHERE object_id = ? AND type = 99")), 1);
    EXPECT_TRUE(paper->authors().isEmpty());
    EXPECT_EQ(paper->tags().size(), 1);
    EXPECT_TRUE(paper->repositoryIDForSource(QStringLiteral("org.doi.dx")).isEmpty());
    EXPECT_TRUE(paper->externalIDForSource(QStringLiteral("org.iso.issn")).isEmpty());
    EXPECT_TRUE(paper->url().isNull());
    // Derived strings rebuild on the next read, from nothing.
    EXPECT_EQ(paper->author_string(), QStringLiteral(""));
    ASSERT_TRUE(paper->save());
    // The emptied title has to reach the store with an ordinary save, so the reset must leave it
    // as a change that save() writes.
    EXPECT_FALSE(storedRow(coordinator, paper->uuid()).contains(kTitle));
}

TEST_F(StoredRelations, AResetThatFailsLeavesThePublicationAndItsRelationsAsTheyWere)
{
    // The trigger makes every delete from KeywordItem fail, so the reset breaks off partway. In
    // SQLite, ABORT undoes only the failing statement, so bringing back the earlier deletions is
    // up to the reset.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON KeywordItem BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Reading a people string can refresh it and make the publication dirty. It is therefore read
    // before the dirty flag and the changed fields are noted; the other way round, the read could
    // alter the state being compared.
    const QString authorsBefore = paper->author_string();
    const bool dirtyBefore = paper->dirty();
    const QStringList changedBefore = paper->changedFields();
    EXPECT_FALSE(paper->reset());
    EXPECT_EQ(paper->title(), QStringLiteral("A Mathematical Theory of Communication"));
    EXPECT_EQ(paper->citekey(), QStringLiteral("shannon48"));
    // The bundle is checked in memory and in the stored row, since restoring only one of them
    // would leave the two disagreeing.
    EXPECT_EQ(paper->bundle(), journal->uuid());
    EXPECT_EQ(storedRow(coordinator, paper->uuid()).value(QStringLiteral("bundle")), journal->uuid());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM OrderedAuthor WHERE object_id = ?")), 2)
        << "the people removed before the failure are back";
    EXPECT_EQ(paper->author_string(), authorsBefore);
    // One, not two, because Weaver is linked as an editor.
    EXPECT_EQ(paper->authors().size(), 1);
    EXPECT_EQ(paper->url(), QStringLiteral("https://example.org/shannon"));
    EXPECT_EQ(paper->dirty(), dirtyBefore);
    EXPECT_EQ(paper->changedFields(), changedBefore);
}

TEST_F(StoredRelations, TheStrongestPolicyResetsBeforeItOverwrites)
{
    const auto source = ZRPublication::temporaryPublication();
    source->setTitle(QStringLiteral("Prediction and Entropy of Printed English"));
    source->setType(400);
    source->setSubtype(400);
    QStringList changed;
    // The source has no volume, so overwriting alone would leave the paper's "27" in place, and
    // the two people would stay linked. Both disappear only because the reset comes first. The
    // rating survives because the reset keeps it and a merge cannot touch it.
    EXPECT_TRUE(paper->mergeValuesFromManagedObject(*source, ZRMergePolicyResetAndOverwrite, &changed));
    EXPECT_EQ(paper->title(), QStringLiteral("Prediction and Entropy of Printed English"));
    EXPECT_TRUE(paper->volume().isNull()) << "what the source lacks is gone";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM OrderedAuthor WHERE object_id = ?")), 0);
    EXPECT_EQ(paper->rating(), 5);
}

} // namespace
