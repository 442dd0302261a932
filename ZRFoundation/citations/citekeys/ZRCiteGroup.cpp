/*
 * Builds cite groups, converts them to and from a "cites" element, orders them by position and
 * joins neighbouring ones. Each group carries two ranges, its tag and an optional container;
 * comparing, intersecting and merging first look at the containers and use the tags when the
 * container is shared or absent. XML work is handed cite by cite to ZRCite, with keys matched to
 * cites by position. Operations that change something work on a copy, so a caller must use the
 * returned group.
 */
#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

namespace {

// "%1" stands twice in the pattern and both are filled by the first argument: location 12 with
// length 5 gives "{12, 5} [12-17]".
QString rangeDescription(ZRCiteRange range)
{
    return QStringLiteral("{%1, %2} [%1-%3]").arg(range.location).arg(range.length).arg(range.end());
}

} // namespace

ZRCiteGroup ZRCiteGroup::citeGroupWithCites(
    const QList<ZRCite>& cites, ZRCiteRange containerRange, ZRCiteRange tagRange, qint32 citekeyFormat)
{
    ZRCiteGroup group;
    group.m_cites = cites;
    group.m_containerRange = containerRange;
    group.m_tagRange = tagRange;
    group.m_citekeyFormat = citekeyFormat;
    return group;
}

ZRCiteGroup ZRCiteGroup::citeGroupWithCites(const QList<ZRCite>& cites, ZRCiteRange tagRange, qint32 citekeyFormat)
{
    // The container gets the default range, as in a default-built group.
    return citeGroupWithCites(cites, ZRCiteRange(), tagRange, citekeyFormat);
}

ZRCiteGroup ZRCiteGroup::bibliographyCiteGroupWithContainerRange(
    ZRCiteRange containerRange, ZRCiteRange tagRange, qint32 citekeyFormat)
{
    // A bibliography group starts without cites; the flag, not the empty list, is what marks it.
    ZRCiteGroup group = citeGroupWithCites({}, containerRange, tagRange, citekeyFormat);
    group.m_bibliography = true;
    return group;
}

ZRCiteGroup ZRCiteGroup::bibliographyCiteGroupWithTagRange(ZRCiteRange tagRange, qint32 citekeyFormat)
{
    return bibliographyCiteGroupWithContainerRange(ZRCiteRange(), tagRange, citekeyFormat);
}

ZRXMLElement ZRCiteGroup::partialXMLRepresentation() const
{
    ZRXMLTextWriter writer;
    writePartialXML(writer);
    return ZRXMLDocument::fromString(writer.text()).rootElement();
}

void ZRCiteGroup::writePartialXML(ZRXMLTextWriter& writer) const
{
    // Plain cites leave the element empty, so the reader makes one plain cite
    // per key whatever the number of keys.
    ZRXMLTextWriter cites;
    bool decorated = false;
    // The call must stand left of `||`. The other way round, the first decorated cite would keep
    // later ones from being written, and the children would no longer match the keys by position.
    for (const ZRCite& cite : m_cites)
        decorated = cite.writePartialXML(cites) || decorated;
    writer.startElement(QStringLiteral("cites"));
    if (decorated)
        writer.addWrittenElements(cites);
    writer.endElement();
}

ZRCiteGroup ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
    const ZRXMLElement& element, const QStringList& citekeys, ZRCiteRange containerRange, ZRCiteRange tagRange)
{
    const QList<ZRXMLElement> children
        = element.isNull() ? QList<ZRXMLElement>() : element.elementsForName(QStringLiteral("cite"));
    QList<ZRCite> cites;
    // Three keys with no children give three plain cites, which is how an undecorated group comes
    // back. Two keys with two children are paired in order. Without keys the children alone set
    // the number of cites, and keys can be added later with citeGroupByAddingCitekeys.
    if (!citekeys.isEmpty() && citekeys.size() != children.size()) {
        for (const QString& citekey : citekeys)
            cites.append(ZRCite::citeWithCitekey(citekey));
    } else {
        for (qsizetype i = 0; i < children.size(); ++i)
            cites.append(
                ZRCite::citeWithPartialXMLRepresentation(children[i], i < citekeys.size() ? citekeys[i] : QString()));
    }
    return citeGroupWithCites(cites, containerRange, tagRange, 0);
}

ZRCiteGroup ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
    const ZRXMLElement& element, const QStringList& citekeys, ZRCiteRange tagRange)
{
    return citeGroupWithPartialXMLRepresentation(element, citekeys, ZRCiteRange(), tagRange);
}

// Only the keys are replaced; prefix, suffix, locator and suppress flags stay with their position.
// Groups from the bibliography factories hold no cites, so they come back unchanged whatever the
// keys.
ZRCiteGroup ZRCiteGroup::citeGroupByAddingCitekeys(const QStringList& citekeys) const
{
    if (citekeys.isEmpty() || citekeys.size() != m_cites.size())
        return *this;
    QList<ZRCite> cites;
    cites.reserve(m_cites.size());
    for (qsizetype i = 0; i < m_cites.size(); ++i)
        cites.append(m_cites[i].citeByAddingCitekey(citekeys[i]));
    return citeGroupWithCites(cites, m_containerRange, m_tagRange, m_citekeyFormat);
}

// A tag at 10 moved by -4 lands at 6 with its length kept; moved by -12 it would land at -2, so
// the group comes back as it was. A sum that overflows is treated the same way, and its wrapped
// value is not used.
ZRCiteGroup ZRCiteGroup::citeGroupByOffsettingTagRange(qint64 offset) const
{
    qint64 location = 0;
    // The location is at most NotFound, which fits a signed 64-bit integer.
    if (offset == 0 || __builtin_add_overflow(qint64(m_tagRange.location), offset, &location) || location < 0)
        return *this;
    return citeGroupByModifyingTagRange(ZRCiteRange{quint64(location), m_tagRange.length});
}

ZRCiteGroup ZRCiteGroup::citeGroupByModifyingTagRange(ZRCiteRange tagRange) const
{
    ZRCiteGroup group = *this;
    group.m_tagRange = tagRange;
    return group;
}

int ZRCiteGroup::compareUnsignedInteger(quint64 position, quint64 otherPosition)
{
    // Two missing positions have to be caught first, because the next test answers -1 whenever the
    // other position is NotFound.
    if (position == ZRCiteRange::NotFound && otherPosition == ZRCiteRange::NotFound)
        return 0;
    if (position < otherPosition || otherPosition == ZRCiteRange::NotFound)
        return -1;
    if (position == ZRCiteRange::NotFound || position > otherPosition)
        return 1;
    return 0;
}

// Tags are compared with each other only when both groups share one container or neither has one.
// A 0 means the same position, not equal groups: two containers of different length starting at
// one place also give 0.
int ZRCiteGroup::compareToCiteGroup(const ZRCiteGroup& other) const
{
    if (hasContainer() && other.hasContainer()) {
        if (m_containerRange == other.m_containerRange)
            return compareUnsignedInteger(m_tagRange.location, other.m_tagRange.location);
        return compareUnsignedInteger(m_containerRange.location, other.m_containerRange.location);
    }
    const quint64 position = hasContainer() ? m_containerRange.location : m_tagRange.location;
    const quint64 otherPosition = other.hasContainer() ? other.m_containerRange.location : other.m_tagRange.location;
    return compareUnsignedInteger(position, otherPosition);
}

// For two different containers the tag ranges play no part; overlapping containers are enough. If
// only one group has a container, that container is tested against the other's tag.
bool ZRCiteGroup::intersectsCiteGroup(const ZRCiteGroup& other) const
{
    if (hasContainer() && other.hasContainer() && m_containerRange == other.m_containerRange)
        return m_tagRange.intersects(other.m_tagRange);
    const ZRCiteRange range = hasContainer() ? m_containerRange : m_tagRange;
    const ZRCiteRange otherRange = other.hasContainer() ? other.m_containerRange : other.m_tagRange;
    return range.intersects(otherRange);
}

// One pass grows `current` for as long as the next tag touches it and appends it to the result
// when the chain breaks. Tags {10, 5}, {15, 4} and {30, 3} in one container become {10, 9} and
// {30, 3}. `citekeyFormat` is given only to groups that were really joined; the others, and a list
// of fewer than two, keep their own code.
QList<ZRCiteGroup> ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(
    const QList<ZRCiteGroup>& citeGroups, qint32 citekeyFormat)
{
    if (citeGroups.size() < 2)
        return citeGroups;
    QList<ZRCiteGroup> merged;
    merged.reserve(citeGroups.size());
    ZRCiteGroup current = citeGroups.first();
    for (qsizetype i = 1; i < citeGroups.size(); ++i) {
        const ZRCiteGroup& next = citeGroups[i];
        // This test comes before any comparison of tags, so tag order is checked only between
        // neighbours in the same container. Groups without a container have equal container ranges
        // and can be joined with each other.
        if (current.m_bibliography || next.m_bibliography || current.m_containerRange != next.m_containerRange) {
            merged.append(current);
            current = next;
            continue;
        }
        const quint64 end = current.m_tagRange.end();
        if (end == next.m_tagRange.location) {
            QList<ZRCite> cites = current.m_cites;
            cites.append(next.m_cites);
            const ZRCiteRange tagRange{
                current.m_tagRange.location, std::max(end, next.m_tagRange.end()) - current.m_tagRange.location};
            // When more than two groups are joined, `current` already holds the first one's code,
            // so NoCitekeyFormat carries that code through the whole chain.
            current = citeGroupWithCites(cites, current.m_containerRange, tagRange,
                citekeyFormat == ZRCitekeyFormatter::NoCitekeyFormat ? current.m_citekeyFormat : citekeyFormat);
        } else if (end > next.m_tagRange.location) {
            // Overlapping tags count as unordered too. Whatever was joined so far is dropped and
            // the caller gets the complete input list.
            ZRLogSystem(QStringLiteral("WARNING: method %1 called with unordered cite groups")
                            .arg(QLatin1String("citeGroupsByMergingConsecutiveCiteGroups")));
            return citeGroups;
        } else {
            merged.append(current);
            current = next;
        }
    }
    // The last group is still in `current` when the loop ends and would be lost without this.
    merged.append(current);
    return merged;
}

QString ZRCiteGroup::description() const
{
    QStringList cites;
    for (const ZRCite& cite : m_cites)
        cites.append(cite.description());
    // All four texts are passed in one call, so a "%1" inside a cite's text is not filled in by a
    // later argument.
    return QStringLiteral("tag       range:%1\ncontainer range:%2\nformat:%3\ncites:\n%4")
        .arg(rangeDescription(m_tagRange), rangeDescription(m_containerRange),
            ZRCitekeyFormatter::formatterWithCitekeyFormat(m_citekeyFormat).humanReadableCitekeyFormat(),
            cites.join(QStringLiteral(";  ")));
}
