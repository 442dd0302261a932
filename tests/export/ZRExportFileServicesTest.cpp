/*
 * Writes a stored PDF through the default export services and reads the result back with Poppler,
 * to see that an annotation held outside the file ends up inside it.
 */
#include "ZRFoundation/export/ZRExportFileServices.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "tests/model/annotations/AnnotationTestSupport.h"

#include <QDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace {

using zr::test::files::FakeFileControllers;
using zr::test::model::TestCoordinator;

// With nothing installed, an export writes PDFs with the annotations the
// library holds for them, as a program that installs nothing would need.
TEST(ExportFileServices, WithNothingInstalledPDFsAreWrittenWithTheLibraryAnnotations)
{
    // Clears anything installed earlier in the process. The call to shared() further down must
    // still answer a usable object.
    ZRExportFileServices::setShared(nullptr);
    const QString source = QDir(zr::test::testHomePath()).filePath(QStringLiteral("annotated.pdf"));
    ASSERT_TRUE(zr::test::annotations::writeTextPDF(source, {{zr::test::TextLine{QStringLiteral("Page one"), 72, 700}}}));
    FakeFileControllers controllers;
    const auto coordinator = TestCoordinator::library();
    const auto annotations = FakeFileControllers::annotations(coordinator);
    const auto file = zr::test::annotations::storedFile(coordinator, source);
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    note->setRect(QRectF(50, 600, 17, 17));
    note->setContents(QStringLiteral("A note kept in the library"));
    // The note is filed in the fake controller under the file's uuid and is not written to the
    // source PDF here, so finding it in the output shows that the writer looked it up.
    annotations->stored.insert(file->uuid(), {note});

    const QString written = QDir(zr::test::testHomePath()).filePath(QStringLiteral("exported.pdf"));
    ASSERT_TRUE(ZRExportFileServices::shared()->writePDFWithAnnotations(*file, written));

    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(written);
    ASSERT_NE(document, nullptr);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    ASSERT_NE(page, nullptr);
    const auto found = page->annotations();
    // Exactly one annotation is expected, so a note written twice fails as well as one left out.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->contents(), QStringLiteral("A note kept in the library"));
}

} // namespace
