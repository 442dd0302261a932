// The complete dictionary form of a publication: its columns with the
// container, people, keywords, tags, primary file and identifiers nested, so
// that a publication can be carried whole into another one.

#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"

#include <QSet>

namespace sources = zr::publication::sources;

namespace {

const QString kPriority = QStringLiteral("priority");
const QString kPrimary = QStringLiteral("primary");

// Source -> value of one identifier list; a later entry of a source wins.
QVariantMap dictionaryOfEntries(const QList<QVariantMap>& entries)
{
    // The map sorts by source, so the order of the list is not kept in the result.
    QVariantMap dictionary;
    for (const QVariantMap& entry : entries)
        dictionary.insert(entry.value(sources::sourceIDKey).toString(), entry.value(sources::remoteIDKey));
    return dictionary;
}

// An empty part leaves its key out altogether, so readers of the dictionary must take a missing
// key to mean "none".
template <typename Container> void insertWhenNotEmpty(QVariantMap& into, const QString& key, const Container& value)
{
    if (!value.isEmpty())
        into.insert(key, value);
}

// The containers whose representation this thread is building: a container
// chain that loops back (rows from elsewhere can say anything) ends there
// instead of recursing for ever.
thread_local QSet<QString> containersInProgress;

// Marks a uuid for the lifetime of the object. Only the instance that added the mark removes it,
// so a nested instance for the same uuid cannot release the mark of the outer one. The set is per
// thread, so two threads may build the same container at once without stopping each other.
class ContainerInProgress {
public:
    explicit ContainerInProgress(const QString& uuid)
        : m_uuid(uuid)
        , m_entered(!containersInProgress.contains(uuid))
    {
        if (m_entered)
            containersInProgress.insert(uuid);
    }
    ~ContainerInProgress()
    {
        if (m_entered)
            containersInProgress.remove(m_uuid);
    }
    // A copy would carry m_entered along and remove the mark while the first instance still needs
    // it.
    ContainerInProgress(const ContainerInProgress&) = delete;
    ContainerInProgress& operator=(const ContainerInProgress&) = delete;
    bool entered() const { return m_entered; }

private:
    QString m_uuid;
    bool m_entered;
};

} // namespace

// In the complete dictionary the key "bundle" holds the nested container, not the column value.
// This list and the acceptable one below therefore have to agree on keeping the column out.
QStringList ZRPublication::unacceptableDictionaryKeys() const
{
    return ZRManagedObject::unacceptableDictionaryKeys() << QStringLiteral("bundle");
}

QStringList ZRPublication::acceptableDictionaryKeys() const
{
    QStringList keys = ZRManagedObject::acceptableDictionaryKeys();
    keys.removeAll(QStringLiteral("bundle"));
    return keys;
}

// A linked container gives its complete dictionary, which calls back here for its own container
// and so climbs the chain. If there is no link, or it yields no ZRPublication, the temporary
// dictionary is used.
QVariantMap ZRPublication::dictionaryBundleRepresentation() const
{
    if (!bundle().isEmpty()) {
        if (const auto container = std::dynamic_pointer_cast<ZRPublication>(bundlePublication())) {
            // The starting publication is marked as well as its container. If A lies in B and B in
            // A, building A marks both; B then finds A already marked and gets no container, which
            // ends the loop. A publication that contains itself stops at the second mark at once.
            const ContainerInProgress self(uuid());
            const ContainerInProgress guard(container->uuid());
            return guard.entered() ? container->completeDictionaryRepresentation() : QVariantMap();
        }
    }
    const QVariantMap temporaryContainer = tempBundleDict();
    if (temporaryContainer.isEmpty())
        return {};
    // The raw dictionary passes through a temporary publication, so the result has the same form
    // as that of a stored container.
    const std::shared_ptr<ZRPublication> made = temporaryPublication();
    made->setValuesFromDictionaryRepresentation(temporaryContainer);
    QVariantMap representation = made->dictionaryRepresentation();
    // The ISSN comes from this publication's own temporary properties, not from the container
    // dictionary.
    const QString issn = tempPropertyDict().value(sources::issn).toString();
    if (!issn.isEmpty()) {
        // A list of records here, as the importers that read it expect.
        representation.insert(QStringLiteral("external_ids"),
            QVariantList{QVariantMap{{QStringLiteral("external_id"), issn}, {QStringLiteral("source"), sources::issn}}});
    }
    return representation;
}

// Stored author links come first. The temporary people are used only when no link gave a person,
// so the two lists are not mixed.
QVariantList ZRPublication::dictionaryAuthorsRepresentationForType(qint64 type) const
{
    QVariantList people;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    for (const ZRAuthorLinkRow& link : authorLinksForType(type)) {
        const auto author = zr::model::objectWithUUID<ZRAuthor>(coordinator, link.authorID);
        // A link whose author cannot be loaded is passed over. The priorities of the others stay
        // as stored, so gaps can appear.
        if (!author)
            continue;
        QVariantMap person = author->dictionaryRepresentation();
        person.insert(kPriority, link.priority);
        if (link.isPrimary)
            person.insert(kPrimary, true);
        people.append(person);
    }
    if (!people.isEmpty())
        return people;
    const QVariantList names = temporaryAuthorArrayForType(type);
    for (qsizetype index = 0; index < names.size(); ++index) {
        // A new author object is used just to bring the raw entry into the form of a stored
        // person. The position in the list, counted from 0, serves as its priority.
        const std::shared_ptr<ZRAuthor> author = ZRManagedObject::newObject<ZRAuthor>();
        author->setValuesFromDictionaryRepresentation(names.at(index).toMap());
        QVariantMap person = author->dictionaryRepresentation();
        person.insert(kPriority, qint64(index));
        if (person.value(QStringLiteral("is_primary")).isValid())
            person.insert(kPrimary, true);
        people.append(person);
    }
    return people;
}

QVariantList ZRPublication::dictionaryRepositoryKeywordsRepresentation() const
{
    QVariantList keywords;
    for (const std::shared_ptr<ZRKeyword>& keyword : repositoryKeywords())
        keywords.append(keyword->dictionaryRepresentation());
    // As with people, temporary keywords stand in only when there are no stored ones.
    return keywords.isEmpty() ? tempKeywordArray() : keywords;
}

QVariantList ZRPublication::dictionaryTagsRepresentation() const
{
    QVariantList names;
    // Tags go in as bare names, unlike keywords, which are nested dictionaries, and they have no
    // temporary fallback.
    for (const std::shared_ptr<ZRKeyword>& tag : tags())
        names.append(tag->name());
    return names;
}

QVariantMap ZRPublication::dictionaryExternalIDsRepresentation() const
{
    return dictionaryOfEntries(externalIDs());
}

QVariantMap ZRPublication::dictionaryRepositoryIDsRepresentation() const
{
    return dictionaryOfEntries(repositoryIDs());
}

QVariantMap ZRPublication::dictionaryExternalURLsRepresentation() const
{
    return dictionaryOfEntries(externalURLs());
}

// Starts from the plain columns and lays the nested parts over them. An insert replaces an earlier
// value of the same key, so a nested part wins over a column of that name.
QVariantMap ZRPublication::completeDictionaryRepresentation() const
{
    QVariantMap representation = dictionaryRepresentation();
    insertWhenNotEmpty(representation, QStringLiteral("bundle"), dictionaryBundleRepresentation());
    // The position in this array is the role number passed on below: 0 gives authors, 3
    // translators. roleCount must not exceed the number of names here.
    static const char* const roleKeys[] = {"authors", "editors", "photographers", "translators"};
    for (qint64 role = 0; role < roleCount; ++role)
        insertWhenNotEmpty(
            representation, QLatin1String(roleKeys[role]), dictionaryAuthorsRepresentationForType(role));
    insertWhenNotEmpty(representation, QStringLiteral("keywords"), dictionaryRepositoryKeywordsRepresentation());
    insertWhenNotEmpty(representation, QStringLiteral("tags"), dictionaryTagsRepresentation());
    // Unlike the parts around it, the file is entered whenever there is one, even if its
    // dictionary is empty.
    if (const std::shared_ptr<ZRManagedObject> file = pdf())
        representation.insert(QStringLiteral("pdf"), file->dictionaryRepresentation());
    insertWhenNotEmpty(representation, QStringLiteral("external_ids"), dictionaryExternalIDsRepresentation());
    insertWhenNotEmpty(representation, QStringLiteral("repository_ids"), dictionaryRepositoryIDsRepresentation());
    insertWhenNotEmpty(representation, QStringLiteral("external_urls"), dictionaryExternalURLsRepresentation());
    const QString online = qorvaID();
    if (!online.isEmpty())
        representation.insert(QStringLiteral("qorva_id"), online);
    return representation;
}
