// The three ways of finding a manuscript's citations: the fields carrying
// citation XML (with tags typed as plain text beside them), the footnotes or
// endnotes holding one such field each, and the cite tags of a plain text.
// Each brings the manuscript's citation records in the library into line
// with what it found.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// One cite group of the metadata scan and where it came from: a field (with
// its hidden text) or a tag typed in the text; the container it lies in.
struct ScanEntry {
    ZRCiteGroup group;
    // Null for a tag typed in the text. The resolving step uses this to choose between reading XML
    // and making a citation from the tag.
    ZRManuscriptObjectRef item;
    // Kept as it was read, so that newly written XML can be compared with it and the field left
    // alone when nothing changed.
    QString hidden;
    // Null for the main text; it also serves as the key of the position offsets.
    ZRManuscriptObjectRef container;
};

using CitationList = QList<std::shared_ptr<ZRCitation>>;

// How long consecutive runs of the metadata scan may share one transaction.
constexpr qint64 runsTransactionMilliseconds = 100;

void setBibliographyFlag(const std::shared_ptr<ZRPublication>& record, bool value)
{
    if (!record)
        return;
    // The flag is set on the record in any state, but a temporary record is not saved for it.
    record->setHasBibliography(value);
    if (!record->temporary())
        record->save();
}

// The citation element of a field's hidden text. A text that does not parse
// is read again from its first "<cita" up to its first "</cita", which
// recovers the element from stray characters a word processor put around it.
std::optional<ZRXMLElement> citationElementOfHiddenText(const QString& hidden)
{
    // The size is checked before any parsing, so an oversized text costs no more than a warning.
    if (hidden.size() > zr::citationxml::maximumTextSize) {
        ZRLogWarning(QStringLiteral("A citation's metadata of %1 characters is larger than %2 and is ignored")
                         .arg(hidden.size())
                         .arg(zr::citationxml::maximumTextSize));
        return std::nullopt;
    }
    if (auto element = zr::citationxml::parseElement(hidden))
        return element;
    // If the opening is found at 3 and the closing at 90, characters 3 to 89 are kept and a whole
    // closing tag is added, which also mends a closing tag that was cut short. A closing that does
    // not come after the opening gives no element.
    const qsizetype start = hidden.indexOf(QStringLiteral("<cita"));
    const qsizetype end = hidden.indexOf(QStringLiteral("</cita"));
    if (start < 0 || end <= start)
        return std::nullopt;
    return zr::citationxml::parseElement(hidden.mid(start, end - start) + QStringLiteral("</citation>"));
}

// Used for the second copy of a citation in one document: without its uuid the element no longer
// names the record that the first copy has taken.
void removeUUIDChildren(ZRXMLElement& element)
{
    for (ZRXMLElement& child : element.elementsForName(QStringLiteral("uuid")))
        child.detach();
}

ZRCiteRange unionOfRanges(ZRCiteRange a, ZRCiteRange b)
{
    // Any gap between the two is covered as well: start 10 with length 5 and start 20 with length
    // 4 give start 10 with length 14.
    const quint64 start = std::min(a.location, b.location);
    const quint64 end = std::max(a.end(), b.end());
    return {start, end - start};
}

bool containsCitation(const CitationList& list, const std::shared_ptr<ZRCitation>& citation)
{
    // Entries are compared as pointers, so two objects with equal contents count as different
    // citations.
    return std::any_of(list.cbegin(), list.cend(), [&](const auto& entry) { return entry == citation; });
}

// The groups of a text up to the bound on cites read from it: the first group
// that would pass it and every later one are left out, save bibliography
// placeholders, which cost nothing. `groupOf` gives an entry's group.
template <class Entry, class GroupOf> QList<Entry> withinCiteBound(QList<Entry> entries, GroupOf groupOf)
{
    qsizetype cites = 0;
    qsizetype cut = entries.size();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // With a bound of 5 and groups of 2, 2, 2 and 1 cites, the sum reaches 6 at the third
        // group. That group and the last are dropped, although the last alone would still have
        // fitted.
        cites += groupOf(entries.at(i)).cites().size();
        if (cites > ZRAppHandler::maximumCitesReadFromText) {
            cut = i;
            break;
        }
    }
    if (cut == entries.size())
        return entries;
    ZRLogWarning(QStringLiteral("The manuscript holds more than %1 cites: its %2 cite tags from position %3 on are not read")
                     .arg(ZRAppHandler::maximumCitesReadFromText)
                     .arg(entries.size() - cut)
                     .arg(groupOf(entries.at(cut)).tagRange().location));
    QList<Entry> kept = entries.first(cut);
    for (qsizetype i = cut; i < entries.size(); ++i)
        if (groupOf(entries.at(i)).isBibliography())
            kept.append(entries.at(i));
    return kept;
}

// Whether a tag read in a story lies over one of the fields of that story,
// asked for many tags: the fields' ranges of each story sorted by start,
// with the largest end reached so far, so each question is one search.
class FieldRanges {
public:
    explicit FieldRanges(const QList<ScanEntry>& fields)
    {
        // Stories are told apart by the location of their container, so a range in a footnote is
        // not compared with one in the main text. Fields of zero length cover nothing and are left
        // out.
        for (const ScanEntry& field : fields) {
            const ZRCiteRange range = field.group.tagRange();
            if (range.length > 0)
                m_stories[field.group.containerRange().location].push_back({range.location, range.end()});
        }
        for (auto& story : m_stories) {
            std::sort(story.begin(), story.end());
            quint64 reached = 0;
            // Each end becomes the largest reached so far. Fields 10 to 50 and 20 to 30 are stored
            // as (10, 50) and (20, 50), so a tag at 40 is still seen to lie in the first when the
            // search stops at the second.
            for (auto& [start, end] : story) {
                reached = std::max(reached, end);
                end = reached;
            }
        }
    }

    bool intersects(const ZRCiteGroup& group) const
    {
        const ZRCiteRange range = group.tagRange();
        const auto story = m_stories.constFind(group.containerRange().location);
        if (range.length == 0 || story == m_stories.constEnd())
            return false;
        // The fields that start before the tag ends; one of them reaches
        // into it when the farthest end among them lies past its start.
        const auto after = std::lower_bound(story->cbegin(), story->cend(), std::pair{range.end(), quint64(0)});
        // Ends are exclusive: a tag that starts exactly where the farthest field ends touches it
        // but does not intersect, and is kept.
        return after != story->cbegin() && std::prev(after)->second > range.location;
    }

private:
    // Per story (its container's location): (start, farthest end so far).
    QHash<quint64, std::vector<std::pair<quint64, quint64>>> m_stories;
};

// The first occurrence of each key in the text before `searchEnd`, found in
// one pass however many keys there are: the keys make a trie whose failure
// links say where a match continues when the next character does not fit
// (Aho and Corasick's automaton). Keys longer than the located length are
// left out.
QHash<QString, ZRCiteRange> firstOccurrences(QStringView text, const QStringList& keys, qsizetype searchEnd)
{
    struct Node {
        qint32 failure = 0;
        // The key ending here, and the next node on the failure chain where
        // a key ends.
        qint32 key = -1;
        // This link skips the failure nodes where no key ends, so reporting matches does not walk
        // the whole failure chain at each character.
        qint32 output = -1;
        bool reported = false;
        // The depth equals the length of the path from the root, so at a node where a key ends it
        // is the length of that key.
        quint16 depth = 0;
    };
    // Node 0 is the root. No edge leads back to it, so 0 can also mean "no such child".
    std::vector<Node> nodes(1);
    QHash<quint64, qint32> edges;
    // Most steps over ordinary text start at the root, so its children sit in a table with a slot
    // for each 16-bit character. Other nodes share one hash, keyed by the node number shifted by
    // 16 bits with the character in the low bits.
    std::vector<qint32> rootEdges(0x10000, 0);
    const auto child = [&](qint32 node, char16_t c) -> qint32 {
        if (node == 0)
            return rootEdges[c];
        const auto it = edges.constFind((quint64(node) << 16) | c);
        return it == edges.constEnd() ? 0 : it.value();
    };
    QStringList located;
    for (const QString& key : keys) {
        if (key.isEmpty() || key.size() > ZRAppHandler::maximumLocatedCitekeyLength)
            continue;
        qint32 node = 0;
        for (const QChar c : key) {
            qint32 next = child(node, c.unicode());
            if (next == 0) {
                next = qint32(nodes.size());
                nodes.push_back({});
                nodes.back().depth = quint16(nodes[std::size_t(node)].depth + 1);
                if (node == 0)
                    rootEdges[c.unicode()] = next;
                else
                    edges.insert((quint64(node) << 16) | c.unicode(), next);
            }
            node = next;
        }
        // A repeated key ends at a node that already has an index, so it is stored once. The scan
        // relies on this when it stops as soon as there are as many positions as keys.
        if (nodes[std::size_t(node)].key < 0) {
            nodes[std::size_t(node)].key = qint32(located.size());
            located.append(key);
        }
    }
    QHash<QString, ZRCiteRange> positions;
    if (located.isEmpty())
        return positions;

    // Failure links, breadth first: a node's failure is the longest proper
    // suffix of its path that is also a path of the trie.
    std::vector<std::vector<std::pair<char16_t, qint32>>> children(nodes.size());
    // The last value, 0xffff, is handled after the loop: a 16-bit counter would wrap to 0 and a
    // loop including it would never end.
    for (char16_t c = 0; c < 0xffff; ++c)
        if (rootEdges[c])
            children[0].push_back({c, rootEdges[c]});
    if (rootEdges[0xffff])
        children[0].push_back({char16_t(0xffff), rootEdges[0xffff]});
    for (auto it = edges.cbegin(); it != edges.cend(); ++it)
        children[std::size_t(it.key() >> 16)].push_back({char16_t(it.key() & 0xffff), it.value()});
    std::vector<qint32> queue;
    queue.reserve(nodes.size());
    for (const auto& [c, next] : children[0])
        queue.push_back(next);
    // Nodes are handled by rising depth, so the shorter node that a failure link points to already
    // has its own links when they are read here.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const qint32 node = queue[head];
        for (const auto& [c, next] : children[std::size_t(node)]) {
            qint32 fallback = nodes[std::size_t(node)].failure;
            while (fallback != 0 && child(fallback, c) == 0)
                fallback = nodes[std::size_t(fallback)].failure;
            const qint32 target = child(fallback, c);
            nodes[std::size_t(next)].failure = target == next ? 0 : target;
            const Node& failure = nodes[std::size_t(nodes[std::size_t(next)].failure)];
            // The nearest key on the chain is the failure node itself if a key ends there,
            // otherwise whatever that node already points to, or -1 for none.
            nodes[std::size_t(next)].output = failure.key >= 0 ? nodes[std::size_t(next)].failure : failure.output;
            queue.push_back(next);
        }
    }

    // A key counts only if it ends before this limit.
    const qsizetype end = std::min(searchEnd, text.size());
    qint32 state = 0;
    for (qsizetype i = 0; i < end && positions.size() < located.size(); ++i) {
        const char16_t c = text[i].unicode();
        // On a character that does not fit, the state falls back to shorter suffixes until one
        // continues or the root is reached, so the text is never read twice.
        while (state != 0 && child(state, c) == 0)
            state = nodes[std::size_t(state)].failure;
        state = child(state, c);
        // Every key ending here, along the failure chain; a node reported
        // once had its whole chain reported with it.
        for (qint32 node = nodes[std::size_t(state)].key >= 0 ? state : nodes[std::size_t(state)].output;
             node > 0 && !nodes[std::size_t(node)].reported; node = nodes[std::size_t(node)].output) {
            Node& found = nodes[std::size_t(node)];
            found.reported = true;
            const qsizetype length = found.depth;
            // The match ends at i, so it starts at i + 1 minus its length: a key of 5 characters
            // ending at 11 starts at 7.
            positions.insert(located.at(found.key), ZRCiteRange{quint64(i + 1 - length), quint64(length)});
        }
    }
    return positions;
}

} // namespace

void ZRAppHandler::restorePriorities(const QList<std::shared_ptr<ZRCitation>>& citations)
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return;
    // Undoes the renumbering of a scan that did not finish: the list was read before the scan
    // began, and its order gives the priorities 0, 1, 2 and so on again. One transaction covers
    // them all.
    coordinator->transaction([&] {
        qint64 priority = 0;
        for (const auto& citation : citations) {
            citation->setPriority(priority++);
            citation->setDirty(true);
            citation->save();
        }
        return true;
    });
}

void ZRAppHandler::estimateCitationCount(const ZRManuscriptObjectList& mainItems)
{
    // The number of fields serves as a first estimate while the scan runs, but just where no real
    // count is known yet; a count from the library is not overwritten.
    if (!mainItems.isEmpty() && (citationCount() == 0 || citationCount() == pendingCount)) {
        setCitationCount(quint64(mainItems.size()));
        setCitedPublicationCount(pendingCount);
    }
}

// Works in phases: collect the fields, add typed tags, sort everything by position, join touching
// groups into runs, then resolve each run into one citation record. The library's citations stay
// untouched until the last phase, so leaving before it needs no repair.
std::optional<ZRManuscriptScan> ZRAppHandler::refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(
    bool includePlainTextCitekeys)
{
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    const auto coordinator = persistentLibraryStoreCoordinator();
    // No value tells the caller that the scan was not carried through; an empty scan would mean
    // that the document has no citations.
    if (!citations || !coordinator)
        return std::nullopt;
    const CitekeyDecisionScope decisions(*this);

    const ZRManuscriptObjectList mainItems = metadataItems();
    estimateCitationCount(mainItems);
    const ZRManuscriptObjectList stories = containers();
    ZRManuscriptObjectList items = mainItems;
    for (const ZRManuscriptObjectRef& container : stories)
        items += metadataItemsForContainer(container).value_or(ZRManuscriptObjectList{});
    const qsizetype total = items.size();
    const bool showProgress = total >= progressItemThreshold && isModifyingManuscript();
    setModificationSubtaskIdentifier(QString());

    QList<ScanEntry> fields;
    if (shouldCancel())
        return std::nullopt;
    if (showProgress)
        setModificationSubtaskIdentifier(QStringLiteral("ScanningManuscript_MetadataItems_MetadataItemInfo"));
    for (qsizetype k = 0; k < total; ++k) {
        if (shouldCancel())
            return std::nullopt;
        // Reading the fields takes the first 70 percent of the progress and resolving the runs the
        // rest: field 50 of 100 reports 0.35.
        if (showProgress)
            setModificationSubtaskProgress(double(k + 1) * 0.7 / double(total));
        const ZRManuscriptObjectRef& item = items.at(k);
        const ZRManuscriptObjectRef container = containerForMetadataItem(item);
        const QString hidden = metadataStringForItem(item);
        // A field without hidden text carries no citation and is passed over; this does not make
        // the scan fail.
        if (hidden.isEmpty())
            continue;
        const ZRCiteRange tagRange = rangeForMetadataItem(item);
        ZRCiteRange containerRange;
        if (container) {
            containerRange = rangeForContainer(container);
            if (containerRange.isNotFound())
                continue;
        }
        // The XML is not parsed yet, so a field's group gets one empty cite to hold its place for
        // sorting and joining. citationWithXML may put the real group in its stead.
        const ZRCiteGroup group = hidden == ZRAppHandler::bibliographyMarker
            ? ZRCiteGroup::bibliographyCiteGroupWithContainerRange(containerRange, tagRange, 21)
            : ZRCiteGroup::citeGroupWithCites(
                {ZRCite::citeWithPrefix(QString(""), QString(""), QString(""), false, false)}, containerRange, tagRange,
                21);
        fields.append({group, item, hidden, container});
    }

    QList<ScanEntry> entries;
    if (includePlainTextCitekeys) {
        if (showProgress)
            setModificationSubtaskIdentifier(QStringLiteral("ScanningManuscript_MetadataItems_ManuscriptString"));
        // A field's visible text may read as a tag too: the field's own
        // metadata says what it cites, so the tag read over it is dropped.
        const FieldRanges fieldRanges(fields);
        QList<ScanEntry> typed;
        for (const ZRCiteGroup& group : ZRCitekeyFormatter::citeGroupsForString(manuscriptString().value_or(QString()), nullptr))
            if (!fieldRanges.intersects(group))
                typed.append({group, nullptr, QString(), nullptr});
        if (shouldCancel())
            return std::nullopt;
        for (const ZRManuscriptObjectRef& container : stories) {
            const ZRCiteRange containerRange = rangeForContainer(container);
            if (containerRange.isNotFound())
                continue;
            const QString text = plainTextStringForContainer(container).value_or(QString());
            for (const ZRCiteGroup& group : ZRCitekeyFormatter::citeGroupsForString(text, containerRange, nullptr))
                if (!fieldRanges.intersects(group))
                    typed.append({group, nullptr, QString(), container});
        }
        // The bound covers tags typed as text. Fields are added afterwards and so are not cut.
        entries = withinCiteBound(std::move(typed), [](const ScanEntry& entry) -> const ZRCiteGroup& { return entry.group; });
    }
    entries += fields;
    if (shouldCancel())
        return std::nullopt;

    // Joining compares neighbours only, so groups must be in document order first. The stable sort
    // leaves groups that compare equal in the order in which they were collected.
    std::stable_sort(entries.begin(), entries.end(),
        [](const ScanEntry& a, const ScanEntry& b) { return a.group.compareToCiteGroup(b.group) < 0; });

    // Groups whose tags touch in one story are one citation.
    QList<QList<ScanEntry>> runs;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        QList<ScanEntry> run{entries.at(k)};
        const ZRCiteGroup& first = entries.at(k).group;
        // A bibliography is a run of its own and ends the run before it.
        while (!first.isBibliography() && k + 1 < entries.size()) {
            const ZRCiteGroup& next = entries.at(k + 1).group;
            const quint64 end = run.last().group.tagRange().end();
            // A field whose place the application cannot tell touches nothing.
            if (next.isBibliography() || next.containerRange() != first.containerRange()
                || next.tagRange().isNotFound() || run.last().group.tagRange().isNotFound())
                break;
            // A tag from 10 to 20 and one starting at 20 are joined; with even one character
            // between them they stay two citations.
            if (next.tagRange().location == end) {
                run.append(entries.at(++k));
                continue;
            }
            if (next.tagRange().location < end) {
                ZRLogError(QStringLiteral("ERROR: overlapping cite groups generated in method %1:\ngroup %2:\n%3\ngroup %4:\n%5")
                               .arg(QStringLiteral("refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys:"))
                               .arg(k)
                               .arg(run.last().group.description())
                               .arg(k + 1)
                               .arg(next.description()));
                return std::nullopt;
            }
            break;
        }
        runs.append(run);
    }

    if (shouldCancel())
        return std::nullopt;
    // This snapshot from before any change tells old records from new ones at the end. "found"
    // takes the citations resolved from single entries, "used" those that end up in the scan; the
    // difference is what must be deleted.
    const CitationList existing = citationsOfManuscript(record);
    CitationList found;
    CitationList used;
    ZRManuscriptScan scan;
    qint64 priority = 0;
    // How much the rewritten hidden texts have moved what follows them, for
    // the main text (null) and for each container.
    QHash<const ZRManuscriptObject*, qint64> offsets;
    bool failed = false;
    bool cancelled = false;
    bool bibliography = false;

    const auto resolveRun = [&](qsizetype i) {
        if (showProgress)
            setModificationSubtaskProgress(0.7 + double(i + 1) * 0.3 / double(runs.size()));
        QList<ScanEntry>& run = runs[i];
        if (run.isEmpty())
            return;
        if (run.last().group.isBibliography()) {
            const ScanEntry& entry = run.last();
            std::optional<QString> visible;
            if (entry.item) {
                // Null and empty differ here: an empty visible text drops this bibliography, while
                // null keeps it and leaves its text unset.
                visible = visibleStringForItem(entry.item);
                if (!visible->isNull() && visible->isEmpty())
                    return;
            }
            ZRManuscriptScanRecord found;
            found.bibliography = true;
            found.citeGroup = entry.group;
            found.metadataItem = entry.item;
            if (visible && !visible->isNull())
                found.visibleString = visible;
            scan.append(found);
            bibliography = true;
            setBibliographyFlag(record, true);
            return;
        }

        coordinator->transaction([&] {
            const ZRManuscriptObjectRef container = run.last().container;
            CitationList runCitations;
            QList<ScanEntry> kept;
            for (ScanEntry& entry : run) {
                std::shared_ptr<ZRCitation> citation;
                if (entry.item) {
                    const QString visible = visibleStringForItem(entry.item);
                    // A citation field that shows no text fails the whole scan, but the remaining
                    // entries are still resolved; the cleanup at the end then undoes the new
                    // records.
                    if (visible.isEmpty()) {
                        failed = true;
                        continue;
                    }
                    std::optional<ZRXMLElement> xml = citationElementOfHiddenText(entry.hidden);
                    // Unreadable metadata skips this entry alone and does not fail the scan.
                    if (!xml) {
                        ZRLogWarning(QStringLiteral("The citation metadata of %1 is skipped").arg(entry.item->description()));
                        continue;
                    }
                    // A citation copied and pasted in the document carries the same uuid twice.
                    // The first occurrence keeps the record and the later one loses its uuid,
                    // since one record cannot stand at two places.
                    if (containsCitation(found, zr::citationxml::existingCitationWithPartialXMLRepresentation(*xml, citations.get())))
                        removeUUIDChildren(*xml);
                    std::optional<ZRCiteGroup> group = entry.group;
                    // A run of one field keeps the record made for it, at
                    // the next place.
                    citation = citationWithXML(
                        xml, visible, &group, run.size() == 1 ? std::optional<qint64>(priority) : std::nullopt);
                    if (group)
                        entry.group = *group;
                } else {
                    citation = newCitationWithCiteGroup(
                        entry.group, run.size() == 1 ? std::optional<qint64>(priority) : std::nullopt);
                }
                // The entry is kept even when no citation came of it, so its cites and range still
                // count in a joined group.
                kept.append(entry);
                if (citation) {
                    runCitations.append(citation);
                    found.append(citation);
                }
            }
            if (kept.isEmpty())
                return true;

            ZRCiteGroup group = kept.first().group;
            if (kept.size() > 1) {
                QList<ZRCite> cites;
                // The joined group holds the cites of its parts in text order and a range from the
                // start of the first to the end of the last.
                ZRCiteRange tagRange = kept.first().group.tagRange();
                for (const ScanEntry& entry : std::as_const(kept)) {
                    cites += entry.group.cites();
                    tagRange = unionOfRanges(tagRange, entry.group.tagRange());
                }
                group = ZRCiteGroup::citeGroupWithCites(cites, kept.last().group.containerRange(), tagRange, 10000);
            }
            qint64& offset = offsets[container.get()];
            // Positions were read before any rewriting. If an earlier field of this story grew by
            // 6 characters, a group read at 200 now stands at 206.
            if (offset != 0)
                group = group.citeGroupByOffsettingTagRange(offset);

            std::shared_ptr<ZRCitation> citation;
            const ZRManuscriptObjectRef lastItem = run.last().item;
            // One citation keeps its own record, and its field is brought up to date where the
            // library now gives other XML. Writing just on a difference spares the application
            // needless changes to the document.
            if (runCitations.size() == 1) {
                citation = runCitations.first();
                if (lastItem && kept.size() == 1) {
                    const QString rewritten = citationXMLString(citation);
                    if (!rewritten.isEmpty() && rewritten != kept.last().hidden) {
                        setMetadataStringForItem(rewritten, lastItem);
                        const ZRCiteRange now = rangeForMetadataItem(lastItem);
                        // Rewriting hidden text may change a field's length but must not move its
                        // start; if it does, the offsets of what follows cannot be trusted and the
                        // scan fails.
                        if (now.location != group.tagRange().location) {
                            ZRLogError(QStringLiteral("ERROR: the range start point has changed from {%1, %2} to {%3, %4} just "
                                                      "by changing the metadata string of metadata item %5")
                                           .arg(group.tagRange().location)
                                           .arg(group.tagRange().length)
                                           .arg(now.location)
                                           .arg(now.length)
                                           .arg(lastItem->description()));
                            failed = true;
                        }
                        // A field that went from length 20 to 26 adds 6 to the shift of the later
                        // groups in the same story.
                        offset += qint64(now.length) - qint64(group.tagRange().length);
                        group = group.citeGroupByModifyingTagRange(now);
                    }
                }
            } else if (runCitations.size() > 1) {
                // Several citations in one run are replaced by a new one over all their
                // publications. The parts are in "found" but not in "used", so the cleanup deletes
                // them.
                PublicationList publications;
                QList<std::shared_ptr<ZRCitationItem>> oldItems;
                for (const auto& part : std::as_const(runCitations)) {
                    publications += publicationsOfCitation(part);
                    oldItems += part->citationItems();
                }
                citation = citations->newCitationOfPublications(
                    {publications.cbegin(), publications.cend()}, record, false);
                if (citation) {
                    const auto newItems = citation->citationItems();
                    // Prefixes, suffixes and locators are carried over by position, which works
                    // only if old and new items pair up one to one. With differing counts nothing
                    // is copied, rather than giving a page number to the wrong publication.
                    if (!newItems.isEmpty() && newItems.size() == oldItems.size()) {
                        for (qsizetype n = 0; n < newItems.size(); ++n) {
                            const auto& from = oldItems.at(n);
                            const auto& to = newItems.at(n);
                            to->setPrefix(from->prefix());
                            to->setSuffix(from->suffix());
                            to->setLocator_type(from->locator_type());
                            to->setLocator(from->locator());
                            to->setSuppressAuthor(from->suppressAuthor());
                            to->setSuppressYear(from->suppressYear());
                            to->setDirty(true);
                            to->save();
                        }
                    }
                }
            }
            if (!citation)
                return true;
            // A record already as it must be is not written again: a
            // document read anew mostly finds its citations where they were.
            if (citation->dirty() || citation->priority() != priority
                || citation->citekey_format() != qint64(group.citekeyFormat())) {
                citation->setPriority(priority);
                citation->setDirty(true);
                citation->setCitekey_format(group.citekeyFormat());
                citation->save();
            }
            // The number advances only for a run that produced a citation, so priorities have no
            // gaps.
            ++priority;
            used.append(citation);
            ZRManuscriptScanRecord made;
            made.citation = citation;
            made.citeGroup = group;
            // A run of several entries has no single field to point to, so its scan record carries
            // none.
            if (run.size() == 1 && lastItem) {
                made.metadataItem = lastItem;
                const QString visible = visibleStringForItem(lastItem);
                if (!visible.isNull() && visible.isEmpty())
                    failed = true;
                made.visibleString = visible.isNull() ? QString("") : visible;
            }
            made.containerItem = container;
            scan.append(made);
            return true;
        });
    };
    // Each run's records change inside one transaction, and consecutive runs
    // share it for up to a bounded time: a commit of its own for every run
    // had a long document wait on the disk once per citation, while one
    // transaction for the whole scan would keep the library's other writers
    // waiting as long as the application takes to answer for every field.
    for (qsizetype i = 0; i < runs.size() && !cancelled;) {
        QElapsedTimer held;
        held.start();
        coordinator->transaction([&] {
            // Testing the time after the work means that each transaction resolves at least one
            // run, however slowly the application answers.
            do {
                if (shouldCancel()) {
                    cancelled = true;
                    break;
                }
                resolveRun(i++);
            } while (i < runs.size() && held.elapsed() < runsTransactionMilliseconds);
            return true;
        });
    }
    // The flag is set as soon as a bibliography turns up, but it can be cleared only once the runs
    // have been gone through.
    if (!bibliography)
        setBibliographyFlag(record, false);

    // A complete scan makes the library match the document: old records no longer cited go, and so
    // do the parts of joined runs. If 1, 2 and 3 existed and the scan used 1, 3 and a new 4, then
    // 2 is deleted.
    if (!cancelled && !failed) {
        CitationList gone;
        for (const auto& citation : existing + found)
            if (!containsCitation(used, citation) && !containsCitation(gone, citation))
                gone.append(citation);
        citations->deleteCitations(gone);
        return scan;
    }
    // After a failure or a cancel the opposite holds: records made by this scan are deleted, those
    // from before it stay, and their old order is restored.
    CitationList made;
    for (const auto& citation : used + found)
        if (!containsCitation(existing, citation) && !containsCitation(made, citation))
            made.append(citation);
    citations->deleteCitations(made);
    restorePriorities(existing);
    return std::nullopt;
}

std::optional<ZRManuscriptScan> ZRAppHandler::refreshManuscriptInfoBasedOnCitenotesWithFormat(
    quint32 format, bool includingAllDetails)
{
    if (format != 22 && format != 23)
        return std::nullopt;
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!citations || !coordinator)
        return std::nullopt;
    const CitekeyDecisionScope decisions(*this);
    // Format 22 reads the footnotes and 23 the endnotes; a citation outside the chosen kind of
    // note is not seen by this scan.
    const ZRManuscriptObjectList notes = format == 22 ? footnotes() : endnotes();

    ZRManuscriptScan scan;
    ZRManuscriptObjectRef bibliographyItem;
    // The bibliography is sought among the fields outside the notes and becomes the first record
    // of the scan, ahead of the citations. The first marker found is enough.
    for (const ZRManuscriptObjectRef& item : metadataItems()) {
        if (metadataStringForItem(item) == ZRAppHandler::bibliographyMarker) {
            bibliographyItem = item;
            break;
        }
    }
    if (bibliographyItem) {
        setBibliographyFlag(record, true);
        ZRManuscriptScanRecord found;
        found.bibliography = true;
        found.metadataItem = bibliographyItem;
        if (includingAllDetails) {
            const QString visible = visibleStringForItem(bibliographyItem);
            if (!visible.isNull())
                found.visibleString = visible;
        }
        scan.append(found);
    } else {
        setBibliographyFlag(record, false);
    }
    if (shouldCancel())
        return std::nullopt;
    const bool showProgress = notes.size() >= progressItemThreshold && isModifyingManuscript();
    setModificationSubtaskIdentifier(QString());
    if (showProgress)
        setModificationSubtaskIdentifier(QStringLiteral("ScanningManuscript_MetadataItems_MetadataItemInfo"));

    // Taken before the loop, so that a cancelled scan can tell its own records from the older
    // ones.
    const CitationList existing = citationsOfManuscript(record);
    CitationList used;
    qint64 priority = 0;
    for (qsizetype n = 0; n < notes.size(); ++n) {
        if (showProgress)
            setModificationSubtaskProgress(double(n + 1) / double(notes.size()));
        const ZRManuscriptObjectRef& note = notes.at(n);
        ZRManuscriptObjectRef item;
        QString hidden;
        // The first field whose hidden text is not null decides for the whole note. An empty text
        // ends the search too, and the note is then skipped below.
        for (const ZRManuscriptObjectRef& candidate : metadataItemsForContainer(note).value_or(ZRManuscriptObjectList{})) {
            const QString text = metadataStringForItem(candidate);
            if (!text.isNull()) {
                item = candidate;
                hidden = text;
                break;
            }
        }
        if (!item || hidden.isEmpty() || hidden == ZRAppHandler::bibliographyMarker)
            continue;
        coordinator->transaction([&] {
            const QString visible = visibleStringForItem(item);
            std::optional<ZRXMLElement> xml = citationElementOfHiddenText(hidden);
            if (!xml) {
                ZRLogWarning(QStringLiteral("The citation metadata of %1 is skipped").arg(item->description()));
                return true;
            }
            // As in the field scan, a note copied with its citation gets a record of its own
            // instead of taking the one already used.
            if (containsCitation(used, zr::citationxml::existingCitationWithPartialXMLRepresentation(*xml, citations.get())))
                removeUUIDChildren(*xml);
            std::optional<ZRCiteGroup> group;
            const auto citation = citationWithXML(xml, visible, &group);
            if (!citation)
                return true;
            // Notes without a usable citation do not use up a number: if the second of three is
            // skipped, the first and third get 0 and 1.
            citation->setPriority(priority++);
            citation->setDirty(true);
            citation->save();
            used.append(citation);
            ZRManuscriptScanRecord made;
            made.citation = citation;
            made.citenote = note;
            made.metadataItem = item;
            made.citeGroup = group;
            // The visible text is read again after citationWithXML, and only on request, because
            // each such question goes to the application.
            if (includingAllDetails && group) {
                const QString again = visibleStringForItem(item);
                if (!again.isNull())
                    made.visibleString = again;
            }
            scan.append(made);
            return true;
        });
        if (shouldCancel())
            break;
    }
    // A cancel that comes during the last note is caught here as well. New records are removed and
    // the old order restored, so the library's set of citations is again that of before the scan.
    if (shouldCancel()) {
        CitationList made;
        for (const auto& citation : std::as_const(used))
            if (!containsCitation(existing, citation))
                made.append(citation);
        citations->deleteCitations(made);
        restorePriorities(existing);
        return std::nullopt;
    }
    // The notes were all read, so an older record that none of them used is no longer cited in the
    // document.
    CitationList gone;
    for (const auto& citation : existing)
        if (!containsCitation(used, citation))
            gone.append(citation);
    citations->deleteCitations(gone);
    return scan;
}

void ZRAppHandler::refreshManuscriptInfoBasedOnCitationTags()
{
    const QString text = manuscriptString().value_or(QString());
    if (shouldCancel())
        return;
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!citations || !coordinator)
        return;
    // Plain tags carry no uuid that could lead back to a record, so the old citations are dropped
    // and made anew from the text. The cancel check above comes first, so a cancel while the text
    // is fetched loses nothing.
    citations->deleteCitations(citationsOfManuscript(record));
    const CitekeyDecisionScope decisions(*this);

    qint32 detected = ZRCitekeyFormatter::NoCitekeyFormat;
    bool bibliography = false;
    QList<ZRCiteGroup> groups;
    coordinator->transaction([&] {
        groups = withinCiteBound(ZRCitekeyFormatter::citeGroupsForString(text, &detected),
            [](const ZRCiteGroup& group) -> const ZRCiteGroup& { return group; });
        const quint32 standard = defaultCitekeyFormat();
        // Where the tags read as 200 or 201 and the default is one of these two, the default
        // decides: detected 201 with a default of 200 gives 200.
        if ((detected == 200 || detected == 201) && (standard == 200 || standard == 201))
            detected = qint32(standard);
        qint64 priority = 0;
        for (const ZRCiteGroup& group : std::as_const(groups)) {
            // The records made so far stay: the next reading makes all anew.
            if (shouldCancel())
                break;
            if (group.isBibliography()) {
                bibliography = true;
                continue;
            }
            // The priority advances only when a record was made, which keeps the numbering without
            // gaps.
            if (newCitationWithCiteGroup(group, priority))
                ++priority;
        }
        return true;
    });
    if (shouldCancel())
        return;
    setBibliographyFlag(record, bibliography);
    if (shouldCancel())
        return;

    // Each unresolved key's first occurrence: a key read from a tag occurs
    // at the latest inside the first tag naming it, so the search ends with
    // the last of those tags unless a key came from elsewhere.
    QHash<QString, ZRCiteRange> positions;
    const QStringList unresolved = unresolvedCitekeys();
    if (!unresolved.isEmpty()) {
        QSet<QString> read;
        qsizetype searchEnd = 0;
        for (const ZRCiteGroup& group : std::as_const(groups)) {
            for (const ZRCite& cite : group.cites()) {
                // A key's first tag alone moves the limit. If key A first stands in a tag ending
                // at 50 and key B in one ending at 300, the search stops at 300 however long the
                // text is.
                if (!read.contains(cite.citekey())) {
                    read.insert(cite.citekey());
                    searchEnd = std::max(searchEnd, qsizetype(group.tagRange().end()));
                }
            }
        }
        // A key that no tag names could stand anywhere, so the whole text has to be searched.
        if (std::any_of(unresolved.cbegin(), unresolved.cend(), [&](const QString& key) { return !read.contains(key); }))
            searchEnd = text.size();
        positions = firstOccurrences(text, unresolved, searchEnd);
    }
    // This is also set when nothing is unresolved, so positions from an earlier reading do not
    // linger.
    setUnresolvedCitekeyPositions(positions);
    // A text without recognised tags keeps the format the record had. The property is set
    // directly, so this neither makes the record permanent nor changes its style.
    if (detected != ZRCitekeyFormatter::NoCitekeyFormat)
        setCitekeyFormatOfPublication(record, quint32(detected));
}
