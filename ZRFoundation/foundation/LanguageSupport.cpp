#include "ZRFoundation/foundation/LanguageSupport.h"

#include "ZRFoundation/foundation/Conversions.h"

#include <QHash>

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

namespace {

// ICU's English name of the code, or the legacy name; the text itself when
// neither names it.
QString namedLanguage(const QString& text, const QString& code)
{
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

} // namespace

QString standardizedLanguage(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return text;
    // Answers name the same few languages on every record, and asking ICU
    // for a name costs more than reading the rest of a record; a thread keeps
    // the names of short texts it was given, a bounded number.
    if (text.size() > 64)
        return namedLanguage(text, code);
    thread_local QHash<QString, QString> names;
    if (const auto found = names.constFind(text); found != names.constEnd())
        return found.value();
    const QString name = namedLanguage(text, code);
    if (names.size() >= 256)
        names.clear();
    names.insert(text, name);
    return name;
}

namespace {

// The ISO 639 language table: the English name of every two-letter code ICU
// knows (its canonical lower-case form) to the code. Built once.
const QHash<QString, QString>& isoLanguageCodesByName()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> names;
        for (const char* const* code = uloc_getISOLanguages(); code && *code; ++code) {
            if (std::char_traits<char>::length(*code) != 2)
                continue;
            UChar name[160];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = uloc_getDisplayLanguage(*code, "en_US", name, 160, &status);
            if (!U_SUCCESS(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length >= 160)
                continue;
            const QString key
                = canonicalStringValueLowerCase(QString(reinterpret_cast<const QChar*>(name), length), true);
            if (!key.isEmpty() && !names.contains(key))
                names.insert(key, QString::fromLatin1(*code));
        }
        return names;
    }();
    return table;
}

} // namespace

QString isoLanguageCode(const QString& text)
{
    const QString canonical = canonicalStringValueLowerCase(text, true).trimmed();
    if (canonical.size() <= 3)
        return canonical;
    return isoLanguageCodesByName().value(canonical, QStringLiteral("en"));
}

} // namespace zr
