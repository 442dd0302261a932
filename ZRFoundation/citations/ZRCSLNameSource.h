#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// Keys of the CSL name parts a name source answers.
inline const QString CSLNameGivenKey = QStringLiteral("given");
inline const QString CSLNameFamilyKey = QStringLiteral("family");
inline const QString CSLNameDroppingParticleKey = QStringLiteral("dropping-particle");
inline const QString CSLNameNonDroppingParticleKey = QStringLiteral("non-dropping-particle");
inline const QString CSLNameSuffixKey = QStringLiteral("suffix");
// A truth value: in display order a comma sets the suffix off ("John Doe, Jr.").
inline const QString CSLNameCommaSuffixKey = QStringLiteral("comma-suffix");
// A truth value: the family part is an organisation's whole name.
inline const QString CSLNameInstitutionalKey = QStringLiteral("institutional");
// The 1-based position of the name in its list.
inline const QString CSLNameAuthorNumberKey = QStringLiteral("author-number");

// Any value that stands for one person's or organisation's name in the CSL
// processor (the model's ordered author link, a CSL-JSON name...).
class ZRCSLNameSource {
public:
    virtual ~ZRCSLNameSource() = default;

    // The value of a name part; invalid when the name has none.
    virtual QVariant valueForCSLNameKey(const QString& key) const = 0;
    // A text that identifies the person across records; null when unknown.
    virtual QString nameIdentifier() const { return {}; }
};

using ZRCSLNameSourceList = QList<std::shared_ptr<const ZRCSLNameSource>>;
