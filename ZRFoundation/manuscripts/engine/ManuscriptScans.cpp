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

#include <algorithm>

namespace {

// One cite group of the metadata scan and where it came from: a field (with
// its hidden text) or a tag typed in the text; the container it lies in.
struct ScanEntry {
    ZRCiteGroup group;
    ZRManuscriptObjectRef item;
    QString hidden;
    ZRManuscriptObjectRef container;
};

using CitationList = QList<std::shared_ptr<ZRCitation>>;

void setBibliographyFlag(const std::shared_ptr<ZRPublication>& record, bool value)
{
    if (!record)
        return;
    record->setHasBibliography(value);
    if (!record->temporary())
        record->save();
}

// The citation element of a field's hidden text. A text that does not parse
// is read again from its first "<cita" up to its first "</cita", which
// recovers the element from stray characters a word processor put around it.
std::optional<ZRXMLElement> citationElementOfHiddenText(const QString& hidden)
{
    if (hidden.size() > zr::citationxml::maximumTextSize) {
        ZRLogWarning(QStringLiteral("A citation's metadata of %1 characters is larger than %2 and is ignored")
                         .arg(hidden.size())
                         .arg(zr::citationxml::maximumTextSize));
        return std::nullopt;
    }
    if (auto element = zr::citationxml::parseElement(hidden))
        return element;
    const qsizetype start = hidden.indexOf(QStringLiteral("<cita"));
    const qsizetype end = hidden.indexOf(QStringLiteral("</cita"));
    if (start < 0 || end <= start)
        return std::nullopt;
    return zr::citationxml::parseElement(hidden.mid(start, end - start) + QStringLiteral("</citation>"));
}

void removeUUIDChildren(ZRXMLElement& element)
{
    for (ZRXMLElement& child : element.elementsForName(QStringLiteral("uuid")))
        child.detach();
}

ZRCiteRange unionOfRanges(ZRCiteRange a, ZRCiteRange b)
{
    const quint64 start = std::min(a.location, b.location);
    const quint64 end = std::max(a.end(), b.end());
    return {start, end - start};
}

bool containsCitation(const CitationList& list, const std::shared_ptr<ZRCitation>& citation)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const auto& entry) { return entry == citation; });
}

} // namespace

void ZRAppHandler::restorePriorities(const QList<std::shared_ptr<ZRCitation>>& citations)
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return;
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
    if (!mainItems.isEmpty() && (citationCount() == 0 || citationCount() == pendingCount)) {
        setCitationCount(quint64(mainItems.size()));
        setCitedPublicationCount(pendingCount);
    }
}

std::optional<ZRManuscriptScan> ZRAppHandler::refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(
    bool includePlainTextCitekeys)
{
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!citations || !coordinator)
        return std::nullopt;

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
        if (showProgress)
            setModificationSubtaskProgress(double(k + 1) * 0.7 / double(total));
        const ZRManuscriptObjectRef& item = items.at(k);
        const ZRManuscriptObjectRef container = containerForMetadataItem(item);
        const QString hidden = metadataStringForItem(item);
        if (hidden.isEmpty())
            continue;
        const ZRCiteRange tagRange = rangeForMetadataItem(item);
        ZRCiteRange containerRange;
        if (container) {
            containerRange = rangeForContainer(container);
            if (containerRange.isNotFound())
                continue;
        }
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
        QList<ScanEntry> typed;
        for (const ZRCiteGroup& group : ZRCitekeyFormatter::citeGroupsForString(manuscriptString().value_or(QString()), nullptr))
            typed.append({group, nullptr, QString(), nullptr});
        if (shouldCancel())
            return std::nullopt;
        for (const ZRManuscriptObjectRef& container : stories) {
            const ZRCiteRange containerRange = rangeForContainer(container);
            if (containerRange.isNotFound())
                continue;
            const QString text = plainTextStringForContainer(container).value_or(QString());
            for (const ZRCiteGroup& group : ZRCitekeyFormatter::citeGroupsForString(text, containerRange, nullptr))
                typed.append({group, nullptr, QString(), container});
        }
        // A field's visible text may read as a tag too: the field's own
        // metadata says what it cites, so the tag read over it is dropped.
        for (const ScanEntry& entry : std::as_const(typed)) {
            const bool overField = std::any_of(fields.cbegin(), fields.cend(), [&](const ScanEntry& field) {
                return field.group.containerRange() == entry.group.containerRange()
                    && field.group.tagRange().intersects(entry.group.tagRange());
            });
            if (!overField)
                entries.append(entry);
        }
    }
    entries += fields;
    if (shouldCancel())
        return std::nullopt;

    std::stable_sort(entries.begin(), entries.end(),
        [](const ScanEntry& a, const ScanEntry& b) { return a.group.compareToCiteGroup(b.group) < 0; });

    // Groups whose tags touch in one story are one citation.
    QList<QList<ScanEntry>> runs;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        QList<ScanEntry> run{entries.at(k)};
        const ZRCiteGroup& first = entries.at(k).group;
        while (!first.isBibliography() && k + 1 < entries.size()) {
            const ZRCiteGroup& next = entries.at(k + 1).group;
            const quint64 end = run.last().group.tagRange().end();
            // A field whose place the application cannot tell touches nothing.
            if (next.isBibliography() || next.containerRange() != first.containerRange()
                || next.tagRange().isNotFound() || run.last().group.tagRange().isNotFound())
                break;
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

    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (shouldCancel()) {
            cancelled = true;
            break;
        }
        if (showProgress)
            setModificationSubtaskProgress(0.7 + double(i + 1) * 0.3 / double(runs.size()));
        QList<ScanEntry>& run = runs[i];
        if (run.isEmpty())
            continue;
        if (run.last().group.isBibliography()) {
            const ScanEntry& entry = run.last();
            std::optional<QString> visible;
            if (entry.item) {
                visible = visibleStringForItem(entry.item);
                if (!visible->isNull() && visible->isEmpty())
                    continue;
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
            continue;
        }

        coordinator->transaction([&] {
            const ZRManuscriptObjectRef container = run.last().container;
            CitationList runCitations;
            QList<ScanEntry> kept;
            for (ScanEntry& entry : run) {
                std::shared_ptr<ZRCitation> citation;
                if (entry.item) {
                    const QString visible = visibleStringForItem(entry.item);
                    if (visible.isEmpty()) {
                        failed = true;
                        continue;
                    }
                    std::optional<ZRXMLElement> xml = citationElementOfHiddenText(entry.hidden);
                    if (!xml) {
                        ZRLogWarning(QStringLiteral("The citation metadata of %1 is skipped").arg(entry.item->description()));
                        continue;
                    }
                    if (containsCitation(found, zr::citationxml::existingCitationWithPartialXMLRepresentation(*xml, citations.get())))
                        removeUUIDChildren(*xml);
                    std::optional<ZRCiteGroup> group = entry.group;
                    citation = citationWithXML(xml, visible, &group);
                    if (group)
                        entry.group = *group;
                } else {
                    citation = newCitationWithCiteGroup(entry.group);
                }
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
                ZRCiteRange tagRange = kept.first().group.tagRange();
                for (const ScanEntry& entry : std::as_const(kept)) {
                    cites += entry.group.cites();
                    tagRange = unionOfRanges(tagRange, entry.group.tagRange());
                }
                group = ZRCiteGroup::citeGroupWithCites(cites, kept.last().group.containerRange(), tagRange, 10000);
            }
            qint64& offset = offsets[container.get()];
            if (offset != 0)
                group = group.citeGroupByOffsettingTagRange(offset);

            std::shared_ptr<ZRCitation> citation;
            const ZRManuscriptObjectRef lastItem = run.last().item;
            if (runCitations.size() == 1) {
                citation = runCitations.first();
                if (lastItem && kept.size() == 1) {
                    const QString rewritten = citationXMLString(citation);
                    if (!rewritten.isEmpty() && rewritten != kept.last().hidden) {
                        setMetadataStringForItem(rewritten, lastItem);
                        const ZRCiteRange now = rangeForMetadataItem(lastItem);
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
                        offset += qint64(now.length) - qint64(group.tagRange().length);
                        group = group.citeGroupByModifyingTagRange(now);
                    }
                }
            } else if (runCitations.size() > 1) {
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
            citation->setPriority(priority++);
            citation->setDirty(true);
            citation->setCitekey_format(group.citekeyFormat());
            citation->save();
            used.append(citation);
            ZRManuscriptScanRecord made;
            made.citation = citation;
            made.citeGroup = group;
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
    }
    if (!bibliography)
        setBibliographyFlag(record, false);

    if (!cancelled && !failed) {
        CitationList gone;
        for (const auto& citation : existing + found)
            if (!containsCitation(used, citation) && !containsCitation(gone, citation))
                gone.append(citation);
        citations->deleteCitations(gone);
        return scan;
    }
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
    const ZRManuscriptObjectList notes = format == 22 ? footnotes() : endnotes();

    ZRManuscriptScan scan;
    ZRManuscriptObjectRef bibliographyItem;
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

    const CitationList existing = citationsOfManuscript(record);
    CitationList used;
    qint64 priority = 0;
    for (qsizetype n = 0; n < notes.size(); ++n) {
        if (showProgress)
            setModificationSubtaskProgress(double(n + 1) / double(notes.size()));
        const ZRManuscriptObjectRef& note = notes.at(n);
        ZRManuscriptObjectRef item;
        QString hidden;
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
            if (containsCitation(used, zr::citationxml::existingCitationWithPartialXMLRepresentation(*xml, citations.get())))
                removeUUIDChildren(*xml);
            std::optional<ZRCiteGroup> group;
            const auto citation = citationWithXML(xml, visible, &group);
            if (!citation)
                return true;
            citation->setPriority(priority++);
            citation->setDirty(true);
            citation->save();
            used.append(citation);
            ZRManuscriptScanRecord made;
            made.citation = citation;
            made.citenote = note;
            made.metadataItem = item;
            made.citeGroup = group;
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
    if (shouldCancel()) {
        CitationList made;
        for (const auto& citation : std::as_const(used))
            if (!containsCitation(existing, citation))
                made.append(citation);
        citations->deleteCitations(made);
        restorePriorities(existing);
        return std::nullopt;
    }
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
    citations->deleteCitations(citationsOfManuscript(record));

    qint32 detected = ZRCitekeyFormatter::NoCitekeyFormat;
    bool bibliography = false;
    QList<ZRCiteGroup> groups;
    coordinator->transaction([&] {
        groups = ZRCitekeyFormatter::citeGroupsForString(text, &detected);
        const quint32 standard = defaultCitekeyFormat();
        if ((detected == 200 || detected == 201) && (standard == 200 || standard == 201))
            detected = qint32(standard);
        qint64 priority = 0;
        for (const ZRCiteGroup& group : std::as_const(groups)) {
            if (group.isBibliography()) {
                bibliography = true;
                continue;
            }
            if (const auto citation = newCitationWithCiteGroup(group)) {
                citation->setPriority(priority++);
                citation->setDirty(true);
                citation->save();
            }
        }
        return true;
    });
    if (shouldCancel())
        return;
    setBibliographyFlag(record, bibliography);
    if (shouldCancel())
        return;

    // Each unresolved key's first occurrence: a key read from a tag occurs
    // at the latest inside the first tag naming it, so no search runs past it.
    QHash<QString, ZRCiteRange> positions;
    const QStringList unresolved = unresolvedCitekeys();
    if (!unresolved.isEmpty()) {
        QHash<QString, qsizetype> searchEnd;
        for (const ZRCiteGroup& group : std::as_const(groups))
            for (const ZRCite& cite : group.cites())
                if (!searchEnd.contains(cite.citekey()))
                    searchEnd.insert(cite.citekey(), qsizetype(group.tagRange().end()));
        for (const QString& key : unresolved) {
            const qsizetype end = std::min(searchEnd.value(key, text.size()), text.size());
            const qsizetype at = QStringView(text).first(end).indexOf(key);
            if (at >= 0)
                positions.insert(key, ZRCiteRange{quint64(at), quint64(key.size())});
        }
    }
    setUnresolvedCitekeyPositions(positions);
    if (detected != ZRCitekeyFormatter::NoCitekeyFormat)
        setCitekeyFormatOfPublication(record, quint32(detected));
}
