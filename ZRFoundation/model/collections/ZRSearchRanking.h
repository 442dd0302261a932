#pragma once

#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/object/ZRMergePolicy.h"

#include <QString>
#include <QStringList>

#include <optional>

// User defaults whose mere presence switches a score off (it answers 1).
inline const QString ZRIgnoreScoreOnRankingKey = QStringLiteral("zr_ignore_score_on_ranking");
inline const QString ZRIgnoreScoreOnMetadataRelevanceKey = QStringLiteral("zr_ignore_score_on_metadata_relevance");

namespace zr::search {

// The score of the result at `position` (offset of the batch plus index) of an
// engine of `importance`: e^(-0.05 p) * importance * 100000.
double scoreForPosition(quint64 position, double importance);

// The query reduced to its canonical form and cut at whitespace and at
// "()+?!.,", in order, without the stop words. Pieces left empty by adjacent
// separators stay; the empty word is found in no text.
QStringList queryWords(const QString& query, const QStringList& stopWords);

// The texts of a publication the metadata score looks into; a null text
// contains nothing.
struct MetadataTexts {
    QString fullAuthorString;
    QString canonicalTitle;
    QString summary;
    QString bundleString;
};

// How well the publication's texts answer the query words, the first word
// weighing 1.5, every later one 1.0 (author, title, summary and container
// matches), times 100; 0 without words.
double scoreForMetadata(const QStringList& words, const MetadataTexts& texts);

// The merge policy for a search result of `resultQuality` flowing into a
// library copy (or a stored result into the library publication that replaces
// it): overwrite from 90, fill empty values from 75, else nothing.
std::optional<ZRMergePolicy> policyForResultQuality(qint64 resultQuality);

// The merge policy for a new result of an engine of `engineQuality` flowing
// into a stored result of `storedQuality`: overwrite when the engine is better
// and at least 75, nothing when it is worse, else fill empty values.
std::optional<ZRMergePolicy> policyForStoredResult(qint64 engineQuality, qint64 storedQuality);

// A library copy takes a result's values only while its own quality is 49 or
// less and the user has not edited it.
inline bool acceptsMergedValues(qint64 quality, bool markedEdited) { return quality <= 49 && !markedEdited; }

// A new result counts as matched when its engine's quality is above 50.
inline bool resultIsMatched(qint64 engineQuality) { return engineQuality > 50; }

} // namespace zr::search
