/*
 * Checks mergeBundles on a library store: the first bundle passed in survives, takes over the
 * publications and records of the others, and the others are deleted. The fixture builds on
 * PublicationsLibrary and adds helpers that seed rows straight into the store and read them back
 * as sorted text or name lists. Each test fills its bundles with values that clash with or fill
 * gaps in the survivor's, merges, and then checks which value won. Seeding has to be finished
 * before the merge, because that call moves the records and deletes their owners.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QTimeZone>
#include <QUuid>

namespace zr::test::publications {
namespace {

class BundleMerge : public PublicationsLibrary {
protected:
    // A publication of the container, with the values set after it joined.
    std::shared_ptr<ZRPublication> held(const std::shared_ptr<ZRPublication>& bundle, const QVariantMap& values = {})
    {
        // The work joins the bundle before read_status or manuscript is set, so the joining step
        // cannot have taken those values into account. The merge has to look at them itself when
        // it counts.
        const auto work = publication();
        controller->addPublicationToBundle(work, bundle);
        fill(work, values);
        return work;
    }
    // The owner's uuid goes into device_id, the column by which syncEvents and the final count of
    // leftovers find the row. Source and value are both strings next to each other, so swapping
    // them would compile and only show up in the compared lines.
    void syncEvent(const std::shared_ptr<ZRPublication>& owner, qint32 subtype, const QString& source,
        const QString& value)
    {
        zr::test::controllers::storedObject(store, QStringLiteral("SyncEvent"),
            {{QStringLiteral("type"), 0}, {QStringLiteral("subtype"), subtype},
                {QStringLiteral("device_id"), owner->uuid()}, {QStringLiteral("source_id"), source},
                {QStringLiteral("remote_id"), value}});
    }
    // "subtype/source/value" of the owner's identifier records, sorted, one
    // line each.
    std::string syncEvents(const std::shared_ptr<ZRPublication>& owner)
    {
        QStringList out;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT subtype, source_id, remote_id FROM SyncEvent WHERE device_id = ? AND subtype IN "
                           "(10, 200)"),
            {owner->uuid()});
        // A failed query is treated as no rows. The result is then an empty string, which fails
        // the comparison with the expected lines instead of stopping the test here.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            out.append(QStringLiteral("%1/%2/%3")
                           .arg(row.value(QStringLiteral("subtype")).toString(),
                               row.value(QStringLiteral("source_id")).toString(),
                               row.value(QStringLiteral("remote_id")).toString()));
        // The SELECT asks for no order, so the lines are sorted as text to make the comparison
        // stable: "10/..." comes before "200/...".
        out.sort();
        return out.join(QLatin1Char('\n')).toStdString();
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test, which goes on but is
    // reported as failed.
    void nameVariant(const std::shared_ptr<ZRPublication>& owner, qint64 type, const QString& name)
    {
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO NameVariant (uuid, type, object_id, canonical_name) VALUES (?, ?, ?, ?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), type, owner->uuid(), name}));
    }
    // Sorted, so the order in which keywords are returned does not matter. Duplicates are kept on
    // purpose: a keyword linked twice to the survivor would appear twice and fail the comparison.
    static QStringList names(const QList<std::shared_ptr<ZRKeyword>>& keywords)
    {
        QStringList out;
        for (const auto& keyword : keywords)
            out.append(keyword->name());
        out.sort();
        return out;
    }
    // A fixed moment in UTC, so the date expectations depend on neither the clock nor the time
    // zone of the machine.
    const QDateTime day = QDateTime(QDate(2024, 3, 1), QTime(8, 0), QTimeZone::utc());
};

TEST_F(BundleMerge, FirstBundleTakesOverTheOthersBeforeTheyAreDeleted)
{
    // The survivor has its own title, rating, notes and printed date, but no address,
    // abbreviation, label or last-read date. The first group shows what happens when both sides
    // have a value, the second how gaps are filled.
    const auto survivor = container(-100,
        {{QStringLiteral("title"), QStringLiteral("Acta Zoologica")}, {QStringLiteral("rating"), 2},
            {QStringLiteral("notes"), QStringLiteral("A")}, {QStringLiteral("printed_date"), day},
            {QStringLiteral("marked_duplicate"), 1}});
    const auto second = container(-100,
        {{QStringLiteral("title"), QStringLiteral("ACTA ZOOLOGICA")},
            {QStringLiteral("publisher"), QStringLiteral("Wiley")},
            {QStringLiteral("abbreviation"), QStringLiteral("Acta Zool.")}, {QStringLiteral("rating"), 5},
            {QStringLiteral("notes"), QStringLiteral("B")}, {QStringLiteral("printed_date"), day.addDays(3)},
            {QStringLiteral("lastread_date"), day.addDays(1)}});
    second->setUrl(QStringLiteral("https://acta.example.org"));
    ASSERT_TRUE(second->save());
    // The label, the tag and the review hang on the third bundle alone, so their arrival shows
    // that the merge goes on past the second one.
    const auto third
        = container(-100, {{QStringLiteral("title"), QStringLiteral("Acta zool")}, {QStringLiteral("label"), 3}});

    const auto own = held(survivor);
    const auto moved = held(second);
    const auto archived = held(second, {{QStringLiteral("read_status"), 3}});
    const auto manuscript = held(third, {{QStringLiteral("manuscript"), 1}});
    ASSERT_TRUE(survivor->save());

    // Everything below hangs on bundles whose last publication moves, which
    // deletes them: it must have reached the survivor by then.
    controller->addKeywordWithName(QStringLiteral("zoology"), 0, survivor);
    // The same keyword is on the survivor and on the second bundle; afterwards it must be listed
    // once, not twice.
    controller->addKeywordWithName(QStringLiteral("zoology"), 0, second);
    controller->addKeywordWithName(QStringLiteral("animals"), 0, second);
    // Keywords of type 99 come back through tags(), those of type 0 through repositoryKeywords(),
    // so both kinds are checked separately.
    controller->addKeywordWithName(QStringLiteral("to read"), 99, third);

    const auto collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        store, ZRCollectionsController::controllerClassName);
    const auto shelf = collections->newCollectionWithName(QStringLiteral("Shelf"), 0, nullptr);
    EXPECT_TRUE(controller->addPublication(second, shelf));

    const auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    const auto supplement = files->newPDFWithOriginalPath(QStringLiteral("/papers/masthead.png"), false);
    // The file belongs to the bundle itself, not to one of its publications, so it does not come
    // along merely because the works move.
    supplement->setObject_id(second->uuid());
    supplement->setIs_primary(false);
    supplement->setMime_type(QStringLiteral("image/png"));
    supplement->setDirty(true);
    ASSERT_TRUE(supplement->save());

    const auto reviews
        = zr::test::controllers::controllerOf<ZRReviewsController>(store, ZRReviewsController::controllerClassName);
    const auto review = reviews->newReviewWithContent(QStringLiteral("solid journal"), {}, 0, 0, 0);
    review->setObject_id(third->uuid());
    review->setValue(1, QStringLiteral("is_mine"));
    review->setDirty(true);
    ASSERT_TRUE(review->save());

    // The survivor already has a subtype 10 record for the ISSN source, so 1463-6395 stays with
    // the second bundle, while its ISBN record finds no counterpart and moves. Both 200 records
    // end up on the survivor, which gives four lines in all.
    syncEvent(survivor, 10, ZRExternalIDSourceISSN, QStringLiteral("0044-5231"));
    syncEvent(survivor, 200, ZRExternalIDSourceISSN, QStringLiteral("s"));
    syncEvent(second, 10, ZRExternalIDSourceISSN, QStringLiteral("1463-6395"));
    syncEvent(second, 10, ZRExternalIDSourceISBN, QStringLiteral("none"));
    syncEvent(second, 200, ZRExternalIDSourceISSN, QStringLiteral("t"));
    nameVariant(second, 0, QStringLiteral("acta zoologica stockholm"));
    nameVariant(second, 1, QStringLiteral("other kind"));

    // Position decides: the first entry is the one kept.
    controller->mergeBundles({survivor, second, third});

    EXPECT_FALSE(exists(second));
    EXPECT_FALSE(exists(third));
    for (const auto& work : {own, moved, archived, manuscript})
        EXPECT_EQ(column(work, QStringLiteral("bundle")).toString(), survivor->uuid());
    // Four works now belong to the survivor; taking off the one with read_status 3 and the
    // manuscript leaves own and moved, hence 2.
    EXPECT_EQ(column(survivor, QStringLiteral("publication_count")).toLongLong(), 2)
        << "neither the archived one nor the manuscript counts";
    EXPECT_EQ(column(survivor, QStringLiteral("marked_duplicate")).toLongLong(), 0);

    EXPECT_EQ(survivor->url(), QStringLiteral("https://acta.example.org")) << "from the preferred bundle";
    EXPECT_EQ(column(survivor, QStringLiteral("abbreviation")).toString(), QStringLiteral("Acta Zool."));
    EXPECT_EQ(column(survivor, QStringLiteral("title")).toString(), QStringLiteral("Acta Zoologica"));
    EXPECT_TRUE(column(survivor, QStringLiteral("publisher")).toString().isEmpty()) << "only address and abbreviation";
    EXPECT_EQ(column(survivor, QStringLiteral("rating")).toLongLong(), 2) << "a rating of its own stays";
    EXPECT_EQ(column(survivor, QStringLiteral("label")).toLongLong(), 3);
    // Notes are joined with a blank line in the order of the list. The third bundle has none and
    // adds no trailing separator.
    EXPECT_EQ(column(survivor, QStringLiteral("notes")).toString(), QStringLiteral("A\n\nB"));
    // Unlike the rating, the survivor's own printed date gives way, here to one three days later.
    // The last-read date simply fills a gap.
    EXPECT_EQ(survivor->printed_date(), day.addDays(3));
    EXPECT_EQ(survivor->lastread_date(), day.addDays(1));

    EXPECT_EQ(names(survivor->repositoryKeywords()), QStringList({QStringLiteral("animals"), QStringLiteral("zoology")}));
    EXPECT_EQ(names(survivor->tags()), QStringList{QStringLiteral("to read")});
    EXPECT_EQ(uuidsOf(collections->collectionsForPublication(survivor)), QStringList{shelf->uuid()});
    EXPECT_EQ(column(supplement, QStringLiteral("object_id")).toString(), survivor->uuid())
        << "the file record survives its former owner";
    EXPECT_EQ(column(review, QStringLiteral("object_id")).toString(), survivor->uuid());

    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM NameVariant WHERE object_id = ? AND canonical_name = ?"),
                  {survivor->uuid(), QStringLiteral("acta zoologica stockholm")}),
        1);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM NameVariant WHERE object_id = ?"), {survivor->uuid()}), 1)
        << "only variants naming a publication move";

    // Identifier records: subtype 200 always moves, the others only where the
    // survivor has none of that subtype and source.
    EXPECT_EQ(syncEvents(survivor),
        QStringList({QStringLiteral("10/%1/none").arg(ZRExternalIDSourceISBN),
                        QStringLiteral("10/%1/0044-5231").arg(ZRExternalIDSourceISSN),
                        QStringLiteral("200/%1/s").arg(ZRExternalIDSourceISSN),
                        QStringLiteral("200/%1/t").arg(ZRExternalIDSourceISSN)})
            .join(QLatin1Char('\n'))
            .toStdString());
    // What stayed is removed with the deleted bundle, by the identifier
    // controller after it hears of the deletion.
    const auto sync = zr::test::controllers::controllerOf<ZRSyncController>(store, ZRSyncController::controllerClassName);
    // The second bundle's row is gone by now, but the object in memory still supplies the uuid
    // under which its records were stored. Before the cleanup, the ISSN record 1463-6395 is what
    // remains there.
    const auto leftWithSecond = [&] {
        return number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE device_id = ?"), {second->uuid()});
    };
    zr::test::runMainLoopUntil(
        [&] {
            sync->waitUntilClean();
            return leftWithSecond() == 0;
        },
        std::chrono::seconds(10));
    // Counts again after the wait, so that running out of time is reported as a failure with the
    // number of rows left.
    EXPECT_EQ(leftWithSecond(), 0);
}

TEST_F(BundleMerge, SingleOrNoBundleOnlyRecomputes)
{
    // Nothing is expected afterwards; the call just has to cope with an empty list.
    controller->mergeBundles({});
    const auto only
        = container(-100, {{QStringLiteral("title"), QStringLiteral("Solo")}, {QStringLiteral("marked_duplicate"), 1},
                              {QStringLiteral("notes"), QStringLiteral("kept")}});
    held(only);
    held(only);
    // A deliberately wrong count is saved, so that a recount is visible: the two works held must
    // turn 7 into 2.
    only->setPublication_count(7);
    ASSERT_TRUE(only->save());
    controller->mergeBundles({only});
    EXPECT_TRUE(exists(only));
    EXPECT_EQ(column(only, QStringLiteral("publication_count")).toLongLong(), 2);
    EXPECT_EQ(column(only, QStringLiteral("marked_duplicate")).toLongLong(), 0);
    // With no other bundle to merge, the notes must come through unchanged, not joined to
    // themselves.
    EXPECT_EQ(column(only, QStringLiteral("notes")).toString(), QStringLiteral("kept"));
}

TEST_F(BundleMerge, AnEmptyBundleIsDeletedAndARatedSurvivorOfNoneTakesTheHighest)
{
    const auto survivor = container(-100, {{QStringLiteral("title"), QStringLiteral("Annals")}});
    // This bundle has a rating but no works. Its 4 comes before the 5 of the next bundle in the
    // list, so a merge that took the first rating it found would end with 4 and fail the check for
    // the highest.
    const auto empty = container(-100, {{QStringLiteral("title"), QStringLiteral("Annals")}, {QStringLiteral("rating"), 4}});
    const auto other = container(-100, {{QStringLiteral("title"), QStringLiteral("Annals")}, {QStringLiteral("rating"), 5}});
    held(other);
    controller->mergeBundles({survivor, empty, other});
    EXPECT_FALSE(exists(empty)) << "no publication left it, the merge deletes it itself";
    EXPECT_FALSE(exists(other));
    EXPECT_EQ(column(survivor, QStringLiteral("rating")).toLongLong(), 5);
    // The single work comes from the third bundle in the list; the empty one adds nothing to the
    // count.
    EXPECT_EQ(column(survivor, QStringLiteral("publication_count")).toLongLong(), 1);
}

} // namespace
} // namespace zr::test::publications
