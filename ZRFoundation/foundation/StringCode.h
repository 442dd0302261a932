#pragma once

#include "ZRFoundation/foundation/NameComponents.h"

#include <QString>
#include <QVariantMap>

// The name string code: a compact, parseable text form of an author name,
// "[n] value " for each component with content in the order of
// nameComponentKeys() (n counted from 1). Jan van Berg reads
// "[1] Berg [3] van [4] Jan ".
namespace zr {

// The code of a name; empty when no component has content.
QString stringCodeWithName(const QVariantMap& name);
QString stringCodeWithName(const NameValueLookup& name);

// Reads a code back into a name map. Text without content gives an empty map.
// Nothing is skipped silently: before each component any text up to the next
// "[" is ignored, then "[", an integer n from 1 to 6, "]" and one space are
// required, and the value runs up to the next "[" or the end, less one trailing
// space. A value cannot contain "[". The first fault stops the reading, logs
// what was wrong and the whole code at error level, and the components read so
// far are answered.
QVariantMap parsedNameFromStringCode(const QString& code);

} // namespace zr
