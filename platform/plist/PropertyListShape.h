#pragma once

#include <QByteArray>
#include <QString>

// Checks of a property list's shape made before libplist sees the data. Its
// readers recurse once per level of nesting without a limit (a few hundred
// kilobytes of nested arrays exhaust the stack), and its binary reader expands
// an object once for every reference to it, so a container referenced twice
// from each level of a short chain doubles at every level.
namespace zr::plist {

// Values nested deeper than this are refused; the reading bridge holds to the
// same limit.
inline constexpr int maximumDepth = 512;

// A binary property list whose values nest at most maximumDepth deep and that
// expands to at most `valuesPerByte` values per byte of data. Walks the
// offset table and the references of the containers without recursion;
// answers an empty string when the data passes, else why it does not.
inline constexpr qint64 valuesPerByte = 4;
QString binaryShapeProblem(const QByteArray& data);

// An XML property list whose elements nest at most deep enough for values
// maximumDepth deep inside the <plist> element; empty when it passes.
QString xmlShapeProblem(const QByteArray& data);

} // namespace zr::plist
