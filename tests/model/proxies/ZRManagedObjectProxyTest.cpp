/*
 * Runs a ZRManagedObjectProxy over publications and checks the title, subtitle, identifier and
 * version it answers, values written through it, and its archive. The records come from
 * savedPublication in a library coordinator, since a proxy has an identifier and a readable
 * archive only for a record with a row. The first test goes from plain records to a delegate that
 * answers one question; the second reads an archived proxy back through the same coordinator.
 */
#include "ZRFoundation/model/proxies/ZRManagedObjectProxy.h"
#include "tests/model/publication/PublicationTestSupport.h"

#include <gtest/gtest.h>

using zr::test::model::TestCoordinator;
using zr::test::publication::savedPublication;

namespace {

// Overrides the title alone, so a proxy using it must still take its subtitle from the record.
class TitleOnly : public ZRManagedObjectProxyDelegate {
public:
    std::optional<QString> imageTitleForManagedObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return QStringLiteral("from delegate: ") + object->uuid();
    }
};

} // namespace

TEST(ZRManagedObjectProxyTest, TitleAndSubtitleFromRecordOrDelegate)
{
    const auto coordinator = TestCoordinator::library();
    struct Case {
        QVariantMap columns;
        QString title, subtitle;
    };
    // Ratings 1, 3 and 5 become ZR_n_STAR, while 6 and a missing rating give no subtitle; a
    // missing title reads as Untitled.
    const Case cases[] = {
        {{{QStringLiteral("title"), QStringLiteral("On Proxies")}, {QStringLiteral("rating"), 3}},
            QStringLiteral("On Proxies"), QStringLiteral("ZR_3_STAR")},
        {{{QStringLiteral("rating"), 1}}, QStringLiteral("Untitled"), QStringLiteral("ZR_1_STAR")},
        {{{QStringLiteral("rating"), 5}}, QStringLiteral("Untitled"), QStringLiteral("ZR_5_STAR")},
        {{{QStringLiteral("rating"), 6}}, QStringLiteral("Untitled"), QString()},
        {{}, QStringLiteral("Untitled"), QString()},
    };
    for (const Case& c : cases) {
        const ZRManagedObjectProxy proxy(savedPublication(coordinator, c.columns));
        EXPECT_EQ(proxy.imageTitle(), c.title);
        EXPECT_EQ(proxy.imageSubtitle(), c.subtitle);
        // A null QString compares equal to an empty one, so the comparison above would accept
        // either; the subtitle has to be empty but not null.
        EXPECT_FALSE(proxy.imageSubtitle().isNull());
    }

    const auto record = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("rating"), 2}});
    ZRManagedObjectProxy proxy(record);
    const auto delegate = std::make_shared<TitleOnly>();
    proxy.setDelegate(delegate);
    EXPECT_EQ(proxy.imageTitle(), QStringLiteral("from delegate: ") + record->uuid());
    EXPECT_EQ(proxy.imageSubtitle(), QStringLiteral("ZR_2_STAR"));
    EXPECT_EQ(proxy.identifier(), QStringLiteral("Publication.") + record->uuid());
    EXPECT_EQ(proxy.imageUID(), proxy.identifier());
    EXPECT_TRUE(proxy.description().startsWith(QStringLiteral("PROXY: Publication.")));

    // The value comes before the key. The write reaches the record itself, as the next check
    // shows.
    proxy.setValue(QStringLiteral("Changed"), QStringLiteral("title"));
    EXPECT_EQ(record->title(), QStringLiteral("Changed"));
    EXPECT_EQ(proxy.value(QStringLiteral("title")).toString(), QStringLiteral("Changed"));
}

TEST(ZRManagedObjectProxyTest, ArchiveKeepsTheRecordAndVersionButNotTheDelegate)
{
    const auto coordinator = TestCoordinator::library();
    const auto record = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Kept")}});
    ZRManagedObjectProxy proxy(record);
    EXPECT_EQ(proxy.imageVersion(), 1u);
    // The version starts at 1 and two refreshes make it 3, a value that a newly made proxy could
    // not show by chance after reading.
    proxy.refreshImage();
    proxy.refreshImage();
    EXPECT_EQ(proxy.imageVersion(), 3u);
    const auto delegate = std::make_shared<TitleOnly>();
    proxy.setDelegate(delegate);

    const auto read = ZRManagedObjectProxy::fromArchivedData(proxy.archivedData(), coordinator);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imageVersion(), 3u);
    EXPECT_EQ(read->delegate(), nullptr);
    EXPECT_EQ(read->identifier(), record->identifier());
    // The title is the record's own again, without the delegate's prefix.
    EXPECT_EQ(read->imageTitle(), QStringLiteral("Kept"));

    EXPECT_FALSE(ZRManagedObjectProxy::fromArchivedData(QByteArray("junk"), coordinator));
    // A record without a row has no identifier, and its archive names nothing.
    const auto unsaved = ZRManagedObject::newObject<ZRPublication>(coordinator);
    const ZRManagedObjectProxy loose(unsaved);
    EXPECT_TRUE(loose.identifier().isEmpty());
    EXPECT_FALSE(ZRManagedObjectProxy::fromArchivedData(loose.archivedData(), coordinator));
}
