/*
 * Runs a parsed query against the user's own library and hands out temporary copies of the
 * publications found. Each operand of the query tree becomes a Lookup, which is either an SQL
 * statement still to be run or a set of uuids already found through the full-text indexes. Lookups
 * are combined as SQL for as long as the limits on nesting and bound values allow, and as uuid
 * sets in memory after that. Publications are loaded at the end, from the one Lookup that is left.
 * The engine class creates the operations, gives each its sources at creation, and later turns the
 * copies back into the library's own objects.
 */
#include "ZRFoundation/search/local/ZRSearchEngineLocal.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/local/ZRLocalSearchIndexes.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/ui/ZRImageStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Every LIKE of the engine reads a backslash as the escape of the next
// character, so that a "%" or "_" the user typed matches only itself.
const QString localLikeEscape = QStringLiteral(" ESCAPE '\\'");

// The backslash is escaped too, since the ESCAPE clause gives it a meaning of its own: a typed 50%
// becomes 50\% and a typed a\b becomes a\\b.
QString localEscapedForLike(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

// The outer percent signs are added after escaping, so they stay wildcards: 50% gives %50\%%,
// which finds "50%" anywhere in the column.
QString localContains(const QString& text)
{
    return QLatin1Char('%') + localEscapedForLike(text) + QLatin1Char('%');
}

QString localBeginsWith(const QString& text)
{
    return localEscapedForLike(text) + QLatin1Char('%');
}

// Rows of publications: types 0 and above and -1000 and below; the types
// between are the containers and other non-publication rows.
const QString localRowFilter = QStringLiteral("(type > ? OR type < ?)");
const QString localQualifiedRowFilter = QStringLiteral("(Publication.type > ? OR Publication.type < ?)");
const QVariantList localRowFilterValues{qint64(-1), qint64(-999)};

// The filter's two values go in front, so a statement using this must place the row filter's
// placeholders before its other ones.
QVariantList localWithRowFilter(const QVariantList& values)
{
    return localRowFilterValues + values;
}

// Built at start-up from localLikeEscape, so it has to stay below that constant: objects of one
// source file are initialised in the order of their definition. It ends in a complete condition,
// to which a caller can append a further AND. The join can return one publication several times;
// collecting by uuid merges the repeats.
const QString localIdentifierStatement = QStringLiteral(
    "SELECT Publication.* FROM Publication INNER JOIN SyncEvent ON Publication.uuid = SyncEvent.device_id WHERE "
    "(Publication.type > ? OR Publication.type < ?) AND SyncEvent.remote_id LIKE ?")
    + localLikeEscape;

// An unknown code gives a null string, which the caller takes as "not an identifier code" and goes
// on to the next test.
QString localSourceOfIdentifierCode(const QString& code)
{
    static const QHash<QString, QString> sources{
        {QStringLiteral("PMID"), ZRRepositoryIDSourcePUBMED},
        {QStringLiteral("ACC"), ZRRepositoryIDSourcePUBMED},
        {QStringLiteral("ISBN"), ZRExternalIDSourceISBN},
        {QStringLiteral("CAS"), ZRExternalIDSourceCAS},
        {QStringLiteral("CODEN"), ZRExternalIDSourceCODEN},
        {QStringLiteral("BIB"), ZRRepositoryIDSourceADS},
        {QStringLiteral("MR"), ZRRepositoryIDSourceMATHSCINET},
        {QStringLiteral("UT"), ZRRepositoryIDSourceWOS},
    };
    return sources.value(code);
}

// Plain column lookups: the column matched against contains(text).
QString localColumnOfCode(const QString& code)
{
    // The column name is written into the SQL text and not bound, so it must come from this fixed
    // table and never from what the user typed. An unknown code gives an empty name.
    static const QHash<QString, QString> columns{
        {QStringLiteral("AD"), QStringLiteral("institution")},
        {QStringLiteral("VOL"), QStringLiteral("volume")},
        {QStringLiteral("VI"), QStringLiteral("volume")},
        {QStringLiteral("SC"), QStringLiteral("volume")},
        {QStringLiteral("NR"), QStringLiteral("number")},
        {QStringLiteral("IP"), QStringLiteral("number")},
        {QStringLiteral("PT"), QStringLiteral("kind")},
        {QStringLiteral("PB"), QStringLiteral("publisher")},
        {QStringLiteral("DOI"), QStringLiteral("doi")},
        {QStringLiteral("GN"), QStringLiteral("document_number")},
        {QStringLiteral("PN"), QStringLiteral("document_number")},
        {QStringLiteral("CAT"), QStringLiteral("document_number")},
        {QStringLiteral("PAT"), QStringLiteral("document_number")},
        {QStringLiteral("RN"), QStringLiteral("document_number")},
        {QStringLiteral("LOC"), QStringLiteral("place")},
        {QStringLiteral("CU"), QStringLiteral("place")},
        {QStringLiteral("CI"), QStringLiteral("place")},
        {QStringLiteral("POS"), QStringLiteral("place")},
        {QStringLiteral("CK"), QStringLiteral("citekey")},
    };
    return columns.value(code);
}

// Sets are keyed by uuid, so a publication in both is kept once, with the object of the second
// set.
void localUnite(ZRSearchEngineOperationLocal::PublicationSet& into, const ZRSearchEngineOperationLocal::PublicationSet& from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        into.insert(it.key(), it.value());
}

// Null is accepted, so callers can pass the result of a failed cast or look-up straight in. A
// publication without a uuid is dropped, because all such would share one key.
void localAdd(ZRSearchEngineOperationLocal::PublicationSet& into, const std::shared_ptr<ZRPublication>& publication)
{
    if (publication && !publication->uuid().isEmpty())
        into.insert(publication->uuid(), publication);
}

// The text the full-text indexes are asked. A phrase goes in double quotes,
// which they search as a phrase: without them each of its words becomes a
// word beginning of its own. Other text loses its stop words: the indexes
// never hold one, so a stop word kept as a word beginning matches only longer
// words ("of" finds "often"), and a text holding every typed word was missed.
QString localIndexSearchText(const QString& text, const QString& canonical)
{
    // With "of" among the stop words, the canonical text "role of genes" goes out as "role genes"
    // when typed without quotes, and whole, in quotes, when the typed text began with one.
    if (text.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + canonical + QLatin1Char('"');
    const auto stopWords = ZRSearchEnginePluginController::defaultStopWords();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString& word : canonical.split(blanks, Qt::SkipEmptyParts)) {
        // Without a stop word list all words are kept. If each word is a stop word the result is
        // empty, and indexHits() then answers nothing.
        if (!stopWords || !stopWords->contains(word))
            kept.append(word);
    }
    return kept.join(QLatin1Char(' '));
}

} // namespace

// --- The operation

ZRSearchEngineOperationLocal::ZRSearchEngineOperationLocal(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
    ZRLocalSearchSources sources)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
    , m_sources(std::move(sources))
{ }

// The flags, the author results and the statement list share m_localMutex, so that another thread
// can read them while the operation runs.
bool ZRSearchEngineOperationLocal::authorSearch() const
{
    const std::lock_guard lock(m_localMutex);
    return m_authorSearch;
}

// Has to be set before the operation is run: performOperation() reads it once, near its start, to
// choose between authors and publications.
void ZRSearchEngineOperationLocal::setAuthorSearch(bool authorSearch)
{
    const std::lock_guard lock(m_localMutex);
    m_authorSearch = authorSearch;
}

qint32 ZRSearchEngineOperationLocal::searchMode() const
{
    const std::lock_guard lock(m_localMutex);
    return m_searchMode;
}

// performOperation() sets the mode anew from the settings, so a value set here before the run does
// not reach the search.
void ZRSearchEngineOperationLocal::setSearchMode(qint32 mode)
{
    const std::lock_guard lock(m_localMutex);
    m_searchMode = mode;
}

// Returns a copy taken under the lock. The list stays empty until an author search has finished,
// and for a search of publications.
QList<std::shared_ptr<ZRAuthor>> ZRSearchEngineOperationLocal::authorResults() const
{
    const std::lock_guard lock(m_localMutex);
    return m_authorResults;
}

// Lists the statements in the order they were issued. They are noted before they run, so one that
// fails or finds no database is listed too.
QList<ZRSearchEngineOperationLocal::Statement> ZRSearchEngineOperationLocal::executedStatements() const
{
    const std::lock_guard lock(m_localMutex);
    return m_statements;
}

// A null string, as for mode 1, means that no default code is put on the query; the caller tests
// for exactly that.
QString ZRSearchEngineOperationLocal::defaultFieldCodeForSearchMode(qint32 mode)
{
    switch (mode) {
    case 2: return QStringLiteral("TI");
    case 3: return QStringLiteral("TIAB");
    case 4: return QStringLiteral("AU");
    case 5: return QStringLiteral("SO");
    case 6: return QStringLiteral("NT");
    case 7: return QStringLiteral("RV");
    case 8: return QStringLiteral("PDF");
    case 9: return QStringLiteral("SUPPL");
    case 10: return QStringLiteral("KW");
    case 11: return QStringLiteral("RT");
    default: return {};
    }
}

// The query is parsed first because the tree is needed below. The mode falls back to 1 when the
// settings hold no value for it.
void ZRSearchEngineOperationLocal::performOperation()
{
    parseQuery();
    setSearchMode(1);
    const QVariant mode = settings().value(ZRSearchEngineSettingSearchModeKey);
    if (mode.isValid() && !mode.isNull())
        setSearchMode(mode.toInt());

    // An author search uses the query as typed and leaves the parsed tree alone, so operators and
    // field codes in it have no effect.
    if (authorSearch()) {
        const auto authors = authorsForQuery(query(), QStringLiteral("ALL"));
        {
            // The lock ends with this block, so it is not held while the base class's setters run.
            const std::lock_guard lock(m_localMutex);
            m_authorResults = authors;
        }
        // The authors are not publications: the result list is emptied, while the total still
        // tells how many authors there are.
        setResults({});
        setTotalResultCount(authors.size());
        return;
    }

    const auto tree = parsedQuery();
    const QString defaultCode = defaultFieldCodeForSearchMode(searchMode());
    // The default code must be in the tree before the look-up, which reads each link's field code
    // as it walks.
    if (tree && !defaultCode.isNull())
        tree->setDefaultFieldCode(defaultCode);
    const PublicationSet found = resultSetForTerm(tree);

    QList<std::shared_ptr<ZRPublication>> copies;
    copies.reserve(found.size());
    // Each copy asks for the columns of the publication and of its people and
    // keywords; the schema read for the look-ups just made answers them all.
    const ZRPersistentStoreCoordinator::KeptSchemaScope keptSchema;
    // People and keywords shared by many results are written out once.
    ZRPublication::RecordForms forms;
    for (const auto& publication : found) {
        // Results are copies, so that whoever receives them does not hold the library's own
        // objects. A publication that cannot be copied is left out.
        auto copy = publication->deepTemporaryCopy(&forms);
        if (!copy)
            continue;
        // The copy keeps the uuid of its original here; observedResults() finds the library's
        // object again by this value.
        copy->setImported_uuid(publication->uuid());
        copies.append(copy);
    }
    setResults(copies);
    // Taken after setResults(), so that the total agrees with the copies stored and not with the
    // number of publications found.
    setTotalResultCount(static_cast<qint64>(resultCount()));
}

// Nothing is loaded as publications for an SQL operand until the whole tree has become one Lookup.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::resultSetForTerm(
    const std::shared_ptr<ZRQueryTerm>& term)
{
    return publicationsOfLookup(lookupForTerm(term, 0));
}

// Operators bind to the right. For "a OR b NOT c" the links are a, b and c; the second loop starts
// with c, makes "b NOT c" of it and then "a OR (b NOT c)".
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::lookupForTerm(
    const std::shared_ptr<ZRQueryTerm>& term, int depth)
{
    // A missing term, or a group nested too deep, counts as an empty set: under AND it empties the
    // result, under OR it adds nothing. Depth grows with groups alone; a long chain does not use
    // it up.
    if (!term || depth > ZRQueryParser::maximumNestingDepth)
        return {};
    // The chain is walked without recursion along its right side: each link's
    // left operand is looked up, then the links are combined from the end.
    struct Link {
        Lookup left;
        unsigned operatorType;
        bool hasRight;
    };
    QList<Link> links;
    for (auto link = term; link; link = link->rightExpression()) {
        Lookup left;
        // A link holds either a bracketed group, which is the one case that recurses, or a plain
        // text with its field code.
        if (const auto group = link->leftTerm())
            left = lookupForTerm(group, depth + 1);
        else
            left = lookupForQuery(link->leftString(), link->fieldCode());
        links.append({std::move(left), link->operatorType(), link->rightExpression() != nullptr});
    }
    Lookup right;
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        Link& link = links[i];
        // A link without a right side is the last of its chain. If it carries NOT, as in "NOT x",
        // it has nothing to subtract from and is taken from the whole library.
        if (link.hasRight)
            right = combined(std::move(link.left), std::move(right), link.operatorType);
        else if (link.operatorType == ZRQueryTermOperatorTypeNOT)
            right = allButLookup(std::move(link.left));
        else
            right = std::move(link.left);
    }
    return right;
}

namespace {

// Compound statements nest no deeper than this, and bind no more values:
// past either the set so far is read as uuids and the combining goes on
// from there. The database's parser has a fixed stack: six compounds around
// the deepest operand (the notes look-up with its two subqueries) are what
// it still takes.
constexpr int localMaximumStatementNesting = 4;
// A plain column condition binds three values, two of them for the row filter, while a uuid list
// counts as one however long it is.
constexpr qsizetype localMaximumStatementValues = 4000;
// Conditions on the publication's row combine into one to this depth of
// brackets; past it they go on as compound statements.
constexpr int localMaximumCriterionNesting = 4;

// Lets a set of any size travel as a single bound value, which json_each() reads back as rows. An
// empty set gives [], hence no rows.
QString localJSONArray(const QSet<QString>& uuids)
{
    QJsonArray array;
    for (const QString& uuid : uuids)
        array.append(uuid);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// For statements that yield whole Publication rows. The nesting is left at its start value, by
// which the later steps know that such rows can be loaded directly.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::statementLookup(
    const QString& sql, const QVariantList& values)
{
    Lookup lookup;
    lookup.isStatement = true;
    lookup.statement = {sql, values};
    return lookup;
}

// Keeps the condition twice: inside a complete statement that can run by itself, and bare, so that
// combined() can join it with another one. The condition may name only columns of Publication, and
// one with an OR at its top level must come in brackets, or the OR would escape the row filter
// before it.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::criterionLookup(
    const QString& criterion, const QVariantList& values)
{
    Lookup lookup = statementLookup(
        QStringLiteral("SELECT * FROM Publication WHERE ") + localRowFilter + QStringLiteral(" AND ") + criterion,
        localWithRowFilter(values));
    lookup.criterion = criterion;
    lookup.criterionValues = values;
    return lookup;
}

// Combining works on the uuids alone. The objects are kept beside them, so that
// publicationsOfLookup() need not read them from the database again.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::foundLookup(PublicationSet found)
{
    Lookup lookup;
    // The keys have to be taken before the set is moved away below. They are held in a variable so
    // that both iterators belong to the same list.
    const QStringList keys = found.keys();
    lookup.uuids = QSet<QString>(keys.cbegin(), keys.cend());
    lookup.known = std::move(found);
    return lookup;
}

namespace {

// The statement's rows as a column named uuid: a compound statement answers
// only that column already.
QString localUUIDStatement(const QString& sql, bool uuidsOnly)
{
    return uuidsOnly ? sql : QStringLiteral("SELECT uuid FROM (") + sql + QLatin1Char(')');
}

} // namespace

// Joins two operands in the cheapest form that still fits: one condition on the row, then one
// compound statement, then sets in memory. An operator other than NOT and OR is treated as AND.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::combined(
    Lookup left, Lookup right, unsigned operatorType)
{
    // Two conditions on the publication's row become one: the table is read
    // once, where a compound of the two reads it for each. A row whose
    // condition is unknown (a NULL column) is in neither set, so NOT keeps it.
    if (left.isCriterion() && right.isCriterion()
        && std::max(left.criterionNesting, right.criterionNesting) < localMaximumCriterionNesting
        && left.criterionValues.size() + right.criterionValues.size() <= localMaximumStatementValues) {
        // A joined condition already has its outer brackets; a single one gets them here, so that
        // an OR inside it cannot mix with the new operator.
        const auto bracketed = [](const Lookup& lookup) {
            return lookup.criterionNesting > 0 ? lookup.criterion : QLatin1Char('(') + lookup.criterion + QLatin1Char(')');
        };
        const QString first = bracketed(left);
        const QString second = bracketed(right);
        // For an unrated publication "rating = 5" is NULL; ifnull() makes it 0, and NOT 0 keeps
        // the row. A bare NOT would give NULL and lose it.
        const QString criterion = operatorType == ZRQueryTermOperatorTypeNOT
            ? QLatin1Char('(') + first + QStringLiteral(" AND NOT ifnull(") + second + QStringLiteral(", 0))")
            : QLatin1Char('(') + first
                + (operatorType == ZRQueryTermOperatorTypeOR ? QStringLiteral(" OR ") : QStringLiteral(" AND "))
                + second + QLatin1Char(')');
        // The values follow the order of the two conditions in the text. The row filter is added
        // once, around the joined condition.
        Lookup result = criterionLookup(criterion, left.criterionValues + right.criterionValues);
        // Two single conditions give depth 1. Once a side has reached the limit, the next join
        // goes on below as a compound statement.
        result.criterionNesting = std::max(left.criterionNesting, right.criterionNesting) + 1;
        return result;
    }

    // A side that is already a set has no statement values and adds nothing here; the list it
    // would bind is not counted.
    const auto tooLarge = [](const Lookup& a, const Lookup& b) {
        return std::max(a.nesting, b.nesting) >= localMaximumStatementNesting
            || a.statement.second.size() + b.statement.second.size() > localMaximumStatementValues;
    };
    // When the joint statement would be too large, whichever sides are still SQL are run now. Both
    // are plain sets afterwards, so the next branch combines them in memory and the nesting starts
    // again from zero.
    if ((left.isStatement || right.isStatement) && tooLarge(left, right)) {
        for (Lookup* side : {&left, &right}) {
            if (side->isStatement) {
                // Has to come before the fields below are cleared, since it reads the statement
                // and its nesting.
                side->uuids = uuidsOfLookup(*side);
                side->isStatement = false;
                side->statement = {};
                side->nesting = 0;
                side->criterion = QString();
                side->criterionValues.clear();
                side->criterionNesting = 0;
            }
        }
    }

    if (!left.isStatement && !right.isStatement) {
        Lookup result;
        switch (operatorType) {
        case ZRQueryTermOperatorTypeNOT:
            // With left {a, b} and right {b, c}, NOT leaves {a}, OR gives {a, b, c} and AND gives
            // {b}.
            result.uuids = left.uuids - right.uuids;
            break;
        case ZRQueryTermOperatorTypeOR:
            result.uuids = left.uuids | right.uuids;
            break;
        default:
            result.uuids = left.uuids & right.uuids;
            break;
        }
        // The known objects may include some whose uuid has just dropped out. That does no harm,
        // because publicationsOfLookup() goes by the uuids and takes from here what it needs.
        result.known = std::move(left.known);
        localUnite(result.known, right.known);
        return result;
    }

    // One statement for both sides: a set found outside the database goes in
    // as a bound list of uuids.
    const auto side = [](const Lookup& lookup, QVariantList& values) {
        // Each side is a whole select in brackets, so that the compound
        // combines the two sets as they stand.
        if (lookup.isStatement) {
            // Appends to the shared list, so the calls must be made in the order in which the two
            // texts stand in the statement.
            values += lookup.statement.second;
            return QStringLiteral("SELECT uuid FROM (") + lookup.statement.first + QLatin1Char(')');
        }
        values.append(localJSONArray(lookup.uuids));
        return QStringLiteral("SELECT value AS uuid FROM json_each(?)");
    };
    const QString word = operatorType == ZRQueryTermOperatorTypeNOT ? QStringLiteral(" EXCEPT ")
        : operatorType == ZRQueryTermOperatorTypeOR                 ? QStringLiteral(" UNION ")
                                                                    : QStringLiteral(" INTERSECT ");
    // The two sides are built in separate statements on purpose: inside one expression C++ would
    // not fix which runs first, and the values could be bound to the wrong placeholders.
    QVariantList values;
    const QString first = side(left, values);
    const QString second = side(right, values);
    Lookup result;
    result.isStatement = true;
    result.statement = {first + word + second, values};
    // A nesting above zero also marks a statement that yields nothing but a uuid column. Objects
    // known from a found set are not carried over; the final statement reads them again.
    result.nesting = std::max(left.nesting, right.nesting) + 1;
    return result;
}

// This difference is made in memory and loads the whole library. If the operand found nothing, the
// whole library is the answer.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::allButLookup(Lookup left)
{
    const QSet<QString> without = uuidsOfLookup(left);
    PublicationSet all = allLibraryPublications();
    for (const QString& uuid : without)
        all.remove(uuid);
    return foundLookup(std::move(all));
}

// Runs the statement for its uuids alone, without building publication objects. A Lookup that is
// already a set is returned as it is.
QSet<QString> ZRSearchEngineOperationLocal::uuidsOfLookup(const Lookup& lookup)
{
    if (!lookup.isStatement)
        return lookup.uuids;
    const QString sql = localUUIDStatement(lookup.statement.first, lookup.nesting > 0);
    {
        // The lock covers the note only, so a reader of the list need not wait for the query.
        const std::lock_guard lock(m_localMutex);
        m_statements.append({sql, lookup.statement.second});
    }
    QSet<QString> uuids;
    const auto coordinator = m_sources.publications ? m_sources.publications->persistentStoreCoordinator() : nullptr;
    if (!coordinator)
        return uuids;
    // A query that fails counts as one without rows, and the operand becomes an empty set.
    for (const QVariantMap& row : coordinator->executeQuery(sql, lookup.statement.second).value_or(QList<QVariantMap>())) {
        const QString uuid = row.value(QStringLiteral("uuid")).toString();
        if (!uuid.isEmpty())
            uuids.insert(uuid);
    }
    return uuids;
}

// The last step of a search, and the place where uuids become objects again.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsOfLookup(const Lookup& lookup)
{
    if (lookup.isStatement) {
        // At nesting zero the statement already yields whole rows. A compound yields uuids, so it
        // is wrapped in a select that fetches the rows for them.
        if (lookup.nesting == 0)
            return publicationsForStatement(lookup.statement.first, lookup.statement.second);
        return publicationsForStatement(
            QStringLiteral("SELECT * FROM Publication WHERE uuid IN (") + lookup.statement.first + QLatin1Char(')'),
            lookup.statement.second);
    }
    PublicationSet found;
    QSet<QString> missing;
    for (const QString& uuid : lookup.uuids) {
        // The value is null for a uuid without a kept object, for instance one that came from
        // uuidsOfLookup(). Those are gathered and read with one statement instead of one each.
        if (const auto known = lookup.known.value(uuid))
            found.insert(uuid, known);
        else
            missing.insert(uuid);
    }
    if (!missing.isEmpty())
        localUnite(found,
            publicationsForStatement(
                QStringLiteral("SELECT * FROM Publication WHERE uuid IN (SELECT value FROM json_each(?))"),
                {localJSONArray(missing)}));
    return found;
}

// Taken from the controller and not through a statement, so it does not show up in
// executedStatements().
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::allLibraryPublications()
{
    PublicationSet all;
    if (m_sources.publications) {
        for (const auto& publication : m_sources.publications->allPublications())
            localAdd(all, publication);
    }
    return all;
}

ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsForStatement(
    const QString& sql, const QVariantList& values)
{
    {
        const std::lock_guard lock(m_localMutex);
        m_statements.append({sql, values});
    }
    PublicationSet found;
    if (!m_sources.publications)
        return found;
    // Objects that are not publications fail the cast and are dropped, and rows repeated by a join
    // fall together under their uuid.
    for (const auto& object : m_sources.publications->objectsForSQL(sql, values))
        localAdd(found, std::dynamic_pointer_cast<ZRPublication>(object));
    return found;
}

// The common way to the indexes: a missing index or an empty text is answered here, so callers
// pass on what they have without a check.
QList<std::shared_ptr<ZRManagedObject>> ZRSearchEngineOperationLocal::indexHits(const QString& text, qint64 indexType)
{
    if (!m_sources.indexes || text.isEmpty())
        return {};
    return m_sources.indexes->performQuery(text, indexType);
}

ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsForQuery(
    const QString& text, const QString& fieldCode)
{
    return publicationsOfLookup(lookupForQuery(text, fieldCode));
}

// Turns one operand into a Lookup by its field code. Column conditions become criteria that can be
// joined, searches through other tables become statements, and index searches are run at once and
// become found sets. The codes are tested in turn, and one that no test knows ends in the
// full-text search.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::lookupForQuery(
    const QString& text, const QString& fieldCode)
{
    // The database's LIKE ends a pattern at a NUL, so such a text would match
    // what its start matches.
    if (text.isEmpty() || text.size() > maximumOperandLength || text.contains(QChar(0)))
        return {};
    // Codes are compared in upper case, so "ti" and "TI" are the same field.
    const QString code = fieldCode.toUpper();
    const QString canonical = zr::canonicalStringValue(text);
    const QString like = QStringLiteral(" LIKE ?") + localLikeEscape;
    // A text of punctuation alone has an empty canonical form, which would
    // match every row: the lookups of the canonical form find nothing then.
    static const QSet<QString> canonicalCodes{QStringLiteral("TI"), QStringLiteral("SO"), QStringLiteral("TA"),
        QStringLiteral("CONF"), QStringLiteral("AU"), QStringLiteral("1AU"), QStringLiteral("LAU"),
        QStringLiteral("LASTAU"), QStringLiteral("CORP"), QStringLiteral("GA"), QStringLiteral("ORG"),
        QStringLiteral("ED"), QStringLiteral("AV"), QStringLiteral("PH"), QStringLiteral("RW"), QStringLiteral("TR"),
        QStringLiteral("SP"), QStringLiteral("DP"), QStringLiteral("YR"), QStringLiteral("CY"), QStringLiteral("KW"),
        QStringLiteral("TS"), QStringLiteral("PDF"), QStringLiteral("SUPPL")};
    // RT is not in the list on purpose: a rating typed as "***" must still reach ratedLookup(). AB
    // and TIAB handle the empty form themselves.
    if (canonical.isEmpty() && canonicalCodes.contains(code))
        return {};

    if (code == QStringLiteral("TI"))
        return criterionLookup(QStringLiteral("canonical_title") + like, {localContains(canonical)});
    if (code == QStringLiteral("AB") || code == QStringLiteral("TIAB")) {
        // The summary is matched against the text as typed, so it can still be searched when the
        // canonical form is empty. The title condition is then left out, as it would match any
        // title.
        if (canonical.isEmpty())
            return criterionLookup(QStringLiteral("summary") + like, {localContains(text)});
        // The brackets keep the OR inside the row filter that criterionLookup() puts before it
        // with AND.
        return criterionLookup(
            QStringLiteral("(canonical_title") + like + QStringLiteral(" OR summary") + like + QLatin1Char(')'),
            {localContains(canonical), localContains(text)});
    }
    // These columns are matched against the text as typed, not its canonical form, so punctuation
    // in a DOI or a document number counts.
    if (const QString column = localColumnOfCode(code); !column.isEmpty())
        return criterionLookup(column + like, {localContains(text)});
    // Index searches run right here, while the tree is being walked; their hits enter the
    // combination as a set.
    if (code == QStringLiteral("SO") || code == QStringLiteral("TA") || code == QStringLiteral("CONF"))
        return foundLookup(publicationsOfIndexHits(canonical, code));
    if (code == QStringLiteral("AU") || code == QStringLiteral("1AU") || code == QStringLiteral("LAU")
        || code == QStringLiteral("LASTAU") || code == QStringLiteral("CORP") || code == QStringLiteral("GA")
        || code == QStringLiteral("ORG") || code == QStringLiteral("ED") || code == QStringLiteral("AV")
        || code == QStringLiteral("PH") || code == QStringLiteral("RW") || code == QStringLiteral("TR")
        || code == QStringLiteral("SP"))
        return foundLookup(publicationsOfMatchingAuthors(canonical, code));
    if (code == QStringLiteral("PG")) {
        // When the canonical form is two words, such as "12 19", the start page must be exactly 12
        // and the end page contain 19. Any other text is looked for within the start page.
        const QStringList parts = canonical.split(QLatin1Char(' '));
        if (parts.size() == 2)
            return criterionLookup(QStringLiteral("startpage") + like + QStringLiteral(" AND endpage") + like,
                {localEscapedForLike(parts.at(0)), localContains(parts.at(1))});
        return criterionLookup(QStringLiteral("startpage") + like, {localContains(text)});
    }
    if (code == QStringLiteral("DP") || code == QStringLiteral("YR") || code == QStringLiteral("CY")) {
        // The stored date code of a year of the common era is "2" and the
        // year in nine digits, month and day following: the typed digits are
        // read as a four-digit year or its beginning ("2010", "201"), and
        // further digits as the month and day after it ("201003").
        static const QRegularExpression blanks(QStringLiteral("\\s"));
        // "2010" gives the pattern 2000002010%, while "201" gives 200000201% and so covers 2010 to
        // 2019.
        QString year = canonical;
        year.remove(blanks);
        return criterionLookup(QStringLiteral("publication_date") + like,
            {QStringLiteral("200000") + localEscapedForLike(year) + QLatin1Char('%')});
    }
    // The annotations hang on a PDF and the PDF on the publication, hence the two nested
    // subqueries. As these read other tables, this is a plain statement and not a criterion. The
    // same pattern is bound three times, after the filter's two values.
    if (code == QStringLiteral("NT") || code == QStringLiteral("CO")) {
        // The annotation branch is bracketed with the notes so that the row
        // filter holds for both.
        return statementLookup(QStringLiteral("SELECT * FROM Publication WHERE ") + localQualifiedRowFilter
                + QStringLiteral(" AND (Publication.notes") + like
                + QStringLiteral(" OR Publication.uuid IN (SELECT DISTINCT PDF.object_id FROM PDF WHERE PDF.uuid IN "
                                 "(SELECT DISTINCT Annotation.object_id FROM Annotation WHERE Annotation.text")
                + like + QStringLiteral(" OR Annotation.contents") + like + QStringLiteral(")))"),
            localWithRowFilter({localContains(text), localContains(text), localContains(text)}));
    }
    // The pattern has no wildcard, so the whole column has to match the standardized name and not
    // just a part of it.
    if (code == QStringLiteral("LA"))
        return criterionLookup(QStringLiteral("language") + like, {localEscapedForLike(zr::standardizedLanguage(text))});
    if (code == QStringLiteral("KW") || code == QStringLiteral("TS") || code == QStringLiteral("MAJR")
        || code == QStringLiteral("MH")) {
        // KW and TS search items of type 99 with the canonical text; MAJR and MH search items of
        // type 0 with the text as typed.
        const bool keyword = code == QStringLiteral("KW") || code == QStringLiteral("TS");
        // Going through IN returns a publication once even if several of its keywords match.
        return statementLookup(
            QStringLiteral("SELECT Publication.* FROM Publication WHERE Publication.uuid IN (SELECT KeywordItem.object_id "
                           "FROM KeywordItem INNER JOIN Keyword ON Keyword.uuid = KeywordItem.keyword_id WHERE "
                           "Keyword.canonical_name")
                + like + QStringLiteral(" AND KeywordItem.type = %1)").arg(keyword ? 99 : 0),
            {localContains(keyword ? canonical : text)});
    }
    // Matches the beginning of an identifier from any source; the codes handled next add a
    // condition on the source.
    if (code == QStringLiteral("ID"))
        return statementLookup(localIdentifierStatement, localWithRowFilter({localBeginsWith(text)}));
    // The source's placeholder stands last in the statement, so its value follows the filter's two
    // and the pattern.
    if (const QString source = localSourceOfIdentifierCode(code); !source.isEmpty())
        return statementLookup(localIdentifierStatement + QStringLiteral(" AND SyncEvent.source_id = ?"),
            localWithRowFilter({localBeginsWith(text), source}));
    // One look-up serves both codes: PDF asks for primary files, SUPPL for the others.
    if (code == QStringLiteral("PDF") || code == QStringLiteral("SUPPL"))
        return foundLookup(publicationsOfPDFHits(localIndexSearchText(text, canonical), code == QStringLiteral("PDF")));
    // The review type's placeholder comes before the row filter, so localWithRowFilter() cannot be
    // used and the values are listed by hand in the order of the text.
    if (code == QStringLiteral("RV"))
        return statementLookup(
            QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN Review ON Publication.uuid = Review.object_id "
                           "WHERE (Review.type = ?) AND ")
                + localQualifiedRowFilter + QStringLiteral(" AND Review.content") + like,
            {qint64(0), qint64(-1), qint64(-999), localContains(text)});
    if (code == QStringLiteral("RT"))
        return ratedLookup(text, canonical);
    if (code == QStringLiteral("OPEN")) {
        // The first character decides: "yes", "true" and "1" look for open access, while "no", "0"
        // and a text without a canonical form look for the opposite.
        const QChar first = canonical.isEmpty() ? QChar() : canonical.at(0).toLower();
        const bool open = first == QLatin1Char('y') || first == QLatin1Char('t')
            || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
        return criterionLookup(QStringLiteral("open_access == ?"), {qint64(open ? 1 : 0)});
    }
    // Reached with an empty code too, as when a search mode sets no default field.
    return foundLookup(fullTextPublications(text, canonical));
}

// Reads a comparison out of the typed text: ">=4" and "4+" both ask for at least 4, "4-" for at
// most 4, "***" for exactly 3, and a bare "4" for exactly 4.
ZRSearchEngineOperationLocal::Lookup ZRSearchEngineOperationLocal::ratedLookup(
    const QString& text, const QString& canonical)
{
    QString op = QStringLiteral("=");
    QString value = canonical;
    // The two-character operators must be tried before the single ones, or ">=4" would be read as
    // ">" followed by "=4".
    if (text.startsWith(QStringLiteral("<=")) || text.startsWith(QStringLiteral(">="))) {
        op = text.left(2);
        if (canonical.size() >= 3)
            value = text.mid(2);
    } else if (text.startsWith(QLatin1Char('>')) || text.startsWith(QLatin1Char('<'))) {
        op = text.left(1);
        if (canonical.size() >= 2)
            value = text.mid(1);
    } else if (text.endsWith(QLatin1Char('+')) || text.endsWith(QLatin1Char('-'))) {
        op = text.endsWith(QLatin1Char('+')) ? QStringLiteral(">=") : QStringLiteral("<=");
        if (canonical.size() >= 2)
            value = text.chopped(1);
    } else if (!text.isEmpty() && text.size() <= 5 && text.count(QLatin1Char('*')) == text.size()) {
        // Holds for one to five stars and nothing else in the text. Six stars skip this branch and
        // end as a value that is no number.
        value = QString::number(text.size());
    }
    // The operator is one of the fixed set above and the value is bound as an
    // integer; a value that is no number matches nothing.
    bool isNumber = false;
    const qint64 rating = value.trimmed().toLongLong(&isNumber);
    // An empty Lookup, not a failed search: the other operands of the query still count.
    if (!isNumber)
        return {};
    return criterionLookup(QStringLiteral("rating ") + op + QStringLiteral(" ?"), {rating});
}

// A hit can be a bundle, which stands for the publications in it, or a single publication. The
// bundle itself is not added to the result.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsOfIndexHits(
    const QString& canonical, const QString& fieldCode)
{
    PublicationSet found;
    const bool conferences = fieldCode == QStringLiteral("CONF");
    for (const auto& object : indexHits(canonical, ZRLocalSearchIndexes::publicationIndex)) {
        const auto hit = std::dynamic_pointer_cast<ZRPublication>(object);
        if (!hit)
            continue;
        if (hit->isBundle()) {
            // For CONF only bundles of type -200 count; SO and TA take a bundle of whatever type.
            if (conferences && hit->type() != -200)
                continue;
            for (const auto& member : hit->publications())
                localAdd(found, std::dynamic_pointer_cast<ZRPublication>(member));
        } else if (!conferences && zr::canonicalStringValue(hit->publisher()).startsWith(canonical)) {
            // The index matches on more than the publisher, so a single publication is kept only
            // if its publisher begins with the searched text. Under CONF single publications do
            // not count at all.
            localAdd(found, hit);
        }
    }
    return found;
}

// Works in two steps: the author index gives the matching people, then the controller gives the
// publications of each. A publication reached through several authors is kept once.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsOfMatchingAuthors(
    const QString& canonical, const QString& code)
{
    PublicationSet found;
    const auto controller = m_sources.publications;
    if (!controller)
        return found;
    for (const auto& object : indexHits(canonical, ZRLocalSearchIndexes::authorIndex)) {
        const auto author = std::dynamic_pointer_cast<ZRAuthor>(object);
        if (!author)
            continue;
        if (code == QStringLiteral("ED") || code == QStringLiteral("AV") || code == QStringLiteral("PH")
            || code == QStringLiteral("RW") || code == QStringLiteral("TR") || code == QStringLiteral("SP")) {
            // TR and SP are what remains after the first two pairs. A new code therefore has to be
            // added both to the condition above and to this choice, or it would get role 3.
            const qint64 role = (code == QStringLiteral("ED") || code == QStringLiteral("AV")) ? 1
                : (code == QStringLiteral("PH") || code == QStringLiteral("RW"))             ? 2
                                                                                              : 3;
            for (const auto& publication : controller->publicationsForAuthor(author, role))
                localAdd(found, std::dynamic_pointer_cast<ZRPublication>(publication));
            continue;
        }
        // These three codes ask for institutions, so a person of the same name is passed over
        // before any publications are fetched.
        if ((code == QStringLiteral("CORP") || code == QStringLiteral("GA") || code == QStringLiteral("ORG"))
            && !author->institutional())
            continue;
        const bool first = code == QStringLiteral("1AU");
        const bool last = code == QStringLiteral("LAU") || code == QStringLiteral("LASTAU");
        for (const auto& publication : controller->allPublicationsForAuthor(author)) {
            if (!publication)
                continue;
            if (first || last) {
                // With the authors A, B and C, 1AU keeps the publication for A, and LAU or LASTAU
                // for C. A sole author is both first and last. A publication without authors is
                // skipped.
                const auto people = publication->authors();
                const auto& named = people.isEmpty() ? nullptr : (first ? people.first() : people.last());
                if (!named || named->uuid() != author->uuid())
                    continue;
            }
            localAdd(found, publication);
        }
    }
    return found;
}

// Expects a text already prepared by localIndexSearchText(), since quotes and stop words are not
// looked at again here.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::publicationsOfPDFHits(
    const QString& searchText, bool primary)
{
    PublicationSet found;
    if (!m_sources.publications)
        return found;
    for (const auto& object : indexHits(searchText, ZRLocalSearchIndexes::pdfIndex)) {
        const auto pdf = std::dynamic_pointer_cast<ZRPDF>(object);
        if (!pdf)
            continue;
        // A file's flag is stored only once it is set: a file never made the
        // primary one has no value and is a supplementary file.
        if (pdf->is_primary() != primary)
            continue;
        // The hit is the file, while the result is the publication it belongs to. If the owner is
        // gone or is no publication, the cast gives null and localAdd() leaves it out.
        localAdd(found,
            std::dynamic_pointer_cast<ZRPublication>(m_sources.publications->objectWithUUID(pdf->object_id())));
    }
    return found;
}

// Joins the hits in the publications' metadata with those in their primary PDFs. Supplementary
// files are not searched here; they need the SUPPL code.
ZRSearchEngineOperationLocal::PublicationSet ZRSearchEngineOperationLocal::fullTextPublications(
    const QString& text, const QString& canonical)
{
    if (canonical.isEmpty())
        return {};
    const QString searchText = localIndexSearchText(text, canonical);
    PublicationSet found;
    for (const auto& object : indexHits(searchText, ZRLocalSearchIndexes::publicationIndex))
        localAdd(found, std::dynamic_pointer_cast<ZRPublication>(object));
    localUnite(found, publicationsOfPDFHits(searchText, true));
    return found;
}

// Keeps the order in which the index returns the authors, and lists an author once. The field code
// has no influence on the result.
QList<std::shared_ptr<ZRAuthor>> ZRSearchEngineOperationLocal::authorsForQuery(const QString& text, const QString& fieldCode)
{
    static_cast<void>(fieldCode);
    QList<std::shared_ptr<ZRAuthor>> authors;
    QSet<QString> seen;
    // The same bounds as for a publication operand, checked here because an author search does not
    // pass through lookupForQuery(). A text with an empty canonical form is stopped by
    // indexHits().
    if (text.size() > maximumOperandLength || text.contains(QChar(0)))
        return authors;
    for (const auto& object : indexHits(zr::canonicalStringValue(text), ZRLocalSearchIndexes::authorIndex)) {
        auto author = std::dynamic_pointer_cast<ZRAuthor>(object);
        if (author && !seen.contains(author->uuid())) {
            // The uuid must be noted before the next line moves the pointer away and leaves it
            // null.
            seen.insert(author->uuid());
            authors.append(std::move(author));
        }
    }
    return authors;
}

// --- The engine

QString ZRSearchEngineLocal::name() const
{
    return QCoreApplication::translate("ZRSearchEngineLocal", "Tomely Library");
}

QString ZRSearchEngineLocal::shortName() const
{
    return QCoreApplication::translate("ZRSearchEngineLocal", "Library");
}

QString ZRSearchEngineLocal::dialogName() const
{
    return name();
}

// At most two searches run at the same time. Since they can overlap, each operation holds its own
// sources and results.
void ZRSearchEngineLocal::init()
{
    ZRSearchEnginePlugin::init();
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRSearchEngineLocal::setupPlugin()
{
    // The base class is set up first, so that the values set below are the ones that remain.
    ZRSearchEnginePlugin::setupPlugin();
    setIdentifier(ZRRepositoryIDSourceLOCAL);
    setWebsite(QCoreApplication::translate("ZRSearchEngineLocal", "Search your library"));
    // The picture is drawn at twice the engines' 28-point icon size.
    QImage icon = zr::ui::namedImage(QStringLiteral("searchengine_local"));
    // If the picture is missing, the icon is left as the base class has it.
    if (!icon.isNull()) {
        icon.setDevicePixelRatio(2.0);
        setIcon(icon);
    }
}

// Takes effect for operations created from now on; one that already exists keeps the sources it
// was given. A null store means the shared publications controller.
void ZRSearchEngineLocal::setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    const std::lock_guard lock(m_sourcesMutex);
    m_store = store;
}

// Null brings back the process's own indexes, which sources() puts in when none are set.
void ZRSearchEngineLocal::setSearchIndexes(const std::shared_ptr<ZRLocalSearchIndexes>& indexes)
{
    const std::lock_guard lock(m_sourcesMutex);
    m_indexes = indexes;
}

// Picks the controller and the indexes for one operation. The controller can come out null, for
// example when the store has none of that class; the shared one does not step in then, and the
// operation finds no publications.
ZRLocalSearchSources ZRSearchEngineLocal::sources() const
{
    std::shared_ptr<ZRPersistentStoreCoordinator> store;
    ZRLocalSearchSources sources;
    {
        // Only the two pointers are copied under the lock. The store and the shared objects are
        // asked after it is released, so their code never runs while this mutex is held.
        const std::lock_guard lock(m_sourcesMutex);
        store = m_store;
        sources.indexes = m_indexes;
    }
    sources.publications = store ? std::dynamic_pointer_cast<ZRPublicationsController>(
                                       store->controllerOfClass(ZRPublicationsController::controllerClassName))
                                 : ZRPublicationsController::sharedPublicationsController();
    if (!sources.indexes)
        sources.indexes = ZRLocalSearchIndexes::libraryIndexes();
    return sources;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineLocal::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    // The sources are settled here, when the operation is created, and not when it starts to run.
    return std::make_shared<ZRSearchEngineOperationLocal>(query, settings, operationDelegate(), observer, sources());
}

// Resets the plugin before starting. The authors are read from the returned operation through
// authorResults(), as its result list stays empty.
std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineLocal::performAuthorQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    resetPlugin();
    const auto operation = std::make_shared<ZRSearchEngineOperationLocal>(
        query, settings, operationDelegate(), std::weak_ptr<ZROperationObserver>(observer), sources());
    // Must come before runOperation(): once the operation runs it may already have read the flag,
    // and would search for publications.
    operation->setAuthorSearch(true);
    runOperation(operation);
    return operation;
}

// Goes back from the temporary copies to the library's own objects, in the order of the results. A
// publication no longer in the library by now is left out, so the list can be shorter than the
// operation's.
QList<std::shared_ptr<ZRPublication>> ZRSearchEngineLocal::observedResults(
    const ZRSearchEnginePluginOperation& operation) const
{
    const auto controller = sources().publications;
    QList<std::shared_ptr<ZRPublication>> library;
    for (const auto& copy : operation.results()) {
        if (!copy || !controller)
            continue;
        if (auto own = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(copy->imported_uuid())))
            library.append(std::move(own));
    }
    return library;
}
