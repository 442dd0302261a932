// Rendering one item through a real style (Debian's citation-style-language-styles
// and -locales), with cold item memos, and term lookups from the warm locale cache.
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"

#include <QVariantMap>

#include <benchmark/benchmark.h>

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

void renderStyle(benchmark::State& state, const char* name)
{
    const auto style = ZRCSLDocument::documentWithContentsOfFile(
        QStringLiteral("/usr/share/citation-style-language/styles/%1.csl").arg(QLatin1String(name)));
    if (!style) {
        state.SkipWithError("style not installed");
        return;
    }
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

} // namespace

BENCHMARK_MAIN();
