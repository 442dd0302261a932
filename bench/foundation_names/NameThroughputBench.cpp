// Throughput of name parsing and of the canonical matching key on 100,000
// real-looking author names, in names per second. The names are generated
// deterministically from lists of given names, particles, surnames and
// suffixes in the written forms importers meet: direct, inverted, with
// initials, with a suffix.

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringCode.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <cstdint>

namespace {

constexpr int nameCount = 100000;

const char* const givenNames[] = {"Jan", "Anna", "Pieter", "Marie", "José", "Ærøn", "Søren", "Łukasz", "Zoë",
    "Jean-Paul", "Hans-Jürgen", "Émile", "Kenji", "Olusegun", "Priya", "Siobhán", "Björn", "Chiara", "Mohammed", "Yuki",
    "Karl", "Françoise", "Ngozi", "Dmitri", "Ines", "Grzegorz", "Aoife", "Tomás", "Fatima", "Li"};
// Repeated empty strings set the odds: 3 of 10 picks give no middle name, 4 of 13 no particle and
// 6 of 9 no suffix.
const char* const middleNames[] = {"", "", "", "Maria", "Luther", "R.", "Ronald Reuel", "Jan", "Q.", "Elisabeth"};
const char* const particles[] = {"", "", "", "", "van", "van der", "de", "de la", "von", "di", "du", "ten", "da"};
const char* const surnames[] = {"Berg", "Smith", "Müller", "García Márquez", "Nakamura", "Okonkwo", "Østergaard",
    "Kowalski", "O'Brien", "Schmidt-Rottluff", "Nguyen", "Dubois", "Rossi", "Fontaine", "Gogh", "Beethoven",
    "Andersson", "Papadopoulos", "Ivanov", "Ó Súilleabháin", "Haddad", "Kim", "Mbeki", "Fernández", "Leclerc"};
const char* const suffixes[] = {"", "", "", "", "", "", "Jr.", "Sr.", "III"};

// A small linear congruential generator, so every run sees the same names.
struct Generator {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    // Taking the array by reference lets N be deduced, so the index always stays within the list
    // passed in.
    template <typename T, size_t N> const char* pick(T (&list)[N])
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, which a remainder by an
        // even length such as 30 or 10 would show. The shift drops them and keeps the upper 31
        // bits. The multiplication above wraps at 64 bits by design of unsigned arithmetic.
        return list[(state >> 33) % N];
    }
};

// Leaves out empty parts, so a missing one adds no second space: "Jan", "", "van", "Berg", ""
// gives "Jan van Berg".
QString join(const QStringList& parts)
{
    QStringList nonEmpty;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            nonEmpty.append(part);
    }
    return nonEmpty.join(QLatin1Char(' '));
}

const QStringList& names()
{
    // Built once, on the first call. The benchmarks call this before their timing loops, so
    // generating the names is not measured.
    static const QStringList list = [] {
        QStringList generated;
        generated.reserve(nameCount);
        Generator random;
        for (int i = 0; i < nameCount; ++i) {
            // Each name takes five draws in a fixed order, even if its form leaves a part out.
            // Changing how one form is written therefore does not shift the names that follow.
            const QString given = QString::fromUtf8(random.pick(givenNames));
            const QString middle = QString::fromUtf8(random.pick(middleNames));
            const QString particle = QString::fromUtf8(random.pick(particles));
            const QString surname = QString::fromUtf8(random.pick(surnames));
            const QString suffix = QString::fromUtf8(random.pick(suffixes));
            // The forms take turns, so each gets 25,000 of the names. The second and the last
            // leave out the suffix drawn.
            switch (i % 4) {
            case 0: // Jan van Berg Jr.
                generated.append(join({given, middle, particle, surname, suffix}));
                break;
            case 1: // Berg, Jan van
                generated.append(surname + QStringLiteral(", ") + join({given, middle, particle}));
                break;
            case 2: // van Berg, J. M., Jr.
                // Given and middle names shrink to their first letter: "Ronald Reuel" becomes
                // "R.". An empty middle name adds neither letter nor dot.
                generated.append(join({particle, surname}) + QStringLiteral(", ") + given.left(1) + QStringLiteral(". ")
                    + middle.left(1) + (middle.isEmpty() ? QString() : QStringLiteral("."))
                    + (suffix.isEmpty() ? QString() : QStringLiteral(", ") + suffix));
                break;
            default: // J.M. van Berg
                // The initials are one part without a space between them, so join puts its first
                // space after "J.M.".
                generated.append(join({given.left(1) + QLatin1Char('.') + middle.left(1)
                        + (middle.isEmpty() ? QString() : QStringLiteral(".")),
                    particle, surname}));
                break;
            }
        }
        return generated;
    }();
    return list;
}

void BM_ParsedName(benchmark::State& state)
{
    const QStringList& input = names();
    for (auto _ : state) {
        for (const QString& name : input)
            benchmark::DoNotOptimize(zr::parsedName(name));
    }
    // Counts names rather than passes over the list, which makes the reported rate names per
    // second.
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_ParsedName)->Unit(benchmark::kMillisecond);

void BM_CanonicalStringValue(benchmark::State& state)
{
    const QStringList& input = names();
    for (auto _ : state) {
        for (const QString& name : input)
            benchmark::DoNotOptimize(zr::canonicalStringValue(name));
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_CanonicalStringValue)->Unit(benchmark::kMillisecond);

// What storing an author costs: parse, standard name, its key, the string code.
void BM_AuthorNameColumns(benchmark::State& state)
{
    const QStringList& input = names();
    for (auto _ : state) {
        for (const QString& name : input) {
            // Parsed once; the standard name and the string code are both made from this map.
            const QVariantMap parsed = zr::parsedName(name);
            benchmark::DoNotOptimize(zr::canonicalStringValue(zr::standardNameString(parsed)));
            benchmark::DoNotOptimize(zr::stringCodeWithName(parsed));
        }
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_AuthorNameColumns)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
