#include "ZRFoundation/foundation/Comparing.h"

#include "ZRFoundation/foundation/Conversions.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace zr {

namespace {

// One collator per thread and locale: comparing needs no lock, and a locale
// change takes effect at the next comparison.
icu::Collator* finderCollator(const QLocale& locale)
{
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    const std::string name = locale.name().toStdString();
    auto found = collators.find(name);
    if (found != collators.end())
        return found->second.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator) {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setStrength(icu::Collator::SECONDARY);
    }
    return collators.emplace(name, std::move(collator)).first->second.get();
}

icu::UnicodeString alias(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

} // namespace

int finderCompare(const QString& text, const QString& other, const QLocale& locale)
{
    icu::Collator* collator = finderCollator(locale);
    if (!collator) {
        const int plain = text.compare(other, Qt::CaseInsensitive);
        return plain < 0 ? -1 : plain > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(alias(text), alias(other), status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

int finderCompare(const QString& text, const QString& other)
{
    return finderCompare(text, other, QLocale());
}

namespace {

constexpr qsizetype scoredWordsLimit = 64;
constexpr qsizetype scoredWordLength = 64;
constexpr qsizetype scoredOtherTextLength = 4096;

// The edit distance (insert, delete, replace: cost 1 each) between the two
// words, never above `ceiling`: a word farther away than its own length is
// as good as missing.
qsizetype boundedEditDistance(QStringView word, QStringView other, qsizetype ceiling)
{
    if (std::abs(word.size() - other.size()) >= ceiling)
        return ceiling;
    QVarLengthArray<qsizetype, 66> previous(other.size() + 1);
    QVarLengthArray<qsizetype, 66> current(other.size() + 1);
    for (qsizetype j = 0; j <= other.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= word.size(); ++i) {
        current[0] = i;
        qsizetype rowMinimum = current[0];
        for (qsizetype j = 1; j <= other.size(); ++j) {
            const qsizetype replace = previous[j - 1] + (word[i - 1] == other[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        if (rowMinimum >= ceiling)
            return ceiling;
        std::swap(previous, current);
    }
    return std::min(previous[other.size()], ceiling);
}

} // namespace

namespace {

// The white space that parts words: what "\\s" matches in a Unicode regular
// expression, which is QChar's spaces and U+180E.
bool partsWords(QChar c)
{
    return c.isSpace() || c.unicode() == 0x180E;
}

// Calls `take` with each word of the text (the runs between white space).
template <typename Take> void forEachWord(QStringView text, Take take)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !partsWords(text[i]))
            continue;
        if (i > start)
            take(text.sliced(start, i - start));
        start = i + 1;
    }
}

} // namespace

WordComparison::WordComparison(const QString& text)
{
    // The canonical words of the text as the comparisons weigh them (bounded
    // in number and length) and the sum of their lengths.
    const QString canonical = zr::canonicalStringValue(text);
    forEachWord(canonical, [&](QStringView word) {
        if (m_words.size() == scoredWordsLimit)
            return;
        word.truncate(std::min(word.size(), scoredWordLength));
        m_words.append(word.toString());
        m_length += word.size();
    });
}

double WordComparison::compareWithString(const QString& other, double matchGain, double missingCost) const
{
    if (m_length == 0)
        return 0.0;
    const QString canonical = zr::canonicalStringValue(other.left(scoredOtherTextLength));
    // Each word of the other text once, sorted, so an exact match (the
    // common case) is found without measuring any distance.
    QVarLengthArray<QStringView, 256> otherWords;
    forEachWord(
        canonical, [&](QStringView word) { otherWords.append(word.first(std::min(word.size(), scoredWordLength))); });
    std::sort(otherWords.begin(), otherWords.end());
    otherWords.erase(std::unique(otherWords.begin(), otherWords.end()), otherWords.end());
    double cost = 0;
    for (const QString& word : m_words) {
        qsizetype best = word.size();
        if (std::binary_search(otherWords.cbegin(), otherWords.cend(), QStringView(word))) {
            best = 0;
        } else {
            for (const QStringView candidate : otherWords) {
                best = std::min(best, boundedEditDistance(word, candidate, best));
                if (best == 0)
                    break;
            }
        }
        if (best == 0)
            cost -= matchGain;
        else if (best == word.size())
            cost += static_cast<double>(best) * missingCost;
        else
            cost += static_cast<double>(best);
    }
    return cost;
}

double WordComparison::normalizedScoreComparingWithString(const QString& other) const
{
    if (m_length == 0)
        return 1.0;
    return compareWithString(other, 0, 1) / static_cast<double>(m_length);
}

double compareWithString(const QString& text, const QString& other, double matchGain, double missingCost)
{
    return WordComparison(text).compareWithString(other, matchGain, missingCost);
}

double normalizedScoreComparingWithString(const QString& text, const QString& other)
{
    return WordComparison(text).normalizedScoreComparingWithString(other);
}

} // namespace zr

