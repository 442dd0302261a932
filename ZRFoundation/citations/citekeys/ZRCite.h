#pragma once

#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLTextWriter.h"

#include <QString>

// One cited reference inside a cite tag: its cite key and what is written
// around it. A value: copies are independent, and nothing but the setters (used
// by whoever makes the cite) changes one. Absent texts are null QStrings.
class ZRCite {
public:
    // Locator types: 0 is a page; every other code of citation items is carried
    // through unchanged.
    static constexpr qint32 PageLocatorType = 0;
    static constexpr qint32 NoLocatorType = 999;

    // A cite without key and without locator.
    ZRCite() = default;

    // A cite with only the key.
    static ZRCite citeWithCitekey(const QString& citekey);
    // A cite without key; a non-empty page text becomes a page locator.
    static ZRCite citeWithPrefix(const QString& prefix, const QString& suffix, const QString& pageLocator,
        bool suppressAuthor, bool suppressYear);
    static ZRCite citeWithCitekey(const QString& citekey, const QString& prefix, const QString& suffix,
        const QString& pageLocator, bool suppressAuthor, bool suppressYear);

    // This cite's decorations with another key.
    ZRCite citeByAddingCitekey(const QString& citekey) const;

    // The element "cite" with a child "prefix", "suffix", "page" (the locator
    // whatever its type) and "suppress" ("A", "Y" or "AY") for each value that
    // is set and not empty. The key is not part of it: a manuscript's citation
    // XML carries the keys of its items elsewhere.
    ZRXMLElement partialXMLRepresentation() const;
    // The same element written as text; whether it has any child.
    bool writePartialXML(ZRXMLTextWriter& writer) const;
    // The cite read back from such an element with the given key (null for
    // none). Children are found by name, the last of a name counting; a "page"
    // child, even an empty one, makes the locator a page.
    static ZRCite citeWithPartialXMLRepresentation(const ZRXMLElement& element, const QString& citekey);

    const QString& citekey() const { return m_citekey; }
    void setCitekey(const QString& citekey) { m_citekey = citekey; }
    const QString& prefix() const { return m_prefix; }
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    const QString& suffix() const { return m_suffix; }
    void setSuffix(const QString& suffix) { m_suffix = suffix; }
    qint32 locatorType() const { return m_locatorType; }
    void setLocatorType(qint32 locatorType) { m_locatorType = locatorType; }
    const QString& locator() const { return m_locator; }
    void setLocator(const QString& locator) { m_locator = locator; }
    bool suppressAuthor() const { return m_suppressAuthor; }
    void setSuppressAuthor(bool suppress) { m_suppressAuthor = suppress; }
    bool suppressYear() const { return m_suppressYear; }
    void setSuppressYear(bool suppress) { m_suppressYear = suppress; }

    // Parts of a universal key "Smith:2010ab" (citekey base, ":", year, a
    // two-letter hash), each taken at the first ":".
    // The key up to the first ":"; the whole key without one.
    QString authorSurname() const;
    // The key after the first ":"; the whole key without one; null when ":"
    // ends the key.
    QString yearAndHash() const;
    // yearAndHash without its last two characters when it has at least three;
    // otherwise null. A key without ":" gives its first letters.
    QString year() const;
    // The last two characters of yearAndHash when it has at least three;
    // otherwise null.
    QString doiOrAuthorHash() const;

    // For logs: "citekey:'Smith:2010ab' prefix:'see' page(s):'5'  suppress:A".
    QString description() const;

    bool operator==(const ZRCite&) const = default;

private:
    QString m_citekey;
    QString m_prefix;
    QString m_suffix;
    qint32 m_locatorType = NoLocatorType;
    QString m_locator;
    bool m_suppressAuthor = false;
    bool m_suppressYear = false;
};
Q_DECLARE_TYPEINFO(ZRCite, Q_RELOCATABLE_TYPE);
