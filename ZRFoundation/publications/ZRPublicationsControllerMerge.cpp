/*
 * Merges one publication into another under a merge policy. mergePublication() wraps the work in a
 * write transaction; inside it, applyMergedValuesToPublication() merges the plain values and then
 * the relations. A stored target has its bundle, identifiers, people and keywords merged through
 * the controllers and the model, whereas for other targets the relations are merged as temporary
 * dictionaries and arrays. The names of changed properties gather in one list, which decides which
 * derived strings are refreshed, whether the target is marked and saved again, and what the
 * notification reports.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>

namespace {

namespace sources = zr::publication::sources;

constexpr qint64 publicationsControllerMergeTagType = 99;
constexpr qint64 repositoryKeywordType = 0;

// The names a merge reports for the people of each role.
const QStringList& roleNames()
{
    // A role is its position in this list, so the order is fixed: role 1 is "editors".
    // temporaryRoleKeys() has to keep the same order and length, as mergeTemporaryRelations()
    // indexes both lists with one role number.
    static const QStringList names{QStringLiteral("authors"), QStringLiteral("editors"),
        QStringLiteral("photographers"), QStringLiteral("translators")};
    return names;
}

const QStringList& temporaryRoleKeys()
{
    static const QStringList keys{ZRTempAuthorArrayKey, ZRTempEditorArrayKey, ZRTempPhotographerArrayKey,
        ZRTempTranslatorArrayKey};
    return keys;
}

// A publication counts as stored only if it isn't temporary and also has a valid import date. This
// test decides whether a merge works on links or on temporary values.
bool isStoredForMerge(const ZRPublication& publication)
{
    return !publication.temporary() && publication.imported_date().isValid();
}

// Under these policies an absent value can win too: a bundle or people that the source lacks are
// removed from the target. They also let mergePublication() raise the quality and set the source.
bool overwrites(ZRMergePolicy policy)
{
    return policy == ZRMergePolicyOverwrite || policy == ZRMergePolicyResetAndOverwrite;
}

bool holdsAny(const QStringList& names, std::initializer_list<const char*> wanted)
{
    for (const char* name : wanted) {
        if (names.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

// Whether a relation the target has (or lacks) is taken under the policy.
bool takesRelation(ZRMergePolicy policy, bool targetHasOne)
{
    // For a target that has authors, fill-empty says no and replace-existing says yes; for one
    // without authors the answers swap. The overwriting policies say yes either way.
    switch (policy) {
    case ZRMergePolicyFillEmpty:
        return !targetHasOne;
    case ZRMergePolicyReplaceExisting:
        return targetHasOne;
    case ZRMergePolicyOverwrite:
    case ZRMergePolicyResetAndOverwrite:
        return true;
    default:
        return false;
    }
}

using KeywordRows = QList<std::shared_ptr<ZRKeyword>>;

// Stored keywords as they are; names found or made as keywords of the
// subsection (unresolved ones left out).
KeywordRows resolvedKeywords(const std::shared_ptr<ZRManagedObjectsController>& controller,
    const std::variant<KeywordRows, QStringList>& list, const QString& subsection)
{
    if (const auto* stored = std::get_if<KeywordRows>(&list))
        return *stored;
    KeywordRows keywords;
    // If the controller is null or of another class, the cast gives null, and the names are then
    // left out one by one instead of failing.
    const auto names = std::dynamic_pointer_cast<ZRKeywordsController>(controller);
    for (const QString& name : std::get<QStringList>(list)) {
        if (auto keyword = names ? names->keywordWithName(name, repositoryKeywordType, subsection) : nullptr)
            keywords.append(std::move(keyword));
    }
    return keywords;
}


} // namespace

// --- Dictionaries and arrays

std::optional<QVariantMap> ZRPublicationsController::mergeValuesToDictionary(
    const std::optional<QVariantMap>& target, const std::optional<QVariantMap>& source, ZRMergePolicy policy)
{
    // With target {a: 1, b: 2} and source {b: 3, c: 4}, fill-empty gives {a: 1, b: 2, c: 4},
    // overwrite {a: 1, b: 3, c: 4}, replace-existing {a: 1, b: 3} and reset-and-overwrite {b: 3,
    // c: 4}. No value stands for a missing dictionary, which isn't the same as an empty one.
    switch (policy) {
    case ZRMergePolicyFillEmpty:
    case ZRMergePolicyOverwrite: {
        if (!target)
            return source;
        QVariantMap merged = *target;
        if (source) {
            for (auto it = source->cbegin(); it != source->cend(); ++it) {
                if (policy == ZRMergePolicyOverwrite || !merged.contains(it.key()))
                    merged.insert(it.key(), it.value());
            }
        }
        return merged;
    }
    case ZRMergePolicyReplaceExisting: {
        // Only keys that are already there may change, so a missing target stays missing whatever
        // the source holds.
        if (!target)
            return std::nullopt;
        QVariantMap merged = *target;
        if (source) {
            for (auto it = source->cbegin(); it != source->cend(); ++it) {
                if (merged.contains(it.key()))
                    merged.insert(it.key(), it.value());
            }
        }
        return merged;
    }
    // The source replaces the target outright. If there is no source, the result is no value, and
    // mergeTemporaryRelations() then clears what the target had.
    case ZRMergePolicyResetAndOverwrite:
        return source;
    default:
        return target;
    }
}

std::optional<QVariantList> ZRPublicationsController::mergeValuesToArray(
    const std::optional<QVariantList>& target, const std::optional<QVariantList>& source, ZRMergePolicy policy)
{
    // Arrays are taken whole, not joined element by element: with target [a] and source [b, c],
    // fill-empty gives [a] and the other listed policies give [b, c]. Apart from fill-empty, those
    // policies also let a missing source win, so the target's list is dropped.
    switch (policy) {
    case ZRMergePolicyFillEmpty:
        return target ? target : source;
    case ZRMergePolicyOverwrite:
    case ZRMergePolicyResetAndOverwrite:
        return source;
    case ZRMergePolicyReplaceExisting:
        return target ? source : std::nullopt;
    default:
        return target;
    }
}

// --- Relations

bool ZRPublicationsController::mergeBundleToPublication(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    // The source's bundle comes either as an object or as a dictionary that describes it. The
    // dictionary is read only if there is no object.
    const auto storedBundle = std::dynamic_pointer_cast<ZRPublication>(source->bundlePublication());
    const QVariantMap description = storedBundle ? QVariantMap() : source->tempBundleDict();
    const bool sourceHasOne = storedBundle || !description.isEmpty();
    const bool targetHasOne = !target->bundle().isEmpty();
    if (!takesRelation(policy, targetHasOne))
        return false;
    if (!sourceHasOne) {
        // An overwriting policy takes a source without a bundle to mean that there is none, and
        // takes the target out of its own. Replace-existing reaches this point too but leaves the
        // bundle alone.
        if (overwrites(policy) && targetHasOne) {
            removePublicationFromBundle(target, bundleForPublication(target));
            return true;
        }
        return false;
    }
    std::shared_ptr<ZRPublication> bundle;
    // A bundle is linked directly only if it lives in this controller's store. For one from
    // elsewhere, its dictionary is handed to bundleForTemporaryDictionary(), which supplies the
    // bundle to use in its place.
    if (storedBundle && storedBundle->persistentLibraryStoreCoordinator() == persistentStoreCoordinator())
        bundle = storedBundle;
    else
        bundle = bundleForTemporaryDictionary(storedBundle ? storedBundle->dictionaryRepresentation() : description);
    // If the target is already in this bundle, nothing is written and no change is reported.
    if (!bundle || bundle->uuid() == target->bundle())
        return false;
    addPublicationToBundle(target, bundle);
    return true;
}

// Decides on identifiers one by one, by their source ID, whereas people and keywords are decided
// as a whole list. Identifiers that only the target has aren't removed here, even under the
// overwriting policies.
bool ZRPublicationsController::mergeIdentifierRecords(const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy, IdentifierKind kind)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    QList<QVariantMap> records;
    switch (kind) {
    case IdentifierKind::External:
        records = source->externalIDs();
        break;
    case IdentifierKind::Repository:
        records = source->repositoryIDs();
        break;
    case IdentifierKind::URL:
        records = source->externalURLs();
        break;
    }
    // Becomes true with the first write, even if the new value equals the old one. The result
    // therefore means that something was written, not that it differs.
    bool written = false;
    for (const QVariantMap& record : records) {
        const QString origin = record.value(sources::sourceIDKey).toString();
        const QString value = record.value(sources::remoteIDKey).toString();
        QString present;
        switch (kind) {
        case IdentifierKind::External:
            present = target->externalIDForSource(origin);
            break;
        case IdentifierKind::Repository:
            present = target->repositoryIDForSource(origin);
            break;
        case IdentifierKind::URL:
            present = target->externalURLForSource(origin);
            break;
        }
        // With fill-empty, a target that has an identifier from one source but none from a second
        // keeps the first and gains the second.
        if (!takesRelation(policy, !present.isEmpty()))
            continue;
        switch (kind) {
        case IdentifierKind::External:
            target->setExternalID(value, origin);
            break;
        case IdentifierKind::Repository:
            target->setRepositoryID(value, origin);
            break;
        case IdentifierKind::URL:
            target->setExternalURL(value, origin);
            break;
        }
        written = true;
    }
    return written;
}

bool ZRPublicationsController::mergeExternalIDsToPublication(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    return mergeIdentifierRecords(target, source, policy, IdentifierKind::External);
}

bool ZRPublicationsController::mergeRepositoryIDsToPublication(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    return mergeIdentifierRecords(target, source, policy, IdentifierKind::Repository);
}

bool ZRPublicationsController::mergeExternalURLsToPublication(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    return mergeIdentifierRecords(target, source, policy, IdentifierKind::URL);
}

bool ZRPublicationsController::mergeAuthorsOfType(quint32 role, const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    const QList<ZRPublication::Person> present = target->authorArrayForType(role);
    const QList<ZRPublication::Person> incoming = source->authorArrayForType(role);
    if (!takesRelation(policy, !present.isEmpty()))
        return false;
    if (incoming.isEmpty()) {
        // Replace-existing also gets here with people on the target, but keeps them, since the
        // source offers nobody to replace them with.
        if (overwrites(policy) && !present.isEmpty()) {
            removeAllAuthorsOfType(role, target);
            return true;
        }
        return false;
    }
    const auto people = std::dynamic_pointer_cast<ZRAuthorsController>(authorsController());
    AuthorList resolved;
    // Entries that already hold an author are used as they are; the others are resolved from their
    // name dictionaries. A name that gives no author is dropped, so the new list can be shorter
    // than the incoming one.
    for (const ZRPublication::Person& person : incoming) {
        if (person.author)
            resolved.append(person.author);
        else if (auto author = people ? people->authorForTemporaryDictionary(person.name) : nullptr)
            resolved.append(std::move(author));
    }
    setAuthors(resolved, role, target);
    return true;
}

bool ZRPublicationsController::mergeKeywordsOfType(qint64 type, const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    // Either side may hold stored rows or plain names, so the length is taken from whichever list
    // the variant contains.
    const auto count = [](const auto& list) { return std::visit([](const auto& l) { return l.size(); }, list); };
    const auto present = target->keywordArrayForType(type);
    const auto incoming = source->keywordArrayForType(type);
    if (!takesRelation(policy, count(present) > 0))
        return false;
    if (count(incoming) == 0) {
        // Overwriting keeps the target's keywords; only a reset drops them.
        if (policy == ZRMergePolicyResetAndOverwrite && count(present) > 0) {
            removeAllKeywordsOfType(type, target);
            return true;
        }
        return false;
    }
    // Names are resolved in the target's subsection, not the source's, because the links are made
    // for the target.
    setKeywords(resolvedKeywords(keywordsController(), incoming, target->subsection()), type, target);
    return true;
}


// Adds the source's tags to the target's and removes none. It takes no policy and compares tags by
// uuid: with A and B present and B and C incoming, the union is A, B, C and the present tags keep
// their places.
bool ZRPublicationsController::uniteTags(
    const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source)
{
    const KeywordRows present = resolvedKeywords(keywordsController(), target->keywordArrayForType(publicationsControllerMergeTagType), target->subsection());
    KeywordRows united = present;
    QSet<QString> seen;
    for (const auto& tag : present)
        seen.insert(tag->uuid());
    for (const auto& tag : resolvedKeywords(keywordsController(), source->keywordArrayForType(publicationsControllerMergeTagType), target->subsection())) {
        if (!seen.contains(tag->uuid())) {
            seen.insert(tag->uuid());
            united.append(tag);
        }
    }
    // The union starts out as the present tags, so a size that hasn't grown means that the source
    // brought nothing new and the links needn't be written again.
    if (united.size() <= present.size())
        return false;
    setKeywords(united, publicationsControllerMergeTagType, target);
    return true;
}

// --- Whole publications

void ZRPublicationsController::removeRelationsBeforeReset(
    const std::shared_ptr<ZRPublication>& target, QStringList& changed)
{
    // The model's reset deletes the link rows behind the controllers' backs:
    // the container would keep counting the publication and the people and
    // keyword indexes would keep links that are gone. Taken out here first,
    // the reset finds none of them left.
    if (!target->bundle().isEmpty()) {
        removePublicationFromBundle(target, bundleForPublication(target));
        changed.append(QStringLiteral("bundle"));
    }
    // The names are noted here because the later merge can't tell that anything was removed: if
    // the source has no authors, mergeAuthorsOfType() sees both sides empty and returns false. If
    // the source does have some, the same name is noted a second time.
    for (quint32 role = 0; role < quint32(roleNames().size()); ++role) {
        if (!target->orderedAuthorArrayForType(role).isEmpty()) {
            removeAllAuthorsOfType(role, target);
            changed.append(roleNames().at(role));
        }
    }
    if (!keywordsOfType(repositoryKeywordType, target).isEmpty()) {
        removeAllKeywordsOfType(repositoryKeywordType, target);
        changed.append(QStringLiteral("keywords"));
    }
}

QStringList ZRPublicationsController::applyMergedValuesToPublication(
    const std::shared_ptr<ZRPublication>& target, const ZRPublication& source, ZRMergePolicy policy)
{
    QStringList changed;
    // Search results are held by their lists; the merge needs the holder.
    const auto held = std::dynamic_pointer_cast<ZRPublication>(
        std::const_pointer_cast<ZRManagedObject>(source.weak_from_this().lock()));
    // weak_from_this() gives an owner only if a shared_ptr holds the source. The full merge then
    // runs, with relations, save and refreshes. For a source without an owner, such as one on the
    // stack, only the model's own value merge below applies, and this method saves nothing.
    if (held) {
        applyMergedValuesToPublication(target, held, policy, &changed);
        return changed;
    }
    if (!target || ZRMergePolicyMergesNothing(policy))
        return changed;
    if (policy == ZRMergePolicyResetAndOverwrite && isStoredForMerge(*target))
        removeRelationsBeforeReset(target, changed);
    target->mergeValuesFromManagedObject(source, policy, &changed);
    return changed;
}

// Runs the full merge: plain values, then relations, then derived strings. The result tells
// whether the list of changes has entries, so names that the caller put there before the call
// count too.
bool ZRPublicationsController::applyMergedValuesToPublication(const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy, QStringList* changedProperties)
{
    if (!target || !source || ZRMergePolicyMergesNothing(policy))
        return false;
    QStringList ownList;
    QStringList& changed = changedProperties ? *changedProperties : ownList;

    // Both keys are read before the merge, which may overwrite the target's.
    const QString citekey = target->citekey();
    const QString sourceCitekey = source->citekey();
    // Has to come before the value merge, whose reset would otherwise delete the links first.
    if (policy == ZRMergePolicyResetAndOverwrite && isStoredForMerge(*target))
        removeRelationsBeforeReset(target, changed);
    target->mergeValuesFromManagedObject(*source, policy, &changed);
    // A key the user may already cite by survives a record without one.
    if (!citekey.isEmpty() && sourceCitekey.isEmpty())
        target->setCitekey(citekey);
    // Evaluated after the value merge, so the choice between links and temporary values follows
    // the target as that merge left it.
    const bool targetStored = isStoredForMerge(*target);
    const bool sourceStored = isStoredForMerge(*source);
    target->save();

    if (targetStored) {
        // The merge call is an argument, so it has run in full before its name is noted. The names
        // therefore appear in the order of the calls below.
        const auto note = [&](bool merged, const QString& name) {
            if (merged)
                changed.append(name);
        };
        note(mergeBundleToPublication(target, source, policy), QStringLiteral("bundle"));
        note(mergeExternalIDsToPublication(target, source, policy), QStringLiteral("external_ids"));
        note(mergeRepositoryIDsToPublication(target, source, policy), QStringLiteral("repository_ids"));
        note(mergeExternalURLsToPublication(target, source, policy), QStringLiteral("external_urls"));
        for (quint32 role = 0; role < quint32(roleNames().size()); ++role)
            note(mergeAuthorsOfType(role, target, source, policy), roleNames().at(role));
        note(mergeKeywordsOfType(repositoryKeywordType, target, source, policy), QStringLiteral("keywords"));
        // Tags don't follow the policy: even fill-empty adds the source's tags to a target that
        // already has some.
        note(uniteTags(target, source), QStringLiteral("tags"));
    } else {
        mergeTemporaryRelations(target, source, sourceStored, policy);
        // The temporary merge doesn't report which relations differ, so the listed ones are all
        // named. For a target that isn't stored, the result is therefore true even if nothing
        // differs.
        changed << QStringLiteral("bundle") << QStringLiteral("external_ids") << QStringLiteral("repository_ids")
                << QStringLiteral("external_urls") << roleNames() << QStringLiteral("keywords");
    }

    // The caches are cleared first, so that the strings refreshed below aren't built from values
    // cached before the merge.
    target->clearCaches();
    if (changed.contains(QStringLiteral("bundle")))
        target->refreshBundleString();
    // A change leads only to the refreshes that list it: "volume" alone refreshes the publication
    // string, while "publication_date" refreshes the author strings, the publication string and
    // the citekey base. This happens after the save above; mergePublication() and
    // matchPublication() save the target again afterwards.
    if (holdsAny(changed, {"authors", "editors", "translators", "photographers", "publication_date"}))
        target->refreshAuthorStrings();
    if (holdsAny(changed, {"keywords", "tags"}))
        target->refreshKeywordString();
    if (holdsAny(changed, {"volume", "number", "startpage", "endpage", "version", "body", "place", "publication_date"}))
        target->refreshPublicationString();
    // publicationsWithUniversalCitekey() searches by citekey_base, so an outdated base would keep
    // the publication from being found under its new authors or key.
    if (holdsAny(changed, {"authors", "editors", "publication_date", "citekey"}))
        target->refreshCitekeyBase();
    return !changed.isEmpty();
}

void ZRPublicationsController::mergeTemporaryRelations(const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& source, bool sourceStored, ZRMergePolicy policy)
{
    // A stored source is read through its complete dictionary, built once here for the keys used
    // below. Any other source supplies its own temporary values, and the dictionary stays empty.
    const QVariantMap complete = sourceStored ? source->completeDictionaryRepresentation() : QVariantMap();
    const auto asMap = [](const QVariantMap& map) {
        return map.isEmpty() ? std::nullopt : std::optional<QVariantMap>(map);
    };
    // An empty list is turned into no value because mergeValuesToArray() tells the two apart:
    // under fill-empty, an empty target list would count as present and keep the source's list
    // out.
    const auto asList = [](const QVariantList& list) {
        return list.isEmpty() ? std::nullopt : std::optional<QVariantList>(list);
    };
    const auto sourceMap = [&](const QString& key, const QVariantMap& temporary) {
        return asMap(sourceStored ? complete.value(key).toMap() : temporary);
    };
    const auto sourceList = [&](const QString& key, const QVariantList& temporary) {
        return asList(sourceStored ? complete.value(key).toList() : temporary);
    };

    target->setTempBundleDict(
        mergeValuesToDictionary(asMap(target->tempBundleDict()), sourceMap(QStringLiteral("bundle"),
                                    source->tempBundleDict()), policy)
            .value_or(QVariantMap()));
    // An identifier dictionary that the merge leaves empty is removed, not
    // kept empty: a library publication that has one answers its identifiers
    // from it, and an empty one would hide the identifiers it has stored.
    const auto setIdentifiers = [&](const QString& key, const std::optional<QVariantMap>& merged) {
        target->setExtensiblePropertyValue(merged && !merged->isEmpty() ? QVariant(*merged) : QVariant(), key);
    };
    setIdentifiers(ZRTempPropertyDictKey, mergeValuesToDictionary(asMap(target->tempPropertyDict()),
        sourceMap(QStringLiteral("external_ids"), source->tempPropertyDict()), policy));
    setIdentifiers(ZRTempRepositoryDictKey, mergeValuesToDictionary(asMap(target->tempRepositoryDict()),
        sourceMap(QStringLiteral("repository_ids"), source->tempRepositoryDict()), policy));
    setIdentifiers(ZRTempURLDictKey, mergeValuesToDictionary(asMap(target->tempURLDict()),
        sourceMap(QStringLiteral("external_urls"), source->tempURLDict()), policy));
    for (qsizetype role = 0; role < temporaryRoleKeys().size(); ++role) {
        // One role number selects the target's array, the source's array, the name in the complete
        // dictionary and the key that is written. If the lists of names and keys fell out of step,
        // editors could end up under another role.
        const QVariantList merged = mergeValuesToArray(asList(target->temporaryAuthorArrayForType(role)),
            sourceList(roleNames().at(role), source->temporaryAuthorArrayForType(role)), policy)
                                        .value_or(QVariantList());
        // As with the identifiers above, an empty result is written as an invalid QVariant, so
        // that no empty list is kept.
        target->setExtensiblePropertyValue(merged.isEmpty() ? QVariant() : QVariant(merged), temporaryRoleKeys().at(role));
    }
    target->setTempKeywordArray(mergeValuesToArray(asList(target->tempKeywordArray()),
        sourceList(QStringLiteral("keywords"), source->tempKeywordArray()), policy)
                                    .value_or(QVariantList()));
}

bool ZRPublicationsController::mergePublication(const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& parsed, ZRMergePolicy policy, bool updateMatchedStatus, const QString& source)
{
    if (!target || !parsed || ZRMergePolicyMergesNothing(policy))
        return false;
    QStringList changed;
    // The merge, the marks, the second save and the notification run inside one transaction.
    // `changed` is captured by reference and read again for the return value, so the work has to
    // be finished when writeTransaction() returns.
    writeTransaction([&] {
        applyMergedValuesToPublication(target, parsed, policy, &changed);
        // Without a change there are no marks, no second save and no notification. The save inside
        // applyMergedValuesToPublication() has already happened by then.
        if (changed.isEmpty())
            return;
        // A target that is already matched keeps its matches. Otherwise the merged record becomes
        // the single entry in them.
        if (updateMatchedStatus && !target->matched()) {
            target->setMatched(true);
            target->setMatches({parsed->dictionaryRepresentation()});
        }
        // The quality can only rise here: a target at 50 merged with a record at 75 ends at 75,
        // while one at 90 stays there. An empty source name doesn't erase the one the target has.
        if (overwrites(policy)) {
            if (target->quality() < parsed->quality())
                target->setQuality(parsed->quality());
            if (!source.isEmpty())
                target->setSource(source);
        }
        // Writes the marks set above and also the strings that were refreshed after the first
        // save.
        target->save();
        ZRLogInfo(QStringLiteral("Updated metadata for publication \"%1\" with merge policy %2 (source: %3). Changed "
                                 "properties: %4")
                      .arg(target->title())
                      .arg(qint64(policy))
                      .arg(source, changed.join(QStringLiteral(", "))));
        // Posted after the save, so a receiver that reads the publication finds the marks and
        // refreshed strings already in place.
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), target, changed, source);
    });
    return !changed.isEmpty();
}
