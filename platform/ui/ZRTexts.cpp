/*
 * Looks texts up in a single fixed Qt translation context.
 */
#include "platform/ui/ZRTexts.h"

#include <QCoreApplication>

namespace zr::ui {

QString localized(const char* englishText)
{
    return QCoreApplication::translate("Tomely", englishText);
}

} // namespace zr::ui
