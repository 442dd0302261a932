// The CSL processor on real styles (Debian's citation-style-language-styles and
// -locales):
// - one journal article rendered through APA and IEEE (citation and
//   bibliography, cold item memos), and cached term lookups;
// - bibliographies of 1,000 and 10,000 generated items (articles, books and
//   chapters with 1-6 authors, some sharing authors and years so that
//   disambiguation has work) in APA and Chicago author-date, each item cited
//   once: sorting, disambiguation and rendering, in items per second;
// - 10,000 single citations, each through a formatter of its own, as the
//   companion formats a citation on insertion.
// Each formatter benchmark reports "peak_MB", the process's peak resident
// memory while it ran (the peak is reset before it starts), and "input_MB",
// what the process held before formatting (items, style, locales); run each
// alone (--benchmark_filter) for memory figures, since freed memory stays
// with the process.
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

namespace {

class Article : public ZRCSLCitationItemSource {
public:
    QVariant referenceIdentifier() const override { return QStringLiteral("walden"); }
    QVariant valueForCSLVariableKey(const QString& key) const override { return m_values.value(key); }
    QVariant valueForCSLVariableKey(const QString& key, const QString&) const override { return m_values.value(key); }
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString&) const override { return std::nullopt; }
    QString sortStringForCSLVariableKey(const QString& key) const override { return m_values.value(key).toString(); }
    bool conformsToCSLPublicationType(const QString& type) const override
    {
        return type == QLatin1String("article-journal");
    }

private:
    QVariantMap m_values = {{"title", "Life in the woods"}, {"container-title", "Journal of Transcendental Studies"},
        {"volume", "12"}, {"issue", "3"}, {"page", "321-328"}, {"DOI", "10.1000/xyz123"}};
};

// The installed style; null, with the benchmark skipped, when it is missing.
std::shared_ptr<const ZRCSLDocument> installedStyle(benchmark::State& state, const char* name)
{
    auto style = ZRCSLDocument::documentWithContentsOfFile(
        QStringLiteral("/usr/share/citation-style-language/styles/%1.csl").arg(QLatin1String(name)));
    if (!style)
        state.SkipWithError("style not installed");
    return style;
}

void renderStyle(benchmark::State& state, const char* name)
{
    const auto style = installedStyle(state, name);
    if (!style)
        return;
    const auto locale = ZRCSLLocale::localeWithCSLStyle(style, style);
    const auto source = std::make_shared<Article>();
    for (auto _ : state) {
        const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
        item->setCslStyle(style);
        item->setCslLocale(locale);
        item->setCitationNumber(1);
        benchmark::DoNotOptimize(item->citationOutput());
        benchmark::DoNotOptimize(item->bibliographyOutput());
    }
}

void BM_RenderAPA(benchmark::State& state)
{
    renderStyle(state, "apa");
}
BENCHMARK(BM_RenderAPA);

void BM_RenderIEEE(benchmark::State& state)
{
    renderStyle(state, "ieee");
}
BENCHMARK(BM_RenderIEEE);

void BM_CachedTerms(benchmark::State& state)
{
    const auto locale = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-AT"));
    const QStringList terms = {"and", "et-al", "page", "editor", "open-quote", "no date", "month-03"};
    for (auto _ : state) {
        for (const QString& term : terms)
            benchmark::DoNotOptimize(locale->termWithName(term, {}, true));
    }
}
BENCHMARK(BM_CachedTerms);

// MARK: Generated libraries

const QStringList families = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore",
    "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis",
    "Robinson", "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green",
    "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts", "Müller", "Schmidt",
    "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann", "Dubois", "Durand", "Leroy",
    "Moreau", "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Tanaka", "Suzuki", "Takahashi", "Watanabe",
    "Ito", "Kim", "Park", "Chen", "Wang", "Zhang"};
const QStringList givens = {"James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William",
    "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Anna", "Hans", "Marie", "Pierre", "Giulia", "Marco", "Yuki", "Hiroshi", "Min-jun", "Wei", "Jean-Paul", "Ana María",
    "Karl Heinz", "J. R."};
const QStringList words
    = {"analysis", "dynamics", "structure", "evolution", "climate", "networks", "learning", "protein", "quantum",
        "markets", "cognition", "language", "memory", "urban", "soil", "ocean", "policy", "health", "neural", "energy",
        "migration", "history", "theory", "models", "signals", "genome", "vision", "trade", "education", "risk"};
const QStringList journals
    = {"Nature", "Science", "Journal of Applied Physics", "Ecology Letters", "The Quarterly Journal of Economics",
        "Cognitive Science", "Journal of Molecular Biology", "American Journal of Sociology", "Physical Review Letters",
        "Journal of Hydrology", "PLoS ONE", "Annual Review of Psychology"};
const QStringList publishers = {"Oxford University Press", "Cambridge University Press", "Springer", "Routledge",
    "MIT Press", "Wiley", "Elsevier", "University of Chicago Press"};
const QStringList places
    = {"Oxford", "Cambridge", "Berlin", "New York", "Cambridge, MA", "Hoboken, NJ", "Amsterdam", "Chicago"};

QJsonArray authorsFor(std::mt19937& random, int count)
{
    QJsonArray authors;
    for (int i = 0; i < count; ++i) {
        authors.append(QJsonObject{{"family", families.at(int(random() % families.size()))},
            {"given", givens.at(int(random() % givens.size()))}});
    }
    return authors;
}

QString titleFor(std::mt19937& random, int length)
{
    QStringList title;
    for (int i = 0; i < length; ++i)
        title.append(words.at(int(random() % words.size())));
    QString text = title.join(u' ');
    text[0] = text[0].toUpper();
    return text;
}

// Realistic items: two thirds articles, the rest books and chapters; 1-6
// authors; one item in ten shares its first author and year with the item
// before it, as works of one group often do.
QList<std::shared_ptr<const ZRCSLCitationItemSource>> generatedItems(int count)
{
    std::mt19937 random(20240917);
    QList<std::shared_ptr<const ZRCSLCitationItemSource>> items;
    items.reserve(count);
    QJsonObject previous;
    for (int i = 0; i < count; ++i) {
        QJsonObject item;
        item.insert("id", QStringLiteral("item-%1").arg(i));
        const int kind = int(random() % 6);
        const int authorCount = 1 + int(random() % 6);
        QJsonArray authors = authorsFor(random, authorCount);
        int year = 1950 + int(random() % 74);
        if (!previous.isEmpty() && random() % 10 == 0) {
            authors.replace(0, previous.value("author").toArray().at(0));
            year = previous.value("issued").toObject().value("date-parts").toArray().at(0).toArray().at(0).toInt();
        }
        item.insert("author", authors);
        item.insert("issued", QJsonObject{{"date-parts", QJsonArray{QJsonArray{year, 1 + int(random() % 12)}}}});
        item.insert("title", titleFor(random, 4 + int(random() % 8)));
        if (kind < 4) {
            item.insert("type", "article-journal");
            item.insert("container-title", journals.at(int(random() % journals.size())));
            item.insert("volume", QString::number(1 + random() % 120));
            item.insert("issue", QString::number(1 + random() % 12));
            const int first = 1 + int(random() % 900);
            item.insert("page", QStringLiteral("%1-%2").arg(first).arg(first + 5 + int(random() % 30)));
            item.insert("DOI", QStringLiteral("10.%1/j.%2.%3").arg(1000 + random() % 9000).arg(year).arg(i));
        } else if (kind == 4) {
            item.insert("type", "book");
            item.insert("publisher", publishers.at(int(random() % publishers.size())));
            item.insert("publisher-place", places.at(int(random() % places.size())));
            if (random() % 3 == 0)
                item.insert("edition", QString::number(2 + random() % 4));
        } else {
            item.insert("type", "chapter");
            item.insert("container-title", titleFor(random, 3 + int(random() % 4)));
            item.insert("editor", authorsFor(random, 1 + int(random() % 3)));
            item.insert("publisher", publishers.at(int(random() % publishers.size())));
            item.insert("publisher-place", places.at(int(random() % places.size())));
            const int first = 1 + int(random() % 400);
            item.insert("page", QStringLiteral("%1-%2").arg(first).arg(first + 10 + int(random() % 30)));
        }
        items.append(std::make_shared<ZRCSLJSONItem>(item));
        previous = item;
    }
    return items;
}

// Peak resident memory, reset at the start of each benchmark.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double statusMemoryMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = field;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

double peakMemoryMB()
{
    return statusMemoryMB("VmHWM:");
}

// What the process holds before formatting: the generated items, the style
// and the locales.
double residentMemoryMB()
{
    return statusMemoryMB("VmRSS:");
}

// Runs `formatAll` once per iteration over `count` items and reports the
// items per second and the memory figures.
template <class FormatAll> void measureFormatting(benchmark::State& state, qsizetype count, FormatAll formatAll)
{
    resetPeakMemory();
    state.counters["input_MB"] = residentMemoryMB();
    for (auto _ : state)
        formatAll();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["peak_MB"] = peakMemoryMB();
}

void bibliography(benchmark::State& state, const char* styleName)
{
    const auto style = installedStyle(state, styleName);
    if (!style)
        return;
    const auto items = generatedItems(int(state.range(0)));
    QList<ZRCSLFormatter::SourceList> citations;
    for (const auto& item : items)
        citations.append({item});
    measureFormatting(state, items.size(), [&] {
        const auto formatter = ZRCSLFormatter::formatterWithCitations(citations, style, style);
        benchmark::DoNotOptimize(formatter->bibliographyString());
    });
}

void BM_BibliographyAPA(benchmark::State& state)
{
    bibliography(state, "apa");
}
BENCHMARK(BM_BibliographyAPA)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BibliographyChicagoAuthorDate(benchmark::State& state)
{
    bibliography(state, "chicago-author-date");
}
BENCHMARK(BM_BibliographyChicagoAuthorDate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void singleCitations(benchmark::State& state, const char* styleName)
{
    const auto style = installedStyle(state, styleName);
    if (!style)
        return;
    const auto items = generatedItems(int(state.range(0)));
    measureFormatting(state, items.size(), [&] {
        for (const auto& item : items) {
            const auto formatter = ZRCSLFormatter::formatterWithCitationItems({item}, style, style);
            benchmark::DoNotOptimize(formatter->citationString());
        }
    });
}

void BM_SingleCitationsAPA(benchmark::State& state)
{
    singleCitations(state, "apa");
}
BENCHMARK(BM_SingleCitationsAPA)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SingleCitationsChicagoAuthorDate(benchmark::State& state)
{
    singleCitations(state, "chicago-author-date");
}
BENCHMARK(BM_SingleCitationsChicagoAuthorDate)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
