/*
 * Builds PDFs, mostly object by object, and checks how much reading they cost and which error a
 * file yields that cannot be opened. PDFReadingBounds opens a path as a document, whose counters
 * show the work done, and also runs a whole import on a path. PageTrees hands bytes straight to
 * the document, while UnreadableFiles goes through the import and compares its error. The
 * hand-made files rest on position: element i of the object vector is object i + 1, so the catalog
 * comes first, the page tree root second, and references are computed from that.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/import/pdf/ZRImporterPDF.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <gtest/gtest.h>

namespace {

using namespace zr::test::importing;
using namespace zr::test::pdfs;
using zr::test::handMadePDF;
using zr::test::handMadeStream;

// Helvetica is one of the standard 14 fonts, so the dictionary needs no embedded font program.
const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A page of the given content stream object, with the font of object 3.
QByteArray pageObject(qint64 contents)
{
    // The parent is fixed as object 2, so a caller must keep the page tree root there; just the
    // content reference varies.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
        + QByteArray::number(contents) + " 0 R >>";
}

// `size` bytes of blanks, deflated.
QByteArray deflatedBlanks(qint64 size)
{
    // The deflater writes into the buffer through the pointer it is given, so the buffer is
    // declared first and outlives it.
    Pl_Buffer buffer("deflated");
    Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
    const QByteArray chunk(1 << 20, ' ');
    // Whole chunks of 1 MiB are written, so the size is rounded up: 1.5 MiB asked for gives 2 MiB
    // of blanks.
    for (qint64 written = 0; written < size; written += chunk.size())
        deflate.write(reinterpret_cast<const unsigned char*>(chunk.constData()), size_t(chunk.size()));
    // Flushes the last compressed bytes and marks the buffer as complete; the buffer cannot be
    // fetched before this.
    deflate.finish();
    const std::shared_ptr<Buffer> bytes = buffer.getBufferSharedPointer();
    // The QByteArray constructor copies the bytes, so the result does not depend on the pipeline
    // objects that go away here.
    return QByteArray(reinterpret_cast<const char*>(bytes->getBuffer()), qsizetype(bytes->getSize()));
}

class PDFReadingBounds : public ImportFixture {
protected:
    // A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The null pointer still comes back, so callers assert on it again before they use the
    // document.
    std::unique_ptr<zr::pdf::Document> open(const QString& path)
    {
        ZRError error;
        auto document = zr::pdf::Document::open(path, &error);
        EXPECT_NE(document, nullptr) << error.debugDescription().toStdString();
        return document;
    }

    // Runs the import with an empty observer. The tests read the publication, the record and the
    // error right after this returns, so they rely on start() having finished the work by then.
    std::shared_ptr<ZRImportOperationPDF> imported(const QString& path)
    {
        const auto operation = std::make_shared<ZRImportOperationPDF>(QUrl::fromLocalFile(path),
            importer<ZRImporterPDF>(ZRExternalIDSourcePDF), std::weak_ptr<ZROperationObserver>());
        operation->start();
        return operation;
    }
};

// A scan of 100,000 blank pages: text is looked for on the first pages only.
TEST_F(PDFReadingBounds, TextIsLookedForOnABoundedNumberOfPages)
{
    constexpr int pages = 100000;
    // The second element is a placeholder for the page tree root, whose list of kids is known only
    // after the loop.
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    // Ten bytes a kid are enough: "54321 0 R " takes ten, and the three references with six digits
    // are outweighed by the many shorter ones.
    kids.reserve(pages * 10);
    for (int i = 0; i < pages; ++i) {
        // Two objects precede the pages, so page i is element i + 2 and object i + 3.
        kids += QByteArray::number(i + 3) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    }
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    const QString path = writeHomeFile(QStringLiteral("blank.pdf"), handMadePDF(objects));

    const auto document = open(path);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->pageCount(), pages);
    const auto file = zr::import::temporaryPDFRecord(path, *document);
    EXPECT_EQ(file->pages(), pages);
    EXPECT_TRUE(file->needs_ocr());
    // These pages have no content, so the search cannot end early on a hit. Equality shows that it
    // goes as far as the limit and stops there.
    EXPECT_EQ(document->readingCounts().textPasses, zr::import::maximumPagesSearchedForText);

    // The whole import reads no more of it.
    const auto operation = imported(path);
    ASSERT_TRUE(operation->pdf());
    EXPECT_EQ(operation->pdf()->pages(), pages);
    EXPECT_TRUE(operation->pdf()->needs_ocr());
    EXPECT_EQ(operation->publication()->endpage(), QString::number(pages));
}

// Twenty pages share one content stream that inflates to eight times the
// bound: it is decoded once, never past the bound, and the text reader sees
// none of those pages; the page after them is read as ever.
TEST_F(PDFReadingBounds, AFlateBombIsDecodedOnceAndOnlyUpToTheBound)
{
    constexpr int bombed = 20;
    const QByteArray bomb = deflatedBlanks(8 * zr::pdf::maximumPageContentBytes);
    // Objects 1 to 5 are the catalog, the root still to be filled in, the font, the bomb and the
    // readable stream; the pages follow from 6.
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, helvetica,
        handMadeStream("/Filter /FlateDecode", bomb), handMadeStream({}, "BT /F1 12 Tf 72 700 Td (Readable page) Tj ET")};
    QByteArray kids;
    for (int i = 0; i <= bombed; ++i) {
        // The number the next push_back will get, so it must be taken first: with five objects
        // present, the first page is object 6.
        kids += QByteArray::number(qint64(objects.size()) + 1) + " 0 R ";
        // Pages 0 to 19 refer to the bomb in object 4, and page 20 to the readable stream in
        // object 5.
        objects.push_back(pageObject(i < bombed ? 4 : 5));
    }
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(bombed + 1) + " /Kids [" + kids + "] >>";
    const QString path = writeHomeFile(QStringLiteral("bomb.pdf"), handMadePDF(objects));

    const auto document = open(path);
    ASSERT_NE(document, nullptr);
    for (int i = 0; i < bombed; ++i)
        EXPECT_TRUE(document->page(i)->text().isEmpty()) << i;
    EXPECT_EQ(document->page(bombed)->text(), QStringLiteral("Readable page"));
    const zr::pdf::ReadingCounts counts = document->readingCounts();
    // Twenty-one pages were asked for text, but just the readable one counts as a pass.
    EXPECT_EQ(counts.textPasses, 1);
    EXPECT_GT(counts.contentBytesDecoded, zr::pdf::maximumPageContentBytes);
    // The counter belongs to the whole document, so it also takes in the short readable stream.
    // The slack of 1 MiB leaves room for that and for decoding in steps, while a full decode of
    // the bomb would count eight times the bound.
    EXPECT_LE(counts.contentBytesDecoded, zr::pdf::maximumPageContentBytes + (qint64(1) << 20));

    const auto operation = imported(path);
    ASSERT_TRUE(operation->pdf());
    // Pages refused for their content still count as pages, and the import succeeds.
    EXPECT_EQ(operation->pdf()->pages(), bombed + 1);
}

// Everything the import asks of a document's pages, asked twice, reads each
// page once: the first page has the title and the text, the second the DOI.
TEST_F(PDFReadingBounds, EachPageIsReadOnceForTextAndOnceForFonts)
{
    // The first page sets its title in 24 points and its body in 10, so size tells them apart. The
    // DOI stands on the second page, which forces a search beyond the first, and the third page
    // gives a reader that goes too far something to count.
    const QString path = pdfWith(QStringLiteral("twice"),
        {{TextLine{QStringLiteral("Grid cells and the sense of place"), 72, 700, 24},
             TextLine{QStringLiteral("Body text of the first page"), 72, 600, 10}},
            {TextLine{QStringLiteral("see 10.1000/second")}}, {TextLine{QStringLiteral("Third page")}}});
    const auto document = open(path);
    ASSERT_NE(document, nullptr);
    // Both rounds use the same document, whose counters add up over its life. The second round
    // must therefore end on the same numbers as the first, or a page was read again.
    for (int round = 0; round < 2; ++round) {
        const auto file = zr::import::temporaryPDFRecord(path, *document);
        EXPECT_FALSE(file->needs_ocr());
        EXPECT_EQ(ZRMetadataParsing::parseTitlefromPDFDocument(*document),
            QStringLiteral("Grid cells and the sense of place"));
        EXPECT_EQ(ZRMetadataParsing::parseDOIsfromPDFDocument(*document), QStringList{QStringLiteral("10.1000/second")});
        const zr::pdf::ReadingCounts counts = document->readingCounts();
        // The first two pages are read for text; the third is not, since the DOI is found before
        // it.
        EXPECT_EQ(counts.textPasses, 2) << round;
        // The title is found with the fonts of one page.
        EXPECT_EQ(counts.fontPasses, 1) << round;
    }
}

// --- Page trees

// Three levels of inner nodes holding ten pages, the page at index i
// 600 + i points wide.
std::vector<QByteArray> tenPagesInThreeLevels()
{
    // 1 catalog, 2 root, 3 and 4 its kids, 5 and 6 the kids of 3, 7 the kid
    // of 4, then the pages from 8.
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 10 /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 5 /Kids [5 0 R 6 0 R] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 5 /Kids [7 0 R] >>"};
    // Pages per lowest node: object 5 gets pages 8 to 10, object 6 gets 11 and 12, object 7 gets
    // 13 to 17.
    const int pagesOfLeaf[] = {3, 2, 5};
    qint64 page = 8;
    for (int leaf = 0; leaf < 3; ++leaf) {
        QByteArray kids;
        for (int i = 0; i < pagesOfLeaf[leaf]; ++i)
            kids += QByteArray::number(page++) + " 0 R ";
        // The first two lowest nodes hang under object 3 and the last under object 4, as the kids
        // lists above say; both directions must agree.
        objects.push_back("<< /Type /Pages /Parent " + QByteArray(leaf < 2 ? "3" : "4") + " 0 R /Count "
            + QByteArray::number(pagesOfLeaf[leaf]) + " /Kids [" + kids + "] >>");
    }
    for (int i = 0; i < 10; ++i) {
        // Repeats the split of 3, 2 and 5 from the page's side: indexes 0 to 2 belong to object 5,
        // 3 and 4 to object 6, the rest to object 7. Change it together with pagesOfLeaf.
        const int leaf = i < 3 ? 5 : i < 5 ? 6 : 7;
        objects.push_back("<< /Type /Page /Parent " + QByteArray::number(leaf) + " 0 R /MediaBox [0 0 "
            + QByteArray::number(600 + i) + " 792] >>");
    }
    return objects;
}

// A root naming one page so many times that the tree names one node past
// its bound (the root is one).
std::vector<QByteArray> onePageNamedPastTheNodeBound()
{
    QByteArray kids;
    kids.reserve(zr::pdf::maximumPageTreeNodes * 6);
    // Each mention is the same object 3, so the file has three objects while the tree names
    // maximumPageTreeNodes pages plus the root.
    for (qint64 i = 0; i < zr::pdf::maximumPageTreeNodes; ++i)
        kids += "3 0 R ";
    return {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count " + QByteArray::number(zr::pdf::maximumPageTreeNodes) + " /Kids [" + kids + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
}

struct PageTreeCase {
    const char* name;
    // A function instead of the objects themselves, so a large file is built when its case runs
    // and not while the suite is being registered.
    std::vector<QByteArray> (*objects)();
    // -1 for a file refused as damaged.
    int pages;
    // What the refusal says.
    const char* reason;
};

// Works on bytes in memory, so it needs neither the import fixture nor a file.
class PageTrees : public testing::TestWithParam<PageTreeCase> { };

// The tree is measured before qpdf walks it, which recurses once a level
// and dies on the deep ones; a tree within the bounds opens whole.
TEST_P(PageTrees, OpenWithinTheirBoundsOnly)
{
    const PageTreeCase& c = GetParam();
    ZRError error;
    const auto document = zr::pdf::Document::openData(handMadePDF(c.objects()), &error);
    if (c.pages < 0) {
        ASSERT_EQ(document, nullptr);
        EXPECT_EQ(error.domain(), zr::pdf::ErrorDomain);
        EXPECT_EQ(error.code(), zr::pdf::ErrorUnreadable);
        // Both bounds give the same code, so the text is what tells a tree that is too deep from
        // one with too many nodes.
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.reason)))
            << error.debugDescription().toStdString();
        return;
    }
    ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    ASSERT_EQ(document->pageCount(), c.pages);
    // Ten pages occur just in the three-level case. Its widths rise with the index, so page 3 must
    // be 603 wide, and a page out of order shows as a wrong width.
    if (c.pages == 10) {
        for (int i = 0; i < c.pages; ++i)
            EXPECT_EQ(document->page(i)->cropBox().width(), 600 + i) << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, PageTrees, testing::Values(
    PageTreeCase{"ChainOf100000Levels", [] { return zr::test::pageTreeChainObjects(100000); }, -1, "levels deep"},
    PageTreeCase{"ChainOneLevelPastTheBound",
        [] { return zr::test::pageTreeChainObjects(zr::pdf::maximumPageTreeDepth + 1); }, -1, "levels deep"},
    PageTreeCase{"RootClimbedToThrough100000Parents",
        [] { return zr::test::pageTreeChainObjects(100000, true); }, -1, "levels deep"},
    PageTreeCase{"OnePageNamedPastTheNodeBound", onePageNamedPastTheNodeBound, -1, "pages and nodes"},
    PageTreeCase{"ChainAsDeepAsTheBound",
        [] { return zr::test::pageTreeChainObjects(zr::pdf::maximumPageTreeDepth); }, 1, ""},
    PageTreeCase{"TenPagesInThreeLevels", tenPagesInThreeLevels, 10, ""}),
    [](const testing::TestParamInfo<PageTreeCase>& info) { return std::string(info.param.name); });
// clang-format on

// --- Files that cannot be read

struct UnreadableCase {
    // Picks the branch of unreadableFile() and serves as the base name of the file.
    const char* name;
    // The code of the import operation, not of the document: a tree that is too deep shares the
    // code of a damaged file here.
    qint64 code;
    const char* reason;
};

// Takes the parameter through WithParamInterface because the fixture is already a test class;
// TestWithParam would add a second testing::Test base.
class UnreadableFiles : public PDFReadingBounds, public testing::WithParamInterface<UnreadableCase> { };

// Writes the file for a case name and returns its path. Names other than the three tested for fall
// through to the page tree cycle, so a new case needs its own branch.
QString unreadableFile(const QString& name)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(name + QStringLiteral(".pdf"));
    if (name == u"damaged") {
        QByteArray bytes = handMadePDF({"<< /Type /Catalog /Pages 2 0 R >>"});
        // What is left of a file cut short and overwritten.
        bytes.truncate(20);
        // The first 20 bytes stay and filler follows, so nothing is left of the objects, the
        // cross-reference table or the trailer.
        bytes += QByteArray(2000, '\x07');
        EXPECT_TRUE(zr::test::writeBytes(path, bytes));
    } else if (name == u"locked") {
        // The source gets a name of its own because qpdf still reads from it while the encrypted
        // copy is written.
        const QString plain = pdfWith(QStringLiteral("unlocked"), {{TextLine{QStringLiteral("Secret text")}}});
        QPDF pdf;
        pdf.processFile(QFile::encodeName(plain).constData());
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(pdf, fileName.constData());
        // The user password is not empty, so the file cannot be opened without one. With just an
        // owner password it would open and this case would test nothing.
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, false);
        writer.write();
    } else if (name == u"deep") {
        EXPECT_TRUE(zr::test::writeBytes(path, handMadePDF(zr::test::pageTreeChainObjects(100000))));
    } else {
        // The inner node names the root as its child.
        EXPECT_TRUE(zr::test::writeBytes(path,
            handMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R] >>"})));
    }
    return path;
}

TEST_P(UnreadableFiles, StoreNothingAndSayWhy)
{
    const UnreadableCase& c = GetParam();
    const QString path = unreadableFile(QString::fromUtf8(c.name));
    const auto operation = imported(path);
    EXPECT_FALSE(operation->publication());
    EXPECT_FALSE(operation->pdf());
    const ZRError error = operation->error();
    EXPECT_EQ(error.code(), c.code);
    // The message must name the file as well as the reason, so a user who imports many files can
    // tell which one failed.
    EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(path).fileName())) << error.debugDescription().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.reason)))
        << error.debugDescription().toStdString();
    // Fetches the importer by the same identifier as imported() did; the operation's error must
    // have reached it. Just the last entry is compared, so earlier ones do not matter.
    const QList<ZRError> reported = importer<ZRImporterPDF>(ZRExternalIDSourcePDF)->lastErrors();
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last().code(), c.code);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, UnreadableFiles, testing::Values(
    UnreadableCase{"damaged", ZRImportOperationPDF::errorUnreadablePDF, "damaged"},
    UnreadableCase{"locked", ZRImportOperationPDF::errorPasswordProtectedPDF, "password"},
    UnreadableCase{"cycle", ZRImportOperationPDF::errorPageTreeCyclePDF, "page tree"},
    UnreadableCase{"deep", ZRImportOperationPDF::errorUnreadablePDF, "damaged"}));
// clang-format on

} // namespace
