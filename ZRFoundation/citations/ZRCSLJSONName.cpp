#include "ZRFoundation/citations/ZRCSLJSONName.h"

#include "ZRFoundation/citations/CSLTextSupport.h"

#include <QStringList>

#include <array>
#include <limits>
#include <stdexcept>

namespace {

bool startsLowercase(const QString& word)
{
    for (const QChar c : word) {
        if (c.isLetter())
            return c.isLower();
    }
    return false;
}

// "van der Berg": the leading lower-case words are a particle that stays with
// the family name. A family name written in double quotes ("\"Van Dyke\"") is
// one name as it stands: the quotes go and nothing is split off.
void splitFamilyParticle(QVariantMap& parts)
{
    const QString family = parts.value(CSLNameFamilyKey).toString();
    if (family.size() >= 2 && family.front() == u'"' && family.back() == u'"') {
        parts.insert(CSLNameFamilyKey, family.mid(1, family.size() - 2));
        return;
    }
    QStringList words = family.split(u' ', Qt::SkipEmptyParts);
    QStringList particle;
    while (words.size() > 1 && startsLowercase(words.first()))
        particle.append(words.takeFirst());
    // "al-Aswany", "d'Alembert": a lower-case particle joined to the name by
    // a hyphen or an apostrophe before a capital.
    if (!words.isEmpty() && startsLowercase(words.first())) {
        const QString& word = words.first();
        for (qsizetype i = 1; i + 1 < word.size(); ++i) {
            const QChar c = word.at(i);
            if ((c == u'-' || c == u'\'' || c == u'\u2019') && word.at(i + 1).isUpper()) {
                particle.append(word.left(i + 1));
                words.first() = word.mid(i + 1);
                break;
            }
        }
    }
    if (particle.isEmpty())
        return;
    parts.insert(CSLNameNonDroppingParticleKey, particle.join(u' '));
    parts.insert(CSLNameFamilyKey, words.join(u' '));
}

// "Ludwig van": trailing lower-case words of the given name are a particle
// that drops with the given name; "John, Jr." carries a suffix.
void splitGivenParticleAndSuffix(QVariantMap& parts)
{
    QString given = parts.value(CSLNameGivenKey).toString();
    const qsizetype comma = given.indexOf(u',');
    if (comma >= 0 && !parts.contains(CSLNameSuffixKey)) {
        // ",!" marks a suffix that keeps its comma in display order; after a
        // plain comma the suffix follows the name with a space.
        QString suffix = given.mid(comma + 1).trimmed();
        if (suffix.startsWith(u'!')) {
            suffix = suffix.mid(1).trimmed();
            if (!parts.contains(CSLNameCommaSuffixKey))
                parts.insert(CSLNameCommaSuffixKey, true);
        }
        given = given.left(comma).trimmed();
        if (!suffix.isEmpty())
            parts.insert(CSLNameSuffixKey, suffix);
    }
    QStringList words = given.split(u' ', Qt::SkipEmptyParts);
    QStringList particle;
    while (words.size() > 1 && startsLowercase(words.last()))
        particle.prepend(words.takeLast());
    if (!particle.isEmpty() && !parts.contains(CSLNameDroppingParticleKey))
        parts.insert(CSLNameDroppingParticleKey, particle.join(u' '));
    else
        words.append(particle);
    parts.insert(CSLNameGivenKey, words.join(u' '));
}

// The keys of the text parts, in the order of ZRCSLJSONName's TextPart.
int textPartOf(const QString& key)
{
    static const std::array<const QString*, 5> keys = {&CSLNameFamilyKey, &CSLNameGivenKey,
        &CSLNameDroppingParticleKey, &CSLNameNonDroppingParticleKey, &CSLNameSuffixKey};
    for (size_t i = 0; i < keys.size(); ++i) {
        if (key == *keys[i])
            return int(i);
    }
    return -1;
}

bool isTrueFlag(const QVariant& value)
{
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

} // namespace

ZRCSLJSONName::ZRCSLJSONName(const QJsonObject& name, int authorNumber, QString identifier)
    : m_authorNumber(authorNumber)
{
    // The parts are read and split in a map, then kept compactly.
    QVariantMap parts;
    for (auto it = name.constBegin(); it != name.constEnd(); ++it) {
        if (it.value().isString() || it.value().isDouble() || it.value().isBool())
            parts.insert(it.key(), it.value().toVariant());
    }
    if (parts.contains(QStringLiteral("literal"))) {
        parts.insert(CSLNameFamilyKey, parts.take(QStringLiteral("literal")));
        parts.insert(CSLNameInstitutionalKey, true);
    } else if (name.value(QStringLiteral("parse-names")).toVariant().toString() != QLatin1String("false")
        && name.value(QStringLiteral("parse-names")).toVariant() != QVariant(false)) {
        if (parts.contains(CSLNameFamilyKey) && !parts.contains(CSLNameNonDroppingParticleKey))
            splitFamilyParticle(parts);
        if (parts.contains(CSLNameGivenKey))
            splitGivenParticleAndSuffix(parts);
    }
    static_assert(TextPartCount <= 8, "one bit per text part");
    std::array<QString, TextPartCount + 1> texts;
    texts[IdentifierSlot] = std::move(identifier);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        const int part = textPartOf(it.key());
        if (part >= 0 && it.value().metaType().id() == QMetaType::QString) {
            texts[size_t(part)] = it.value().toString();
            m_presentTexts |= quint8(1U << part);
        } else if (it.key() == CSLNameCommaSuffixKey && isTrueFlag(it.value())) {
            m_commaSuffix = true;
        } else if (it.key() == CSLNameInstitutionalKey && isTrueFlag(it.value())) {
            m_institutional = true;
        } else if (it.key() != CSLNameAuthorNumberKey) {
            // (The place in the list stands for any number the name gives.)
            m_otherParts.insert(it.key(), it.value());
        }
    }
    qsizetype length = 0;
    for (const QString& text : texts)
        length += text.size();
    // The ends are counted in 32 bits: a name longer than that is no name.
    if (length > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::length_error("name too long");
    m_text.reserve(length);
    for (size_t slot = 0; slot < texts.size(); ++slot) {
        m_text += texts[slot];
        m_ends[slot] = quint32(m_text.size());
    }
    // The same person is named by many items of a library: the same parts
    // give the same text, kept once.
    m_text = zr::csl::sharedText(m_text, zr::csl::SharedTextKind::Name);
}

QString ZRCSLJSONName::textInSlot(size_t slot) const
{
    const quint32 start = slot == 0 ? 0 : m_ends[slot - 1];
    // The whole text, when one part fills it, is shared rather than copied.
    return m_text.mid(start, m_ends[slot] - start);
}

QString ZRCSLJSONName::nameIdentifier() const
{
    const QString identifier = textInSlot(IdentifierSlot);
    return identifier.isEmpty() ? QString() : identifier;
}

QVariant ZRCSLJSONName::valueForCSLNameKey(const QString& key) const
{
    const int part = textPartOf(key);
    if (part >= 0 && (m_presentTexts & (1U << part)) != 0)
        return textInSlot(size_t(part));
    if (key == CSLNameAuthorNumberKey)
        return m_authorNumber;
    if (m_commaSuffix && key == CSLNameCommaSuffixKey)
        return true;
    if (m_institutional && key == CSLNameInstitutionalKey)
        return true;
    return m_otherParts.value(key);
}

QString ZRCSLJSONName::plainText() const
{
    QStringList family;
    for (const QString& key : {CSLNameNonDroppingParticleKey, CSLNameFamilyKey}) {
        const QString part = valueForCSLNameKey(key).toString();
        if (!part.isEmpty())
            family.append(part);
    }
    QStringList given;
    for (const QString& key : {CSLNameGivenKey, CSLNameDroppingParticleKey}) {
        const QString part = valueForCSLNameKey(key).toString();
        if (!part.isEmpty())
            given.append(part);
    }
    QString text = family.join(u' ');
    if (!given.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + given.join(u' ');
    return text;
}
