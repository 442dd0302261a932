#pragma once

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Bounded random-mutation fuzzing for readers of outside input: seeded
// mutations of a few real inputs, a fixed number of them or for a fixed time.
// The seed is printed when the run starts and with every failure;
// TOMELY_FUZZ_SEED=<seed> replays the same sequence of inputs.
namespace zr::test {

class Mutator {
public:
    // Markup that opens and closes one level of nesting in the input's format.
    struct Nesting {
        QByteArray open;
        QByteArray close;
    };

    explicit Mutator(quint64 seed, QList<Nesting> nestings = {})
        : m_random(seed)
        , m_nestings(std::move(nestings))
    { }

    // One to four mutations of `input`: byte flips, truncation, duplication of
    // a slice, and (given nestings) deep nesting inserted at a random place.
    QByteArray mutate(QByteArray input)
    {
        const int count = int(below(4)) + 1;
        for (int i = 0; i < count; ++i) {
            switch (below(m_nestings.isEmpty() ? 4 : 5)) {
            case 0:
            case 1:
                flipBytes(input);
                break;
            case 2:
                if (!input.isEmpty())
                    input.truncate(qsizetype(below(quint64(input.size()))));
                break;
            case 3:
                duplicateSlice(input);
                break;
            default:
                insertNesting(input);
                break;
            }
        }
        return input;
    }

private:
    quint64 below(quint64 bound)
    {
        return bound == 0 ? 0 : std::uniform_int_distribution<quint64>(0, bound - 1)(m_random);
    }

    void flipBytes(QByteArray& input)
    {
        if (input.isEmpty())
            return;
        const int flips = int(below(8)) + 1;
        for (int i = 0; i < flips; ++i) {
            const qsizetype at = qsizetype(below(quint64(input.size())));
            input[at] = below(2) ? char(input[at] ^ char(1 << below(8))) : char(below(256));
        }
    }

    void duplicateSlice(QByteArray& input)
    {
        if (input.isEmpty())
            return;
        const qsizetype start = qsizetype(below(quint64(input.size())));
        const qsizetype length = qsizetype(below(quint64(std::min<qsizetype>(input.size() - start, 4096)))) + 1;
        const QByteArray slice = input.mid(start, length);
        const int copies = int(below(16)) + 1;
        const qsizetype at = qsizetype(below(quint64(input.size()) + 1));
        input.insert(at, slice.repeated(copies));
    }

    // Mostly shallow, sometimes far deeper than any reader should follow.
    void insertNesting(QByteArray& input)
    {
        const Nesting& nesting = m_nestings[qsizetype(below(quint64(m_nestings.size())))];
        const quint64 scale = below(3);
        const int depth = int(below(scale == 0 ? 64 : scale == 1 ? 1024 : 50000)) + 1;
        const qsizetype open = qsizetype(below(quint64(input.size()) + 1));
        const qsizetype close = open + qsizetype(below(quint64(input.size() - open) + 1));
        input.insert(close, nesting.close.repeated(below(4) ? depth : int(below(quint64(depth)))));
        input.insert(open, nesting.open.repeated(depth));
    }

    std::mt19937_64 m_random;
    QList<Nesting> m_nestings;
};

// How much one fuzz run does: by default `cases` mutations after the seeds,
// so a plain test run stays short and always reads the same inputs; with
// TOMELY_FUZZ_SECONDS=<n> (make check-asan sets 60) as many as n seconds
// allow.
struct FuzzBudget {
    qint64 cases = 0;
    std::chrono::milliseconds time{0};
    bool timed() const { return time.count() > 0; }
};

inline FuzzBudget fuzzBudget(qint64 cases)
{
    FuzzBudget budget{cases};
    if (const char* seconds = std::getenv("TOMELY_FUZZ_SECONDS"))
        budget.time = std::chrono::seconds(std::strtoll(seconds, nullptr, 10));
    return budget;
}

// The case being read, for the reports of a stall or a sanitizer's end.
struct FuzzCase {
    const char* name = "";
    quint64 seed = 0;
    std::atomic<qint64> number{0};
    std::atomic<const QByteArray*> input{nullptr};
};

// With TOMELY_FUZZ_FINDINGS=<folder>, the input of a failing case is kept
// there as "<name>-<seed>-<case>", to be read again without the mutator.
inline void keepFinding(const FuzzCase& current)
{
    const char* folder = std::getenv("TOMELY_FUZZ_FINDINGS");
    const QByteArray* input = current.input.load();
    if (!folder || !input)
        return;
    QByteArray path = QByteArray(folder) + '/' + QByteArray(current.name).replace(' ', '-') + '-'
        + QByteArray::number(current.seed) + '-' + QByteArray::number(current.number.load());
    if (std::FILE* file = std::fopen(path.constData(), "wb")) {
        std::fwrite(input->constData(), 1, size_t(input->size()), file);
        std::fclose(file);
        std::fprintf(stderr, "%s: the input is kept in %s\n", current.name, path.constData());
    }
}

inline std::atomic<FuzzCase*>& runningFuzzCase()
{
    static std::atomic<FuzzCase*> running{nullptr};
    return running;
}

// A sanitizer's report ends the process without a test failure: it names
// the case first.
inline void reportFuzzCaseAtDeath()
{
    if (FuzzCase* current = runningFuzzCase().load()) {
        std::fprintf(stderr, "%s: the process ended in case %lld with seed %llu\n", current->name,
            static_cast<long long>(current->number.load()), static_cast<unsigned long long>(current->seed));
        keepFinding(*current);
    }
}

// Runs `check(input, caseNumber)` on the seed inputs and then on mutations of
// them, as far as the budget says. A watchdog aborts the process, naming the
// seed and the case, when one case takes longer than `stall`: a reader that
// hangs fails the test instead of holding up the run.
template <typename Check>
void fuzzFor(const char* name, const QList<QByteArray>& seeds, const QList<Mutator::Nesting>& nestings, qint64 cases,
    Check check, std::chrono::seconds stall = std::chrono::seconds(20))
{
    ASSERT_FALSE(seeds.isEmpty()) << name << ": no seed inputs";
    const FuzzBudget budget = fuzzBudget(cases);
    // A fixed seed by default, so a test run does not pass or fail by chance;
    // TOMELY_FUZZ_SEED=random explores new cases, a number replays one.
    quint64 seed = 20261217;
    if (const char* chosen = std::getenv("TOMELY_FUZZ_SEED"))
        seed
            = std::strcmp(chosen, "random") == 0 ? quint64(std::random_device{}()) : std::strtoull(chosen, nullptr, 10);
    std::fprintf(stderr, "%s: fuzzing with seed %llu (TOMELY_FUZZ_SEED=%llu replays it)\n", name,
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));

    FuzzCase current;
    current.name = name;
    current.seed = seed;
    runningFuzzCase() = &current;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(reportFuzzCaseAtDeath);
#endif
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        qint64 seen = -1;
        while (!done) {
            if (finished.wait_for(guard, stall, [&] { return done; }))
                return;
            const qint64 now = current.number.load();
            if (now == seen) {
                std::fprintf(stderr, "%s: case %lld with seed %llu took longer than %llds\n", name,
                    static_cast<long long>(now), static_cast<unsigned long long>(seed),
                    static_cast<long long>(stall.count()));
                keepFinding(current);
                std::abort();
            }
            seen = now;
        }
    });

    Mutator mutator(seed, nestings);
    const qint64 total = seeds.size() + budget.cases;
    const auto end = std::chrono::steady_clock::now() + budget.time;
    qint64 caseNumber = 0;
    for (; caseNumber < seeds.size() || (budget.timed() ? std::chrono::steady_clock::now() < end : caseNumber < total);
         ++caseNumber) {
        const QByteArray& original = seeds[caseNumber % seeds.size()];
        const QByteArray input = caseNumber < seeds.size() ? original : mutator.mutate(original);
        current.input = &input;
        current.number = caseNumber;
        SCOPED_TRACE(::testing::Message()
            << name << ": seed " << seed << ", case " << caseNumber << " (" << input.size() << " bytes)");
        const bool failedBefore = ::testing::Test::HasFailure();
        check(input, caseNumber);
        if (!failedBefore && ::testing::Test::HasFailure())
            keepFinding(current);
        current.input = nullptr;
        if (::testing::Test::HasFatalFailure())
            break;
    }
    {
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    runningFuzzCase() = nullptr;
    std::fprintf(stderr, "%s: %lld cases\n", name, static_cast<long long>(caseNumber));
}

} // namespace zr::test
