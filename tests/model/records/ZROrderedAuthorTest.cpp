/*
 * Checks the link that ties an author to a publication in a role: when two links are equal, how
 * they sort, which name parts they give and what saving, copying and deleting do. The first tests
 * use links built from identifiers alone, without a store. Those on the fixture save authors
 * through a test coordinator, so that a link can look its author up and controller events can be
 * compared. Links made from a dictionary of name parts form a third kind with no stored author,
 * and the tests set them against the stored ones.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"

using namespace zr::test::model;

namespace {

// An empty first name or particle leaves its key out, so the author is saved without that part
// rather than with an empty text.
QVariantMap nameParts(const QString& last, const QString& first = {}, const QString& dropping = {})
{
    QVariantMap parts{{ZRLastNameKey, last}};
    if (!first.isEmpty())
        parts.insert(ZRFirstNameKey, first);
    if (!dropping.isEmpty())
        parts.insert(ZRDroppingParticleKey, dropping);
    return parts;
}

// The link has no coordinator, so the identifiers are plain texts and need not belong to an
// existing author or publication.
std::shared_ptr<ZROrderedAuthor> plainLink(
    const QString& author, const QString& publication, qint64 type, qint64 priority)
{
    auto link = ZRManagedObject::newObject<ZROrderedAuthor>();
    link->setAuthor_id(author);
    link->setObject_id(publication);
    link->setType(type);
    link->setPriority(priority);
    return link;
}

} // namespace

TEST(ZROrderedAuthor, LinksOfOneRoleOfOneAuthorInOnePublicationAreEqualWhateverTheirPriority)
{
    const auto first = plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 0, 0);
    const auto second = plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 0, 5);
    second->setIs_primary(true);
    EXPECT_TRUE(first->isEqual(*second));
    // Equal links have to give the same hash, or a hashed container could hold both.
    EXPECT_EQ(first->hash(), second->hash());
    // Priorities 0 and 5 would put these two in order, but equal links must compare as equivalent.
    // Otherwise sorting and isEqual() would contradict each other.
    EXPECT_EQ(first->compare(*second), std::weak_ordering::equivalent);
    EXPECT_EQ(second->compare(*first), std::weak_ordering::equivalent);

    // Each of these three links differs from the first in exactly one part: the role, the author,
    // then the publication.
    EXPECT_FALSE(first->isEqual(*plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 1, 0)));
    EXPECT_FALSE(first->isEqual(*plainLink(QStringLiteral("A2"), QStringLiteral("P1"), 0, 0)));
    EXPECT_FALSE(first->isEqual(*plainLink(QStringLiteral("A1"), QStringLiteral("P2"), 0, 0)));

    // A keyword item with the same identifiers is no link.
    auto item = ZRManagedObject::newObject<ZRKeywordItem>();
    item->setObject_id(QStringLiteral("P1"));
    item->setKeyword_id(QStringLiteral("A1"));
    EXPECT_FALSE(first->isEqual(*item));
}

TEST(ZROrderedAuthor, ALinkWithoutPublicationEqualsOnlyItself)
{
    const auto loose = plainLink(QStringLiteral("A1"), QString(), 0, 0);
    const auto twin = plainLink(QStringLiteral("A1"), QString(), 0, 0);
    EXPECT_TRUE(loose->isEqual(*loose));
    // Role and author agree, but without a publication the identifiers are not enough to make two
    // separate links equal.
    EXPECT_FALSE(loose->isEqual(*twin));
}

TEST(ZROrderedAuthor, OrderIsRoleThenPriorityThenUUID)
{
    // Has the higher priority number and the higher author identifier, so it can come first only
    // if the role is compared before either.
    const auto lastAuthor = plainLink(QStringLiteral("A9"), QStringLiteral("P1"), 0, 9);
    const auto firstEditor = plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 1, 0);
    EXPECT_EQ(lastAuthor->compare(*firstEditor), std::weak_ordering::less);
    EXPECT_EQ(firstEditor->compare(*lastAuthor), std::weak_ordering::greater);

    const auto early = plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 0, 1);
    const auto late = plainLink(QStringLiteral("A2"), QStringLiteral("P1"), 0, 2);
    EXPECT_EQ(early->compare(*late), std::weak_ordering::less);

    const auto tieA = plainLink(QStringLiteral("A1"), QStringLiteral("P1"), 0, 3);
    const auto tieB = plainLink(QStringLiteral("A2"), QStringLiteral("P1"), 0, 3);
    // Identifiers are not known in advance, so the test can't name the smaller one. It checks that
    // the order of the links agrees with the order of their identifiers.
    EXPECT_EQ(tieA->compare(*tieB) == std::weak_ordering::less, tieA->uuid() < tieB->uuid());
}

TEST(ZROrderedAuthor, RoleNames)
{
    // 7 and -1 are no known roles and fall back to "authors".
    const QList<std::pair<qint64, QString>> cases
        = {{0, QStringLiteral("authors")}, {1, QStringLiteral("editors")}, {2, QStringLiteral("photographers")},
            {3, QStringLiteral("translators")}, {7, QStringLiteral("authors")}, {-1, QStringLiteral("authors")}};
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(ZROrderedAuthor::propertyNameForOrderedAuthorType(type), expected) << type;
}

TEST(ZROrderedAuthor, PublisherNamesAreTheirDictionaries)
{
    const auto springer
        = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor({{CSLNameFamilyKey, QStringLiteral("Springer")}});
    const auto wiley = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor({{CSLNameFamilyKey, QStringLiteral("Wiley")}});
    EXPECT_TRUE(springer->temporary());
    EXPECT_EQ(springer->valueForCSLNameKey(CSLNameFamilyKey).toString(), QStringLiteral("Springer"));
    // A part that isn't in the dictionary gives an invalid value, unlike a stored author, where a
    // missing first name gives a valid empty one.
    EXPECT_FALSE(springer->valueForCSLNameKey(CSLNameGivenKey).isValid());
    EXPECT_TRUE(springer->nameIdentifier().isNull());
    EXPECT_FALSE(springer->author());
    // Neither has a stored author, so they count as the same name.
    EXPECT_TRUE(springer->isEqualToCSLName(*wiley));
}

class ZROrderedAuthorStored : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    // Built before SetUp() fetches the coordinator; as members are destroyed in reverse, it also
    // outlasts the fixture's pointer.
    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
};

TEST_F(ZROrderedAuthorStored, CSLNamePartsComeFromTheAuthor)
{
    const auto author
        = savedAuthor(coordinator, nameParts(QStringLiteral("Berg"), QStringLiteral("Jan"), QStringLiteral("van")));
    // Set after savedAuthor() has already stored the author, hence the second save.
    author->setMiddleNames(QStringLiteral("Pieter"));
    ASSERT_TRUE(author->save());
    const auto first = link(coordinator, author, QStringLiteral("P1"), 0, 0);
    ASSERT_TRUE(first->author());
    EXPECT_EQ(first->author()->uuid(), author->uuid());
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameFamilyKey).toString(), QStringLiteral("Berg"));
    // The given name joins first and middle names with a space: "Jan" and "Pieter" make "Jan
    // Pieter".
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameGivenKey).toString(), QStringLiteral("Jan Pieter"));
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameDroppingParticleKey).toString(), QStringLiteral("van"));
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameNonDroppingParticleKey).toString(), QString());
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameInstitutionalKey), QVariant(false));
    // Priorities start at 0 and author numbers at 1, so priority 0 gives 1 and priority 3, below,
    // gives 4.
    EXPECT_EQ(first->valueForCSLNameKey(CSLNameAuthorNumberKey).toLongLong(), 1);
    EXPECT_FALSE(first->valueForCSLNameKey(QStringLiteral("literal")).isValid());
    EXPECT_EQ(first->nameIdentifier(), zr::canonicalStringValue(author->name_string()));
    EXPECT_EQ(
        link(coordinator, author, QStringLiteral("P1"), 0, 3)->valueForCSLNameKey(CSLNameAuthorNumberKey).toLongLong(),
        4);

    const auto noFirstName = savedAuthor(coordinator, nameParts(QStringLiteral("Plato")));
    const QVariant given
        = link(coordinator, noFirstName, QStringLiteral("P1"), 0, 1)->valueForCSLNameKey(CSLNameGivenKey);
    EXPECT_TRUE(given.isValid());
    EXPECT_EQ(given.toString(), QString());

    // The extra argument marks the author as an institution, which the link then reports under the
    // institutional key.
    const auto institution = savedAuthor(coordinator, nameParts(QStringLiteral("World Health Organization")), true);
    EXPECT_EQ(link(coordinator, institution, QStringLiteral("P1"), 0, 2)->valueForCSLNameKey(CSLNameInstitutionalKey),
        QVariant(true));
}

TEST_F(ZROrderedAuthorStored, CSLNamesAreEqualByAuthorOrByCanonicalName)
{
    const auto berg = savedAuthor(coordinator, nameParts(QStringLiteral("Berg"), QStringLiteral("Jan")));
    // A second stored author with an identifier of its own. The names differ just in case, so the
    // two can match through the canonical name but not through the author.
    const auto bergAgain = savedAuthor(coordinator, nameParts(QStringLiteral("BERG"), QStringLiteral("Jan")));
    const auto smith = savedAuthor(coordinator, nameParts(QStringLiteral("Smith"), QStringLiteral("Jan")));
    const auto inArticle = link(coordinator, berg, QStringLiteral("P1"), 0, 0);
    // Another publication, role and priority: none of these counts when names are compared,
    // whereas isEqual() looks at the first two.
    const auto inBook = link(coordinator, berg, QStringLiteral("P2"), 1, 2);
    EXPECT_TRUE(inArticle->isEqualToCSLName(*inBook));
    EXPECT_TRUE(inArticle->isEqualToCSLName(*link(coordinator, bergAgain, QStringLiteral("P3"), 0, 0)));
    EXPECT_FALSE(inArticle->isEqualToCSLName(*link(coordinator, smith, QStringLiteral("P1"), 0, 1)));
    // Has the same family name as the stored author, but no author behind it. The names must
    // differ in both directions, so the comparison stays symmetric.
    const auto publisher
        = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor({{CSLNameFamilyKey, QStringLiteral("Berg")}});
    EXPECT_FALSE(inArticle->isEqualToCSLName(*publisher));
    EXPECT_FALSE(publisher->isEqualToCSLName(*inArticle));
}

TEST_F(ZROrderedAuthorStored, SaveRegistersFirstAndDeleteUnregistersAfterTheRowIsGone)
{
    const auto author = savedAuthor(coordinator, nameParts(QStringLiteral("Berg")));
    const auto authors = FakeControllers::authors(coordinator);
    const auto orderedAuthor = link(coordinator, author, QStringLiteral("P1"), 0, 0);
    ASSERT_TRUE(orderedAuthor->save());
    ASSERT_TRUE(orderedAuthor->deleteObject());
    // The whole list is compared, so a second registration or a reversed order would fail as well.
    EXPECT_EQ(authors->events,
        (QStringList{QStringLiteral("register:%1:0").arg(orderedAuthor->uuid()),
            QStringLiteral("unregister:%1:1").arg(orderedAuthor->uuid())}));
    // A count that fails becomes -1, so it can't be mistaken for an empty table.
    const auto rows = coordinator->countForEntity(QStringLiteral("OrderedAuthor"));
    EXPECT_EQ(rows.value_or(-1), 0);
}

TEST_F(ZROrderedAuthorStored, ACopyIsANewUnsavedLinkOnTheSameStore)
{
    const auto author = savedAuthor(coordinator, nameParts(QStringLiteral("Berg")));
    const auto original = link(coordinator, author, QStringLiteral("P1"), 3, 2);
    original->setIs_primary(true);
    ASSERT_TRUE(original->save());

    const auto copy = ZROrderedAuthor::orderedAuthorWithOrderedAuthor(*original);
    EXPECT_NE(copy->uuid(), original->uuid());
    // Without a row id the copy has no row yet, while it shares the store and the controller of
    // the original.
    EXPECT_FALSE(copy->rowUID().has_value());
    EXPECT_EQ(copy->persistentLibraryStoreCoordinator(), coordinator);
    EXPECT_EQ(copy->controller(), original->controller());
    EXPECT_EQ(copy->type(), 3);
    EXPECT_EQ(copy->priority(), 2);
    EXPECT_TRUE(copy->is_primary());
    EXPECT_EQ(copy->author_id(), author->uuid());
    EXPECT_EQ(copy->object_id(), QStringLiteral("P1"));
    // The identifiers of the two objects differ, but role, author and publication agree, and
    // equality rests on those.
    EXPECT_TRUE(copy->isEqual(*original));
}

TEST_F(ZROrderedAuthorStored, TheSameIdentifierAgainChangesNothing)
{
    const auto author = savedAuthor(coordinator, nameParts(QStringLiteral("Berg")));
    const auto orderedAuthor = link(coordinator, author, QStringLiteral("P1"), 0, 0);
    ASSERT_TRUE(orderedAuthor->save());
    // The link must be clean at this point, or the check after the repeated identifiers would say
    // nothing about the setters.
    ASSERT_FALSE(orderedAuthor->dirty());
    orderedAuthor->setAuthor_id(author->uuid());
    orderedAuthor->setObject_id(QStringLiteral("P1"));
    EXPECT_FALSE(orderedAuthor->dirty());
    // A real change has to mark the link, which shows that the setter doesn't simply ignore its
    // argument.
    orderedAuthor->setObject_id(QStringLiteral("P2"));
    EXPECT_TRUE(orderedAuthor->dirty());
}

TEST_F(ZROrderedAuthorStored, MissingAuthorAndPublicationAreNothing)
{
    // Created with a coordinator, so the lookups have a store to search and come back empty
    // because nothing matches.
    const auto orderedAuthor = ZRManagedObject::newObject<ZROrderedAuthor>(coordinator);
    orderedAuthor->setAuthor_id(QStringLiteral("NO-SUCH-AUTHOR"));
    orderedAuthor->setObject_id(QStringLiteral("NO-SUCH-PUBLICATION"));
    EXPECT_FALSE(orderedAuthor->author());
    EXPECT_FALSE(orderedAuthor->publication());
    EXPECT_FALSE(orderedAuthor->valueForCSLNameKey(CSLNameFamilyKey).isValid());

    const auto publication = std::make_shared<FakePublication>(QStringLiteral("P1"));
    FakeControllers::publications(coordinator)->add(publication);
    // The earlier miss must not stick: once the identifier changes, publication() searches again
    // and returns the very object that was added.
    orderedAuthor->setObject_id(QStringLiteral("P1"));
    EXPECT_EQ(orderedAuthor->publication(), publication);
}
