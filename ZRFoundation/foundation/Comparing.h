#pragma once

#include <QLocale>
#include <QString>

namespace zr {

// Orders two texts as a file browser orders file names: by the collation rules
// of the locale, runs of digits by their numeric value ("Chapter 2" before
// "Chapter 10"), case ignored, accents still told apart. Answers -1, 0 or 1.
int finderCompare(const QString& text, const QString& other, const QLocale& locale);
// The same in the current locale.
int finderCompare(const QString& text, const QString& other);

} // namespace zr
