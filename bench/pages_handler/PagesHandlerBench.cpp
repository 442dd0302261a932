/*
 * Times a handler that replaces 500 citation tags in a fake Pages document against the same
 * document calls made by hand. prepare() builds the text, the tag list and the replacement once
 * into globals that both benchmarks read. Each iteration puts the original text back with the
 * clock paused, then replaces the tags from last to first, so the locations of the tags still to
 * come stay true. A change to the work in one loop has to be made in the other, or the ratio that
 * main() prints compares different things.
 */
#include "bench/BenchMain.h"

#include "ZRFoundation/manuscripts/handlers/pages/ZRPGFakePages.h"
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGHandler.h"

namespace {

using Character = ZRPGDocumentModel::CharacterProperty;
using Paragraph = ZRPGDocumentModel::ParagraphProperty;

constexpr int pagesBenchTags = 500;

struct PagesBenchDocument {
    QString text;
    // Indices into text; the locations in tags count in the body, which lacks these characters.
    QList<qsizetype> hidden;
    // The tags and their locations in the body text, first to last.
    QList<std::pair<QString, qsizetype>> tags;
};

PagesBenchDocument pagesBenchDocument()
{
    PagesBenchDocument document;
    // Two objects at the top that Pages counts and its body text leaves out.
    document.text = QStringLiteral("\uFFFC\uFFFC");
    document.hidden = {0, 1};
    QString body;
    for (int i = 0; i < pagesBenchTags; ++i) {
        body += QStringLiteral("Some words of the text before citation %1 ").arg(i);
        const QString tag = QStringLiteral("{Author%1, 2001 #%2}").arg(i, 3, 10, QLatin1Char('0')).arg(i);
        // The size before the tag is added is its start in the body. The first tag starts at 41,
        // after 41 characters of lead-in; in text it sits two further on, at 43.
        document.tags.append({tag, body.size()});
        body += tag;
    }
    body += QStringLiteral("The end.");
    document.text += body;
    return document;
}

ZRMutableStyledString pagesBenchReplacement()
{
    ZRMutableStyledString text;
    text.appendString(QStringLiteral("Author, A. "));
    text.appendString(QStringLiteral("A Title of Rivers"), {ZRItalicStyleName});
    text.appendString(QStringLiteral(". 2001."));
    return text;
}

// The direct benchmark writes the paragraph values by hand as 1.27, 0, 200 and 6, so a change here
// needs one there.
const ZRCSLParagraphStyle pagesBenchParagraph{18, {}, 12, 6};

PagesBenchDocument pagesBench;
ZRMutableStyledString pagesBenchText;

bool prepare()
{
    pagesBench = pagesBenchDocument();
    pagesBenchText = pagesBenchReplacement();
    return true;
}

void BM_HandlerFormatsPages(benchmark::State& state)
{
    // The benchmark keeps its own pointer to the document the handler works on, so that it can
    // reset the text between iterations.
    auto pages = std::make_shared<ZRPGFakePages>();
    ZRPG09Handler handler;
    handler.setDocumentModel(pages);
    qint64 length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pages->setText(pagesBench.text, pagesBench.hidden);
        state.ResumeTiming();
        // Two hidden characters plus one give 3, the same start that the direct loop computes from
        // the character count.
        if (!handler.manuscriptString() || handler.maxOffset() != 3) {
            state.SkipWithError("no manuscript text");
            return;
        }
        // Last to first, as the engine formats.
        for (auto it = pagesBench.tags.crbegin(); it != pagesBench.tags.crend(); ++it) {
            if (!handler.replaceCitationTag(it->first, pagesBenchText, {quint64(it->second), quint64(it->first.size())},
                                            pagesBenchParagraph)) {
                state.SkipWithError("a tag was not replaced");
                return;
            }
        }
        length = pages->characterCount().value_or(0);
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_HandlerFormatsPages)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

// The same document calls as the handler makes: the body text and the count,
// per tag the characters at each offset tried, the insertion point, the
// delete, per run its text and six character properties, and the ruler units
// and four paragraph properties.
void BM_DirectDocumentCalls(benchmark::State& state)
{
    ZRPGFakePages pages;
    const auto runs = pagesBenchText.runs();
    qint64 length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pages.setText(pagesBench.text, pagesBench.hidden);
        state.ResumeTiming();
        const qint64 bodyLength = pages.bodyText()->size();
        qint64 offset = *pages.characterCount() - bodyLength + 1;
        for (auto it = pagesBench.tags.crbegin(); it != pagesBench.tags.crend(); ++it) {
            const qint64 location = it->second;
            const qint64 tagLength = it->first.size();
            // Positions count from one and ranges include both ends. The search starts at 3,
            // misses the last tag by one character, steps to 2 and matches; both hidden objects
            // precede every tag, so 2 then fits all the others at the first try.
            while (pages.characters(location + offset + 1, location + offset + tagLength)->join(QString()) != it->first)
                --offset;
            const qint64 base = location + offset;
            pages.selectInsertionPointAfter(base + 1);
            pages.deleteCharacters(base + 1, base + tagLength);
            for (const auto& run : runs) {
                // Each run goes in behind the one before. The italic run starts at 11 and is 17
                // long, so it is inserted after base + 11 and its properties cover base + 12 to
                // base + 28.
                const qint64 at = base + run.location;
                pages.setInsertionPointText(at, pagesBenchText.string().mid(run.location, run.length));
                const qint64 from = at + 1;
                const qint64 to = at + qint64(run.length);
                pages.setCharacterProperty(from, to, Character::Italic, run.styles.contains(ZRItalicStyleName));
                // Properties that are off are written too, which makes six calls for every run.
                pages.setCharacterProperty(from, to, Character::Bold, false);
                pages.setCharacterProperty(from, to, Character::Subscript, false);
                pages.setCharacterProperty(from, to, Character::Superscript, false);
                pages.setCharacterProperty(from, to, Character::UnderlineType, ZRPGDocumentModel::noUnderline);
                pages.setCharacterProperty(from, to, Character::CapitalizationType, ZRPGDocumentModel::normalCaps);
            }
            const qint64 end = base + pagesBenchText.length();
            // The result is not used; the call is made for its cost, as the handler asks for the
            // units too.
            pages.rulerUnits();
            pages.setParagraphProperty(base + 1, end, Paragraph::LeftIndent, 1.27);
            pages.setParagraphProperty(base + 1, end, Paragraph::FirstLineIndent, 0);
            pages.setParagraphProperty(base + 1, end, Paragraph::LineSpacing, 200);
            pages.setParagraphProperty(base + 1, end, Paragraph::SpaceAfter, 6);
        }
        length = pages.characterCount().value_or(0);
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_DirectDocumentCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The names carry real_time because both benchmarks are registered with UseRealTime().
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // Medians of five runs: the machine is shared.
        reporter.printRatio("BM_HandlerFormatsPages/iterations:3/repeats:5/real_time_median",
                            "BM_DirectDocumentCalls/iterations:3/repeats:5/real_time_median", " (goal: at most 1.2)");
    });
}
