/*
 * Checks how a publication record is consolidated: its type, container description, people,
 * keywords and properties are brought into a standard form. Most tests build a temporary record,
 * run one step through the service or the controller and look at the object in memory; where the
 * two roads may differ, the same case runs through both. Further tests cover the whole
 * consolidation, nested and concurrent calls on the queues, the correction of stored container
 * counts and the splitting of a list among several libraries. The fixture raises the global log
 * level, because some tests count log lines.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/publications/RecordConsolidation.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"

namespace zr::test::publications {
namespace {

using Rules = zr::consolidation::Rules;

// The same step through either road: the service's on the caller's thread,
// or the controller's on its client queue.
class Consolidation : public PublicationsLibrary {
protected:
    // Information lines are part of what is checked.
    void SetUp() override
    {
        // The base fixture goes first because it provides the store and the controller that the
        // tests use.
        PublicationsLibrary::SetUp();
        zrLogLevel = zr::log::verboseLevel;
    }
    void TearDown() override
    {
        // Pending lines are written out before the old level returns, so the raised level does not
        // carry over into the next test.
        zr::log::flush();
        zrLogLevel = m_level;
    }

    std::shared_ptr<ZRPublicationsService> service = ZRPublicationsService::sharedService();
    // Initialised when the fixture is constructed, which is before SetUp raises the level, so it
    // holds the value to go back to.
    const uint32_t m_level = zrLogLevel.load();

    // Makes a record from type and subtype alone. It needs no controller instance, and the steps
    // change it in place, so a test that compares two roads makes a fresh one for each.
    static std::shared_ptr<ZRPublication> record(qint64 type, qint64 subtype)
    {
        return ZRPublicationsController::newTemporaryPublicationOfType(type, subtype);
    }
};

// --- Type and subtype

struct TypeCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    qint64 type;
    qint64 subtype;
    QVariantMap values; // "publisher", "isbn", "issn", "bundle_issn"
    qint64 expectedType;
    // The subtype has one expectation per road because the results differ in two cases: a book
    // whose container has an ISSN, and a booklet with an ISBN. The type has a single expectation
    // for both.
    qint64 serviceSubtype;
    qint64 controllerSubtype;
    // The level expected after the step, which starts from 50 in the test.
    qint64 privacy;
};

class TypeAndSubtype : public Consolidation, public ::testing::WithParamInterface<TypeCase> { };

// Each case runs once per road on a new record, since the first run would otherwise leave its
// resolved type behind for the second.
TEST_P(TypeAndSubtype, BothRoadsResolveDefaultsAndTellBookFromBooklet)
{
    const TypeCase& c = GetParam();
    for (const Rules rules : {Rules::Service, Rules::Controller}) {
        const auto work = record(c.type, c.subtype);
        // 50 is neither of the expected results, 0 and 99, so a step that left the level alone
        // would fail in every case.
        work->setPrivacy_level(50);
        // Asks whether the key is there, not whether it has content, so that an empty publisher is
        // really set on the record and can be told from a missing one.
        if (c.values.contains(QStringLiteral("publisher")))
            work->setValue(c.values.value(QStringLiteral("publisher")), QStringLiteral("publisher"));
        if (c.values.contains(QStringLiteral("isbn")))
            work->setIsbn(c.values.value(QStringLiteral("isbn")).toString());
        if (c.values.contains(QStringLiteral("issn")))
            work->setIssn(c.values.value(QStringLiteral("issn")).toString());
        // This ISSN belongs to the container and not to the record. The service lets it count as a
        // sign of a book, the controller does not.
        if (c.values.contains(QStringLiteral("bundle_issn")))
            work->setTempBundleDict({{ZRExternalIDSourceISSN, c.values.value(QStringLiteral("bundle_issn"))}});
        if (rules == Rules::Service)
            service->consolidateType(*work);
        else
            controller->consolidateTypeForPublication(work);
        const bool isService = rules == Rules::Service;
        EXPECT_EQ(work->type(), c.expectedType) << (isService ? "service" : "controller");
        EXPECT_EQ(work->subtype(), isService ? c.serviceSubtype : c.controllerSubtype)
            << (isService ? "service" : "controller");
        EXPECT_EQ(work->privacy_level(), c.privacy) << (isService ? "service" : "controller");
    }
}

const QString publisher = QStringLiteral("publisher");
// For example, 999/999 becomes 400/400, while -999/410 takes type 400 from its subtype, keeps 410
// and gets privacy 99. A bare 0/0 turns into 0/1, and a publisher brings 0/1 back to 0/0. An ISBN
// does the same for the service, but the controller leaves the booklet at 0/1.
INSTANTIATE_TEST_SUITE_P(Records, TypeAndSubtype,
    ::testing::Values(TypeCase{"GeneralGetsTheDefaultTypeAndItsSubtype", 999, 999, {}, 400, 400, 400, 0},
        TypeCase{"GenericContainerTakesTheTypeOfItsSubtype", -999, 410, {}, 400, 410, 410, 99},
        TypeCase{"BookWithoutPublisherOrIdentifiersIsABooklet", 0, 0, {}, 0, 1, 1, 0},
        TypeCase{"BookWithPublisherStays", 0, 0, {{publisher, QStringLiteral("Springer")}}, 0, 0, 0, 0},
        TypeCase{"BookWithAnISSNStays", 0, 0, {{QStringLiteral("issn"), QStringLiteral("1234-5679")}}, 0, 0, 0, 0},
        TypeCase{"BookWhoseContainerHasAnISSN", 0, 0, {{QStringLiteral("bundle_issn"), QStringLiteral("1234-5679")}},
            0, 0, 1, 0},
        TypeCase{"BookletWithAnISBN", 0, 1, {{QStringLiteral("isbn"), QStringLiteral("9780262033848")}}, 0, 0, 1, 0},
        TypeCase{"BookletWithPublisherIsABook", 0, 1, {{publisher, QStringLiteral("MIT Press")}}, 0, 0, 0, 0},
        TypeCase{"EmptyPublisherCountsAsNone", 0, 0, {{publisher, QString()}}, 0, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Container description

TEST_F(Consolidation, ChapterGetsItsBookFromBooktitleAndISBN)
{
    // The two parts of the book come from different places: its title from the loose properties,
    // its ISBN from the record itself.
    const auto chapter = record(-1000, -1000);
    chapter->setTempPropertyDict({{QStringLiteral("booktitle"), QStringLiteral("Handbook of Logic")}});
    chapter->setIsbn(QStringLiteral("9780198537809"));
    controller->consolidateBundleForPublication(chapter);
    const QVariantMap book = chapter->tempBundleDict();
    EXPECT_EQ(book.value(QStringLiteral("booktitle")).toString(), QStringLiteral("Handbook of Logic"));
    EXPECT_EQ(book.value(ZRExternalIDSourceISBN).toString(), QStringLiteral("9780198537809"));
    EXPECT_EQ(book.value(QStringLiteral("subtype")).toLongLong(), 0);
    EXPECT_EQ(book.value(QStringLiteral("type")).toLongLong(), 0);
}

struct WebsiteCase {
    const char* name;
    QString url;
    // Lists just the address and title; the test adds the kind, which is the same in all cases. An
    // empty map therefore still expects type and subtype.
    QVariantMap expected;
};

class WebsiteContainer : public Consolidation, public ::testing::WithParamInterface<WebsiteCase> { };

TEST_P(WebsiteContainer, ArticleContainerComesFromTheHostOfItsAddress)
{
    // Subtype 403 is what leads to a container of kind -300; an article of subtype 400 gets -100
    // in the test further down.
    const auto article = record(400, 403);
    article->setUrl(GetParam().url);
    service->consolidateBundle(*article);
    QVariantMap expected = GetParam().expected;
    expected.insert(QStringLiteral("type"), -300);
    expected.insert(QStringLiteral("subtype"), -300);
    // Both maps are turned into text, so the comparison does not hang on which number type the
    // step stored for the kind.
    QVariantMap actual = article->tempBundleDict();
    for (auto it = actual.begin(); it != actual.end(); ++it)
        it.value() = it.value().toString();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        it.value() = it.value().toString();
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, WebsiteContainer,
    ::testing::Values(WebsiteCase{"LeadingWwwDropped", QStringLiteral("https://www.example.org:8443/a/b?q=1#f"),
                          {{QStringLiteral("url"), QStringLiteral("https://www.example.org")},
                              {QStringLiteral("title"), QStringLiteral("example.org")}}},
        WebsiteCase{"PlainHost", QStringLiteral("http://blog.example.net/post"),
            {{QStringLiteral("url"), QStringLiteral("http://blog.example.net")},
                {QStringLiteral("title"), QStringLiteral("blog.example.net")}}},
        WebsiteCase{"NoHostGivesOnlyTheKind", QStringLiteral("notes about a page"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Consolidation, ExistingDescriptionKeepsItsValuesButTakesTheContainerKind)
{
    const auto article = record(400, 400);
    // The subtype 0 given here is deliberately wrong for an article's container: the step must
    // replace it with -100 and add the missing type, yet leave the title as it is.
    article->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Nature")}, {QStringLiteral("subtype"), 0}});
    controller->consolidateBundleForPublication(article);
    EXPECT_EQ(article->tempBundleDict().value(QStringLiteral("title")).toString(), QStringLiteral("Nature"));
    EXPECT_EQ(article->tempBundleDict().value(QStringLiteral("subtype")).toLongLong(), -100);
    EXPECT_EQ(article->tempBundleDict().value(QStringLiteral("type")).toLongLong(), -100);

    // Type 700 gets no container, so the step must not leave even a description that holds just
    // the kind.
    const auto report = record(700, 700);
    service->consolidateBundle(*report);
    EXPECT_TRUE(report->tempBundleDict().isEmpty()) << "nothing to describe, nothing made";
}

// --- People

QVariantMap person(const QString& last, const QString& role = {})
{
    // The default role is a null string and adds no key at all; an empty but non-null role would
    // be entered.
    QVariantMap entry{{QStringLiteral("lastName"), last}};
    if (!role.isNull())
        entry.insert(QStringLiteral("role"), role);
    return entry;
}

QStringList lastNames(const QVariantList& people)
{
    // Keeps the order of the list, and an entry without a last name gives an empty string, so it
    // still shows up in a comparison.
    QStringList names;
    for (const QVariant& entry : people)
        names.append(entry.toMap().value(QStringLiteral("lastName")).toString());
    return names;
}

TEST_F(Consolidation, RawPeopleAreSortedIntoRolesByTheFirstNameKeyFound)
{
    const auto work = record(400, 400);
    const QString creator = QStringLiteral("dc.creator");
    // Each raw entry maps a name key to one person or to a list of people. The first entry has no
    // known key and is passed over; the second settles on dc.creator, which is why the contributor
    // in the third is ignored. In the last entry the text under dc.creator is no person, but the
    // editor beside it still counts.
    work->setTempAuthorArray({
        QVariantMap{{QStringLiteral("unrelated"), QStringLiteral("x")}},
        QVariantMap{{creator, person(QStringLiteral("Ames"))}},
        // Once a key is found, earlier keys of the list no longer count.
        QVariantMap{{QStringLiteral("dc.contributor"), person(QStringLiteral("Ignored"))},
            {creator, person(QStringLiteral("Baker"), QStringLiteral("editor"))}},
        QVariantMap{{creator, person(QStringLiteral("Cole"), QStringLiteral("chair"))}},
        QVariantMap{{creator, person(QStringLiteral("Dunn"), QStringLiteral("composer"))}},
        QVariantMap{{creator, person(QStringLiteral("Eyre"), QStringLiteral("translator"))}},
        QVariantMap{{creator, QVariantList{person(QStringLiteral("Fox")), person(QStringLiteral("Gray"))}},
            {QStringLiteral("citation_editor"), person(QStringLiteral("Hale"))}},
        QVariantMap{{creator, QStringLiteral("not a person")},
            {QStringLiteral("citation_editor"), QVariantList{person(QStringLiteral("Ives"))}}},
    });
    // The capture has to exist before the step runs, as the step's own log lines are counted
    // below.
    LogCapture log;
    controller->consolidateAuthorsForPublication(work);
    // Ames, Fox and Gray have no role and become authors. Dunn's role is unknown, so he stays an
    // author too and the role is logged.
    EXPECT_EQ(lastNames(work->tempAuthorArray()),
        QStringList({QStringLiteral("Ames"), QStringLiteral("Dunn"), QStringLiteral("Fox"), QStringLiteral("Gray")}));
    // Editors arrive in two ways: Baker by the role in his entry, Hale and Ives by the key they
    // are listed under. The result follows the order of the raw list.
    EXPECT_EQ(lastNames(work->tempEditorArray()),
        QStringList({QStringLiteral("Baker"), QStringLiteral("Hale"), QStringLiteral("Ives")}));
    EXPECT_EQ(lastNames(work->tempPhotographerArray()), QStringList{QStringLiteral("Cole")});
    EXPECT_EQ(lastNames(work->tempTranslatorArray()), QStringList{QStringLiteral("Eyre")});
    EXPECT_EQ(log.count(QStringLiteral("Unhandled author role: composer")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Unhandled author role: editor")), 0);
}

TEST_F(Consolidation, PeopleWithoutAnyKnownKeyClearEveryRole)
{
    const auto work = record(400, 400);
    // Neither entry yields a person: "author" is not among the known name keys, and the second
    // entry is a plain text instead of a map.
    work->setTempAuthorArray({QVariantMap{{QStringLiteral("author"), person(QStringLiteral("Ames"))}},
        QStringLiteral("a bare name")});
    work->setTempEditorArray({person(QStringLiteral("Stale"))});
    service->consolidateAuthors(*work);
    // An invalid value means that the property is gone; a stored empty list would still be valid
    // and fail here.
    EXPECT_FALSE(work->extensiblePropertyForKey(ZRTempAuthorArrayKey).isValid());
    EXPECT_FALSE(work->extensiblePropertyForKey(ZRTempEditorArrayKey).isValid());

    // The difference from the record above is that no raw author list was set, and then the step
    // must not touch roles that were filled earlier.
    const auto untouched = record(400, 400);
    untouched->setTempEditorArray({person(QStringLiteral("Kept"))});
    service->consolidateAuthors(*untouched);
    EXPECT_EQ(lastNames(untouched->tempEditorArray()), QStringList{QStringLiteral("Kept")})
        << "without a raw list the roles are left alone";
}

// --- Keywords

TEST_F(Consolidation, KeywordsKeepTheFirstOfEachExactName)
{
    const auto keyword = [](const QString& name, int type) {
        return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    };
    const auto work = record(400, 400);
    // The second "A" is dropped although its type is 99, so the name alone decides and the first
    // type, 0, wins. The lower-case "a" stays because case counts.
    work->setTempKeywordArray({keyword(QStringLiteral("A"), 0), keyword(QStringLiteral("B"), 0),
        keyword(QStringLiteral("A"), 99), keyword(QStringLiteral("a"), 0)});
    controller->consolidateKeywordsForPublication(work);
    EXPECT_EQ(work->tempKeywordArray(),
        QVariantList({keyword(QStringLiteral("A"), 0), keyword(QStringLiteral("B"), 0), keyword(QStringLiteral("a"), 0)}));
}

// --- Properties

TEST_F(Consolidation, PlainTitleBecomesStyledAndLanguageStandardised)
{
    const auto work = record(400, 400);
    // The markup goes in under the plain title. The step keeps it unchanged as the styled title
    // and derives the plain one from it, without tags and with "&amp;" turned into "&".
    work->setValue(QStringLiteral("On <i>Drosophila</i> &amp; flies"), QStringLiteral("title"));
    work->setValue(QStringLiteral("de"), QStringLiteral("language"));
    service->consolidateProperties(*work);
    EXPECT_EQ(work->attributed_title(), QStringLiteral("On <i>Drosophila</i> &amp; flies"));
    EXPECT_EQ(work->title(), QStringLiteral("On Drosophila & flies"));
    EXPECT_EQ(work->language(), QStringLiteral("German"));
}

TEST_F(Consolidation, ADOIGivenAsAnAddressIsKeptBare)
{
    struct Case {
        const char* given;
        const char* kept;
    };
    // An address and a "doi:" prefix are both cut down to the part from "10." on, and brackets
    // inside it survive. A text that holds no DOI is kept as given and not cleared.
    for (const Case c :
        {Case{"https://doi.org/10.1111/cgf.13540", "10.1111/cgf.13540"}, Case{"doi:10.1000/x(1)", "10.1000/x(1)"},
            Case{"10.1000/as.is", "10.1000/as.is"}, Case{"no doi here", "no doi here"}}) {
        const auto work = record(400, 400);
        work->setDoi(QString::fromUtf8(c.given));
        service->consolidateProperties(*work);
        EXPECT_EQ(work->doi(), QString::fromUtf8(c.kept)) << c.given;
    }
}

TEST_F(Consolidation, ChapterMovesIdentifiersAndMissingValuesIntoItsBook)
{
    const auto chapter = record(-1000, -1000);
    // The publisher is set on the chapter alone and so fills a gap in the book, while the place is
    // set on both to show which one wins.
    chapter->setValue(QStringLiteral("Elsevier"), QStringLiteral("publisher"));
    chapter->setValue(QStringLiteral("Leiden"), QStringLiteral("place"));
    chapter->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Handbook")},
        {QStringLiteral("place"), QStringLiteral("Amsterdam")}});
    chapter->setTempPropertyDict({{ZRExternalIDSourceISSN, QStringLiteral("0000-0019")},
        {ZRExternalIDSourceISBN, QStringLiteral("9780444515")}});
    controller->consolidatePropertiesForPublication(chapter);
    const QVariantMap book = chapter->tempBundleDict();
    EXPECT_EQ(book.value(ZRExternalIDSourceISSN).toString(), QStringLiteral("0000-0019"));
    EXPECT_EQ(book.value(ZRExternalIDSourceISBN).toString(), QStringLiteral("9780444515"));
    EXPECT_EQ(book.value(QStringLiteral("publisher")).toString(), QStringLiteral("Elsevier"));
    EXPECT_EQ(book.value(QStringLiteral("place")).toString(), QStringLiteral("Amsterdam")) << "the book's own stays";
    // The chapter has no version, so no empty entry may appear in the book for it.
    EXPECT_FALSE(book.contains(QStringLiteral("version")));
    const QVariantMap rest = chapter->tempPropertyDict();
    EXPECT_FALSE(rest.contains(ZRExternalIDSourceISSN)) << "the ISSN moves";
    EXPECT_TRUE(rest.contains(ZRExternalIDSourceISBN)) << "the ISBN is copied";

    // The article has a container as well, but neither its publisher nor its ISBN is passed on, so
    // the transfer depends on the record's type and not on the container being there.
    const auto article = record(400, 400);
    article->setValue(QStringLiteral("Elsevier"), QStringLiteral("publisher"));
    article->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Cell")}});
    article->setTempPropertyDict({{ZRExternalIDSourceISBN, QStringLiteral("9780444515")}});
    service->consolidateProperties(*article);
    EXPECT_FALSE(article->tempBundleDict().contains(ZRExternalIDSourceISBN)) << "only chapters carry the ISBN over";
    EXPECT_FALSE(article->tempBundleDict().contains(QStringLiteral("publisher")));
}

// Where the book title of the record goes. The controller counts a title or a
// subtitle only when it has content; the service whenever it is there.
struct BooktitleCase {
    const char* name;
    qint64 type;
    qint64 subtype;
    // An invalid variant means that the title is not set at all, which is a different case from an
    // empty text.
    QVariant title;
    QVariant subtitle;
    QString serviceTitle;
    QString serviceSubtitle;
    QString controllerTitle;
    QString controllerSubtitle;
    bool kept; // booktitle stays in tempPropertyDict
};

class Booktitle : public Consolidation, public ::testing::WithParamInterface<BooktitleCase> { };

TEST_P(Booktitle, BecomesSubtitleOrTitle)
{
    const BooktitleCase& c = GetParam();
    // The step rewrites title, subtitle and loose properties in place, so each road starts from
    // its own record.
    for (const Rules rules : {Rules::Service, Rules::Controller}) {
        const bool isService = rules == Rules::Service;
        const auto work = record(c.type, c.subtype);
        // An empty text is still a valid variant, so it is set on the record; only the cases
        // without a title skip this.
        if (c.title.isValid())
            work->setValue(c.title, QStringLiteral("title"));
        if (c.subtitle.isValid())
            work->setValue(c.subtitle, QStringLiteral("subtitle"));
        work->setTempPropertyDict({{QStringLiteral("booktitle"), QStringLiteral("Proceedings of KR")}});
        if (isService)
            service->consolidateProperties(*work);
        else
            controller->consolidatePropertiesForPublication(work);
        const char* road = isService ? "service" : "controller";
        EXPECT_EQ(work->title(), isService ? c.serviceTitle : c.controllerTitle) << road;
        EXPECT_EQ(work->subtitle(), isService ? c.serviceSubtitle : c.controllerSubtitle) << road;
        EXPECT_EQ(work->tempPropertyDict().contains(QStringLiteral("booktitle")), c.kept) << road;
    }
}

const QString kr = QStringLiteral("Proceedings of KR");
const QString paper = QStringLiteral("Defaults");
// A book keeps the booktitle among its loose properties. An article with the title "Defaults" gets
// "Proceedings of KR" as subtitle, and one without a title gets it as title. If both places are
// taken, as with "A Study", the booktitle is dropped from the properties without being used.
INSTANTIATE_TEST_SUITE_P(Records, Booktitle,
    ::testing::Values(BooktitleCase{"BookKeepsIt", 0, 0, paper, {}, paper, {}, paper, {}, true},
        BooktitleCase{"TitledArticleGetsSubtitle", 400, 400, paper, {}, paper, kr, paper, kr, false},
        BooktitleCase{"SubtitleKept", 400, 400, paper, QStringLiteral("A Study"), paper, QStringLiteral("A Study"),
            paper, QStringLiteral("A Study"), false},
        BooktitleCase{"UntitledArticleGetsTitle", 400, 400, {}, {}, kr, {}, kr, {}, false},
        // An empty text is no title: the record keeps none.
        BooktitleCase{"EmptyTitleText", 400, 400, QString(""), {}, kr, {}, kr, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The whole consolidation and its queues

TEST_F(Consolidation, ServiceRunsEveryStepInOrder)
{
    // The subtype 999 is unresolved on purpose: the type step has to turn it into -1000.
    const auto chapter = record(-1000, 999);
    chapter->setValue(QStringLiteral("Springer"), QStringLiteral("publisher"));
    chapter->setValue(QStringLiteral("Ontologies"), QStringLiteral("title"));
    chapter->setTempPropertyDict({{QStringLiteral("booktitle"), QStringLiteral("Handbook of KR")}});
    chapter->setTempAuthorArray({QVariantMap{{QStringLiteral("citation_author"), person(QStringLiteral("Ames"))}}});
    controller->consolidatePublication(chapter);
    EXPECT_EQ(chapter->subtype(), -1000);
    // The order of steps shows here: the book has the booktitle and the record has it as subtitle.
    // The container step must read it first, because the properties step uses it up, as the cases
    // above show.
    EXPECT_EQ(chapter->tempBundleDict().value(QStringLiteral("booktitle")).toString(), QStringLiteral("Handbook of KR"));
    EXPECT_EQ(chapter->tempBundleDict().value(QStringLiteral("publisher")).toString(), QStringLiteral("Springer"));
    EXPECT_EQ(chapter->subtitle(), QStringLiteral("Handbook of KR"));
    EXPECT_EQ(lastNames(chapter->tempAuthorArray()), QStringList{QStringLiteral("Ames")});
    EXPECT_FALSE(chapter->dirty() && chapter->rowUID()) << "nothing is stored";
}

// A synchronous call onto a queue that the caller already occupies would wait for itself. These
// calls are therefore run under finishesWithin, which lets such a hang show up as a failed
// expectation.
TEST_F(Consolidation, NestedCallsOnEitherQueueRunAtOnce)
{
    const auto work = record(999, 999);
    EXPECT_TRUE(finishesWithin([&] {
        ZRPublicationsService::serialQueue().sync([&] { service->consolidate(work); });
    })) << "a consolidation from the service's own queue";
    EXPECT_EQ(work->type(), 400);

    // The innermost step asks for the client queue again while the outer block still holds it,
    // with the service's queue in between. It has to be recognised as nested even though the
    // service's queue is now the innermost one.
    const auto other = record(0, 0);
    EXPECT_TRUE(finishesWithin([&] {
        controller->publicQueue().sync([&] {
            controller->consolidateTypeForPublication(other);
            controller->consolidateBundleForPublication(other);
            // The service's queue, then back onto the client queue.
            ZRPublicationsService::serialQueue().sync(
                [&] { controller->consolidatePropertiesForPublication(other); });
        });
    })) << "steps from the controller's own queue";
    // A 0/0 record without publisher or identifiers becomes a booklet, which proves that the type
    // step really ran inside the nesting.
    EXPECT_EQ(other->subtype(), 1);
}

TEST_F(Consolidation, ConcurrentConsolidationsEachFinishWhole)
{
    constexpr int count = 16;
    QList<std::shared_ptr<ZRPublication>> works;
    for (int i = 0; i < count; ++i) {
        works.append(record(999, 999));
        QVariantList keywords;
        // 50 keywords with the names "0" to "6" in turn leave 7 once repeated names are gone.
        for (int k = 0; k < 50; ++k)
            keywords.append(QVariantMap{{QStringLiteral("name"), QString::number(k % 7)}, {QStringLiteral("type"), 0}});
        works.last()->setTempKeywordArray(keywords);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Odd records go through the service's whole consolidation, even ones through the
            // controller's keyword step, so both roads are busy at once. Each thread changes its
            // own record, and the list itself is merely read.
            if (i % 2)
                service->consolidate(works.at(i));
            else
                controller->consolidateKeywordsForPublication(works.at(i));
        });
    // The threads use the local list by reference and change its records, so they must all have
    // ended before the results are read.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& work : works)
        EXPECT_EQ(work->tempKeywordArray().size(), 7);
}

// --- Container counts

TEST_F(Consolidation, WrongCountIsCorrectedAndReported)
{
    const auto journal = container(-100, {{QStringLiteral("title"), QStringLiteral("Cell")}});
    const auto right = container(-100, {{QStringLiteral("title"), QStringLiteral("Neuron")}});
    // Cell gets three publications, one of them archived, and Neuron gets one. The archived one
    // does not count, so the real numbers are 2 and 1.
    for (const auto& [bundle, archived] : {std::pair{journal, false}, {journal, false}, {journal, true}, {right, false}}) {
        const auto work = publication();
        controller->addPublicationToBundle(work, bundle);
        if (archived) {
            work->setRead_status(ZRReadStatusArchived);
            ASSERT_TRUE(work->save());
        }
    }
    // Written after the loop so that these values replace whatever count the filing left: 3 is
    // wrong for Cell by the archived publication, 1 is right for Neuron.
    journal->setPublication_count(3);
    ASSERT_TRUE(journal->save());
    right->setPublication_count(1);
    ASSERT_TRUE(right->save());

    LogCapture log;
    QList<float> progress;
    // The result is the number of containers checked, not of those corrected: it is 2 although
    // Cell alone was wrong.
    EXPECT_EQ(controller->verifyBundlePublicationCountsForBundles(
                  {journal, right}, [&](float fraction) { progress.append(fraction); }),
        2u);
    // Progress is reported before each container as its index over the total, 0/2 and 1/2, so a
    // final 1.0 does not come.
    EXPECT_EQ(progress, QList<float>({0.0f, 0.5f}));
    EXPECT_EQ(column(journal, QStringLiteral("publication_count")).toLongLong(), 2);
    EXPECT_EQ(log.count(QStringLiteral("Verifying %1 - Cell").arg(journal->identifier())), 1);
    EXPECT_EQ(log.count(QStringLiteral("Publication count out of sync, cached: 3 real: 2")), 1);
    // A container whose count is right leaves no line in the log.
    EXPECT_EQ(log.count(QStringLiteral("Neuron")), 0);

    EXPECT_TRUE(controller->verifyBundlePublicationCount(journal));
    EXPECT_TRUE(controller->verifyBundlePublicationCount(right));
    // This wrong count is set in memory without a save, and the check still notices it: it
    // compares the object's own value with the real 2.
    journal->setPublication_count(-4);
    EXPECT_FALSE(controller->verifyBundlePublicationCount(journal));
    EXPECT_EQ(controller->verifyBundlePublicationCountsWithProgressUpdateHandler({}), 2u)
        << "every container of the library, without a progress callback";
    EXPECT_EQ(column(journal, QStringLiteral("publication_count")).toLongLong(), 2);
}

// --- Publications of several libraries

TEST_F(Consolidation, ControllerBlockGetsEachLibrarysShareInOrder)
{
    // A second library with its own store and controller, so the list below mixes records that
    // belong to different owners.
    const auto otherStore = zr::test::controllers::libraryCoordinator(QStringLiteral("other.db"));
    const auto otherController = zr::test::controllers::controllerOf<ZRPublicationsController>(
        otherStore, ZRPublicationsController::controllerClassName);
    const auto a1 = publication();
    const auto b1 = otherController->newPublicationOfType(400, 400, false);
    const auto a2 = publication();
    const auto b2 = otherController->newPublicationOfType(400, 400, false);
    QHash<ZRPublicationsController*, QStringList> calls;
    ZRPublicationsService::executeControllerBlock(
        [&](const std::shared_ptr<ZRPublicationsController>& owner, const ZRPublicationsService::PublicationList& share) {
            EXPECT_FALSE(calls.contains(owner.get())) << "one call per controller";
            calls.insert(owner.get(), uuidsOf(share));
        },
        {b2, a1, b1, a2});
    // The list b2, a1, b1, a2 is split into a1, a2 and b2, b1. Each share follows the order of the
    // list and not of creation, as b1 was made before b2.
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.value(controller.get()), uuidsOf(QList{a1, a2}));
    EXPECT_EQ(calls.value(otherController.get()), uuidsOf(QList{b2, b1}));
    // An empty block is accepted and simply does nothing.
    ZRPublicationsService::executeControllerBlock({}, {a1});

    ZRPublicationsService::trashPublications({b2, a1});
    EXPECT_EQ(column(a1, QStringLiteral("marked_deleted")).toLongLong(), 1);
    EXPECT_EQ(column(a2, QStringLiteral("marked_deleted")).toLongLong(), 0);
    // The row of b2 lives in the other library, so it is read through that library's store.
    const auto otherRows
        = otherStore->executeQuery(QStringLiteral("SELECT marked_deleted FROM Publication WHERE uuid = ?"), {b2->uuid()});
    // Stops the test if the row is missing, because first() must not be called on an empty list.
    ASSERT_TRUE(otherRows && !otherRows->isEmpty());
    EXPECT_EQ(otherRows->first().value(QStringLiteral("marked_deleted")).toLongLong(), 1) << "through its own library";
    ZRPublicationsService::untrashPublications({a1, b2});
    EXPECT_EQ(column(a1, QStringLiteral("marked_deleted")).toLongLong(), 0);
}

} // namespace
} // namespace zr::test::publications
