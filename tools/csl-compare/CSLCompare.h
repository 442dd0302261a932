#pragma once

#include "tools/csl-compare/CSLReference.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace csl::compare {

// Our processor's side: the bibliography of the items and one citation per
// item (every item cited once, each in a citation of its own), in the CSL test
// suite's HTML form, rendered through the suite runner with an installed
// style. None, with the reason, when the style cannot be rendered.
struct Rendering {
    QString bibliography;
    // The item id of each bibliography entry, in order.
    QStringList entryIds;
    QStringList citations;
};
std::optional<Rendering> renderOurs(const QString& stylePath, const QJsonArray& items, QString* error);

// The entries of a bibliography in the suite's HTML form, each on one line.
QStringList bibliographyEntries(const QString& bibliography);

struct Difference {
    // "bibliography", "citation" or "order", and the item's id.
    QString part;
    QString id;
    QString ours;
    QString reference;
};

struct StyleComparison {
    QString style;
    qsizetype identicalEntries = 0;
    qsizetype identicalCitations = 0;
    // Places of the bibliography where the two put different items.
    qsizetype misplacedEntries = 0;
    QList<Difference> differences;
};

// Compares the entries and the citations item by item, and the order of the
// bibliography place by place.
StyleComparison compare(const QString& style, const Rendering& ours, const ReferenceResult& reference);

// "apa: bibliography 290 identical, 10 differing, 0 out of order; citations
// 300 identical, 0 differing", then up to `shown` differences side by side.
void report(const StyleComparison& comparison, qsizetype shown, const std::function<void(const QString&)>& writeLine);

// A fixture of the suite's form for the given items and style (by installed
// name), whose RESULT is the reference's output: MODE "bibliography" or
// "citation" (one citation per item).
QString regressionFixture(const QString& styleName, const QString& mode, const QJsonArray& items,
    const QString& expected);

} // namespace csl::compare
