/*
 * Renders a style's bibliography and citations through the suite's fixture runner and compares
 * them with a reference result, separating the differences a list of departures accounts for from
 * the rest. renderOurs fills a Rendering with the texts and with what the bibliography was sorted
 * by; compare pairs these with the reference and records each difference with the departures that
 * explain it. Those are kept as indexes into the list passed to compare, so they mean something
 * only together with that same list. The pass decision and the report are then both worked out
 * from the recorded counts and differences.
 */
#include "tools/csl-compare/CSLCompare.h"

#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/citations/ZRCSLNode.h"
#include "tests/citations/CSLFixtureRunner.h"
#include "tools/csl-compare/CSLGeneratedItems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace csl::compare {

namespace {

// Marks where an entry begins. Entries are split at this exact text and the substitute check
// measures from its length, so markup written in any other way would yield no entries.
const QString entryOpening = QStringLiteral("<div class=\"csl-entry\">");

// One citation per item, every item cited once.
QJsonArray citationItems(const QJsonArray& items)
{
    // Items "a" and "b" give [[{"id":"a"}],[{"id":"b"}]]. The id is passed on as its JSON value,
    // so a numeric id stays a number.
    QJsonArray citations;
    for (const QJsonValue& item : items)
        citations.append(QJsonArray{QJsonObject{{"id", item.toObject().value("id")}}});
    return citations;
}

// The item ids of the bibliography in the order the style sorts it, with
// each entry's sort key texts and place among the items.
void readBibliographyOrder(const QString& stylePath, const QJsonArray& items, Rendering* rendering)
{
    const auto style = ZRCSLDocument::documentWithContentsOfFile(stylePath);
    // Returns without an error and leaves the order lists empty; orderWithDepartures then has
    // nothing to sort.
    if (!style || !style->rootElement())
        return;
    ZRCSLFormatter::SourceList sources;
    for (const QJsonValue& item : items)
        sources.append(std::make_shared<ZRCSLJSONItem>(item.toObject()));
    const auto formatter = ZRCSLFormatter::formatterWithCitationItems(sources, style, style);
    // Must run before the bibliography is read below, since entryIds records the order found
    // there.
    formatter->sortBibliography();
    const ZRCSLNode* bibliography = style->rootElement()->elementForName(QStringLiteral("bibliography"));
    const ZRCSLNode* sort = bibliography ? bibliography->elementForName(QStringLiteral("sort")) : nullptr;
    const QList<const ZRCSLNode*> keys
        = sort ? sort->elementsForName(QStringLiteral("key")) : QList<const ZRCSLNode*>();
    rendering->descendingKeys = CitationItemSortKeysDescending(keys);
    // Ids are matched as text, so the number 12 is looked up as "12". Should two items share an
    // id, the later one's place is kept.
    QHash<QString, qsizetype> itemIndexes;
    for (qsizetype i = 0; i < items.size(); ++i)
        itemIndexes.insert(items.at(i).toObject().value("id").toVariant().toString(), i);
    for (const std::shared_ptr<ZRCSLCitationItem>& item : formatter->bibliography()) {
        const QString id = item->referenceIdentifier().toString();
        rendering->entryIds.append(id);
        // An id that is not among the items gets -1, which puts it first when keys tie.
        rendering->entryItemIndexes.append(itemIndexes.value(id, -1));
        QStringList texts;
        if (sort) {
            for (const CSLSortKeyText& text : CitationItemSortKeyTexts(*item, keys))
                texts.append(text.text);
        }
        // Appended for a style without a sort as well, then as an empty list, so that the three
        // entry lists keep the same length and one index serves them all.
        rendering->entrySortKeys.append(texts);
    }
}

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace

std::optional<Rendering> renderOurs(const QString& stylePath, const QJsonArray& items, QString* error)
{
    // One fixture serves both renderings: the bibliography comes first, then MODE is replaced and
    // the citations are added. If either fails, nothing is returned, not even the half that
    // worked.
    fixtures::Fixture fixture;
    fixture.sections.insert(QStringLiteral("STYLE"), stylePath);
    fixture.sections.insert(QStringLiteral("INPUT"), QString::fromUtf8(itemsJSON(items)));
    fixture.sections.insert(QStringLiteral("MODE"), QStringLiteral("bibliography"));
    Rendering rendering;
    const std::optional<QString> bibliography = fixtures::renderFixture(fixture, error);
    if (!bibliography)
        return std::nullopt;
    rendering.bibliography = *bibliography;
    readBibliographyOrder(stylePath, items, &rendering);
    fixture.sections.insert(QStringLiteral("MODE"), QStringLiteral("citation"));
    fixture.sections.insert(
        QStringLiteral("CITATION-ITEMS"), QString::fromUtf8(QJsonDocument(citationItems(items)).toJson()));
    const std::optional<QString> citations = fixtures::renderFixture(fixture, error);
    if (!citations)
        return std::nullopt;
    // The fixture has one citation per item in the items' order, so line i of the output belongs
    // to item i; compare pairs citations by that place.
    rendering.citations = citations->split(u'\n');
    return rendering;
}

QStringList bibliographyEntries(const QString& bibliography)
{
    // Takes out a line break together with the indentation after it and puts nothing in its place,
    // so entries that differ only in how their markup is laid out compare equal.
    static const QRegularExpression lineBreaks(QStringLiteral("\\n\\s*"));
    QStringList entries;
    // Whatever stands before the first entry, such as the body's opening tag, is dropped. A text
    // without entries gives an empty list.
    qsizetype start = bibliography.indexOf(entryOpening);
    while (start >= 0) {
        const qsizetype next = bibliography.indexOf(entryOpening, start + entryOpening.size());
        QString entry = next < 0 ? bibliography.mid(start) : bibliography.mid(start, next - start);
        entry = entry.trimmed();
        // The last slice runs to the end of the text: "…A</div>\n</div>" loses its final six
        // characters and, trimmed again below, ends with the entry's own "</div>". Earlier slices
        // stop at the next entry and hold no such tag.
        if (next < 0 && entry.endsWith(QLatin1String("</div>")))
            entry.chop(6); // the body's closing tag
        entries.append(entry.trimmed().replace(lineBreaks, QString()));
        start = next;
    }
    return entries;
}

std::optional<QList<Departure>> readDepartures(const QString& text, QString* error)
{
    QList<Departure> departures;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Lines are numbered from 1 and skipped lines count too, so the number is the one an
        // editor shows. One bad line makes the whole list fail.
        auto fail = [&](const QString& reason) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(n + 1).arg(reason);
            return std::nullopt;
        };
        // Splits only at a bar with blanks on both sides, so the alternation in "a|b" stays within
        // its column, while "a | b" makes a fifth column and the line is refused.
        const QStringList columns = line.split(QStringLiteral(" | "));
        if (columns.size() != 4)
            return fail(QStringLiteral("not four columns (styles | what | why | rewrite)"));
        Departure departure;
        const QString styles = columns.at(0).trimmed();
        // For "all styles" the list stays empty, which appliesTo takes as every style.
        if (styles != QLatin1String("all styles")) {
            for (const QString& style : styles.split(u',', Qt::SkipEmptyParts))
                departure.styles.append(style.trimmed());
        }
        departure.what = columns.at(1).trimmed();
        departure.why = columns.at(2).trimmed();
        QString rewrite = columns.at(3).trimmed();
        // The label for "citation" is the plural "citations:", while the part is stored in the
        // singular, the form differences are marked with. Without a label the part stays empty and
        // the rewrite holds for all parts.
        for (const QString& part :
            {QStringLiteral("citation"), QStringLiteral("bibliography"), QStringLiteral("order")}) {
            const QString label = (part == QLatin1String("citation") ? QStringLiteral("citations") : part) + u':';
            if (rewrite.startsWith(label)) {
                departure.part = part;
                rewrite = rewrite.mid(label.size()).trimmed();
            }
        }
        static const QString substitute = QStringLiteral("substitute ");
        if (rewrite.startsWith(substitute)) {
            departure.substitute = rewrite.mid(substitute.size());
        } else {
            // The replacement may be empty, its blank trimmed with the line.
            const qsizetype arrow = rewrite.indexOf(QStringLiteral(" =>"));
            if (arrow < 0)
                return fail(QStringLiteral("the rewrite is neither PATTERN => REPLACEMENT nor substitute TEXT"));
            // The pattern ends at the first " =>", so it cannot contain that text itself. With
            // Unicode properties, \w also matches letters such as "é", which names and titles
            // need.
            departure.pattern = QRegularExpression(rewrite.left(arrow), QRegularExpression::UseUnicodePropertiesOption);
            departure.replacement = rewrite.mid(arrow + 3);
            // Only the one blank after the arrow is a separator; further ones belong to the
            // replacement: "x =>  y" replaces x with " y".
            if (departure.replacement.startsWith(u' '))
                departure.replacement.remove(0, 1);
            if (!departure.pattern.isValid())
                return fail(departure.pattern.errorString());
        }
        // Refused here because the order check applies patterns only; the departure could never
        // take effect.
        if (departure.part == QLatin1String("order") && !departure.substitute.isEmpty())
            return fail(QStringLiteral("a substitute does not rewrite sort keys"));
        if (departure.substitute.isEmpty() && departure.pattern.pattern().isEmpty())
            return fail(QStringLiteral("an empty rewrite"));
        departures.append(departure);
    }
    return departures;
}

// Works in two passes: first all the pattern rewrites, each on the result of the one before, then
// the substitutes, as long as the texts still differ. A substitute is tested on the rewritten
// texts, so a pattern may first remove a difference that would hide the repeated beginning.
QList<qsizetype> explainingDepartures(const QString& ours, const QString& reference, const QString& previous,
    const QString& style, const QString& part, const QList<Departure>& departures)
{
    QString text = ours;
    QString other = reference;
    QString before = previous;
    QList<qsizetype> used;
    for (qsizetype i = 0; i < departures.size(); ++i) {
        const Departure& departure = departures.at(i);
        if (!departure.appliesTo(style, part) || !departure.substitute.isEmpty())
            continue;
        // Works on a copy, because replace changes the string it is called on and the old text is
        // still needed to see whether anything changed.
        const QString rewritten = QString(text).replace(departure.pattern, departure.replacement);
        const QString otherRewritten = QString(other).replace(departure.pattern, departure.replacement);
        // A departure that changes neither text is not named in the explanation; one that changes
        // both alike is.
        if (rewritten == text && otherRewritten == other)
            continue;
        used.append(i);
        text = rewritten;
        other = otherRewritten;
        // The entry before is rewritten as well, so that the beginnings compared below have gone
        // through the same patterns.
        before.replace(departure.pattern, departure.replacement);
    }
    for (qsizetype i = 0; i < departures.size() && text != other; ++i) {
        const Departure& departure = departures.at(i);
        if (!departure.appliesTo(style, part) || departure.substitute.isEmpty())
            continue;
        // The reference's entry is the substitute and then our entry's text
        // after what our entry shares with the one before it.
        if (!text.startsWith(entryOpening) || !other.startsWith(entryOpening + departure.substitute))
            continue;
        // With the substitute "---", "Kowalski, Jennifer. Book." against "---. Book." leaves the
        // rest ". Book.", so the shared beginning has 25 - 7 = 18 characters, "Kowalski,
        // Jennifer".
        const QString rest = other.mid(entryOpening.size() + departure.substitute.size());
        const qsizetype shared = text.size() - entryOpening.size() - rest.size();
        // The substitute must stand for at least one character, and the two entries must agree in
        // everything after it.
        if (shared <= 0 || !text.endsWith(rest))
            continue;
        // The reference also stands the substitute for a list shortened by
        // "et al." to the very names the entry before lists, compared by the
        // names it shows ("---." after "Kowalski, Jennifer." for "Kowalski,
        // Jennifer, et al.").
        const QString names = text.mid(entryOpening.size(), shared);
        QString shown = names;
        // The form without the period is needed when the substitute leaves the period to the rest:
        // for "---" against "Kowalski, Jennifer, et al. Book." the beginning ends with ", et al".
        for (const QLatin1String etAl : {QLatin1String(", et al."), QLatin1String(", et al")}) {
            if (shown.endsWith(etAl)) {
                shown.chop(etAl.size());
                break;
            }
        }
        const bool sameList = before.startsWith(entryOpening + names);
        // Applies only if an "et al." was cut off. The period must follow the names in the entry
        // before, so that a longer list, "Kowalski, Jennifer, and …", is not taken for the same
        // one.
        const bool sameShownNames = shown.size() < names.size() && before.startsWith(entryOpening + shown)
            && before.mid(entryOpening.size() + shown.size(), 1) == QLatin1String(".");
        if (!sameList && !sameShownNames)
            continue;
        used.append(i);
        // The difference is now fully accounted for; making the texts equal also ends the loop, so
        // at most one substitute is used.
        other = text;
    }
    // Departures that only bring the texts closer explain nothing: all of the difference has to
    // go.
    return text == other ? used : QList<qsizetype>();
}

qsizetype StyleComparison::count(const QString& part, bool explained) const
{
    return std::count_if(differences.cbegin(), differences.cend(), [&](const Difference& difference) {
        // A filled list means explained, so the test holds when emptiness and the flag disagree.
        return difference.part == part && difference.explainedBy.isEmpty() != explained;
    });
}

// Three shares must each reach the percentage: entry texts, citations and places in the
// bibliography. A good result in one does not make up for another.
bool StyleComparison::meets(double percent) const
{
    // With 290 identical, 6 explained and 4 unexplained, 296 * 100 = 29600 is set against percent
    // * 300: 98 gives 29400 and passes, 99 gives 29700 and fails. A part with nothing to compare
    // passes.
    const auto share = [this, percent](const QString& part, qsizetype identical) {
        const qsizetype unexplained = count(part, false);
        const qsizetype total = identical + count(part, true) + unexplained;
        // Compared in whole counts, so that 100 allows no difference at all.
        return total == 0 || double(total - unexplained) * 100.0 >= percent * double(total);
    };
    const qsizetype entries = identicalEntries + count(QStringLiteral("bibliography"), true)
        + count(QStringLiteral("bibliography"), false);
    const qsizetype misplaced = count(QStringLiteral("order"), false);
    // When we render no entries but the reference has some, there are no bibliography differences,
    // only misplaced ones; the case for zero entries makes that fail instead of passing as empty.
    return share(QStringLiteral("bibliography"), identicalEntries) && share(QStringLiteral("citation"), identicalCitations)
        && (entries == 0 ? misplaced == 0 : double(entries - misplaced) * 100.0 >= percent * double(entries));
}

QStringList orderWithDepartures(const Rendering& ours, const QString& style, const QList<Departure>& departures,
    QHash<QString, QList<qsizetype>>* changedBy)
{
    const qsizetype count = ours.entryIds.size();
    // The lists are read by one shared index below, so lists of unequal length give no order
    // rather than a wrong one.
    if (ours.entrySortKeys.size() != count || ours.entryItemIndexes.size() != count)
        return {};
    // The rewrites that apply to this style's bibliography, by their place in the list.
    QList<qsizetype> applying;
    for (qsizetype i = 0; i < departures.size(); ++i) {
        const Departure& departure = departures.at(i);
        // A rewrite of the bibliography's text counts here too, since a name or title changed
        // there would also sort differently. One for citations alone doesn't.
        const bool forOrder = departure.appliesTo(style, QStringLiteral("bibliography"))
            || departure.appliesTo(style, QStringLiteral("order"));
        if (forOrder && departure.substitute.isEmpty())
            applying.append(i);
    }
    QList<QList<CSLSortKeyText>> keys;
    keys.reserve(count);
    for (qsizetype entry = 0; entry < count; ++entry) {
        QList<qsizetype> changing;
        QList<CSLSortKeyText> entryKeys;
        // Each key text is copied, because the rewrites change it while the rendering stays as it
        // was.
        for (QString text : ours.entrySortKeys.at(entry)) {
            for (const qsizetype i : std::as_const(applying)) {
                const Departure& departure = departures.at(i);
                const QString rewritten = QString(text).replace(departure.pattern, departure.replacement);
                if (rewritten == text)
                    continue;
                text = rewritten;
                // An entry with several keys may be changed by the same departure more than once;
                // it is listed once.
                if (!changing.contains(i))
                    changing.append(i);
            }
            // Folded from the rewritten text, before that text is moved away on the next line; a
            // fold of the original key would go with the wrong text in the comparison.
            QString folded = zr::csl::sortFoldedText(text);
            entryKeys.append({std::move(text), std::move(folded)});
        }
        keys.append(std::move(entryKeys));
        if (changedBy && !changing.isEmpty())
            changedBy->insert(ours.entryIds.at(entry), changing);
    }
    // Sorted as our processor sorts: by the keys, ties by the items' order.
    std::vector<qsizetype> order(static_cast<size_t>(count));
    // Positions are sorted instead of the entries, so that keys, ids and item places can still be
    // looked up by the same index.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int result = CitationItemSortKeyComparison(keys.at(a), keys.at(b), ours.descendingKeys);
        // Entries with equal keys follow the items: places 2 and 0 come out as 0, 2. A descending
        // key is dealt with in the comparison, so the tie rule is never reversed.
        return result != 0 ? result < 0 : ours.entryItemIndexes.at(a) < ours.entryItemIndexes.at(b);
    });
    QStringList ids;
    ids.reserve(count);
    for (const qsizetype entry : order)
        ids.append(ours.entryIds.at(entry));
    return ids;
}

// Texts and order are judged separately: an entry is compared with the reference's text for the
// same item, wherever that stands, so one misplaced entry does not make all those after it look
// different.
StyleComparison compare(
    const QString& style, const Rendering& ours, const ReferenceResult& reference, const QList<Departure>& departures)
{
    StyleComparison comparison;
    comparison.style = style;
    const QStringList ourEntries = bibliographyEntries(ours.bibliography);
    const QStringList referenceEntries = bibliographyEntries(reference.bibliography);
    QHash<QString, QString> referenceById;
    // Should the reference list more ids than entries were found in its text, the extra ids get an
    // empty text.
    for (qsizetype i = 0; i < reference.entryIds.size(); ++i)
        referenceById.insert(reference.entryIds.at(i), referenceEntries.value(i));
    // Our order as the departures would have it, and the departures that
    // account for the entries it moves, when there is a difference of order.
    QStringList rewrittenOrder;
    QList<qsizetype> reordering;
    if (ours.entryIds != reference.entryIds) {
        QHash<QString, QList<qsizetype>> changedBy;
        rewrittenOrder = orderWithDepartures(ours, style, departures, &changedBy);
        for (qsizetype i = 0; i < rewrittenOrder.size(); ++i) {
            // Only entries the rewrites move to another place count. One that was merely pushed
            // aside has no changed keys of its own and adds no departure.
            if (rewrittenOrder.at(i) == ours.entryIds.at(i))
                continue;
            for (const qsizetype departure : changedBy.value(rewrittenOrder.at(i))) {
                if (!reordering.contains(departure))
                    reordering.append(departure);
            }
        }
        // They were collected in the order of places; sorting puts them in the order of the
        // departures list, as in the other explanations.
        std::sort(reordering.begin(), reordering.end());
    }
    // Runs to the end of the longer list; past the end of the shorter one value() gives an empty
    // id, so a missing entry shows as a misplaced one. For a, b, c against b, a, c, places 0 and 1
    // are misplaced and 2 is not.
    for (qsizetype i = 0; i < std::max(ours.entryIds.size(), reference.entryIds.size()); ++i) {
        const QString id = ours.entryIds.value(i);
        if (id != reference.entryIds.value(i)) {
            ++comparison.misplacedEntries;
            // The rewritten order must put the reference's entry at this very place. The
            // departures attached are those behind the reordering as a whole, not just this
            // place's.
            const bool explained = !reordering.isEmpty() && i < rewrittenOrder.size()
                && rewrittenOrder.at(i) == reference.entryIds.value(i);
            comparison.differences.append({QStringLiteral("order"), QString::number(i), id, reference.entryIds.value(i),
                explained ? reordering : QList<qsizetype>()});
        }
        // We have no entry here, so there is no text to compare; the order difference above
        // already records the place.
        if (id.isEmpty())
            continue;
        const QString entry = ourEntries.value(i);
        const QString referenceEntry = referenceById.value(id);
        // The entry before is passed for the substitutes. At place 0, value(-1) gives an empty
        // text, which no repeated beginning can match.
        if (entry == referenceEntry)
            ++comparison.identicalEntries;
        else
            comparison.differences.append({QStringLiteral("bibliography"), id, entry, referenceEntry,
                explainingDepartures(entry, referenceEntry, ourEntries.value(i - 1), style,
                    QStringLiteral("bibliography"), departures)});
    }
    // Citations carry no ids and are paired by place. They get no previous text, so only pattern
    // rewrites can explain them.
    for (qsizetype i = 0; i < std::max(ours.citations.size(), reference.citations.size()); ++i) {
        const QString citation = ours.citations.value(i);
        const QString referenceCitation = reference.citations.value(i);
        if (citation == referenceCitation)
            ++comparison.identicalCitations;
        else
            comparison.differences.append({QStringLiteral("citation"), QString::number(i), citation, referenceCitation,
                explainingDepartures(citation, referenceCitation, {}, style, QStringLiteral("citation"), departures)});
    }
    return comparison;
}

void report(const StyleComparison& comparison, qsizetype shown, const std::function<void(const QString&)>& writeLine)
{
    const QString bibliography = QStringLiteral("bibliography");
    const QString citation = QStringLiteral("citation");
    writeLine(QStringLiteral("%1: bibliography %2 identical, %3 explained, %4 unexplained, %5 out of order (%6 "
                             "explained); citations %7 identical, %8 explained, %9 unexplained")
                  .arg(comparison.style)
                  .arg(comparison.identicalEntries)
                  .arg(comparison.count(bibliography, true))
                  .arg(comparison.count(bibliography, false))
                  .arg(comparison.misplacedEntries)
                  .arg(comparison.count(QStringLiteral("order"), true))
                  .arg(comparison.identicalCitations)
                  .arg(comparison.count(citation, true))
                  .arg(comparison.count(citation, false)));
    qsizetype written = 0;
    for (const Difference& difference : comparison.differences) {
        // Counts the differences written, not those passed over, so explained ones don't use up
        // the limit. With 0 only the summary line appears; a negative limit is never reached and
        // lets every unexplained one through.
        if (written == shown)
            break;
        if (!difference.explainedBy.isEmpty())
            continue;
        writeLine(QStringLiteral("  %1 %2").arg(difference.part, difference.id));
        writeLine(QStringLiteral("    ours:      %1").arg(difference.ours));
        writeLine(QStringLiteral("    reference: %1").arg(difference.reference));
        ++written;
    }
}

QString regressionFixture(
    const QString& styleName, const QString& mode, const QJsonArray& items, const QString& expected)
{
    QString text;
    auto section = [&text](const QString& name, const QString& body) {
        // Both values go into one arg call, which fills the places in a single pass: a "%20" or
        // "%1" inside the body is kept as text, where chained calls could replace it.
        text += QStringLiteral(">>===== %1 =====>>\n%2\n<<===== %1 =====<<\n\n").arg(name, fixtures::trimmedOutput(body));
    };
    section(QStringLiteral("MODE"), mode);
    section(QStringLiteral("RESULT"), expected);
    section(QStringLiteral("STYLE"), styleName);
    section(QStringLiteral("INPUT"), jsonText(items));
    // Built by the same function renderOurs uses, so line i of RESULT belongs to item i when the
    // fixture is run.
    if (mode == QLatin1String("citation"))
        section(QStringLiteral("CITATION-ITEMS"), jsonText(citationItems(items)));
    return text;
}

} // namespace csl::compare
