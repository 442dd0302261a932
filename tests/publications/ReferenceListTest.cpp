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
        StyleLibraryFixture::SetUp();
        zr::test::styles::writeStyle(
            folders.custom + QStringLiteral("/titles.csl"), {QStringLiteral("titles"), QStringLiteral("Titles")});
        zr::test::styles::writeStyle(folders.custom + QStringLiteral("/nobib.csl"),
            {QStringLiteral("nobib"), QStringLiteral("No Bibliography"), QStringLiteral("in-text"), {}, {}, false});
        controller->loadUserStyles();
        ASSERT_TRUE(style(QStringLiteral("titles")) && style(QStringLiteral("nobib")));
        for (const char* title : {"Alpha Study", "Beta Survey"})
            works.append(zr::test::styles::storedPublication(library(), QString::fromLatin1(title)));
    }

    ZRPublicationsController::PublicationList works;
};

TEST_F(ReferenceLists, AStyleWithABibliographyListsEachPublicationInHelveticaTwelve)
{
    const auto styled = ZRPublicationsController::attributedReferenceStringForPublications(works, style(QStringLiteral("titles")));
    const QStringList lines = styled.string().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << styled.string().toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("Alpha Study")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("Beta Survey")));
    ASSERT_FALSE(styled.runs().isEmpty());
    for (const auto& run : styled.runs()) {
        const QFont font = run.attributes.value(ZRFontAttributeName).value<QFont>();
        EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
        EXPECT_EQ(font.pointSize(), 12);
    }
}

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
    const auto shared = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    ASSERT_TRUE(shared && shared->openDatabase());
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    ASSERT_TRUE(styles);
    styles->setLocations(folders);
    styles->setMetadataStore(library());
    styles->loadUserStyles();
    styles->setDefaultPublicationStyle(styles->publicationStyleForIdentifier(QStringLiteral("titles")));
    EXPECT_TRUE(works.at(0)->referenceString().contains(QStringLiteral("Alpha Study")))
        << works.at(0)->referenceString().toStdString();
    EXPECT_FALSE(works.at(0)->referenceString().contains(QStringLiteral("Beta Survey")));
    shared->closeDatabase();
}

} // namespace
} // namespace zr::test::publications
