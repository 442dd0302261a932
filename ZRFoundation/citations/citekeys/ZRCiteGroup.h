#pragma once

#include "ZRFoundation/citations/citekeys/ZRCite.h"
#include "ZRFoundation/citations/citekeys/ZRCiteRange.h"

#include <QList>
#include <QStringList>

// One whole cite tag: its cites in order, where the tag lies, the cite-key
// format it is written in, or that it is the bibliography placeholder. A value:
// the citeGroupBy operations answer a new group (or this one when nothing
// changes) and never change the group they are sent to.
class ZRCiteGroup {
public:
    ZRCiteGroup() = default;

    static ZRCiteGroup citeGroupWithCites(
        const QList<ZRCite>& cites, ZRCiteRange containerRange, ZRCiteRange tagRange, qint32 citekeyFormat);
    static ZRCiteGroup citeGroupWithCites(const QList<ZRCite>& cites, ZRCiteRange tagRange, qint32 citekeyFormat);
    static ZRCiteGroup bibliographyCiteGroupWithContainerRange(
        ZRCiteRange containerRange, ZRCiteRange tagRange, qint32 citekeyFormat);
    static ZRCiteGroup bibliographyCiteGroupWithTagRange(ZRCiteRange tagRange, qint32 citekeyFormat);

    // The element "cites": the "cite" element of each cite in order when at
    // least one of them has a child, else an empty "cites".
    ZRXMLElement partialXMLRepresentation() const;
    void writePartialXML(ZRXMLTextWriter& writer) const;
    // A group read back from a "cites" element and the keys of the citation's
    // items. When the number of keys differs from the number of "cite"
    // children, the keys alone make plain cites; otherwise each child is read
    // with the key at its position (with no key when `citekeys` is empty). The
    // group always has format code 0: the XML does not record the format.
    static ZRCiteGroup citeGroupWithPartialXMLRepresentation(
        const ZRXMLElement& element, const QStringList& citekeys, ZRCiteRange containerRange, ZRCiteRange tagRange);
    static ZRCiteGroup citeGroupWithPartialXMLRepresentation(
        const ZRXMLElement& element, const QStringList& citekeys, ZRCiteRange tagRange);

    // Cite i given key i; this group itself when the list is empty or its
    // length differs from the number of cites.
    ZRCiteGroup citeGroupByAddingCitekeys(const QStringList& citekeys) const;
    // The tag moved by `offset` (the container stays); this group itself for an
    // offset of 0 or one that would move the tag before the start.
    ZRCiteGroup citeGroupByOffsettingTagRange(qint64 offset) const;
    ZRCiteGroup citeGroupByModifyingTagRange(ZRCiteRange tagRange) const;

    // Numeric order of two positions with NotFound after every real position:
    // -1 ascending, 0 same, 1 descending.
    static int compareUnsignedInteger(quint64 position, quint64 otherPosition);
    // Groups in one container order by their tags, groups in different
    // containers by their containers; a group without container stands at its
    // tag location.
    int compareToCiteGroup(const ZRCiteGroup& other) const;
    // Whether the two tags (same container), the two containers (different
    // containers), or each side's container else tag share a position.
    bool intersectsCiteGroup(const ZRCiteGroup& other) const;
    bool hasContainer() const { return !m_containerRange.isNotFound(); }

    // Groups given in text order with touching tags in one container made one
    // group (the union of their tags, their cites in order) with `citekeyFormat`,
    // or the first group's own code when it is 9999; a bibliography group is
    // never joined. A list out of order is logged and answered unchanged.
    static QList<ZRCiteGroup> citeGroupsByMergingConsecutiveCiteGroups(
        const QList<ZRCiteGroup>& citeGroups, qint32 citekeyFormat);

    const QList<ZRCite>& cites() const { return m_cites; }
    void setCites(const QList<ZRCite>& cites) { m_cites = cites; }
    ZRCiteRange tagRange() const { return m_tagRange; }
    void setTagRange(ZRCiteRange tagRange) { m_tagRange = tagRange; }
    ZRCiteRange containerRange() const { return m_containerRange; }
    void setContainerRange(ZRCiteRange containerRange) { m_containerRange = containerRange; }
    bool isBibliography() const { return m_bibliography; }
    void setBibliography(bool bibliography) { m_bibliography = bibliography; }
    qint32 citekeyFormat() const { return m_citekeyFormat; }
    void setCitekeyFormat(qint32 citekeyFormat) { m_citekeyFormat = citekeyFormat; }

    // For logs: both ranges, the format's name and the cites.
    QString description() const;

    bool operator==(const ZRCiteGroup&) const = default;

private:
    QList<ZRCite> m_cites;
    ZRCiteRange m_tagRange;
    ZRCiteRange m_containerRange;
    bool m_bibliography = false;
    qint32 m_citekeyFormat = 0;
};
Q_DECLARE_TYPEINFO(ZRCiteGroup, Q_RELOCATABLE_TYPE);
