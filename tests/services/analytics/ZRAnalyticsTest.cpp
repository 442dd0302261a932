/*
 * Tests how model notifications become analytics requests, from the post on a notification centre
 * to the JSON a loopback server receives. The fixture's recorder observes its own centre, turns
 * notifications into events or profile counters and passes them to the client, whose requests the
 * bench decodes. Events may wait for coalescing, so tests post, call settle() to drain the client
 * and advance the manual clock, and then look at the server. Consent is stored before the recorder
 * is created; tests about missing consent use a second bench without it. Tests with several cases
 * clear the server's requests between them where they count requests.
 */
#include "ZRFoundation/services/analytics/ZRAnalytics.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/services/analytics/AnalyticsTestSupport.h"
#include "tests/services/analytics/RecorderFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUuid>

using zr::test::AnalyticsBench;
using zr::test::AnalyticsRequest;
using zr::test::eventProperties;

namespace {

// Upper-case text without braces, new on each call, so that two keys made in one test do not fall
// together by accident.
QString freshUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

class AnalyticsRecorder : public zr::test::RecorderFixture {
protected:
    void SetUp() override
    {
        RecorderFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The user said yes.
        bench.defaults->setBool(true, ZRAnalyticsConsentKey);
        // Consent is stored before startRecorder, because creating the recorder registers consent
        // as off and a stored value takes precedence over a registered one.
        const auto made = bench.makeClient();
        made->setIdentifer(QStringLiteral("library-1"));
        startRecorder(made, bench.defaults, bench.clock);
    }

    // The trashed variant is marked and saved after creation, so links made to it later point at a
    // publication already stored as deleted.
    std::shared_ptr<ZRPublication> article(bool trashed = false)
    {
        auto publication = publications->newPublicationOfType(400, 400, false);
        if (trashed) {
            publication->setMarked_deleted(true);
            EXPECT_TRUE(publication->save());
        }
        return publication;
    }

    // The link is neither saved nor announced here; the test decides which notification to post
    // for it. In the tests below, types 99 and 1 count as tags, while type 0 does not.
    std::shared_ptr<ZRKeywordItem> keywordLink(const std::shared_ptr<ZRPublication>& publication, qint64 type,
        const QString& keyword)
    {
        auto link = ZRManagedObject::newObject<ZRKeywordItem>(library());
        link->setType(type);
        link->setKeyword_id(keyword);
        link->setObject_id(publication->uuid());
        return link;
    }

    std::shared_ptr<ZRCollectionItem> collectionLink(const std::shared_ptr<ZRPublication>& publication, const QString& collection)
    {
        auto link = ZRManagedObject::newObject<ZRCollectionItem>(library());
        link->setCollection(collection);
        link->setObject_id(publication->uuid());
        return link;
    }

    // The primary flag and the MIME type are what the tests vary: the flag picks between the two
    // file events, and one web page type is filtered out altogether.
    std::shared_ptr<ZRPDF> file(const std::shared_ptr<ZRPublication>& publication, bool primary, const QString& mime)
    {
        auto pdf = ZRManagedObject::newObject<ZRPDF>(library());
        pdf->setObject_id(publication->uuid());
        pdf->setIs_primary(primary);
        pdf->setMime_type(mime);
        return pdf;
    }

    QStringList trackNames() const
    {
        QStringList names;
        for (const AnalyticsRequest& request : bench.requests(QStringLiteral("track")))
            names.append(request.payload.value(QStringLiteral("event")).toString());
        return names;
    }

    // The "$add" dictionaries of the profile updates, in order, empty ones left out.
    QList<QVariantMap> additions() const
    {
        QList<QVariantMap> found;
        for (const AnalyticsRequest& request : bench.requests(QStringLiteral("engage"))) {
            const QVariantMap add = request.payload.value(QStringLiteral("$add")).toMap();
            if (!add.isEmpty())
                found.append(add);
        }
        return found;
    }

    // TearDown runs before the members are destroyed, so the client is drained while this server
    // can still answer it.
    AnalyticsBench bench;
};

} // namespace

TEST_F(AnalyticsRecorder, RegistersAnalyticsOffAndKeepsTheUsersChoice)
{
    // The bench itself registers consent as on and a single ignored event. Reading off and eight
    // ignored events afterwards shows that create() registered its own defaults over them.
    AnalyticsBench fresh;
    const auto quiet = ZRAnalytics::create({fresh.makeClient(), &center, fresh.defaults});
    EXPECT_FALSE(fresh.defaults->boolForKey(ZRAnalyticsConsentKey));
    EXPECT_TRUE(fresh.defaults->boolForKey(ZRAnalyticsBuildSwitchKey));
    EXPECT_EQ(fresh.defaults->integerForKey(ZRAnalyticsEventLimitKey), 100);
    EXPECT_EQ(fresh.defaults->doubleForKey(ZRAnalyticsEventLimitTimeKey), 3600.0);
    EXPECT_EQ(fresh.defaults->arrayForKey(ZRAnalyticsIgnoredEventsKey).size(), 8);
    // The build switch is on here, so it is the consent value that keeps the client from sending.
    EXPECT_FALSE(quiet->mixPanel()->isSendingAllowed());
    // The user's yes, stored before, survives the registration.
    EXPECT_TRUE(bench.defaults->boolForKey(ZRAnalyticsConsentKey));
}

TEST_F(AnalyticsRecorder, NothingLeavesBeforeConsent)
{
    AnalyticsBench fresh;
    const auto quietClient = fresh.makeClient();
    // A centre of its own keeps these posts away from the fixture's recorder, which has consent
    // and would send them.
    ZRNotificationCenter quietCenter;
    const auto quiet = ZRAnalytics::create({quietClient, &quietCenter, fresh.defaults});
    const auto paper = article();
    zr::postNotificationForAddingManagedObject(quietCenter, paper);
    zr::postNotificationForAddingManagedObject(quietCenter, keywordLink(paper, 99, freshUUID()));
    zr::postNotificationForUpdatingManagedObject(quietCenter, paper, QStringList{QStringLiteral("rating")});
    quietCenter.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventNameKey, QStringLiteral("Search")}});
    quiet->postProfile();
    quietClient->setIdentifer(QStringLiteral("someone"));
    quietClient->waitUntilIdle();
    // A minute on the manual clock gives any coalescing check that was scheduled the chance to run
    // before the server is examined.
    fresh.clock->advance(std::chrono::minutes(1));
    quietClient->waitUntilIdle();
    EXPECT_TRUE(fresh.server.requests().isEmpty());
    // Nothing may stay queued either, or a later consent would send events from before it was
    // given.
    EXPECT_EQ(quietClient->waitingCount(), 0u);
}

TEST_F(AnalyticsRecorder, FiveTagsWithinSecondsLeaveAsOneEventWithTheirCount)
{
    const QString keyword = freshUUID();
    for (int i = 0; i < 5; ++i) {
        // Each tag goes to a different article while the keyword stays the same, so the single
        // event below shows that grouping follows the keyword and not the publication.
        zr::postNotificationForAddingManagedObject(center, keywordLink(article(), 99, keyword));
        client->waitUntilIdle();
        bench.clock->advance(std::chrono::seconds(1));
    }
    // A keyword taken from the record's source is no tag.
    zr::postNotificationForAddingManagedObject(center, keywordLink(article(), 0, freshUUID()));
    settle();
    const auto tracks = bench.requests(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].payload.value(QStringLiteral("event")), QStringLiteral("Add Tag"));
    EXPECT_EQ(eventProperties(tracks[0]).value(QStringLiteral("count")).toInt(), 5);
    EXPECT_EQ(eventProperties(tracks[0]).value(QStringLiteral("keywordUUID")), keyword);
    // The keyword also serves as the event's unique key.
    EXPECT_EQ(eventProperties(tracks[0]).value(QStringLiteral("uniqueKey")), keyword);
}

TEST_F(AnalyticsRecorder, AdditionsAndDeletionsNameTheirEvents)
{
    const auto paper = article();
    const QString collection = freshUUID();
    const QString keyword = freshUUID();
    // One note serves both annotation cases, and its display name completes the event name, so the
    // expected text follows the entity and is not written out.
    const auto note = ZRManagedObject::newObject<ZRNote>(library());
    // Each case gives the object, whether to announce a deletion or post an addition, the event
    // name and the properties that must be present.
    const struct {
        std::shared_ptr<ZRManagedObject> object;
        bool deletion;
        QString event;
        QVariantMap properties;
    } cases[] = {
        {paper, false, QStringLiteral("Import"), {{QStringLiteral("count"), 1}}},
        {file(paper, true, QStringLiteral("application/pdf")), false, QStringLiteral("Add Primary File"), {{QStringLiteral("count"), 1}}},
        {file(paper, false, QStringLiteral("image/png")), false, QStringLiteral("Add Supplementary File"), {{QStringLiteral("count"), 1}}},
        {collectionLink(paper, collection), false, QStringLiteral("Add To Collection"),
            {{QStringLiteral("count"), 1}, {QStringLiteral("collectionUUID"), collection}, {QStringLiteral("uniqueKey"), collection}}},
        {collectionLink(paper, collection), true, QStringLiteral("Remove From Collection"),
            {{QStringLiteral("count"), 1}, {QStringLiteral("collectionUUID"), collection}, {QStringLiteral("uniqueKey"), collection}}},
        {keywordLink(paper, 1, keyword), true, QStringLiteral("Remove Tag"),
            {{QStringLiteral("count"), 1}, {QStringLiteral("keywordUUID"), keyword}, {QStringLiteral("uniqueKey"), keyword}}},
        {note, false, QStringLiteral("Create Annotation - %1").arg(note->entityDisplayName()), {{QStringLiteral("uniqueKey"), note->uuid()}}},
        {note, true, QStringLiteral("Delete Annotation - %1").arg(note->entityDisplayName()), {{QStringLiteral("uniqueKey"), note->uuid()}}},
    };
    for (const auto& c : cases) {
        bench.server.clearRequests();
        if (c.deletion)
            zr::postAnnouncementForDeletingManagedObject(center, c.object);
        else
            zr::postNotificationForAddingManagedObject(center, c.object);
        // Settling inside the loop sends each case's event before the next case is posted, so
        // every case finds exactly one track of its own.
        settle();
        const auto tracks = bench.requests(QStringLiteral("track"));
        ASSERT_EQ(tracks.size(), 1) << c.event.toStdString();
        EXPECT_EQ(tracks[0].payload.value(QStringLiteral("event")), c.event);
        const QVariantMap sent = eventProperties(tracks[0]);
        // Values are compared as strings because a number may come back from JSON in another type
        // than the int in the table. Properties beyond those listed do not fail the case.
        for (auto it = c.properties.constBegin(); it != c.properties.constEnd(); ++it)
            EXPECT_EQ(sent.value(it.key()).toString(), it.value().toString()) << c.event.toStdString() << ' ' << it.key().toStdString();
    }
    // The did-delete notification says nothing: the announcement did.
    bench.server.clearRequests();
    // Removing a link normally brings both notifications, so reacting to this one too would count
    // one removal twice.
    zr::postNotificationForDeletingManagedObject(center, collectionLink(paper, collection));
    settle();
    EXPECT_TRUE(bench.requests(QStringLiteral("track")).isEmpty());
}

TEST_F(AnalyticsRecorder, FilteredObjectsYieldNothing)
{
    const auto trashed = article(true);
    // A second store coordinator, apart from the fixture's library, for an object the recorder has
    // to treat as foreign.
    const auto elsewhere = ZRLibraryStoreCoordinator::create();
    auto ignored = article();
    ignored->setIgnoredForAnalytics(true);
    auto container = ZRManagedObject::newObject<ZRPublication>(library());
    container->setType(-100);
    container->setSubtype(-100);
    const struct {
        const char* label;
        std::shared_ptr<ZRManagedObject> object;
    } cases[] = {
        {"temporary", publications->newPublicationOfType(400, 400, true)},
        {"another store", ZRManagedObject::newObject<ZRPublication>(elsewhere)},
        {"ignored", ignored},
        {"container", container},
        {"fetched web page", file(article(), false, QStringLiteral("application/vnd.halvorsek.tomely3.html"))},
        {"tag of a trashed publication", keywordLink(trashed, 99, freshUUID())},
        {"collection link of a trashed publication", collectionLink(trashed, freshUUID())},
    };
    for (const auto& c : cases) {
        // The predicate is asked directly, and then the object goes through adding, deleting and
        // updating, so a handler that skipped the filter would show up in the requests.
        EXPECT_FALSE(recorder->shouldRespondToManagedObject(c.object)) << c.label;
        zr::postNotificationForAddingManagedObject(center, c.object);
        zr::postAnnouncementForDeletingManagedObject(center, c.object);
        zr::postNotificationForUpdatingManagedObject(center, c.object, QStringList{QStringLiteral("rating")});
    }
    EXPECT_FALSE(recorder->shouldRespondToManagedObject(nullptr));
    // The counterpart to the table: an ordinary article is accepted, so the refusals above do not
    // come from a filter that refuses everything.
    EXPECT_TRUE(recorder->shouldRespondToManagedObject(article()));
    settle();
    // Looks at all requests, not just tracks, since the "rating" updates would otherwise appear as
    // profile counters.
    EXPECT_TRUE(bench.server.requests().isEmpty());
}

TEST_F(AnalyticsRecorder, UpdatesRaiseProfileCountersOnly)
{
    const auto paper = article();
    // Counter names contain the entity's display name, so the expectations are built from it.
    const QString kind = paper->entityDisplayName();
    // Rating and flagged raise two counters in one request. Read status counts while volume does
    // not, so the second case yields one counter. With the source "matching" the rating is not
    // counted by itself; the whole update becomes one "Library - Matched". Volume alone sends
    // nothing.
    const struct {
        QStringList properties;
        QString source;
        QVariantMap expected;
    } cases[] = {
        {{QStringLiteral("rating"), QStringLiteral("flagged")}, {},
            {{QStringLiteral("Update %1 - Rating").arg(kind), 1}, {QStringLiteral("Update %1 - Flagged").arg(kind), 1}}},
        {{QStringLiteral("read_status"), QStringLiteral("volume")}, {}, {{QStringLiteral("Update %1 - Read status").arg(kind), 1}}},
        {{QStringLiteral("attributed_title"), QStringLiteral("rating")}, QStringLiteral("matching"),
            {{QStringLiteral("Library - Matched"), 1}}},
        {{QStringLiteral("volume")}, {}, {}},
    };
    for (const auto& c : cases) {
        bench.server.clearRequests();
        zr::postNotificationForUpdatingManagedObject(center, paper, c.properties, c.source);
        settle();
        EXPECT_TRUE(bench.requests(QStringLiteral("track")).isEmpty()) << c.properties.join(u',').toStdString();
        const auto engages = bench.requests(QStringLiteral("engage"));
        // Several counters from one update must share a single engage request, and an update
        // without counters must not send an empty one.
        ASSERT_EQ(engages.size(), c.expected.isEmpty() ? 0 : 1) << c.properties.join(u',').toStdString();
        if (!c.expected.isEmpty()) {
            // Both sides pass through JSON values, so an int in the table equals the number
            // decoded from the request whatever its variant type.
            EXPECT_EQ(QJsonValue::fromVariant(engages[0].payload.value(QStringLiteral("$add"))), QJsonValue::fromVariant(c.expected));
        }
    }
    // The property's underscore becomes a space and its first letter is raised: "read_status"
    // gives "Read status".
    EXPECT_EQ(ZRAnalytics::updateCounterName(QStringLiteral("Journal Article"), QStringLiteral("read_status")),
        QStringLiteral("Update Journal Article - Read status"));
}

TEST_F(AnalyticsRecorder, RelayedEventsCarryTheirCounterAndSetPropertiesAfterward)
{
    client->addProfileEvent(QStringLiteral("Search"), QStringLiteral("Search - Count"));
    center.post(ZRAnalyticsEventNotification, {},
        {{ZRAnalyticsEventNameKey, QStringLiteral("Sync - Reading")},
            {ZRAnalyticsEventPropertiesKey, QVariantMap{{QStringLiteral("Engine"), QStringLiteral("Local")}}},
            {ZRAnalyticsProfileNameKey, QStringLiteral("Syncs")},
            {ZRAnalyticsEventSetKey, QVariantMap{{QStringLiteral("Last Engine"), QStringLiteral("Local")}}}});
    // A notification without an event name must be passed over; the list of track names below
    // would show it otherwise.
    center.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventPropertiesKey, QVariantMap{}}});
    settle();
    EXPECT_EQ(trackNames(), QStringList{QStringLiteral("Sync - Reading")});
    EXPECT_EQ(eventProperties(bench.requests(QStringLiteral("track"))[0]).value(QStringLiteral("Engine")), QStringLiteral("Local"));
    const auto engages = bench.requests(QStringLiteral("engage"));
    // One request sets "Last Engine" and another adds 1 to "Syncs". They stay separate because the
    // event, and its counter with it, waits for coalescing while the set properties do not.
    ASSERT_EQ(engages.size(), 2);
    // Handed over first (the event went to coalescing), then the counter pass.
    EXPECT_EQ(engages[0].payload.value(QStringLiteral("$set")).toMap(),
        (QVariantMap{{QStringLiteral("Last Engine"), QStringLiteral("Local")}}));
    EXPECT_EQ(engages[1].payload.value(QStringLiteral("$add")).toMap(), (QVariantMap{{QStringLiteral("Syncs"), 1}}));
}

TEST_F(AnalyticsRecorder, ProfileHoldsCountsButNoNameOrAddress)
{
    const auto authors = std::dynamic_pointer_cast<ZRAuthorsController>(
        library()->controllerOfClass(ZRAuthorsController::controllerClassName));
    ASSERT_TRUE(authors);
    auto me = ZRManagedObject::newObject<ZRAuthor>(library(), authors);
    me->setFirstName(QStringLiteral("Wilhelmina"));
    me->setLastName(QStringLiteral("Quarrington"));
    me->setEmail(QStringLiteral("wq@example.org"));
    // The author is stored and made the user's own before the profile is built, so the absent keys
    // below mean that the details were left out, not that there were none.
    ASSERT_TRUE(me->save());
    authors->setMeAuthor(me);
    article();
    article(true);

    const QVariantMap profile = recorder->profile();
    for (const char* key : {"$first_name", "$last_name", "$name", "$email"})
        EXPECT_FALSE(profile.contains(QString::fromLatin1(key))) << key;
    // One ordinary and one trashed article were made, and the size is 2, so trashed publications
    // are included. The unmatched count of 2 includes both as well.
    EXPECT_EQ(profile.value(QStringLiteral("Library Size")).toLongLong(), 2);
    EXPECT_TRUE(profile.contains(QStringLiteral("My Publications")));
    EXPECT_EQ(profile.value(QStringLiteral("Library - Unmatched")).toLongLong(), 2);
    EXPECT_EQ(profile.value(QStringLiteral("Signed in to Tomely Online")), false);
    EXPECT_EQ(profile.value(QStringLiteral("Desktop OS")).toString(), QSysInfo::prettyProductName());
    EXPECT_TRUE(profile.contains(QStringLiteral("Tomely for Mac Version")));

    recorder->postProfile();
    client->waitUntilIdle();
    for (const zr::test::RecordedRequest& request : bench.server.requests()) {
        // The payload is decoded before the search, since base64 text would hide a name. The bare
        // "@" also catches an address other than the one set above.
        const QByteArray json = QJsonDocument::fromVariant(zr::test::decodeAnalyticsRequest(request).payload).toJson();
        for (const char* personal : {"Wilhelmina", "Quarrington", "wq@example.org", "@"})
            EXPECT_FALSE(json.contains(personal)) << personal;
    }
}

TEST_F(AnalyticsRecorder, BrowserModeNamesOnlyKnownModes)
{
    // Five numbers have a name. Mode 7 has none and the invalid variant stands for no stored mode;
    // both expect the profile to leave the key out.
    const struct {
        QVariant mode;
        QString expected;
    } cases[] = {
        {0, QStringLiteral("Single Column")}, {1, QStringLiteral("Multiple Column")}, {2, QStringLiteral("CoverFlow")},
        {3, QStringLiteral("Image Browser")}, {99, QStringLiteral("Introduction")}, {7, QString()}, {QVariant(), QString()},
    };
    for (const auto& c : cases) {
        // All cases share one defaults object, so the unset case has to remove the key, or it
        // would still read the 7 stored by the case before.
        if (c.mode.isValid())
            bench.defaults->setObject(c.mode, ZRLastSelectedBrowserModeKey);
        else
            bench.defaults->removeObjectForKey(ZRLastSelectedBrowserModeKey);
        const QVariantMap profile = recorder->profile();
        // Presence is checked apart from the text, because value() on a missing key also turns
        // into an empty string.
        EXPECT_EQ(profile.contains(QStringLiteral("Library Browser Mode")), !c.expected.isEmpty()) << c.mode.toString().toStdString();
        EXPECT_EQ(profile.value(QStringLiteral("Library Browser Mode")).toString(), c.expected);
    }
}

TEST_F(AnalyticsRecorder, PostedProfileIsFollowedByStartAndMapsIgnoredEventsToTheProfile)
{
    // Before the first profile, an ignored event leaves no trace.
    center.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventNameKey, QStringLiteral("Open Library")}});
    // The clock is not advanced in this test; draining the client is enough for the requests
    // expected here, which therefore do not wait for the coalescing delay.
    client->waitUntilIdle();
    EXPECT_TRUE(bench.server.requests().isEmpty());

    recorder->postProfile();
    client->waitUntilIdle();
    const auto engages = bench.requests(QStringLiteral("engage"));
    // At least three: the profile's $set, the first session's $set and an $add for the session
    // count. The first two are checked by position, the counter just by its presence.
    ASSERT_GE(engages.size(), 3);
    EXPECT_TRUE(engages[0].payload.value(QStringLiteral("$set")).toMap().contains(QStringLiteral("Library Size")));
    const QString identity = engages[0].payload.value(QStringLiteral("$distinct_id")).toString();
    EXPECT_FALSE(identity.isEmpty());
    EXPECT_TRUE(engages[1].payload.value(QStringLiteral("$set")).toMap().contains(QStringLiteral("First Tracked OSX Session")));
    const auto tracks = bench.requests(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].payload.value(QStringLiteral("event")), QStringLiteral("Start"));
    // The Start event repeats profile values among its own properties, so they can be read from
    // the event as well.
    EXPECT_TRUE(eventProperties(tracks[0]).contains(QStringLiteral("Library Size")));
    EXPECT_TRUE(additions().contains(QVariantMap{{QStringLiteral("Sessions - Desktop"), 1}}));

    // Clears the profile, Start and session requests, so that the list of additions below holds
    // nothing but the effect of the next event.
    bench.server.clearRequests();
    center.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventNameKey, QStringLiteral("Open Library")}});
    client->waitUntilIdle();
    EXPECT_TRUE(bench.requests(QStringLiteral("track")).isEmpty());
    // The same event that left no trace before the profile now adds 1 under its own name, still
    // without a track.
    EXPECT_EQ(additions(), (QList<QVariantMap>{QVariantMap{{QStringLiteral("Open Library"), 1}}}));
}
