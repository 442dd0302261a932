/*
 * Builds the text of BibTeX entries from values the caller has already collected. A type number
 * indexes one table that gives both the word after the @ and the field lists, so the order of its
 * rows is part of the interface. The standard list extends the minimal one and the complete list
 * extends the standard one. entryText passes each non-empty value to fieldLine, which balances its
 * braces, cuts it if need be and wraps it. Nothing is remembered between calls.
 */
#include "ZRFoundation/export/bibtex/ZRBibTeXWriter.h"

#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/tex/BDSKConverter.h"

#include <array>
#include <vector>

namespace {

const QString ZRProductWebAddress = QStringLiteral("https://tomely.app");

// The lists only point at arrays made for the braces in the table. Those arrays live as long as
// the static table; a row built as a temporary and copied out would be left pointing at dead ones.
struct TypeFields {
    const char* entryType;
    std::initializer_list<const char*> minimal;
    // Added by the standard list; nullptr stands for the notes field.
    std::initializer_list<const char*> standard;
};

// A placeholder is needed because the notes field's name is a setting, known only when names() is
// called.
constexpr const char* N = nullptr;

// A row's position is its ZRBibTeXType. bibTeXTypeForSubtype returns bare positions (9 is
// incollection, 16 is misc) and completeFieldsForBibTeXType tests for 6, 18, 19 and 20, so a row
// put in the middle would shift the meaning of all of them. New rows belong at the end.
const std::array<TypeFields, 23>& typeTable()
{
    static const std::array<TypeFields, 23> table{{
        {"article", {"author", "title", "journal", "year"}, {"volume", "number", "pages", "month", N}},
        {"techreport", {"author", "title", "institution", "year"}, {"type", "number", "address", "month", N}},
        {"book", {"author", "editor", "title", "publisher", "year"}, {"volume", "series", "address", "edition", "pages", "month", N}},
        {"booklet", {"title"}, {"author", "howpublished", "address", "month", "year", N}},
        {"commented", {"author", "title", "journal", "year"}, {"volume", "number", "pages", "month", N}},
        {"conference", {"author", "title", "booktitle", "year"}, {"editor", "pages", "organization", "publisher", "address", "month", N}},
        {"electronic", {"author", "title", "year"}, {"month", N, "url"}},
        {"article", {"author", "title", "journal", "year", "eprint", "eprinttype"}, {"eprintclass", "number", "pages", "month", N}},
        {"inbook", {"author", "editor", "title", "chapter", "pages", "publisher", "year"}, {"volume", "series", "address", "edition", "month", N}},
        {"incollection", {"author", "title", "booktitle", "year"}, {"editor", "pages", "organization", "publisher", "address", "month", N}},
        {"inproceedings", {"author", "title", "booktitle", "year"}, {"editor", "pages", "organization", "publisher", "address", "month", N}},
        {"manual", {"title"}, {"author", "organization", "address", "edition", "month", "year", N}},
        {"mastersthesis", {"author", "title", "school", "year"}, {"address", "month", N}},
        {"periodical", {"author", "title", "year"}, {"volume", "number", "pages", "month", N}},
        {"phdthesis", {"author", "title", "school", "year"}, {"address", "month", N}},
        {"jurthesis", {"author", "title", "school", "year"}, {"address", "month", N}},
        {"misc", {"title"}, {"author", "howpublished", "month", "year", N}},
        // A conference paper without its proceedings is written as one: its
        // authors go with it rather than being lost.
        {"proceedings", {"title", "year"}, {"author", "editor", "publisher", "organization", "address", "month", N}},
        {"webpage", {"author", "title", "year"}, {"month", N, "url"}},
        {"www", {"author", "title", "year"}, {"month", N, "url"}},
        {"url", {"author", "title", "year"}, {"month", N, "url"}},
        {"unpublished", {"author", "title", N}, {"month", "year"}},
        {"patent", {"title"}, {"author", "howpublished", "number", "month", "year", N}},
    }};
    return table;
}

QStringList names(std::initializer_list<const char*> fields, const QString& notesFieldName)
{
    QStringList list;
    for (const char* field : fields)
        list.append(field ? QString::fromLatin1(field) : notesFieldName);
    return list;
}

// The order carries the month's number: position 0 is January.
const std::array<const char*, 12> ZRMonthMacros{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

} // namespace

namespace ZRBibTeXWriter {

QString entryTypeForBibTeXType(ZRBibTeXType type)
{
    // The type is unsigned, so the upper bound is the only check needed. An unknown type is named
    // article here but gets empty field lists from the functions below.
    return QString::fromLatin1(type < typeTable().size() ? typeTable()[type].entryType : "article");
}

QStringList minimumFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName)
{
    return type < typeTable().size() ? names(typeTable()[type].minimal, notesFieldName) : QStringList();
}

QStringList standardFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName)
{
    if (type >= typeTable().size())
        return {};
    // Every entry keeps its DOI and keywords: without them a round trip
    // through BibTeX loses both.
    return names(typeTable()[type].minimal, notesFieldName) + names(typeTable()[type].standard, notesFieldName)
        + QStringList{QStringLiteral("doi"), QStringLiteral("keywords")};
}

// Starts from the standard list and appends only names it does not hold yet, so the type's own
// fields come first and no field is added twice.
QStringList completeFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName)
{
    QStringList fields = standardFieldsForBibTeXType(type, notesFieldName);
    if (fields.isEmpty())
        return fields;
    for (const char* field : {"address", "publisher"}) {
        if (!fields.contains(QLatin1String(field)))
            fields.append(QString::fromLatin1(field));
    }
    // The rows electronic, webpage, www and url, whose standard lists already name url.
    const bool listsURL = type == 6 || type == 18 || type == 19 || type == 20;
    for (const char* field : {"affiliation", "keywords", "doi", "pmid", "pmcid", "isbn", "issn", "language", "read",
             "rating", "date-added", "date-modified", "abstract", "url", "local-url", "file", "uri"}) {
        if (!(listsURL && QLatin1String(field) == QLatin1String("url")) && !fields.contains(QLatin1String(field)))
            fields.append(QString::fromLatin1(field));
    }
    // A complete record carries what the record holds beyond its type's list,
    // or reading it back loses it: editors, volume, number, pages, series and
    // edition of any type; the journal's short title beside its full one; a
    // day, a date range or a state of publication (biblatex's date and
    // pubstate); a magazine or newspaper article's kind (biblatex's
    // entrysubtype). A chapter's number is its chapter, a preprint's volume its
    // class: those stay written once.
    for (const char* field : {"editor", "volume", "number", "pages", "series", "edition", "shortjournal", "date",
             "pubstate", "entrysubtype"}) {
        const QLatin1String name(field);
        // valueForPublication gives number and chapter the same value, and volume and eprintclass
        // too. Row 8 (inbook) lists chapter and so gets no number; row 7 lists eprintclass and
        // gets no volume. A short title is added only to rows 0, 4 and 7, which have a journal.
        if ((name == QLatin1String("number") && fields.contains(QLatin1String("chapter")))
            || (name == QLatin1String("volume") && fields.contains(QLatin1String("eprintclass")))
            || (name == QLatin1String("shortjournal") && !fields.contains(QLatin1String("journal"))))
            continue;
        if (!fields.contains(name))
            fields.append(name);
    }
    return fields;
}

QStringList fieldsForRecordType(ZRBibTeXType type, qint64 recordType, const QString& notesFieldName)
{
    switch (recordType) {
    case ZRBibTeXRecordTypeMinimal:
        return minimumFieldsForBibTeXType(type, notesFieldName);
    case ZRBibTeXRecordTypeStandard:
        return standardFieldsForBibTeXType(type, notesFieldName);
    case ZRBibTeXRecordTypeComplete:
        return completeFieldsForBibTeXType(type, notesFieldName);
    default:
        return {};
    }
}

// Returns a row of typeTable. A subtype that matches no test ends as 0, article; 401 and 402 do
// so, and valueForPublication relies on it to write their entrysubtype.
ZRBibTeXType bibTeXTypeForSubtype(qint64 subtype, bool hasTitle, bool isMastersThesis, bool hasContainer)
{
    const auto in = [subtype](std::initializer_list<qint64> values) {
        return std::find(values.begin(), values.end(), subtype) != values.end();
    };
    // Row 9 is incollection, row 8 inbook.
    if (subtype == -1010 || subtype == -1000)
        return hasTitle ? 9 : 8;
    if (subtype == -300 || subtype == 403)
        return 18;
    if (subtype >= -205 && subtype <= -200)
        return 5;
    if (in({-110, -102, -101, -100}))
        return 13;
    if (in({0, 20, 30, 40}))
        return 2;
    if (subtype == 1)
        return 3;
    if (subtype == 10)
        return isMastersThesis ? 12 : 14;
    if (in({99, 410, 799}))
        return 21;
    // The gaps in these ranges are taken by the next two tests: 320 to 323 and 331 become
    // electronic, while 313 to 315 and 319 become a conference row.
    if ((subtype >= 300 && subtype <= 303) || (subtype >= 310 && subtype <= 312) || (subtype >= 316 && subtype <= 318)
        || (subtype >= 324 && subtype <= 330) || subtype == 344 || subtype == 345)
        return 16;
    if ((subtype >= 320 && subtype <= 323) || subtype == 331 || subtype == 340)
        return 6;
    if (in({313, 314, 315, 319, 350, 420}))
        return hasContainer ? 10 : 17;
    if (subtype == 415)
        return 7;
    if (subtype == 500)
        return 22;
    if (in({700, 701, 702}))
        return 1;
    if (subtype == 710)
        return 11;
    if (in({703, 704, 723, 750}) || (subtype >= 711 && subtype <= 720))
        return 16;
    return 0;
}

// A month is recognised by the macro inside it, whatever the case: "March" contains "mar". The
// months are tried in calendar order, so "Mar/Apr" gives mar. A name that contains none of the
// macros, such as "Mai", is returned as TeX text and later written in braces.
QString bibTeXStringForMonth(const QString& month)
{
    for (int i = 0; i < 12; ++i) {
        const QString macro = QString::fromLatin1(ZRMonthMacros[size_t(i)]);
        const QString number = QString::number(i + 1);
        // The padded form is tried for the first nine months only: "03" is March, but "010" is not
        // October.
        if (zr::zr_localizedCaseInsensitiveContainsString(month, macro) || month == number
            || (i < 9 && month == QLatin1Char('0') + number))
            return macro;
    }
    return zr::stringByTeXifyingString(month);
}

bool isMonthMacro(const QString& text)
{
    // The comparison is exact, so "Mar" is no macro and gets braces in fieldLine.
    return std::any_of(ZRMonthMacros.begin(), ZRMonthMacros.end(), [&](const char* macro) { return text == QLatin1String(macro); });
}

// Works as a stack: an opening brace waits in `open` until a closing one takes it off. Closing
// braces that find the stack empty, and opening ones still waiting at the end, have no partner. In
// "a}b{c" these are positions 1 and 3, and the result is "a{\textbraceright}b{\textbraceleft}c".
QString escapingUnbalancedBraces(const QString& text)
{
    std::vector<qsizetype> open;
    std::vector<qsizetype> unbalanced;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('{')) {
            open.push_back(i);
        } else if (text.at(i) == QLatin1Char('}')) {
            if (open.empty())
                unbalanced.push_back(i);
            else
                open.pop_back();
        }
    }
    if (open.empty() && unbalanced.empty())
        return text;
    // Positions from the two lists can interleave, while the copy below moves only forwards, so
    // they must be sorted first.
    unbalanced.insert(unbalanced.end(), open.begin(), open.end());
    std::sort(unbalanced.begin(), unbalanced.end());
    QString escaped;
    // The longer command has 17 characters and replaces one, so 16 more for each brace is enough.
    escaped.reserve(text.size() + qsizetype(unbalanced.size()) * 16);
    qsizetype from = 0;
    for (const qsizetype at : unbalanced) {
        escaped.append(QStringView(text).mid(from, at - from));
        escaped.append(text.at(at) == QLatin1Char('{') ? QLatin1String("{\\textbraceleft}") : QLatin1String("{\\textbraceright}"));
        from = at + 1;
    }
    escaped.append(QStringView(text).mid(from));
    return escaped;
}

QString cuttingValue(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // The last point at or before the limit where every group is closed, no
    // backslash waits for what it escapes, no command name goes on and no
    // surrogate pair is split. BibTeX counts every brace, escaped or not.
    const auto isAsciiLetter = [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); };
    qsizetype cut = 0;
    qsizetype depth = 0;
    bool pendingBackslash = false;
    bool inCommandName = false;
    // Position i is tested as a cut before the character there, so i runs up to the limit itself.
    // That index is valid because the text is longer than the limit. With "ab {cd} ef" and a limit
    // of 5, position 3 passes, 4 and 5 lie inside the group, and the cut is 3.
    for (qsizetype i = 0; i <= limit; ++i) {
        const QChar c = text.at(i);
        if (depth == 0 && !pendingBackslash && !(inCommandName && isAsciiLetter(c)) && !c.isLowSurrogate())
            cut = i;
        if (i == limit)
            break;
        // A letter after a backslash starts a command name, which goes on to the first non-letter.
        // Any other character, as in "\&", completes the command by itself.
        if (pendingBackslash) {
            pendingBackslash = false;
            inCommandName = isAsciiLetter(c);
        } else if (c == QLatin1Char('\\')) {
            pendingBackslash = true;
            inCommandName = false;
        } else if (inCommandName && !isAsciiLetter(c)) {
            inCommandName = false;
        }
        // Outside the chain above, so that a brace after a backslash changes the depth too.
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && depth > 0)
            --depth;
    }
    return zr::stringByTrimmingToLength(text, cut);
}

QString fieldLine(const QString& name, const QString& value, qint64 recordType)
{
    // Balancing comes before cutting: cuttingValue looks for points where every group is closed,
    // which an unpaired opening brace would rule out for the rest of the text. The limit therefore
    // applies to the text with its brace commands in it.
    QString text = escapingUnbalancedBraces(value);
    if (recordType != ZRBibTeXRecordTypeComplete)
        text = cuttingValue(text, ZRBibTeXValueLimit);
    if (name == QLatin1String("uri"))
        return name + QLatin1String(" = {\\url{") + text + QLatin1String("}},\n");
    // A month macro stays bare so BibTeX styles can name it; anything else
    // bare would be read as an undefined macro.
    if (name == QLatin1String("month") && isMonthMacro(text))
        return name + QLatin1String(" = ") + text + QLatin1String(",\n");
    return name + QLatin1String(" = {") + text + QLatin1String("},\n");
}

QString entryText(ZRBibTeXType type, const QString& citekey, const QList<ZRBibTeXField>& fields, qint64 recordType)
{
    QString text = QLatin1Char('@') + entryTypeForBibTeXType(type) + QLatin1Char('{') + citekey + QLatin1String(",\n");
    bool written = false;
    for (const ZRBibTeXField& field : fields) {
        if (!field.value.isEmpty()) {
            text.append(fieldLine(field.name, field.value, recordType));
            written = true;
        }
    }
    // An entry needs one field to be read: readers refuse "@misc{key}" and
    // "@misc{key,}", and some then lose the entry after it too.
    if (!written)
        text.append((fields.isEmpty() ? QStringLiteral("title") : fields.first().name) + QLatin1String(" = {},\n"));
    // Each field line ends with a comma and a line feed, so the second character from the end is
    // the last comma: "year = {2001},\n" becomes "year = {2001}\n".
    text.remove(text.size() - 2, 1);
    return text + QLatin1String("}\n\n");
}

QString headerForDate(const QDateTime& date)
{
    // QString::arg has no escape for the per cent sign, so both signs of "%%" reach the file,
    // where they open a comment line.
    return QStringLiteral("%% Created using Tomely on %1.\n%% %2\n\n").arg(zr::dateStamp(date), ZRProductWebAddress);
}

} // namespace ZRBibTeXWriter
