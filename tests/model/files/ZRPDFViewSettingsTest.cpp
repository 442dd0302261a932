/*
 * Exercises the view settings of a PDF record, which live together as a dictionary in its one
 * view_settings column. Values go in through typed setters or by key, and come back through typed
 * getters that fall back to defaults. Tests of the dirty flag begin with a saved record, because a
 * change can only be seen against a clean one. The rotation tests compare the raw dictionary,
 * keyed by page of the file, with answers given by page as shown; the last one carries the
 * dictionary into a real PDF.
 */
#include "tests/model/files/FileRecordTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>

using namespace zr::test::files;
using zr::test::model::TestCoordinator;

namespace {

// Reads the stored dictionary directly, with page indices as decimal text keys and no shift for a
// removed first page. A missing entry also comes back as an empty map, so tests ask
// hasRotatedPages() to tell the two apart.
QVariantMap rotations(const ZRPDF& file)
{
    return file.viewSettingPropertyForKey(QStringLiteral("page_rotations")).toMap();
}

std::shared_ptr<ZRPDF> savedFile(const std::shared_ptr<TestCoordinator>& coordinator)
{
    // A failed save is reported with EXPECT, since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    EXPECT_TRUE(file->save());
    return file;
}

} // namespace

TEST(ZRPDFViewSettings, AbsentSettingsAnswerTheDefaults)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    EXPECT_TRUE(file->lastReadPosition().isNull());
    EXPECT_FALSE(file->lastReadPositionUpdate().isValid());
    EXPECT_EQ(file->tabZoomFactor(), 1.0);
    EXPECT_EQ(file->fsZoomFactor(), 1.0);
    EXPECT_FALSE(file->tabTwoUpMode());
    EXPECT_FALSE(file->fsTwoUpMode());
    // Continuous mode is the one switch here whose default is true, so an absent key must not be
    // read as a stored false.
    EXPECT_TRUE(file->tabContinuousMode());
    EXPECT_TRUE(file->fsContinuousMode());
    EXPECT_FALSE(file->isBook());
    EXPECT_FALSE(file->firstPageRemoved());
    EXPECT_FALSE(file->hasRotatedPages());
    EXPECT_EQ(file->rotationForPageAtIndex(3), 0);
}

TEST(ZRPDFViewSettings, OnlyARealChangeMarksTheRecord)
{
    auto coordinator = TestCoordinator::library();
    auto file = savedFile(coordinator);

    // An invalid QVariant removes a key. Removing one from a record without settings must not
    // leave an empty dictionary behind, hence the check that the column stays invalid.
    file->setViewSettingPropertyValue(QVariant(), QStringLiteral("is_book"));
    EXPECT_FALSE(file->dirty());
    EXPECT_FALSE(file->view_settings().isValid());

    file->setIsBook(true);
    EXPECT_TRUE(file->dirty());
    // The changed field is the column, not the key inside it.
    EXPECT_EQ(file->changedFields(), QStringList{QStringLiteral("view_settings")});
    EXPECT_TRUE(file->isBook());
    ASSERT_TRUE(file->save());

    // Neither call alters the saved dictionary: the first repeats a stored value, the second
    // removes a key that was not set.
    file->setIsBook(true);
    file->setViewSettingPropertyValue(QVariant(), QStringLiteral("tab_two_up_mode"));
    EXPECT_FALSE(file->dirty());

    // Removing a key that is stored does count as a change, and the getter returns to its default.
    file->setViewSettingPropertyValue(QVariant(), QStringLiteral("is_book"));
    EXPECT_TRUE(file->dirty());
    EXPECT_FALSE(file->isBook());
}

TEST(ZRPDFViewSettings, ZoomFactorsKeepSinglePrecision)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    file->setTabZoomFactor(1.25);
    EXPECT_EQ(file->tabZoomFactor(), 1.25);
    file->setFsZoomFactor(0.1);
    // 1.25 has an exact binary form and survives the trip through float. 0.1 has none, so the
    // widened float differs from the double 0.1.
    EXPECT_EQ(file->fsZoomFactor(), double(0.1f));
    EXPECT_NE(file->fsZoomFactor(), 0.1);
}

TEST(ZRPDFViewSettings, ReadingPositionStampsItsDate)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    // The second of slack keeps the comparison true if the stored stamp loses its fraction of a
    // second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    file->setLastReadPosition(QStringLiteral("page=3;y=120"));
    EXPECT_EQ(file->lastReadPosition(), QStringLiteral("page=3;y=120"));
    EXPECT_GE(file->lastReadPositionUpdate(), before);

    // Another writer may have stored seconds since 1970.
    file->setViewSettingPropertyValue(1'600'000'000.5, QStringLiteral("last_read_position_update"));
    // 1,600,000,000.5 seconds become 1,600,000,000,500 milliseconds; the half is exact in a
    // double, so strict equality holds.
    EXPECT_EQ(file->lastReadPositionUpdate().toMSecsSinceEpoch(), 1'600'000'000'500);
    // Text that is no date must give an invalid date, not the epoch.
    file->setViewSettingPropertyValue(QStringLiteral("yesterday"), QStringLiteral("last_read_position_update"));
    EXPECT_FALSE(file->lastReadPositionUpdate().isValid());
}

TEST(ZRPDFViewSettings, AColumnHoldingNoDictionaryIsLeftAlone)
{
    auto coordinator = TestCoordinator::library();
    auto file = savedFile(coordinator);
    // Saved first, so that the dirty check below sees only what setIsBook() does.
    file->setView_settings(QByteArray("not a dictionary"));
    ASSERT_TRUE(file->save());
    // The setter gives up when the column cannot be read as a dictionary; writing a new one would
    // destroy the bytes already there.
    file->setIsBook(true);
    EXPECT_FALSE(file->dirty());
    EXPECT_FALSE(file->isBook());
    EXPECT_EQ(file->tabZoomFactor(), 1.0);
    EXPECT_EQ(file->view_settings(), QVariant(QByteArray("not a dictionary")));
}

TEST(ZRPDFViewSettings, PageRotationsReduceShiftAndVanish)
{
    // Angles are reduced to 0..359: -90 gives 270, 450 gives 90 and -720 gives 0. With the first
    // page removed, shown index 2 is stored under key 3.
    const struct {
        bool firstPageRemoved;
        qint64 index;
        qint64 angle;
        const char* key;
        qint64 stored;
    } cases[] = {
        {false, 2, -90, "2", 270},
        {true, 2, -90, "3", 270},
        {false, 0, 450, "0", 90},
        {false, 5, -720, "5", 0},
        {false, 1, 180, "1", 180},
    };
    for (const auto& c : cases) {
        auto file = ZRManagedObject::newObject<ZRPDF>();
        file->setFirstPageRemoved(c.firstPageRemoved);
        file->rotatePageAtIndex(c.index, c.angle);
        EXPECT_EQ(rotations(*file).value(QLatin1String(c.key)).toLongLong(), c.stored) << c.index << " " << c.angle;
        EXPECT_EQ(file->rotationForPageAtIndex(c.index), c.stored);
        // The -720 row needs this check: a missing key and a stored 0 both read as 0 above, but
        // only a dropped entry leaves no rotated pages.
        EXPECT_EQ(file->hasRotatedPages(), c.stored != 0);
        // The angle replaces the page's rotation and is not added to it: 270 plus 360 would still
        // be 270, whereas setting 360 reduces to 0 and removes the entry.
        file->rotatePageAtIndex(c.index, 360);
        EXPECT_FALSE(file->hasRotatedPages());
    }
}

TEST(ZRPDFViewSettings, RotatingAllPagesCoversTheStoredPages)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    file->setPages(3);
    file->setFirstPageRemoved(true);
    file->rotateAllPagesToAngle(450);
    // Unlike the single-page call, this one stores the angle unreduced and starts at key 0, so the
    // removed first page is covered too.
    EXPECT_EQ(rotations(*file), (QVariantMap{{QStringLiteral("0"), 450}, {QStringLiteral("1"), 450},
                                    {QStringLiteral("2"), 450}}));
    file->rotateAllPagesToAngle(0);
    EXPECT_FALSE(file->hasRotatedPages());

    file->setPages(0);
    file->rotateAllPagesToAngle(90);
    // With no pages an empty dictionary is stored, and hasRotatedPages() answers true although no
    // page has an entry.
    EXPECT_TRUE(file->hasRotatedPages());
    EXPECT_TRUE(rotations(*file).isEmpty());

    // A page count from a damaged row does not blow the record up.
    file->setPages(std::numeric_limits<qint64>::max());
    // One entry for each claimed page would exhaust memory here, so the number of entries has to
    // be capped.
    file->rotateAllPagesToAngle(90);
    EXPECT_LE(rotations(*file).size(), 100000);
}

TEST(ZRPDFViewSettings, SettingsSurviveASaveAndAFreshLoad)
{
    auto coordinator = TestCoordinator::library();
    auto file = savedFile(coordinator);
    file->setTabZoomFactor(1.25);
    file->setFsTwoUpMode(true);
    file->setTabContinuousMode(false);
    file->setLastReadPosition(QStringLiteral("p4"));
    file->rotatePageAtIndex(1, 90);
    ASSERT_TRUE(file->save());
    file->dehydrateAndSaveIfDirty(false);

    // The values differ from the defaults wherever a default could hide a lost setting: 1.25
    // against 1.0, two-up on, continuous off.
    EXPECT_EQ(file->tabZoomFactor(), 1.25);
    EXPECT_TRUE(file->fsTwoUpMode());
    EXPECT_FALSE(file->tabContinuousMode());
    EXPECT_EQ(file->lastReadPosition(), QStringLiteral("p4"));
    EXPECT_EQ(file->rotationForPageAtIndex(1), 90);
    // Reading the settings back must not mark the record.
    EXPECT_FALSE(file->dirty());
}

// The stored rotations name pages of the file itself: written into a real PDF
// they turn the pages poppler's pdfinfo reports turned.
TEST(ZRPDFViewSettings, RotationsWrittenIntoAPDFTurnThosePages)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("rotated.pdf"));
    ASSERT_TRUE(writePDF(path, 4));
    auto file = ZRManagedObject::newObject<ZRPDF>();
    file->setPages(4);
    // The viewer shows the file without its first page.
    file->setFirstPageRemoved(true);
    // Shown pages 0 and 2 are pages 1 and 3 of the file, which gives the expected 0, 90, 0, 270.
    file->rotatePageAtIndex(0, 90);
    file->rotatePageAtIndex(2, -90);
    // The map already names pages of the file, so it is passed on without a shift.
    ASSERT_TRUE(applyPageRotations(path, rotations(*file)));
    const QList<int> reported = pdfinfoPageRotations(path, 4);
    // Stops the test here when the list is short, because the loop below indexes into it.
    ASSERT_EQ(reported.size(), 4) << "pdfinfo (poppler-utils) is needed";
    EXPECT_EQ(reported, (QList<int>{0, 90, 0, 270}));
    for (int shown = 0; shown < 3; ++shown)
        EXPECT_EQ(file->rotationForPageAtIndex(shown), reported.at(shown + 1)) << shown;
}
