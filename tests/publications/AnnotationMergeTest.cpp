/*
 * Checks that merging annotations copies them from the source publication's primary file to the
 * target's primary file and leaves the source as it was. The fixture attaches files to
 * publications, adds notes and highlights through the annotations controller, and reads the stored
 * rows back as short strings that can be compared. Merges that cannot be done are expected to
 * return false and to write no row.
 */
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/publications/PublicationsTestSupport.h"

namespace zr::test::publications {
namespace {

class AnnotationMerge : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        annotations = zr::test::controllers::controllerOf<ZRAnnotationsController>(
            store, ZRAnnotationsController::controllerClassName);
        // GoogleTest skips the test body after a fatal failure in SetUp, so the tests use both
        // controllers without checking them again.
        ASSERT_TRUE(files && annotations);
    }
    // The path and object_id both come from the owner's uuid, so two files of one publication
    // differ in is_primary and not in their path. The save is checked with EXPECT_TRUE because
    // fatal assertions need a function that returns void.
    std::shared_ptr<ZRPDF> attached(const std::shared_ptr<ZRPublication>& owner, bool primary)
    {
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/papers/%1.pdf").arg(owner->uuid()), false);
        file->setObject_id(owner->uuid());
        file->setIs_primary(primary);
        file->setDirty(true);
        EXPECT_TRUE(file->save());
        return file;
    }
    // "page:type" of the annotation rows of the file, sorted.
    QStringList marks(const std::shared_ptr<ZRPDF>& file)
    {
        // A failed query gives the same empty list as a file without annotations, so the first
        // test asserts that the source has two marks before it compares anything with them.
        QStringList out;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT page_nr, type FROM Annotation WHERE object_id = ?"), {file->uuid()});
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            out.append(QStringLiteral("%1:%2").arg(
                row.value(QStringLiteral("page_nr")).toString(), row.value(QStringLiteral("type")).toString()));
        out.sort();
        return out;
    }
    void note(const std::shared_ptr<ZRPDF>& file, qint64 page) { ASSERT_TRUE(annotations->newNoteForPDF(*file, page, false)); }
    void highlight(const std::shared_ptr<ZRPDF>& file, qint64 page)
    {
        ASSERT_TRUE(annotations->newHighlightForPDF(*file, page, false));
    }
    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRAnnotationsController> annotations;
};

TEST_F(AnnotationMerge, TheSourcesAnnotationsAreCopiedOntoTheTargetsPrimaryFile)
{
    const auto source = publication();
    const auto target = publication();
    const auto sourceFile = attached(source, true);
    const auto targetFile = attached(target, true);
    const auto supplement = attached(target, false);
    note(sourceFile, 1);
    highlight(sourceFile, 4);
    const QStringList expected = marks(sourceFile);
    ASSERT_EQ(expected.size(), 2);

    // The unknown policy is tried first, while the target's file is still empty; after a
    // successful merge an empty list could no longer show that nothing was written.
    EXPECT_FALSE(controller->mergeAnnotationsToPublication(target, source, ZRMergePolicy(99)));
    EXPECT_TRUE(marks(targetFile).isEmpty()) << "policy 99 merges nothing";

    EXPECT_TRUE(controller->mergeAnnotationsToPublication(target, source, ZRMergePolicyFillEmpty));
    EXPECT_EQ(marks(targetFile), expected);
    EXPECT_EQ(marks(sourceFile), expected) << "the source keeps its own";
    EXPECT_TRUE(marks(supplement).isEmpty());
}

TEST_F(AnnotationMerge, WithoutAPrimaryFileOnEitherSideNothingIsCopied)
{
    const auto source = publication();
    const auto bare = publication();
    const auto onlySupplement = publication();
    const auto sourceFile = attached(source, true);
    const auto supplement = attached(onlySupplement, false);
    note(sourceFile, 2);

    // The target has no file in the first call and only a non-primary one in the second. The third
    // call swaps the roles, so there the source is the one without a file.
    EXPECT_FALSE(controller->mergeAnnotationsToPublication(bare, source, ZRMergePolicyOverwrite));
    EXPECT_FALSE(controller->mergeAnnotationsToPublication(onlySupplement, source, ZRMergePolicyOverwrite));
    EXPECT_FALSE(controller->mergeAnnotationsToPublication(source, bare, ZRMergePolicyOverwrite));
    EXPECT_FALSE(controller->mergeAnnotationsToPublication(nullptr, source, ZRMergePolicyOverwrite));
    EXPECT_TRUE(marks(supplement).isEmpty());
    // Counts the whole table: the note on page 2 is the one row, and a copy put on whichever file
    // would make it 2.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 1);
}

} // namespace
} // namespace zr::test::publications
