#pragma once

#include <QJsonArray>
#include <QString>

namespace csl::compare {

// CSL-JSON items for comparing the processor with the reference and for
// measuring it, the same for a given count and seed on every machine:
// mostly journal articles, books and chapters with 1-6 authors, and among
// them every CSL type a publication maps to, lists of up to 30 names,
// particles ("van", "de", "van der"), suffixes, institutions, editors without
// authors, missing dates, titles and containers with and without short forms,
// and pairs of works that share their first author (or only that author's
// surname and initial) and their year, as works of one group often do.
// Ids are "item-0", "item-1", ...
QJsonArray generatedItems(int count, quint32 seed = 20240917);

// The items as JSON text (compact), as written for the reference.
QByteArray itemsJSON(const QJsonArray& items);

} // namespace csl::compare
