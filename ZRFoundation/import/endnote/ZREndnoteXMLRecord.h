#pragma once

#include "platform/xml/ZRXMLElement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One field of an EndNote XML record as each dialect names it: the
// upper-case dialect's flat name ("SECONDARY_TITLE", "AUTHORS/AUTHOR") and
// the lower-case dialect's name or path ("titles/secondary-title"); a null
// name when the dialect has no such field. A lower-case field may list
// spellings that are tried together ("a|b": either path matches).
struct ZREndnoteXMLField {
    const char* upperCase;
    const char* lowerCase;
};

// The elements of one record, walked once, so the many field look-ups of a
// record are scans of a small list instead of one XPath evaluation each.
//
// A path "a/b/c" names the elements c whose parent is b and grandparent a,
// with a itself inside the record (never the record element): the elements
// ".//a/b/c" finds from the record, in document order. The record is
// hostile input; its depth is bounded by the XML reader.
class ZREndnoteXMLRecord {
public:
    ZREndnoteXMLRecord(const ZRXMLElement& record, bool upperCaseDialect);

    const ZRXMLElement& element() const { return m_record; }
    bool isUpperCaseDialect() const { return m_upperCase; }

    // The elements of the field in this record's dialect, in document order.
    QList<ZRXMLElement> elements(const ZREndnoteXMLField& field) const;
    // The elements of one path, whatever the dialect.
    QList<ZRXMLElement> elementsAtPath(QStringView path) const;
    // The text (all text inside it, styling dropped) of the field's first
    // element, without the white space that lays the file out between
    // elements, each line break a space, trimmed; none when the record has
    // no such element.
    std::optional<QString> text(const ZREndnoteXMLField& field) const;
    // The texts of all the field's elements, in document order.
    QStringList texts(const ZREndnoteXMLField& field) const;
    bool has(const ZREndnoteXMLField& field) const { return text(field).has_value(); }

private:
    struct Entry {
        QString name;
        // The index of the parent's entry; -1 when the parent is the record.
        qsizetype parent;
        ZRXMLElement element;
    };

    bool matches(qsizetype index, const QList<QStringView>& segments) const;
    const char* pathOf(const ZREndnoteXMLField& field) const;

    ZRXMLElement m_record;
    bool m_upperCase;
    QList<Entry> m_entries;
};
