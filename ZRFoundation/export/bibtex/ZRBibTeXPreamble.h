#pragma once

#include <QString>
#include <QStringList>

class ZRLibraryMetadataStore;

// A BibTeX file's @preamble defines the macros its entries use; a library
// that dropped it would export entries LaTeX cannot typeset. The preambles of
// the files imported into a library are kept, each once, in its metadata, and
// the library's BibTeX exports begin with them.
namespace ZRBibTeXPreamble {

// The metadata key; its value is the kept preambles, one a line.
inline const QString metadataKey = QStringLiteral("bibtex_preamble");
// Preambles beyond this many characters in all are not kept (logged).
constexpr qsizetype maximumLength = 64 * 1024;

// Adds each preamble not kept yet (white space aside); false when the store refused it or it
// would pass the limit.
bool keepPreambles(ZRLibraryMetadataStore& store, const QStringList& preambles);
QString keptPreamble(ZRLibraryMetadataStore& store);
// The kept text as an @preamble entry followed by a blank line; empty for none.
QString preambleEntry(const QString& preamble);

} // namespace ZRBibTeXPreamble
