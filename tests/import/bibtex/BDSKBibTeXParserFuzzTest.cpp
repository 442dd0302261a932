#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"

#include "tests/support/Mutator.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Debian's texlive-base, when installed; the small seed stands in otherwise.
const QString xamplFile = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

const char* const smallSeed = R"bib(@string{jgg = "Journal of Gnats {\&} Gnus"}
@preamble{"\newcommand{\noop}[1]{}"}
@comment{pdfDirectory: /tmp/papers;}
@article{knuth:84, author = {Donald E. Knuth and M{\"u}ller, J\"{o}rg}, title = {The \emph{{\TeX}book} $\alpha$},
  journal = jgg # " Extra", month = jan, year = 1984, pages = {1--10}, note = "quoted {\c c} text"}
@book(parens, title = {Braces {in {deep} groups}}, url = {http://x.org/%20})
)bib";

QList<QByteArray> seeds()
{
    QList<QByteArray> seeds{QByteArray(smallSeed)};
    QFile file(xamplFile);
    if (file.open(QIODevice::ReadOnly))
        seeds.append(file.readAll());
    // NUL bytes, and a wide entry of the kind on which btparse ends its process.
    seeds.append(QByteArray("@misc{a, note = {x\0y}}\n\0@misc{b, note = {\0}}", 43));
    QByteArray wide("@misc{wide");
    for (int i = 0; i < 200; ++i)
        wide += ",f" + QByteArray::number(i) + "={v}";
    seeds.append(wide + "}");
    return seeds;
}

const QList<zr::test::Mutator::Nesting> bibNesting{{"{", "}"}, {"{\\emph{", "}}"}, {"\"{", "}\""}, {"@misc{k, x = {", "}}"}};

} // namespace

// BibTeX comes from web services and other programs: every mutation must come
// back as entries, an error, or both; never a crash, a hang or an exit.
TEST(BDSKBibTeXParserFuzz, MutatedInputReadsOrFailsCleanly)
{
    zr::test::fuzzFor("BibTeX", seeds(), bibNesting, 300, [](const QByteArray& input, qint64) {
        ZRError error;
        ZRBibTeXProblemCollector problems;
        const QList<QVariantMap> items = BDSKBibTeXParser::itemsFromData(input, ZRBibTeXPasteDragPath,
                                                                         QStringLiteral("UTF-8"), &error, &problems);
        for (const QVariantMap& item : items) {
            EXPECT_TRUE((item.contains(QStringLiteral("citekey")) && item.contains(QStringLiteral("entrytype")))
                || item.keys() == QStringList{QStringLiteral("pdfdir")} || item.keys() == QStringList{QStringLiteral("preamble")});
        }
        // A reading that stopped early always says so.
        for (const ZRBibTeXProblem& problem : problems.problems()) {
            if (problem.message == QLatin1String("Unable to read the BibTeX input to its end")) {
                EXPECT_FALSE(error.isNull());
            }
        }
    });
}
