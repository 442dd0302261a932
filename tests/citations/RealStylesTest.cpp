/*
 * Runs installed citation styles through the whole path: a style file is parsed, a locale is
 * derived from it, and one journal article is rendered as a cite and as a bibliography entry. The
 * parameterised test looks for fault markers and a few expected words instead of full texts, so
 * the same checks hold for styles as different as apa and ieee. A separate test pins the author
 * form that one style gives a name with a particle. Both skip when the style file is absent.
 */
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "tests/citations/CSLTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Debian's citation-style-language-styles package.
const QString stylesFolder = QStringLiteral("/usr/share/citation-style-language/styles");

// The straight quotes inside the title feed the later check that the bibliography entry holds
// none. Every parameterised style renders this one item, so it carries names, a full date, volume,
// issue and pages together.
const QString article = QStringLiteral(R"({"id": "walden", "type": "article-journal",
    "title": "Life in the \"woods\": a study", "container-title": "Journal of Transcendental Studies",
    "container-title-short": "J. Transcend. Stud.", "volume": "12", "issue": "3", "page": "321-328",
    "DOI": "10.1000/xyz123", "URL": "https://example.org/walden",
    "author": [{"family": "Thoreau", "given": "Henry David"}, {"family": "Emerson", "given": "Ralph Waldo"}],
    "issued": {"date-parts": [[1854, 8, 9]]}})");

class RealStyle : public ::testing::TestWithParam<const char*> { };

} // namespace

TEST_P(RealStyle, LoadsAndRendersWithoutFault)
{
    const QString path = QDir(stylesFolder).filePath(QString::fromLatin1(GetParam()) + QStringLiteral(".csl"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "citation-style-language-styles is not installed";
    ZRError error;
    const auto style = ZRCSLDocument::documentWithContentsOfFile(path, &error);
    ASSERT_TRUE(style) << error.localizedDescription().toStdString();
    const ZRCSLNode* root = style->rootElement();
    ASSERT_TRUE(root->elementForName(QStringLiteral("citation")));
    ASSERT_TRUE(root->elementForName(QStringLiteral("bibliography")));

    const auto locale = ZRCSLLocale::localeWithCSLStyle(style, style);
    ASSERT_TRUE(locale);
    const auto cited = item(style, article, QStringLiteral(R"({"locator": "5", "label": "page"})"), locale);
    // Set before the first render, because numeric styles such as ieee print this number as the
    // cite itself.
    cited->setCitationNumber(1);

    const QString citation = cited->citationOutput().string();
    // Read only after citationOutput() has run, and asserted here because the next check
    // dereferences it.
    ASSERT_TRUE(cited->citationCSLElement());
    EXPECT_TRUE(cited->citationCSLElement()->faultDescription().isEmpty())
        << cited->citationCSLElement()->faultDescription().toStdString();
    EXPECT_FALSE(citation.trimmed().isEmpty());
    EXPECT_FALSE(citation.contains(QStringLiteral("ERROR_"))) << citation.toStdString();

    const QString entry = cited->bibliographyOutput().string();
    EXPECT_TRUE(entry.contains(QStringLiteral("Life in the"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("12"))) << entry.toStdString();
    EXPECT_FALSE(entry.contains(QStringLiteral("ERROR_"))) << entry.toStdString();
    // The title's typewriter quotes became the locale's.
    EXPECT_FALSE(entry.contains(u'"')) << entry.toStdString();

    for (const QString& container : {QStringLiteral("citation"), QStringLiteral("bibliography")}) {
        // The container can be dereferenced without a check since both were asserted above. The
        // sort element is optional in a style, so its absence moves on to the next container.
        const ZRCSLNode* sort = root->elementForName(container)->elementForName(QStringLiteral("sort"));
        if (!sort)
            continue;
        for (const ZRCSLNode* key : sort->elementsForName(QStringLiteral("key")))
            EXPECT_FALSE(cited->sortOutputForKeyElement(key).contains(QStringLiteral("ERROR_")));
        // Same article and same citation number, only without the locator, so each sort key must
        // tie and the comparison must give 0. The comparison must also leave the sort context
        // switched off, or later output would be rendered as sort text.
        auto other = item(style, article, {}, locale);
        other->setCitationNumber(1);
        EXPECT_EQ(CitationItemSort(*cited, *other, sort), 0);
        EXPECT_FALSE(cited->sortContext());
    }
}

TEST(RealStyles, ChicagoAuthorDateInvertsANameWithADroppingParticle)
{
    const QString path = QDir(stylesFolder).filePath(QStringLiteral("chicago-author-date.csl"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "citation-style-language-styles is not installed";
    ZRError error;
    const auto style = ZRCSLDocument::documentWithContentsOfFile(path, &error);
    ASSERT_TRUE(style) << error.localizedDescription().toStdString();
    // The particle is kept apart from the family name, so the cite shows "Berg" alone while the
    // inverted entry puts "van" after the given name.
    const auto source = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"id": "berg", "type": "book",
        "title": "Polders", "publisher": "Brill", "publisher-place": "Leiden", "issued": {"date-parts": [[1990]]},
        "author": [{"family": "Berg", "given": "Jan", "dropping-particle": "van"}]})"));
    const auto run = ZRCSLFormatter::formatterWithCitations({{source}}, style, style);
    EXPECT_EQ(run->citationString().string().trimmed(), QStringLiteral("(Berg 1990)"));
    const QString entry = run->bibliographyString().string().trimmed();
    EXPECT_TRUE(entry.startsWith(QStringLiteral("Berg, Jan van. 1990."))) << entry.toStdString();
}

INSTANTIATE_TEST_SUITE_P(DebianStyles, RealStyle,
    ::testing::Values("apa", "chicago-author-date", "ieee", "nature", "vancouver", "modern-language-association",
        "harvard-cite-them-right"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "chicago-author-date" becomes "chicago_author_date". The names must also stay distinct
        // after the replacement.
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
