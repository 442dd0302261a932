#pragma once

#include "ZRFoundation/foundation/NameComponents.h"

#include <QString>
#include <QVariantMap>

#include <initializer_list>

// As a separator, appends one blank unless the text so far ends with an
// apostrophe (' or ’), so that an elided particle joins its name: "d'" and
// "Alembert" give "d'Alembert", "van" and "Berg" give "van Berg".
inline const QString ZRConditionalSpaceMarker = QStringLiteral("ZR_CONDITIONAL_SPACE_MARKER");

// Display forms of an author name. Every function takes a name map or anything
// that answers the name component keys by key (NameValueLookup); the lookup
// also gets asked for "middleInitialsString" and "prenameInitialsString" when a
// format names them, and a lookup that answers nothing for them gets the
// values computed here.
namespace zr {

// Joins name components: `keysAndSeparators` is a key, then alternately a
// separator and a key. For each key whose value has content the value is
// appended; the separator before it only when that separator has content and
// the text so far has content. ZRConditionalSpaceMarker appends one blank unless
// the text so far ends with an apostrophe. An empty list gives the empty text.
QString stringWithNameComponentsAndSeparators(
    const NameValueLookup& name, std::initializer_list<QString> keysAndSeparators);
QString stringWithNameComponentsAndSeparators(
    const QVariantMap& name, std::initializer_list<QString> keysAndSeparators);

// firstName middleNames
QString prenameString(const NameValueLookup& name);
QString prenameString(const QVariantMap& name);
// droppingParticle nonDroppingParticle lastName suffix ("van Berg", "d'Alembert")
QString surnameString(const NameValueLookup& name);
QString surnameString(const QVariantMap& name);
// firstName middleNames droppingParticle nonDroppingParticle lastName suffix
QString fullNameString(const NameValueLookup& name);
QString fullNameString(const QVariantMap& name);
// droppingParticle nonDroppingParticle lastName suffix, firstName middleNames
// ("van Berg, Jan"; "King Jr., Martin Luther")
QString standardNameString(const NameValueLookup& name);
QString standardNameString(const QVariantMap& name);

// Initials: the capitalized first letter (capitalizedFirstLetter) of each
// blank-separated word, a word without a letter or digit giving none. Of the
// middle names, or of the first and middle names; joined without blanks
// ("RR", "JRR") or, in the spaced forms, with blanks ("R R", "J R R").
QString middleInitialsString(const NameValueLookup& name);
QString middleInitialsString(const QVariantMap& name);
QString prenameInitialsString(const NameValueLookup& name);
QString prenameInitialsString(const QVariantMap& name);
QString spacedMiddleInitialsString(const NameValueLookup& name);
QString spacedMiddleInitialsString(const QVariantMap& name);
QString spacedPrenameInitialsString(const NameValueLookup& name);
QString spacedPrenameInitialsString(const QVariantMap& name);
// The name's initials on their own (name format 5): the spaced initials of the
// first and middle names.
QString nameInitialsString(const NameValueLookup& name);
QString nameInitialsString(const QVariantMap& name);

// The name in one of the numbered display formats:
// 0 (and any unknown number) full name            John Ronald Reuel Tolkien
// 1 first name, middle initials, surname          John RR Tolkien
// 2 initials of the first names, surname          JRR Tolkien
// 3 standard name                                 Tolkien, John Ronald Reuel
// 4 surname, first name and middle initials       Tolkien, John RR
// 5 initials                                      J R R
// 6 surname                                       Tolkien
QString nameStringInFormat(const NameValueLookup& name, int format);
QString nameStringInFormat(const QVariantMap& name, int format);

} // namespace zr
