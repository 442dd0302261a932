// Outside identifiers, URLs and repository identifiers of stored objects, the
// online-service identifier and the record URI.
//
// A stored object's values are sync-event rows that the sync controller keeps;
// a temporary object keeps them in dictionaries among its extensible
// properties until it is stored, and a stored object that still has such a
// dictionary answers from it.

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/model/object/ZRSyncEventAccess.h"

namespace {

const QString sourceIDKey = QStringLiteral("source_id");
const QString remoteIDKey = QStringLiteral("remote_id");
const QString qorvaIDKey = QStringLiteral("qorva_id");

// Turns the map into a list of entries: {"a": "x"} becomes [{source_id: "a", remote_id: "x"}].
// Entries come out in ascending order of source.
QList<QVariantMap> entriesOfDictionary(const QVariantMap& dictionary)
{
    QList<QVariantMap> entries;
    entries.reserve(dictionary.size());
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)
        entries.append(QVariantMap{{sourceIDKey, it.key()}, {remoteIDKey, it.value()}});
    return entries;
}

// The temporary dictionary of each kind of entry, in the order of CacheKind:
// external URLs, external identifiers, repository identifiers.
QString temporaryKeyOfKind(int kind)
{
    // Any number besides 0 and 1 falls to the repository key, so a further CacheKind needs a case
    // of its own.
    switch (kind) {
    case 0:
        return ZRTempURLDictKey;
    case 1:
        return ZRTempPropertyDictKey;
    default:
        return ZRTempRepositoryDictKey;
    }
}

} // namespace

// Reads, changes and writes back one dictionary under a single hold of m_extensibleLock, so two
// threads editing different sources lose neither change. The callback runs inside that lock and
// should touch nothing but the map it is given.
void ZRManagedObject::mutateTemporaryDictionary(const QString& key, const std::function<void(QVariantMap&)>& change)
{
    const std::lock_guard lock(m_extensibleLock);
    if (!m_extensibleProperties)
        m_extensibleProperties = QVariantMap();
    QVariantMap dictionary = m_extensibleProperties->value(key).toMap();
    change(dictionary);
    // toMap() gave a copy, so the change reaches the object only through this insert; a key that
    // was absent started as an empty map.
    m_extensibleProperties->insert(key, dictionary);
}

// Each kind has its own optional cache, so an empty list is remembered too and not asked for
// again.
QList<QVariantMap> ZRManagedObject::storedEntriesOfKind(CacheKind kind) const
{
    {
        // The lock covers just the cache lookup. It is released before the sync-event access is
        // asked, so a slow query does not hold up other users of m_lock; two threads that both
        // miss may both ask.
        const std::lock_guard lock(m_lock);
        const std::optional<QList<QVariantMap>>& cache = kind == CacheKind::ExternalURLs
            ? m_cachedExternalURLs
            : (kind == CacheKind::ExternalIDs ? m_cachedExternalIDs : m_cachedRepositoryIDs);
        if (cache)
            return *cache;
    }
    const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess();
    // Without access the empty answer is not cached, so a later call can still find the rows once
    // access is available.
    if (!access)
        return {};
    const std::shared_ptr<ZRManagedObject> self = sharedSelf();
    QList<QVariantMap> entries;
    switch (kind) {
    case CacheKind::ExternalURLs:
        entries = access->externalURLsForObject(self);
        break;
    case CacheKind::ExternalIDs:
        entries = access->externalIDsForObject(self);
        break;
    case CacheKind::RepositoryIDs:
        entries = access->repositoryIDsForObject(self);
        break;
    }
    const std::lock_guard lock(m_lock);
    std::optional<QList<QVariantMap>>& cache = kind == CacheKind::ExternalURLs
        ? m_cachedExternalURLs
        : (kind == CacheKind::ExternalIDs ? m_cachedExternalIDs : m_cachedRepositoryIDs);
    cache = entries;
    return entries;
}

// A dictionary replaces the stored rows and is not combined with them. If it holds {"a": "x"} and
// the rows hold a = "y" and b = "z", a stored object answers a = "x" alone; even an empty but
// valid dictionary hides the rows.
QList<QVariantMap> ZRManagedObject::entriesOfKind(CacheKind kind) const
{
    const QString key = temporaryKeyOfKind(int(kind));
    const QVariant dictionary = extensiblePropertyForKey(key);
    if (temporary() || dictionary.isValid())
        return entriesOfDictionary(dictionary.toMap());
    return storedEntriesOfKind(kind);
}

// Where entriesOfKind picks one origin, this joins both for a stored object: dictionary a = "x"
// with rows a = "y" and b = "z" gives all three entries, dictionary first, with the source a
// appearing twice.
QList<QVariantMap> ZRManagedObject::exportEntriesOfKind(CacheKind kind) const
{
    const QString key = temporaryKeyOfKind(int(kind));
    const QVariant dictionary = extensiblePropertyForKey(key);
    const bool isTemporary = temporary();
    QList<QVariantMap> entries;
    if (isTemporary || dictionary.isValid())
        entries = entriesOfDictionary(dictionary.toMap());
    if (!isTemporary)
        entries += storedEntriesOfKind(kind);
    return entries;
}

// A temporary object looks the source up directly; a stored one scans the list and takes the first
// match. An unknown source gives a null QString.
QString ZRManagedObject::valueForSourceOfKind(CacheKind kind, const QString& source) const
{
    if (temporary())
        return extensiblePropertyForKey(temporaryKeyOfKind(int(kind))).toMap().value(source).toString();
    for (const QVariantMap& entry : entriesOfKind(kind)) {
        if (entry.value(sourceIDKey).toString() == source)
            return entry.value(remoteIDKey).toString();
    }
    return {};
}

void ZRManagedObject::setValueForSourceOfKind(CacheKind kind, const QString& value, const QString& source, bool force)
{
    // For a temporary object an empty value removes the source. The removal is skipped when no
    // dictionary exists, because mutateTemporaryDictionary would otherwise create an empty one.
    if (temporary()) {
        const QString key = temporaryKeyOfKind(int(kind));
        if (!value.isEmpty())
            mutateTemporaryDictionary(key, [&](QVariantMap& dictionary) { dictionary.insert(source, value); });
        else if (extensiblePropertyForKey(key).isValid())
            mutateTemporaryDictionary(key, [&](QVariantMap& dictionary) { dictionary.remove(source); });
        return;
    }
    if (const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess()) {
        const std::shared_ptr<ZRManagedObject> self = sharedSelf();
        switch (kind) {
        case CacheKind::ExternalURLs:
            access->setExternalURL(value, source, self);
            break;
        case CacheKind::ExternalIDs:
            // force matters for external identifiers alone; the calls for the other two kinds take
            // no such argument, and their setters pass false.
            access->setExternalID(value, source, self, force);
            break;
        case CacheKind::RepositoryIDs:
            access->setRepositoryID(value, source, self);
            break;
        }
    }
    // Clearing comes after the write: if it came earlier, a concurrent read could fill the cache
    // with the old rows again.
    clearCacheOfKind(kind);
}

QList<QVariantMap> ZRManagedObject::externalURLs() const
{
    return entriesOfKind(CacheKind::ExternalURLs);
}

QList<QVariantMap> ZRManagedObject::externalIDs() const
{
    return entriesOfKind(CacheKind::ExternalIDs);
}

QList<QVariantMap> ZRManagedObject::repositoryIDs() const
{
    return entriesOfKind(CacheKind::RepositoryIDs);
}

QList<QVariantMap> ZRManagedObject::exportGetExternalURLs() const
{
    return exportEntriesOfKind(CacheKind::ExternalURLs);
}

QList<QVariantMap> ZRManagedObject::exportGetExternalIDs() const
{
    return exportEntriesOfKind(CacheKind::ExternalIDs);
}

QList<QVariantMap> ZRManagedObject::exportGetRepositoryIDs() const
{
    return exportEntriesOfKind(CacheKind::RepositoryIDs);
}

QString ZRManagedObject::externalURLForSource(const QString& source) const
{
    return valueForSourceOfKind(CacheKind::ExternalURLs, source);
}

QString ZRManagedObject::externalIDForSource(const QString& source) const
{
    return valueForSourceOfKind(CacheKind::ExternalIDs, source);
}

QString ZRManagedObject::repositoryIDForSource(const QString& source) const
{
    return valueForSourceOfKind(CacheKind::RepositoryIDs, source);
}

void ZRManagedObject::setExternalURL(const QString& url, const QString& source)
{
    setValueForSourceOfKind(CacheKind::ExternalURLs, url, source, false);
}

void ZRManagedObject::setExternalID(const QString& identifier, const QString& source, bool force)
{
    setValueForSourceOfKind(CacheKind::ExternalIDs, identifier, source, force);
}

void ZRManagedObject::setRepositoryID(const QString& identifier, const QString& source)
{
    setValueForSourceOfKind(CacheKind::RepositoryIDs, identifier, source, false);
}

QVariantMap ZRManagedObject::tempPropertyDict() const
{
    return extensiblePropertyForKey(ZRTempPropertyDictKey).toMap();
}

// Replaces the whole dictionary; mutateTemporaryDictionary is the path that changes one entry and
// keeps the rest.
void ZRManagedObject::setTempPropertyDict(const QVariantMap& dictionary)
{
    setExtensiblePropertyValue(dictionary, ZRTempPropertyDictKey);
}

QVariantMap ZRManagedObject::tempRepositoryDict() const
{
    return extensiblePropertyForKey(ZRTempRepositoryDictKey).toMap();
}

void ZRManagedObject::setTempRepositoryDict(const QVariantMap& dictionary)
{
    setExtensiblePropertyValue(dictionary, ZRTempRepositoryDictKey);
}

QVariantMap ZRManagedObject::tempURLDict() const
{
    return extensiblePropertyForKey(ZRTempURLDictKey).toMap();
}

void ZRManagedObject::setTempURLDict(const QVariantMap& dictionary)
{
    setExtensiblePropertyValue(dictionary, ZRTempURLDictKey);
}

// The answer comes from the cache, then the stored rows, then the temporary dictionary, and an
// empty result is cached as well.
QString ZRManagedObject::qorvaID() const
{
    bool noneStored = false;
    {
        const std::lock_guard lock(m_lock);
        if (m_cachedExternalIdentifier)
            return *m_cachedExternalIdentifier;
        // The flag is read under the same lock as the cache; when it is set, the rows are not
        // asked and the dictionary is the next source.
        noneStored = m_noStoredQorvaID;
    }
    QString identifier;
    if (!temporary() && !noneStored) {
        if (const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess()) {
            // The stored form carries the entity name before the identifier.
            const QString stored = access->qorvaIDForObject(sharedSelf());
            // "Publication.q1" becomes "q1". Text without a dot survives whole, because
            // lastIndexOf gives -1 and mid(0) takes all of it. The cut is at the last dot, so the
            // identifier itself must hold none.
            if (!stored.isEmpty())
                identifier = stored.mid(stored.lastIndexOf(QLatin1Char('.')) + 1);
        }
    }
    // The dictionary's text is returned uncut, so a temporary object with the entity name
    // Publication that was given "q1" answers "Publication.q1".
    if (identifier.isEmpty())
        identifier = tempPropertyDict().value(qorvaIDKey).toString();
    const std::lock_guard lock(m_lock);
    m_cachedExternalIdentifier = identifier;
    return identifier;
}

void ZRManagedObject::setQorvaID(const QString& identifier)
{
    const QString storedForm = QStringLiteral("%1.%2").arg(entityName(), identifier);
    const bool isTemporary = temporary();
    if (isTemporary) {
        if (identifier.isEmpty()) {
            if (extensiblePropertyForKey(ZRTempPropertyDictKey).isValid())
                mutateTemporaryDictionary(
                    ZRTempPropertyDictKey, [](QVariantMap& dictionary) { dictionary.remove(qorvaIDKey); });
        } else {
            mutateTemporaryDictionary(
                ZRTempPropertyDictKey, [&](QVariantMap& dictionary) { dictionary.insert(qorvaIDKey, storedForm); });
        }
    } else if (!identifier.isEmpty()) {
        // A stored object has no removal to hand over: clearing only empties
        // the cache.
        if (const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess())
            access->setQorvaID(storedForm, sharedSelf());
    }
    const std::lock_guard lock(m_lock);
    // A temporary object answers its stored form from the dictionary.
    if (identifier.isEmpty() || isTemporary)
        m_cachedExternalIdentifier.reset();
    else
        m_cachedExternalIdentifier = identifier;
    // Once a stored object has been given an identifier the flag must drop; otherwise qorvaID()
    // would skip the rows as soon as the cache is emptied.
    if (!isTemporary && !identifier.isEmpty())
        m_noStoredQorvaID = false;
}

QString ZRManagedObject::tomelyOnlineUUID() const
{
    return extensiblePropertyForKey(ZRPublicUUIDKey).toString();
}

void ZRManagedObject::setTomelyOnlineUUID(const QString& uuid)
{
    // An empty uuid is handed on as an invalid variant, not as empty text.
    setExtensiblePropertyValue(uuid.isEmpty() ? QVariant() : QVariant(uuid), ZRPublicUUIDKey);
}

// The entity name is lowercased while the uuid keeps its case: entity Publication with uuid "A1"
// gives the host publication and the path /uuid/A1.
QUrl ZRManagedObject::managedObjectURI() const
{
    return QUrl(
        QStringLiteral("tomely3://%1/uuid/%2").arg(entityName().toLower(), value(QStringLiteral("uuid")).toString()));
}

QUrl ZRManagedObject::managedObjectURL() const
{
    return managedObjectURI();
}
