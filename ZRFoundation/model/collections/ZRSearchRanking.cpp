/*
 * Scores search results by position and by how well their texts match the query, and picks the
 * policy by which a result's values flow into another object. scoreForMetadata takes the words in
 * the order queryWords leaves them, because the first one counts more. Each score can be switched
 * off by a user default, while the two policies depend only on the quality numbers passed in.
 */
#include "ZRFoundation/model/collections/ZRSearchRanking.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QRegularExpression>

#include <cmath>

namespace {

bool switchedOff(const QString& key)
{
    // Only validity is asked, so a stored false switches a score off just as true does.
    return ZRUserDefaults::standardUserDefaults()->objectForKey(key).isValid();
}

bool contains(const QString& text, const QString& word)
{
    return !text.isEmpty() && zr::zr_localizedCaseInsensitiveContainsString(text, word);
}

} // namespace

double zr::search::scoreForPosition(quint64 position, double importance)
{
    if (switchedOff(ZRIgnoreScoreOnRankingKey))
        return 1.0;
    // Position 0 with importance 1 gives 100000; position 20 gives e^-1 of that, about 36788.
    return std::exp(-0.05 * static_cast<double>(position)) * importance * 100000.0;
}

QStringList zr::search::queryWords(const QString& query, const QStringList& stopWords)
{
    static const QRegularExpression separators(QStringLiteral("[\\s()+?!.,]"));
    QStringList words;
    const QStringList pieces = zr::canonicalStringValue(query).split(separators);
    for (const QString& piece : pieces) {
        // The match is exact and case-sensitive, so a stop word must be in canonical form to be
        // dropped.
        if (!stopWords.contains(piece))
            words.append(piece);
    }
    return words;
}

double zr::search::scoreForMetadata(const QStringList& words, const MetadataTexts& texts)
{
    if (switchedOff(ZRIgnoreScoreOnMetadataRelevanceKey))
        return 1.0;
    const QString& authors = texts.fullAuthorString;
    const qsizetype comma = authors.indexOf(QLatin1Char(','));
    const QString firstAuthor = comma < 0 ? authors : authors.left(comma);
    const QString& title = texts.canonicalTitle;
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const qsizetype space = title.indexOf(blank);
    const QString firstTitleWord = space < 0 ? title : title.left(space);

    double sum = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word.isEmpty())
            continue;
        const double weight = i == 0 ? 1.5 : 1.0;
        const bool inTitle = contains(title, word);
        const double a = contains(firstAuthor, word) ? 200 : contains(authors, word) ? 50 : 0;
        // A title word other than the first earns 100 here and, when the bundle string lacks it,
        // 50 below: as second query word with no other match, 150 * 100 = 15000.
        const double t = contains(firstTitleWord, word) ? 200 : inTitle ? 100 : 0;
        const double s = contains(texts.summary, word) ? 20 : 0;
        const double b = contains(texts.bundleString, word) ? 100 : inTitle ? 50 : 0;
        sum += weight * (a + t + s + b);
    }
    return sum * 100;
}

std::optional<ZRMergePolicy> zr::search::policyForResultQuality(qint64 resultQuality)
{
    if (resultQuality >= 90)
        return ZRMergePolicyResetAndOverwrite;
    if (resultQuality >= 75)
        return ZRMergePolicyFillEmpty;
    return std::nullopt;
}

std::optional<ZRMergePolicy> zr::search::policyForStoredResult(qint64 engineQuality, qint64 storedQuality)
{
    // 80 over 70 overwrites; 60 over 50 is better but under 75, so it ends in filling, as equal
    // qualities do.
    if (engineQuality > storedQuality && engineQuality >= 75)
        return ZRMergePolicyResetAndOverwrite;
    if (engineQuality < storedQuality)
        return std::nullopt;
    return ZRMergePolicyFillEmpty;
}
