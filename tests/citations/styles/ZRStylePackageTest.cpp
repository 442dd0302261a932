/*
 * Refreshes the style store from the installed package in one run, then checks the result in two
 * stages. The first compares the stored records with a walk over the package folder, which needs
 * nothing but the package itself. The second draws dependent styles, asks xmllint which parent
 * each file names, and expects the style's effective document to carry that parent's identifier.
 * Both stages read what the single refresh at the start stored, so that refresh must succeed
 * before anything else is asked.
 */
#include "tests/citations/styles/StyleTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

// The full refresh over Debian's citation-style-language-styles, as the
// program ships it: every file of the package becomes one record, and each
// dependent style formats with the layouts of the parent its file names, as
// xmllint (libxml2-utils) reads that link.

using namespace zr::test::styles;

namespace {

const QString packageFolder = QStringLiteral("/usr/share/citation-style-language/styles");

class StylePackage : public StyleLibraryFixture {
protected:
    void SetUp() override
    {
        // One well-known file stands for the whole package. GTEST_SKIP returns from SetUp at once,
        // so without the package neither the base set-up nor the test body runs.
        if (!QFileInfo(packageFolder + QStringLiteral("/apa.csl")).isFile())
            GTEST_SKIP() << "citation-style-language-styles is not installed";
        StyleLibraryFixture::SetUp();
        // The program's own manifest.
        ZRBuiltinStyles::setManifestPath({});
    }
};

// The independent parent a file names, as xmllint reads it.
QString parentByXmllint(const QString& path)
{
    // The XPath uses local-name() because the elements of a style lie in a namespace that a plain
    // "link" would not match. string() turns a missing link into an empty text, so an independent
    // style gives an empty answer.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
        {QStringLiteral("--xpath"),
            QStringLiteral("string(//*[local-name()='link'][@rel='independent-parent']/@href)"), path});
    // False when xmllint cannot be started or takes over ten seconds; the caller then sees the
    // same empty answer as for a file without a parent.
    if (!xmllint.waitForFinished(10000))
        return {};
    return QString::fromUtf8(xmllint.readAllStandardOutput()).trimmed();
}

TEST_F(StylePackage, AFullRefreshStoresEveryFileOnceAndDependentStylesFormatWithTheirParents)
{
    ASSERT_TRUE(controller->performRefresh());

    QStringList files;
    QDirIterator walk(packageFolder, {QStringLiteral("*.csl")}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    const auto styles = controller->allStyles();
    // Sets drop duplicates: were two of N records to share a file name, this set would hold N - 1
    // names and differ from the number of files.
    QSet<QString> fileNames;
    QSet<QString> identifiers;
    for (const auto& style : styles) {
        fileNames.insert(style->filename());
        identifiers.insert(style->stylesheet_id());
    }
    EXPECT_EQ(styles.size(), files.size());
    EXPECT_EQ(fileNames.size(), files.size()) << "one record per file";
    EXPECT_EQ(identifiers.size(), styles.size()) << "no identifier twice";
    EXPECT_EQ(controller->loadedStylesVersion(), controller->bundledStylesVersion());
    EXPECT_GT(controller->bundledStylesVersion(), 20000000);
    const auto standard = controller->defaultPublicationStyle();
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->filename(), QStringLiteral("apa.csl"));
    EXPECT_TRUE(standard->flagged());

    // Stands after the checks of the store, so they have already run when the tool is absent.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    // A fixed sample of the dependent styles keeps the run short.
    QStringList dependents;
    for (const QString& file : files) {
        if (file.contains(QStringLiteral("/dependent/")))
            dependents.append(file);
    }
    // The directory walk promises no order. Sorting, together with the fixed seed, makes the same
    // package give the same sample.
    dependents.sort();
    QRandomGenerator random(47);
    int compared = 0;
    for (int i = 0; i < 150 && !dependents.isEmpty(); ++i) {
        // bounded() excludes its upper limit, so the index is in range. A file may be drawn more
        // than once.
        const QString path = dependents.at(random.bounded(int(dependents.size())));
        const QString parent = parentByXmllint(path);
        if (parent.isEmpty())
            continue;
        SCOPED_TRACE(path.toStdString());
        const auto style = controller->publicationStyleForIdentifier(
            ZRPublicationStyle::styleDocumentAtPath(path).nodesForXPath(QStringLiteral(".//info/id")).value(0).stringValue());
        ASSERT_TRUE(style);
        ASSERT_TRUE(style->parentStyle()) << "the parent was stored before its dependents";
        const ZRXMLDocument effective = style->effectiveCSLDocument();
        EXPECT_EQ(effective.nodesForXPath(QStringLiteral(".//info/id")).value(0).stringValue(), parent);
        ++compared;
    }
    // Draws without a parent are passed over above, so this keeps the test from succeeding on next
    // to no comparisons: of 150 draws at most 49 may drop out.
    EXPECT_GT(compared, 100);
}

} // namespace
