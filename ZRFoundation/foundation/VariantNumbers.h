#pragma once

#include <QVariant>

namespace zr {

// Whether the value holds a number as a property list has one: an integer or
// floating-point type, or a boolean. A text of digits does not count.
bool isNumberValue(const QVariant& value);

} // namespace zr
