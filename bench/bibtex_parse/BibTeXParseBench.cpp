/*
 * Compares three ways of parsing one 5 MB BibTeX text: the project's own parser, bare btparse in
 * the same process, and Python's bibtexparser in a process of its own. All take their bytes from
 * bibFile, which builds the text once. Each reports its entry count and bytes processed, and main
 * then prints two ratios from the collected times.
 */
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtex/ZRBtparseRecords.h"
#include "bench/RatioReporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <btparse.h>

#include <cstdio>

namespace {

constexpr qsizetype FileSize = 5'000'000;
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");
const QString debianPython = QStringLiteral("/usr/bin/python3");

const QStringList names{QStringLiteral("M{\\\"u}ller, J{\\\"o}rg"), QStringLiteral("Garc{\\'\\i}a, Mar{\\'\\i}a"),
    QStringLiteral("{\\O}stergaard, S{\\o}ren"), QStringLiteral("Erd\\H{o}s, P{\\'a}l"), QStringLiteral("{\\L}ukasz, {\\.Z}ak")};
const QStringList titles{QStringLiteral("Caf{\\'e} society and the {\\AE}sthetics of $\\alpha$-decay"),
    QStringLiteral("On the \\emph{Stra{\\ss}e} of S{\\~a}o Paulo"), QStringLiteral("{DNA} repair in \\textit{E. coli} at 50\\%")};

// xampl.bib's entries, their keys made unique, and generated entries, to 5 MB.
const QByteArray& bibFile()
{
    // Built on the first call and kept, so all benchmarks parse identical bytes. Each of them
    // first calls this before its timed loop, which keeps the building out of the measurement.
    static const QByteArray file = [] {
        QString xampl;
        QFile source(xamplPath);
        if (source.open(QIODevice::ReadOnly))
            xampl = QString::fromUtf8(source.readAll());
        static const QRegularExpression key(QStringLiteral("(@\\w+\\s*\\{\\s*)([^,\\s]+),"));
        QString text;
        text.reserve(FileSize + 4096);
        // The size is tested only between rounds, so the text ends with a whole round and runs
        // somewhat past FileSize.
        for (int round = 0; text.size() < FileSize; ++round) {
            // Without xampl.bib the generated entries alone fill the file. The replace works on a
            // copy, so every round starts from the original keys: foo becomes foo-0, then foo-1.
            if (!xampl.isEmpty())
                text += QString(xampl).replace(key, QStringLiteral("\\1\\2-%1,").arg(round));
            for (int i = 0; i < 40; ++i) {
                // Each arg call fills the lowest-numbered marker left, so the calls must keep this
                // order; the three-string call fills %3 to %5 together. For i = 3 the authors are
                // names 3 and 0, the year is 1953, the pages are 30--39, and title 1 fills all
                // three %9.
                text += QStringLiteral("@article{gen%1-%2,\n  author = {%3 and %4},\n  title = {%5},\n"
                                       "  journal = {Journal of {\\'E}tudes},\n  year = %6,\n  month = jan,\n"
                                       "  pages = {%7--%8},\n  abstract = {%9 %9 %9}\n}\n\n")
                            .arg(round)
                            .arg(i)
                            .arg(names[i % names.size()], names[(i + 2) % names.size()], titles[i % titles.size()])
                            .arg(1950 + i)
                            .arg(i * 10)
                            .arg(i * 10 + 9)
                            .arg(titles[(i + 1) % titles.size()]);
            }
        }
        return text.toUtf8();
    }();
    return file;
}

void BM_OurParser(benchmark::State& state)
{
    const QByteArray& bytes = bibFile();
    qsizetype entries = 0;
    for (auto _ : state) {
        ZRError error;
        entries = BDSKBibTeXParser::itemsFromData(bytes, ZRBibTeXPasteDragPath, QStringLiteral("UTF-8"), &error).size();
    }
    state.counters["entries"] = double(entries);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_OurParser)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// btparse alone, in this process, with the same options and macros: each entry
// parsed, each field's text taken, nothing decoded.
void BM_BareBtparse(benchmark::State& state)
{
    // fmemopen wants a writable pointer. data() detaches this copy from the shared text, so
    // nothing done through the stream can reach bibFile's bytes.
    QByteArray bytes = bibFile();
    qsizetype entries = 0;
    for (auto _ : state) {
        FILE* input = ::fmemopen(bytes.data(), size_t(bytes.size()), "r");
        // Repeated in every pass, because bt_cleanup below drops the library's state, macros
        // included.
        zrPrepareBtparse();
        boolean status = 1;
        entries = 0;
        // Null marks the end of the input. The tree may be freed only after the field walk, since
        // field and name point into it.
        while (AST* entry = bt_parse_entry(input, nullptr, 0, &status)) {
            char* name = nullptr;
            for (AST* field = bt_next_field(entry, nullptr, &name); field; field = bt_next_field(entry, field, &name))
                benchmark::DoNotOptimize(bt_get_text(field));
            ++entries;
            bt_free_ast(entry);
        }
        bt_cleanup();
        std::fclose(input);
    }
    state.counters["entries"] = double(entries);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BareBtparse)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// Debian's bibtexparser with its Unicode conversion, on the same file.
void BM_Bibtexparser(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("bench.bib"));
    QFile file(path);
    if (!QFile::exists(debianPython) || !file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("python3-bibtexparser is not installed");
        return;
    }
    file.write(bibFile());
    // Closing flushes the buffered bytes; Python opens the path by itself and would otherwise read
    // a short file.
    file.close();
    // Entry types outside the standard set are kept, so they count too. The number of entries is
    // all the script prints, and it is read back below.
    const QString script = QStringLiteral(
        "import sys, bibtexparser\n"
        "from bibtexparser.bparser import BibTexParser\n"
        "from bibtexparser.customization import convert_to_unicode\n"
        "p = BibTexParser(common_strings=True)\n"
        "p.customization = convert_to_unicode\n"
        "p.ignore_nonstandard_types = False\n"
        "print(len(bibtexparser.load(open(sys.argv[1], encoding='utf-8'), parser=p).entries))\n");
    qsizetype entries = 0;
    // The timed part is the whole process: interpreter start, imports, reading, parsing and
    // conversion.
    for (auto _ : state) {
        QProcess python;
        python.start(debianPython, {QStringLiteral("-c"), script, path});
        // -1 waits without a time limit. If the bibtexparser module is absent, the import fails,
        // Python exits with a nonzero code and the run is skipped here.
        if (!python.waitForFinished(-1) || python.exitCode() != 0) {
            state.SkipWithError("bibtexparser failed");
            return;
        }
        entries = python.readAllStandardOutput().trimmed().toLongLong();
    }
    state.counters["entries"] = double(entries);
    state.SetBytesProcessed(state.iterations() * bibFile().size());
}
BENCHMARK(BM_Bibtexparser)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names include the iteration and repetition counts set at registration, so a change
    // there must be made here too. A single repetition has no aggregates, hence no _median on the
    // first name.
    reporter.printRatio("BM_Bibtexparser/iterations:1/repeats:1", "BM_OurParser/iterations:1/repeats:3_median",
        " (goal: at least 10)");
    reporter.printRatio("BM_OurParser/iterations:1/repeats:3_median", "BM_BareBtparse/iterations:1/repeats:3_median",
        " (goal: at most 2)");
    benchmark::Shutdown();
    return 0;
}
