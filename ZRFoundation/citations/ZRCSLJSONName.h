#pragma once

#include "ZRFoundation/citations/ZRCSLNameSource.h"

#include <QJsonObject>
#include <QVariantMap>

#include <array>

// A name of a CSL-JSON item: {"family": ..., "given": ...} with optional
// particles and suffix, or {"literal": ...} for an organisation's whole name.
// Particles written into the family or given name ("van Gogh", "Ludwig van")
// are split off as CSL-JSON readers do, unless the name says
// "parse-names": false.
class ZRCSLJSONName : public ZRCSLNameSource {
public:
    ZRCSLJSONName(const QJsonObject& name, int authorNumber, QString identifier = {});
    QVariant valueForCSLNameKey(const QString& key) const override;
    QString nameIdentifier() const override;
    // "Family, Given" (or the literal name): how the name reads in a plain
    // list of names.
    QString plainText() const;

private:
    // The text parts a name is made of, and its identifier, kept after them.
    enum TextPart : quint8 { Family, Given, DroppingParticle, NonDroppingParticle, Suffix, TextPartCount };
    static constexpr size_t IdentifierSlot = TextPartCount;

    QString textInSlot(size_t slot) const;

    // A library holds several names for each of its items, so a name keeps its
    // parts compactly: the text parts and the identifier written one after
    // the other in a single text, each ending where its slot says (a bit
    // telling which text parts are there, as an empty text is a part too),
    // the two flags the reading may set as bits, and the number in its list.
    // Only what is rare (other parts, parts written as numbers or truth
    // values) goes to a map.
    QString m_text;
    std::array<quint32, TextPartCount + 1> m_ends = {};
    quint8 m_presentTexts = 0;
    bool m_commaSuffix = false;
    bool m_institutional = false;
    int m_authorNumber = 0;
    QVariantMap m_otherParts;
};
