// Finding the stored author a description stands for, and making new authors.
#include "ZRFoundation/controllers/TemporaryIdentifiers.h"
#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace {

const QString kUUID = QStringLiteral("uuid");
const QString kRowUID = QStringLiteral("rowUID");
const QString kQorvaID = QStringLiteral("qorva_id");
const QString kSubsection = QStringLiteral("subsection");

// Names shorter than this are too weak to be matched.
constexpr qsizetype shortestMatchedName = 2;

QString textIn(const QVariantMap& description, const QString& key)
{
    const QVariant value = description.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// The key a name is matched under: the canonical form of its standard name;
// null for a last name too short to be matched.
QString matchingKey(const QVariantMap& name)
{
    if (zr::lastName(name).size() < shortestMatchedName)
        return {};
    return zr::canonicalStringValue(zr::standardNameString(name));
}

} // namespace

std::shared_ptr<ZRAuthor> ZRAuthorsController::authorForTemporaryDictionary(const QVariantMap& description)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    // The look-up and the creation are one write transaction, and the new
    // author's name variant is written inside it: a second importer describing
    // the same person waits for the first and then finds its author.
    std::shared_ptr<ZRAuthor> author;
    coordinator->immediateWriteTransaction([&] {
        author = findOrCreateAuthor(description);
        return true;
    });
    return author;
}

ZRAuthorsController::AuthorList ZRAuthorsController::authorsForTemporaryDictionaries(
    const QList<QVariantMap>& descriptions, const NewAuthorHook& prepareNew)
{
    AuthorList authors(descriptions.size());
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator || descriptions.isEmpty())
        return authors;
    coordinator->immediateWriteTransaction([&] {
        // The records of a batch mostly name the same people: what earlier
        // records of the block looked up or made answers again, once its
        // authors are checked to be still the library's.
        const quint64 block = coordinator->currentBlockSerial();
        BlockMatches held;
        if (block) {
            const std::lock_guard lock(m_blockMatchesLock);
            if (m_blockMatches.block == block)
                held = std::exchange(m_blockMatches, {});
        }
        QStringList keys;
        QStringList missing;
        for (const QVariantMap& description : descriptions) {
            const QString key = matchingKey(description);
            if (key.isEmpty() || keys.contains(key))
                continue;
            keys.append(key);
            const auto listed = held.matches.constFind(key);
            // A key that found nobody is asked again, unless it was looked up
            // ahead for the block: someone else in the block may have made
            // that person since.
            const bool live = listed != held.matches.constEnd() && (!listed->isEmpty() || held.settled.contains(key))
                && std::all_of(listed->cbegin(), listed->cend(), [&](const std::shared_ptr<ZRAuthor>& author) {
                       return objectMap().objectWithUUID(author->uuid()) == author;
                   });
            if (!live)
                missing.append(key);
        }
        if (!missing.isEmpty()) {
            const NameMatches found = authorsWithNameKeys(missing);
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                held.matches.insert(it.key(), it.value());
        }
        for (qsizetype i = 0; i < descriptions.size(); ++i)
            authors[i]
                = findOrCreateAuthor(descriptions.at(i), &held.matches, block ? &held.refreshed : nullptr, prepareNew);
        // A found author whose names changed emptied the matches.
        if (held.matches.isEmpty())
            held.settled.clear();
        if (block) {
            held.block = block;
            const std::lock_guard lock(m_blockMatchesLock);
            m_blockMatches = std::move(held);
        }
        return true;
    });
    return authors;
}

void ZRAuthorsController::lookUpNamesForBlock(const QList<QVariantMap>& descriptions)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const quint64 block = coordinator ? coordinator->currentBlockSerial() : 0;
    if (!block)
        return;
    BlockMatches held;
    {
        const std::lock_guard lock(m_blockMatchesLock);
        if (m_blockMatches.block == block)
            held = std::exchange(m_blockMatches, {});
    }
    // A pass names thousands of people: the keys are told apart by a set.
    QStringList missing;
    QSet<QString> seen;
    for (const QVariantMap& description : descriptions) {
        if (description.contains(kUUID) || description.contains(kRowUID) || description.contains(kQorvaID))
            continue;
        const QString key = matchingKey(description);
        if (key.isEmpty() || held.matches.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        missing.append(key);
    }
    const NameMatches found = authorsWithNameKeys(missing);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        held.matches.insert(it.key(), it.value());
        held.settled.insert(it.key());
    }
    held.block = block;
    const std::lock_guard lock(m_blockMatchesLock);
    m_blockMatches = std::move(held);
}

void ZRAuthorsController::unsettleBlockMatches()
{
    const std::lock_guard lock(m_blockMatchesLock);
    m_blockMatches.settled.clear();
}

ZRAuthorsController::NameMatches ZRAuthorsController::authorsWithNameKeys(const QStringList& keys)
{
    NameMatches matches;
    // In slices, within SQLite's bound on arguments.
    constexpr qsizetype keysPerQuery = 500;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    for (qsizetype from = 0; coordinator && from < keys.size(); from += keysPerQuery) {
        const QStringList slice = keys.mid(from, keysPerQuery);
        for (const QString& key : slice)
            matches.insert(key, {});
        QVariantList arguments{qint64(ZRNameVariantTypeAuthor)};
        for (const QString& key : slice)
            arguments.append(key);
        // Which authors each key names, oldest first, by equality of the keys
        // as authorsWithNameComponents compares them.
        const std::optional<QList<QVariantMap>> rows = coordinator->executeQuery(
            QStringLiteral(
                "SELECT NameVariant.object_id AS owner, NameVariant.canonical_name AS matched FROM Author "
                "INNER JOIN NameVariant ON Author.uuid = NameVariant.object_id WHERE (NameVariant.type = ? AND "
                "NameVariant.canonical_name IN (%1)) ORDER BY Author.created_at ASC;")
                .arg(QStringList(slice.size(), QStringLiteral("?")).join(QLatin1Char(','))),
            arguments);
        if (!rows || rows->isEmpty())
            continue;
        // The authors held in memory answer as they are; only the others are
        // read, all with one more query.
        QHash<QString, std::shared_ptr<ZRAuthor>> owners;
        QSet<QString> unread;
        for (const QVariantMap& row : *rows) {
            const QString uuid = row.value(QStringLiteral("owner")).toString();
            if (owners.contains(uuid) || unread.contains(uuid))
                continue;
            if (auto held = std::dynamic_pointer_cast<ZRAuthor>(objectMap().objectWithUUID(uuid)))
                owners.insert(uuid, std::move(held));
            else
                unread.insert(uuid);
        }
        if (!unread.isEmpty()) {
            const QStringList uuids(unread.cbegin(), unread.cend());
            for (const std::shared_ptr<ZRManagedObject>& object :
                objectsForSQL(QStringLiteral("SELECT * FROM Author WHERE %1;").arg(zr::storage::inBoundTextList(kUUID)),
                    {zr::storage::boundTextList(uuids)})) {
                if (auto author = std::dynamic_pointer_cast<ZRAuthor>(object))
                    owners.insert(author->uuid(), std::move(author));
            }
        }
        for (const QVariantMap& row : *rows) {
            const std::shared_ptr<ZRAuthor> author = owners.value(row.value(QStringLiteral("owner")).toString());
            if (!author)
                continue;
            AuthorList& listed = matches[row.value(QStringLiteral("matched")).toString()];
            if (!listed.contains(author))
                listed.append(author);
        }
    }
    return matches;
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::findOrCreateAuthor(
    const QVariantMap& description, NameMatches* matches, RefreshedAuthors* refreshed, const NewAuthorHook& prepareNew)
{
    std::shared_ptr<ZRAuthor> candidate;
    if (description.contains(kUUID))
        candidate = std::dynamic_pointer_cast<ZRAuthor>(objectWithUUID(textIn(description, kUUID)));
    if (description.contains(kRowUID)) {
        bool numeric = false;
        const qint64 rowUID = description.value(kRowUID).toLongLong(&numeric);
        candidate = numeric ? std::dynamic_pointer_cast<ZRAuthor>(objectWithID(rowUID)) : nullptr;
    }
    const QString qorvaID = textIn(description, kQorvaID);
    if (description.contains(kQorvaID))
        candidate = std::dynamic_pointer_cast<ZRAuthor>(objectWithQorvaID(qorvaID));
    const QString subsection = textIn(description, kSubsection);
    const bool namesSubsection = description.contains(kSubsection);
    if (candidate && namesSubsection && candidate->subsection() != subsection)
        candidate.reset();
    // The batch's look-up answers for the keys it holds; any other key (or
    // all of them once the batch changed a found author's names) is looked
    // up on its own.
    const QString key = matches ? matchingKey(description) : QString();
    if (!candidate) {
        const bool known = matches && !key.isEmpty() && matches->contains(key);
        for (const std::shared_ptr<ZRAuthor>& named :
            known ? matches->value(key) : authorsWithNameComponents(description)) {
            if (!namesSubsection || named->subsection() == subsection) {
                candidate = named;
                break;
            }
        }
    }
    if (candidate && (!description.contains(kQorvaID) || candidate->qorvaID() == qorvaID)) {
        QStringList changed;
        candidate->mergeValuesFromDictionaryRepresentation(description, ZRMergePolicyFillEmpty, &changed);
        if (!refreshed || !changed.isEmpty() || !refreshed->contains(candidate.get())) {
            candidate->refreshCacheStrings();
            if (refreshed)
                refreshed->insert(candidate.get(), candidate);
        }
        if (!changed.isEmpty()) {
            candidate->save();
            // Filled-in name parts may give it a variant the batch's look-up
            // never saw.
            if (matches)
                matches->clear();
        }
        return candidate;
    }

    // The names are registered here, once: the add notice, which may be
    // delivered at once, finds them expected.
    const QString givenUUID = textIn(description, kUUID);
    const auto author
        = std::dynamic_pointer_cast<ZRAuthor>(ZRNameVariantsController::storeNewObject(nameVariants(), *this, givenUUID,
            [&](const QString& uuid) { return storedAuthorForDescription(description, uuid, prepareNew); }));
    if (!author)
        return nullptr;
    registerStandardName(author, givenUUID.isEmpty());
    // Later descriptions of the batch find it under the name it was just
    // registered with, as a look-up of their own would.
    if (matches && zr::hasContent(author->lastName())) {
        const auto listed = matches->find(zr::canonicalStringValue(author->standard_name()));
        if (listed != matches->end())
            listed->append(author);
    }
    const QString remoteID = textIn(description, QStringLiteral("remote_id"));
    const QString source = textIn(description, QStringLiteral("source"));
    if (!remoteID.isNull() && !source.isNull())
        author->setExternalID(remoteID, source);
    if (description.contains(kQorvaID))
        author->setQorvaID(qorvaID);
    if (namesSubsection)
        author->setSubsection(subsection);
    return author;
}

void ZRAuthorsController::registerStandardName(const std::shared_ptr<ZRAuthor>& author, bool fresh)
{
    const std::shared_ptr<ZRNameVariantsController> variants = nameVariants();
    if (!variants || !author || !zr::hasContent(author->lastName()))
        return;
    if (fresh)
        variants->newVariantWithName(author->standard_name(), ZRNameVariantTypeAuthor, author->uuid(), false, false);
    else
        variants->registerVariantWithName(author->standard_name(), ZRNameVariantTypeAuthor, author->uuid(), false);
}

ZRAuthorsController::AuthorList ZRAuthorsController::authorsForNames(const QString& names)
{
    const QString cleaned = zr::stringByRemovingDoubleSpaces(zr::stringByFilteringLettersAndWhitespace(
        zr::stringByTrimmingWhitespace(zr::stringByRemovingReturnsAndTabs(names))));
    AuthorList authors;
    for (const QVariantMap& name : zr::parsedNames(cleaned)) {
        if (std::shared_ptr<ZRAuthor> author = authorForTemporaryDictionary(name))
            authors.append(std::move(author));
    }
    return authors;
}

ZRAuthorsController::AuthorList ZRAuthorsController::authorsForVariantSQL(const QString& sql, const QString& pattern)
{
    AuthorList authors;
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForSQL(sql, {qint64(ZRNameVariantTypeAuthor), pattern})) {
        if (auto author = std::dynamic_pointer_cast<ZRAuthor>(object))
            authors.append(std::move(author));
    }
    return authors;
}

ZRAuthorsController::AuthorList ZRAuthorsController::authorsWithNameComponents(const QVariantMap& name)
{
    const QString key = matchingKey(name);
    if (key.isNull())
        return {};
    // Equality of the keys: under LIKE a "_" or "%" in a name would match any
    // other letters and hand back another person.
    return authorsForVariantSQL(
        QStringLiteral("SELECT Author.* FROM Author INNER JOIN NameVariant ON Author.uuid = NameVariant.object_id "
                       "WHERE (NameVariant.type = ? AND NameVariant.canonical_name = ?) ORDER BY Author.created_at "
                       "ASC;"),
        key);
}

ZRAuthorsController::AuthorList ZRAuthorsController::authorsWithNamePrefix(const QString& prefix)
{
    if (prefix.size() < shortestMatchedName)
        return {};
    return authorsForVariantSQL(
        QStringLiteral("SELECT Author.* FROM Author INNER JOIN NameVariant ON Author.uuid = NameVariant.object_id "
                       "WHERE (NameVariant.type = ? AND NameVariant.canonical_name LIKE ? ESCAPE '\\');"),
        zr::authors::likePrefixPattern(zr::canonicalStringValue(prefix)));
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::newAuthorOfType(qint64 type, bool temporary)
{
    const std::shared_ptr<ZRAuthor> author = temporary
        ? ZRManagedObject::newObject<ZRAuthor>()
        : ZRManagedObject::newObject<ZRAuthor>(persistentStoreCoordinator(), sharedController());
    if (!author)
        return nullptr;
    author->setType(type);
    author->setDirty(true);
    if (!temporary) {
        unsettleBlockMatches();
        author->save();
        registerNewObjectWithContext(author);
    }
    return author;
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::newAuthorWithNameComponents(
    const QVariantMap& name, qint64 type, bool temporary)
{
    std::shared_ptr<ZRAuthor> author;
    const auto make = [&] {
        author = newAuthorOfType(type, temporary);
        if (!author)
            return true;
        author->setFirstName(name.value(ZRFirstNameKey).toString());
        author->setMiddleNames(name.value(ZRMiddleNamesKey).toString());
        author->setLastName(name.value(ZRLastNameKey).toString());
        author->setDroppingParticle(name.value(ZRDroppingParticleKey).toString());
        author->setNonDroppingParticle(name.value(ZRNonDroppingParticleKey).toString());
        author->setSuffix(name.value(ZRSuffixKey).toString());
        author->setDirty(true);
        author->refreshCacheStrings();
        if (!temporary) {
            author->save();
            registerStandardName(author);
            // The second announcement is the one that carries the name.
            registerNewObjectWithContext(author);
        }
        return true;
    };
    if (temporary)
        make();
    else
        inTransaction(make);
    return author;
}

void ZRAuthorsController::prepareCopyForSaving(
    const std::shared_ptr<ZRManagedObject>& copy, const std::shared_ptr<ZRManagedObject>& source)
{
    const auto author = std::dynamic_pointer_cast<ZRAuthor>(copy);
    const auto original = std::dynamic_pointer_cast<ZRAuthor>(source);
    if (!author || !original)
        return;
    // Most parts came over with the copy's values already; only the others
    // are set (each set parses the name again).
    for (const QString& key : zr::nameComponentKeys()) {
        const QString part = original->namePartForKey(key);
        if (author->namePartForKey(key) != part)
            author->setValue(part, key);
    }
    author->refreshCacheStrings();
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::storedAuthorForDescription(
    const QVariantMap& description, const QString& uuid, const NewAuthorHook& prepareNew)
{
    // Made as the stored object it becomes, rather than as a temporary author
    // copied into a stored one (the copy read and merged every value again
    // and parsed its name parts twice): the same values, set once. What the
    // copy took over besides (its temporary properties' identifiers, its
    // name forms, the identifier lists as sync events) is done here alike.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    const auto author = ZRManagedObject::newObject<ZRAuthor>(coordinator, sharedController(), uuid);
    if (!author)
        return nullptr;
    author->setType(0);
    author->setValuesFromDictionaryRepresentation(description);
    takeQorvaIDFromTemporaryProperties(*author);
    author->refreshCacheStrings();
    if (prepareNew)
        prepareNew(author);
    author->setDirty(true);
    // The uuid comes from the name-variant wrapper, which says itself whether
    // it was made.
    if (!insertNewObject(author, false))
        return nullptr;
    takeTemporaryIdentifierLists(*author);
    return author;
}

void ZRAuthorsController::takeTemporaryIdentifierLists(ZRManagedObject& author)
{
    // The lists leave the author once they are sync events.
    if (!zr::controllers::recordTemporaryIdentifiers(author))
        return;
    // While a list is there (even empty) it answers in place of the events.
    for (const char* key : {"tempURLDict", "tempPropertyDict", "tempRepositoryDict"})
        author.setExtensiblePropertyValue(QVariant(), QString::fromLatin1(key));
    author.save();
}

std::shared_ptr<ZRManagedObject> ZRAuthorsController::createPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, ZRError* error)
{
    unsettleBlockMatches();
    const std::shared_ptr<ZRManagedObject> copy = ZRManagedObjectsController::createPersistentCopy(object, uuid, error);
    if (copy)
        takeTemporaryIdentifierLists(*copy);
    return copy;
}

std::shared_ptr<ZRManagedObject> ZRAuthorsController::findOrCreateEquivalent(
    const std::shared_ptr<ZRManagedObject>& object, const QString& subsection)
{
    if (!object)
        return nullptr;
    if (object->controller().get() == this)
        return object;
    QVariantMap description = object->dictionaryRepresentation();
    if (!subsection.isNull())
        description.insert(kSubsection, subsection);
    return authorForTemporaryDictionary(description);
}
