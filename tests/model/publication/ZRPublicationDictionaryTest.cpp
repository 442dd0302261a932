// The complete dictionary form of stored and unsaved publications.

#include "tests/model/publication/IdentityTestSupport.h"

using namespace zr::test::publication;

namespace {

// Adds relations to a saved publication by inserting rows directly, without going through the
// publication object. The complete dictionary must therefore find them in the database. The
// coordinator and the sync events come from the base class.
class StoredRecords : public IdentityLibrary {
protected:
    // Links a newly saved person to the publication. Role 0 comes out under authors and role 1
    // under editors; priority gives the place in the list. The link uuid is built from
    // publication, role and priority, so a role and priority pair should be used once per
    // publication.
    void addLink(const std::shared_ptr<ZRPublication>& publication, const char* surname, qint64 role, qint64 priority,
        bool primary = false)
    {
        // The person is saved first because the link row refers to its uuid.
        const auto person = zr::test::model::savedAuthor(coordinator, {{ZRLastNameKey, QLatin1String(surname)}});
        // A failed ASSERT in a helper leaves the helper only; the calling test carries on and
        // fails at its own checks.
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("L-%1-%2-%3").arg(publication->uuid()).arg(role).arg(priority), role, priority,
                primary ? 1 : 0, person->uuid(), publication->uuid()}));
    }
    // Attaches a keyword by name. Type 0 appears under keywords and type 99 under tags, although
    // both live in the same two tables.
    void addKeyword(const std::shared_ptr<ZRPublication>& publication, const QString& name, qint64 type)
    {
        // The uuid is derived from the name, so a name used for a second publication meets its
        // existing row. OR IGNORE then keeps that row instead of failing.
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT OR IGNORE INTO Keyword (uuid, name) VALUES (?, ?)"), {QStringLiteral("K-") + name, name}));
        // The item uuid holds name and publication but not the type, so one name cannot be given
        // to a publication as both keyword and tag without repeating the uuid.
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, 0, ?, ?)"),
            {QStringLiteral("I-%1-%2").arg(name, publication->uuid()), type, QStringLiteral("K-") + name,
                publication->uuid()}));
    }
};

// Shortens each person to surname, @ and priority, with a star for the primary one, as in
// "Watson@0*". One list comparison then covers names, order, priorities and the primary mark.
QStringList namesOf(const QVariantList& people)
{
    QStringList names;
    for (const QVariant& person : people)
        names.append(person.toMap().value(ZRLastNameKey).toString() + QLatin1Char('@')
            + person.toMap().value(QStringLiteral("priority")).toString()
            + (person.toMap().value(QStringLiteral("primary")).toBool() ? QStringLiteral("*") : QString()));
    return names;
}

TEST_F(StoredRecords, AStoredArticleCarriesItsJournalPeopleKeywordsAndIdentifiers)
{
    // The journal needs its uuid before the paper can store it as its bundle.
    const auto journal = savedPublication(
        coordinator, {{QStringLiteral("type"), -100}, {QStringLiteral("title"), QStringLiteral("Nature")}});
    const auto paper = savedPublication(coordinator,
        {{QStringLiteral("title"), QStringLiteral("Molecular structure of nucleic acids")},
            {QStringLiteral("bundle"), journal->uuid()}, {QStringLiteral("volume"), QStringLiteral("171")}});
    addLink(paper, "Watson", 0, 0, true);
    addLink(paper, "Crick", 0, 1);
    addLink(paper, "Bragg", 1, 0);
    addKeyword(paper, QStringLiteral("DNA"), 0);
    addKeyword(paper, QStringLiteral("to read"), 99);
    syncEvents->add(paper->uuid(), FakeSyncController::Repository, QStringLiteral("gov.nih.nlm.ncbi.pubmed"),
        QStringLiteral("13054692"));
    syncEvents->add(paper->uuid(), FakeSyncController::ExternalURL, QStringLiteral("com.halvorsek.tomely2.user"),
        QStringLiteral("https://old.example"));
    // Same publication, kind and source as the record just before, with another address. The
    // dictionary has one slot per source, so the order of these two calls decides the expected
    // result.
    syncEvents->add(paper->uuid(), FakeSyncController::ExternalURL, QStringLiteral("com.halvorsek.tomely2.user"),
        QStringLiteral("https://new.example"));
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES ('F-1', ?, 1, 'a.pdf')"),
        {paper->uuid()}));

    const QVariantMap complete = paper->completeDictionaryRepresentation();
    EXPECT_EQ(complete.value(QStringLiteral("volume")), QStringLiteral("171"));
    const QVariantMap bundle = complete.value(QStringLiteral("bundle")).toMap();
    EXPECT_EQ(bundle.value(QStringLiteral("title")), QStringLiteral("Nature"));
    // The container is given as its own columns, without a link further up and without people.
    EXPECT_FALSE(bundle.contains(QStringLiteral("bundle")));
    EXPECT_FALSE(bundle.contains(QStringLiteral("authors")));
    EXPECT_EQ(namesOf(complete.value(QStringLiteral("authors")).toList()),
        (QStringList{QStringLiteral("Watson@0*"), QStringLiteral("Crick@1")}));
    EXPECT_EQ(namesOf(complete.value(QStringLiteral("editors")).toList()), QStringList{QStringLiteral("Bragg@0")});
    // A role without people gets no key at all, rather than an empty list.
    EXPECT_FALSE(complete.contains(QStringLiteral("photographers")));
    EXPECT_FALSE(complete.contains(QStringLiteral("translators")));
    const QVariantList keywords = complete.value(QStringLiteral("keywords")).toList();
    // Fatal because first() follows. The size of 1 also shows that the type 99 entry did not slip
    // into the keywords.
    ASSERT_EQ(keywords.size(), 1);
    EXPECT_EQ(keywords.first().toMap().value(QStringLiteral("name")), QStringLiteral("DNA"));
    // Tags come out as bare names, whereas each keyword is a dictionary with a name entry.
    EXPECT_EQ(complete.value(QStringLiteral("tags")).toList(), QVariantList{QStringLiteral("to read")});
    EXPECT_EQ(complete.value(QStringLiteral("pdf")).toMap().value(QStringLiteral("path")), QStringLiteral("a.pdf"));
    EXPECT_EQ(complete.value(QStringLiteral("repository_ids")).toMap(),
        (QVariantMap{{QStringLiteral("gov.nih.nlm.ncbi.pubmed"), QStringLiteral("13054692")}}));
    EXPECT_EQ(complete.value(QStringLiteral("external_urls")).toMap(),
        (QVariantMap{{QStringLiteral("com.halvorsek.tomely2.user"), QStringLiteral("https://new.example")}}))
        << "a later record of a source wins";
    EXPECT_FALSE(complete.contains(QStringLiteral("external_ids")));
    EXPECT_FALSE(paper->dictionaryRepresentation().contains(QStringLiteral("bundle")))
        << "the plain form never carries the link";
}

TEST_F(StoredRecords, ABareRecordGivesOnlyItsColumnsAndItsOnlineId)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Alone")}});
    publication->setQorvaID(QStringLiteral("q7"));
    // The expected map starts from the plain form, so it stays right when columns are added. The
    // online id is then the one permitted difference, and an empty relation key would break the
    // equality.
    QVariantMap expected = publication->dictionaryRepresentation();
    expected.insert(QStringLiteral("qorva_id"), QStringLiteral("q7"));
    EXPECT_EQ(publication->completeDictionaryRepresentation(), expected);
}

TEST_F(StoredRecords, AContainerChainThatLoopsEnds)
{
    const auto a = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("A")}});
    const auto b = savedPublication(
        coordinator, {{QStringLiteral("title"), QStringLiteral("B")}, {QStringLiteral("bundle"), a->uuid()}});
    // The loop can be closed only now, because each record needs the uuid of the other. Starting
    // from B, the result is B holding A, and A must not hold B again.
    a->setBundle(b->uuid());
    const QVariantMap complete = b->completeDictionaryRepresentation();
    EXPECT_EQ(complete.value(QStringLiteral("bundle")).toMap().value(QStringLiteral("title")), QStringLiteral("A"));
    EXPECT_FALSE(complete.value(QStringLiteral("bundle")).toMap().contains(QStringLiteral("bundle")));
}

TEST(ZRPublicationDictionary, AnUnsavedRecordGivesItsTemporaryRelations)
{
    // None of these people carries a priority in the call; the numbers 0, 1 and 2 expected below
    // follow from their place in the list.
    auto publication = publicationWithPeople({personName(QStringLiteral("Ada"), QStringLiteral("Lovelace")),
        personName(QStringLiteral("Charles"), QStringLiteral("Babbage")),
        personName(QStringLiteral("Luigi"), QStringLiteral("Menabrea"))});
    // The uuid is planted to show that a container built from temporary values does not adopt an
    // identity from its input.
    publication->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Scientific Memoirs")},
        {QStringLiteral("type"), -100}, {QStringLiteral("uuid"), QStringLiteral("ignored")}});
    // Set on the publication, the ISSN must surface twice: inside the container as a list of
    // source and id pairs, and on the publication itself as a map keyed by source.
    publication->setIssn(QStringLiteral("0000-0001"));
    // A bare name is enough here: the result must equal the keyword dictionary built for that name
    // with type 0.
    publication->setTempKeywordArray({QStringLiteral("engines")});
    publication->setTempTagArray({ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("t"), 99)});

    const QVariantMap complete = publication->completeDictionaryRepresentation();
    EXPECT_EQ(namesOf(complete.value(QStringLiteral("authors")).toList()),
        (QStringList{QStringLiteral("Lovelace@0"), QStringLiteral("Babbage@1"), QStringLiteral("Menabrea@2")}));
    const QVariantMap bundle = complete.value(QStringLiteral("bundle")).toMap();
    EXPECT_EQ(bundle.value(QStringLiteral("title")), QStringLiteral("Scientific Memoirs"));
    EXPECT_NE(bundle.value(QStringLiteral("uuid")), QStringLiteral("ignored")) << "a uuid is never taken over";
    EXPECT_EQ(bundle.value(QStringLiteral("external_ids")).toList(),
        (QVariantList{QVariantMap{
            {QStringLiteral("external_id"), QStringLiteral("0000-0001")}, {QStringLiteral("source"), "org.iso.issn"}}}));
    EXPECT_EQ(complete.value(QStringLiteral("keywords")).toList(),
        QVariantList{ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("engines"), 0)});
    EXPECT_FALSE(complete.contains(QStringLiteral("tags"))) << "temporary tags are not carried";
    EXPECT_EQ(complete.value(QStringLiteral("external_ids")).toMap(),
        (QVariantMap{{QStringLiteral("org.iso.issn"), QStringLiteral("0000-0001")}}));
}

TEST(ZRPublicationDictionary, ArchivesLeaveOutTheLibraryState)
{
    // The list is asked of the class, so no publication is needed. The loop checks membership
    // only, which leaves room for further excluded keys; the key streamed into the check names the
    // one that failed.
    const QStringList keys = ZRPublication::staticClass().unacceptableDictionaryKeysForArchiveRepresentation();
    for (const char* key : {"marked_duplicate", "update_count", "publication_count", "newly_added", "marked_edited",
             "searchresult", "temporary"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key;
}

} // namespace
