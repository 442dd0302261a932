#pragma once

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace zr::test::publications {

// The changed-property lists of the update notifications of publications.
class UpdateRecorder {
public:
    UpdateRecorder()
    {
        ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update")), {},
            [this](const ZRNotification& n) {
                const std::lock_guard lock(m_mutex);
                m_updates.append(n.userInfo().value(ZRTomelyPropertyKey).toStringList().join(QLatin1Char(',')));
            });
    }
    ~UpdateRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    UpdateRecorder(const UpdateRecorder&) = delete;
    UpdateRecorder& operator=(const UpdateRecorder&) = delete;

    QStringList waitFor(int count)
    {
        zr::test::runMainLoopUntil([&] { return updates().size() >= count; }, std::chrono::seconds(10));
        return updates();
    }
    // Runs the main loop until an update names the property (10 s at most).
    QStringList waitForProperty(const QString& property)
    {
        zr::test::runMainLoopUntil([&] { return updates().contains(property); }, std::chrono::seconds(10));
        return updates();
    }
    QStringList updates()
    {
        const std::lock_guard lock(m_mutex);
        return m_updates;
    }

private:
    std::mutex m_mutex;
    QStringList m_updates;
};

// A new library served by the real publications, authors, collections and
// keywords controllers, with helpers that store publications and authors and
// read rows back.
class PublicationsLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = zr::test::controllers::libraryCoordinator();
        controller = zr::test::controllers::controllerOf<ZRPublicationsController>(
            store, ZRPublicationsController::controllerClassName);
        authors
            = zr::test::controllers::controllerOf<ZRAuthorsController>(store, ZRAuthorsController::controllerClassName);
        ASSERT_TRUE(controller && authors);
    }

    // A stored publication of the subtype (its type follows) with the values.
    std::shared_ptr<ZRPublication> publication(const QVariantMap& values = {}, qint64 subtype = 400)
    {
        auto made = controller->newPublicationOfType(
            ZRPublication::publicationTypeForPublicationSubtype(subtype), subtype, false);
        fill(made, values);
        return made;
    }

    // A stored container of the type.
    std::shared_ptr<ZRPublication> container(qint64 type, const QVariantMap& values = {})
    {
        auto made = controller->newPublicationOfType(type, type, false);
        fill(made, values);
        return made;
    }

    // Sets the values and saves; a title is set as the editors set it, with
    // its canonical form.
    static void fill(const std::shared_ptr<ZRPublication>& made, const QVariantMap& values)
    {
        ASSERT_TRUE(made);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key() == QStringLiteral("title"))
                made->setAttributedTitle(
                    ZRMutableStyledString::styledStringFromHTML(it.value().toString().toHtmlEscaped()));
            else
                made->setValue(it.value(), it.key());
        }
        EXPECT_TRUE(made->save());
    }

    // A stored author of the parsed name.
    std::shared_ptr<ZRAuthor> author(const QString& name)
    {
        return authors->newAuthorWithNameComponents(zr::parsedName(name), 0, false);
    }

    // The first column of the first row; -1 without a row.
    qint64 number(const QString& sql, const QVariantList& values = {})
    {
        const auto rows = store->executeQuery(sql, values);
        if (!rows || rows->isEmpty())
            return -1;
        return rows->first().isEmpty() ? 0 : rows->first().cbegin().value().toLongLong();
    }

    // The stored column of the object's row.
    QVariant column(const std::shared_ptr<ZRManagedObject>& object, const QString& name)
    {
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT %1 FROM %2 WHERE uuid = ?").arg(name, object->entityName()), {object->uuid()});
        return rows && !rows->isEmpty() ? rows->first().value(name) : QVariant();
    }

    bool exists(const std::shared_ptr<ZRManagedObject>& object)
    {
        return number(
                   QStringLiteral("SELECT COUNT(*) FROM %1 WHERE uuid = ?").arg(object->entityName()), {object->uuid()})
            == 1;
    }

    template <class List> static QStringList uuidsOf(const List& list)
    {
        QStringList uuids;
        for (const auto& entry : list)
            uuids.append(entry ? entry->uuid() : QStringLiteral("null"));
        return uuids;
    }

    // Last names of the people of a role, in position order, with each
    // link's stored priority.
    QStringList people(const std::shared_ptr<ZRPublication>& work, quint32 role)
    {
        QStringList out;
        for (const auto& link : authors->orderedAuthorsOfType(role, work))
            out.append(QStringLiteral("%1@%2")
                           .arg(link->author()->standard_name().section(QLatin1Char(','), 0, 0))
                           .arg(link->priority()));
        return out;
    }

    std::shared_ptr<zr::test::storage::TestStoreCoordinator> store;
    std::shared_ptr<ZRPublicationsController> controller;
    std::shared_ptr<ZRAuthorsController> authors;
};

} // namespace zr::test::publications
