#include "ZRFoundation/manuscripts/handlers/ZRTestAppHandler.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/plist/ZRPropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

using namespace std::chrono_literals;

std::shared_ptr<ZRPublicationsController> publicationsOn(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return coordinator ? std::dynamic_pointer_cast<ZRPublicationsController>(
                             coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))
                       : nullptr;
}

QVariantMap dictionaryOf(const ZRManuscriptObjectRef& item)
{
    const auto own = std::dynamic_pointer_cast<ZRTestAppHandlerItem>(item);
    return own ? own->dictionary : QVariantMap();
}

} // namespace

QString ZRTestAppHandlerItem::description() const
{
    return dictionary.value(ZRTestAppHandler::visibleStringKey).toString();
}

ZRAppHandlerClass ZRTestAppHandler::handlerClass()
{
    return {QStringLiteral("ZRTestAppHandler"), QStringLiteral("com.apple.Xcode"), {}, {}, {},
            [] { return std::make_shared<ZRTestAppHandler>(); }};
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRTestAppHandler::psc() const
{
    {
        const std::lock_guard lock(m_testMutex);
        if (m_psc)
            return m_psc;
    }
    return persistentLibraryStoreCoordinator();
}

void ZRTestAppHandler::setPsc(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator)
{
    const std::lock_guard lock(m_testMutex);
    m_psc = std::move(coordinator);
}

std::shared_ptr<ZRPublication> ZRTestAppHandler::testManuscript() const
{
    const std::lock_guard lock(m_testMutex);
    return m_testManuscript;
}

void ZRTestAppHandler::sleepForAtLeast(std::chrono::nanoseconds minimum, std::chrono::nanoseconds maximum) const
{
    const double r = double(QRandomGenerator::global()->generate() & 0x7FFFFFFF) / 2147483647.0;
    const auto pause = minimum + std::chrono::nanoseconds(qint64(r * double((maximum - minimum).count())));
    const std::shared_ptr<ZRClock> handlerClock = clock();
    // On a test's clock the pause moves its time on instead of waiting.
    if (auto* manual = dynamic_cast<ZRManualClock*>(handlerClock.get()))
        manual->advance(pause);
    else
        handlerClock->sleepFor(pause);
}

std::shared_ptr<ZRPublication> ZRTestAppHandler::findOrMakeManuscript() const
{
    const auto publications = publicationsOn(psc());
    if (!publications) {
        ZRLogError(QStringLiteral("The test handler has no library to keep its manuscript in"));
        return nullptr;
    }
    if (auto found = publications->publicationWithCitekey(fakeManuscriptCitekey))
        return found;
    auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 410);
    draft->setManuscript(true);
    draft->setPrivacy_level(99);
    draft->setMatched(true);
    draft->setAttributedTitle(ZRAttributedString(QStringLiteral("Fake Xcode Manuscript")));
    draft->setCitekey(fakeManuscriptCitekey);
    draft->setExtensiblePropertyValue(false, QStringLiteral("hasBibliography"));
    const auto app = appDictionary();
    draft->setManuscriptSourceAppPath(app ? app->path : QString());
    draft->setNewly_added(true);
    auto imported = publications->importSearchResultPublication(draft, false, false);
    if (!imported) {
        ZRLogError(QStringLiteral("The test handler could not import its manuscript"));
        return nullptr;
    }
    notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, imported->uuid());
    return imported;
}

std::shared_ptr<ZRPublication> ZRTestAppHandler::manuscript() const
{
    auto record = findOrMakeManuscript();
    {
        const std::lock_guard lock(m_testMutex);
        m_testManuscript = record;
    }
    if (record && itemsOf(record).size() > maximumItems)
        storeItems(record, {});
    return record;
}

QVariantList ZRTestAppHandler::itemsOf(const std::shared_ptr<ZRPublication>& record) const
{
    if (!record)
        return {};
    const QString text = record->extensiblePropertyForKey(itemsKey).toString();
    if (text.isEmpty())
        return {};
    const QVariant list = ZRPropertyList::read(text.toUtf8());
    return list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList();
}

bool ZRTestAppHandler::storeItems(const std::shared_ptr<ZRPublication>& record, const QVariantList& items) const
{
    if (!record)
        return false;
    ZRError error;
    const QByteArray data = ZRPropertyList::write(items, ZRPropertyList::Format::XML, &error);
    if (data.isEmpty()) {
        ZRLogError(QStringLiteral("error creating plist: %1").arg(error.localizedDescription()));
        return false;
    }
    record->setExtensiblePropertyValue(QString::fromUtf8(data), itemsKey);
    return record->save();
}

QVariantList ZRTestAppHandler::metadataItemsFromDatabase() const
{
    return itemsOf(testManuscript());
}

bool ZRTestAppHandler::setMetadataItemsInDatabase(const QVariantList& items) const
{
    return storeItems(testManuscript(), items);
}

ZRManuscriptObjectList ZRTestAppHandler::metadataItems() const
{
    const QVariantList items = metadataItemsFromDatabase();
    ZRManuscriptObjectList objects;
    for (const QVariant& item : items) {
        sleepForAtLeast(10ms, 30ms);
        objects.append(std::make_shared<ZRTestAppHandlerItem>(item.toMap()));
    }
    return objects;
}

QString ZRTestAppHandler::metadataStringForItem(const ZRManuscriptObjectRef& item) const
{
    sleepForAtLeast(5ms, 10ms);
    return dictionaryOf(item).value(metadataStringKey).toString();
}

QString ZRTestAppHandler::visibleStringForItem(const ZRManuscriptObjectRef& item) const
{
    sleepForAtLeast(5ms, 10ms);
    return dictionaryOf(item).value(visibleStringKey).toString();
}

bool ZRTestAppHandler::insertText(const ZRMutableStyledString& text, const QString& metadata)
{
    if (text.string().isEmpty())
        return false;
    QVariantList items = metadataItemsFromDatabase();
    items.append(QVariantMap{{visibleStringKey, text.string()}, {metadataStringKey, metadata}});
    setMetadataItemsInDatabase(items);
    sleepForAtLeast(500ms, 1000ms);
    return true;
}

bool ZRTestAppHandler::appendText(const ZRMutableStyledString& text, const QString& metadata)
{
    return insertText(text, metadata);
}

bool ZRTestAppHandler::deleteMetadataItem(const ZRManuscriptObjectRef& item)
{
    const QVariantMap dictionary = dictionaryOf(item);
    QVariantList items = metadataItemsFromDatabase();
    if (!items.contains(dictionary))
        return false;
    items.removeAll(dictionary);
    setMetadataItemsInDatabase(items);
    return true;
}

bool ZRTestAppHandler::setMetadataStringForItem(const QString&, const ZRManuscriptObjectRef&)
{
    sleepForAtLeast(100ms, 150ms);
    return true;
}

bool ZRTestAppHandler::setTextForItem(const ZRMutableStyledString&, const ZRManuscriptObjectRef&)
{
    sleepForAtLeast(300ms, 400ms);
    return true;
}

namespace {

// The CSL variables the description carries, each when it has a value.
const QStringList describedVariables{QStringLiteral("title"), QStringLiteral("collection-title"),
    QStringLiteral("abstract"), QStringLiteral("edition"), QStringLiteral("volume"), QStringLiteral("issue"),
    QStringLiteral("page"), QStringLiteral("publisher"), QStringLiteral("publisher-place"),
    QStringLiteral("event-place"), QStringLiteral("DOI"), QStringLiteral("URL"), QStringLiteral("container-title"),
    QStringLiteral("event")};
const QStringList describedNameParts{QStringLiteral("given"), QStringLiteral("family"),
    QStringLiteral("non-dropping-particle"), QStringLiteral("suffix")};

// A value as JSON: styled text in its HTML form; none for no value.
std::optional<QJsonValue> describedValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>()) {
        const QString html = value.value<ZRMutableStyledString>().htmlString();
        return html.isEmpty() ? std::nullopt : std::optional<QJsonValue>(html);
    }
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return QJsonValue(text);
}

} // namespace

QByteArray ZRTestAppHandler::citationItemsJSON(const PublicationList& publications)
{
    QJsonArray items;
    qint64 priority = 0;
    for (const auto& publication : publications) {
        if (!publication)
            continue;
        const auto item = ZRManagedObject::newObject<ZRCitationItem>(publication->persistentLibraryStoreCoordinator());
        item->setPriority(priority++);
        item->setObject_id(publication->uuid());
        QJsonObject described;
        for (const QString& key : describedVariables) {
            if (const auto value = describedValue(item->valueForCSLVariableKey(key)))
                described.insert(key, *value);
        }
        QJsonArray authors;
        for (const auto& author : publication->orderedAuthors()) {
            if (!author)
                continue;
            QJsonObject name;
            for (const QString& part : describedNameParts) {
                if (const auto value = describedValue(author->valueForCSLNameKey(part)))
                    name.insert(part, *value);
            }
            authors.append(name);
        }
        if (!authors.isEmpty())
            described.insert(QStringLiteral("author"), authors);
        if (const auto date = publication->composedPublicationDate()) {
            // The parts up to the first missing one.
            QJsonArray parts;
            for (const QString& part : {date->yearString(), date->monthDigitsString(), date->dayString()}) {
                if (part.isEmpty())
                    break;
                parts.append(part);
            }
            if (!parts.isEmpty())
                described.insert(QStringLiteral("issued"),
                                 QJsonObject{{QStringLiteral("date-parts"), QJsonArray{parts}}});
        }
        items.append(described);
    }
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

bool ZRTestAppHandler::insertCitationForPublications(const PublicationList& publications)
{
    const bool started = ZRAppHandler::insertCitationForPublications(publications);
    const QByteArray json = citationItemsJSON(publications);
    desktop().generalPasteboard->setContents({{plainStringType, json}, {ZRPasteboard::plainTextType, json}});
    return started;
}
