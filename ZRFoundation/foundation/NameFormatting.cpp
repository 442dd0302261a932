/*
 * Builds the display forms of a name from its components. The forms are lists of keys and
 * separators handed to one joining function, while the initials are cut from the middle names or
 * the joined prenames. Formats that name an initials key wrap the lookup first, so that the joiner
 * can ask for initials like any stored component. The overloads for maps turn the map into a
 * lookup and call the same code.
 */
#include "ZRFoundation/foundation/NameFormatting.h"

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/StringExtensions.h"

namespace zr {

namespace {

const QString middleInitialsKey = QStringLiteral("middleInitialsString");
const QString prenameInitialsKey = QStringLiteral("prenameInitialsString");
const QString space = QStringLiteral(" ");

bool endsWithApostrophe(const QString& text)
{
    return text.endsWith(QLatin1Char('\'')) || text.endsWith(QChar(0x2019));
}

QString initials(const QString& words, const QString& separator)
{
    QStringList letters;
    // Words are cut at blanks only, so "Jean-Paul" is one word and gives one letter. Empty parts
    // are skipped, so repeated blanks add nothing.
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString letter = capitalizedFirstLetter(word);
        // The bullet stands for a word that yields no initial.
        if (letter != QStringLiteral("•"))
            letters.append(letter);
    }
    return letters.join(separator);
}

// Answers the computed initials to a format that names them, unless the
// lookup has its own value.
NameValueLookup withInitials(const NameValueLookup& name)
{
    // The lookup is captured by value, so the wrapper may outlive the argument. The initials are
    // computed from the inner lookup, not from the wrapper.
    return [name](const QString& key) {
        const QVariant value = name(key);
        // A valid but empty value also counts as the lookup's own and suppresses the computed
        // initials.
        if (value.isValid())
            return value;
        if (key == middleInitialsKey)
            return QVariant(middleInitialsString(name));
        if (key == prenameInitialsKey)
            return QVariant(prenameInitialsString(name));
        return value;
    };
}

} // namespace

QString stringWithNameComponentsAndSeparators(
    const NameValueLookup& name, std::initializer_list<QString> keysAndSeparators)
{
    QString text;
    // Points into the initializer list, whose elements live until the call returns.
    const QString* separator = nullptr;
    bool expectKey = true;
    for (const QString& item : keysAndSeparators) {
        if (!expectKey) {
            // Each separator replaces the one before it, so only the separator directly before a
            // present key is used. With first name "Jan", no middle names or dropping particle,
            // then "van" and "Berg", the result is "Jan van Berg" with single blanks.
            separator = &item;
            expectKey = true;
            continue;
        }
        // Set before the value is examined, so keys and separators keep alternating even when a
        // component is skipped.
        expectKey = false;
        const QVariant value = name(item);
        if (!hasContent(value))
            continue;
        const QString valueText = value.toString();
        if (valueText.isEmpty())
            continue;
        // The test on the text keeps a separator from leading the result: without particles,
        // "Berg" starts the surname with no blank before it.
        if (separator && !separator->isEmpty() && !text.isEmpty()) {
            if (*separator == ZRConditionalSpaceMarker) {
                if (!endsWithApostrophe(text))
                    text += QLatin1Char(' ');
            } else {
                text += *separator;
            }
        }
        text += valueText;
    }
    return text;
}

QString stringWithNameComponentsAndSeparators(const QVariantMap& name, std::initializer_list<QString> keysAndSeparators)
{
    return stringWithNameComponentsAndSeparators(nameValueLookup(name), keysAndSeparators);
}

QString prenameString(const NameValueLookup& name)
{
    return stringWithNameComponentsAndSeparators(name, {ZRFirstNameKey, space, ZRMiddleNamesKey});
}

QString surnameString(const NameValueLookup& name)
{
    return stringWithNameComponentsAndSeparators(name,
        {ZRDroppingParticleKey, space, ZRNonDroppingParticleKey, ZRConditionalSpaceMarker, ZRLastNameKey, space,
            ZRSuffixKey});
}

QString fullNameString(const NameValueLookup& name)
{
    return stringWithNameComponentsAndSeparators(name,
        {ZRFirstNameKey, space, ZRMiddleNamesKey, space, ZRDroppingParticleKey, space, ZRNonDroppingParticleKey,
            ZRConditionalSpaceMarker, ZRLastNameKey, space, ZRSuffixKey});
}

QString standardNameString(const NameValueLookup& name)
{
    return stringWithNameComponentsAndSeparators(name,
        {ZRDroppingParticleKey, space, ZRNonDroppingParticleKey, ZRConditionalSpaceMarker, ZRLastNameKey, space,
            ZRSuffixKey, QStringLiteral(", "), ZRFirstNameKey, space, ZRMiddleNamesKey});
}

QString middleInitialsString(const NameValueLookup& name)
{
    // Absent middle names become an empty text here, which has no words and so gives empty
    // initials.
    return initials(name(ZRMiddleNamesKey).toString(), QString());
}

QString prenameInitialsString(const NameValueLookup& name)
{
    // Joining first makes both components one run of words: "John" and "Ronald Reuel" give "JRR".
    return initials(prenameString(name), QString());
}

QString spacedMiddleInitialsString(const NameValueLookup& name)
{
    return initials(name(ZRMiddleNamesKey).toString(), space);
}

QString spacedPrenameInitialsString(const NameValueLookup& name)
{
    return initials(prenameString(name), space);
}

QString nameInitialsString(const NameValueLookup& name)
{
    return spacedPrenameInitialsString(name);
}

QString nameStringInFormat(const NameValueLookup& name, int format)
{
    switch (format) {
    case 1:
        // Without middle names the computed initials are empty and the joiner skips them, so
        // "John" and "Tolkien" give "John Tolkien" with one blank.
        return stringWithNameComponentsAndSeparators(withInitials(name),
            {ZRFirstNameKey, space, middleInitialsKey, space, ZRDroppingParticleKey, space, ZRNonDroppingParticleKey,
                ZRConditionalSpaceMarker, ZRLastNameKey, space, ZRSuffixKey});
    case 2:
        return stringWithNameComponentsAndSeparators(withInitials(name),
            {prenameInitialsKey, space, ZRDroppingParticleKey, space, ZRNonDroppingParticleKey,
                ZRConditionalSpaceMarker, ZRLastNameKey, space, ZRSuffixKey});
    case 3:
        return standardNameString(name);
    case 4:
        return stringWithNameComponentsAndSeparators(withInitials(name),
            {ZRDroppingParticleKey, space, ZRNonDroppingParticleKey, ZRConditionalSpaceMarker, ZRLastNameKey, space,
                ZRSuffixKey, QStringLiteral(", "), ZRFirstNameKey, space, middleInitialsKey});
    case 5:
        return nameInitialsString(name);
    case 6:
        return surnameString(name);
    // Zero, negative and unknown numbers all end here.
    default:
        return fullNameString(name);
    }
}

// The inner call passes a NameValueLookup, so overload resolution picks the lookup version of the
// same name and the map version does not call itself.
#define ZR_NAME_MAP_OVERLOAD(function)                                                                                 \
    QString function(const QVariantMap& name)                                                                          \
    {                                                                                                                  \
        return function(nameValueLookup(name));                                                                        \
    }

ZR_NAME_MAP_OVERLOAD(prenameString)
ZR_NAME_MAP_OVERLOAD(surnameString)
ZR_NAME_MAP_OVERLOAD(fullNameString)
ZR_NAME_MAP_OVERLOAD(standardNameString)
ZR_NAME_MAP_OVERLOAD(middleInitialsString)
ZR_NAME_MAP_OVERLOAD(prenameInitialsString)
ZR_NAME_MAP_OVERLOAD(spacedMiddleInitialsString)
ZR_NAME_MAP_OVERLOAD(spacedPrenameInitialsString)
ZR_NAME_MAP_OVERLOAD(nameInitialsString)

#undef ZR_NAME_MAP_OVERLOAD

QString nameStringInFormat(const QVariantMap& name, int format)
{
    return nameStringInFormat(nameValueLookup(name), format);
}

} // namespace zr
