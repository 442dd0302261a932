/*
 * Puts fake controllers into the controller class registry, builds author records for tests and
 * collects log output. A FakeControllers object registers one factory per class name; the static
 * accessors then ask a coordinator for a controller by that same name and cast it to the fake, so
 * the object has to be alive when a coordinator makes these controllers. CapturedLog works on
 * global logging state: it raises the level and installs a sink, then undoes both.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"

namespace zr::test::model {

// The last part is 1 when the item already has a row id at the time of the call and 0 when not,
// which shows whether registration came before the write.
void FakeKeywordsController::registerKeywordItem(const std::shared_ptr<ZRKeywordItem>& item)
{
    events.append(QStringLiteral("register:%1:%2").arg(item->uuid()).arg(item->rowUID().has_value()));
}

void FakeKeywordsController::deleteKeywordItem(const std::shared_ptr<ZRKeywordItem>& item)
{
    events.append(QStringLiteral("delete:%1:%2").arg(item->uuid()).arg(item->deleted()));
}

FakeControllers::FakeControllers()
{
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
            return std::make_shared<FakePublicationsController>(coordinator);
        });
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRAuthorsController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
            return std::make_shared<FakeAuthorsController>(coordinator);
        });
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRKeywordsController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
            return std::make_shared<FakeKeywordsController>(coordinator);
        });
}

FakeControllers::~FakeControllers()
{
    // These names must match the ones in the constructor, or a factory would stay registered after
    // this object is gone.
    for (const char* name : {"ZRPublicationsController", "ZRAuthorsController", "ZRKeywordsController"})
        ZRManagedObjectsController::unregisterControllerClass(QString::fromLatin1(name));
}

std::shared_ptr<FakePublicationsController> FakeControllers::publications(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return std::dynamic_pointer_cast<FakePublicationsController>(
        coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
}

std::shared_ptr<FakeAuthorsController> FakeControllers::authors(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return std::dynamic_pointer_cast<FakeAuthorsController>(
        coordinator->controllerOfClass(QStringLiteral("ZRAuthorsController")));
}

std::shared_ptr<FakeKeywordsController> FakeControllers::keywords(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return std::dynamic_pointer_cast<FakeKeywordsController>(
        coordinator->controllerOfClass(QStringLiteral("ZRKeywordsController")));
}

std::shared_ptr<ZRAuthor> savedAuthor(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QVariantMap& name, bool institutional)
{
    auto author = ZRManagedObject::newObject<ZRAuthor>(coordinator);
    for (auto it = name.constBegin(); it != name.constEnd(); ++it)
        author->setValue(it.value(), it.key());
    author->setInstitutional(institutional);
    // A failed save marks the test as failed but does not stop it; the author is returned all the
    // same.
    EXPECT_TRUE(author->save());
    return author;
}

std::shared_ptr<ZROrderedAuthor> link(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRAuthor>& author, const QString& publication, qint64 type, qint64 priority)
{
    auto orderedAuthor = ZRManagedObject::newObject<ZROrderedAuthor>(coordinator);
    orderedAuthor->setAuthor_id(author->uuid());
    orderedAuthor->setObject_id(publication);
    orderedAuthor->setType(type);
    orderedAuthor->setPriority(priority);
    return orderedAuthor;
}

CapturedLog::CapturedLog()
    : m_level(zrLogLevel.load())
{
    // Lines still pending from before go out first, so they do not end up in this capture.
    zr::log::flush();
    zrLogLevel = zr::log::verboseLevel;
    zr::log::setSink([this](ZRLogFlag, const QString& line) {
        const std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

CapturedLog::~CapturedLog()
{
    // Flushing first delivers pending lines while m_lines still exists; the sink holds this, so it
    // has to be removed before the members are destroyed.
    zr::log::flush();
    zr::log::setSink({});
    zrLogLevel = m_level;
}

QStringList CapturedLog::lines() const
{
    // Flush before taking the lock: the sink locks the same mutex, so flushing under it could
    // deadlock.
    zr::log::flush();
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int CapturedLog::count(const QString& text) const
{
    int found = 0;
    for (const QString& line : lines()) {
        if (line.contains(text))
            ++found;
    }
    return found;
}

} // namespace zr::test::model

void zr::test::model::FakePublicationsController::removePublicationFromBundle(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>&)
{
    // The bundle argument is ignored; the reference is cleared whichever bundle was passed.
    publication->setBundle(QString());
}
