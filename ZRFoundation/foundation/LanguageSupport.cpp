#include "ZRFoundation/foundation/LanguageSupport.h"

#include <unicode/uloc.h>

namespace zr {

namespace {

QString legacyLanguage(const QString& code)
{
    const QString lower = code.toLower();
    if (lower == QLatin1String("ger"))
        return QStringLiteral("German");
    if (lower == QLatin1String("dut"))
        return QStringLiteral("Dutch");
    if (lower == QLatin1String("chi"))
        return QStringLiteral("Chinese");
    return {};
}

} // namespace

QString standardizedLanguage(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return text;

    const QByteArray localeId = code.toUtf8();
    UChar name[160];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(localeId.constData(), "en_US", name, 160, &status);
    // ICU answers the code itself, with a "default" warning, when it has no
    // name for it.
    const bool named = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING && length > 0 && length < 160;
    if (named) {
        const QString display = QString(reinterpret_cast<const QChar*>(name), length);
        if (!display.contains(QLatin1String("unknown"), Qt::CaseInsensitive)
            && display.compare(code, Qt::CaseInsensitive) != 0)
            return display;
    }
    const QString legacy = legacyLanguage(code);
    return legacy.isEmpty() ? text : legacy;
}

} // namespace zr
