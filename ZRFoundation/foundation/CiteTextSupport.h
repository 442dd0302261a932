#pragma once

#include "ZRFoundation/foundation/ZRCharacterSet.h"

#include <QString>

// Text helpers the cite-tag readers rely on.
namespace zr {

// Every character except A to Z, a to z and "*": what may not stand in the
// tail of a LaTeX cite command (\citep, \citeauthor*, \Citet ...).
const ZRCharacterSet& bibTeXCiteCommandInvalidCharacterSet();

// The text before the first occurrence of `other`, searched case-insensitively;
// the whole text when `other` does not occur or is null or empty.
QString substringToString(const QString& text, const QString& other);

// Every run of blanks (U+0020) made one blank; tabs and other white space stay.
QString stringByRemovingMultipleSpaces(const QString& text);

} // namespace zr
