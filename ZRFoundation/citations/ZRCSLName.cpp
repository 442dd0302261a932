/*
 * Turns a name source into comparable keys and derives initials from given names. The factory
 * reads the name parts once and stores a surname key and a list of given-name words; the hash and
 * both comparisons work on these, and only the suffix is fetched from the source again. The
 * comparisons differ in strictness: one lets an initial stand for a full word, the other wants
 * identical words. The initials rule is separate from all this, a static function of the text and
 * options passed in.
 */
#include "ZRFoundation/citations/ZRCSLName.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"

namespace {

// Counts the plain hyphen and the dashes U+2010 to U+2014 alike, so a compound given name is
// recognised whichever of them it was typed with.
bool isHyphen(QChar c)
{
    switch (c.unicode()) {
    case 0x002D:
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
        return true;
    default:
        return false;
    }
}

bool containsHyphen(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), isHyphen);
}

// The word must not be empty, since front() is read; both callers skip empty words first. A
// character outside the basic plane takes two UTF-16 units, and cutting after one would leave half
// a character.
QString upperFirstCharacter(const QString& word)
{
    const qsizetype width = word.front().isHighSurrogate() && word.size() > 1 ? 2 : 1;
    return word.left(width).toUpper();
}

// A null source and a part the source lacks both give a null string, so callers need only test for
// content.
QString textValue(const std::shared_ptr<const ZRCSLNameSource>& source, const QString& key)
{
    if (!source)
        return {};
    const QVariant value = source->valueForCSLNameKey(key);
    return value.isValid() ? value.toString() : QString();
}

} // namespace

std::shared_ptr<ZRCSLName> ZRCSLName::nameWithNameSource(
    std::shared_ptr<const ZRCSLNameSource> nameSource, ZRCSLCitationItem* citationItem)
{
    auto name = std::make_shared<ZRCSLName>();
    name->m_citationItem = citationItem;
    if (nameSource)
        name->m_nameIdentifier = nameSource->nameIdentifier();

    const QString given = textValue(nameSource, CSLNameGivenKey);
    if (!given.isEmpty()) {
        const QString key = zr::canonicalStringValue(given);
        // Splitting an empty key would give a list with one empty word; the check leaves the list
        // empty instead.
        if (!key.isEmpty())
            name->m_prenames = key.split(u' ');
    }

    // The particles stay distinguishable from the family name in this key: family "Berg" with
    // non-dropping "van" gives a different key from family "van Berg", so those two spellings do
    // not match by surname.
    QString surname;
    const QString dropping = textValue(nameSource, CSLNameDroppingParticleKey);
    const QString nonDropping = textValue(nameSource, CSLNameNonDroppingParticleKey);
    const QString family = textValue(nameSource, CSLNameFamilyKey);
    if (zr::hasContent(dropping))
        surname = dropping;
    if (zr::hasContent(nonDropping)) {
        if (!surname.isEmpty())
            surname += u' ';
        surname += nonDropping + u' ';
    }
    if (zr::hasContent(family)) {
        if (!surname.isEmpty())
            surname += QLatin1String(", ");
        surname += family;
    }
    name->m_surname = surname;
    // Moved only now, because the reads above still need the pointer.
    name->m_nameSource = std::move(nameSource);
    return name;
}

QString ZRCSLName::initialsWithGivenName(
    const QString& givenName, const QString& suffix, bool hyphen, bool initializeFirstName)
{
    QString given = givenName;
    if (containsHyphen(given)) {
        // Drops a period standing before a hyphen, so "J.-P." becomes "J-P." and the compound is
        // not torn apart at its first period. Running backwards keeps the positions still to be
        // visited valid while the text shrinks.
        for (qsizetype i = given.size() - 2; i >= 0; --i) {
            if (given.at(i) == u'.' && isHyphen(given.at(i + 1)))
                given.replace(i, 2, QStringLiteral("-"));
        }
    }
    const QString suffixText = suffix.isNull() ? QStringLiteral("") : suffix;
    const QString trimmedSuffix = suffixText.trimmed();
    // Given names that are not to be initialised stay as they are written
    // ("Ana María"); only what is already an initial, a single letter or a
    // word written with a period ("M.E", "Ph."), takes the style's form.
    if (!initializeFirstName) {
        QString result = QStringLiteral("");
        qsizetype start = 0;
        // Runs one step past the end so that the last word is handled even without a space or
        // period after it.
        for (qsizetype i = 0; i <= given.size(); ++i) {
            const bool period = i < given.size() && given.at(i) == u'.';
            if (i < given.size() && !period && given.at(i) != u' ')
                continue;
            const QString word = given.mid(start, i - start);
            start = i + 1;
            // The space after a period ends an empty word, as in "M. E".
            if (word.isEmpty())
                continue;
            QStringList parts;
            qsizetype partStart = 0;
            for (qsizetype j = 0; j <= word.size(); ++j) {
                if (j == word.size() || isHyphen(word.at(j))) {
                    parts.append(word.mid(partStart, j - partStart));
                    partStart = j + 1;
                }
            }
            const bool initials = std::all_of(parts.cbegin(), parts.cend(), [](const QString& part) {
                return part.size() == 1 && part.front().isLetter();
            });
            // With the suffix ". ", "M.E" gives "M. E. " and "J-P" with hyphen gives "J.-P. ",
            // while "Jean-Paul" has longer parts and no period and is only followed by a space.
            if (period || initials)
                result += (parts.size() > 1 ? parts.join(hyphen ? trimmedSuffix + u'-' : suffixText)
                                            : word) + suffixText;
            else
                result += word + u' ';
        }
        return result;
    }
    // Words end at a space or a period; a word of several letters its writer
    // ended with a period is an abbreviation already ("Ph.", "Ts.") and keeps
    // its letters.
    QStringList words;
    QList<bool> abbreviated;
    if (!given.isNull()) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= given.size(); ++i) {
            if (i < given.size() && given.at(i) != u'.' && given.at(i) != u' ')
                continue;
            words.append(given.mid(start, i - start));
            // Remembers which words ended at a period, because the period itself is not kept in
            // the word.
            abbreviated.append(i < given.size() && given.at(i) == u'.');
            start = i + 1;
        }
    }

    QString result = QStringLiteral("");
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // Single letters and hyphenated words are left to the branches below even when a period
        // ended them; so "Ph." keeps both letters, but "j." still becomes a capital.
        if (abbreviated.at(i) && word.size() > 1 && !containsHyphen(word)
            && std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter(); })) {
            result += word + suffixText;
        } else if (word == QLatin1String("de")) {
            // The space a suffix may have left is trimmed first, so "Maria de Lourdes" gives "M.
            // de L." with the suffix "." and no double space with ". ".
            result = result.trimmed() + QStringLiteral(" de ");
        } else if (word.isEmpty()) {
            continue;
        } else if (!containsHyphen(word)) {
            // A name that opens with two capitals before small letters
            // ("TSerendorjiin") writes its first sound with two letters, and
            // so does its initial ("Ts.").
            if (word.size() > 2 && word.at(0).isUpper() && word.at(1).isUpper() && word.at(2).isLower())
                result += word.left(1) + word.at(1).toLower() + suffixText;
            else
                result += upperFirstCharacter(word) + suffixText;
        } else {
            // Set once a part has been written, so separators go only between non-empty parts:
            // "-Paul" gives one initial without a leading hyphen, and a word of hyphens alone adds
            // nothing, not even the suffix.
            bool appended = false;
            qsizetype partStart = 0;
            for (qsizetype j = 0; j <= word.size(); ++j) {
                if (j < word.size() && !isHyphen(word.at(j)))
                    continue;
                const QString part = word.mid(partStart, j - partStart);
                partStart = j + 1;
                if (part.isEmpty())
                    continue;
                // With the hyphen the parts join as "J.-P."; without it each
                // initial takes the whole suffix ("J.P.", "J P").
                if (appended)
                    result += hyphen ? trimmedSuffix + u'-' : suffixText;
                result += upperFirstCharacter(part);
                appended = true;
            }
            if (appended)
                result += suffixText;
        }
    }
    return result;
}

bool ZRCSLName::isEqualToCSLName(const ZRCSLName& other) const
{
    // Unknown identifiers are empty and must not match each other. Differing identifiers do not
    // decide against a match; the name parts are compared next.
    if (!m_nameIdentifier.isEmpty() && m_nameIdentifier == other.m_nameIdentifier)
        return true;
    if (hash() != other.hash() || m_surname != other.m_surname)
        return false;
    // Only positions both names have are compared, so "John" agrees with "John Paul", and a name
    // without given names agrees with any of the same surname key. Agreement does not carry over:
    // "J" agrees with both "John" and "Jane", which differ from each other.
    const qsizetype count = std::min(m_prenames.size(), other.m_prenames.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString& word = m_prenames.at(i);
        const QString& otherWord = other.m_prenames.at(i);
        if (word.isEmpty() || otherWord.isEmpty())
            return true;
        // Two full words must be identical; if either is a single letter, the first letters
        // decide.
        if (word.size() > 1 && otherWord.size() > 1) {
            if (word != otherWord)
                return false;
        } else if (word.front() != otherWord.front()) {
            return false;
        }
    }
    return true;
}

bool ZRCSLName::isSamePersonForDisambiguation(const ZRCSLName& other) const
{
    if (!m_nameIdentifier.isEmpty() && m_nameIdentifier == other.m_nameIdentifier)
        return true;
    // The word lists must also have the same length here, so "John" and "John Paul" are told
    // apart.
    if (m_surname != other.m_surname || m_prenames != other.m_prenames)
        return false;
    // The suffix is read only for names alike in all else, and is mostly the
    // same text (none at all) on both: only different texts are compared in
    // their canonical forms.
    const QString suffix = textValue(m_nameSource, CSLNameSuffixKey);
    const QString otherSuffix = textValue(other.m_nameSource, CSLNameSuffixKey);
    return suffix == otherSuffix || zr::canonicalStringValue(suffix) == zr::canonicalStringValue(otherSuffix);
}

size_t ZRCSLName::hash() const
{
    // Given names are left out because names such as "J" and "John" can compare equal and must
    // then hash alike.
    return qHash(m_surname);
}

std::shared_ptr<ZRCSLName> ZRCSLName::copy() const
{
    // Source and item are shared with the original, not cloned. A field not assigned below starts
    // at its default, so a new member that should survive copying has to be added here.
    auto name = std::make_shared<ZRCSLName>();
    name->m_nameSource = m_nameSource;
    name->m_citationItem = m_citationItem;
    name->m_nameIdentifier = m_nameIdentifier;
    name->m_surname = m_surname;
    name->m_prenames = m_prenames;
    return name;
}

QString ZRCSLName::description() const
{
    // Both values go in through one arg() call, so a "%1" inside the identifier is not taken for a
    // placeholder.
    return QStringLiteral("<ZRCSLName: %1> '%2'")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), m_nameIdentifier);
}
