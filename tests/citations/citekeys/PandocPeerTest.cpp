/*
 * Runs pandoc once per syntax over a list of sentences and compares its cites with those of the
 * library's own reader. Pandoc's JSON tree and the reader's groups are both turned into lines of
 * the same form, which are compared sentence by sentence. The pairing is by position, so a
 * sentence has to come out of pandoc as exactly one top-level block. Known differences are stored
 * with the sentence and checked on both sides. Without pandoc on the path the tests are skipped.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

// pandoc reads the same sentences as the Pandoc and BibTeX readers; the cites
// of each paragraph, in order, must agree (key, prefix, what follows the key,
// author left out), apart from the differences listed with the corpus (the
// readers take fewer forms of keys).
namespace {

// `ours` and `pandocs` are set together or not at all, since the comparison reads `pandocs`
// whenever `ours` is set. An empty list is an expectation too: no cites are found.
struct Sentence {
    const char* text;
    // Set only where the readers and pandoc are known to differ.
    std::optional<QStringList> ours = std::nullopt;
    std::optional<QStringList> pandocs = std::nullopt;
    // Printed when the two sides turn out equal although a difference is listed.
    const char* why = "";
};

// No text may hold a blank line, as that would split it into two paragraphs and upset the pairing;
// a single line break is fine. Expected lines have the form built by citeLine(), so "2010 [] []"
// is a key without prefix or note.
const std::vector<Sentence> markdownSentences = {
    {"As shown [@Adams:2001xy; @Brown:2002zw], the results hold."},
    {"See the review [see @Adams:2001xy, p. 33; also @Brown:2002zw, chap. 2]."},
    {"@Adams:2001xy says so, and @Brown:2002zw; agrees."},
    {"@Adams:2001xy [p. 33] says more."},
    {"Several [@a] and [@b; @c] and then @d."},
    {"A key that ends a clause @Adams: before the colon."},
    {"Write to john@example.com for a copy."},
    {"An escaped \\@notakey is plain text."},
    {"Prefix words [e.g. @Adams:2001xy] come first."},
    {"Before a line\n@Adams:2001xy starts the next line."},
    {"A suppressed author [-@Adams:2001xy] here."},
    {"Notes [see -@Adams:2001xy, pp. 33-35 and passim; @Brown:2002zw 7; @c, emphasis added]."},
    {"A key with a dot @smith.2010 in the text.", QStringList{}, QStringList{"smith.2010 [] []"},
        "a full stop inside an in-text key marks a mail address or domain"},
    {"A key of digits @2010 in the text.", QStringList{}, QStringList{"2010 [] []"},
        "an in-text key must begin with a letter or \"*\""},
    {"A braced key @{Adams:2001xy} in the text.", QStringList{}, QStringList{"Adams:2001xy [] []"},
        "an in-text key must begin with a letter or \"*\""},
};

// A single bracket is the note after the key, as in "[12]". With two, the first comes before the
// key, so "[e.g.][]" gives the prefix "e.g." and an empty note.
const std::vector<Sentence> latexSentences = {
    {"As \\cite{Adams:2001xy,Brown:2002zw} show."},
    {"Compare \\citep[see][p. 5]{Adams:2001xy} with this."},
    {"Postnotes \\cite[12]{Adams:2001xy} and \\citet[chap. 2]{Brown:2002zw} and \\citep[e.g.][]{c}."},
    {"\\citet{Adams:2001xy} argues the point."},
    {"Both \\citeauthor{Adams:2001xy} and \\cite*{Brown:2002zw} are named.",
        QStringList{"Adams:2001xy [] []", "Brown:2002zw [] []"}, QStringList{"Adams:2001xy [] []", "Brown:2002zw [] []-"},
        "a star means the full author list to natbib and no author to biblatex: the reader reads no flag"},
    {"Touching \\cite{a}\\cite{b} commands."},
    {"Keys with dots \\cite{smith.2010} are read."},
    {"Blanks \\cite{ a , b } around keys."},
    {"A blank before the brace \\citep {Adams:2001xy} here.", QStringList{}, QStringList{"Adams:2001xy [] []"},
        "a command tail holds letters and \"*\" only"},
};

// A note as both sides can say it: without a leading "," and page label
// (pandoc puts a no-break space after "p.").
QString normalNote(QString note)
{
    // The comma has to go before the label is looked for, because the pattern is anchored at the
    // start. ", p. 33" becomes "p. 33" and then "33".
    note = note.replace(QChar(0x00a0), u' ').trimmed();
    if (note.startsWith(u','))
        note = note.mid(1).trimmed();
    // A label counts only when blanks or a digit follow, so "p33" gives "33" while "passim" stays
    // whole. Other labels, such as "chap.", are kept.
    static const QRegularExpression label(QStringLiteral("^(pages|page|pp\\.|p\\.|pp|p)(\\s+|(?=\\d))"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
    return note.remove(label).trimmed();
}

// The text of pandoc inlines.
QString inlineText(const QJsonValue& value)
{
    // An element whose "c" is an array, such as emphasis, is walked in the same way, so the text
    // inside it is kept without its styling. A value that is not an array gives an empty text.
    QString text;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject object = item.toObject();
        const QString type = object.value("t").toString();
        if (type == "Str")
            text += object.value("c").toString();
        else if (type == "Space" || type == "SoftBreak")
            text += u' ';
        else if (object.value("c").isArray())
            text += inlineText(object.value("c"));
    }
    return text;
}

// One cite as a line: key, prefix, the note after the key, and "-" when the
// author is left out.
QString citeLine(const QString& key, const QString& prefix, const QString& note, bool suppressAuthor)
{
    // Key "Adams:2001xy" with prefix "see " and note ", p. 33" gives "Adams:2001xy [see] [33]".
    // Both sides must build their lines here, or differences in blanks and labels would count as
    // mismatches.
    return QStringLiteral("%1 [%2] [%3]%4").arg(key, prefix.trimmed(), normalNote(note), suppressAuthor ? "-" : "");
}

// The cites of every citation in each top-level block, in order.
void collectKeys(const QJsonValue& value, QStringList& keys)
{
    // Walks the tree depth first and appends to `keys`, so the cites keep their order in the text.
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            collectKeys(item, keys);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    // The first part of a Cite's content is its list of citations, the second the same citation as
    // plain inlines. Only the first is read, and the walk does not go deeper.
    if (object.value("t") == "Cite") {
        for (const QJsonValue& value : object.value("c").toArray().at(0).toArray()) {
            const QJsonObject citation = value.toObject();
            keys.append(citeLine(citation.value("citationId").toString(), inlineText(citation.value("citationPrefix")),
                                 inlineText(citation.value("citationSuffix")),
                                 citation.value("citationMode").toObject().value("t") == "SuppressAuthor"));
        }
        return;
    }
    // Other elements are followed through their content. A missing "c" is neither array nor
    // object, so the walk ends there.
    collectKeys(object.value("c"), keys);
}

// pandoc's keys of each paragraph, or an error text.
std::vector<QStringList> pandocKeys(const QString& from, const std::vector<Sentence>& sentences, QString* error)
{
    // One run serves all sentences, joined by blank lines so that they become separate paragraphs.
    QStringList paragraphs;
    for (const Sentence& sentence : sentences)
        paragraphs.append(QString::fromUtf8(sentence.text));
    QProcess pandoc;
    pandoc.start("pandoc", {"-f", from, "-t", "json"});
    pandoc.write(paragraphs.join("\n\n").toUtf8());
    // Pandoc reads its input to the end before it writes; with the channel left open it would wait
    // until the timeout.
    pandoc.closeWriteChannel();
    // Covers a failed start, a run over 60 seconds and an error exit. The empty result then fails
    // the size check in compareWithPandoc(), which prints the error text.
    if (!pandoc.waitForFinished(60000) || pandoc.exitCode() != 0) {
        *error = QString::fromUtf8(pandoc.readAllStandardError());
        return {};
    }
    const QJsonArray blocks
        = QJsonDocument::fromJson(pandoc.readAllStandardOutput()).object().value("blocks").toArray();
    std::vector<QStringList> keys;
    for (const QJsonValue& block : blocks) {
        // A block gets its list even when it has no cites, as with the mail address, so that index
        // i still belongs to sentence i.
        keys.emplace_back();
        collectKeys(block, keys.back());
    }
    return keys;
}

// Pandoc keeps locator and suffix in one text, so they are joined here: "33-35" and "and passim"
// become "33-35 and passim". The locator type is not compared.
QStringList ourKeys(const ZRCitekeyFormatter& formatter, const QString& text)
{
    QStringList keys;
    for (const ZRCiteGroup& group : formatter.citeGroupsForString(text)) {
        for (const ZRCite& cite : group.cites()) {
            const QString note = cite.locator().isEmpty() ? cite.suffix() : (cite.locator() + u' ' + cite.suffix());
            keys.append(citeLine(cite.citekey(), cite.prefix(), note, cite.suppressAuthor()));
        }
    }
    return keys;
}

// The size check guards the indexing of `theirs`. It leaves only this function, which must return
// void for ASSERT_EQ to compile. The later checks do not stop the loop, so one run reports all
// sentences that differ.
void compareWithPandoc(const QString& from, const ZRCitekeyFormatter& formatter, const std::vector<Sentence>& sentences)
{
    QString error;
    const std::vector<QStringList> theirs = pandocKeys(from, sentences, &error);
    ASSERT_EQ(theirs.size(), sentences.size()) << "pandoc gave other paragraphs: " << error.toStdString();
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& sentence = sentences[i];
        const QStringList ours = ourKeys(formatter, QString::fromUtf8(sentence.text));
        const std::string context = std::string(sentence.text) + "\n  ours:   " + ours.join(" | ").toStdString()
            + "\n  pandoc: " + theirs[i].join(" | ").toStdString();
        if (sentence.ours) {
            // A listed difference must still be the difference it says it is.
            EXPECT_EQ(ours, *sentence.ours) << context;
            EXPECT_EQ(theirs[i], *sentence.pandocs) << context;
            EXPECT_NE(ours, theirs[i]) << "no longer a difference (" << sentence.why << "): " << context;
        } else {
            EXPECT_EQ(ours, theirs[i]) << context;
        }
    }
}

// A skip in SetUp() keeps the test body from running, so pandoc is not started when it cannot be
// found.
class PandocPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pandoc").isEmpty())
            GTEST_SKIP() << "pandoc is not installed";
    }
};

} // namespace

TEST_F(PandocPeer, MarkdownCitations)
{
    // The input format named to pandoc and the formatter must stand for the same syntax as the
    // sentences.
    compareWithPandoc("markdown", ZRCitekeyFormatter::pandocCitekeyFormatter(), markdownSentences);
}

TEST_F(PandocPeer, LaTeXCiteCommands)
{
    compareWithPandoc("latex", ZRCitekeyFormatter::bibtexCitekeyFormatter(), latexSentences);
}
