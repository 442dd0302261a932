#pragma once

#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Runs fixtures of the public CSL processor test suite through the CSL
// processor. A fixture file holds sections between ">>===== NAME =====>>" and
// "<<===== NAME =====<<" (any number of "=" on either side): MODE ("citation"
// or "bibliography"), RESULT (the expected output in the suite's HTML
// flavour), CSL (the style), INPUT (CSL-JSON items) and optionally
// CITATION-ITEMS, CITATIONS, BIBENTRIES, BIBSECTION and ABBREVIATIONS. In place
// of CSL a fixture may name an installed style in a STYLE section ("apa", or a
// path).
namespace csl::fixtures {

// Debian's citation-style-language-styles package.
inline QString installedStylesFolder()
{
    return QStringLiteral("/usr/share/citation-style-language/styles");
}
// The file of a STYLE section's style: a name in the installed styles folder
// (with or without ".csl"), or a path. A name may end in "@LOCALE"
// ("apa@de-DE"): the installed style with that default locale.
QString installedStylePath(const QString& name);
// The locale of a "NAME@LOCALE" style name ("de-DE"); empty for a plain name
// or a path.
QString styleNameLocale(const QString& name);
// The text of a style with its root's default-locale set to `locale` (added
// when the style has none). The text unchanged when it has no style element.
QString styleWithDefaultLocale(const QString& styleText, const QString& locale);
// The text of a STYLE section's style, with the default locale a
// "NAME@LOCALE" name asks for; none when the file cannot be read.
std::optional<QString> installedStyleText(const QString& name);

struct Fixture {
    QString name;
    // Section name -> text; a section written twice keeps its last text.
    QHash<QString, QString> sections;
    QString section(const QString& name) const { return sections.value(name); }
    bool has(const QString& name) const { return sections.contains(name); }
};

// Reads a fixture file (a leading byte-order mark is skipped). None, with the
// reason, when the file cannot be read.
std::optional<Fixture> readFixture(const QString& path, QString* error);
// The sections of a fixture text.
QHash<QString, QString> parseSections(const QString& text);

// Styled text in the suite's HTML flavour: <i>, <b>, <sup>, <sub>, spans for
// small caps and underline, "&", "<" and ">" as numeric references.
QString suiteHTML(const ZRMutableStyledString& text);

struct Outcome {
    enum Kind { Pass, Fail, Error };
    Kind kind = Error;
    // The error's reason.
    QString reason;
    QString expected;
    QString rendered;
};

// A fixture's text without the blanks and line breaks around it (a no-break
// space is text and stays).
QString trimmedOutput(const QString& text);
// Renders a fixture as the suite shows its output (trimmed); none, with the
// reason, when it cannot be rendered.
std::optional<QString> renderFixture(const Fixture& fixture, QString* error);
// Renders a fixture and compares it with its RESULT (both trimmed).
Outcome runFixture(const Fixture& fixture);

// The expected-failures list: one fixture a line, "name | category | reason";
// "#" starts a comment. Name -> "category: reason".
QMap<QString, QString> readExpectedFailures(const QString& path, QString* error);

struct Summary {
    int passed = 0;
    int failed = 0;
    // Fixtures that failed without being listed, and listed ones that passed.
    QStringList unexpectedFailures;
    QStringList unexpectedPasses;
};

// Runs every "*.txt" fixture of the folder in name order, writing one line per
// fixture ("PASS name", "FAIL name", "ERROR name: reason"; with `verbose` a
// failure also shows both texts), then, when a list of expected failures is
// given, a line per unexpected outcome, and last "N passed, M failed".
Summary runFolder(const QString& folder, const std::optional<QMap<QString, QString>>& expectedFailures, bool verbose,
    const std::function<void(const QString&)>& writeLine);

} // namespace csl::fixtures
