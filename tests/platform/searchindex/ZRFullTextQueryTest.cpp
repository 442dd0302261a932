/*
 * Checks how text typed by a user is translated into a match expression for the full-text table.
 * One table of samples pairs each text with its expected expression, another lists texts that must
 * be refused as syntax errors, and a separate test probes the limits on nesting, term count and
 * length. The last test sends the texts of both tables, and some extra ones, through Index::search
 * on a real index, so an expression the table itself rejects also fails.
 */
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRFullTextQuery.h"
#include "platform/searchindex/ZRTermFilter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zr::searchindex;

namespace {

// Together with the row for "über", which matches nothing, the capitalised entry pins down that
// stop words are compared without regard to case.
const QStringList stopWords{QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("and"),
                            QStringLiteral("or"), QStringLiteral("Über")};

struct Translation {
    const char* text;
    const char* match;
};

// Each text beside the table query it becomes; "" matches nothing.
const Translation translations[] = {
    {"lung cancer", R"("lung" AND "cancer")"},
    {"lung* AND cancer*", R"("lung" * AND "cancer" *)"},
    {"  lung\tcancer  ", R"("lung" AND "cancer")"},
    {"the lung", R"("lung")"},
    {"x lung", R"("lung")"},
    {"x* lung", R"("x" * AND "lung")"},
    {"the*", R"("the" *)"},
    {"the", ""},
    {"the OR of", ""},
    {"über", ""},
    {"", ""},
    {"   ", ""},
    {"-", ""},
    {R"("cancer of the lung")", R"("cancer lung")"},
    {"\u201Ccancer of the lung\u201D", R"("cancer lung")"},
    {"\u201Ecancer lung\u201C", R"("cancer lung")"},
    {R"("cancer lung)", R"("cancer lung")"},
    {R"(lung")", R"("lung")"},
    {R"(lung" OR "x)", R"("lung")"},
    {"lung OR (cancer AND tumour)", R"("lung" OR ("cancer" AND "tumour"))"},
    {"lung OR cancer tumour", R"("lung" OR ("cancer" AND "tumour"))"},
    {"(lung OR cancer) tumour", R"(("lung" OR "cancer") AND "tumour")"},
    {"lung NOT cancer", R"("lung" NOT "cancer")"},
    {"lung AND NOT cancer", R"("lung" NOT "cancer")"},
    {"lung tumour NOT cancer NOT the", R"(("lung" AND "tumour") NOT "cancer")"},
    {"NOT cancer", ""},
    {"the NOT cancer", ""},
    {"lung AND (the OR of)", R"("lung")"},
    {"Ärzte", R"("arzte")"},
    {"ÄRZTE*", R"("arzte" *)"},
    {"title:foo", R"("title foo")"},
    {"e-mail", R"("mail")"},
    {"e-ma*", R"("ma" *)"},
    {"NEAR(lung cancer)", R"("near" AND ("lung" AND "cancer"))"},
    {"near/3", R"("near")"},
    {"-lung", R"("lung")"},
    {"lung**", R"("lung" *)"},
    {"(lung* AND cancer*)", R"(("lung" * AND "cancer" *))"},
    {"^lung $cancer", R"("lung" AND "cancer")"},
    {"and", ""},
};

// An operator lacking an operand, an unbalanced or empty parenthesis and a star that does not end
// a word are refused. "the OR of" differs: its operands exist and are merely filtered out, so it
// translates to an empty match.
const char* const untranslatable[] = {
    "(lung",
    "lung)",
    "lung ( cancer",
    "AND lung",
    "lung AND",
    "lung OR",
    "OR lung",
    "lung AND OR cancer",
    "lung NOT",
    "NOT",
    "()",
    "*lung",
    "lu*ng",
};

} // namespace

TEST(ZRFullTextQuery, TranslatesTheUserSyntaxIntoQuotedTableQueries)
{
    // With a minimum of two characters "x lung" loses its "x", but the prefix "x*" survives, as
    // does the stop word in "the*".
    const TermFilter filter(2, stopWords);
    ASSERT_TRUE(filter.isValid());
    for (const Translation& translation : translations) {
        ZRError error;
        const std::optional<TranslatedQuery> query = translateQuery(QString::fromUtf8(translation.text), filter, &error);
        // Text with nothing left to look for still yields a query, whose match is empty; only
        // refused text yields none.
        ASSERT_TRUE(query) << translation.text << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(query->match, QString::fromUtf8(translation.match)) << translation.text;
    }
}

TEST(ZRFullTextQuery, RefusesTextItCannotTranslate)
{
    const TermFilter filter(2, stopWords);
    for (const char* text : untranslatable) {
        ZRError error;
        EXPECT_FALSE(translateQuery(QString::fromUtf8(text), filter, &error)) << text;
        EXPECT_EQ(error.domain(), QueryErrorDomain) << text;
        EXPECT_EQ(error.code(), QueryErrorSyntax) << text;
    }
}

TEST(ZRFullTextQuery, BoundsNestingTermsAndLength)
{
    const TermFilter filter(2, {});
    // Exactly maximumQueryDepth pairs of parentheses still pass; the pair added around them below
    // makes the first depth refused.
    const QString nested = QString(maximumQueryDepth, QLatin1Char('(')) + QStringLiteral("lung")
        + QString(maximumQueryDepth, QLatin1Char(')'));
    EXPECT_TRUE(translateQuery(nested, filter));
    ZRError error;
    EXPECT_FALSE(translateQuery(QLatin1Char('(') + nested + QLatin1Char(')'), filter, &error));
    EXPECT_EQ(error.code(), QueryErrorTooComplex);

    // Builds one term more than allowed, and mid(1) drops term0 to leave exactly the limit. With a
    // limit of 3 the list would run from term0 to term3, and the accepted text would be "term1
    // term2 term3".
    QStringList terms;
    for (int index = 0; index < maximumQueryTerms + 1; ++index)
        terms.append(QStringLiteral("term%1").arg(index));
    EXPECT_TRUE(translateQuery(terms.mid(1).join(QLatin1Char(' ')), filter));
    // Without this reset the code left by the previous refusal, which is the same one, would
    // satisfy the next check.
    error = {};
    EXPECT_FALSE(translateQuery(terms.join(QLatin1Char(' ')), filter, &error));
    EXPECT_EQ(error.code(), QueryErrorTooComplex);

    error = {};
    // A single word without parentheses, so neither nesting nor the number of terms can cause this
    // refusal.
    EXPECT_FALSE(translateQuery(QString(maximumQueryLength + 1, QLatin1Char('a')), filter, &error));
    EXPECT_EQ(error.code(), QueryErrorTooComplex);
}

// Whatever the user types, the table sees a query it accepts or none at all.
TEST(ZRFullTextQuery, EveryTranslationRunsOnARealTable)
{
    QTemporaryDir folder;
    const std::unique_ptr<Index> index
        = Index::create(folder.filePath(QStringLiteral("q.spotlightIndex")), QStringLiteral("q"), {2, stopWords});
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->addText(QUrl(QStringLiteral("x-test:1")), QStringLiteral("lung cancer tumour near title foo")));
    QStringList texts;
    for (const Translation& translation : translations)
        texts.append(QString::fromUtf8(translation.text));
    for (const char* text : untranslatable)
        texts.append(QString::fromUtf8(text));
    texts << QStringLiteral("\"\"\"") << QStringLiteral("a\" OR \"b") << QStringLiteral("x NEAR/2 y")
          << QStringLiteral("col:lung") << QStringLiteral("{text}: lung") << QStringLiteral("lung + cancer");
    for (const QString& text : std::as_const(texts)) {
        ZRError error;
        const std::unique_ptr<Search> search = index->search(text, &error);
        // Getting no search is accepted only when the translator refused the text; an error from
        // another domain fails the test.
        if (!search) {
            EXPECT_EQ(error.domain(), QueryErrorDomain) << text.toStdString();
            continue;
        }
        QList<qint64> ids;
        error = {};
        // The ids found are not examined, since they differ from text to text; what counts is that
        // running the query raises no error, even for an empty match.
        search->findMatches(100, std::chrono::seconds(10), &ids, &error);
        EXPECT_TRUE(error.isNull()) << text.toStdString() << ": " << error.localizedDescription().toStdString();
    }
}
