/*
 * Tests how publications become reference text: as a list in a given style, as a single entry in
 * the default style, and through the style a manuscript names for itself. The fixture writes two
 * small styles to disk, one with a bibliography and one without, loads them and stores two
 * publications. The later tests also point the process-wide style controller at the same folders
 * and library, because a publication looks up its style there and not in the fixture's own
 * controller.
 */
#include "tests/citations/styles/StyleTestSupport.h"

#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"

#include <QFont>

namespace zr::test::publications {
namespace {

class ReferenceLists : public zr::test::styles::StyleLibraryFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the folders, the controller and the library used
        // below belong to it.
        StyleLibraryFixture::SetUp();
        zr::test::styles::writeStyle(
            folders.custom + QStringLiteral("/titles.csl"), {QStringLiteral("titles"), QStringLiteral("Titles")});
        // The final false leaves out the bibliography, which is what separates this style from the
        // first.
        zr::test::styles::writeStyle(folders.custom + QStringLiteral("/nobib.csl"),
            {QStringLiteral("nobib"), QStringLiteral("No Bibliography"), QStringLiteral("in-text"), {}, {}, false});
        // The style files have to be written before this call, as it is what makes them available
        // to the lookups by identifier that follow.
        controller->loadUserStyles();
        ASSERT_TRUE(style(QStringLiteral("titles")) && style(QStringLiteral("nobib")));
        for (const char* title : {"Alpha Study", "Beta Survey"})
            works.append(zr::test::styles::storedPublication(library(), QString::fromLatin1(title)));
    }

    // Holds Alpha Study at index 0 and Beta Survey at index 1. The tests rely on this order.
    ZRPublicationsController::PublicationList works;
};

TEST_F(ReferenceLists, AStyleWithABibliographyListsEachPublicationInHelveticaTwelve)
{
    const auto styled = ZRPublicationsController::attributedReferenceStringForPublications(works, style(QStringLiteral("titles")));
    // Empty parts are skipped so that a trailing or doubled line break does not count as an entry;
    // two publications must give exactly two lines.
    const QStringList lines = styled.string().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << styled.string().toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("Alpha Study")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("Beta Survey")));
    // Without any runs the loop below would check nothing and the font test would pass unnoticed.
    ASSERT_FALSE(styled.runs().isEmpty());
    for (const auto& run : styled.runs()) {
        const QFont font = run.attributes.value(ZRFontAttributeName).value<QFont>();
        EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
        EXPECT_EQ(font.pointSize(), 12);
    }
}

// With no bibliography to draw on, the result is one citation that covers both publications, so
// there is no line break and both titles appear in it. A null style is accepted and gives empty
// text.
TEST_F(ReferenceLists, AStyleWithoutABibliographyGivesTheCitationAndNoStyleGivesNothing)
{
    const QString cited
        = ZRPublicationsController::attributedReferenceStringForPublications(works, style(QStringLiteral("nobib"))).string();
    EXPECT_FALSE(cited.contains(QLatin1Char('\n')));
    EXPECT_TRUE(cited.contains(QStringLiteral("Alpha Study")) && cited.contains(QStringLiteral("Beta Survey")))
        << cited.toStdString();
    EXPECT_TRUE(ZRPublicationsController::attributedReferenceStringForPublications(works, nullptr).string().isEmpty());
}

// A publication's own reference string is its entry in the default style of
// the process's style library.
TEST_F(ReferenceLists, APublicationsReferenceIsItsEntryInTheDefaultStyle)
{
    // The shared style controller works for the whole process, so its database is opened here and
    // closed at the end of the test.
    const auto shared = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    ASSERT_TRUE(shared && shared->openDatabase());
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    ASSERT_TRUE(styles);
    // Locations and metadata store are set before the styles are loaded, and the default is chosen
    // last, because its identifier can be found only among loaded styles.
    styles->setLocations(folders);
    styles->setMetadataStore(library());
    styles->loadUserStyles();
    styles->setDefaultPublicationStyle(styles->publicationStyleForIdentifier(QStringLiteral("titles")));
    EXPECT_TRUE(works.at(0)->referenceString().contains(QStringLiteral("Alpha Study")))
        << works.at(0)->referenceString().toStdString();
    // Both publications are in the same library, so this shows that the string holds one
    // publication's entry and not the whole list.
    EXPECT_FALSE(works.at(0)->referenceString().contains(QStringLiteral("Beta Survey")));
    // The styled form is the same entry in the reference lists' Helvetica 12.
    const ZRAttributedString styled = works.at(0)->attributedReferenceString();
    // The plain and the styled form must have the same text; the styled one adds the font.
    EXPECT_EQ(styled.string(), works.at(0)->referenceString());
    ASSERT_FALSE(styled.runs().isEmpty());
    const QFont font = styled.runs().first().attributes.value(ZRFontAttributeName).value<QFont>();
    EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(font.pointSize(), 12);
    shared->closeDatabase();
}

// A manuscript names its style by identifier; the publication finds it in
// the process's style library once, and a new style set empties the slot.
TEST_F(ReferenceLists, AManuscriptsStyleIsLookedUpOnceByItsIdentifier)
{
    const auto shared = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    ASSERT_TRUE(shared && shared->openDatabase());
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    ASSERT_TRUE(styles);
    styles->setLocations(folders);
    styles->setMetadataStore(library());
    styles->loadUserStyles();
    const auto titles = styles->publicationStyleForIdentifier(QStringLiteral("titles"));
    const auto nobib = styles->publicationStyleForIdentifier(QStringLiteral("nobib"));
    ASSERT_TRUE(titles && nobib);

    const std::shared_ptr<ZRPublication> manuscript = works.at(0);
    // Reading the style before one is named gives null, and that earlier reading must not hide the
    // style set on the next line.
    EXPECT_EQ(manuscript->publicationStyle(), nullptr) << "no style named";
    manuscript->setPublicationStyle(titles);
    // What is stored on the publication is the identifier, not the style object. The lookup later
    // starts from this text.
    EXPECT_EQ(
        manuscript->extensiblePropertyForKey(QStringLiteral("publicationStyle")).toString(), QStringLiteral("titles"));
    EXPECT_EQ(manuscript->publicationStyle(), titles);
    // Kept: a name changed behind the slot is not looked up again.
    manuscript->setExtensiblePropertyValue(QStringLiteral("nobib"), QStringLiteral("publicationStyle"));
    EXPECT_EQ(manuscript->publicationStyle(), titles);
    // Clearing the slot makes the next reading use the stored name again, which by now is nobib.
    manuscript->clearPublicationStylesCache();
    EXPECT_EQ(manuscript->publicationStyle(), nobib);
    // A name the library does not know is none, and stays none until cleared.
    manuscript->setExtensiblePropertyValue(QStringLiteral("gone"), QStringLiteral("publicationStyle"));
    manuscript->clearPublicationStylesCache();
    EXPECT_EQ(manuscript->publicationStyle(), nullptr);
    manuscript->setExtensiblePropertyValue(QStringLiteral("titles"), QStringLiteral("publicationStyle"));
    // A failed lookup is remembered like a successful one: the property names a known style again,
    // yet the answer remains null because the slot was not cleared.
    EXPECT_EQ(manuscript->publicationStyle(), nullptr);
    // Setting a style replaces the remembered null at once, with no separate clearing.
    manuscript->setPublicationStyle(titles);
    EXPECT_EQ(manuscript->publicationStyle(), titles);
    shared->closeDatabase();
}

} // namespace
} // namespace zr::test::publications
