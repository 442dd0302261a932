#pragma once

#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QString>

class BDSKConverter;

// Reads TeX-marked text, as BibTeX field values hold it, into Unicode with the
// tables of the TeX character conversion: groups and math spans the table
// knows become their characters, accent commands in any of their spellings
// (\'e, \'{e}, {\'e}, \c c, \'{\i}) their accented letters, letter commands
// (\ss, \o{}) their letters; \emph, \textit, \textbf, \textsc,
// \textsuperscript and \textsubscript become styles; \mbox, \hbox, \textrm
// and \textnormal leave their argument as it is; \&, \%, \$, \#, \_, \{
// and \} lose their backslash; \ldots, ~, ``, '' and a control space become
// their characters; the argument of \noopsort (which only sorts) goes; the
// remaining grouping braces go. Commands it does not know and math spans
// without a table entry stay as written, a command's braced argument with its
// braces ("\pkg{name}"), and a name that would run on into a letter or blank
// once its group's braces are gone ends in "{}" ("{\TeX}book" gives
// "\TeX{}book").
//
// It reads the text once from start to end, keeping its nesting on a stack of
// its own, so time and depth grow only linearly with hostile input.
class ZRTeXConverter {
public:
    // The decoder over the shared TeX character conversion.
    static const ZRTeXConverter& sharedConverter();

    explicit ZRTeXConverter(const BDSKConverter& converter);

    // The text as plain Unicode (styles dropped).
    QString stringByDeTeXifyingString(const QString& text) const;
    // The text as plain Unicode with its grouping braces kept, for the name
    // grammar, where a braced group is one word: "{Llopis Tortosa}" stays.
    QString stringByDeTeXifyingNames(const QString& text) const;
    // The text as styled text.
    ZRMutableStyledString styledStringByDeTeXifyingString(const QString& text) const;

private:
    const BDSKConverter& m_converter;
};

namespace zr {

// Plain Unicode text of a TeX-marked text, through the shared decoder.
QString stringByDeTeXifyingString(const QString& text);
// Names text with its grouping braces kept, through the shared decoder.
QString stringByDeTeXifyingNames(const QString& text);
// The styled-text HTML subset of a TeX-marked text, through the shared decoder.
QString htmlStringByDeTeXifyingString(const QString& text);

// The TeX form of styled text: italic runs as \emph{}, bold runs as
// \textbf{}, superscript and subscript runs in math mode, and all text put
// through the TeX character conversion.
QString TeXString(const ZRMutableStyledString& styled);

} // namespace zr
