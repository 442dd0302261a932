#pragma once

#include "ZRFoundation/citations/ZRCSLNameSource.h"

#include <QStringList>

#include <memory>

class ZRCSLCitationItem;

// One name as a formatter run handles it: a name source together with the
// citation item that shows it. It gives names an identity (so the
// disambiguation can tell whether two rendered names are the same person),
// carries the per-name disambiguation flags and the text the name last
// rendered to, and provides the initials rule.
//
// The item owns its names (one per name source, for the whole run); a name
// points back to its item without owning it. Used by one thread at a time.
class ZRCSLName {
public:
    static std::shared_ptr<ZRCSLName> nameWithNameSource(
        std::shared_ptr<const ZRCSLNameSource> nameSource, ZRCSLCitationItem* citationItem);

    // The initialised given name. A null given name gives no words (so ""),
    // a null suffix counts as "". Trailing white space is kept. Without
    // `initializeFirstName` (a style's initialize="false") the words stay as
    // written and only the initials already there take the suffix.
    static QString initialsWithGivenName(
        const QString& givenName, const QString& suffix, bool hyphen, bool initializeFirstName);

    // Whether both stand for the same person: the same identifier, or the same
    // surname key with given names that agree word by word (an initial agrees
    // with a word beginning with it; a missing word agrees with anything).
    bool isEqualToCSLName(const ZRCSLName& other) const;
    // Whether disambiguation counts both as one person: the same identifier,
    // or the same surname key, given names and suffix. Names that merely
    // agree ("J. R." and "Jane", "J." and "John", one without a given name)
    // are two people here, since their initials, given names or suffixes
    // render differently once shown, and showing them is what tells cites
    // apart.
    bool isSamePersonForDisambiguation(const ZRCSLName& other) const;
    bool operator==(const ZRCSLName& other) const { return isEqualToCSLName(other); }
    // The hash of the surname key.
    size_t hash() const;

    // A new name with the same source, item, identifier, surname key and
    // prenames; flags off and no cached output.
    std::shared_ptr<ZRCSLName> copy() const;
    QString description() const;

    const std::shared_ptr<const ZRCSLNameSource>& nameSource() const { return m_nameSource; }
    ZRCSLCitationItem* citationItem() const { return m_citationItem; }
    void setCitationItem(ZRCSLCitationItem* item) { m_citationItem = item; }
    const QString& nameIdentifier() const { return m_nameIdentifier; }
    const QString& cachedNameOutput() const { return m_cachedNameOutput; }
    void setCachedNameOutput(const QString& output) { m_cachedNameOutput = output; }
    bool forceLongForm() const { return m_forceLongForm; }
    void setForceLongForm(bool force) { m_forceLongForm = force; }
    bool skipInitializedForm() const { return m_skipInitializedForm; }
    void setSkipInitializedForm(bool skip) { m_skipInitializedForm = skip; }
    const QString& surname() const { return m_surname; }
    const QStringList& prenames() const { return m_prenames; }

private:
    std::shared_ptr<const ZRCSLNameSource> m_nameSource;
    ZRCSLCitationItem* m_citationItem = nullptr;
    QString m_nameIdentifier;
    QString m_cachedNameOutput;
    bool m_forceLongForm = false;
    bool m_skipInitializedForm = false;
    QString m_surname;
    QStringList m_prenames;
};

inline size_t qHash(const ZRCSLName& name, size_t seed = 0)
{
    return name.hash() ^ seed;
}
