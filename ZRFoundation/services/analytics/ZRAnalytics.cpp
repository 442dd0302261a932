/*
 * Translates library changes, application notifications and posted events into calls on an
 * analytics client, and builds a profile that sums up the library. create makes a recorder and
 * start attaches its observers; from then on the handlers are driven by notifications. Each
 * handler first asks recording, and those for model changes then pass the object through
 * shouldRespondToManagedObject. postProfile sends the profile with an identity and, once answered,
 * posts a "Start" event on the recorder's own notification center, from where it returns through
 * postEvent like an event from elsewhere.
 */
#include "ZRFoundation/services/analytics/ZRAnalytics.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QVersionNumber>

namespace {

// A fetched web page kept beside a record.
const QString webSupplementMIMEType = QStringLiteral("application/vnd.halvorsek.tomely3.html");

// These numbers are compared with the type values of keyword links and passed to the collections
// controller, so they have to agree with what the library stores.
constexpr qint64 keywordItemTypeSource = 0;
constexpr qint64 keywordItemTypeTag = 99;
constexpr qint64 collectionTypeManual = 0;
constexpr qint64 collectionTypeSmart = 5;
constexpr qint64 collectionTypeShared = 550;
constexpr qint64 collectionTypeReadingList = 1103;

// A link event: counted, merged by the linked keyword or collection.
QVariantMap linkEventProperties(const QString& uuidKey, const QString& uuid)
{
    // The uuid goes in twice: under the key the caller names, and under "uniqueKey", which is the
    // same for all events about one keyword or collection.
    return {{QStringLiteral("count"), 1}, {uuidKey, uuid}, {QStringLiteral("uniqueKey"), uuid}};
}

// Writes a moment in UTC to the second, so stamps from computers in different zones compare
// directly: 12:00 at +02:00 is written as 10:00 with a "Z".
QString analyticsStamp(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

std::shared_ptr<ZRPublication> analyticsPublication(const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    return std::dynamic_pointer_cast<ZRPublication>(publication);
}

// A missing publication counts as not in the trash, so a link or annotation whose record cannot be
// found is not filtered out on that ground.
bool isPublicationInTrash(const std::shared_ptr<ZRPublication>& publication)
{
    return publication && publication->marked_deleted();
}

std::shared_ptr<ZRPublication> publicationOfUUID(const QString& uuid)
{
    // A link without a target is answered here without a lookup in the library.
    if (uuid.isEmpty())
        return {};
    return std::dynamic_pointer_cast<ZRPublication>(
        ZRLibraryStoreCoordinator::objectWithUUID(uuid, ZRPublicationsController::controllerClassName));
}

// Finds a library's controller by the class name the type itself declares. Without a library, or
// with its database closed, the result is null, and profile leaves out the entries that depend on
// it.
template <class Controller> std::shared_ptr<Controller> analyticsController(const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    if (!library || !library->isDatabaseOpen())
        return {};
    return std::dynamic_pointer_cast<Controller>(library->controllerOfClass(Controller::controllerClassName));
}

// Each blank-separated word with its first letter upper case, the rest lower.
QString capitalisedWords(const QString& text)
{
    // Only blanks start a new word. An underscore does not, so "read_status" becomes
    // "Read_status", and "attributedTitle" becomes "Attributedtitle".
    QString result = text.toLower();
    bool atStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            atStart = true;
        } else if (atStart) {
            c = c.toUpper();
            atStart = false;
        }
    }
    return result;
}

QString browserModeName(const QVariant& mode)
{
    bool ok = false;
    const qint64 value = mode.toLongLong(&ok);
    // A failed conversion yields 0, which is also the number of a real mode. Without this test a
    // text that is no number would be reported as "Single Column".
    if (!mode.isValid() || !ok)
        return {};
    switch (value) {
    case 0:
        return QStringLiteral("Single Column");
    case 1:
        return QStringLiteral("Multiple Column");
    case 2:
        return QStringLiteral("CoverFlow");
    case 3:
        return QStringLiteral("Image Browser");
    case 99:
        return QStringLiteral("Introduction");
    default:
        return {};
    }
}

} // namespace

std::shared_ptr<ZRAnalytics> ZRAnalytics::sharedInstance()
{
    // Built on the first call and kept until the program ends. The null center makes the
    // constructor choose the default one.
    static const std::shared_ptr<ZRAnalytics> shared
        = create({ZRMixPanel::sharedInstance(), nullptr, ZRUserDefaults::standardUserDefaults()});
    return shared;
}

std::shared_ptr<ZRAnalytics> ZRAnalytics::create(Environment environment)
{
    std::shared_ptr<ZRAnalytics> recorder(new ZRAnalytics(std::move(environment)));
    // The observers can be attached only after a shared pointer owns the recorder. Inside the
    // constructor weak_from_this would be empty and shared_from_this would throw, which is why
    // start is a step of its own and recorders are made here.
    recorder->start();
    return recorder;
}

// Each part of the environment left null is replaced by the shared one, so a caller can swap in
// just the client, the center or the defaults.
ZRAnalytics::ZRAnalytics(Environment environment)
    : m_mixPanel(environment.mixPanel ? environment.mixPanel : ZRMixPanel::sharedInstance())
    , m_center(environment.center ? *environment.center : ZRNotificationCenter::defaultCenter())
    , m_defaults(environment.defaults ? environment.defaults : ZRUserDefaults::standardUserDefaults())
{
}

ZRAnalytics::~ZRAnalytics()
{
    m_center.removeObserver(this);
}

void ZRAnalytics::start()
{
    // The handlers hold the recorder weakly. A strong pointer would let the center keep it alive,
    // and the destructor that removes the observers would never run.
    const std::weak_ptr<ZRAnalytics> weak = weak_from_this();
    m_center.addObserver(this, ZRAnalyticsEventNotification, {}, [weak](const ZRNotification& notification) {
        if (const auto self = weak.lock())
            self->postEvent(notification);
    });
    // Changes to these kinds of object lead to the add, delete and update handlers below. A new
    // branch there also needs its type in this list.
    for (const qint64 type : {ZRModelTypePublication, ZRModelTypeCollection, ZRModelTypeAnnotation,
             ZRModelTypeCollectionItem, ZRModelTypeKeywordItem, ZRModelTypePDF})
        zr::addObserver(m_center, shared_from_this(), type);
    m_center.addObserver(this, ZRRemoteLibraryManagerSyncFinished, {}, [weak](const ZRNotification& notification) {
        if (const auto self = weak.lock())
            self->didFinishSync(notification);
    });
    m_center.addObserver(this, ZRQuotivaAppSettingsDidChangeNotification, {}, [weak](const ZRNotification&) {
        if (const auto self = weak.lock())
            self->quotivaSettingsDidChange();
    });
    // Registered values apply only where the user's settings hold nothing, so a consent already
    // given is not reset at the next launch.
    m_defaults->registerDefaults(registeredDefaults());
}

QVariantMap ZRAnalytics::registeredDefaults()
{
    // The ignored names include "Search" and the "Open" events that postProfile also ties to
    // profile counters. The spellings are the same in both places, so rename them together.
    return {
        // Off until the user says yes.
        {ZRAnalyticsConsentKey, false},
        {ZRAnalyticsBuildSwitchKey, true},
        {ZRAnalyticsEventLimitKey, 100},
        {ZRAnalyticsEventLimitTimeKey, 3600},
        {ZRAnalyticsIgnoredEventsKey,
            QVariantList{QStringLiteral("Open Library"), QStringLiteral("Open Authors"), QStringLiteral("Open Labels"),
                QStringLiteral("Open Sources"), QStringLiteral("Open Search"), QStringLiteral("Open Reader"),
                QStringLiteral("Search"), QStringLiteral("Library Browser Mode")}},
    };
}

void ZRAnalytics::trackEventInBackground(const QString& name)
{
    // Goes straight to the client of the shared recorder, creating that recorder if this is its
    // first use, and takes no detour through the notification center.
    sharedInstance()->mixPanel()->sendEventWithName(name, {});
}

QString ZRAnalytics::osVersionString()
{
    // Parts the system does not report count as 0, so "14.5" gives "14.5.0" and a text without a
    // leading number gives "0.0.0".
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    return QStringLiteral("%1.%2.%3").arg(version.majorVersion()).arg(version.minorVersion()).arg(version.microVersion());
}

bool ZRAnalytics::recording() const
{
    // Asked of the client each time and not remembered, so a change of permission takes effect
    // with the next notification.
    return m_mixPanel->isSendingAllowed();
}

// --- The filter

bool ZRAnalytics::shouldRespondToManagedObject(const std::shared_ptr<ZRManagedObject>& object) const
{
    // Decides whether a change to an object may be reported at all. The tests run from general to
    // specific, and the first that fails ends the matter. Temporary objects, such as records not
    // yet in a library, are out from the start.
    if (!object || object->temporary())
        return false;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // Only objects of the default library count. The coordinators are compared as pointers, so an
    // object that belongs to another open library, such as the one with shared collections, is
    // left out.
    if (!library || object->persistentLibraryStoreCoordinator() != library || object->ignoredForAnalytics())
        return false;
    // A keyword link knows its target only by uuid, so the publication has to be looked up to
    // learn whether it is in the trash. Links of the source type are left out before that lookup.
    if (const auto link = std::dynamic_pointer_cast<ZRKeywordItem>(object)) {
        if (link->type() == keywordItemTypeSource || isPublicationInTrash(publicationOfUUID(link->object_id())))
            return false;
    }
    if (const auto link = std::dynamic_pointer_cast<ZRCollectionItem>(object)) {
        if (isPublicationInTrash(analyticsPublication(link->publication())))
            return false;
    }
    // An annotation reaches its publication through its file. One without a file passes this test.
    if (const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object)) {
        const auto file = annotation->pdf();
        if (file && isPublicationInTrash(analyticsPublication(file->publication())))
            return false;
    }
    if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(object); publication && publication->isBundle())
        return false;
    // Web pages kept beside a record are not reported as added files; the supplementary count in
    // profile leaves them out as well.
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(object); file && file->mime_type() == webSupplementMIMEType)
        return false;
    return !object->tomelyOnline();
}

QSet<QString> ZRAnalytics::reportablePropertiesForManagedObject(const ZRManagedObject& object)
{
    // The cast is made on the address, so an object of another class gives null and an empty set
    // instead of an exception. The names are matched against the changed properties listed in the
    // notification, so they have to be spelled as they are there.
    if (dynamic_cast<const ZRPublication*>(&object))
        return {QStringLiteral("rating"), QStringLiteral("flagged"), QStringLiteral("read_status"),
            QStringLiteral("marked_deleted")};
    return {};
}

QSet<QString> ZRAnalytics::anonymousReportablePropertiesForManagedObject(const ZRManagedObject& object)
{
    // These fields hold the user's own words. didUpdateManagedObject uses only the property's name
    // to raise a counter and does not read the new text.
    if (dynamic_cast<const ZRPublication*>(&object))
        return {QStringLiteral("attributedTitle"), QStringLiteral("attributedSubtitle"), QStringLiteral("notes")};
    if (dynamic_cast<const ZRCollection*>(&object))
        return {QStringLiteral("name"), QStringLiteral("rules")};
    return {};
}

QString ZRAnalytics::updateCounterName(const QString& displayName, const QString& property)
{
    // The underscores are replaced after the words are capitalised, so only the first letter is
    // raised: "marked_deleted" ends as "Marked deleted". The replacement covers the whole text,
    // including the display name.
    return QStringLiteral("Update %1 - %2").arg(displayName, capitalisedWords(property)).replace(u'_', u' ');
}

// --- Model changes

void ZRAnalytics::didAddManagedObject(const ZRNotification& notification)
{
    // Asked before the object is even fetched, so with recording off a change costs next to
    // nothing.
    if (!recording())
        return;
    const auto object = zr::managedObject(notification);
    if (!shouldRespondToManagedObject(object))
        return;
    const QString count = QStringLiteral("count");
    const QString uniqueKey = QStringLiteral("uniqueKey");
    // The chain stops at the first class that fits, so one added object sends at most one event.
    // Annotations, collections and links carry a uuid as "uniqueKey", while imports and files
    // carry only a count.
    if (const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Create Annotation - %1").arg(annotation->entityDisplayName()),
            {{uniqueKey, annotation->uuid()}});
    } else if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Create Collection"),
            {{QStringLiteral("Type"), collection->entityDisplayName()}, {uniqueKey, collection->uuid()}});
    } else if (std::dynamic_pointer_cast<ZRPublication>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Import"), {{count, 1}});
    } else if (const auto file = std::dynamic_pointer_cast<ZRPDF>(object)) {
        m_mixPanel->sendEventWithName(
            file->is_primary() ? QStringLiteral("Add Primary File") : QStringLiteral("Add Supplementary File"),
            {{count, 1}});
    } else if (const auto link = std::dynamic_pointer_cast<ZRKeywordItem>(object)) {
        // Only tags are reported; a link of another type passes the filter but sends nothing.
        if (link->type() == keywordItemTypeTag)
            m_mixPanel->sendEventWithName(
                QStringLiteral("Add Tag"), linkEventProperties(QStringLiteral("keywordUUID"), link->keyword_id()));
    } else if (const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object)) {
        m_mixPanel->sendEventWithName(
            QStringLiteral("Add To Collection"), linkEventProperties(QStringLiteral("collectionUUID"), item->collection()));
    }
}

void ZRAnalytics::willDeleteManagedObject(const ZRNotification& notification)
{
    if (!recording())
        return;
    // The branches below read the uuid, the display name and the links of the object, so this has
    // to run while it can still be read. Deleted publications and files send no event. Because the
    // filter leaves out links to trashed publications, clearing those away is not reported as
    // removals from collections or of tags.
    const auto object = zr::managedObject(notification);
    if (!shouldRespondToManagedObject(object))
        return;
    const QString uniqueKey = QStringLiteral("uniqueKey");
    if (const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Delete Annotation - %1").arg(annotation->entityDisplayName()),
            {{uniqueKey, annotation->uuid()}});
    } else if (const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Remove From Collection"),
            linkEventProperties(QStringLiteral("collectionUUID"), item->collection()));
    } else if (const auto link = std::dynamic_pointer_cast<ZRKeywordItem>(object)) {
        m_mixPanel->sendEventWithName(
            QStringLiteral("Remove Tag"), linkEventProperties(QStringLiteral("keywordUUID"), link->keyword_id()));
    } else if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(object)) {
        m_mixPanel->sendEventWithName(QStringLiteral("Delete Collection"),
            {{QStringLiteral("Type"), collection->entityDisplayName()}, {uniqueKey, collection->uuid()}});
    }
}

void ZRAnalytics::didUpdateManagedObject(const ZRNotification& notification)
{
    if (!recording())
        return;
    const auto object = zr::managedObject(notification);
    if (!shouldRespondToManagedObject(object))
        return;
    const QStringList changed = notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
    // A change that names a source and touches the title counts as a match. The return keeps the
    // fields filled in by the match from also being counted as edits by the user.
    if (std::dynamic_pointer_cast<ZRPublication>(object) && notification.userInfo().contains(ZRTomelySourceKey)
        && changed.contains(QStringLiteral("attributed_title"))) {
        m_mixPanel->incrementEventsOnProfile({{QStringLiteral("Library - Matched"), 1}});
        return;
    }
    // Annotations have no listed properties, so a change counts once for the annotation as a
    // whole, however many of its properties changed.
    if (const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object))
        m_mixPanel->incrementEventsOnProfile(
            {{QStringLiteral("Update Annotation - %1").arg(annotation->entityDisplayName()), 1}});
    const QSet<QString> reportable = reportablePropertiesForManagedObject(*object);
    const QSet<QString> anonymous = anonymousReportablePropertiesForManagedObject(*object);
    // Keyed by counter name, so a property that occurs twice in one notification still raises its
    // counter by 1. For a publication with "rating" and "volume" changed, only the rating counter
    // is raised, as "volume" is in neither set.
    QVariantMap counters;
    for (const QString& property : changed) {
        if (reportable.contains(property) || anonymous.contains(property))
            counters.insert(updateCounterName(object->entityDisplayName(), property), 1);
    }
    if (!counters.isEmpty())
        m_mixPanel->incrementEventsOnProfile(counters);
}

// --- Application notifications

void ZRAnalytics::didFinishSync(const ZRNotification& notification)
{
    if (!recording())
        return;
    const auto* controller = notification.objectPointer<ZRFileAccessController>();
    const QDateTime last = controller ? controller->lastSyncDate() : QDateTime();
    // When the notification brings no controller, or one without a valid date, the property is
    // still set, to an empty text.
    m_mixPanel->setIdentityProperties({{QStringLiteral("Last Sync"), last.isValid() ? analyticsStamp(last) : QString()}});
}

void ZRAnalytics::quotivaSettingsDidChange()
{
    if (!recording())
        return;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // The setting lives in the library's metadata, so with no open library nothing is sent and the
    // profile keeps its earlier value.
    if (!library || !library->isDatabaseOpen())
        return;
    m_mixPanel->setIdentityProperties(
        {{QStringLiteral("Quotiva Enabled"), library->metadataBoolValueForKey(ZRQuotivaAppEnabledKey)}});
}

void ZRAnalytics::postEvent(const ZRNotification& notification)
{
    const QVariantMap info = notification.userInfo();
    const QString name = info.value(ZRAnalyticsEventNameKey).toString();
    // Every poster names its event; one without a name says nothing.
    if (name.isEmpty() || !recording())
        return;
    const QVariantMap properties = info.value(ZRAnalyticsEventPropertiesKey).toMap();
    const QString profileName = info.value(ZRAnalyticsProfileNameKey).toString();
    // Whether the key is there is noted apart from its value, since an absent key and an empty map
    // would otherwise look the same.
    const bool setsProperties = info.contains(ZRAnalyticsEventSetKey);
    const QVariantMap set = info.value(ZRAnalyticsEventSetKey).toMap();
    // The callback holds the client, not the recorder, so it can still set the properties if the
    // recorder is gone by the time the answer arrives. It does so whether or not the event was
    // delivered.
    const std::shared_ptr<ZRMixPanel> client = m_mixPanel;
    m_mixPanel->sendEventWithName(name, properties, profileName, [client, setsProperties, set](bool, const auto&) {
        if (setsProperties)
            client->setIdentityProperties(set);
    });
}

// --- The profile

QVariantMap ZRAnalytics::profile() const
{
    // Entries whose source is not available are left out, so a missing entry means "not known" and
    // a 0 means that something was counted. "My Publications" is the exception: it is 0 as well
    // when the user's own author is not set.
    QVariantMap profile;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto publications = analyticsController<ZRPublicationsController>(library);
    const auto authors = analyticsController<ZRAuthorsController>(library);
    const auto collections = analyticsController<ZRCollectionsController>(library);
    const auto keywords = analyticsController<ZRKeywordsController>(library);
    const auto files = analyticsController<ZRPDFsController>(library);
    const auto annotations = analyticsController<ZRAnnotationsController>(library);

    // The user's own author record gives only a count: names and addresses
    // stay on this computer.
    const auto me = authors ? authors->meIfSet() : nullptr;
    if (publications) {
        // The count is optional; when the controller cannot give one, the entry is left out
        // instead of being sent as 0.
        if (const auto count = publications->objectCount())
            profile.insert(QStringLiteral("Library Size"), *count);
    }
    profile.insert(QStringLiteral("My Publications"), me ? me->publication_count() : 0);
    if (collections) {
        if (const auto trash = collections->trashCollection())
            profile.insert(QStringLiteral("Trashed Publications"), qint64(trash->numberOfPublications()));
        profile.insert(QStringLiteral("Library - Manual Collections"),
            qint64(collections->collectionsOfType(collectionTypeManual).size()));
        qint64 smart = 0;
        // Smart collections the user cannot edit are passed over; the manual ones above are
        // counted without that test.
        for (const auto& collection : collections->collectionsOfType(collectionTypeSmart))
            smart += collection && collection->editable() ? 1 : 0;
        profile.insert(QStringLiteral("Library - Smart Collections"), smart);
    }
    if (keywords)
        profile.insert(QStringLiteral("Tags"), qint64(keywords->allTags().size()));

    const auto online = ZRTomelyOnlineAPI::sharedInstance();
    profile.insert(QStringLiteral("Signed in to Tomely Online"), online && online->loggedIn());

    if (const auto shared = analyticsController<ZRCollectionsController>(ZRLibraryStoreCoordinator::nonResidentCoordinator())) {
        // A sum over the collections, so a publication that is in two shared collections counts
        // twice.
        qint64 sharedPublications = 0;
        const auto sharedCollections = shared->collectionsOfType(collectionTypeShared);
        for (const auto& collection : sharedCollections)
            sharedPublications += collection ? collection->numberOfPublications() : 0;
        profile.insert(QStringLiteral("Shared Publication Count"), sharedPublications);
        const auto readingLists = shared->collectionsOfType(collectionTypeReadingList);
        // Only the first reading list is looked at, and without one the entry is missing.
        if (!readingLists.isEmpty() && readingLists.first())
            profile.insert(QStringLiteral("Reading List Count"), qint64(readingLists.first()->numberOfPublications()));
        profile.insert(QStringLiteral("Shared Collection count"), qint64(sharedCollections.size()));
    }

    if (files) {
        qint64 totalBytes = 0;
        qint64 pdfBytes = 0;
        qint64 fileCount = 0;
        qint64 pdfCount = 0;
        qint64 supplementaryCount = 0;
        for (const auto& object : files->allObjects()) {
            const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
            if (!file)
                continue;
            const QString path = file->full_path();
            if (path.isEmpty())
                continue;
            const QFileInfo info(path);
            // A file that is recorded but no longer on disk still counts as a file and adds no
            // bytes.
            const qint64 size = info.exists() ? info.size() : 0;
            totalBytes += size;
            ++fileCount;
            if (file->is_pdf()) {
                pdfBytes += size;
                ++pdfCount;
            }
            // The counts overlap. A primary PDF and a web page kept beside it give two files, one
            // PDF and no supplementary file, while a PDF that is not primary counts both as PDF
            // and as supplementary.
            if (!file->is_primary() && file->mime_type() != webSupplementMIMEType)
                ++supplementaryCount;
        }
        constexpr qint64 mebibyte = 1024 * 1024;
        profile.insert(QStringLiteral("Library - PDFs"), pdfCount);
        profile.insert(QStringLiteral("Library - Total Files"), fileCount);
        profile.insert(QStringLiteral("Library - Supplementary Files"), supplementaryCount);
        // The division is made on whole numbers before the conversion, so sizes are reported in
        // full mebibytes: 1,572,864 bytes give 1.0.
        profile.insert(QStringLiteral("Library - Total File Size"), double(totalBytes / mebibyte));
        profile.insert(QStringLiteral("Library - Total PDF File Size"), double(pdfBytes / mebibyte));
    }
    if (annotations) {
        profile.insert(QStringLiteral("Library - Sticky Notes"), qint64(annotations->allNotes().size()));
        profile.insert(QStringLiteral("Library - Highlights"), qint64(annotations->allHighlights().size()));
        profile.insert(QStringLiteral("Library - Ink Annotations"), qint64(annotations->allInkAnnotations().size()));
    }

    if (publications) {
        qint64 matched = 0;
        qint64 unmatched = 0;
        qint64 manuscripts = 0;
        // A sorted map, so the list built from it below has the same order in each report.
        QMap<QString, qint64> manuscriptTypes;
        for (const auto& object : publications->allObjects()) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
            if (!publication)
                continue;
            (publication->matched() ? matched : unmatched) += 1;
            if (!publication->manuscript())
                continue;
            ++manuscripts;
            const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
            // The type of a manuscript is taken from its primary file only. A manuscript without
            // one is in the count but not among the types.
            if (file && file->is_primary()) {
                const QString mime = file->mime_type().isEmpty() ? QStringLiteral("unknown") : file->mime_type();
                // The label joins the MIME type and the file suffix, as in "application/pdf
                // (pdf)". Without either it reads "unknown ()".
                manuscriptTypes[QStringLiteral("%1 (%2)").arg(mime, QFileInfo(file->full_path()).suffix())] += 1;
            }
        }
        profile.insert(QStringLiteral("Library - Matched"), matched);
        profile.insert(QStringLiteral("Library - Unmatched"), unmatched);
        profile.insert(QStringLiteral("Library - Manuscripts"), manuscripts);
        QVariantList types;
        // Each entry is a pair of label and count. The inner list is wrapped in a QVariant because
        // appending a bare list would add its elements one by one and lose the pairs.
        for (auto it = manuscriptTypes.constBegin(); it != manuscriptTypes.constEnd(); ++it)
            types.append(QVariant(QVariantList{it.key(), it.value()}));
        profile.insert(QStringLiteral("Library - Manuscript Types"), types);
    }

    const auto bundle = ZRBundle::mainBundle();
    const QString version = bundle ? bundle->bundleVersionString() : QString();
    // The key keeps the name reports have always been filed under.
    profile.insert(QStringLiteral("Tomely for Mac Version"), QStringLiteral("%1 (%2)").arg(version, QStringLiteral(TOMELY_VERSION)));
    profile.insert(QStringLiteral("Desktop OS"), QSysInfo::prettyProductName());

    const QString mode = browserModeName(m_defaults->objectForKey(ZRLastSelectedBrowserModeKey));
    // No entry is made for a mode that is unset or has no name in browserModeName.
    if (!mode.isEmpty())
        profile.insert(QStringLiteral("Library Browser Mode"), mode);

    if (library && library->isDatabaseOpen()) {
        // This setting is optional in the metadata, and its entry appears only when it was stored.
        // The two flags after it are always written while the library is open.
        if (const auto configurations = library->metadataDictionaryValueForKey(QStringLiteral("collection_configurations")))
            profile.insert(QStringLiteral("Collection View Settings"), *configurations);
        profile.insert(QStringLiteral("Upgraded from Tomely 2"), library->metadataBoolValueForKey(QStringLiteral("completed_setup")));
        profile.insert(QStringLiteral("Quotiva Enabled"), library->metadataBoolValueForKey(ZRQuotivaAppEnabledKey));
        const QDateTime created = library->metadataDateValueForKey(QStringLiteral("created_at"));
        if (created.isValid())
            profile.insert(QStringLiteral("Library - Creation Date"), analyticsStamp(created));
    }
    // This date comes from the user's settings and not from the library, so it is reported even
    // when no library is open. didFinishSync later updates the same property.
    const QDateTime lastSync = m_defaults->dateForKey(ZRLastSyncDateAcrossAllKey);
    if (lastSync.isValid())
        profile.insert(QStringLiteral("Last Sync"), analyticsStamp(lastSync));
    return profile;
}

void ZRAnalytics::postProfile()
{
    if (!recording())
        return;
    // Built once and captured below, so the identity and the "Start" event carry the same figures
    // even if the library changes in between.
    const QVariantMap built = profile();
    // Each pair gives an event's name and the profile property that counts it. "Start" is the
    // event posted at the end of this method, so its property counts the sessions.
    const std::pair<const char*, const char*> counters[] = {
        {"Sync - Writing", "Sync - Writing"},
        {"Sync - Reading", "Sync - Reading"},
        {"Search", "Search - Count"},
        {"Start", "Sessions - Desktop"},
        {"Open Library", "Open Library"},
        {"Open Authors", "Open Authors"},
        {"Open Labels", "Open Labels"},
        {"Open Sources", "Open Sources"},
        {"Open Search", "Open Search"},
        {"Open Reader", "Open Reader"},
    };
    // Registered before the identity is sent, and so before the answer can post "Start".
    for (const auto& [event, property] : counters)
        m_mixPanel->addProfileEvent(QString::fromLatin1(event), QString::fromLatin1(property));

    QString identity;
    if (const auto manager = ZRLibraryManager::defaultManager())
        identity = manager->globalID();
    // The library manager's identifier comes first. The one of this computer is used when there is
    // no manager or its identifier is empty.
    if (identity.isEmpty())
        identity = ZRHostIdentity::hostID();

    // The callback may run after the recorder is gone, so it holds the recorder weakly but the
    // client and the clock strongly: the first part needs only those two.
    const std::weak_ptr<ZRAnalytics> weak = weak_from_this();
    const std::shared_ptr<ZRMixPanel> client = m_mixPanel;
    const std::shared_ptr<ZRClock> clock = ZRClock::shared();
    m_mixPanel->sendIdentityWithIdentifier(identity, built, [weak, client, clock, built](bool success, const auto&) {
        // The session stamp is set only when the identity was accepted, and shows the time of the
        // answer, not of the request. The "Start" event below does not depend on success, only on
        // the recorder still being there.
        if (success)
            client->setIdentityProperties(
                {{QStringLiteral("First Tracked OSX Session"), analyticsStamp(clock->now())}});
        const auto self = weak.lock();
        if (!self)
            return;
        // Posted on the recorder's own center, so the event comes back to postEvent and passes the
        // recording test again; if sending was switched off in the meantime, it ends there.
        self->m_center.post(ZRAnalyticsEventNotification, ZRObjectReference::variant(self.get()),
            {{ZRAnalyticsEventNameKey, QStringLiteral("Start")}, {ZRAnalyticsEventPropertiesKey, built}});
    });
}
