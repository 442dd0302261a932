// Bounded random-mutation fuzzing of the reading of annotations out of PDF
// files: a damaged file opens or fails with an error, and the annotations
// taken over from one that opens are records of its pages, each removed
// from its page, never more than the pages held.
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/model/annotations/AnnotationTestSupport.h"
#include "tests/support/Mutator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zr::test::files::FakeFileControllers;
using zr::test::model::TestCoordinator;

// Mutated files in a plain test run; make check-asan fuzzes for a minute.
constexpr qint64 pdfCases = 80;

QList<QByteArray> seeds()
{
    QList<QByteArray> seeds;
    const QDir folder(zr::test::fixturesPath() + QStringLiteral("/fuzz/pdf"));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    return seeds;
}

const QList<zr::test::Mutator::Nesting> pdfNesting{
    {"[", "]"},
    {"<< /A ", ">>"},
    {"/InkList [[", "]]"},
};

// The annotations of every page the library would take over: notes, markup
// and ink that are not its own drawings.
qsizetype annotationsToTakeOver(const zr::pdf::Document& document, qsizetype* all)
{
    qsizetype count = 0;
    *all = 0;
    for (int index = 0; index < document.pageCount(); ++index) {
        const QList<zr::pdf::Annotation> annotations = document.page(index)->annotations();
        EXPECT_LE(annotations.size(), zr::pdf::maximumAnnotationsPerPage);
        *all += annotations.size();
        for (const zr::pdf::Annotation& annotation : annotations) {
            if (annotation.kind != zr::pdf::AnnotationKind::Other && !annotation.isOverlay)
                ++count;
        }
    }
    return count;
}

bool finite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

TEST(PDFAnnotationFuzz, MutatedFilesGiveTheirAnnotationsOverOrFailCleanly)
{
    zr::log::setSink([](ZRLogFlag, const QString&) {});
    FakeFileControllers controllers;
    const auto coordinator = TestCoordinator::library();
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("case.pdf"));
    const QList<QByteArray> files = seeds();
    zr::test::fuzzFor("PDF annotations", files, pdfNesting, pdfCases, [&](const QByteArray& input, qint64 number) {
        ZRError error;
        const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::openData(input, &error);
        if (!document) {
            EXPECT_FALSE(error.isNull());
            EXPECT_GE(number, files.size()) << "a seed file does not open";
            return;
        }
        qsizetype before = 0;
        const qsizetype candidates = annotationsToTakeOver(*document, &before);
        EXPECT_EQ(zr::annotations::hasEmbeddedAnnotations(*document), candidates > 0);

        const auto file = zr::test::annotations::storedFile(coordinator, path);
        const auto taken = zr::annotations::extractEmbeddedAnnotations(*document, *file);
        qsizetype records = 0;
        for (auto page = taken.cbegin(); page != taken.cend(); ++page) {
            EXPECT_GE(page.key(), 0);
            EXPECT_LT(page.key(), document->pageCount());
            for (const auto& record : page.value()) {
                ASSERT_TRUE(record);
                EXPECT_EQ(record->page_nr(), page.key());
                EXPECT_EQ(record->object_id(), file->uuid());
                EXPECT_TRUE(record->rowUID().has_value());
                EXPECT_TRUE(finite(record->boundingRect()));
                ++records;
            }
        }
        // Each record stands for at least one annotation that left its page
        // (an annotation named by several pages leaves each of them, with
        // the pop-up it owns); nothing is added.
        EXPECT_LE(records, candidates);
        if (number < files.size()) {
            EXPECT_GT(records, 0) << "the seed file gives no annotation over";
        }
        qsizetype after = 0;
        const qsizetype left = annotationsToTakeOver(*document, &after);
        EXPECT_LE(left, candidates - records);
        EXPECT_LE(after, before - records);
    });
    zr::log::flush();
    zr::log::setSink({});
}

} // namespace
