// Between a manuscript's citation records and what the document holds: the
// record of a field's citation XML, the cite tag written for publications,
// the record of a tag typed in plain text, and the formatted replacement of
// each tag of a text.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

namespace {

// The formats whose tags carry the publications' own citation keys.
bool writesLibraryCitekeys(qint64 format)
{
    // The code that writes tags, the code that reads typed tags and the code that matches tags for
    // formatting all ask this one question. A format added or removed here changes the three
    // together, so a tag is looked up by the same kind of key it was written with.
    return format == 200 || format == 201 || format == 300 || format == 301 || format == 302 || format == 400
        || format == 500;
}

// The last suffix tried ("zzz"): a manuscript never holds that many
// publications under one base.
constexpr qint64 maximumCitekeySuffix = 18278;

// Both formats are also in writesLibraryCitekeys. The narrower test exists for
// tagDescriptionsForManuscriptString, where these two may match by the publications' own keys but
// not by the keys recorded in the manuscript.
bool isBibTeXFormat(qint64 format)
{
    return format == 200 || format == 201;
}

// Order and length are kept, since the callbacks that receive a new item's position use it as an
// index into the cites that belong to this same list.
ZRCitationsController::PublicationList asManagedObjects(const ZRAppHandler::PublicationList& publications)
{
    return {publications.cbegin(), publications.cend()};
}

// QString's == takes a null string and an empty one as equal. The second test tells them apart, so
// an item whose prefix is null and a cite whose prefix is "" count as different and the item is
// written.
bool sameText(const QString& a, const QString& b)
{
    return a == b && a.isNull() == b.isNull();
}

// Sets the cite's values on the item and saves it (a new item before its row
// is written is not saved here).
void copyCiteOntoItem(const ZRCite& cite, ZRCitationItem& item, bool save = true)
{
    // An item that already reads as the cite is not written again: most
    // tags carry neither prefix, suffix nor locator, and a new item holds
    // none either.
    if (sameText(item.prefix(), cite.prefix()) && sameText(item.suffix(), cite.suffix())
        && item.locator_type() == cite.locatorType() && sameText(item.locator(), cite.locator())
        && item.suppressAuthor() == cite.suppressAuthor() && item.suppressYear() == cite.suppressYear() && !item.dirty())
        return;
    // Reached when a value differs or the item has unsaved changes. With save false the values are
    // set and the item is neither marked dirty nor saved, because the creation of the row that
    // follows writes them.
    item.setPrefix(cite.prefix());
    item.setSuffix(cite.suffix());
    item.setLocator_type(cite.locatorType());
    item.setLocator(cite.locator());
    item.setSuppressAuthor(cite.suppressAuthor());
    item.setSuppressYear(cite.suppressYear());
    if (!save)
        return;
    item.setDirty(true);
    item.save();
}

// A null entry gives a null string instead of being dropped, so each position still stands for the
// publication at that position when the list is compared with a tag's.
QStringList uuidsOf(const ZRAppHandler::PublicationList& publications)
{
    QStringList uuids;
    for (const auto& publication : publications)
        uuids.append(publication ? publication->uuid() : QString());
    return uuids;
}

} // namespace

// The list is empty when the library is not available as well as when the citation has no
// publications, so an empty result alone does not tell a caller which of the two it is.
ZRAppHandler::PublicationList ZRAppHandler::publicationsOfCitation(const std::shared_ptr<ZRCitation>& citation) const
{
    const auto library = libraryPublicationsController();
    return library && citation ? library->publicationsForCitation(citation) : PublicationList();
}

// Maps a citation's uuid to its publications. Each stored citation gets an entry, an empty list if
// none of its items is found; with no record, no library or nothing stored the whole map is empty.
QHash<QString, ZRAppHandler::PublicationList> ZRAppHandler::publicationsOfManuscriptCitations(
    const std::shared_ptr<ZRPublication>& record, const QList<std::shared_ptr<ZRCitation>>& stored) const
{
    // One statement for the whole manuscript, where asking each citation for
    // its publications takes one statement per citation; the items are the
    // ones the citations hold.
    QHash<QString, PublicationList> cited;
    const auto library = libraryPublicationsController();
    if (!record || !library || stored.isEmpty())
        return cited;
    // The statement names a publication once however many citations hold it, so its rows can't
    // give the lists directly. They are indexed by uuid here and handed out per item below.
    QHash<QString, std::shared_ptr<ZRPublication>> byUUID;
    for (const auto& object : library->objectsForCriterium(
             QStringLiteral("uuid IN (SELECT CitationItem.object_id FROM CitationItem INNER JOIN Citation ON "
                            "Citation.uuid = CitationItem.citation WHERE Citation.object_id = ?)"),
             {record->uuid()})) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object))
            byUUID.insert(publication->uuid(), std::move(publication));
    }
    // In item order; an item whose publication is not in the library is left
    // out, as the join of one citation leaves it out.
    for (const auto& citation : stored) {
        PublicationList& list = cited[citation->uuid()];
        // Walking the items restores what the statement loses: their order, and repetition. Two
        // items pointing to one publication put it in the list twice, which the comparison with a
        // tag's keys depends on.
        for (const auto& item : citation->citationItems())
            if (const auto publication = byUUID.value(item->object_id()))
                list.append(publication);
    }
    return cited;
}

QString ZRAppHandler::citationXMLString(const std::shared_ptr<ZRCitation>& citation) const
{
    if (!citation)
        return {};
    const auto library = libraryPublicationsController();
    return zr::citationxml::compactCitationText(*citation, library.get());
}

QList<std::shared_ptr<ZRCitation>> ZRAppHandler::citationsOfManuscript(const std::shared_ptr<ZRPublication>& record) const
{
    const auto citations = libraryCitationsController();
    return citations && record ? citations->citationsForManuscript(record) : QList<std::shared_ptr<ZRCitation>>();
}

// Finds or makes the record of a field. The publications come from the tag if all its keys
// resolve, else from the XML; then the record is reused or created, the cites are copied onto its
// items, and the group, if asked for, is rewritten to agree with what the record holds. Returns
// null without a library, or when there is neither a record nor a publication to make one from.
std::shared_ptr<ZRCitation> ZRAppHandler::citationWithXML(const std::optional<ZRXMLElement>& xml,
    const QString& citationTag, std::optional<ZRCiteGroup>* group, std::optional<qint64> priority)
{
    const auto record = manuscript();
    const auto citations = libraryCitationsController();
    const auto library = libraryPublicationsController();
    if (!citations || !library)
        return nullptr;
    // Read at the start because *group is replaced near the end and the new group must keep the
    // old places. A caller may pass a pointer to an empty optional: it gets a group back, with
    // default ranges.
    const ZRCiteRange tagRange = group && *group ? (*group)->tagRange() : ZRCiteRange{};
    const ZRCiteRange containerRange = group && *group ? (*group)->containerRange() : ZRCiteRange{};

    std::shared_ptr<ZRCitation> existing;
    // An element of another name can't identify a stored record, but it may still supply
    // publications further down.
    if (xml && xml->name() == QStringLiteral("citation")) {
        existing = zr::citationxml::existingCitationWithPartialXMLRepresentation(*xml, citations.get());
        // A record that belongs to another manuscript is not taken over, as changing it would
        // alter that manuscript's citation; a new one is made instead. With no manuscript at hand,
        // a record that has an owner is refused too. A record without an owner is accepted.
        if (existing && !existing->object_id().isEmpty() && (!record || existing->object_id() != record->uuid()))
            existing = nullptr;
        // A record deleted earlier in this reading (by a scan that found its
        // field elsewhere) may still be held in memory: it is gone.
        if (existing && !citations->objectExistsWithUUID(existing->uuid()))
            existing = nullptr;
    }

    PublicationList found;
    QList<ZRCite> cites;
    // The tag goes before the XML, but only as a whole. If it holds two keys and the second finds
    // nothing, the first is dropped as well and both publications are taken from the XML, so a
    // citation is not built from half a tag.
    if (!citationTag.isEmpty()) {
        if (const auto tagGroup = manuscriptCitekeyFormatter().citeGroupWithTag(citationTag)) {
            PublicationList fromTag;
            for (const ZRCite& cite : tagGroup->cites()) {
                auto publication = publicationWithUniversalCitekey(cite.citekey());
                if (!publication)
                    publication = library->publicationWithCitekey(cite.citekey());
                if (!publication) {
                    fromTag.clear();
                    break;
                }
                fromTag.append(publication);
            }
            // The cites are taken over together with the publications, one for each, so that they
            // can be paired by position later.
            if (!fromTag.isEmpty()) {
                found = fromTag;
                cites = tagGroup->cites();
            }
        }
    }
    if (xml && found.isEmpty()) {
        QStringList keys;
        for (const ZRXMLElement& child :
            zr::citationxml::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*xml).value_or(
                QList<ZRXMLElement>())) {
            // An element that yields no publication adds neither a key nor an entry, which keeps
            // the two lists equally long and in step.
            if (auto publication = publicationWithPartialXMLRepresentation(child)) {
                keys.append(publication->citekey_base());
                found.append(publication);
            }
        }
        // If the XML has several lists of cites, the last one counts. With none, an empty element
        // stands in, so the group is still built from the keys.
        const QList<ZRXMLElement> citeLists = xml->elementsForName(QStringLiteral("cites"));
        const ZRXMLElement citeList
            = citeLists.isEmpty() ? ZRXMLElement::elementWithName(QStringLiteral("cites")) : citeLists.last();
        cites = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(citeList, keys, tagRange).cites();
    }

    const quint32 format = manuscriptCitekeyFormat();
    std::shared_ptr<ZRCitation> citation = existing;
    if (citation) {
        // Lists are compared by pointer and in order, so a mere change of order also rewrites the
        // items. When nothing was found, the existing record keeps its publications rather than
        // being emptied.
        if (!found.isEmpty() && publicationsOfCitation(citation) != found)
            citations->setPublicationsForCitation(asManagedObjects(found), citation);
    } else {
        if (found.isEmpty())
            return nullptr;
        // The XML's values, the manuscript's format and the place the caller
        // gives are written with the new row rather than in further saves.
        // Likewise each item's cite: a new item read as the cite needs no
        // second write.
        citation = citations->newCitationOfPublications(
            asManagedObjects(found), record, false,
            [&](ZRCitation& made) {
                if (xml)
                    zr::citationxml::setValuesFromPartialXMLRepresentation(
                        made, *xml, QStringLiteral("citation"), {QStringLiteral("priority")});
                // Set after the XML's values, so that the manuscript's current format stands
                // whatever the XML carried.
                made.setCitekey_format(format);
                if (priority)
                    made.setPriority(*priority);
            },
            [&](ZRCitationItem& item, qint64 position) {
                // Cites and publications are paired by position, which means something only when
                // there are equally many. With three cites and two publications, a prefix or page
                // could end up on the wrong item, so none is copied.
                if (cites.size() == found.size() && position < cites.size())
                    copyCiteOntoItem(cites.at(qsizetype(position)), item, false);
            });
        if (!citation)
            return nullptr;
    }

    // Asked for again because the publications may just have been set. For a new citation this
    // pass normally finds each item already reading as its cite and saves nothing; for an existing
    // one it carries changed prefixes, pages and flags into the record.
    const auto items = citation->citationItems();
    if (cites.size() == items.size()) {
        for (qsizetype i = 0; i < items.size(); ++i)
            copyCiteOntoItem(cites.at(i), *items.at(i));
    } else {
        // Cites that don't pair with the items are discarded, and the group is then built from the
        // items below.
        cites.clear();
    }
    // Duplicates go after the cites are copied, since removing an item first would shift the
    // positions the copying relies on.
    citations->deDuplicateCitationItemsForCitation(citation);
    citation->cacheCitationItems(std::nullopt);

    if (group) {
        const auto kept = citation->citationItems();
        // If three cites were copied and one item was a duplicate, two items remain and the cites
        // no longer fit. They are then rebuilt from the items, without keys, which
        // citationTagForPublications adds when it writes the tag.
        if (kept.size() != cites.size()) {
            cites.clear();
            for (const auto& item : kept) {
                // The argument is a page, so a locator of another type is passed as a null string
                // instead of being shown as a page number. The item itself keeps its locator.
                const QString page = item->locator_type() == ZRCite::PageLocatorType ? item->locator() : QString();
                cites.append(ZRCite::citeWithPrefix(
                    item->prefix(), item->suffix(), page, item->suppressAuthor(), item->suppressYear()));
            }
        }
        *group = ZRCiteGroup::citeGroupWithCites(cites, containerRange, tagRange, qint32(format));
    }
    // A new citation got its format when it was made. This catches an existing one stored under a
    // different format, for example 200 in the record and 300 in the manuscript now.
    if (citation->citekey_format() != qint64(format)) {
        citation->setCitekey_format(format);
        citation->setDirty(true);
        citation->save();
    }
    return citation;
}

// Chooses one key for each publication and formats them as a tag. In formats that don't carry
// library keys, a key is unique within the manuscript, and a newly given one is recorded there, so
// a later call gives the same publication the same key.
QString ZRAppHandler::citationTagForPublications(
    const PublicationList& publications, const std::optional<ZRCiteGroup>& group)
{
    const ZRCitekeyFormatter& formatter = manuscriptCitekeyFormatter();
    QStringList keys;
    if (writesLibraryCitekeys(formatter.citekeyFormat())) {
        for (const auto& publication : publications)
            if (publication)
                keys.append(publication->forcedCitekey());
    } else {
        const auto record = manuscript();
        // Maps each key to the uuid of the publication that owns it. New keys are gathered apart
        // in `added`, so the record is written once at the end, and not at all when nothing is
        // new.
        const QVariantMap stored = record ? zr::citationxml::manuscriptCitekeys(*record) : QVariantMap();
        QVariantMap added;
        for (const auto& publication : publications) {
            if (!publication)
                continue;
            const QString base = publication->universalCitekey();
            if (base.isEmpty())
                continue;
            // Takes the first candidate that is free or already owned by this publication. If the
            // first belongs to another uuid, the next code is tried. The limit equals 26 + 676 +
            // 17576 = 18278, the number of codes of one to three letters.
            for (qint64 n = 0; n <= maximumCitekeySuffix; ++n) {
                const QString candidate = base + zr::lowercaseCodeWithInteger(n);
                // Keys given earlier in this same call count as owned too. Two publications with
                // one base in a single tag thus get different keys, and a publication listed twice
                // gets the same key both times.
                const QVariant owner = stored.contains(candidate) ? stored.value(candidate) : added.value(candidate);
                if (owner.isValid()) {
                    if (owner.toString() != publication->uuid())
                        continue;
                } else {
                    if (keys.contains(candidate))
                        continue;
                    added.insert(candidate, publication->uuid());
                }
                keys.append(candidate);
                break;
            }
        }
        if (record && !added.isEmpty()) {
            QVariantMap grown = stored;
            grown.insert(added);
            zr::citationxml::setManuscriptCitekeys(record, grown);
        }
    }
    if (keys.isEmpty())
        return {};
    // With a group, its prefixes, suffixes and pages go into the tag along with the keys; without
    // one the tag is made of the keys alone.
    if (group)
        return formatter.formattedCitekeyWithCiteGroup(group->citeGroupByAddingCitekeys(keys));
    return formatter.formattedCitekeyWithCitekeys(keys);
}

// Makes a new record for a typed tag. A key that finds nothing and is not ignored is passed over,
// so a tag with two known keys out of three still gives a citation of two publications, though
// without the cites' prefixes and pages, as the counts differ.
std::shared_ptr<ZRCitation> ZRAppHandler::newCitationWithCiteGroup(
    const ZRCiteGroup& group, std::optional<qint64> priority)
{
    const auto library = libraryPublicationsController();
    const auto citations = libraryCitationsController();
    if (!library || !citations)
        return nullptr;
    // Every syntax whose tags are written with the publications' own keys is
    // read back through them first, not only BibTeX.
    const bool libraryKeys = writesLibraryCitekeys(group.citekeyFormat());
    PublicationList found;
    for (const ZRCite& cite : group.cites()) {
        std::shared_ptr<ZRPublication> publication;
        if (libraryKeys)
            publication = library->publicationWithCitekey(cite.citekey());
        if (!publication)
            publication = publicationWithUniversalCitekey(cite.citekey());
        if (publication) {
            // Asked after the look-up on purpose: publicationWithUniversalCitekey may have put the
            // key among the ignored ones just now. One ignored key that finds no publication means
            // the whole tag is left as plain text.
            found.append(publication);
        } else if (isIgnoredCitekey(cite.citekey())) {
            return nullptr;
        }
    }
    if (found.isEmpty())
        return nullptr;
    // Each item is written with its cite (prefix, locator, flags), once.
    auto citation = citations->newCitationOfPublications(
        asManagedObjects(found), manuscript(), false,
        [&](ZRCitation& made) {
            if (priority)
                made.setPriority(*priority);
        },
        [&](ZRCitationItem& item, qint64 position) {
            if (found.size() == group.cites().size() && position < group.cites().size())
                copyCiteOntoItem(group.cites().at(qsizetype(position)), item, false);
        });
    if (!citation)
        return nullptr;
    const auto items = citation->citationItems();
    // Items that took their cite when they were made are recognised as equal by copyCiteOntoItem
    // and are not saved again.
    if (items.size() == group.cites().size()) {
        for (qsizetype i = 0; i < items.size(); ++i)
            copyCiteOntoItem(group.cites().at(i), *items.at(i));
    }
    return citation;
}

// Walks the tags of the text and the stored citations side by side, in order, and describes each
// tag that has a formatted replacement. A tag without one is left out of the result, and the
// reason is logged.
QList<ZRCitationTagDescription> ZRAppHandler::tagDescriptionsForManuscriptString(const QString& text)
{
    QList<ZRCitationTagDescription> descriptions;
    const auto record = manuscript();
    const auto formatter = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
    const QList<ZRCiteGroup> groups = ZRCitekeyFormatter::citeGroupsForString(text, nullptr);
    const QList<std::shared_ptr<ZRCitation>> stored = citationsOfManuscript(record);
    const QHash<QString, PublicationList> citedBy = publicationsOfManuscriptCitations(record, stored);
    const QVariantMap bound = record ? zr::citationxml::manuscriptCitekeys(*record) : QVariantMap();
    const qint64 format = manuscriptCitekeyFormatter().citekeyFormat();
    // Index of the next citation waiting for its tag. A bibliography tag does not move it.
    qsizetype i = 0;
    for (const ZRCiteGroup& group : groups) {
        // On cancelling, the descriptions made so far are returned, so a caller can't take the
        // list as complete without asking for itself.
        if (shouldCancel())
            break;
        const QString tag = text.mid(qsizetype(group.tagRange().location), qsizetype(group.tagRange().length));
        std::optional<ZRMutableStyledString> replacement;
        if (group.isBibliography()) {
            setModificationStatusString(QCoreApplication::translate("ZRAppHandler", "Formatting bibliography..."));
            replacement = formatter->styledBibliographyForManuscript(record);
        } else if (i >= stored.size()) {
            ZRLogInfo(QStringLiteral("Found an extra tag not recognized by Quotiva: '%1'").arg(tag));
        } else {
            const auto& citation = stored.at(i);
            const PublicationList cited = citedBy.value(citation->uuid());
            QStringList expected;
            QStringList keys;
            for (const ZRCite& cite : group.cites())
                keys.append(cite.citekey());
            bool matches = false;
            if (writesLibraryCitekeys(format)) {
                for (const auto& publication : cited)
                    expected.append(publication->forcedCitekey());
                // The keys must agree in number and order: a tag with A, B does not match a
                // citation of B, A.
                matches = expected == keys;
            }
            // Tags of the other formats that carry the publications' own keys
            // (Pandoc, MultiMarkdown, ConTeXt) are found through the library's
            // keys as well as through the keys this manuscript recorded: a
            // typed tag's key is not recorded, so it matches by its own key.
            if (!matches && !isBibTeXFormat(format)) {
                QStringList uuids;
                for (const QString& key : keys)
                    if (bound.contains(key))
                        uuids.append(bound.value(key).toString());
                matches = uuids == uuidsOf(cited);
            }
            if (matches) {
                // Moves on only after a match. With citations A and B stored and the tags X, A, B
                // in the text, X is logged, and A and B still find their citations. Counting
                // before the message also makes it start at 1.
                ++i;
                setModificationStatusString(QCoreApplication::translate("ZRAppHandler", "Formatting citation %1/%2...")
                                                .arg(i)
                                                .arg(stored.size()));
                replacement = formatter->styledCitationForCitation(citation);
            } else {
                QStringList universal;
                for (const auto& publication : cited)
                    universal.append(publication->universalCitekey());
                ZRLogInfo(QStringLiteral("Expected citekeys '%1' or equivalent for citation number %2, but found "
                                         "citation tag '%3'")
                              .arg(universal.join(QStringLiteral(", ")))
                              .arg(i)
                              .arg(tag));
            }
        }
        if (replacement)
            descriptions.append({group, *replacement, tag});
    }
    return descriptions;
}
