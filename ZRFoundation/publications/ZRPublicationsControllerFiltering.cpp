/*
 * Answers which publications a filter string leaves and in what order, either in memory over a
 * collection's loaded members or as SQL over the Publication table. Both ways split the filter
 * with the same function and search the same columns: each word must occur in at least one of
 * them. On the SQL side a criterium and its bound values pass through
 * orderedPublicationsForCriterium to a first sorted query, further queries narrow that answer when
 * the filter is long, and the surviving uuids become a ZRFetchingArray. SQL text and value list
 * grow side by side, so their order must stay in step.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// The first column of every row as text, nothing else: a list reads only
// uuids, and a map per row would cost more than the query.
class FirstColumnResultSet : public ZRSQLiteResultSet {
public:
    using ZRSQLiteResultSet::ZRSQLiteResultSet;
    // Filled row by row while the query runs; uuidsForSQL reads it directly afterwards.
    QStringList values;

protected:
    void collectCurrentRow() override { values.append(_stringForColumnIndex(0)); }
    void clearResults() override
    {
        // The base class knows nothing of the extra list, so both have to be emptied for a cleared
        // result set to hold no old rows.
        ZRSQLiteResultSet::clearResults();
        values.clear();
    }
};

// Case and diacritics folded, for the in-memory filter.
QString folded(const QString& text)
{
    // Form KD splits a letter from its accent: "Müller" becomes "Mu", a combining diaeresis and
    // "ller", and ends as "muller". It also resolves compatibility forms, so the single-character
    // ligature "ﬁ" matches a typed "fi".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Surrogate halves have a category of their own, so characters beyond the 16-bit range
        // pass through whole.
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

// The words a statement tests at most: each binds one value per filter
// column, and SQLite takes a bounded number of values and nesting depth.
// Further words narrow the first statement's answer, this many at a time.
constexpr qsizetype wordsPerStatement = 256;

// The filter's words, each once: every word must occur anyway.
QStringList distinctFilterWords(const QString& filter)
{
    QStringList words;
    // The set answers membership, the list keeps the typed order. Comparison is exact, so "Cell"
    // and "cell" both stay.
    QSet<QString> seen;
    for (const QString& word : ZRPublicationsController::filterStringComponents(filter)) {
        if (!seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
    }
    return words;
}

// "a AND b AND ..." nested as a balanced tree: SQLite refuses an expression
// nested deeper than a thousand levels, which a flat chain of a thousand
// words reaches.
QString conjunction(const QStringList& terms, qsizetype from, qsizetype count)
{
    // The recursion ends only here, so count must be at least 1; conditionForWords turns an empty
    // list away before calling.
    if (count == 1)
        return terms.at(from);
    // Five terms split into 2 and 3, giving ((a AND b) AND (c AND (d AND e))). Depth grows with
    // the logarithm of the count: 256 terms nest 8 levels deep.
    const qsizetype half = count / 2;
    return QLatin1Char('(') + conjunction(terms, from, half) + QStringLiteral(" AND ")
        + conjunction(terms, from + half, count - half) + QLatin1Char(')');
}

// Builds the SQL test for the words together with its values. Each word adds one placeholder per
// filter column and the same pattern as often, in the same order, so 256 words bind 2048 values.
// No words give nullopt, meaning no restriction.
std::optional<ZRPublicationsController::SQLCondition> conditionForWords(const QStringList& words)
{
    if (words.isEmpty())
        return std::nullopt;
    ZRPublicationsController::SQLCondition condition;
    QStringList groups;
    groups.reserve(words.size());
    for (const QString& word : words) {
        QStringList terms;
        // A LIKE pattern ends at a NUL character: such a word is looked for
        // as it is, ignoring the case of ASCII letters as LIKE does.
        const bool holdsNul = word.contains(QChar(u'\0'));
        // Anywhere in the column: "%", then the word with its wildcards escaped.
        const QString pattern = holdsNul ? word : QLatin1Char('%') + zr::authors::likePrefixPattern(word);
        // The keys go into the SQL text itself, while the word is only ever bound as a value.
        for (const QString& key : ZRPublicationsController::filterKeys()) {
            // Qualified: the author sort joins tables with columns of the same names.
            terms.append(holdsNul ? QStringLiteral("(instr(lower(Publication.%1), lower(?)) > 0)").arg(key)
                                  : QStringLiteral("(Publication.%1 LIKE ? ESCAPE '\\')").arg(key));
            condition.values.append(pattern);
        }
        groups.append(QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    const QString tree = conjunction(groups, 0, groups.size());
    // A tree of two or more words brings its own outer parentheses, as in ((..) AND (..)). A
    // single word's group comes back from conjunction unchanged and gets the extra pair here, so
    // callers can put AND before either form.
    condition.sql = groups.size() == 1 ? QLatin1Char('(') + tree + QLatin1Char(')') : tree;
    return condition;
}

} // namespace

// The names serve both as column names in conditionForWords and as keys for value() in the
// in-memory filter, so a new entry must work as both.
const QStringList& ZRPublicationsController::filterKeys()
{
    static const QStringList keys{QStringLiteral("attributed_title"), QStringLiteral("attributed_subtitle"),
        QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("summary"),
        QStringLiteral("full_author_string"), QStringLiteral("bundle_string"), QStringLiteral("keyword_string")};
    return keys;
}

// Every single separator splits, and empty parts are kept: "a, b" gives "a", an empty word and
// "b". The in-memory filter finds an empty word in every column, so it excludes nothing there.
QStringList ZRPublicationsController::filterStringComponents(const QString& filter)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]"));
    return filter.split(separators);
}

// The words are folded once and captured by value, so the predicate can outlive the filter string.
// The columns are folded anew for each publication tested. Different words may be found in
// different columns.
ZRPublicationsController::PublicationPredicate ZRPublicationsController::predicateForFilterString(const QString& filter)
{
    // An empty predicate tests false, which callers read as "keep everything".
    if (filter.isEmpty())
        return {};
    QStringList words;
    for (const QString& word : filterStringComponents(filter))
        words.append(folded(word));
    return [words](const ZRPublication& publication) {
        QStringList columns;
        for (const QString& key : filterKeys())
            columns.append(folded(publication.value(key).toString()));
        return std::all_of(words.cbegin(), words.cend(), [&](const QString& word) {
            return std::any_of(
                columns.cbegin(), columns.cend(), [&](const QString& column) { return column.contains(word); });
        });
    };
}

// Puts all distinct words into one condition. The split into portions of wordsPerStatement happens
// in orderedPublicationUUIDsForCriterium, not here.
std::optional<ZRPublicationsController::SQLCondition> ZRPublicationsController::filterConditionForFilterString(
    const QString& filter)
{
    if (filter.isEmpty())
        return std::nullopt;
    return conditionForWords(distinctFilterWords(filter));
}

const QHash<quint64, QString>& ZRPublicationsController::sortLabels()
{
    // Translated once, at the first call, and kept from then on, so the translator has to be
    // installed before that.
    static const QHash<quint64, QString> labels = [] {
        const auto label = [](const char* key) { return QCoreApplication::translate("ZRPublicationsController", key); };
        return QHash<quint64, QString>{
            {ZRPublicationSortKeyTitle, label("by title")},
            {ZRPublicationSortKeyAuthor, label("by author")},
            {ZRPublicationSortKeySource, label("by source")},
            {ZRPublicationSortKeyRanking, label("by ranking")},
            {ZRPublicationSortKeyFlagged, label("by flagged")},
            {ZRPublicationSortKeyPublished, label("by published")},
            {ZRPublicationSortKeyLastRead, label("by last read")},
            {ZRPublicationSortKeyImported, label("by imported")},
        };
    }();
    return labels;
}

// Plain column per sort key. For the author key orderedUUIDsForWords takes its own path over the
// joined people and does not use this column.
const QHash<quint64, QString>& ZRPublicationsController::sortDescriptors()
{
    static const QHash<quint64, QString> columns{
        {ZRPublicationSortKeyTitle, QStringLiteral("title")},
        {ZRPublicationSortKeyAuthor, QStringLiteral("author_year_string")},
        {ZRPublicationSortKeySource, QStringLiteral("publication_string")},
        {ZRPublicationSortKeyRanking, QStringLiteral("rating")},
        {ZRPublicationSortKeyFlagged, QStringLiteral("flagged")},
        {ZRPublicationSortKeyPublished, QStringLiteral("publication_date")},
        {ZRPublicationSortKeyLastRead, QStringLiteral("lastread_date")},
        {ZRPublicationSortKeyImported, QStringLiteral("imported_date")},
    };
    return columns;
}

QString ZRPublicationsController::sortCommandForSortDescriptor(quint64 sortKey, bool ascending)
{
    const auto column = sortDescriptors().constFind(sortKey);
    // An unknown key gives a null string, on which orderedUUIDsForWords leaves out ORDER BY.
    if (column == sortDescriptors().cend())
        return {};
    return QStringLiteral("%1 %2").arg(*column, ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
}

ZRPublicationsController::PublicationList ZRPublicationsController::orderedPublicationsInCollection(
    const std::shared_ptr<ZRCollection>& collection, const QString& filter, const PublicationOrder& lessThan)
{
    if (!collection)
        return {};
    PublicationList members;
    for (const std::shared_ptr<ZRPublicationProtocol>& member : collection->publications()) {
        // Members of another class are dropped here, so the comparison and the filter below can
        // dereference every entry.
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
            members.append(std::move(publication));
    }
    // Stable, so publications that compare equal keep the collection's order; without a comparison
    // that order stays as it is. The function given must be a strict ordering, false for equal
    // items.
    if (lessThan)
        std::stable_sort(
            members.begin(), members.end(), [&](const auto& a, const auto& b) { return lessThan(*a, *b); });
    const PublicationPredicate matches = predicateForFilterString(filter);
    if (!matches)
        return members;
    PublicationList kept;
    for (const std::shared_ptr<ZRPublication>& publication : members) {
        if (matches(*publication))
            kept.append(publication);
    }
    return kept;
}

// Answers null for a missing or empty collection, but an array without entries when the filter
// matches nothing, so callers have to tell the two apart.
std::unique_ptr<ZRFetchingArray> ZRPublicationsController::orderedPublicationsInCollection(
    const std::shared_ptr<ZRCollection>& collection, const QString& filter, bool ascending, quint64 sortKey)
{
    if (!collection)
        return nullptr;
    const ZRPublicationSet members = collection->publications();
    if (members.isEmpty())
        return nullptr;
    return orderedPublicationsWithUUIDs(members.keys(), filter, ascending, sortKey);
}

std::unique_ptr<ZRFetchingArray> ZRPublicationsController::orderedPublicationsWithUUIDs(
    const QStringList& uuids, const QString& filter, bool ascending, quint64 sortKey)
{
    // The SQL text does not depend on how many uuids there are, since the list travels in the
    // bound value. The order of the given uuids has no influence on the result.
    return orderedPublicationsForCriterium(
        QStringLiteral("(%1)").arg(zr::storage::inBoundTextList(QStringLiteral("Publication.uuid"))),
        {zr::storage::boundTextList(uuids)}, filter, ascending, sortKey);
}

// An empty list can mean no match or no answer, and only `failed` tells them apart: it becomes
// true when there is no coordinator, no database or no result set. Callers that don't need the
// difference may pass null.
QStringList ZRPublicationsController::uuidsForSQL(const QString& sql, const QVariantList& values, bool* failed) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator ? coordinator->db() : nullptr;
    std::shared_ptr<FirstColumnResultSet> rows;
    if (database) {
        // The factory makes the query collect into this class, which is why the cast back finds
        // the uuids.
        rows = std::dynamic_pointer_cast<FirstColumnResultSet>(
            database->executeQuery(sql, values, [](const std::shared_ptr<ZRSQLiteStatement>& statement) {
                return std::make_shared<FirstColumnResultSet>(statement);
            }));
    }
    if (failed)
        *failed = !rows;
    return rows ? rows->values : QStringList();
}

QStringList ZRPublicationsController::orderedPublicationUUIDsForCriterium(
    const QString& criterium, const QVariantList& values, const QString& filter, bool ascending, quint64 sortKey)
{
    // Splitting an empty filter would still yield one empty word, so it is caught first and means
    // no words.
    const QStringList words = filter.isEmpty() ? QStringList() : distinctFilterWords(filter);
    // Only this first query sorts. With 600 distinct words it tests 256, and the loop below then
    // tests 256 and 88 against what is left.
    QStringList ordered = orderedUUIDsForWords(criterium, values, words.mid(0, wordsPerStatement), ascending, sortKey);
    // The words past the first statement's share keep only the publications
    // that hold them too, in the order found.
    for (qsizetype from = wordsPerStatement; from < words.size() && !ordered.isEmpty(); from += wordsPerStatement) {
        // Always holds a condition, because the loop runs only while words remain from this
        // position.
        const std::optional<SQLCondition> more = conditionForWords(words.mid(from, wordsPerStatement));
        bool failed = false;
        const QStringList kept
            = uuidsForSQL(QStringLiteral("SELECT uuid FROM Publication WHERE %1 AND %2")
                              .arg(zr::storage::inBoundTextList(QStringLiteral("Publication.uuid")), more->sql),
                QVariantList{zr::storage::boundTextList(ordered)} + more->values, &failed);
        // Giving up is deliberate: the list so far would hold publications that were never tested
        // against the remaining words.
        if (failed)
            return {};
        // This query has no ORDER BY, so its answer serves for membership only and the order comes
        // from the first query.
        const QSet<QString> holding(kept.cbegin(), kept.cend());
        ordered.removeIf([&](const QString& uuid) { return !holding.contains(uuid); });
    }
    return ordered;
}

// Expects no more words than one statement may test. The criterium is joined with AND as it
// stands, so one with an OR at its top level must bring its own parentheses.
QStringList ZRPublicationsController::orderedUUIDsForWords(
    const QString& criterium, const QVariantList& values, const QStringList& words, bool ascending, quint64 sortKey)
{
    const std::optional<SQLCondition> condition = conditionForWords(words);
    QString where = criterium;
    QVariantList arguments = values;
    if (condition) {
        where += QStringLiteral(" AND ") + condition->sql;
        // Appended after the criterium's values because its placeholders come later in the text.
        arguments += condition->values;
    }
    const QString direction = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    if (sortKey == ZRPublicationSortKeyAuthor) {
        bool failed = false;
        // The joins give one row per author link, so a publication with three authors appears
        // three times here.
        const QStringList byPerson = uuidsForSQL(
            QStringLiteral("SELECT Publication.uuid FROM Publication JOIN OrderedAuthor on Publication.uuid = "
                           "OrderedAuthor.object_id JOIN Author on Author.uuid = OrderedAuthor.author_id WHERE %1 "
                           "ORDER BY name_string %2")
                .arg(where, direction),
            arguments, &failed);
        if (failed)
            return {};
        // Publications with an empty author string follow the others in either direction, sorted
        // by title among themselves. The added test has no placeholder and stands between
        // criterium and condition, so the same arguments fit; without a condition the "1" is
        // simply true.
        const QStringList withoutAuthors = uuidsForSQL(
            QStringLiteral("SELECT Publication.uuid FROM Publication WHERE %1 AND (Publication.author_string IS NULL "
                           "OR LENGTH(Publication.author_string) == 0) AND %2 ORDER BY Publication.title %3")
                .arg(criterium, condition ? condition->sql : QStringLiteral("1"), direction),
            arguments);
        QStringList ordered;
        ordered.reserve(byPerson.size() + withoutAuthors.size());
        QSet<QString> seen;
        seen.reserve(byPerson.size() + withoutAuthors.size());
        // The first occurrence wins: a publication by Adams and Zhou stands at Adams when
        // ascending and at Zhou when descending. The set also covers a publication that both
        // queries return.
        for (const QStringList* list : {&byPerson, &withoutAuthors}) {
            for (const QString& uuid : *list) {
                if (!seen.contains(uuid)) {
                    seen.insert(uuid);
                    ordered.append(uuid);
                }
            }
        }
        return ordered;
    }
    QString sql = QStringLiteral("SELECT uuid FROM Publication WHERE %1").arg(where);
    const QString order = sortCommandForSortDescriptor(sortKey, ascending);
    // Without a sort column the rows come in whatever order SQLite finds them.
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    return uuidsForSQL(sql, arguments);
}

// The query runs at once and only the uuids go into the array, with the batch size and the
// coordinator. A failed query gives an array without entries, not null.
std::unique_ptr<ZRFetchingArray> ZRPublicationsController::orderedPublicationsForCriterium(
    const QString& criterium, const QVariantList& values, const QString& filter, bool ascending, quint64 sortKey)
{
    return std::make_unique<ZRFetchingArray>(ZRPublication::staticClass().entityName(),
        orderedPublicationUUIDsForCriterium(criterium, values, filter, ascending, sortKey), listBatchSize,
        persistentStoreCoordinator());
}
