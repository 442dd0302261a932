/*
 * Exercises the name-variants controller through direct calls, through notifications posted by
 * hand on the default center, and through the deletion of an author. Results are checked against
 * the controller's answers or against the NameVariant table, which is read with plain SQL so that
 * the controller does not vouch for itself. Lookups fold case, accents and spacing, while stored
 * names keep their spelling, so many cases query with a spelling that differs from the stored one.
 */
#include "tests/controllers/authors/AuthorsTestSupport.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"

using namespace zr::test::controllers;

namespace {

class NameVariants : public AuthorsLibrary {
protected:
    static constexpr qint64 authorType = ZRNameVariantTypeAuthor;

    // Reads one owner's variants in insertion order, each joined as "name|preferred", for example
    // "X|1". A change of flag therefore shows up in place, without moving the row.
    QStringList rows(const QString& owner)
    {
        return zr::test::storage::rowsOf(*store,
            QStringLiteral("SELECT name, preferred FROM NameVariant WHERE object_id = '%1' ORDER BY ROWID").arg(owner),
            {QStringLiteral("name"), QStringLiteral("preferred")});
    }
};

TEST_F(NameVariants, RegisteringAKnownCanonicalNameFindsItAndOnlyAnExistingVariantTakesThePreferredFlagAlone)
{
    const QString owner = QStringLiteral("OWNER");
    const auto first = variants->registerVariantWithName(QStringLiteral("Müller, Jan"), authorType, owner, true);
    // Case, accent and repeated spaces all differ, yet the key is the same, so the first row is
    // returned and keeps its spelling. Passing false does not take away the preferred flag it
    // already has.
    const auto same = variants->registerVariantWithName(QStringLiteral("MULLER,   jan"), authorType, owner, false);
    EXPECT_EQ(same->uuid(), first->uuid()) << "same canonical key, same owner";
    EXPECT_EQ(rows(owner), QStringList{QStringLiteral("Müller, Jan|1")});

    // A new preferred variant leaves the old one preferred...
    variants->registerVariantWithName(QStringLiteral("Mueller, J."), authorType, owner, true);
    EXPECT_EQ(rows(owner), (QStringList{QStringLiteral("Müller, Jan|1"), QStringLiteral("Mueller, J.|1")}));
    // ...an existing one made preferred clears every other flag first.
    variants->registerVariantWithName(QStringLiteral("X"), authorType, owner, false);
    variants->registerVariantWithName(QStringLiteral("x"), authorType, owner, true);
    EXPECT_EQ(rows(owner), (QStringList{QStringLiteral("Müller, Jan|0"), QStringLiteral("Mueller, J.|0"),
                               QStringLiteral("X|1")}));
    // An unknown name gives false and is not inserted, so the owner still has three rows.
    EXPECT_FALSE(variants->registerPreferredVariantName(QStringLiteral("Unknown"), authorType, owner));
    EXPECT_EQ(rows(owner).size(), 3);
}

TEST_F(NameVariants, PrefixesMatchTheStartOfTheMatchingKeysPreferredFirst)
{
    for (const char* name : {"O'Brien, Pat", "Obrist, Hans", "Smith, Ann", "Smíth, Bob", "Osmith, Al"})
        variants->registerVariantWithName(QString::fromUtf8(name), authorType, QString::fromUtf8(name), false);
    // The only preferred variant here. It comes first for "sm" although "smyth" sorts after
    // "smith".
    variants->registerVariantWithName(QStringLiteral("Smyth, Zoe"), authorType, QStringLiteral("z"), true);
    struct Case {
        const char* prefix;
        QStringList names;
    };
    // Matching is anchored at the start, so "sm" does not find "Osmith, Al". The underscore is not
    // dropped the way "%" is: if "s_m" folded to "sm", it would return three names instead of
    // none.
    const Case cases[] = {
        {"o'b", {QStringLiteral("O'Brien, Pat"), QStringLiteral("Obrist, Hans")}},
        // Punctuation is no wildcard: "%" folds to nothing and "o" stays.
        {"O%", {QStringLiteral("O'Brien, Pat"), QStringLiteral("Obrist, Hans"), QStringLiteral("Osmith, Al")}},
        {"smi", {QStringLiteral("Smith, Ann"), QString::fromUtf8("Smíth, Bob")}},
        {"sm", {QStringLiteral("Smyth, Zoe"), QStringLiteral("Smith, Ann"), QString::fromUtf8("Smíth, Bob")}},
        {"s_m", {}},
        {"zz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(variants->allVariantNamesWithPrefix(QString::fromUtf8(c.prefix), authorType), c.names) << c.prefix;
    // An empty prefix lists the type by canonical name only.
    const QStringList all = variants->allVariantNamesWithPrefix({}, authorType);
    // All six names come back, and the preferred "Smyth, Zoe" is now last, which shows that the
    // flag plays no part in this order.
    EXPECT_EQ(all.size(), 6);
    EXPECT_EQ(all.first(), QStringLiteral("O'Brien, Pat"));
    EXPECT_EQ(all.last(), QStringLiteral("Smyth, Zoe"));
    EXPECT_TRUE(variants->allVariantNamesWithPrefix({}, ZRNameVariantTypeKeyword).isEmpty());
}

TEST_F(NameVariants, ThePreferredNameIsTheArgumentForAPreferredVariantElseTheOwnersPreferredName)
{
    const auto person = author(QStringLiteral("Jan van Berg"));
    variants->registerVariantWithName(QStringLiteral("J. van Berg"), authorType, person->uuid(), false);
    variants->registerVariantWithName(QStringLiteral("Berg, Jan van"), authorType, person->uuid(), true);
    // A match on the preferred variant returns the caller's own spelling, not the stored "Berg,
    // Jan van". The next query matches a variant that is not preferred and so gets the stored
    // preferred name.
    EXPECT_EQ(variants->preferredName(QStringLiteral("BERG, jan VAN"), authorType), QStringLiteral("BERG, jan VAN"));
    EXPECT_EQ(variants->preferredName(QStringLiteral("j. VAN berg"), authorType), QStringLiteral("Berg, Jan van"));
    EXPECT_TRUE(variants->preferredName(QStringLiteral("Nobody"), authorType).isNull());
    // Shared pointers compare by address, so the lookup has to return the very instance held in
    // person, not an equal copy.
    EXPECT_EQ(variants->objectsForName(QStringLiteral("J. van Berg"), authorType),
        (QList<std::shared_ptr<ZRManagedObject>>{person}));
    EXPECT_EQ(variants->nameVariantUIDsForName(QStringLiteral("j. van berg"), authorType).size(), 1);
    // A null owner matches nothing rather than every variant of the type, and a null name gives a
    // null result.
    EXPECT_TRUE(variants->nameVariantsOfType(authorType, QString()).isEmpty());
    EXPECT_FALSE(variants->nameVariantWithName(QString(), authorType, person->uuid()));
}

TEST_F(NameVariants, AnnouncementsOfAuthorsAndContainersKeepTheVariantsCurrent)
{
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto person = authors->newAuthorOfType(0, false);
    person->setLastName(QStringLiteral("Tan"));
    person->setFirstName(QStringLiteral("Mei"));
    person->refreshCacheStrings();
    ASSERT_TRUE(person->save());
    const QString owner = person->uuid();

    struct Step {
        const char* what;
        QVariantMap userInfo;
        const char* newName;
        QStringList rows;
    };
    const QString names = ZRTomelyPropertyKey;
    // The steps build on each other, and each newName is what the following step announces. "Tan,
    // Mei" is never stored, because the first notice lists only the email property and the name is
    // "Tan, May" by the time a rename is announced. "Tan, Mia" is held back while the notice
    // carries a source key, then added by the notice without a property list, leaving "Tan, May"
    // preferred.
    const Step steps[] = {
        {"other properties only", {{names, QStringList{QStringLiteral("email")}}}, "Tan, May", {}},
        {"rename", {{names, QStringList{QStringLiteral("name_string")}}}, "Tan, Mia", {QStringLiteral("Tan, May|1")}},
        {"replayed from a merge",
            {{names, QStringList{QStringLiteral("name_string")}}, {ZRManagedObjectNotificationSourceKey, 1}}, nullptr,
            {QStringLiteral("Tan, May|1")}},
        {"no property list", {}, nullptr, {QStringLiteral("Tan, May|1"), QStringLiteral("Tan, Mia|0")}},
    };
    for (const Step& step : steps) {
        zr::postNotificationForUpdatingManagedObject(center, person, step.userInfo);
        EXPECT_EQ(rows(owner), step.rows) << step.what;
        // Runs after the check, so the new name belongs to the next notice. It is changed in
        // memory only and not saved; section() takes "May" out of "Tan, May".
        if (step.newName) {
            person->setFirstName(QString::fromUtf8(step.newName).section(QStringLiteral(", "), 1));
            person->refreshCacheStrings();
        }
    }

    const auto journal = publication({{QStringLiteral("type"), -100}, {QStringLiteral("title"), QStringLiteral("Journal of Tests")},
        {QStringLiteral("abbreviation"), QStringLiteral("J. Tests")}});
    const auto article = publication({{QStringLiteral("type"), 400}, {QStringLiteral("title"), QStringLiteral("An article")}});
    zr::postNotificationForAddingManagedObject(center, journal);
    zr::postNotificationForAddingManagedObject(center, article);
    // Title and abbreviation each become a variant, neither of them preferred, while the
    // publication of type 400 gets none.
    EXPECT_EQ(rows(journal->uuid()), (QStringList{QStringLiteral("Journal of Tests|0"), QStringLiteral("J. Tests|0")}));
    EXPECT_TRUE(rows(article->uuid()).isEmpty());
}

TEST_F(NameVariants, AContainerRegisteredWhenMadeIsNotRegisteredAgainByItsAddNotice)
{
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto made = publication({{QStringLiteral("type"), -100}, {QStringLiteral("title"), QStringLiteral("Annals of Loops")},
        {QStringLiteral("abbreviation"), QStringLiteral("Ann. Loops")}});
    // Marks the uuid before its add notice is posted, so that the notice can be recognised and
    // skipped.
    variants->expectNewObject(made->uuid());
    variants->registerNamesOfNewObject(made);
    const QStringList registered{QStringLiteral("Annals of Loops|0"), QStringLiteral("Ann. Loops|0")};
    ASSERT_EQ(rows(made->uuid()), registered);

    // Registering a known name again would leave the rows unchanged, so comparing rows cannot
    // prove the skip. The trace starts after the first registration and must see no statement that
    // mentions NameVariant.
    zr::test::storage::StatementTrace trace(store->db());
    zr::postNotificationForAddingManagedObject(center, made);
    EXPECT_TRUE(trace.statements().filter(QStringLiteral("NameVariant")).isEmpty()) << trace.statements().join('\n').toStdString();
    EXPECT_EQ(rows(made->uuid()), registered);

    // Only that one notice is skipped: a later addition of the same container
    // (a copy re-added after a rollback, say) registers its names again.
    store->executeSQL(QStringLiteral("DELETE FROM NameVariant WHERE object_id = ?"), {made->uuid()});
    zr::postNotificationForAddingManagedObject(center, made);
    EXPECT_EQ(rows(made->uuid()), registered);
}

TEST_F(NameVariants, AnExpectedContainerThatIsForgottenIsRegisteredByItsAddNotice)
{
    // Nothing was stored or announced for the expected uuid: a later notice
    // of a container under it is an addition like any other.
    const auto made = publication({{QStringLiteral("type"), -100}, {QStringLiteral("title"), QStringLiteral("Forgotten Annals")}});
    variants->expectNewObject(made->uuid());
    // Withdraws the mark. Were it still set, the notice below would be skipped and the table would
    // stay empty. With no abbreviation given, only the title is registered.
    variants->forgetNewObject(made->uuid());
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), made);
    EXPECT_EQ(rows(made->uuid()), QStringList{QStringLiteral("Forgotten Annals|0")});
}

TEST_F(NameVariants, DeletingAnAuthorThroughItsControllerRemovesItsVariants)
{
    const auto person = author(QStringLiteral("Ada Lovelace"));
    const auto other = author(QStringLiteral("Charles Babbage"));
    variants->registerVariantWithName(QStringLiteral("A. Lovelace"), ZRNameVariantTypeAuthor, person->uuid(), false);
    // One variant comes from author() and one from the call above; both must go with the author,
    // while the other author keeps his single row.
    ASSERT_EQ(rows(person->uuid()).size(), 2);
    EXPECT_TRUE(authors->deleteObject(person));
    EXPECT_TRUE(rows(person->uuid()).isEmpty());
    EXPECT_EQ(rows(other->uuid()).size(), 1);
}

} // namespace
