#include "bench/BenchMain.h"

#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"

#include <algorithm>

namespace {

constexpr int wordBenchFields = 2000;
constexpr int wordBenchFootnotes = 200;
constexpr int wordBenchTables = 20;

std::shared_ptr<ZRMWFakeWord> wordBenchDocument()
{
    auto word = std::make_shared<ZRMWFakeWord>();
    for (int i = 0; i < wordBenchFields; ++i) {
        word->appendText(QStringLiteral("Some words of the text before citation %1 ").arg(i));
        word->appendField(ZRMWHandler::citationPrefix + QStringLiteral("<citation id=\"%1\"/>").arg(i),
                          QStringLiteral("(Author %1)").arg(i));
        if (i % (wordBenchFields / wordBenchFootnotes) == 0)
            word->appendNote(ZRMWReference::Footnote, QStringLiteral("A note."));
    }
    const qint64 length = word->mainStory().size();
    for (int i = 0; i < wordBenchTables; ++i) {
        // Tables over plain words, between the fields.
        const qint64 start = length * (2 * i + 1) / (2 * wordBenchTables);
        const qint64 at = word->mainStory().indexOf(QStringLiteral("Some"), start);
        word->addObject(ZRMWReference::Table, {at + 1, at + 4});
    }
    return word;
}

std::shared_ptr<ZRMWFakeWord> wordBenchWord;

bool prepare()
{
    wordBenchWord = wordBenchDocument();
    return true;
}

void BM_HandlerManuscriptString(benchmark::State& state)
{
    auto handler = std::make_shared<ZRMWHandler>();
    handler->setDocumentModel(wordBenchWord);
    handler->setModifyingManuscript(true);
    qsizetype length = 0;
    for (auto _ : state) {
        const auto text = handler->manuscriptString();
        if (!text) {
            state.SkipWithError("no manuscript text");
            return;
        }
        length = text->size();
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_HandlerManuscriptString)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same calls to the model as the handler makes (a count per kind, two
// spans per field, one per container, the end, one text per piece), with the
// ranges kept in a plain vector and the pieces joined.
void BM_DirectModelCalls(benchmark::State& state)
{
    ZRMWFakeWord& word = *wordBenchWord;
    qsizetype length = 0;
    for (auto _ : state) {
        const qint64 end = word.mainTextEnd().value_or(0);
        std::vector<std::pair<qint64, qint64>> ranges;
        const qint64 fields = word.countObjects(ZRMWReference::Field, nullptr).value_or(0);
        for (qint64 i = 1; i <= fields; ++i) {
            const ZRMWReference field(ZRMWReference::Field, quint64(i));
            const auto code = word.fieldCodeSpan(field);
            const auto result = word.fieldResultSpan(field);
            ranges.emplace_back(code->start - 1, result->end + 1);
        }
        for (const quint64 kind : {ZRMWReference::Footnote, ZRMWReference::Endnote, ZRMWReference::Table,
                                   ZRMWReference::TextBox, ZRMWReference::Shape, ZRMWReference::InlineShape}) {
            const qint64 count = word.countObjects(kind, nullptr).value_or(0);
            for (qint64 i = 1; i <= count; ++i) {
                const auto span = word.objectSpan(ZRMWReference(kind, quint64(i)));
                ranges.emplace_back(kind == ZRMWReference::Table ? span->start - 1 : span->start, span->end);
            }
        }
        std::sort(ranges.begin(), ranges.end());
        QString text;
        qint64 position = 0;
        for (const auto& [start, stop] : ranges) {
            text += *word.mainTextContent({position, start});
            text += QString(stop - start, u' ');
            position = stop;
        }
        text += *word.mainTextContent({position, end});
        length = text.size();
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_DirectModelCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_HandlerManuscriptString/iterations:3/real_time", "BM_DirectModelCalls/iterations:3/real_time",
            " (goal: at most 1.2)");
    });
}
