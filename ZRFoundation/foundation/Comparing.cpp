#include "ZRFoundation/foundation/Comparing.h"

#include "ZRFoundation/foundation/Conversions.h"

#include <QRegularExpression>
#include <QSet>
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

// The canonical words of the text as the comparisons weigh them (bounded in
// number and length) and the sum of their lengths.
QStringList comparedWords(const QString& text, qsizetype* length)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = zr::canonicalStringValue(text).split(blanks, Qt::SkipEmptyParts);
    if (words.size() > scoredWordsLimit)
        words.resize(scoredWordsLimit);
    *length = 0;
    for (QString& word : words) {
        if (word.size() > scoredWordLength)
            word.truncate(scoredWordLength);
        *length += word.size();
    }
    return words;
}

} // namespace

double compareWithString(const QString& text, const QString& other, double matchGain, double missingCost)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    qsizetype length = 0;
    const QStringList words = comparedWords(text, &length);
    if (length == 0)
        return 0.0;
    const QStringList otherList
        = zr::canonicalStringValue(other.left(scoredOtherTextLength)).split(blanks, Qt::SkipEmptyParts);
    QSet<QString> otherWords;
    for (const QString& word : otherList)
        otherWords.insert(word.left(scoredWordLength));
    double cost = 0;
    for (const QString& word : words) {
        qsizetype best = word.size();
        for (const QString& candidate : otherWords) {
            best = std::min(best, boundedEditDistance(word, candidate, best));
            if (best == 0)
                break;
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

double normalizedScoreComparingWithString(const QString& text, const QString& other)
{
    qsizetype length = 0;
    comparedWords(text, &length);
    if (length == 0)
        return 1.0;
    return compareWithString(text, other, 0, 1) / static_cast<double>(length);
}

} // namespace zr

