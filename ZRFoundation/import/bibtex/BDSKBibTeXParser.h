#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <mutex>

// One problem found while reading BibTeX: the message, the file path the
// parser was given and the line of the entry or field.
struct ZRBibTeXProblem {
    QString message;
    QString file;
    int line = 0;
    bool operator==(const ZRBibTeXProblem&) const = default;
};

// Collects the problems of readings for display; any thread may report.
class ZRBibTeXProblemCollector {
public:
    void reportError(const QString& message, const QString& file, int line);
    QList<ZRBibTeXProblem> problems() const;

private:
    mutable std::mutex m_mutex;
    QList<ZRBibTeXProblem> m_problems;
};

// The file path that stands for text pasted or dragged in rather than read
// from a file.
inline const QString ZRBibTeXPasteDragPath = QStringLiteral("Paste/Drag");

// Turns BibTeX text into one dictionary per entry, in input order: "entrytype"
// (lower case), "citekey" as written, and every field under its lower-case
// name, decoded from TeX ("pdf", "local-url" and "url" as written; "title" and
// "subtitle" as styled-text HTML, left out when that is empty; "author" and
// "editor" as plain text that keeps its grouping braces, which the name
// parser reads; all others as plain text). A comment holding "pdfDirectory:" gives a dictionary with the
// single key "pdfdir"; a preamble one with the single key "preamble", its
// text as written (TeX, macros expanded). String definitions and empty fields are
// valid BibTeX and are passed over quietly; an entry btparse cannot parse, a
// regular entry without type or key, and text that does not fit the encoding
// are reported and make the reading answer error 1, "Unable to parse string
// as BibTeX", together with every entry that was read.
//
// Encodings are named as ICU knows them ("UTF-8", "windows-1252",
// "macintosh", "ISO-8859-1"...).
class BDSKBibTeXParser {
public:
    // Input larger than this is refused whole.
    static constexpr qsizetype ZRMaximumInputSize = qsizetype(512) << 20;

    static QList<QVariantMap> itemsFromString(const QString& text, ZRError* error,
                                              ZRBibTeXProblemCollector* problems = nullptr);
    // A file that cannot be read counts as empty.
    static QList<QVariantMap> itemsFromFilePath(const QString& path, const QString& encoding, ZRError* error,
                                                ZRBibTeXProblemCollector* problems = nullptr);
    static QList<QVariantMap> itemsFromData(const QByteArray& data, const QString& filePath, const QString& encoding,
                                            ZRError* error, ZRBibTeXProblemCollector* problems = nullptr);
};
