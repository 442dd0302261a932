/*
 * Covers an author's name handling and its link to stored data. A name exists both as separate
 * parts and as one bracketed code; the temporary-author tests set either side and check the parts,
 * display forms, ordering and text derived from it. The fixture-based tests save authors through a
 * test coordinator and use fake controllers that count calls, which shows when publications are
 * asked for, when caches are dropped and what reaches the table. Many of them depend on order: a
 * value is read first to fill a cache, then changed, then read again.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/foundation/StringCode.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QDate>

using namespace zr::test::model;

namespace {

// With a name, the parts are first encoded and then set as a code, so later reads of a part go
// through the parser. Without one, no code is set and the author stays as newly created.
std::shared_ptr<ZRAuthor> namedTemporaryAuthor(const QVariantMap& name = {})
{
    auto author = ZRManagedObject::newObject<ZRAuthor>();
    if (!name.isEmpty())
        author->setName_string(zr::stringCodeWithName(name));
    return author;
}

// The last name is inserted even when empty; other parts are left out when empty. name("Berg",
// "Jan", {}, "van") therefore holds three keys, and the loops over a name map visit just the parts
// that were given.
QVariantMap name(const QString& last, const QString& first = {}, const QString& middle = {},
    const QString& dropping = {}, const QString& nonDropping = {}, const QString& suffix = {})
{
    QVariantMap parts{{ZRLastNameKey, last}};
    for (const auto& [key, value] : {std::pair{ZRFirstNameKey, first}, std::pair{ZRMiddleNamesKey, middle},
             std::pair{ZRDroppingParticleKey, dropping}, std::pair{ZRNonDroppingParticleKey, nonDropping},
             std::pair{ZRSuffixKey, suffix}}) {
        if (!value.isEmpty())
            parts.insert(key, value);
    }
    return parts;
}

// Month and day default to 1, so yearCode(2001) is the code of 1 January 2001.
QString yearCode(int year, int month = 1, int day = 1)
{
    return ZRComposedDate::composedDateWithYear(QString::number(year), QString::number(month), QString::number(day))
        .stringCode();
}

} // namespace

TEST(ZRAuthor, NewAuthorHasEmptyPartsAndEmptyNameForms)
{
    const auto author = namedTemporaryAuthor();
    for (const QString& key : zr::nameComponentKeys()) {
        // A new author's parts are empty but not null. Null is what a part reads as after a code
        // was parsed that does not name it, as the tests on codes below show.
        EXPECT_FALSE(author->namePartForKey(key).isNull()) << key.toStdString();
        EXPECT_TRUE(author->namePartForKey(key).isEmpty()) << key.toStdString();
    }
    // QString equality treats null and empty alike, so these lines demand no text and say nothing
    // about nullness.
    EXPECT_EQ(author->fullname(), QString());
    EXPECT_EQ(author->standard_name(), QString());
    EXPECT_EQ(author->initial(), QString());
    EXPECT_EQ(author->surname(), QString());
    EXPECT_EQ(author->name_string(), QString());
}

// One name and the display forms it should produce. The label becomes the suffix of the generated
// test and so must be unique and free of spaces and punctuation.
struct NameCase {
    const char* label;
    QVariantMap name;
    QString fullname;
    // Includes particle and suffix: "van Berg", "King Jr.".
    QString surname;
    // The surname, a comma, then the given names. With no given names the comma goes too.
    QString standardName;
    // Puts the bare last name ahead of its particles and separates each part with a comma, so "van
    // Berg" sorts under B as "Berg, van, Jan".
    QString sortName;
    // Taken from the last name without its particle, past a leading "The": "The Lancet Group"
    // gives L. A name made of punctuation has no initial.
    QString initial;
    // Joins the particle with a space even after an apostrophe, so it reads "d' Alembert" where
    // the surname reads "d'Alembert".
    QString lastNameWithoutSuffix;
};

class ZRAuthorNames : public ::testing::TestWithParam<NameCase> { };

TEST_P(ZRAuthorNames, NameFormsFromTheNameCode)
{
    const NameCase& c = GetParam();
    const auto author = namedTemporaryAuthor(c.name);
    EXPECT_EQ(author->fullname(), c.fullname);
    EXPECT_EQ(author->surname(), c.surname);
    EXPECT_EQ(author->standard_name(), c.standardName);
    EXPECT_EQ(author->sort_name(), c.sortName);
    EXPECT_EQ(author->initial(), c.initial);
    EXPECT_EQ(author->lastNameWithoutSuffix(), c.lastNameWithoutSuffix);
    // The parts survive the trip through the stored code.
    for (auto it = c.name.constBegin(); it != c.name.constEnd(); ++it)
        EXPECT_EQ(author->namePartForKey(it.key()), it.value().toString()) << it.key().toStdString();
}

// The particle cases differ in kind: "van" and "de la" are dropping particles, "d'" is a
// non-dropping one that attaches without a space. Names with a single part, such as the
// institution, give the same text in all forms but the initial.
INSTANTIATE_TEST_SUITE_P(Cases, ZRAuthorNames,
    ::testing::Values(
        NameCase{"vanBerg", name(QStringLiteral("Berg"), QStringLiteral("Jan"), {}, QStringLiteral("van")),
            QStringLiteral("Jan van Berg"), QStringLiteral("van Berg"), QStringLiteral("van Berg, Jan"),
            QStringLiteral("Berg, van, Jan"), QStringLiteral("B"), QStringLiteral("van Berg")},
        NameCase{"dAlembert",
            name(QStringLiteral("Alembert"), QStringLiteral("Jean"), QStringLiteral("Le Rond"), {},
                QStringLiteral("d'")),
            QStringLiteral("Jean Le Rond d'Alembert"), QStringLiteral("d'Alembert"),
            QStringLiteral("d'Alembert, Jean Le Rond"), QStringLiteral("Alembert, d', Jean, Le Rond"),
            QStringLiteral("A"), QStringLiteral("d' Alembert")},
        NameCase{"deLaFontaine", name(QStringLiteral("Fontaine"), QStringLiteral("Jean"), {}, QStringLiteral("de la")),
            QStringLiteral("Jean de la Fontaine"), QStringLiteral("de la Fontaine"),
            QStringLiteral("de la Fontaine, Jean"), QStringLiteral("Fontaine, de la, Jean"), QStringLiteral("F"),
            QStringLiteral("de la Fontaine")},
        NameCase{"suffix",
            name(QStringLiteral("King"), QStringLiteral("Martin"), QStringLiteral("Luther"), {}, {},
                QStringLiteral("Jr.")),
            QStringLiteral("Martin Luther King Jr."), QStringLiteral("King Jr."),
            QStringLiteral("King Jr., Martin Luther"), QStringLiteral("King, Martin, Luther, Jr."), QStringLiteral("K"),
            QStringLiteral("King")},
        NameCase{"institution", name(QStringLiteral("World Health Organization")),
            QStringLiteral("World Health Organization"), QStringLiteral("World Health Organization"),
            QStringLiteral("World Health Organization"), QStringLiteral("World Health Organization"),
            QStringLiteral("W"), QStringLiteral("World Health Organization")},
        NameCase{"leadingThe", name(QStringLiteral("The Lancet Group")), QStringLiteral("The Lancet Group"),
            QStringLiteral("The Lancet Group"), QStringLiteral("The Lancet Group"), QStringLiteral("The Lancet Group"),
            QStringLiteral("L"), QStringLiteral("The Lancet Group")},
        NameCase{"punctuationOnly", name(QStringLiteral("...")), QStringLiteral("..."), QStringLiteral("..."),
            QStringLiteral("..."), QStringLiteral("..."), QString(), QStringLiteral("...")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(ZRAuthor, SettingAPartClearsTheCodeWhichIsRebuiltFromTheParts)
{
    const auto author = namedTemporaryAuthor();
    author->setDroppingParticle(QStringLiteral("van"));
    author->setFirstName(QStringLiteral("Jan"));
    author->setLastName(QStringLiteral("Berg"));
    // Looks at the raw column, because calling name_string() would rebuild the code and hide that
    // the setters had cleared it.
    EXPECT_FALSE(author->value(QStringLiteral("name_string")).isValid());
    EXPECT_EQ(author->fullname(), QStringLiteral("Jan van Berg"));
    EXPECT_EQ(author->surname(), QStringLiteral("van Berg"));
    EXPECT_EQ(author->standard_name(), QStringLiteral("van Berg, Jan"));
    EXPECT_EQ(author->sort_name(), QStringLiteral("Berg, van, Jan"));
    // The number in brackets identifies the part: 1 the last name, 3 the dropping particle, 4 the
    // first name. Absent parts are skipped, and the trailing space belongs to the format.
    EXPECT_EQ(author->name_string(), QStringLiteral("[1] Berg [3] van [4] Jan "));

    // A later part clears what depends on it, not more.
    author->setFirstName(QStringLiteral("Johan"));
    // The surname does not contain the first name, so its cached column survives. The full name
    // does, so its column must be empty until fullname() fills it again.
    EXPECT_EQ(author->value(QStringLiteral("surname")).toString(), QStringLiteral("van Berg"));
    EXPECT_FALSE(author->value(QStringLiteral("fullname")).isValid());
    EXPECT_EQ(author->fullname(), QStringLiteral("Johan van Berg"));
    EXPECT_EQ(author->name_string(), QStringLiteral("[1] Berg [3] van [4] Johan "));
}

TEST(ZRAuthor, CodeWithOnlyALastName)
{
    const auto author = namedTemporaryAuthor();
    author->setName_string(QStringLiteral("[1] Smith "));
    EXPECT_EQ(author->lastName(), QStringLiteral("Smith"));
    // An empty prename that is not null is a computed result, unlike the null first name below,
    // which the code never supplied.
    EXPECT_EQ(author->prename(), QString());
    EXPECT_FALSE(author->prename().isNull());
    EXPECT_EQ(author->initial(), QStringLiteral("S"));
    // Parts the code does not name stay unset.
    EXPECT_TRUE(author->firstName().isNull());
}

TEST(ZRAuthor, MalformedCodeKeepsWhatWasRead)
{
    CapturedLog log;
    const auto author = namedTemporaryAuthor();
    // No part has the number 9. What came before it is kept and the text after it is not assigned
    // to any part.
    author->setName_string(QStringLiteral("[1] Berg [9] Jan "));
    EXPECT_EQ(author->lastName(), QStringLiteral("Berg"));
    EXPECT_TRUE(author->firstName().isNull());
    EXPECT_GE(log.count(QStringLiteral("out of bounds")), 1);

    // Nothing readable: every read tries again.
    const auto unreadable = namedTemporaryAuthor();
    unreadable->setName_string(QStringLiteral("no code at all"));
    EXPECT_TRUE(unreadable->lastName().isNull());
    // Parsing without a result leaves the flag set, so the next read parses once more.
    EXPECT_TRUE(unreadable->name_string_needs_parsing());
    // Taken after the first failed read, so that growth in the count can come from the second
    // attempt alone.
    const int before = log.count(QStringLiteral("no opening bracket"));
    EXPECT_TRUE(unreadable->firstName().isNull());
    EXPECT_GT(log.count(QStringLiteral("no opening bracket")), before);
}

TEST(ZRAuthor, EditableFormsBraceALastNameTheParserWouldSplit)
{
    // Two words in the last name are ambiguous in "Jan Berg Smith Jr.", where Berg could pass for
    // a middle name. The braces keep them together when the text is edited and parsed.
    const auto twoWords
        = namedTemporaryAuthor(name(QStringLiteral("Berg Smith"), QStringLiteral("Jan"), {}, {}, {}, QStringLiteral("Jr.")));
    EXPECT_EQ(twoWords->fullname(), QStringLiteral("Jan Berg Smith Jr."));
    EXPECT_EQ(twoWords->editable_fullname(), QStringLiteral("Jan {Berg Smith} Jr."));
    // The inverted form keeps the family name whole, so it needs no braces.
    EXPECT_EQ(twoWords->editable_standardname(), QStringLiteral("Berg Smith Jr., Jan"));
    EXPECT_EQ(twoWords->editable_lastname(), QStringLiteral("{Berg Smith}"));

    const auto vanBerg
        = namedTemporaryAuthor(name(QStringLiteral("Berg"), QStringLiteral("Jan"), {}, QStringLiteral("van")));
    // A particle in front of a single-word last name needs no braces, so the editable forms equal
    // the display forms.
    EXPECT_EQ(vanBerg->editable_fullname(), vanBerg->fullname());
    EXPECT_EQ(vanBerg->editable_standardname(), vanBerg->standard_name());
    EXPECT_EQ(vanBerg->editable_lastname(), QStringLiteral("van Berg"));

    // Institutions keep their display names, but the last-name field braces.
    const auto institution = namedTemporaryAuthor(name(QStringLiteral("Acme Widgets")));
    // Marks the name as an organisation, which leaves the full name without braces although it has
    // two words.
    institution->setInstitutional(true);
    EXPECT_EQ(institution->editable_fullname(), QStringLiteral("Acme Widgets"));
    EXPECT_EQ(institution->editable_lastname(), QStringLiteral("{Acme Widgets}"));
}

TEST(ZRAuthor, PreferredNameFollowsTheLibrarysFormat)
{
    const auto author
        = namedTemporaryAuthor(name(QStringLiteral("Tolkien"), QStringLiteral("John"), QStringLiteral("Ronald Reuel")));
    // With no provider installed, the order is given names first.
    EXPECT_EQ(author->preferred_name(), QStringLiteral("John Ronald Reuel Tolkien"));
    int format = 3;
    // The provider is shared by all authors and refers to a local variable, so changing format
    // takes effect at the next call without installing it again.
    ZRAuthor::setPreferredNameFormatProvider([&format] { return format; });
    EXPECT_EQ(author->preferred_name(), QStringLiteral("Tolkien, John Ronald Reuel"));
    format = 2;
    EXPECT_EQ(author->preferred_name(), QStringLiteral("JRR Tolkien"));
    // Must run before the test ends. The provider would otherwise outlive the variable it refers
    // to and be called by later tests. An empty function restores the default order.
    ZRAuthor::setPreferredNameFormatProvider({});
    EXPECT_EQ(author->preferred_name(), QStringLiteral("John Ronald Reuel Tolkien"));
    // Returns the middle names here, even though the author has no particle.
    EXPECT_EQ(author->vonnames(), QStringLiteral("Ronald Reuel"));
    EXPECT_EQ(author->canonical_fullname(), QStringLiteral("john ronald reuel tolkien"));
}

TEST(ZRAuthor, NameComponentsDescriptionListsThePartsInCodeOrder)
{
    const auto author = namedTemporaryAuthor(name(QStringLiteral("Berg"), QStringLiteral("Jan"), {}, QStringLiteral("van")));
    const QStringList lines = author->nameComponentsDescription().split(u'\n', Qt::SkipEmptyParts);
    // One line for each of the six parts, although only three are set; the split drops nothing but
    // empty lines.
    ASSERT_EQ(lines.size(), 6);
    // Labels are padded to 35 characters: the 8 of "lastName" plus 27 spaces, then the colon and
    // the value.
    EXPECT_EQ(lines.at(0), QStringLiteral("lastName") + QString(35 - 8, u' ') + QStringLiteral(":  Berg"));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("droppingParticle ")));
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(":  van")));
}

TEST(ZRAuthor, MetadataRepresentationIsCanonicalAndSkipsEmptyValues)
{
    const auto author = namedTemporaryAuthor(name(QStringLiteral("Berg"), QStringLiteral("Jan"), {}, QStringLiteral("van")));
    author->setNickname(QStringLiteral("Jo"));
    // An empty but non-null title. The expected text shows no gap where it would have stood.
    author->setPre_title(QString(QLatin1String("")));
    author->setAffiliation(QStringLiteral("Université de Genève"));
    author->setEmail(QStringLiteral("jan@example.org"));
    author->setUrl(QStringLiteral("https://example.org/jan"));
    const QString text = author->metadataRepresentation();
    // Letters are lowercased, accents removed and punctuation turned into spaces. The nickname
    // leads, the name and affiliation follow, and the final "jan" is the start of the e-mail
    // address.
    EXPECT_TRUE(text.startsWith(QStringLiteral("jo van berg jan universite de geneve jan"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("example org jan"))) << text.toStdString();
}

TEST(ZRAuthor, OrderIsBySurnameThenPrenameIgnoringCase)
{
    const auto jan = namedTemporaryAuthor(name(QStringLiteral("Berg"), QStringLiteral("jan")));
    const auto anna = namedTemporaryAuthor(name(QStringLiteral("berg"), QStringLiteral("Anna")));
    const auto adams = namedTemporaryAuthor(name(QStringLiteral("Adams"), QStringLiteral("Zoe")));
    // The surnames differ in case alone, so the prenames decide and jan comes after Anna. A
    // case-sensitive comparison would put "Berg" before "berg" and give the opposite answer.
    EXPECT_EQ(jan->compare(*anna), std::weak_ordering::greater);
    EXPECT_EQ(adams->compare(*jan), std::weak_ordering::less);
    const auto janAgain = namedTemporaryAuthor(name(QStringLiteral("BERG"), QStringLiteral("JAN")));
    // Equivalent means the same place in the order, not the same author; code that sorts must not
    // treat it as identity.
    EXPECT_EQ(jan->compare(*janAgain), std::weak_ordering::equivalent);
}

TEST(ZRAuthor, NotesAsStyledTextRoundTrip)
{
    const auto author = namedTemporaryAuthor();
    author->setNotes(QStringLiteral("<i>Opus</i> notes"));
    const ZRAttributedString notes = author->attributedNotes();
    EXPECT_EQ(notes.string(), QStringLiteral("Opus notes"));
    // Guards the first() calls below, which need at least one run.
    ASSERT_FALSE(notes.runs().isEmpty());
    EXPECT_TRUE(notes.runs().first().attributes.value(ZRItalicAttributeName).toBool());
    EXPECT_TRUE(notes.runs().first().attributes.contains(ZRFontAttributeName));

    const auto other = namedTemporaryAuthor();
    other->setAttributedNotes(notes);
    EXPECT_EQ(other->attributedNotes().string(), QStringLiteral("Opus notes"));
    // Checks for the fragment and not the whole text, so other markup around it does not matter.
    EXPECT_TRUE(other->notes().contains(QStringLiteral("<i>Opus</i>"))) << other->notes().toStdString();
}

TEST(ZRAuthor, WebPageFallsBackToTheHomePage)
{
    const auto author = namedTemporaryAuthor();
    // Stored under a separate key and used only as long as the author has no web address of its
    // own; the later setUrl takes precedence.
    author->setExternalURL(
        QStringLiteral("https://home.example.org"), QStringLiteral("com.halvorsek.tomely2.homepage"));
    EXPECT_EQ(author->url(), QStringLiteral("https://home.example.org"));
    author->setUrl(QStringLiteral("https://mine.example.org"));
    EXPECT_EQ(author->url(), QStringLiteral("https://mine.example.org"));
    EXPECT_TRUE(author->rss().isEmpty());
    author->setRss(QStringLiteral("https://mine.example.org/feed"));
    EXPECT_EQ(author->rss(), QStringLiteral("https://mine.example.org/feed"));
}

// --- Stored authors

class ZRAuthorStored : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    // Reads the table directly, past the author object and its caches. A failed query or missing
    // row gives an empty map, so the expectations fail without a call to first() on an empty list.
    QVariantMap row(const QString& uuid)
    {
        const auto rows = coordinator->executeQuery(QStringLiteral("SELECT * FROM Author WHERE uuid = ?"), {uuid});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }

    // Declared ahead of the coordinator, so the fakes exist before SetUp obtains it and are
    // destroyed after the fixture lets go of it.
    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
};

TEST_F(ZRAuthorStored, SaveWritesTheRebuiltCodeAndFreshDisplayColumns)
{
    const auto author
        = savedAuthor(coordinator, name(QStringLiteral("Berg"), QStringLiteral("Jan"), {}, QStringLiteral("van")));
    EXPECT_EQ(row(author->uuid()).value(QStringLiteral("name_string")).toString(),
        QStringLiteral("[1] Berg [3] van [4] Jan "));

    // Both setters clear the name code and display forms that depend on them. Nothing is read
    // before save(), so saving itself has to rebuild them, or the row would hold stale or missing
    // names.
    author->setLastName(QStringLiteral("Bergh"));
    author->setMiddleNames(QStringLiteral("Pieter"));
    ASSERT_TRUE(author->save());
    const QVariantMap stored = row(author->uuid());
    // The middle name appears as part 5, while the particle and first name keep the values from
    // the first save.
    EXPECT_EQ(stored.value(QStringLiteral("name_string")).toString(),
        QStringLiteral("[1] Bergh [3] van [4] Jan [5] Pieter "));
    EXPECT_EQ(stored.value(QStringLiteral("fullname")).toString(), QStringLiteral("Jan Pieter van Bergh"));
    EXPECT_EQ(stored.value(QStringLiteral("standard_name")).toString(), QStringLiteral("van Bergh, Jan Pieter"));
    EXPECT_EQ(stored.value(QStringLiteral("surname")).toString(), QStringLiteral("van Bergh"));
    EXPECT_EQ(stored.value(QStringLiteral("prename")).toString(), QStringLiteral("Jan Pieter"));
    EXPECT_EQ(stored.value(QStringLiteral("initial")).toString(), QStringLiteral("B"));
}

TEST_F(ZRAuthorStored, ANameChangedElsewhereIsReadAfterTheUpdate)
{
    const auto author = savedAuthor(coordinator, name(QStringLiteral("Berg"), QStringLiteral("Jan")));
    // This read comes first on purpose: it parses and caches the old name, so the test can show
    // that update() discards it.
    EXPECT_EQ(author->firstName(), QStringLiteral("Jan"));
    // Changes the row behind the object's back, which leaves the author's copy outdated until
    // update() is called.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("UPDATE Author SET name_string = '[1] Berg [4] Johan ', fullname = 'Johan Berg' WHERE uuid = ?"),
        {author->uuid()}));
    author->update();
    EXPECT_EQ(author->firstName(), QStringLiteral("Johan"));
    EXPECT_EQ(author->fullname(), QStringLiteral("Johan Berg"));
}

TEST_F(ZRAuthorStored, NegativeCountIsRecountedOnce)
{
    const auto author = savedAuthor(coordinator, name(QStringLiteral("Berg")));
    const auto authors = FakeControllers::authors(coordinator);
    ASSERT_TRUE(authors);
    // The number the fake controller reports when asked to count again.
    authors->recount = 5;
    // A negative count means unknown. The first read replaces it with the recounted 5, and the
    // second finds that value, so the fake sees one call.
    author->setPublication_count(-1);
    EXPECT_EQ(author->publication_count(), 5);
    EXPECT_EQ(author->publication_count(), 5);
    EXPECT_EQ(authors->verifyCalls, 1);
}

TEST_F(ZRAuthorStored, PublicationsAreAskedOnceAndNotAtAllForACountOfZero)
{
    const auto author = savedAuthor(coordinator, name(QStringLiteral("Berg")));
    const auto publications = FakeControllers::publications(coordinator);
    ASSERT_TRUE(publications);
    // A count of zero is taken as proof that there is nothing to fetch, so the controller is not
    // asked.
    EXPECT_TRUE(author->publications().isEmpty());
    EXPECT_EQ(publications->publicationsForAuthorCalls, 0);

    // Drops the empty list from the first read, which could otherwise still answer after the count
    // is raised.
    author->clearPublicationsCache();
    author->setPublication_count(1);
    publications->byAuthor.insert(author->uuid(), {std::make_shared<FakePublication>()});
    // Read twice so that the call count of 1 below proves the second answer came from the cache.
    EXPECT_EQ(author->publications().size(), 1);
    EXPECT_EQ(author->publications().size(), 1);
    EXPECT_EQ(publications->publicationsForAuthorCalls, 1);
    // The fake keeps the role it was last asked for; publications() passes 999.
    EXPECT_EQ(publications->lastRole, 999);
    // Also drops the publication list, so the next read has to ask the controller a second time.
    author->clearCaches();
    EXPECT_EQ(author->publications().size(), 1);
    EXPECT_EQ(publications->publicationsForAuthorCalls, 2);
    // Clearing the caches of a stored author resets its publications' author
    // strings.
    EXPECT_TRUE(publications->resetAuthors.contains(author->uuid()));
}

TEST_F(ZRAuthorStored, RolesAndOrphansFollowTheLinkRows)
{
    const auto editor = savedAuthor(coordinator, name(QStringLiteral("Berg")));
    const auto loner = savedAuthor(coordinator, name(QStringLiteral("Smith")));
    // A single saved link row is enough to end the orphan state and set the matching role. The
    // other roles stay false, so each is judged from the type of the link and not from the
    // existence of one.
    ASSERT_TRUE(link(coordinator, editor, QStringLiteral("PUB-1"), 1, 0)->save());
    EXPECT_TRUE(editor->is_editor());
    EXPECT_FALSE(editor->is_author());
    EXPECT_FALSE(editor->is_translator());
    EXPECT_FALSE(editor->isOrphan());
    EXPECT_TRUE(loner->isOrphan());
    EXPECT_FALSE(loner->is_editor());
}

TEST_F(ZRAuthorStored, DerivedAffiliationsPreferARecentFirstOrLastAuthorship)
{
    const auto author = savedAuthor(coordinator, name(QStringLiteral("Berg"), QStringLiteral("Jan")));
    // Has to be above zero, or publications() would return nothing and no affiliation could be
    // derived.
    author->setPublication_count(4);
    // Dates are built relative to today, so the recent publications stay recent whenever the test
    // runs.
    const int year = QDate::currentDate().year();
    auto others = [&](int count) {
        QList<std::shared_ptr<ZRAuthor>> list;
        for (int i = 0; i < count; ++i)
            list.append(namedTemporaryAuthor(name(QStringLiteral("Other%1").arg(i))));
        return list;
    };
    // Builds a publication with count authors and replaces the one at position, counted from zero,
    // with the author under test. Position 4 is thus the fifth author.
    auto publication
        = [&](const QString& id, const QString& date, const QString& institution, int count, int position) {
              auto p = std::make_shared<FakePublication>(id);
              p->m_publicationDate = date;
              p->m_institution = institution;
              p->m_authors = others(count);
              p->m_authors[position] = author;
              return p;
          };
    // Fifth of six is next to last, and this institution is kept. The publication below differs in
    // having seven authors, which moves the fifth place to third from last, and its institution is
    // left out.
    const auto fifthOfSix
        = publication(QStringLiteral("P1"), yearCode(year, 1, 1), QStringLiteral("Mid Institute"), 6, 4);
    const auto fifthOfSeven = publication(QStringLiteral("P2"), yearCode(year, 1, 2), QStringLiteral("Nowhere"), 7, 4);
    const auto lastOfThree
        = publication(QStringLiteral("P3"), yearCode(year - 1, 6, 1), QStringLiteral("Front Lab"), 3, 2);
    // The institution text carries an e-mail address, which must not appear in the derived
    // affiliation.
    const auto firstOfTwoLongAgo
        = publication(QStringLiteral("P4"), yearCode(2001), QStringLiteral("Old University, old@example.org"), 2, 0);
    // Inserted in a different order from the expected result, so the order cannot come from the
    // list.
    FakeControllers::publications(coordinator)
        ->byAuthor.insert(author->uuid(), {firstOfTwoLongAgo, fifthOfSix, lastOfThree, fifthOfSeven});

    // A last authorship from the previous year ranks above a fifth place from this year, and both
    // rank above a first authorship from 2001.
    EXPECT_EQ(author->derivedAffiliations(),
        (QStringList{QStringLiteral("Front Lab"), QStringLiteral("Mid Institute"), QStringLiteral("Old University")}));
    EXPECT_EQ(author->derivedAffiliation(), QStringLiteral("Front Lab"));
    // The proposal is stored as an extensible property without marking the author as changed, so
    // reading it does not leave the author waiting to be saved.
    EXPECT_FALSE(author->dirty());
    EXPECT_EQ(
        author->extensiblePropertyForKey(QStringLiteral("derivedAffiliation")).toString(), QStringLiteral("Front Lab"));
}

TEST_F(ZRAuthorStored, ARejectedProposalIsNeverDerivedAgain)
{
    const auto author = savedAuthor(coordinator, name(QStringLiteral("Berg")));
    // A count above zero would normally lead to a query, so the zero calls below are due to the
    // rejection.
    author->setPublication_count(3);
    const auto publications = FakeControllers::publications(coordinator);
    // Stores a marker in place of a proposal. Reading gives null, not the marker text, and does
    // not start a new search.
    author->setDerivedAffiliation(ZRDisapprovedAffiliation);
    EXPECT_TRUE(author->derivedAffiliation().isNull());
    EXPECT_EQ(publications->publicationsForAuthorCalls, 0);

    // Setting a real text counts as approval: it moves to the affiliation, and the stored proposal
    // or marker is removed.
    author->setDerivedAffiliation(QStringLiteral("Approved Institute"));
    EXPECT_EQ(author->affiliation(), QStringLiteral("Approved Institute"));
    EXPECT_FALSE(author->extensiblePropertyForKey(QStringLiteral("derivedAffiliation")).isValid());
}

TEST_F(ZRAuthorStored, ClearingTheDerivedAffiliationNeedsNoApprovedOne)
{
    const auto free = savedAuthor(coordinator, name(QStringLiteral("Berg")));
    // Written directly to the property, because setDerivedAffiliation would approve the text and
    // fill the affiliation.
    free->setExtensiblePropertyValue(QStringLiteral("Proposed"), QStringLiteral("derivedAffiliation"));
    free->setLocation(QStringLiteral("Basel"));
    // With no approved affiliation, the location is treated as part of the proposal and goes with
    // it. The author ends up unchanged as far as saving is concerned.
    free->clearDerivedAffiliation();
    EXPECT_FALSE(free->extensiblePropertyForKey(QStringLiteral("derivedAffiliation")).isValid());
    EXPECT_TRUE(free->location().isEmpty());
    EXPECT_FALSE(free->dirty());

    const auto bound = savedAuthor(coordinator, name(QStringLiteral("Smith")));
    // An affiliation of its own means the location belongs to that one, so clearing a proposal
    // must leave it.
    bound->setAffiliation(QStringLiteral("Real Institute"));
    bound->setLocation(QStringLiteral("Bern"));
    bound->clearDerivedAffiliation();
    EXPECT_EQ(bound->location(), QStringLiteral("Bern"));
}

TEST_F(ZRAuthorStored, ATemporaryAuthorClearsNothingElsewhere)
{
    const auto author = namedTemporaryAuthor(name(QStringLiteral("Berg"), QStringLiteral("Jan")));
    // Changes a name that could affect cached author strings, but a temporary author must not make
    // the publications controller reset any.
    author->setFirstName(QStringLiteral("Johan"));
    EXPECT_TRUE(FakeControllers::publications(coordinator)->resetAuthors.isEmpty());

    const auto stored = savedAuthor(coordinator, name(QStringLiteral("Berg"), QStringLiteral("Jan")));
    // Saving the author may already have recorded resets, so the test measures the increase and
    // not the total.
    const qsizetype before = FakeControllers::publications(coordinator)->resetAuthors.count(stored->uuid());
    stored->setFirstName(QStringLiteral("Johan"));
    EXPECT_EQ(FakeControllers::publications(coordinator)->resetAuthors.count(stored->uuid()), before + 1);
    // The same name again changes nothing.
    stored->setFirstName(QStringLiteral("Johan"));
    // Still one above the start: setting an equal name is not a change, so the dependent strings
    // are not reset a second time.
    EXPECT_EQ(FakeControllers::publications(coordinator)->resetAuthors.count(stored->uuid()), before + 1);
}
