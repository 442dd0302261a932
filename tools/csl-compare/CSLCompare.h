#pragma once

#include "tools/csl-compare/CSLReference.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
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
    // The texts the bibliography's sort keys give each entry (in the order of
    // entryIds), whether each key sorts descending, and each entry's place in
    // the items, which breaks ties: the order check sorts by them again with
    // the departures' rewrites applied.
    QList<QStringList> entrySortKeys;
    QList<bool> descendingKeys;
    QList<qsizetype> entryItemIndexes;
    QStringList citations;
};
std::optional<Rendering> renderOurs(const QString& stylePath, const QJsonArray& items, QString* error);

// The entries of a bibliography in the suite's HTML form, each on one line.
QStringList bibliographyEntries(const QString& bibliography);

// One entry of the list of where our processor deliberately renders otherwise
// than the reference (tests/fixtures/csl/real-style-departures.txt), a line
//   styles | what | why | rewrite
// "styles" is "all styles" or installed style names separated by commas. The
// rewrite says precisely which differences the departure accounts for:
//   PATTERN => REPLACEMENT   a regular expression whose matches are replaced,
//                            in our text and in the reference's alike
//                            (\1 ... refer to its groups);
//   substitute TEXT          the reference writes TEXT where our entry repeats
//                            the beginning of the entry before it.
// A rewrite that starts with "citations: " or "bibliography: " applies to that
// part alone (a bibliography's rewrites also apply to its sort keys); one
// that starts with "order: " applies to the bibliography's sort keys alone.
struct Departure {
    QStringList styles; // empty: all styles
    QString part;       // "citation", "bibliography", "order" or empty: all
    QString what;
    QString why;
    QRegularExpression pattern;
    QString replacement;
    QString substitute;

    // A style in another default locale ("apa@de-DE") is the style named
    // before its "@".
    bool appliesTo(const QString& style, const QString& differencePart) const
    {
        return (styles.isEmpty() || styles.contains(style.section(u'@', 0, 0)))
            && (part.isEmpty() || part == differencePart);
    }
};
// The departures of a list's text; lines starting with "#" and blank lines are
// passed over. A line that cannot be read is an error, with its number.
std::optional<QList<Departure>> readDepartures(const QString& text, QString* error);

struct Difference {
    // "bibliography", "citation" or "order", and the item's id.
    QString part;
    QString id;
    QString ours;
    QString reference;
    // The departures that together turn the one text into the other
    // (indexes into the list); empty when the difference is unexplained.
    QList<qsizetype> explainedBy;
};

struct StyleComparison {
    QString style;
    qsizetype identicalEntries = 0;
    qsizetype identicalCitations = 0;
    // Places of the bibliography where the two put different items (each
    // also an "order" difference, explained or not).
    qsizetype misplacedEntries = 0;
    QList<Difference> differences;

    qsizetype count(const QString& part, bool explained) const;
    // Whether at least `percent` of the bibliography's entries, of its places
    // and of the citations are identical or explained (100: every one).
    bool meets(double percent) const;
};

// Which departures explain a difference between our text and the
// reference's in a part ("bibliography" or "citation") of a style: those
// whose rewrites, applied to both texts in the list's order, leave them equal
// and each changed something; none when they do not make them equal.
// `previous` is our entry before this one (for a substitute).
QList<qsizetype> explainingDepartures(const QString& ours, const QString& reference, const QString& previous,
    const QString& style, const QString& part, const QList<Departure>& departures);

// The order of our bibliography had our sort keys been rewritten by the
// departures of a style's bibliography and order (each key text goes through
// the rewrites in the list's order) and sorted as our processor sorts, as
// item ids; `changedBy` receives, for each
// entry id whose keys a rewrite changed, the departures that changed them.
// Empty when the rendering has no sort keys.
QStringList orderWithDepartures(const Rendering& ours, const QString& style, const QList<Departure>& departures,
    QHash<QString, QList<qsizetype>>* changedBy = nullptr);

// Compares the entries and the citations item by item, and the order of the
// bibliography place by place; differences the departures explain are marked.
// A place where the reference puts another entry than ours is explained when
// our order with the departures' rewrites applied to our sort keys
// (orderWithDepartures) puts the reference's entry there, by the departures
// that changed the keys of the entries that moved.
StyleComparison compare(const QString& style, const Rendering& ours, const ReferenceResult& reference,
    const QList<Departure>& departures = {});

// "apa: bibliography 290 identical, 6 explained, 4 unexplained, 2 out of
// order (2 explained); citations 300 identical, 0 explained, 0 unexplained",
// then up to
// `shown` unexplained differences side by side.
void report(const StyleComparison& comparison, qsizetype shown, const std::function<void(const QString&)>& writeLine);

// A fixture of the suite's form for the given items and style (by installed
// name), whose RESULT is the reference's output: MODE "bibliography" or
// "citation" (one citation per item).
QString regressionFixture(const QString& styleName, const QString& mode, const QJsonArray& items,
    const QString& expected);

} // namespace csl::compare
