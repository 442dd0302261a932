#include "tests/controllers/authors/AuthorsTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"

using namespace zr::test::controllers;

namespace {

using AuthorBatchFinding = AuthorsLibrary;

// Which author each entry is: a name seeded before, or "new@i" for one made
// at the first entry i that answered it; "null" for none.
QStringList partition(const ZRAuthorsController::AuthorList& answers, const QHash<QString, QString>& seeded)
{
    QStringList labels;
    QHash<QString, qsizetype> firstSeen;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const auto& person = answers.at(i);
        if (!person) {
            labels.append(QStringLiteral("null"));
        } else if (seeded.contains(person->uuid())) {
            labels.append(seeded.value(person->uuid()));
        } else {
            if (!firstSeen.contains(person->uuid()))
                firstSeen.insert(person->uuid(), i);
            labels.append(QStringLiteral("new@%1").arg(firstSeen.value(person->uuid())));
        }
    }
    return labels;
}

TEST_F(AuthorBatchFinding, ABatchFindsWhatEachDescriptionFindsAloneAndTheAuthorsItMadeForEarlierOnes)
{
    // Seeded in this order in both libraries: the older of two namesakes is
    // the one a name finds.
    const QStringList seeds{QStringLiteral("Jörg Müller"), QStringLiteral("Ada Lovelace"),
        QStringLiteral("Ada Lovelace"), QStringLiteral("Li Xu")};
    QList<QVariantMap> descriptions;
    for (const char* name : {"JÖRG MÜLLER", "Jorg Muller", "Grace Hopper", "grace  HOPPER", "Ada Lovelace",
             "Hopper, Grace", "G. Hopper", "X Li", "Xu, Li", "Grace Hopper"})
        descriptions.append(zr::parsedName(QString::fromUtf8(name)));
    // A person of another section is not one of this section's.
    QVariantMap elsewhere = zr::parsedName(QStringLiteral("Ada Lovelace"));
    elsewhere.insert(QStringLiteral("subsection"), QStringLiteral("lab"));
    descriptions.append(elsewhere);
    descriptions.append(elsewhere);

    const auto twinStore = libraryCoordinator(QStringLiteral("twin.db"));
    const auto twin = controllerOf<ZRAuthorsController>(twinStore, ZRAuthorsController::controllerClassName);
    ASSERT_TRUE(twin);
    QHash<QString, QString> seeded;
    QHash<QString, QString> twinSeeded;
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const QString label = QStringLiteral("%1#%2").arg(seeds.at(i)).arg(i);
        seeded.insert(author(seeds.at(i))->uuid(), label);
        twinSeeded.insert(twin->newAuthorWithNameComponents(zr::parsedName(seeds.at(i)), 0, false)->uuid(), label);
    }
    ZRAuthorsController::AuthorList alone;
    for (const QVariantMap& description : std::as_const(descriptions))
        alone.append(twin->authorForTemporaryDictionary(description));

    const ZRAuthorsController::AuthorList together = authors->authorsForTemporaryDictionaries(descriptions);
    ASSERT_EQ(together.size(), descriptions.size());
    const QStringList labels = partition(together, seeded);
    EXPECT_EQ(labels, partition(alone, twinSeeded));
    // What the partition stands for, so that a batch answering nothing, or a
    // new author for every entry, cannot pass.
    EXPECT_EQ(labels.at(0), QStringLiteral("Jörg Müller#0"));
    EXPECT_EQ(labels.at(2), QStringLiteral("new@2"));
    EXPECT_EQ(labels.at(3), QStringLiteral("new@2"));
    EXPECT_EQ(labels.at(4), QStringLiteral("Ada Lovelace#1"));
    EXPECT_EQ(labels.at(9), QStringLiteral("new@2"));
    EXPECT_EQ(labels.at(11), labels.at(10));
    EXPECT_TRUE(labels.at(10).startsWith(QStringLiteral("new@")));
    EXPECT_EQ(together.at(10)->subsection(), QStringLiteral("lab"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")),
        twinStore->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Author"))->first().value(QStringLiteral("n")).toLongLong());
}

TEST_F(AuthorBatchFinding, AFoundAuthorWhoseNamesTheBatchFillsInIsFoundAsALookUpOfItsOwnWouldFindIt)
{
    // "Curie" alone is known; the first entry (naming its row) fills in the
    // first name, and the later entries are looked up after that change, in
    // the batch as one by one.
    QVariantMap filling = zr::parsedName(QStringLiteral("Curie"));
    filling.insert(ZRFirstNameKey, QStringLiteral("Marie"));
    const QList<QVariantMap> later{zr::parsedName(QStringLiteral("Marie Curie")), zr::parsedName(QStringLiteral("Curie"))};

    const auto twinStore = libraryCoordinator(QStringLiteral("twin.db"));
    const auto twin = controllerOf<ZRAuthorsController>(twinStore, ZRAuthorsController::controllerClassName);
    ASSERT_TRUE(twin);
    const auto known = authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Curie")), 0, false);
    const auto twinKnown = twin->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Curie")), 0, false);
    ASSERT_TRUE(known && twinKnown && known->rowUID() && known->rowUID() == twinKnown->rowUID());
    filling.insert(QStringLiteral("rowUID"), *known->rowUID());

    ZRAuthorsController::AuthorList alone{twin->authorForTemporaryDictionary(filling)};
    for (const QVariantMap& description : later)
        alone.append(twin->authorForTemporaryDictionary(description));
    const auto together = authors->authorsForTemporaryDictionaries(QList<QVariantMap>{filling} + later);
    ASSERT_EQ(together.size(), 3);
    EXPECT_EQ(together.at(0), known);
    EXPECT_EQ(partition(together, {{known->uuid(), QStringLiteral("Curie")}}),
        partition(alone, {{twinKnown->uuid(), QStringLiteral("Curie")}}));
    EXPECT_EQ(known->standard_name(), twinKnown->standard_name());
}

TEST_F(AuthorBatchFinding, ABatchFindsAuthorsReadOrHeldUnderEveryNameTheyAreKnownBy)
{
    const auto older = author(QStringLiteral("Ada Lovelace"));
    const auto namesake = author(QStringLiteral("Ada Lovelace"));
    const auto hopper = author(QStringLiteral("Grace Hopper"));
    ASSERT_TRUE(older && namesake && hopper);
    // Known under a second name as well, as after a rename.
    variants->registerVariantWithName(zr::standardNameString(zr::parsedName(QStringLiteral("Grace Murray"))),
        ZRNameVariantTypeAuthor, hopper->uuid(), false);
    // The controller forgets them all; one is read back before the batch.
    authors->resetObjectContext();
    const auto held = std::dynamic_pointer_cast<ZRAuthor>(authors->objectWithUUID(hopper->uuid()));
    ASSERT_TRUE(held);

    const auto found = authors->authorsForTemporaryDictionaries({zr::parsedName(QStringLiteral("Ada Lovelace")),
        zr::parsedName(QStringLiteral("Grace Murray")), zr::parsedName(QStringLiteral("Grace Hopper")),
        zr::parsedName(QStringLiteral("Nobody Known"))});
    ASSERT_EQ(found.size(), 4);
    ASSERT_TRUE(found.at(0) && found.at(3));
    EXPECT_EQ(found.at(0)->uuid(), older->uuid());
    // The author held in memory is answered as that very object.
    EXPECT_EQ(found.at(1), held);
    EXPECT_EQ(found.at(2), held);
    EXPECT_FALSE(QStringList({older->uuid(), namesake->uuid(), hopper->uuid()}).contains(found.at(3)->uuid()));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 4);
}

// The records of one transaction block (an import's batch) mostly name the
// same people: the names looked up, and the authors made, for one record
// answer the next ones without another look-up, as long as those authors are
// still the library's. A later block looks again.
TEST_F(AuthorBatchFinding, OneBlocksRecordsShareTheirLookUpsAndALaterBlockLooksAgain)
{
    const auto ada = author(QStringLiteral("Ada Lovelace"));
    const auto babbage = author(QStringLiteral("Charles Babbage"));
    ASSERT_TRUE(ada && babbage);
    const auto lookUps = [](const zr::test::storage::StatementTrace& trace) {
        return trace.count(QStringLiteral("SELECT NameVariant.object_id AS owner"));
    };
    ZRAuthorsController::AuthorList first;
    ZRAuthorsController::AuthorList second;
    ZRAuthorsController::AuthorList third;
    qsizetype lookUpsOfTheLaterRecords = -1;
    ASSERT_TRUE(store->immediateWriteTransaction([&] {
        first = authors->authorsForTemporaryDictionaries({zr::parsedName(QStringLiteral("Ada Lovelace")),
            zr::parsedName(QStringLiteral("Grace Hopper")), zr::parsedName(QStringLiteral("Charles Babbage"))});
        zr::test::storage::StatementTrace trace(store->db());
        second = authors->authorsForTemporaryDictionaries(
            {zr::parsedName(QStringLiteral("Grace Hopper")), zr::parsedName(QStringLiteral("ada lovelace"))});
        lookUpsOfTheLaterRecords = lookUps(trace);
        // An author deleted meanwhile is not answered again.
        EXPECT_TRUE(authors->deleteObject(babbage));
        third = authors->authorsForTemporaryDictionaries({zr::parsedName(QStringLiteral("Charles Babbage"))});
        return true;
    }));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(2), babbage);
    ASSERT_EQ(second.size(), 2);
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(first.at(0), ada);
    ASSERT_TRUE(first.at(1));
    EXPECT_EQ(second.at(0), first.at(1));
    EXPECT_EQ(second.at(1), ada);
    EXPECT_EQ(lookUpsOfTheLaterRecords, 0);
    ASSERT_TRUE(third.at(0));
    EXPECT_NE(third.at(0)->uuid(), babbage->uuid());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author WHERE standard_name LIKE 'Babbage%'")), 1);

    // The library changed outside the blocks (the name is no longer Ada's):
    // the next block does not answer from the last one.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM NameVariant WHERE object_id = ?"), {ada->uuid()}));
    zr::test::storage::StatementTrace trace(store->db());
    const auto later = authors->authorsForTemporaryDictionaries({zr::parsedName(QStringLiteral("Ada Lovelace"))});
    ASSERT_EQ(later.size(), 1);
    ASSERT_TRUE(later.at(0));
    EXPECT_NE(later.at(0), ada);
    EXPECT_EQ(lookUps(trace), 1);
}

} // namespace
