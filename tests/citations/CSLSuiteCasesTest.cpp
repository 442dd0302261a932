// A few cases of the public CSL processor test suite that use only text,
// numbers, labels, conditions, groups, affixes, quotes, text case and page
// ranges (no names, dates, sorting or several cites), rendered one item at a
// time.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "tests/citations/CSLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// When this folder does not exist the cases are skipped, not failed.
const QString suiteFolder = QStringLiteral("/work/shared/fixtures/csl-test-suite");

// Cuts out the text between the opening and closing marker lines of one section: ">>== MODE ==>>",
// "citation", "<<== MODE ==<<" gives "citation". The match is the shortest one and may span lines.
// A missing section gives an empty string. The name goes into the pattern unescaped, so it must
// hold no regular expression characters.
QString section(const QString& text, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral(">>=+ %1 =+>>\\n?(.*?)\\n?<<=+ %1 =+<<").arg(name),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What the suite's HTML output writes differently from styled text.
QString normalized(QString html)
{
    // Both the expected and the rendered text pass through here, so either spelling ends up the
    // same before they are compared.
    html.replace(QStringLiteral("<span style=\"font-variant:small-caps;\">"),
        QStringLiteral("<span style=\"font-variant:small-caps\">"));
    html.replace(QStringLiteral("&#38;"), QStringLiteral("&amp;"));
    // The suite's output has no markup for text kept out of case changes.
    static const QRegularExpression nocase(QStringLiteral("<span class=\"nocase\">(.*?)</span>"));
    // Keeps the text inside the span and drops only the tags around it.
    html.replace(nocase, QStringLiteral("\\1"));
    return html.trimmed();
}

// Renders each input item of a fixture and returns the joined HTML, with the fixture's own result
// in `expected`. The early returns leave `expected` untouched; the caller passes an empty string,
// so their placeholder texts make the comparison fail and show the cause.
QString render(const QString& fileName, QString* expected)
{
    QFile file(QDir(suiteFolder).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing fixture>");
    const QString text = QString::fromUtf8(file.readAll());
    const QString mode = section(text, QStringLiteral("MODE")).trimmed();
    const auto style = document(section(text, QStringLiteral("CSL")));
    const QJsonArray items = QJsonDocument::fromJson(section(text, QStringLiteral("INPUT")).toUtf8()).array();
    if (!style || items.isEmpty())
        return QStringLiteral("<unreadable fixture>");
    const ZRCSLNode* root = style->rootElement();
    // Any mode other than "citation" is rendered as a bibliography.
    const bool citation = mode == QLatin1String("citation");
    const ZRCSLNode* container
        = root->elementForName(citation ? QStringLiteral("citation") : QStringLiteral("bibliography"));

    // The options a formatter hands to every item.
    ZRCSLOptions options = ZRCSLConstants::optionsWithNames(ZRCSLConstants::inheritableNameElementOptionNames(), root);
    // Added after the root's name options, so that what the citation or bibliography element sets
    // itself is laid over what it inherits.
    options.insert(ZRCSLConstants::optionsWithNames(ZRCSLConstants::inheritableNameElementOptionNames(), container));
    options.insert(ZRCSLConstants::optionsWithNames(ZRCSLConstants::globalOptionNames(), root));
    const auto locale = ZRCSLLocale::localeWithCSLStyle(style, style);

    QStringList outputs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto cited = ZRCSLCitationItem::citationItemWithCitationItemSource(
            std::make_shared<ZRCSLJSONItem>(items.at(i).toObject()));
        // Style, locale, options and number must be in place before the output is requested below.
        // Numbers start at 1, so the item at index 0 is cited as 1.
        cited->setCslStyle(style);
        cited->setCslLocale(locale);
        cited->setCitationOptions(options);
        cited->setBibliographyOptions(options);
        cited->setCitationNumber(quint64(i + 1));
        ZRCSLStyledText output = citation ? cited->citationOutput() : cited->bibliographyOutput();
        // Leading white space goes before the layout's prefix is added, so spaces belonging to
        // that prefix are kept.
        while (!output.isEmpty() && zr::csl::isWhitespace(output.firstCharacter()))
            output.removeFirst();
        if (citation && cited->citationCSLElement()) {
            // One cite per citation: the layout's affixes around it.
            const ZRCSLNode* layout = container->elementForName(QStringLiteral("layout"));
            ZRCSLStyledText framed;
            // Built in reading order: prefix, cite, suffix. An item without a citation element
            // skips this and keeps its bare output.
            cited->citationCSLElement()->appendPrefix(layout->attributeValue(QStringLiteral("prefix")), framed);
            framed.append(output);
            cited->citationCSLElement()->appendSuffix(layout->attributeValue(QStringLiteral("suffix")), framed);
            output = framed;
        }
        outputs.append(output.htmlString());
    }
    *expected = normalized(section(text, QStringLiteral("RESULT")));
    // Several items give one line each, in input order.
    if (citation)
        return normalized(outputs.join(u'\n'));
    // Rebuilds the wrapper the suite expects around its entries. The comparison is exact, so the
    // line breaks and the two-space indent matter.
    QString bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n");
    for (const QString& entry : outputs)
        bibliography += QStringLiteral("  <div class=\"csl-entry\">%1</div>\n").arg(entry);
    return normalized(bibliography + QStringLiteral("</div>"));
}

// The parameter is a fixture's file name without ".txt".
class CSLSuiteCase : public ::testing::TestWithParam<const char*> { };

} // namespace

TEST_P(CSLSuiteCase, RendersAsExpected)
{
    // Checked before rendering, because a single missing file in an existing folder should still
    // fail.
    if (!QDir(suiteFolder).exists())
        GTEST_SKIP() << "the CSL test suite fixtures are not available";
    QString expected;
    const QString rendered = render(QString::fromLatin1(GetParam()) + QStringLiteral(".txt"), &expected);
    EXPECT_EQ(rendered, expected);
}

// Each value serves both as file name and, through the function at the end, as the test's name.
// GoogleTest accepts only letters, digits and underscores there, so a fixture with a hyphen in its
// name cannot simply be added to the list.
INSTANTIATE_TEST_SUITE_P(Suite, CSLSuiteCase,
    ::testing::Values("affix_TextNodeWithMacro", "bugreports_EmptyIfMatchNoneFail", "bugreports_SimpleBib",
        "bugreports_SingletonIfMatchNoneFail", "bugreports_TitleCase", "condition_EmptyIsNumericFalse",
        "condition_EmptyShortTitleFalse", "condition_NumeralIsNumeric", "condition_NumeralWithTextIsNumeric",
        "condition_TextIsNotNumeric", "condition_VariableAny", "decorations_NestedQuotes", "decorations_SimpleQuotes",
        "form_TitleShortNoLong", "group_ShortOutputOnly", "group_SuppressValueWithEmptySubgroup",
        "label_NoFirstCharCapWithInTextClass", "label_PluralPagesWithAlphaPrefix", "locale_EmptyTerm",
        "locale_OverloadWithEmptyString", "locale_TitleCaseEmptyLangEmptyLocale", "magic_QuotesAndBraces1",
        "magic_QuotesAndBraces2", "namespaces_NonNada3", "number_LeadingZeros", "number_SimpleNumberArabic",
        "number_SimpleNumberOrdinalShort", "number_SimpleNumberRoman", "page_WithLocaleAndWeirdDelimiter",
        "position_NearNoteUnsupported", "position_TrueInCitation", "textcase_AfterQuote",
        "textcase_CapitalizeFirstWithDecor", "textcase_CapitalsUntouched", "textcase_Lowercase",
        "textcase_TitleCaseNonEnglish2", "textcase_TitleCaseWithCleverBrandName", "textcase_TitleCaseWithFinalNocase",
        "textcase_TitleCaseWithHyphens", "textcase_TitleCaseWithInitials", "textcase_TitleCaseWithNonBreakSpace",
        "variables_TitleShortOnShortTitleNoTitle"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
