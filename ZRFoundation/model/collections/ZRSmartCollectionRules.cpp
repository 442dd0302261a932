// The translation of a smart collection's rules into SQL statements: each rule
// is routed to the group of its table, becomes one clause, and each group
// becomes one statement (one per clause for author and keyword rules unless
// any rule may match).

#include "ZRFoundation/model/collections/ZRSmartCollection.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/VariantNumbers.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QDate>
#include <QMetaType>
#include <QTimeZone>

#include <algorithm>
#include <functional>

namespace {

// Keys under which a rule's map holds its parts. A key missing from the map reads as an invalid
// QVariant, which valueText() turns into an empty text and integerOf() into 0 unless the caller
// gives another default.
const QString kEntity = QStringLiteral("entity");
const QString kProperty = QStringLiteral("attribute_property");
const QString kAttributeType = QStringLiteral("attribute_type");
const QString kOperator = QStringLiteral("operator");
const QString kValue = QStringLiteral("value");
// The second operand of two kinds of rule: the end page of a page range, and the unit of "in the
// last" and "not in the last" (0 days, 1 weeks, 2 months, 3 years).
const QString kValue2 = QStringLiteral("value2");
const QString kValueType = QStringLiteral("value_type");
const QString kEntityType = QStringLiteral("entity_type");

// These names serve both as group keys and as table names in the SQL, since expressionForRule()
// builds a column as table, dot, property. Bundle is the exception: bundles are rows of
// Publication, so expressionForRule() swaps the name before it builds a column.
const QString tPublication = QStringLiteral("Publication");
const QString tBundle = QStringLiteral("Bundle");
const QString tAuthor = QStringLiteral("Author");
const QString tOrderedAuthor = QStringLiteral("OrderedAuthor");
const QString tKeyword = QStringLiteral("Keyword");
const QString tReview = QStringLiteral("Review");
const QString tCollectionItem = QStringLiteral("CollectionItem");
const QString tPDF = QStringLiteral("PDF");
const QString tSyncEvent = QStringLiteral("SyncEvent");
const QString tBundleSyncEvent = QStringLiteral("BundleSyncEvent");

// How the value of a rule is to be read. Only the plain type gets its quotation marks unescaped
// and has an empty text treated as "no value"; a subtype rule carries its code in the operator
// instead of the value.
constexpr qint64 valueTypePlain = 0;
constexpr qint64 valueTypeSubtype = 1;
constexpr qint64 valueTypePages = 6;
constexpr qint64 valueTypeKeywords = 10;

const QString likeEscape = QStringLiteral(" ESCAPE '\\'");
// The placeholder takes the archive condition or nothing. The outer parentheses keep the filter
// one unit when clauses are joined behind it with AND.
const QString liveFilter = QStringLiteral(
    "(Publication.marked_deleted == 0 AND Publication.searchresult == 0 AND Publication.manuscript == 0 %1)");

enum ErrorCode : qint64 { UnknownOperator = 1, UnknownProperty = 2, UnreadableValue = 3 };

// A refused clause has an empty text, so it must be caught with firstError() before joined() runs;
// otherwise an empty piece would land between two joiners.
ZRSmartCollectionQuery refused(ErrorCode code, const QString& description)
{
    return {{}, {}, ZRError::errorWithSender(QStringLiteral("ZRSmartCollection"), code, description)};
}

ZRSmartCollectionQuery bare(const QString& sql, const QVariantList& arguments = {})
{
    return {sql, arguments, {}};
}

// "%@" of a value: texts as they are, numbers in decimal, YES and NO as 1
// and 0; a one-element list as its element. Nothing for other shapes.
std::optional<QString> valueText(const QVariant& value)
{
    // A missing value counts as an empty text, not as unreadable, so a rule "is" without a value
    // becomes the test for an empty column in expressionForRule().
    if (!value.isValid() || value.isNull())
        return QString();
    // Handled apart because QVariant would turn a bool into "true" or "false", which does not
    // equal a stored 1 or 0.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.typeId() == QMetaType::QString || zr::isNumberValue(value))
        return value.toString();
    // A list of one is unwrapped, so ["physics"] reads as "physics". An empty list or one with two
    // elements falls through to nullopt, and the rule is then refused.
    if ((value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        && value.toList().size() == 1)
        return valueText(value.toList().first());
    return std::nullopt;
}

qint64 integerOf(const QVariant& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (ok)
        return number;
    // Reached when the value does not convert to an integer directly: the text "2.7" gives 2, and
    // a text that is no number, or a missing value, gives 0. Callers rely on that 0, for example a
    // missing rule condition means "all".
    return qint64(value.toDouble());
}

// The wildcards go on after the escaping, so percent signs from the rule stay literal while the
// added ones match anything. With both flags set, "50%_a" becomes "%50\%\_a%". The result works
// only together with likeEscape in the statement.
QString likePattern(const QString& value, bool leading, bool trailing)
{
    QString escaped;
    escaped.reserve(value.size() + 4);
    for (const QChar character : value) {
        // The backslash has to be escaped as well, because it is the escape character itself: left
        // alone, it would swallow the meaning of the character after it.
        if (character == u'\\' || character == u'%' || character == u'_')
            escaped.append(u'\\');
        escaped.append(character);
    }
    return (leading ? QStringLiteral("%") : QString()) + escaped + (trailing ? QStringLiteral("%") : QString());
}

// A rule's date: a date, seconds since 1970, or an ISO 8601 text.
QDateTime dateOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QString:
        // A text is read as ISO 8601 and in no other way; one that does not parse gives an invalid
        // date, which dated() refuses.
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    default:
        break;
    }
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // The factor 1000 keeps fractions of a second down to the millisecond: 1.5 becomes 1500 ms
    // after the epoch. A value that is no number gives an invalid date instead of 1970.
    return ok ? QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC) : QDateTime();
}

QString secondsText(const QDateTime& date)
{
    // The six decimals are fixed so that equal instants give equal texts: 1500 ms becomes
    // "1.500000".
    return QString::number(double(date.toMSecsSinceEpoch()) / 1000.0, 'f', 6);
}

enum class DayPoint { Beginning, End, Plain };

// The value compared with a date column: the string code of the day's
// composed date for composed columns, else seconds since 1970 with six
// decimals, at the beginning or the end of the day.
QString dayBound(const QDateTime& date, bool composed, DayPoint point)
{
    if (composed) {
        const std::optional<ZRComposedDate> day = ZRComposedDate::composedDateWithDateInCurrentTimeZone(date);
        if (!day)
            return {};
        switch (point) {
        case DayPoint::Beginning:
            return day->stringCodeAtBeginningOfDay();
        case DayPoint::End:
            return day->stringCodeAtEndOfDay();
        case DayPoint::Plain:
            return day->stringCode();
        }
    }
    // For a column in seconds there are just two bounds, so Plain gives the beginning of the day
    // too.
    return secondsText(point == DayPoint::End ? zr::endOfDay(date) : zr::beginningOfDay(date));
}

// Now minus `count` days, weeks, months or years (units 0 to 3) by calendar
// arithmetic in the current time zone; any other unit leaves now.
QDateTime dateInThePast(qint64 count, qint64 unit)
{
    const QDateTime now = QDateTime::currentDateTime();
    switch (unit) {
    case 0:
        return now.addDays(-count);
    case 1:
        return now.addDays(-7 * count);
    case 2:
        // Qt moves to the last existing day when the target month is shorter, so 31 March minus
        // one month is the last day of February. The same holds for 29 February in the year
        // arithmetic below.
        return now.addMonths(int(-count));
    case 3:
        return now.addYears(int(-count));
    default:
        return now;
    }
}

// The library's entity model, read once; a name is used in SQL only when the
// model has it.
bool modelHasColumn(const QString& table, const QString& property)
{
    // Loaded on the first call and shared by all later ones. If the model cannot be read, no name
    // is accepted, and rules that test a model column are refused instead of reaching the SQL
    // unchecked.
    static const std::shared_ptr<const ZREntityModel> model = ZREntityModel::modelNamed(QStringLiteral("Tomely"));
    const ZREntityDescription* entity = model ? model->entityNamed(table) : nullptr;
    return entity && !entity->isAbstract() && entity->propertyNamed(property);
}

// Texts and arguments are collected in the same pass, so the n-th "?" of the joined text belongs
// to the n-th argument. Reordering clauses is harmless before this call, while reordering either
// result after it would bind values to the wrong tests.
QString joined(const QList<ZRSmartCollectionQuery>& clauses, const QString& joiner, QVariantList& arguments)
{
    QStringList texts;
    for (const ZRSmartCollectionQuery& clause : clauses) {
        texts.append(clause.sql);
        arguments.append(clause.arguments);
    }
    return texts.join(joiner);
}

std::optional<ZRError> firstError(const QList<ZRSmartCollectionQuery>& clauses)
{
    for (const ZRSmartCollectionQuery& clause : clauses) {
        if (!clause.isValid())
            return clause.error;
    }
    return std::nullopt;
}

// The statements of the file rules, by the number their clause holds: what
// the attached-file row must be, then the common conditions.
const char* const pdfConditions[] = {
    "((PDF.%1 IS NULL) OR (PDF.is_primary = 0))",
    "(PDF.%1 IS NOT NULL) AND (PDF.is_primary = 1)",
    "((PDF.%1 IS NULL) OR (PDF.is_primary = 1))",
    "(PDF.%1 IS NOT NULL) AND (PDF.is_primary = 0)",
    "(PDF.%1 IS NOT NULL) AND (PDF.missing = 1) AND (PDF.is_primary = 1)",
};

QString pdfStatement(int number, const QString& archive)
{
    // The LEFT JOIN keeps publications without a file; their PDF columns are NULL, which is what
    // the IS NULL conditions find. Testing ROWID tells a missing row apart from a row with empty
    // columns. The filter on deleted rows, search results and manuscripts is built in, so the
    // caller adds none. The number must be 0 to 4, an index into pdfConditions.
    return QStringLiteral("SELECT Publication.* FROM Publication LEFT JOIN PDF ON Publication.uuid = PDF.object_id "
                          "WHERE (%1 AND (Publication.type > -1 OR Publication.type < -999) AND "
                          "Publication.marked_deleted == 0 AND Publication.searchresult == 0 AND "
                          "Publication.manuscript == 0 %2);")
        .arg(QString::fromLatin1(pdfConditions[number]).arg(QStringLiteral("ROWID")), archive);
}

} // namespace

// --- Routing and kind conditions

QString ZRSmartCollection::tableForRule(const QVariantMap& rule)
{
    // The entity alone does not decide the table: several properties of a publication live in
    // joined tables. A rule on the publication's "review" therefore goes to Review, and one on
    // "title" stays with Publication.
    const QString entity = rule.value(kEntity).toString();
    const QString property = rule.value(kProperty).toString();
    if (entity == tPublication) {
        if (property == u"review")
            return tReview;
        if (property == u"keyword")
            return tKeyword;
        if (property == u"pdf" || property == u"supplements")
            return tPDF;
        if (property == u"isbn" || property == u"pmcid" || property == u"repository" || property == u"url")
            return tSyncEvent;
        if (property == u"collection")
            return tCollectionItem;
        return tPublication;
    }
    if (entity == tBundle)
        return property == u"issn" ? tBundleSyncEvent : tBundle;
    if (entity == tAuthor)
        return property == u"order" ? tOrderedAuthor : tAuthor;
    // Any other entity, even an empty one, is passed through unchanged; queriesForRules() drops
    // those it has no statement for.
    return entity;
}

QString ZRSmartCollection::publicationTypeQueryForRule(const QVariantMap& rule)
{
    // The default of -1 separates a rule without a kind from kind 0: without the key the widest
    // condition applies, while 0 limits the types to 0 to 299 and those below -999.
    switch (integerOf(rule.value(kEntityType, -1))) {
    case 0:
        return QStringLiteral("((Publication.type > -1 AND Publication.type < 300) OR Publication.type < -999)");
    case 300:
        return QStringLiteral("(Publication.type > 299 AND Publication.type < 400)");
    case 400:
        return QStringLiteral("(Publication.type > 399 AND Publication.type < 500)");
    case 500:
        return QStringLiteral("(Publication.type > 499 AND Publication.type < 699)");
    case 700:
        return QStringLiteral("(Publication.type > 699 AND Publication.type < 799)");
    default:
        // Types from -999 to -1 belong to bundles, as the widest condition of
        // bundleTypeQueryForRule() shows. This test leaves exactly those out, so bundle rows do
        // not appear among the publications.
        return QStringLiteral("(Publication.type > -1 OR Publication.type < -999)");
    }
}

QString ZRSmartCollection::bundleTypeQueryForRule(const QVariantMap& rule)
{
    // Bundle codes run downwards in hundreds: -300 covers -399 to -300, and -200 covers -299 to
    // -200. A missing kind reads as 0 and takes the whole range from -999 to -1.
    switch (integerOf(rule.value(kEntityType, 0))) {
    case -300:
        return QStringLiteral("(Publication.type > -400 AND Publication.type < -299)");
    case -200:
        return QStringLiteral("(Publication.type > -300 AND Publication.type < -199)");
    case -100:
        return QStringLiteral("(Publication.type > -200 AND Publication.type < -99)");
    default:
        return QStringLiteral("(Publication.type < 0 AND Publication.type > -1000)");
    }
}

QString ZRSmartCollection::keywordTypeQueryForRule(const QVariantMap&)
{
    // The condition depends on a user setting at the moment of the call, so statements built
    // earlier keep the old choice after the setting changes. Without defaults, or with any other
    // text in the setting, just keyword items of type 99 count. KeywordItem can be named here
    // because the keyword statement joins it.
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    if (defaults && defaults->stringForKey(QStringLiteral("keyword_selector_display_type")) == u"experimental_all")
        return QStringLiteral("(Keyword.searchresult == 0)");
    return QStringLiteral("(KeywordItem.type == 99 AND Keyword.searchresult == 0)");
}

// --- One rule

ZRSmartCollectionQuery ZRSmartCollection::expressionForRule(const QVariantMap& rule)
{
    // From here on, table and property name the real column. Rules on a bundle test Publication
    // columns, "review" becomes Review.content and "repository" becomes SyncEvent.source_id.
    // Operators that are checked further down see the renamed property.
    QString table = tableForRule(rule);
    if (table == tBundle)
        table = tPublication;
    QString property = rule.value(kProperty).toString();
    if (property == u"review")
        property = QStringLiteral("content");
    else if (property == u"repository")
        property = QStringLiteral("source_id");
    const qint64 valueType = rule.contains(kValueType) ? integerOf(rule.value(kValueType)) : valueTypePlain;
    QVariant value = rule.value(kValue);
    // The rule editor stores texts with a backslash before each quotation
    // mark; the value is bound, so the text is compared as the user typed it.
    if (valueType == valueTypePlain && value.typeId() == QMetaType::QString)
        value = zr::sqlUnescapedString(value.toString());
    // Comes after the unescaping, so the canonical form is built from the text as typed and not
    // from the added backslashes.
    if (property == u"canonical_title" && value.typeId() == QMetaType::QString)
        value = zr::canonicalStringValue(value.toString());
    const QVariant value2 = rule.value(kValue2);
    const QString op = rule.value(kOperator).toString();
    const bool composed = rule.value(kAttributeType).toString() == u"COMPOSED_DATE";

    // The tested column, checked against the entity model before use, with
    // the condition a sync-event column holds under (empty for others).
    const auto guardedColumn = [&]() -> std::optional<std::pair<QString, QString>> {
        // ISBN, PMC number and URL share the column SyncEvent.remote_id and are told apart by
        // another column of the same row. That condition is returned separately so that
        // exactText() can keep it outside a negation.
        if (property == u"isbn")
            return std::pair{
                QStringLiteral("SyncEvent.source_id = \"org.iso.isbn\""), QStringLiteral("SyncEvent.remote_id")};
        if (property == u"pmcid")
            return std::pair{QStringLiteral("SyncEvent.source_id = \"gov.nih.nlm.ncbi.pmc\""),
                QStringLiteral("SyncEvent.remote_id")};
        if (property == u"url")
            return std::pair{QStringLiteral("SyncEvent.subtype = 20"), QStringLiteral("SyncEvent.remote_id")};
        // The one place where a name from the rule can enter the SQL text; it passes only when the
        // model lists it for this table.
        if (!modelHasColumn(table, property))
            return std::nullopt;
        return std::pair{QString(), table + u'.' + property};
    };
    // "<condition> AND <column>", or the column alone.
    const auto column = [&]() -> std::optional<QString> {
        const auto c = guardedColumn();
        if (!c)
            return std::nullopt;
        // An operator appended to this text applies to the column alone, because AND binds more
        // weakly than a comparison. For an ISBN rule, adding " == ?" compares remote_id and leaves
        // the source test as it is.
        return c->first.isEmpty() ? c->second : c->first + QStringLiteral(" AND ") + c->second;
    };
    const auto unknownColumn = [&] {
        return refused(UnknownProperty,
            QStringLiteral("Smart collection rule on an unknown property: %1 of %2").arg(property, table));
    };
    const auto unreadable = [&] {
        return refused(UnreadableValue,
            QStringLiteral("Smart collection rule with an unreadable value for \"%1\" on %2").arg(op, property));
    };
    // A clause built from the column and the value's text, or the refusal
    // when either is missing.
    const auto withText = [&](const std::function<QString(const QString& c)>& form,
                              const std::function<QString(const QString& text)>& argument) -> ZRSmartCollectionQuery {
        // The column is checked before the value, so a rule wrong in both reports the unknown
        // property.
        const auto c = column();
        if (!c)
            return unknownColumn();
        const auto text = valueText(value);
        if (!text)
            return unreadable();
        return bare(form(*c), {argument(*text)});
    };
    // "c <op> ?" with the value's text.
    const auto compare = [&](const QString& sqlOperator) {
        // The value is handed over as text even when it is a number: 5 becomes the argument "5".
        // For a column with numeric affinity, SQLite converts such a text back to a number before
        // comparing.
        return withText([&](const QString& c) { return c + sqlOperator + QStringLiteral("?"); },
            [](const QString& text) { return text; });
    };
    // A LIKE pattern ends at a NUL character, so a value holding one would
    // match as its part before the NUL: it is compared as it is instead,
    // ignoring the case of ASCII letters as LIKE does.
    const auto exactText
        = [&](const QString& text, bool negated, bool leading, bool trailing) -> ZRSmartCollectionQuery {
        const auto c = guardedColumn();
        if (!c)
            return unknownColumn();
        QString test;
        QVariantList arguments;
        // The two flags say where a wildcard would stand in the LIKE pattern: both for "contains",
        // trailing for "starts with", leading for "ends with". instr() counts from 1 and gives 0
        // when nothing is found, so 1 means the text stands at the start.
        if (leading && trailing) {
            test = QStringLiteral("instr(lower(%1), lower(?)) > 0");
            arguments = {text};
        } else if (trailing) {
            test = QStringLiteral("instr(lower(%1), lower(?)) = 1");
            arguments = {text};
        } else {
            // Bytes, not characters: SQLite counts characters up to a NUL.
            test = QStringLiteral("substr(CAST(lower(%1) AS BLOB), -?) = CAST(lower(?) AS BLOB)");
            // A negative start makes substr() take that many bytes from the end. The length is
            // therefore the UTF-8 size and not the QString size: "é" is one QChar but two bytes.
            arguments = {qint64(text.toUtf8().size()), text};
        }
        test = test.arg(c->second);
        if (negated)
            test = QStringLiteral("NOT (%1)").arg(test);
        // The source condition stays outside the NOT. Inside it, "does not contain" on an ISBN
        // would also accept rows of every other source.
        return bare(c->first.isEmpty() ? test : c->first + QStringLiteral(" AND ") + test, arguments);
    };
    const auto like = [&](bool negated, bool leading, bool trailing) {
        // A value that has no text form is not handled here; it falls through to withText(), which
        // refuses it.
        if (const auto text = valueText(value); text && text->contains(QChar(u'\0')))
            return exactText(*text, negated, leading, trailing);
        return withText(
            [&](const QString& c) {
                return c + (negated ? QStringLiteral(" NOT LIKE ?") : QStringLiteral(" LIKE ?")) + likeEscape;
            },
            [&](const QString& text) { return likePattern(text, leading, trailing); });
    };
    // "c" compared with day bounds of a date: `form` holds %1 for the column.
    const auto dated = [&](const QDateTime& date, const QString& form,
                           std::initializer_list<DayPoint> points) -> ZRSmartCollectionQuery {
        // The form may hold %1 more than once, and arg() fills every occurrence. The points must
        // be listed in the order of the question marks, since the bounds are bound by position.
        const auto c = column();
        if (!c)
            return unknownColumn();
        if (!date.isValid())
            return unreadable();
        QVariantList bounds;
        for (DayPoint point : points)
            bounds.append(dayBound(date, composed, point));
        return bare(form.arg(*c), bounds);
    };
    // A fixed comparison with a constant of the rule editor.
    const auto constant = [&](const char* number) -> ZRSmartCollectionQuery {
        const auto c = column();
        if (!c)
            return unknownColumn();
        return bare(QStringLiteral("%1 == \"%2\"").arg(*c, QLatin1String(number)));
    };
    const auto equality = [&](bool negated) -> ZRSmartCollectionQuery {
        const QString sqlOperator = negated ? QStringLiteral(" != ") : QStringLiteral(" == ");
        // For a page range the columns are fixed names, so no check against the model is needed. A
        // missing or empty second value leaves the start page alone to be compared: "12" with no
        // end gives "Publication.startpage == ?".
        if (valueType == valueTypePages) {
            const auto start = valueText(value);
            const auto end = valueText(value2);
            if (!start || !end)
                return unreadable();
            if (end->isEmpty())
                return bare(QStringLiteral("Publication.startpage") + sqlOperator + QStringLiteral("?"), {*start});
            return bare(QStringLiteral("Publication.startpage%1? AND Publication.endpage%1?").arg(sqlOperator),
                {*start, *end});
        }
        // Rules that come through addQueryForRule() hold one name here, because longer lists are
        // split there. The name is brought into canonical form to match the column it is compared
        // with.
        if (valueType == valueTypeKeywords) {
            QStringList tests;
            QVariantList names;
            const QVariantList values = value.toList();
            for (const QVariant& keyword : values) {
                const auto text = valueText(keyword);
                if (!text)
                    return unreadable();
                tests.append(QStringLiteral("Keyword.canonical_name") + sqlOperator + QStringLiteral("?"));
                names.append(zr::canonicalStringValue(*text));
            }
            return bare(QStringLiteral("(%1)").arg(tests.join(QStringLiteral(" OR "))), names);
        }
        const auto text = valueText(value);
        // In SQL a comparison with NULL is not true, so "== ?" with an empty text would miss rows
        // that have no value at all. Both NULL and the empty text count as empty here, and the
        // negated form excludes both.
        if (valueType == valueTypePlain && text && text->isEmpty()) {
            const auto c = column();
            if (!c)
                return unknownColumn();
            return bare(negated ? QStringLiteral("(%1 IS NOT NULL AND %1 != \"\")").arg(*c)
                                : QStringLiteral("(%1 IS NULL OR %1 == \"\")").arg(*c));
        }
        return compare(sqlOperator);
    };

    // A subtype rule names the chosen subtype code as its operator.
    if (valueType == valueTypeSubtype) {
        const auto c = column();
        if (!c)
            return unknownColumn();
        bool ok = false;
        const qint64 subtype = op.toLongLong(&ok);
        if (!ok)
            return refused(UnknownOperator, QStringLiteral("Smart collection rule with an unknown subtype: \"%1\"").arg(op));
        return bare(*c + QStringLiteral(" == ?"), {subtype});
    }
    if (op == u"contains")
        return like(false, true, true);
    if (op == u"does not contain")
        return like(true, true, true);
    if (op == u"starts with")
        return like(false, false, true);
    if (op == u"ends with")
        return like(false, true, false);
    if (op == u"at")
        return dated(dateOf(value), QStringLiteral("%1 > ? AND %1 < ?"), {DayPoint::Beginning, DayPoint::End});
    if (op == u"not at")
        return dated(dateOf(value), QStringLiteral("%1 < ? OR %1 > ?"), {DayPoint::Beginning, DayPoint::End});
    if (op == u"after")
        return dated(dateOf(value), QStringLiteral("%1 > ?"), {DayPoint::End});
    if (op == u"before") {
        if (composed) {
            // The bound for a composed column is the plain code of the day before: for 10 May the
            // start of the day minus one second is 9 May, 23:59:59. An invalid date is passed on
            // unchanged so that dated() refuses it.
            const QDateTime start = zr::beginningOfDay(dateOf(value));
            return dated(start.isValid() ? start.addSecs(-1) : start, QStringLiteral("%1 < ?"), {DayPoint::Plain});
        }
        return dated(dateOf(value), QStringLiteral("%1 < ?"), {DayPoint::Beginning});
    }
    if (op == u"in the last" || op == u"not in the last") {
        bool ok = false;
        const qint64 count = value.toLongLong(&ok);
        // A count that does not convert to an integer leaves an invalid date, and dated() refuses
        // the rule. On 15 May, "in the last" with 7 and unit 0 gives 8 May, and the column must
        // lie after the end of that day.
        const QDateTime past = ok ? dateInThePast(count, integerOf(value2)) : QDateTime();
        return op == u"in the last" ? dated(past, QStringLiteral("%1 > ?"), {DayPoint::End})
                                    : dated(past, QStringLiteral("%1 < ?"), {DayPoint::Beginning});
    }
    if (op == u"is greater than")
        return compare(QStringLiteral(" > "));
    if (op == u"is less than")
        return compare(QStringLiteral(" < "));
    if (op == u"is" || op == u"includes")
        return equality(false);
    if (op == u"is not" || op == u"does not include")
        return equality(true);
    if (op == u"YES" || op == u"NO") {
        const bool yes = op == u"YES";
        // For reading and printing, the answer is taken from whether the matching date is set, not
        // from the named column.
        if (property == u"times_read")
            return bare(yes ? QStringLiteral("Publication.lastread_date IS NOT NULL")
                            : QStringLiteral("Publication.lastread_date IS NULL"));
        if (property == u"printed")
            return bare(yes ? QStringLiteral("Publication.printed_date IS NOT NULL")
                            : QStringLiteral("Publication.printed_date IS NULL"));
        return constant(yes ? "1" : "0");
    }
    if (op == u"is open")
        return constant("2");
    if (op == u"is free" || op == u"institutional")
        return constant("1");
    if (op == u"is closed" || op == u"person")
        return constant("0");
    // From here to "is missing", the clause is no condition but a number. addQueryForRule() wraps
    // it to "((1))", and queriesForRules() picks a finished statement by that text. For files the
    // numbers are indexes into pdfConditions: "attached" on supplements gives 3, on a PDF 1.
    if (op == u"in collection")
        return bare(QStringLiteral("1"));
    if (op == u"not in collection")
        return bare(QStringLiteral("0"));
    if (op == u"attached")
        return bare(property == u"supplements" ? QStringLiteral("3") : QStringLiteral("1"));
    if (op == u"not attached")
        return bare(property == u"supplements" ? QStringLiteral("2") : QStringLiteral("0"));
    if (op == u"is missing")
        return bare(QStringLiteral("4"));
    if (op == u"source")
        return compare(QStringLiteral(" == "));
    return refused(UnknownOperator, QStringLiteral("Smart collection rule with an unknown operator: \"%1\"").arg(op));
}

void ZRSmartCollection::addQueryForRule(const QVariantMap& rule, QList<ZRSmartCollectionQuery>& group)
{
    const QString table = tableForRule(rule);
    QString prefix;
    if (table == tPublication) {
        prefix = publicationTypeQueryForRule(rule) + QStringLiteral(" AND ");
    } else if (table == tBundle) {
        prefix = bundleTypeQueryForRule(rule) + QStringLiteral(" AND ");
    } else if (table == tKeyword) {
        const QVariant value = rule.value(kValue);
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            const QVariantList values = value.toList();
            // Adds nothing, because queriesForRules() has already turned such a rule into one on
            // the publication's tags.
            if (values.isEmpty())
                return;
            if (values.size() > 1) {
                // The copy holds a list of one, so the recursion ends after one step. Separate
                // clauses let queriesForRules() ask for each keyword in its own statement.
                for (const QVariant& one : values) {
                    QVariantMap copy = rule;
                    copy.insert(kValue, QVariantList{one});
                    addQueryForRule(copy, group);
                }
                return;
            }
        }
        prefix = keywordTypeQueryForRule(rule) + QStringLiteral(" AND ");
    }
    ZRSmartCollectionQuery clause = expressionForRule(rule);
    if (clause.isValid())
        clause.sql = QStringLiteral("(%1(%2))").arg(prefix, clause.sql);
    // Clauses of a group stand in the reverse of the rule order, except those
    // whose values hold two adjacent percent signs, which go last.
    const bool last = std::any_of(clause.arguments.cbegin(), clause.arguments.cend(),
        [](const QVariant& argument) { return argument.toString().contains(QStringLiteral("%%")); });
    if (last)
        group.append(clause);
    else
        group.prepend(clause);
}

// --- Statements

QString ZRSmartCollection::filedPublicationsQueryIncludingArchive(bool includeArchive)
{
    // The INNER JOINs keep publications with an item in an existing collection, and the type test
    // leaves out the collections from type 10 upwards. The archive is excluded through read_status
    // 3.
    return QStringLiteral(
        "SELECT Publication.* FROM Publication INNER JOIN CollectionItem ON Publication.uuid = "
        "CollectionItem.object_id INNER JOIN Collection ON Collection.uuid = CollectionItem.collection WHERE "
        "((CollectionItem.ROWID IS NOT NULL) AND ((Publication.type > -1 OR Publication.type < -999)) AND "
        "(Publication.marked_deleted = 0 %1) AND (Collection.type < 10));")
        .arg(includeArchive ? QString() : QStringLiteral("AND Publication.read_status != 3"));
}

QString ZRSmartCollection::unfiledPublicationsQueryIncludingArchive(bool includeArchive)
{
    // Unfiled means either that no collection item names the publication, or that none of its
    // items leads to a collection with a type below 10. A publication whose items all point to
    // types from 10 upwards therefore counts as unfiled.
    return QStringLiteral(
        "SELECT Publication.* FROM Publication WHERE ((Publication.type > -1 OR Publication.type < -999) %1 AND "
        "Publication.marked_deleted = 0 AND ((Publication.uuid NOT IN (SELECT CollectionItem.object_id FROM "
        "CollectionItem)) OR (Publication.ROWID NOT IN (SELECT Publication.ROWID FROM Publication LEFT JOIN "
        "CollectionItem ON Publication.uuid = CollectionItem.object_id LEFT JOIN Collection ON "
        "CollectionItem.collection = Collection.uuid WHERE Collection.type < 10))));")
        .arg(includeArchive ? QString() : QStringLiteral("AND Publication.read_status != 3"));
}

QList<ZRSmartCollectionQuery> ZRSmartCollection::preprocessRules(const QVariantList& rules) const
{
    // Settings that are absent read as 0 and false, which means that all rules must match and
    // archived publications are left out.
    return queriesForRules(rules, integerOf(configurationPropertyForKey(ZRSmartCollectionRuleConditionKey)),
        configurationPropertyForKey(ZRSmartCollectionIncludeArchiveKey).toBool());
}

QList<ZRSmartCollectionQuery> ZRSmartCollection::queriesForRules(
    const QVariantList& rules, qint64 condition, bool includeArchive)
{
    const bool none = condition == ZRSmartRuleConditionNone;
    const bool any = condition == ZRSmartRuleConditionAny;
    const QString archive = includeArchive ? QString() : QStringLiteral("AND Publication.read_status != 3");
    const QString joiner = any ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
    // The same filter is needed in two shapes: here around the finished clauses, and as a prefix
    // ending in AND for statements with a subquery. The parentheses around the clauses matter when
    // they are joined with OR, because the filter would otherwise bind to the first one alone.
    // Under "none" both shapes leave the filter out.
    const auto filtered = [&](const QString& clauses) {
        return none ? clauses : QStringLiteral("%1 AND (%2)").arg(liveFilter.arg(archive), clauses);
    };
    const QString prefix = none ? QString() : liveFilter.arg(archive) + QStringLiteral(" AND ");

    // QHash has no fixed order, so this list sets the order of the statements. It is also the list
    // of accepted tables: a rule whose table is not in it adds neither a statement nor an error.
    const QStringList order{tPublication, tBundle, tAuthor, tOrderedAuthor, tKeyword, tReview, tCollectionItem, tPDF,
        tSyncEvent, tBundleSyncEvent};
    QHash<QString, QList<ZRSmartCollectionQuery>> groups;
    for (const QVariant& entry : rules) {
        const QVariantMap rule = entry.toMap();
        const QString table = tableForRule(rule);
        if (!order.contains(table) || table == tBundleSyncEvent)
            continue;
        const QVariant value = rule.value(kValue);
        if (table == tKeyword && (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
            && value.toList().isEmpty()) {
            // No keywords: whether the publication has tags at all.
            QVariantMap copy = rule;
            // With the property changed, tableForRule() routes a publication rule to Publication.
            // The plain value type and the empty text lead it into the empty test of
            // expressionForRule(): "is" asks for publications whose tag_string is NULL or empty,
            // "is not" for those with tags.
            copy.insert(kProperty, QStringLiteral("tag_string"));
            copy.insert(kAttributeType, QStringLiteral("TEXT"));
            copy.insert(kValueType, QStringLiteral("0"));
            copy.insert(kValue, QString());
            addQueryForRule(copy, groups[tPublication]);
            continue;
        }
        addQueryForRule(rule, groups[table]);
    }

    QList<ZRSmartCollectionQuery> statements;
    // One statement of a group's clauses; a refused clause refuses it.
    const auto add = [&](const QList<ZRSmartCollectionQuery>& clauses, const QString& clauseJoiner,
                         const std::function<QString(const QString&)>& form) {
        // Checked before the text is built. Leaving out just the refused clause would widen the
        // answer of a statement joined with AND, so the whole statement is replaced by the first
        // error.
        if (const std::optional<ZRError> error = firstError(clauses)) {
            statements.append({{}, {}, *error});
            return;
        }
        ZRSmartCollectionQuery statement;
        // joined() fills the statement's arguments while it builds the text, so both come from the
        // same order of clauses.
        statement.sql = form(joined(clauses, clauseJoiner, statement.arguments));
        statements.append(statement);
    };
    const auto oneOrEach = [&](const QList<ZRSmartCollectionQuery>& clauses, const QString& form) {
        const auto fill = [&](const QString& joinedClauses) { return form.arg(prefix, joinedClauses); };
        if (any) {
            add(clauses, QStringLiteral(" OR "), fill);
            return;
        }
        // A joined row holds one author or one keyword, so two names joined with AND in one
        // statement could never match the same row. With a statement for each, a publication with
        // the keywords "a" and "b" is found by both. When any rule may match, a single statement
        // with OR is enough.
        for (const ZRSmartCollectionQuery& clause : clauses)
            add({clause}, joiner, fill);
    };

    // The statements whose clauses stand behind the publication filter.
    const QHash<QString, QString> filteredForms{
        {tPublication, QStringLiteral("SELECT * FROM Publication WHERE %1;")},
        {tOrderedAuthor,
            QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN OrderedAuthor ON Publication.uuid = "
                           "OrderedAuthor.object_id WHERE %1;")},
        {tReview,
            QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN Review ON Publication.uuid = "
                           "Review.object_id WHERE (Review.type == \"0\") AND %1;")},
        {tSyncEvent,
            QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN SyncEvent ON Publication.uuid = "
                           "SyncEvent.device_id WHERE %1;")},
    };
    for (const QString& table : order) {
        // value() gives an empty list for a table without rules and adds no entry to the hash.
        const QList<ZRSmartCollectionQuery> clauses = groups.value(table);
        if (clauses.isEmpty())
            continue;
        if (filteredForms.contains(table)) {
            add(clauses, joiner, [&](const QString& x) { return filteredForms.value(table).arg(filtered(x)); });
        } else if (table == tBundle) {
            // The inner SELECT finds bundles by their own rows, and the outer one returns the
            // publications that name them in their bundle column. The filter stands outside and so
            // applies to the publications, not to the bundles.
            add(clauses, joiner, [&](const QString& x) {
                return QStringLiteral("SELECT Publication.* FROM Publication WHERE %1 Publication.bundle IN (SELECT "
                                      "Publication.uuid FROM Publication WHERE %2);")
                    .arg(prefix, x);
            });
        } else if (table == tAuthor) {
            oneOrEach(clauses,
                QStringLiteral("SELECT Publication.* FROM Publication WHERE %1 Publication.uuid IN (SELECT "
                               "OrderedAuthor.object_id FROM OrderedAuthor INNER JOIN Author ON Author.uuid = "
                               "OrderedAuthor.author_id WHERE %2);"));
        } else if (table == tKeyword) {
            oneOrEach(clauses,
                QStringLiteral("SELECT Publication.* FROM Publication WHERE %1 Publication.uuid IN (SELECT "
                               "KeywordItem.object_id FROM KeywordItem INNER JOIN Keyword ON Keyword.uuid = "
                               "KeywordItem.keyword_id WHERE %2);"));
        } else if (table == tCollectionItem) {
            // The text only chooses between two finished statements, which bring their own filter;
            // prefix and filtered() are not used. Refused clauses do not get this far, as add()
            // checks them before it calls the form.
            add(clauses, joiner, [&](const QString& x) {
                return x == u"((1))" ? filedPublicationsQueryIncludingArchive(includeArchive)
                                     : unfiledPublicationsQueryIncludingArchive(includeArchive);
            });
        } else if (table == tPDF) {
            // This branch appends finished statements without add(), so it has to check for
            // refused clauses itself.
            if (const std::optional<ZRError> error = firstError(clauses)) {
                statements.append({{}, {}, *error});
                continue;
            }
            QVariantList unused;
            // The numbered clauses of file rules have no question marks, so there are no arguments
            // to keep.
            const QString x = joined(clauses, joiner, unused);
            for (int number = 0; number < 5; ++number) {
                // The whole joined text is compared, so "((3))" chooses pdfStatement(3), the
                // publications with a file that is not the primary one.
                if (x == QStringLiteral("((%1))").arg(number))
                    statements.append(bare(pdfStatement(number, archive)));
            }
        }
    }
    return statements;
}
