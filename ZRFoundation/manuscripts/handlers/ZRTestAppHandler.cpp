#include "ZRFoundation/manuscripts/handlers/ZRTestAppHandler.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/plist/ZRPropertyList.h"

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
