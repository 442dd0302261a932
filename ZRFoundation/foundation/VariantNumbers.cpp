/*
 * Tells number variants by their stored type id alone and converts nothing, so the text "12" and
 * an invalid variant both give false.
 */
#include "ZRFoundation/foundation/VariantNumbers.h"

namespace zr {

bool isNumberValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace zr
