#include "ZRFoundation/citations/ZRCSLJSONName.h"

#include <QStringList>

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
// the family name.
void splitFamilyParticle(QVariantMap& parts)
{
    const QString family = parts.value(CSLNameFamilyKey).toString();
    QStringList words = family.split(u' ', Qt::SkipEmptyParts);
    QStringList particle;
    while (words.size() > 1 && startsLowercase(words.first()))
        particle.append(words.takeFirst());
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

} // namespace

ZRCSLJSONName::ZRCSLJSONName(const QJsonObject& name, int authorNumber, QString identifier)
    : m_identifier(std::move(identifier))
{
    for (auto it = name.constBegin(); it != name.constEnd(); ++it) {
        if (it.value().isString() || it.value().isDouble() || it.value().isBool())
            m_parts.insert(it.key(), it.value().toVariant());
    }
    if (m_parts.contains(QStringLiteral("literal"))) {
        m_parts.insert(CSLNameFamilyKey, m_parts.take(QStringLiteral("literal")));
        m_parts.insert(CSLNameInstitutionalKey, true);
    } else if (name.value(QStringLiteral("parse-names")).toVariant().toString() != QLatin1String("false")
        && name.value(QStringLiteral("parse-names")).toVariant() != QVariant(false)) {
        if (m_parts.contains(CSLNameFamilyKey) && !m_parts.contains(CSLNameNonDroppingParticleKey))
            splitFamilyParticle(m_parts);
        if (m_parts.contains(CSLNameGivenKey))
            splitGivenParticleAndSuffix(m_parts);
    }
    m_parts.insert(CSLNameAuthorNumberKey, authorNumber);
}

QVariant ZRCSLJSONName::valueForCSLNameKey(const QString& key) const
{
    return m_parts.value(key);
}

QString ZRCSLJSONName::plainText() const
{
    QStringList family;
    for (const QString& key : {CSLNameNonDroppingParticleKey, CSLNameFamilyKey}) {
        const QString part = m_parts.value(key).toString();
        if (!part.isEmpty())
            family.append(part);
    }
    QStringList given;
    for (const QString& key : {CSLNameGivenKey, CSLNameDroppingParticleKey}) {
        const QString part = m_parts.value(key).toString();
        if (!part.isEmpty())
            given.append(part);
    }
    QString text = family.join(u' ');
    if (!given.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + given.join(u' ');
    return text;
}
