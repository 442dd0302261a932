// Moving values into and out of a publication as a whole: the merge under a
// policy with the refreshes it calls for, the temporary relations taken from
// a dictionary, the deep temporary copy and the reset.

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QSet>

namespace {

const QString kBundle = QStringLiteral("bundle");

// The derived text columns a reset empties; their getters rebuild them.
const QStringList& derivedColumns()
{
    static const QStringList columns{QStringLiteral("author_string"), QStringLiteral("author_year_string"),
        QStringLiteral("bundle_string"), QStringLiteral("citekey_base"), QStringLiteral("editor_string"),
        QStringLiteral("full_author_string"), QStringLiteral("full_editor_string"),
        QStringLiteral("full_photographer_string"), QStringLiteral("full_translator_string"),
        QStringLiteral("keyword_string"), QStringLiteral("publication_string"), QStringLiteral("tag_string")};
    return columns;
}

bool holdsAny(const QStringList& names, std::initializer_list<const char*> wanted)
{
    for (const char* name : wanted) {
        if (names.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

// An absent value, or an empty list or dictionary: nothing to carry.
bool isNone(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    const int type = value.metaType().id();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return value.toList().isEmpty();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash)
        return value.toMap().isEmpty();
    return false;
}

// The keys whose merge rebuilds the publication string (and with it the
// cite-key base).
bool refreshesPublicationString(const QStringList& names)
{
    return holdsAny(names, {"volume", "number", "startpage", "endpage", "version", "body", "place", "publication_date"});
}

template <typename Records>
QVariantList baseRepresentations(const Records& records, ZRPublication::RecordForms* forms = nullptr)
{
    QVariantList representations;
    representations.reserve(records.size());
    for (const auto& record : records)
        representations.append(forms ? forms->formOf(record) : record->dictionaryRepresentation());
    return representations;
}

} // namespace

// --- Key lists

QStringList ZRPublication::unmergableKeys() const
{
    static const QStringList keys{ZRSQLiteRowID, QStringLiteral("publication"), kBundle,
        QStringLiteral("extensible_properties"), QStringLiteral("imported_date"), QStringLiteral("created_at"),
        QStringLiteral("updated_at"), QStringLiteral("notes"), QStringLiteral("matched"), QStringLiteral("flagged"),
        QStringLiteral("newly_added"), QStringLiteral("marked_deleted"), QStringLiteral("marked_duplicate"),
        QStringLiteral("marked_edited"), QStringLiteral("uuid"), QStringLiteral("read_status"),
        QStringLiteral("manuscript"), QStringLiteral("draft"), QStringLiteral("lastread_date"),
        QStringLiteral("qorva_id"), QStringLiteral("tag_string"), QStringLiteral("keyword_string"),
        QStringLiteral("author_string"), QStringLiteral("author_year_string"), QStringLiteral("bundle_string"),
        QStringLiteral("full_author_string"), QStringLiteral("full_editor_string"),
        QStringLiteral("full_translator_string"), QStringLiteral("full_photographer_string"),
        QStringLiteral("editor_string"), QStringLiteral("photographer_string"), QStringLiteral("translator_string"),
        QStringLiteral("citekey_base"), QStringLiteral("update_count"), QStringLiteral("publication_string"),
        QStringLiteral("publication_count"), QStringLiteral("initial"), QStringLiteral("times_read"),
        QStringLiteral("times_cited"), QStringLiteral("privacy_level"), QStringLiteral("rating"),
        QStringLiteral("label"), QStringLiteral("document_number"), QStringLiteral("searchresult")};
    return keys;
}

const QStringList& ZRPublication::propertiesRequiringPublicationStringRefresh()
{
    static const QStringList properties{QStringLiteral("version"), QStringLiteral("volume"), QStringLiteral("number"),
        QStringLiteral("body"), QStringLiteral("publication_date"), QStringLiteral("composedPublicationDate"),
        QStringLiteral("publisher"), QStringLiteral("place"), QStringLiteral("pages"), QStringLiteral("endpage"),
        QStringLiteral("startpage")};
    return properties;
}

const QStringList& ZRPublication::propertiesRequiringBundleStringRefresh()
{
    static const QStringList properties{QStringLiteral("publisher"), QStringLiteral("body")};
    return properties;
}

bool ZRPublication::propertyRequiresPublicationStringRefresh(const QString& property)
{
    return propertiesRequiringPublicationStringRefresh().contains(property);
}

bool ZRPublication::propertyRequiresBundleStringRefresh(const QString& property)
{
    return propertiesRequiringBundleStringRefresh().contains(property);
}

// --- Merge

bool ZRPublication::mergeValuesFromDictionaryRepresentation(
    const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties)
{
    QStringList ownNames;
    QStringList& names = changedProperties ? *changedProperties : ownNames;
    const bool merged = ZRManagedObject::mergeValuesFromDictionaryRepresentation(dictionary, policy, nullptr, &names);
    refreshAfterMerge(names, true);
    return merged;
}

void ZRPublication::refreshAfterMerge(const QStringList& names, bool peopleStrings)
{
    if (holdsAny(names, {"keywords", "tags"}))
        refreshKeywordString();
    if (peopleStrings && holdsAny(names, {"authors", "editors", "translators", "photographers", "publication_date"}))
        refreshAuthorStrings();
    if (names.contains(kBundle))
        refreshBundleString();
    if (refreshesPublicationString(names))
        refreshPublicationString();
    if (peopleStrings && holdsAny(names, {"authors", "editors", "publication_date", "citekey"}))
        refreshCitekeyBase();
}

void ZRPublication::takeValuesOfTemporaryObject(const ZRManagedObject& temporary, bool relationsFollow)
{
    if (!relationsFollow)
        return ZRManagedObject::takeValuesOfTemporaryObject(temporary, relationsFollow);
    QStringList names;
    ZRManagedObject::mergeValuesFromDictionaryRepresentation(
        temporary.dictionaryRepresentation(), ZRMergePolicyOverwrite, nullptr, &names);
    refreshAfterMerge(names, false);
}

bool ZRPublication::mergeValuesFromManagedObject(
    const ZRManagedObject& other, ZRMergePolicy policy, QStringList* changedProperties)
{
    if (policy == ZRMergePolicyResetAndOverwrite && !reset())
        return false;
    return mergeValuesFromDictionaryRepresentation(other.dictionaryRepresentation(), policy, changedProperties);
}

// --- Temporary values

void ZRPublication::setTemporaryPropertiesUsingDictionaryRepresentation(const QVariantMap& dictionary)
{
    const QVariantMap nested = dictionary.value(QStringLiteral("extensible_properties")).toMap();
    for (const QString& key : {ZRTempBundleDictKey, ZRTempAuthorArrayKey, ZRTempEditorArrayKey,
             ZRTempPhotographerArrayKey, ZRTempTranslatorArrayKey, ZRTempKeywordArrayKey, ZRTempTagArrayKey,
             ZRTempAnnotationArrayKey, ZRTempRepositoryDictKey, ZRTempURLDictKey}) {
        QVariant value = dictionary.value(key);
        if (isNone(value))
            value = nested.value(key);
        setExtensiblePropertyValue(isNone(value) ? QVariant() : value, key);
    }
    const QVariant found = dictionary.contains(ZRTempPropertyDictKey) ? dictionary.value(ZRTempPropertyDictKey)
                                                                       : nested.value(ZRTempPropertyDictKey);
    QVariantMap properties = tempPropertyDict();
    const QVariantMap incoming = found.toMap();
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it)
        properties.insert(it.key(), it.value());
    setTempPropertyDict(properties);
}

// --- Deep temporary copy

QVariantMap ZRPublication::RecordForms::formOf(const std::shared_ptr<ZRManagedObject>& record)
{
    if (!record)
        return {};
    auto found = m_forms.find(record.get());
    if (found == m_forms.end())
        found = m_forms.insert(record.get(), {record, record->dictionaryRepresentation()});
    return found->second;
}

std::shared_ptr<ZRPublication> ZRPublication::deepTemporaryCopy() const
{
    return deepTemporaryCopy(nullptr);
}

std::shared_ptr<ZRPublication> ZRPublication::deepTemporaryCopy(RecordForms* forms) const
{
    // The generic copy takes the values twice: the property slots, then the
    // dictionary form merged over them, whose only effect on a publication is
    // the refresh of the columns its merged keys call for (the values are the
    // ones just copied). The part of that refresh whose columns stay is run
    // here on the same keys, without building and merging the dictionary or
    // reading the property dictionary into a map, wherever every value would
    // merge unchanged; a number kept as text or the stored bytes of a
    // dictionary would be converted by the merge, and then the generic copy
    // runs.
    const auto directCopy = [this]() -> std::shared_ptr<ZRPublication> {
        const ZRManagedObjectClass& own = objectClass();
        if (&own != &staticClass() || own.descendsFromPolymorphicEntityClass() || !hydrated())
            return nullptr;
        const auto copy = std::static_pointer_cast<ZRPublication>(newObject(own, std::shared_ptr<ZRSQLiteDatabase>()));
        if (!copy)
            return nullptr;
        // The keys the merge would take: the original's dictionary keys that
        // are columns of the copy's table and not unmergable. Both column
        // lists are the coordinators' shared lists, so the set is worked out
        // again only when either changes.
        struct MergeableKeys {
            QStringList sourceColumns;
            QStringList copyColumns;
            QSet<QString> keys;
        };
        thread_local MergeableKeys known;
        const QStringList sourceColumns = columns();
        const QStringList copyColumns = copy->columns();
        if (known.sourceColumns != sourceColumns || known.copyColumns != copyColumns || known.keys.isEmpty()) {
            const QStringList unmergable = unmergableKeys();
            const QSet<QString> inCopy(copyColumns.cbegin(), copyColumns.cend());
            known.keys.clear();
            for (const QString& key : acceptableDictionaryKeys()) {
                if (!unmergable.contains(key) && inCopy.contains(key))
                    known.keys.insert(key);
            }
            known.sourceColumns = sourceColumns;
            known.copyColumns = copyColumns;
        }
        const QMap<QString, QString> types = copy->valueTypes();
        QStringList merged;
        bool converted = false;
        forEachProperty([&](const QString& key, const QVariant& value) {
            const int type = value.metaType().id();
            if (converted || !value.isValid() || type == QMetaType::Nullptr || !known.keys.contains(key))
                return;
            if (type == QMetaType::QByteArray) {
                converted = true;
                return;
            }
            if (type == QMetaType::QString) {
                const QString declared = types.value(key);
                if (declared == QLatin1String("INTEGER") || declared == QLatin1String("FLOAT")
                    || declared == QLatin1String("REAL")) {
                    converted = true;
                    return;
                }
            }
            merged.append(key);
        });
        if (converted)
            return nullptr;
        copy->setExtensible_properties(hasExtensibleProperties() ? std::optional<QVariantMap>(extensible_properties())
                                                                 : std::optional<QVariantMap>());
        copy->setPropertiesFromManagedObject(*this);
        // Of the columns the merge's refresh writes, only those the loop
        // below does not take from the original are worked out: the
        // photographer and translator strings of the people the copy holds
        // so far, and the cite-key base, which reads no display string. The
        // copy's image title is forgotten as the refresh forgets it.
        const bool people
            = holdsAny(merged, {"authors", "editors", "translators", "photographers", "publication_date"});
        if (people) {
            copy->setPhotographer_string(copy->authorStringForType(2));
            copy->setTranslator_string(copy->authorStringForType(3));
            copy->clearImageTitleCache();
        }
        if (people || holdsAny(merged, {"citekey"}) || refreshesPublicationString(merged))
            copy->refreshCitekeyBase();
        return copy;
    };
    std::shared_ptr<ZRPublication> copy = directCopy();
    if (!copy)
        copy = std::static_pointer_cast<ZRPublication>(createTemporaryCopy());
    if (!copy)
        return nullptr;
    // Read through the getters, which rebuild a missing one.
    const std::pair<const char*, QString (ZRPublication::*)() const> derived[] = {
        {"author_string", &ZRPublication::author_string},
        {"author_year_string", &ZRPublication::author_year_string},
        {"bundle_string", &ZRPublication::bundle_string},
        {"editor_string", &ZRPublication::editor_string},
        {"full_author_string", &ZRPublication::full_author_string},
        {"full_editor_string", &ZRPublication::full_editor_string},
        {"full_photographer_string", &ZRPublication::full_photographer_string},
        {"full_translator_string", &ZRPublication::full_translator_string},
        {"keyword_string", &ZRPublication::keyword_string},
        {"publication_string", &ZRPublication::publication_string},
        {"tag_string", &ZRPublication::tag_string},
    };
    for (const auto& [column, getter] : derived)
        copy->setValue((this->*getter)(), QLatin1String(column));

    QVariantMap container;
    if (const auto stored = std::dynamic_pointer_cast<ZRPublication>(bundlePublication()))
        container = stored->dictionaryRepresentation();
    copy->setTempBundleDict(container);
    copy->setTempAuthorArray(baseRepresentations(peopleForType(0), forms));
    copy->setTempEditorArray(baseRepresentations(peopleForType(1), forms));
    copy->setTempPhotographerArray(baseRepresentations(peopleForType(2), forms));
    copy->setTempTranslatorArray(baseRepresentations(peopleForType(3), forms));
    copy->setTempKeywordArray(baseRepresentations(repositoryKeywords(), forms));
    copy->setTempTagArray(baseRepresentations(tags(), forms));
    return copy;
}

// --- Reset

bool ZRPublication::removeRelations(ZRPersistentStoreCoordinator* coordinator)
{
    if (coordinator) {
        const QString own = uuid();
        if (!bundle().isEmpty()
            && !coordinator->executeSQL(QStringLiteral("UPDATE Publication SET bundle = NULL WHERE uuid = ?"), {own}))
            return false;
        for (qint64 role = 0; role < roleCount; ++role) {
            if (!coordinator->deleteManagedObjectOfEntity(
                    QStringLiteral("OrderedAuthor"), QStringLiteral("object_id = ? AND type = ?"), {own, role}))
                return false;
        }
        // Repository keywords only: the tags are the user's.
        if (!coordinator->deleteManagedObjectOfEntity(QStringLiteral("KeywordItem"),
                QStringLiteral("object_id = ? AND type = ?"), {own, qint64(ZRKeywordItemTypeKeyword)}))
            return false;
    }
    // Repository records, outside identifiers and addresses; the
    // online-service id and the library section stay.
    for (const QVariantMap& entry : repositoryIDs())
        setRepositoryID(QString(), entry.value(QStringLiteral("source_id")).toString());
    for (const QVariantMap& entry : externalIDs())
        setExternalID(QString(), entry.value(QStringLiteral("source_id")).toString());
    for (const QVariantMap& entry : externalURLs())
        setExternalURL(QString(), entry.value(QStringLiteral("source_id")).toString());
    return true;
}

bool ZRPublication::reset()
{
    if (!hydrated())
        hydrate();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRPublicationProtocol> container = bundlePublication();
    // The stored relations go together or not at all; the columns are only
    // emptied once they went, so a failure leaves the publication as it was.
    // A rolled-back transaction answers YES too: what counts is the block's
    // own answer and the commit.
    bool removed = false;
    if (coordinator && rowUID()) {
        const bool committed = coordinator->immediateWriteTransaction([&] {
            removed = removeRelations(coordinator.get());
            return removed;
        });
        removed = removed && committed;
    } else {
        removed = removeRelations(nullptr);
    }
    if (!removed) {
        // What was read inside the rolled-back transaction is read again.
        clearCaches();
        return false;
    }
    // The row no longer names the container.
    if (!bundle().isEmpty()) {
        setColumnValue(QVariant(), kBundle);
        unregisterChangedField(kBundle);
        if (const auto stored = std::dynamic_pointer_cast<ZRPublication>(container))
            stored->clearPublicationsCache();
    }
    const QStringList unmergable = unmergableKeys();
    for (const QString& column : columns()) {
        if (unmergable.contains(column) || column == QLatin1String("type") || column == QLatin1String("subtype"))
            continue;
        setValue(QVariant(), column);
    }
    _clearCaches();
    for (const QString& column : derivedColumns())
        setValue(QVariant(), column);
    return true;
}
