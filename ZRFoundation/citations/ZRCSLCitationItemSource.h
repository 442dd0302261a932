#pragma once

#include "ZRFoundation/citations/ZRCSLNameSource.h"

#include <QString>
#include <QVariant>

#include <optional>

// What any citable item answers to the CSL processor: the cited reference's
// identity, its CSL variables, names and type. The model's stored citation
// item answers it for a cited publication; ZRCSLCitationItem answers it too
// (adding the processor's own variables), so a wrapped item and its source
// are used alike.
//
// Variable values are texts (QString), styled texts (ZRMutableStyledString or
// ZRAttributedString), numbers, or for dates the composed-date string code;
// an invalid QVariant means the item has no value.
class ZRCSLCitationItemSource {
public:
    virtual ~ZRCSLCitationItemSource() = default;

    // Equal identifiers mean the same reference.
    virtual QVariant referenceIdentifier() const = 0;
    virtual QVariant valueForCSLVariableKey(const QString& key) const = 0;
    // The form "short" asks for the short form (a short title...).
    virtual QVariant valueForCSLVariableKey(const QString& key, const QString& form) const = 0;
    // The names of a name variable in order; none when the item has no such
    // names.
    virtual std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString& key) const = 0;
    // Plain text to sort by; null when there is none.
    virtual QString sortStringForCSLVariableKey(const QString& key) const = 0;
    virtual bool conformsToCSLPublicationType(const QString& type) const = 0;
};
