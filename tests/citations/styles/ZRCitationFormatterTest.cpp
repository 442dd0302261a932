/*
 * Checks the text ZRCitationFormatter gives for citations and bibliographies, both for a
 * manuscript's stored citations and for loose lists of publications. The fixture keeps two
 * databases: the styles in the one it inherits, the manuscript, its citations and the cited
 * publications in a store of its own. Most expectations rest on a style that writes "first",
 * "again" or "ibid", so the text shows what the formatter knew of the neighbouring citations.
 * Tests add citations with cite, get a formatter by style identifier and compare plain strings.
 */
#include "tests/citations/styles/StyleTestSupport.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "tests/model/EntityTestSupport.h"

using namespace zr::test::styles;

namespace {

// A style whose citations say the position of each cite, so that what a run
// knows of the manuscript's other citations shows in the text.
const char* positionStyle = R"(<?xml version="1.0" encoding="utf-8"?>
<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0" class="note">
<info><title>Positions</title><id>positions</id></info>
<citation><layout delimiter="; ">
<choose><if position="ibid"><text value="ibid"/></if>
<else-if position="subsequent"><text value="again "/><text variable="title"/></else-if>
<else><text value="first "/><text variable="title"/></else></choose>
</layout></citation>
<bibliography><sort><key variable="title"/></sort><layout><text variable="title"/></layout></bibliography>
</style>
)";

class CitationFormatting : public StyleLibraryFixture {
protected:
    void SetUp() override
    {
        StyleLibraryFixture::SetUp();
        // Registered before the store is made, so that asking the store for
        // "ZRPublicationsController" can lead to the test's class; storedPublication relies on
        // that name.
        ZRManagedObjectsController::registerConcreteControllerClass<TestPublicationsController>(
            QStringLiteral("ZRPublicationsController"));
        store = zr::test::model::TestCoordinator::library(QStringLiteral("manuscripts.db"));
        citations = std::dynamic_pointer_cast<ZRCitationsController>(
            store->controllerOfClass(ZRCitationsController::controllerClassName));
        ASSERT_TRUE(citations);
        writeFile(folders.custom + QStringLiteral("/positions.csl"), positionStyle);
        // The fourth value names "positions" as the parent, so this file has no layout of its own.
        // The one below is independent but has its bibliography switched off.
        writeStyle(folders.custom + QStringLiteral("/dependent.csl"),
            {QStringLiteral("dependent"), QStringLiteral("Dependent"), QStringLiteral("note"), QStringLiteral("positions")});
        writeStyle(folders.custom + QStringLiteral("/nobib.csl"),
            {QStringLiteral("nobib"), QStringLiteral("No Bibliography"), QStringLiteral("in-text"), {}, {}, false});
        // Reads the three files just written into the style database; style() could not find them
        // before this.
        controller->loadUserStyles();
        manuscript = publication(QStringLiteral("Manuscript"));
        // The tests refer to these by index: 0 is Alpha, 1 is Beta, 2 is Gamma.
        for (const char* title : {"Alpha", "Beta", "Gamma"})
            cited.append(publication(QString::fromLatin1(title)));
    }

    std::shared_ptr<ZRPublication> publication(const QString& title) { return storedPublication(store, title); }

    // Cites the publications at these indexes, in that order, as one citation of the manuscript.
    // The priority gives the citation its place among the others, and it is saved so that the
    // stored record carries that place.
    std::shared_ptr<ZRCitation> cite(const QList<int>& indexes, qint64 priority)
    {
        QList<std::shared_ptr<ZRManagedObject>> publications;
        for (const int index : indexes)
            publications.append(cited.at(index));
        auto citation = citations->newCitationOfPublications(publications, manuscript, false);
        citation->setPriority(priority);
        EXPECT_TRUE(citation->save());
        return citation;
    }

    // Makes a new formatter at each call; tests that look at what is cached must hold on to one.
    std::shared_ptr<ZRCitationFormatter> formatter(const QString& identifier)
    {
        return ZRCitationFormatter::formatterWithPublicationStyle(style(identifier), citations);
    }

    static QString text(const std::optional<ZRMutableStyledString>& styled)
    {
        return styled ? styled->string() : QStringLiteral("<none>");
    }

    std::shared_ptr<zr::test::model::TestCoordinator> store;
    std::shared_ptr<ZRCitationsController> citations;
    std::shared_ptr<ZRPublication> manuscript;
    QList<std::shared_ptr<ZRManagedObject>> cited;
};

TEST_F(CitationFormatting, ACitationKnowsItsPlaceAmongTheManuscriptsCitationsWhicheverIsAskedFirst)
{
    // The manuscript reads (Alpha; Beta), (Beta), (Beta; Gamma). The third citation is asked for
    // first and must still know the two before it: its Beta follows a citation of Beta alone and
    // becomes "ibid", while Gamma is new.
    const auto first = cite({0, 1}, 1);
    const auto second = cite({1}, 2);
    const auto third = cite({1, 2}, 3);
    const auto front = formatter(QStringLiteral("positions"));
    EXPECT_EQ(text(front->styledCitationForCitation(third)), QStringLiteral("ibid; first Gamma"));
    EXPECT_EQ(text(front->styledCitationForCitation(first)), QStringLiteral("first Alpha; first Beta"));
    // The citation before holds two cites, so "ibid" would not say which.
    EXPECT_EQ(text(front->styledCitationForCitation(second)), QStringLiteral("again Beta"));
    // One formatter keeps its run for a manuscript and returns the same one again; a second
    // formatter of the same style has its own.
    EXPECT_EQ(front->cachedFormatterForManuscript(manuscript), front->cachedFormatterForManuscript(manuscript));
    EXPECT_NE(formatter(QStringLiteral("positions"))->cachedFormatterForManuscript(manuscript),
        front->cachedFormatterForManuscript(manuscript));
    // Beta is cited three times but listed once, and the style sorts the list by title.
    EXPECT_EQ(front->styledBibliographyForManuscript(manuscript).string(), QStringLiteral("Alpha\nBeta\nGamma"));
}

TEST_F(CitationFormatting, ACitationAddedAfterTheRunWasMadeRebuildsItOnce)
{
    cite({0}, 1);
    const auto front = formatter(QStringLiteral("dependent"));
    // Asking for the run here makes it with one citation in it, so the citation added next is
    // unknown to it.
    const auto before = front->cachedFormatterForManuscript(manuscript);
    const auto later = cite({0}, 2);
    // The only citation before is Alpha alone, so Alpha again gives "ibid". The formatter can say
    // so only if its run was made anew.
    EXPECT_EQ(text(front->styledCitationForCitation(later)), QStringLiteral("ibid")) << "the dependent uses its parent's layout";
    EXPECT_NE(front->cachedFormatterForManuscript(manuscript), before);

    // A citation object that is not the manuscript's own answers nothing.
    const auto stranger = ZRManagedObject::newObject<ZRCitation>(store);
    // The new citation carries the manuscript's uuid, yet it is not among the citations the
    // manuscript has stored; the answer is an empty optional and not an empty text.
    stranger->setObject_id(manuscript->uuid());
    EXPECT_FALSE(front->styledCitationForCitation(stranger));
}

TEST_F(CitationFormatting, AdHocPublicationsKeepTheirOrderAndAStyleWithoutBibliographyGivesAnEmptyOne)
{
    const auto front = formatter(QStringLiteral("positions"));
    const QList<std::shared_ptr<ZRPublicationProtocol>> publications
        = {std::dynamic_pointer_cast<ZRPublicationProtocol>(cited.at(2)), std::dynamic_pointer_cast<ZRPublicationProtocol>(cited.at(0))};
    // The citation layout has no sort, so Gamma stays ahead of Alpha as passed in. The
    // bibliography sorts by title and turns them round.
    EXPECT_EQ(front->styledCitationForPublications(publications).string(), QStringLiteral("first Gamma; first Alpha"));
    EXPECT_EQ(front->styledBibliographyForPublications(publications).string(), QStringLiteral("Alpha\nGamma"));
    EXPECT_TRUE(front->styledCitationForPublications({}).string().isEmpty());
    EXPECT_EQ(citations->citationItemsForManuscript(manuscript).size(), 0) << "the ad-hoc items are never stored";

    // The manuscript gets a citation first, so that the empty bibliography below comes from the
    // style and not from a lack of cited works.
    cite({0}, 1);
    const auto plain = formatter(QStringLiteral("nobib"));
    EXPECT_FALSE(plain->supportsBibliography());
    EXPECT_TRUE(plain->styledBibliographyForManuscript(manuscript).isEmpty());
    EXPECT_TRUE(front->shouldIncludeParagraphStyle());
}

} // namespace
