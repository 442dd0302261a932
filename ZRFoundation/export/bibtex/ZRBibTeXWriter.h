#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// BibTeX types: an integer 0 to 22 choosing the entry type and its field lists.
using ZRBibTeXType = quint32;

// Record depths: the minimal, standard and complete field lists; any other
// value writes entries without fields.
enum ZRBibTeXRecordType : qint64 {
    ZRBibTeXRecordTypeMinimal = 0,
    ZRBibTeXRecordTypeStandard = 1,
    ZRBibTeXRecordTypeComplete = 2,
};

struct ZRBibTeXField {
    QString name;
    QString value;
};

// The text of BibTeX entries, apart from where the values come from: entry
// types and field lists, month macros, field lines and the file header.
namespace ZRBibTeXWriter {

// Values longer than this are cut, except in complete records.
inline constexpr qsizetype ZRBibTeXValueLimit = 4750;
inline const QString ZRBibTeXDefaultNotesFieldName = QStringLiteral("annote");

// "article", "techreport"...; "article" for any value outside the table.
QString entryTypeForBibTeXType(ZRBibTeXType type);
// The field lists in table order; `notesFieldName` stands where the notes go.
QStringList minimumFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName);
QStringList standardFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName);
QStringList completeFieldsForBibTeXType(ZRBibTeXType type, const QString& notesFieldName);
// The list of a record depth; none for any other depth.
QStringList fieldsForRecordType(ZRBibTeXType type, qint64 recordType, const QString& notesFieldName);

// The BibTeX type of a publication subtype. A chapter is an incollection
// when it has a title of its own; a thesis whose kind is the masters kind is
// a mastersthesis; conference contributions are inproceedings inside a
// container, proceedings otherwise.
ZRBibTeXType bibTeXTypeForSubtype(qint64 subtype, bool hasTitle, bool isMastersThesis, bool hasContainer);

// "jan" to "dec" for a month named or numbered; the text as TeX otherwise.
QString bibTeXStringForMonth(const QString& month);
// Whether the text is one of the twelve month macros.
bool isMonthMacro(const QString& text);

// Unbalanced braces break the rest of a BibTeX file, since BibTeX counts
// every brace, escaped or not: each one without its partner becomes a brace
// command in a group of its own. Balanced groups stay, as they protect case.
QString escapingUnbalancedBraces(const QString& text);
// The value cut to at most `limit` units, at a point where every brace group
// is closed and no command is split, without trailing white space and ended
// with "..."; the value itself when it is not longer.
QString cuttingValue(const QString& text, qsizetype limit);

// One field line: "name = {value},\n"; "uri = {\url{value}},\n"; a month
// macro bare, "month = mar,\n", any other month in braces. Values are cut
// unless the record is complete.
QString fieldLine(const QString& name, const QString& value, qint64 recordType);
// "@type{key,\n", the field lines of the non-empty values, "}\n\n"; the last
// line without its comma.
QString entryText(ZRBibTeXType type, const QString& citekey, const QList<ZRBibTeXField>& fields, qint64 recordType);
// The two comment lines and the empty line that open a file of two or more
// entries.
QString headerForDate(const QDateTime& date);

} // namespace ZRBibTeXWriter
