/*
 * Measures how long the style list takes to answer a user's typing, against a plain scan of the
 * same titles. The style files are read once into an in-memory list of records, and a fixed random
 * sequence picks titles from it whose beginnings serve as queries. One benchmark feeds these
 * queries to the list controller, the other compares each with the start of every title. Both
 * share the two lazily built static lists. main stops early if there are no styles, and after the
 * runs prints the time per keystroke and the ratio of the medians.
 */
#include "Quotiva/Sources/ZRStyleListController.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "bench/RatioReporter.h"
#include "platform/core/ZRLog.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

const QString stylePackage = QStringLiteral("/usr/share/citation-style-language/styles");

// One record per style file of the package, titled as its info says.
const QList<std::shared_ptr<ZRPublicationStyle>>& packageStyles()
{
    static const QList<std::shared_ptr<ZRPublicationStyle>> styles = [] {
        QList<std::shared_ptr<ZRPublicationStyle>> made;
        // Captures the text up to the next tag, and the first match in the file wins. Entities are
        // not decoded, so an ampersand in a title stays in its escaped form.
        const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
        QDirIterator files(stylePackage, {QStringLiteral("*.csl")}, QDir::Files, QDirIterator::Subdirectories);
        qint64 row = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Just the first 8192 bytes are searched, so a file whose title element ends later is
            // left out, like one that cannot be opened. Row ids are given after these checks and
            // therefore run 1, 2, 3 without gaps.
            const QRegularExpressionMatch match = title.match(QString::fromUtf8(file.read(8192)));
            if (!match.hasMatch())
                continue;
            auto style = std::make_shared<ZRPublicationStyle>();
            style->setRowUID(++row);
            style->setTitle(match.captured(1));
            made.append(style);
        }
        return made;
    }();
    return styles;
}

// 200 prefixes of 1 to 6 characters of titles picked at random: what a user
// types, keystroke by keystroke.
const QStringList& typedPrefixes()
{
    static const QStringList prefixes = [] {
        QStringList made;
        // The fixed seed gives the same numbers on each run, so runs over the same list of styles
        // type the same prefixes.
        std::mt19937 random(7);
        const auto& styles = packageStyles();
        // The check for an empty list also keeps the modulo below from dividing by zero.
        while (made.size() < 200 && !styles.isEmpty()) {
            const QString title = styles.at(qsizetype(random() % styles.size()))->title().toLower();
            // A title "Nature" adds n, na, nat, natu, natur and nature. A shorter title gives as
            // many prefixes as it has characters, and the inner size check stops at 200 even in
            // the middle of a title.
            for (qsizetype length = 1; length <= std::min<qsizetype>(6, title.size()) && made.size() < 200; ++length)
                made.append(title.left(length));
        }
        return made;
    }();
    return prefixes;
}

void BM_StyleCascade(benchmark::State& state)
{
    ZRStyleListSource source;
    // The controller gets its styles through these callbacks, which answer from memory, so no
    // database is involved. The list of default styles is empty.
    source.allStyles = [] { return packageStyles(); };
    source.defaultStyles = [] { return QList<std::shared_ptr<ZRPublicationStyle>>(); };
    source.styleCount = [] { return qint64(packageStyles().size()); };
    ZRStyleListController list(source);
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QString& prefix : typedPrefixes()) {
            // The prefixes go to the same controller one after another, as in typing, and the size
            // of the resulting list is added up so that the result is used.
            list.setQueryString(prefix);
            found += list.publicationStyles().size();
        }
        list.setQueryString(QStringLiteral(""));
    }
    benchmark::DoNotOptimize(found);
    state.counters["styles"] = double(packageStyles().size());
}
BENCHMARK(BM_StyleCascade)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: each prefix looked for at the start of every title.
void BM_PlainPrefixScan(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QString& prefix : typedPrefixes()) {
            QList<std::shared_ptr<ZRPublicationStyle>> matches;
            for (const auto& style : packageStyles()) {
                // The prefixes were lowercased but the titles were not, hence the case-insensitive
                // comparison. Matches are collected in a list, not just counted, so this side also
                // pays for handing back the styles.
                if (style->title().startsWith(prefix, Qt::CaseInsensitive))
                    matches.append(style);
            }
            found += matches.size();
        }
    }
    benchmark::DoNotOptimize(found);
}
// Three repetitions reported as aggregates give the name ending in repeats:3_median that main
// looks up.
BENCHMARK(BM_PlainPrefixScan)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The list's rows are widgets.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Qt chooses its platform plugin while the application object is constructed, so the
    // environment variable has to be set before this line.
    QApplication application(argc, argv);
    if (packageStyles().isEmpty()) {
        std::fprintf(stderr, "no styles under %s (Debian citation-style-language-styles)\n", qPrintable(stylePackage));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double cascade = reporter.time("BM_StyleCascade/repeats:3_median");
    // The median covers one pass over all typed prefixes, so it is divided by their number: 600 ms
    // for 200 prefixes would be 3 ms per keystroke. Without a positive time the line is not
    // printed.
    if (cascade > 0)
        std::printf("cascade per keystroke = %.3f ms over %lld styles (goal: under 16 ms)\n",
            cascade / double(typedPrefixes().size()), static_cast<long long>(packageStyles().size()));
    reporter.printRatio("BM_StyleCascade/repeats:3_median", "BM_PlainPrefixScan/repeats:3_median",
        " (goal: at most 2; the cascade runs further rules while a rule finds 4 styles or fewer, and builds the rows)");
    benchmark::Shutdown();
    return 0;
}
