/*
 * Finds or makes the container a publication belongs to, and keeps membership in containers
 * consistent. A record's description is tried against identifiers first and names last; if nothing
 * fits, a new container is stored, and the result is memorized for the current store block under a
 * lock. Filing and unfiling go through fileInBundle and releaseBundle, which adjust
 * publication_count, drop caches and delete a container that runs empty, except when a chapter
 * leaves it. Chapters and changes of subtype are built on these two. Since publicationsForBundle
 * trusts the count, code that changes a publication's bundle has to keep the count in step.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

// Name variants of containers belong to the publication model type.
constexpr qint64 nameVariantOwnerType = 0;

// The placeholder takes the condition on NameVariant. Oldest containers come first, so a caller
// that takes the first match settles on the oldest one. The join gives a row for each matching
// variant, not for each container.
const QString bundlesByVariantSQL = QStringLiteral(
    "SELECT Publication.* FROM Publication INNER JOIN NameVariant ON Publication.uuid = NameVariant.object_id WHERE "
    "%1 ORDER BY Publication.created_at ASC;");

// Marks a book made from its chapters' book title, before any record of it.
const QString madeForChaptersKey = QStringLiteral("made_for_chapters");

// Both without a subsection, or the same one.
bool sameSubsection(const QString& a, const QString& b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

QString text(const QVariantMap& dictionary, const QString& key)
{
    return dictionary.value(key).toString();
}

// Bundles proper: journals, conferences, websites, generic containers.
bool isBundleType(qint64 type)
{
    return type >= ZRPublicationTypeBundle && type <= -1;
}

ZRMutableStyledString plainStyled(const QString& plain)
{
    ZRMutableStyledString styled;
    styled.appendString(plain);
    return styled;
}

// A record's book title arrives as styled HTML (decoded markup such as
// <i>); the container made from it is named by its text alone, and the
// look-up uses that same name.
QString bookTitleName(const QVariantMap& dictionary)
{
    return ZRMutableStyledString::styledStringFromHTML(text(dictionary, QStringLiteral("booktitle"))).string();
}

// The ISSNs a text names ("0167-7055 (print), 1467-8659 (electronic)"),
// without hyphen and in upper case.
QSet<QString> issnsIn(const QString& text)
{
    // The two captured groups leave the hyphen out, so "1234-567x" and "1234567X" both become
    // "1234567X" and compare as equal. The example above yields "01677055" and "14678659".
    static const QRegularExpression pattern(QStringLiteral("(\\d{4})-?(\\d{3}[\\dXx])"));
    QSet<QString> found;
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch each = match.next();
        found.insert((each.captured(1) + each.captured(2)).toUpper());
    }
    return found;
}

QString yearOfDateCode(const QString& code)
{
    // A code that cannot be read gives an empty year, which in describesContainer equals only a
    // candidate without a year.
    const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithStringCode(code);
    return date ? date->yearString() : QString();
}

// Both sides take the canonical form that the NameVariant queries search by, so this check does
// not refuse a spelling difference the look-up had already ignored.
bool sameName(const QString& a, const QString& b)
{
    return zr::canonicalStringValue(a) == zr::canonicalStringValue(b);
}

// Whether a container found under one of a record's names is the one the
// record means. Its title must be the record's (another record's journal
// whose abbreviation happens to be this record's title is another journal);
// an ISSN only confirms: one that contradicts the container's refuses it, one
// that agrees finds nothing by itself (the volumes of a series share theirs).
// A conference is one volume of its series, of one year.
bool describesContainer(const ZRPublication& candidate, const QVariantMap& d, const QString& name)
{
    // With a name, only the candidate's title counts. Without one, the abbreviation may match
    // either the candidate's abbreviation or its title.
    const QString abbreviation = text(d, QStringLiteral("abbreviation"));
    const bool named = !name.isEmpty()
        ? sameName(candidate.title(), name)
        : sameName(candidate.abbreviation(), abbreviation) || sameName(candidate.title(), abbreviation);
    if (!named)
        return false;
    const QSet<QString> given = issnsIn(text(d, ZRExternalIDSourceISSN));
    // The test applies only if both sides have an ISSN, and one in common is enough: a record with
    // the print number passes against a container holding print and electronic numbers, but is
    // refused by one that holds only a different number.
    if (!given.isEmpty()) {
        const QSet<QString> held = issnsIn(candidate.externalIDForSource(ZRExternalIDSourceISSN));
        if (!held.isEmpty() && !held.intersects(given))
            return false;
    }
    // It is enough that either side is a conference. Volume and year must then both agree: volume
    // 12 of 2019 is not volume 12 of 2018, while two missing volumes count as equal.
    const bool conference = candidate.type() == ZRPublicationTypeConference
        || (d.contains(QStringLiteral("type"))
            && d.value(QStringLiteral("type")).toLongLong() == ZRPublicationTypeConference);
    if (conference) {
        if (text(d, QStringLiteral("volume")).trimmed() != candidate.volume().trimmed())
            return false;
        if (yearOfDateCode(text(d, QStringLiteral("publication_date"))) != candidate.year())
            return false;
    }
    return true;
}

// A record that names its container is matched by name; its identifiers
// alone find one only for a record that names none.
bool namesContainer(const QVariantMap& d, const QString& booktitle)
{
    return !text(d, QStringLiteral("title")).isEmpty() || !text(d, QStringLiteral("abbreviation")).isEmpty()
        || !booktitle.isEmpty();
}

} // namespace

// Null for a publication that is not filed, and also when the uuid in its bundle field does not
// lead to a publication object.
std::shared_ptr<ZRPublication> ZRPublicationsController::bundleForPublication(
    const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication || publication->bundle().isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublication>(objectWithUUID(publication->bundle()));
}

// A container matches if any of its name variants equals either the name or the abbreviation in
// canonical form. The query sets no condition on the publication's type or subsection, so callers
// have to filter the result.
ZRPublicationsController::PublicationList ZRPublicationsController::bundlesWithName(
    const QString& name, const QString& abbreviation)
{
    if (name.isEmpty() && abbreviation.isEmpty())
        return {};
    if (!name.isEmpty() && !abbreviation.isEmpty())
        return forSQL(
            bundlesByVariantSQL.arg(QStringLiteral(
                "(NameVariant.type = ? AND (NameVariant.canonical_name = ? OR NameVariant.canonical_name = ?))")),
            {nameVariantOwnerType, zr::canonicalStringValue(name), zr::canonicalStringValue(abbreviation)});
    return forSQL(bundlesByVariantSQL.arg(QStringLiteral("(NameVariant.type = ? AND NameVariant.canonical_name = ?)")),
        {nameVariantOwnerType, zr::canonicalStringValue(name.isEmpty() ? abbreviation : name)});
}

ZRPublicationsController::PublicationList ZRPublicationsController::bundlesWithNamePrefix(const QString& prefix)
{
    // Prefixes of a single character are refused as well as empty ones.
    if (prefix.size() <= 1)
        return {};
    // The prefix is bound and its wildcards escaped: "%" or "_" in a name
    // match only themselves.
    return forSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN NameVariant ON Publication.uuid = "
                                 "NameVariant.object_id WHERE (NameVariant.type = ? AND NameVariant.canonical_name "
                                 "LIKE ? ESCAPE '\\');"),
        {nameVariantOwnerType, zr::authors::likePrefixPattern(zr::canonicalStringValue(prefix))});
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsForBundle(
    const std::shared_ptr<ZRPublication>& bundle)
{
    // A bundle without a row id or with a count of 0 is answered without a query. The stored count
    // must therefore be right: a count wrongly at 0 would hide every member.
    if (!bundle || !bundle->rowUID() || bundle->publication_count() == 0)
        return {};
    // Stored rows may keep a false flag as no value.
    return forCriterium(
        QStringLiteral("bundle = ? AND IFNULL(manuscript, 0) == 0 AND IFNULL(read_status, 0) != %1").arg(3),
        {bundle->uuid()});
}

ZRPublicationsController::PublicationList ZRPublicationsController::allBundles()
{
    // Both bounds are exclusive, so types -999 and 0 are left out. bundleCount uses the same
    // condition, and the two must change together for the count to match the list.
    return forCriterium(QStringLiteral("type < 0 AND type > -999"), {});
}

// No value means there is no store to ask, which a caller can tell from a count of 0.
std::optional<qint64> ZRPublicationsController::bundleCount()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return std::nullopt;
    return coordinator->countForEntity(entityName(), QStringLiteral("type < 0 AND type > -999"), {});
}

void ZRPublicationsController::resetBundleStrings()
{
    // The column is emptied before the objects in memory write their rebuilt strings; the other
    // way round, the update would wipe those again. Rows that are not in memory keep NULL here.
    if (const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator())
        coordinator->executeSQL(QStringLiteral("UPDATE Publication SET bundle_string = NULL;"));
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& object : cachedObjects()) {
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(object)) {
                publication->refreshBundleString();
                publication->save();
            }
        }
    });
}

// --- Finding or making the container of a record

std::shared_ptr<ZRPublication> ZRPublicationsController::acceptedCandidate(
    const std::shared_ptr<ZRManagedObject>& candidate, const std::optional<qint64>& type,
    const QString& subsection) const
{
    // A null candidate or one that is no publication ends as null here, so callers can pass a
    // look-up's result straight in. Without a type in the description any type is accepted.
    auto publication = std::dynamic_pointer_cast<ZRPublication>(candidate);
    if (!publication || (type && publication->type() != *type) || !publication->isCompatibleSubsection(subsection))
        return nullptr;
    return publication;
}

// Tries the ways to identify a container one after the other, from uuid, row id and external
// identifiers to DOI, web address and finally names. The first accepted candidate is returned at
// once, so moving a step changes which container wins when two would fit.
std::shared_ptr<ZRPublication> ZRPublicationsController::findBundleForDictionary(
    const QVariantMap& d, const QString& webAddress, const QString& booktitle)
{
    const QString subsection = text(d, QStringLiteral("subsection"));
    const std::optional<qint64> type = d.contains(QStringLiteral("type"))
        ? std::optional<qint64>(d.value(QStringLiteral("type")).toLongLong())
        : std::nullopt;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();

    const QString uuid = text(d, QStringLiteral("uuid"));
    // A uuid is looked up only if it belongs to this database; a description from elsewhere goes
    // on to the other steps.
    if (!uuid.isEmpty() && coordinator && coordinator->UUIDIsForThisDatabase(uuid)) {
        if (auto found = acceptedCandidate(objectWithUUID(uuid), type, subsection))
            return found;
    }
    if (d.contains(QStringLiteral("rowUID"))) {
        bool ok = false;
        const qint64 row = d.value(QStringLiteral("rowUID")).toLongLong(&ok);
        // A row id that does not convert to a number is passed over, not looked up as row 0.
        if (ok) {
            if (auto found = acceptedCandidate(objectWithID(row), type, subsection))
                return found;
        }
    }
    const QString qorva = text(d, QStringLiteral("qorva_id"));
    if (!qorva.isEmpty()) {
        // The identifier may lead to any publication, so the result must also lie in the range of
        // bundle types.
        auto found = acceptedCandidate(objectWithQorvaID(qorva), type, subsection);
        if (found && isBundleType(found->type()))
            return found;
    }
    for (const QString& source : {ZRExternalIDSourceISSN, ZRExternalIDSourceISBN}) {
        const QString identifier = text(d, source);
        // A description with both an ISSN and a title skips this step. Its ISSN comes into play in
        // describesContainer, where it can refuse a candidate of the right name but not find one.
        if (identifier.isEmpty() || namesContainer(d, booktitle))
            continue;
        for (const std::shared_ptr<ZRManagedObject>& candidate : objectsWithExternalID(identifier, source)) {
            if (auto found = acceptedCandidate(candidate, type, subsection))
                return found;
        }
    }
    if (auto found = publicationWithDOI(text(d, QStringLiteral("doi")), subsection)) {
        if (!type || found->type() == *type)
            return found;
    }
    // An empty optional never equals a value, so a description without a type skips this block and
    // dereferencing the type inside it is valid.
    if (type == ZRPublicationTypeWebsite) {
        auto found = publicationWithURL(webAddress, subsection);
        if (found && found->type() == *type)
            return found;
    }
    // A container made for a description without a title is named by its
    // book title, so the next description of the same container finds it
    // under that name instead of making another one.
    QString name = text(d, QStringLiteral("title"));
    if (name.isEmpty())
        name = booktitle;
    const QString abbreviation = text(d, QStringLiteral("abbreviation"));
    // The abbreviation is searched for only when there is neither a title nor a book title. Name
    // variants of several containers can match, so each candidate is checked for type and
    // subsection and then against the description.
    for (const std::shared_ptr<ZRPublication>& candidate :
        name.isEmpty() ? bundlesWithName(QString(), abbreviation) : bundlesWithName(name, QString())) {
        auto found = acceptedCandidate(candidate, type, subsection);
        if (found && describesContainer(*found, d, name))
            return found;
    }
    // The last attempt goes by the publications' titles instead of name variants, and accepts
    // nothing but books of the same subsection.
    if (!booktitle.isEmpty()) {
        for (const std::shared_ptr<ZRPublication>& candidate :
            publicationsWithTitle(zr::canonicalStringValue(booktitle))) {
            if (sameSubsection(candidate->subsection(), subsection) && candidate->type() == ZRPublicationTypeBook)
                return candidate;
        }
    }
    return nullptr;
}

// Asks the block's memo first, then the store, and makes a container if neither has a fitting one.
// A found container is only filled up from the description. The result is null if the match lies
// in another subsection or if the new container could not be stored.
std::shared_ptr<ZRPublication> ZRPublicationsController::bundleForTemporaryDictionary(
    const QVariantMap& d, bool preservingUUID)
{
    const QString subsection = text(d, QStringLiteral("subsection"));
    const QString title = text(d, QStringLiteral("title"));
    QString webAddress = text(d, QStringLiteral("url"));
    // A title that contains a web address stands in for a missing URL, so that a website can be
    // found by it.
    if (webAddress.isEmpty() && zr::zr_localizedCaseInsensitiveContainsString(title, QStringLiteral("http")))
        webAddress = title;

    // Decoded once: the look-up and a new container's name use the same text.
    const QString booktitle = bookTitleName(d);
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Serial 0 stands for no block, or no store. The memo is then neither read nor written, and
    // each call searches anew.
    const quint64 block = coordinator ? coordinator->currentBlockSerial() : 0;
    std::shared_ptr<ZRPublication> container = block ? memorizedContainer(block, d, preservingUUID) : nullptr;
    if (!container)
        container = findBundleForDictionary(d, webAddress, booktitle);
    const QString qorva = text(d, QStringLiteral("qorva_id"));
    // The description's qorva_id has the last word: a container found by other means that has a
    // different one, or none, is dropped and a new container is made.
    if (container && !qorva.isEmpty() && container->qorvaID() != qorva)
        container = nullptr;
    // A container of another section is refused before anything is written:
    // merging the record into it would change a container the caller never
    // gets to see.
    if (container && !sameSubsection(container->subsection(), subsection)) {
        ZRLogInfo(QStringLiteral("Somehow found bundle with subsection %1 for query subsection %2. Bundle: %3")
                      .arg(container->subsection(), subsection, container->description()));
        return nullptr;
    }

    writeTransaction([&] {
        if (container) {
            // A record that adds nothing to its journal leaves the journal's
            // row to the batch's end (its count among other things).
            if (container->mergeValuesFromDictionaryRepresentation(d, ZRMergePolicyFillEmpty, nullptr))
                container->save();
            else
                container->saveBeforeCommit();
        } else {
            // The generic type is set before the description's values, so it remains only if the
            // description names no type. fileInBundle later gives such a container its real type
            // from the first publication filed in it.
            const std::shared_ptr<ZRPublication> draft = newTemporaryPublication();
            draft->setType(ZRPublicationTypeBundle);
            draft->setSubtype(ZRPublicationTypeBundle);
            draft->setValuesFromDictionaryRepresentation(d);
            draft->setImported_date(QDateTime::currentDateTimeUtc());
            if (draft->title().isEmpty())
                draft->setAttributedTitle(plainStyled(booktitle));
            const QString lowered = title.toLower();
            // A title that is itself a web address is not kept as a name: the container is titled
            // with the host alone, and the address derived from it replaces any URL taken from the
            // description.
            if (lowered.startsWith(QLatin1String("http")) || lowered.startsWith(QLatin1String("www."))) {
                const QUrl url = QUrl::fromUserInput(title);
                if (url.isValid() && !url.host().isEmpty()) {
                    webAddress = zr::hostPath(url);
                    draft->setAttributedTitle(plainStyled(url.host()));
                }
            }
            // The container's add notice, which may be delivered at once, finds
            // its names expected; they are registered below.
            const auto variants = std::dynamic_pointer_cast<ZRNameVariantsController>(
                controllerOfClass(ZRNameVariantsController::controllerClassName));
            container = std::dynamic_pointer_cast<ZRPublication>(ZRNameVariantsController::storeNewObject(variants,
                *this, preservingUUID ? text(d, QStringLiteral("uuid")) : QString(),
                [&](const QString& uuid) { return storedCopy(draft, uuid); }));
            // Nothing was stored, so there is no container to give identifiers to. The caller gets
            // null, and no memo entry is made.
            if (!container)
                return;
            // A book known only by its chapters' book title: the book's own
            // record, stored later, takes its chapters over.
            if (text(d, QStringLiteral("title")).isEmpty() && !booktitle.isEmpty()
                && container->type() == ZRPublicationTypeBook)
                container->setExtensiblePropertyValue(true, madeForChaptersKey);
            if (!qorva.isEmpty())
                container->setQorvaID(qorva);
            if (!subsection.isEmpty())
                container->setSubsection(subsection);
            if (variants)
                variants->registerNamesOfNewObject(container);
        }
        // These steps serve found and new containers alike, so a journal found by its name alone
        // still receives the ISSN, ISBN and homepage that the record brings.
        if (const QString issn = text(d, ZRExternalIDSourceISSN); !issn.isEmpty())
            container->setExternalID(issn, ZRExternalIDSourceISSN);
        if (const QString isbn = text(d, ZRExternalIDSourceISBN); !isbn.isEmpty())
            container->setExternalID(isbn, ZRExternalIDSourceISBN);
        if (!webAddress.isEmpty())
            container->setExternalURL(webAddress, ZRExternalURLSourceHomepage);
    });
    if (block && container)
        memorizeContainer(block, d, preservingUUID, container);
    return container;
}

// The caller must hold m_containerMemoLock and keep holding it while it uses the result, which
// points into the memo itself and would dangle once the memo is replaced or its list grows.
ZRPublicationsController::MemorizedContainer* ZRPublicationsController::memorizedEntry(
    quint64 block, const QVariantMap& description, bool preservingUUID)
{
    if (m_containerMemo.block != block)
        return nullptr;
    const auto titled = m_containerMemo.byTitle.find(text(description, QStringLiteral("title")));
    if (titled == m_containerMemo.byTitle.end())
        return nullptr;
    // The title only narrows the search; the whole description and the uuid flag must be equal.
    // Two records of one journal that differ in a single key, such as the volume, have separate
    // entries.
    for (MemorizedContainer& memorized : *titled) {
        if (memorized.preservingUUID == preservingUUID && memorized.description == description)
            return &memorized;
    }
    return nullptr;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::memorizedContainer(
    quint64 block, const QVariantMap& description, bool preservingUUID)
{
    const std::lock_guard lock(m_containerMemoLock);
    const MemorizedContainer* memorized = memorizedEntry(block, description, preservingUUID);
    // The memo does not keep containers alive: an expired entry gives null, as a missing one does,
    // and the caller then searches the store.
    std::shared_ptr<ZRPublication> container = memorized ? memorized->container.lock() : nullptr;
    // One the block deleted meanwhile is looked for again.
    return container && !container->deleted() ? container : nullptr;
}

void ZRPublicationsController::memorizeContainer(
    quint64 block, const QVariantMap& description, bool preservingUUID, const std::shared_ptr<ZRPublication>& container)
{
    const std::lock_guard lock(m_containerMemoLock);
    // An entry may already be there when its container was deleted or released meanwhile. It is
    // pointed at the new container, so each description keeps one entry.
    if (MemorizedContainer* memorized = memorizedEntry(block, description, preservingUUID)) {
        memorized->container = container;
        return;
    }
    // The first container of a new block discards everything from the block before, so the memo
    // never grows beyond one block and never answers with another block's containers.
    if (m_containerMemo.block != block)
        m_containerMemo = ContainerMemo{block, {}};
    m_containerMemo.byTitle[text(description, QStringLiteral("title"))].append(
        {description, preservingUUID, container});
}

// --- Membership

void ZRPublicationsController::releaseBundle(const std::shared_ptr<ZRPublication>& bundle, const ZRPublication& leaving)
{
    // A count going from 3 to 2 is saved. From 1 to 0 the container is deleted, unless the one
    // leaving is a chapter: a book stays when its last chapter goes. The leaving publication must
    // still have its former type at this point for that rule to work.
    bundle->setPublication_count(bundle->publication_count() - 1);
    if (bundle->publication_count() > 0 || leaving.isChapter()) {
        bundle->setDirty(true);
        bundle->clearPublicationsCache();
        bundle->save();
    } else {
        deleteObject(bundle);
    }
}

void ZRPublicationsController::addPublicationToBundle(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle)
{
    fileInBundle(publication, bundle, true);
}

void ZRPublicationsController::fileInBundle(const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZRPublication>& bundle, bool savesPublication)
{
    // Filing a publication where it already is does nothing, which keeps the count from rising
    // twice. A container cannot be filed in itself.
    if (!publication || !bundle || publication->uuid() == bundle->uuid() || publication->bundle() == bundle->uuid())
        return;
    // Looked up before the bundle field is overwritten; afterwards the same call would return the
    // new container.
    const std::shared_ptr<ZRPublication> old = bundleForPublication(publication);
    writeTransaction([&] {
        // A generic container takes its type and subtype from the publication being filed. Once it
        // has a specific kind, later publications no longer change it.
        if (bundle->type() == ZRPublicationTypeBundle || bundle->subtype() == ZRPublicationTypeBundle) {
            const qint64 subtype = ZRPublication::bundleSubtypeForPublicationSubtype(publication->subtype());
            bundle->setSubtype(subtype);
            bundle->setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
            bundle->refreshPublicationString();
        }
        // A conference's place and a website's homepage are taken from the publication only while
        // the container has none, so the first publication that has one decides.
        if (bundle->type() == ZRPublicationTypeConference && bundle->place().isEmpty()
            && !publication->place().isEmpty()) {
            bundle->setPlace(publication->place());
            bundle->setLocation(publication->location());
        }
        if (bundle->type() == ZRPublicationTypeWebsite && bundle->url().isEmpty()) {
            const QUrl url(publication->url());
            if (url.isValid() && !url.host().isEmpty())
                bundle->setExternalURL(zr::hostPath(url), ZRExternalURLSourceHomepage);
        }
        publication->setBundle(bundle->uuid());
        publication->clearBundleCache();
        publication->refreshBundleString();
        // With false the caller has to save the publication itself, or its new bundle is not
        // written although the container's count has risen.
        if (savesPublication)
            publication->save();
        bundle->setPublication_count(bundle->publication_count() + 1);
        bundle->setDirty(true);
        bundle->clearPublicationsCache();
        // A journal that many records of a batch are filed in is written once.
        bundle->saveBeforeCommit();
        // Comes last because it may delete the old container. By now the publication points to the
        // new one and has left the old one.
        if (old)
            releaseBundle(old, *publication);
    });
}

void ZRPublicationsController::takeChaptersOfContainerWithTitleOfBook(const std::shared_ptr<ZRPublication>& book)
{
    if (!book || book->type() != ZRPublicationTypeBook || book->title().isEmpty())
        return;
    // The books of that title made for chapters (found by title as the
    // chapters find theirs), not any book record of the same title.
    for (const std::shared_ptr<ZRPublication>& container :
        publicationsWithTitle(zr::canonicalStringValue(book->title()))) {
        if (container == book || container->uuid() == book->uuid() || container->type() != ZRPublicationTypeBook
            || !container->extensiblePropertyForKey(madeForChaptersKey).toBool()
            || !sameSubsection(container->subsection(), book->subsection()))
            continue;
        writeTransaction([&] {
            // The container's values fill gaps in the book and replace nothing the book already
            // has. Keys the book declares unmergable are removed first.
            QVariantMap gathered = container->dictionaryRepresentation();
            for (const QString& key : book->unmergableKeys())
                gathered.remove(key);
            if (book->mergeValuesFromDictionaryRepresentation(gathered, ZRMergePolicyFillEmpty, nullptr))
                book->save();
            // The chapters move before the container is deleted. Leaving chapters do not delete an
            // emptied book in releaseBundle, so that is done explicitly below.
            for (const std::shared_ptr<ZRPublication>& chapter : publicationsForBundle(container))
                fileInBundle(chapter, book, true);
            deleteObject(container);
        });
    }
}

void ZRPublicationsController::removePublicationFromBundle(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle)
{
    // Whether the publication is really filed in this bundle is not checked, yet the bundle's
    // count falls by one in any case. Callers must pass the publication's actual container.
    if (!publication || !bundle)
        return;
    writeTransaction([&] {
        publication->setBundle(QString());
        publication->clearBundleCache();
        publication->refreshBundleString();
        // Saved before the bundle is released, since the release may delete the bundle and no
        // stored row should still point to it then.
        publication->save();
        releaseBundle(bundle, *publication);
    });
}

// --- Chapters

ZRPublicationsController::PublicationList ZRPublicationsController::chaptersForPublication(
    const std::shared_ptr<ZRPublication>& book)
{
    PublicationList chapters = publicationsForBundle(book);
    // Number decides first, then title, then creation time; each later key counts only when the
    // one before compares as equal. Chapters equal in all three keep the order the store gave
    // them.
    std::stable_sort(chapters.begin(), chapters.end(), [](const auto& a, const auto& b) {
        if (const int byNumber = zr::finderCompare(a->number(), b->number()))
            return byNumber < 0;
        if (const int byTitle = zr::finderCompare(a->title(), b->title()))
            return byTitle < 0;
        return a->created_at() < b->created_at();
    });
    return chapters;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::newChapterForPublication(
    const std::shared_ptr<ZRPublication>& book)
{
    if (!book)
        return nullptr;
    std::shared_ptr<ZRPublication> chapter;
    writeTransaction([&] {
        chapter = newPublicationOfType(
            ZRPublicationTypeChapter, ZRPublication::publicationSubtypeForBundleSubtype(book->subtype()), false);
        if (!chapter)
            return;
        // The count is read before the chapter is filed, so a book with 4 chapters gets "Chapter
        // 5".
        const QString title
            = QCoreApplication::translate("ZRPublicationsController", "Chapter %1").arg(book->publication_count() + 1);
        chapter->setAttributedTitle(plainStyled(title));
        chapter->setImported_date(QDateTime::currentDateTimeUtc());
        chapter->setSource(ZRExternalIDSourceTomely2);
        // The chapter has to be stored with its title before it is filed: addChapterToPublication
        // saves it again and raises the book's count. If no chapter could be made, the book is
        // left untouched.
        chapter->save();
        addChapterToPublication(chapter, book);
    });
    return chapter;
}

void ZRPublicationsController::addChapterToPublication(
    const std::shared_ptr<ZRPublication>& chapter, const std::shared_ptr<ZRPublication>& book)
{
    if (!chapter || !book)
        return;
    bool copied = false;
    // A value the book has replaces the chapter's own; an empty one leaves the chapter's as it is.
    // The flag records whether anything was set, so that a save is made only if needed.
    const auto copy = [&](const QString& value, const auto& setter) {
        if (!value.isEmpty()) {
            setter(value);
            copied = true;
        }
    };
    copy(book->publisher(), [&](const QString& v) { chapter->setPublisher(v); });
    copy(book->issn(), [&](const QString& v) { chapter->setIssn(v); });
    copy(book->isbn(), [&](const QString& v) { chapter->setIsbn(v); });
    copy(book->place(), [&](const QString& v) { chapter->setPlace(v); });
    copy(book->publication_date(), [&](const QString& v) { chapter->setPublication_date(v); });
    writeTransaction([&] {
        if (copied)
            chapter->save();
        const AuthorList editors = book->editors();
        // The book's editors are taken over only by a chapter without any, so editors entered for
        // the chapter itself survive.
        if (!editors.isEmpty() && chapter->editors().isEmpty())
            addAuthors(editors, 1, chapter);
        addPublicationToBundle(chapter, book);
    });
}

void ZRPublicationsController::removeChapterFromPublication(
    const std::shared_ptr<ZRPublication>& chapter, const std::shared_ptr<ZRPublication>& book)
{
    if (!chapter || !book)
        return;
    writeTransaction([&] {
        // The chapter leaves the book first, so its bundle field is already empty when it is
        // deleted. As it is still a chapter at that moment, the book remains even if this was its
        // last one.
        removePublicationFromBundle(chapter, book);
        deleteObject(chapter);
    });
}

// --- Change of subtype

void ZRPublicationsController::changePublicationToSubtype(
    const std::shared_ptr<ZRPublication>& publication, qint64 subtype)
{
    if (!publication || publication->subtype() == subtype)
        return;
    // Kept because the subtype is overwritten below, while the root collection of the former type
    // has to be found at the end.
    const qint64 oldSubtype = publication->subtype();
    QStringList changed{QStringLiteral("subtype"), QStringLiteral("type")};
    writeTransaction([&] {
        // Done before the new type is set: releaseBundle asks whether the leaving publication is a
        // chapter, and after the change an emptied book would be deleted.
        if (publication->isChapter() && subtype >= ZRPublicationTypeBundle) {
            if (const auto book = bundleForPublication(publication))
                removePublicationFromBundle(publication, book);
        }
        publication->setSubtype(subtype);
        publication->setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
        publication->setDirty(true);
        const qint64 level = ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype);
        // A default of 0 or less leaves the present privacy level alone. Otherwise the publication
        // and its review change together, and observers are told about each part that did.
        if (level > 0 && level != publication->privacy_level()) {
            publication->setPrivacy_level(level);
            changed.append(QStringLiteral("privacy_level"));
            if (const std::shared_ptr<ZRManagedObject> review = publication->myReview()) {
                review->setValue(level, QStringLiteral("privacy_level"));
                review->setDirty(true);
                review->save();
                changed.append(QStringLiteral("review"));
            }
        }
        publication->save();
        if (publication->type() == ZRPublicationTypeBook || publication->type() == ZRPublicationTypeChapter) {
            if (const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf())) {
                file->setIsBook(true);
                file->save();
                postUpdate(file, {QStringLiteral("isBook")});
            }
        }
        // The container must suit the new subtype. If it already has the matching type, the
        // publication stays; if another non-book type is needed, it moves to a container of that
        // type; if a book would be needed, it is left unfiled.
        if (const auto bundle = bundleForPublication(publication)) {
            const qint64 bundleSubtype = ZRPublication::bundleSubtypeForPublicationSubtype(publication->subtype());
            const qint64 bundleType = ZRPublication::publicationTypeForPublicationSubtype(bundleSubtype);
            if (bundleType != ZRPublicationTypeBook && bundle->type() != bundleType) {
                // The new container is described by the old one's values with type and subtype
                // exchanged, so an existing container of the new type is reused if it fits. If
                // none can be found or made, the publication stays where it is.
                QVariantMap description = bundle->dictionaryRepresentation();
                description.insert(QStringLiteral("type"), bundleType);
                description.insert(QStringLiteral("subtype"), bundleSubtype);
                for (const QString& key : publication->unmergableKeys())
                    description.remove(key);
                if (const auto moved = bundleForTemporaryDictionary(description))
                    addPublicationToBundle(publication, moved);
            } else if (bundleType == ZRPublicationTypeBook) {
                // The title of the former container is kept as publisher if there is none yet. It
                // has to be set before the call below, whose save writes it to the store.
                if (publication->publisher().isEmpty())
                    publication->setPublisher(bundle->title());
                removePublicationFromBundle(publication, bundle);
            }
        }
        // Sent after the saves and the change of container, so observers that read the publication
        // find its final state.
        postUpdate(publication, changed);
        if (const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController())) {
            // The publication no longer belongs to its former type, so the cached list of that
            // type's root collection is dropped.
            if (const auto root = collections->rootCollectionForPublicationType(
                    ZRPublication::publicationTypeForPublicationSubtype(oldSubtype)))
                root->clearPublicationsCache();
        }
    });
}
