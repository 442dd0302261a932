// Only the std::shared_ptr interface of qpdf.
#define POINTERHOLDER_TRANSITION 4

#include "ZRFoundation/foundation/Fingerprint.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>

using namespace files_test;

namespace {

// --- Small PDFs written by hand, so that one document can be saved in
// several ways: other object numbers, other object order, compressed streams,
// other metadata, an added annotation ---

struct PdfRecipe {
    // The explicit length of 40 is needed because the literal begins with a null byte; without it
    // the array would be empty and makePdf would treat the font as not embedded. Twenty repeats
    // give 800 bytes.
    QByteArray fontProgram = QByteArray("\x00\x01\x00\x00 glyph outlines of the paper's font ", 40).repeated(20);
    // Sixteen bytes fill the 4 by 4 image of 8-bit gray that makePdf declares; a replacement needs
    // the same size.
    QList<QByteArray> images{QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0\xff", 16)};
    QByteArray title = "A study of fingerprints";
    int pages = 1;
    bool renumber = false; // numbered backwards and written in another order
    bool compress = false; // streams Flate-compressed
    bool annotate = false; // a note on the first page
};

// Builds the file in three steps: name the objects and number them, compose each body with
// references by name, then write the bodies while noting their offsets for the cross-reference
// table. The same recipe gives the same bytes, so differences between two files come from the
// recipe alone.
QByteArray makePdf(const PdfRecipe& recipe)
{
    // The order of the names decides the object numbers. Each name listed needs a body below, and
    // each name referred to has to be listed, since an unknown one would be written as object 0.
    QStringList keys{QStringLiteral("catalog"), QStringLiteral("pages")};
    for (int i = 0; i < recipe.pages; ++i)
        keys << QStringLiteral("page%1").arg(i);
    keys << QStringLiteral("content") << QStringLiteral("font");
    if (!recipe.fontProgram.isEmpty())
        keys << QStringLiteral("descriptor") << QStringLiteral("fontfile");
    for (int i = 0; i < recipe.images.size(); ++i)
        keys << QStringLiteral("image%1").arg(i);
    keys << QStringLiteral("info");
    if (recipe.annotate)
        keys << QStringLiteral("annot");

    QMap<QString, int> numbers;
    // The default recipe has nine objects: the catalog is 1 and the info 9, or the reverse when
    // renumbered. Numbers run from 1 without gaps, as the single table section requires.
    for (int i = 0; i < keys.size(); ++i)
        numbers[keys[i]] = recipe.renumber ? int(keys.size()) - i : i + 1;
    // Bodies refer to objects composed later, so the numbers must be complete before this is first
    // used.
    auto ref = [&](const QString& key) { return QByteArray::number(numbers.value(key)) + " 0 R"; };
    auto stream = [&](QByteArray dictionary, const QByteArray& data) {
        const QByteArray stored = recipe.compress ? qCompress(data).mid(4) : data; // zlib data without Qt's size prefix
        // Counts the bytes as stored, after compression, because a reader uses it to find the end
        // of the stream.
        dictionary += " /Length " + QByteArray::number(stored.size());
        if (recipe.compress)
            dictionary += " /Filter /FlateDecode";
        return "<<" + dictionary + " >>\nstream\n" + stored + "\nendstream";
    };

    QMap<QString, QByteArray> bodies;
    bodies[QStringLiteral("catalog")] = "<< /Type /Catalog /Pages " + ref(QStringLiteral("pages")) + " >>";
    QByteArray kids;
    QByteArray xobjects;
    QByteArray drawing = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n";
    for (int i = 0; i < recipe.images.size(); ++i) {
        xobjects += " /Im" + QByteArray::number(i) + " " + ref(QStringLiteral("image%1").arg(i));
        // Each image sits 60 units below the one before: the first at 500, the second at 440.
        // Adding an image therefore changes the page content as well as the resources.
        drawing += "q 50 0 0 50 72 " + QByteArray::number(500 - 60 * i) + " cm /Im" + QByteArray::number(i) + " Do Q\n";
    }
    for (int i = 0; i < recipe.pages; ++i) {
        kids += " " + ref(QStringLiteral("page%1").arg(i));
        // Pages differ in nothing but the annotation on the first; they share one content stream,
        // one font and the same images.
        QByteArray page = "<< /Type /Page /Parent " + ref(QStringLiteral("pages")) + " /MediaBox [0 0 612 792]"
            + " /Resources << /Font << /F1 " + ref(QStringLiteral("font")) + " >>";
        if (!xobjects.isEmpty())
            page += " /XObject <<" + xobjects + " >>";
        page += " >> /Contents " + ref(QStringLiteral("content"));
        if (recipe.annotate && i == 0)
            page += " /Annots [" + ref(QStringLiteral("annot")) + "]";
        bodies[QStringLiteral("page%1").arg(i)] = page + " >>";
    }
    bodies[QStringLiteral("pages")]
        = "<< /Type /Pages /Kids [" + kids + " ] /Count " + QByteArray::number(recipe.pages) + " >>";
    bodies[QStringLiteral("content")] = stream(QByteArray(), drawing);
    if (recipe.fontProgram.isEmpty()) {
        // Helvetica is one of the standard PDF fonts, which need neither a descriptor nor a font
        // file.
        bodies[QStringLiteral("font")] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    } else {
        // The codes 72 to 111 cover the letters of "Hello" and need 111 - 72 + 1 = 40 widths, the
        // number repeated below.
        bodies[QStringLiteral("font")] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Paper /FirstChar 72 "
                                         "/LastChar 111 /Widths ["
            + QByteArray(" 500").repeated(40) + " ] /FontDescriptor " + ref(QStringLiteral("descriptor")) + " >>";
        bodies[QStringLiteral("descriptor")]
            = "<< /Type /FontDescriptor /FontName /ABCDEF+Paper /Flags 32 /FontBBox [0 0 "
              "1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV "
              "80 /FontFile2 "
            + ref(QStringLiteral("fontfile")) + " >>";
        // /Length1 is the size of the font program before compression, so it stays the same when
        // /Length shrinks.
        bodies[QStringLiteral("fontfile")]
            = stream(" /Length1 " + QByteArray::number(recipe.fontProgram.size()), recipe.fontProgram);
    }
    for (int i = 0; i < recipe.images.size(); ++i) {
        bodies[QStringLiteral("image%1").arg(i)]
            = stream(" /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
                recipe.images[i]);
    }
    bodies[QStringLiteral("info")] = "<< /Title (" + recipe.title + ") /Producer (hand) >>";
    if (recipe.annotate)
        bodies[QStringLiteral("annot")] = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) >>";

    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // Sorted by object number, the order the table needs, whatever order the objects are written
    // in.
    QMap<int, qsizetype> offsets;
    QStringList writeOrder = keys;
    // Numbers and order are both reversed, so the numbers still rise through the file, but the
    // info object now comes first and the catalog last.
    if (recipe.renumber)
        std::reverse(writeOrder.begin(), writeOrder.end());
    for (const QString& key : writeOrder) {
        // Taken before the object is appended, so it points at the object's number.
        offsets[numbers[key]] = pdf.size();
        pdf += QByteArray::number(numbers[key]) + " 0 obj\n" + bodies[key] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The extra entry is object 0, the head of the free list, which is why both this count and
    // /Size are one more than the number of objects.
    pdf += "xref\n0 " + QByteArray::number(keys.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits of offset, then ten more characters
    // including the blank before the line feed.
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        pdf += QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(keys.size() + 1) + " /Root " + ref(QStringLiteral("catalog"))
        + " /Info " + ref(QStringLiteral("info")) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Writing the same name again replaces the file, so two recipes that are to be compared need
// different names.
QString writePdf(const QString& name, const PdfRecipe& recipe)
{
    const QString path = zr::test::testHomePath() + QStringLiteral("/pdfs/") + name;
    writeFile(path, makePdf(recipe));
    return path;
}

struct VariantCase {
    const char* label;
    // Receives a default recipe and edits it in place. One suite expects the fingerprint to
    // survive the edit, the other expects it to change.
    std::function<void(PdfRecipe&)> change;
};

class SameDocument : public ::testing::TestWithParam<VariantCase> { };

TEST_P(SameDocument, KeepsItsFingerprintWhenSavedDifferently)
{
    const QString original = writePdf(QStringLiteral("original.pdf"), PdfRecipe());
    PdfRecipe recipe;
    GetParam().change(recipe);
    const QString saved = writePdf(QStringLiteral("saved.pdf"), recipe);
    // If the bytes were equal, equal fingerprints would prove nothing.
    ASSERT_NE(zr::md5DigestStringAtPath(original), zr::md5DigestStringAtPath(saved)) << "the files must differ";

    const QString fingerprint = zr::fingerprintAtPath(original);
    EXPECT_EQ(fingerprint.size(), 32);
    // Rules out the fallback to the file digest, which would differ between the two files for
    // reasons unrelated to sampling.
    EXPECT_NE(fingerprint, zr::md5DigestStringAtPath(original)) << "a PDF's fingerprint is not its file digest";
    EXPECT_EQ(zr::fingerprintAtPath(saved), fingerprint);
}

INSTANTIATE_TEST_SUITE_P(Saves, SameDocument,
    ::testing::Values(VariantCase{"OtherObjectNumbers", [](PdfRecipe& s) { s.renumber = true; }},
        VariantCase{"CompressedStreams", [](PdfRecipe& s) { s.compress = true; }},
        VariantCase{"OtherMetadata", [](PdfRecipe& s) { s.title = "Renamed by a reader"; }},
        VariantCase{"AnnotationAdded", [](PdfRecipe& s) { s.annotate = true; }},
        VariantCase{"AllAtOnce",
            [](PdfRecipe& s) {
                s.renumber = s.compress = s.annotate = true;
                s.title = "Other";
            }}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.label); });

class OtherDocument : public ::testing::TestWithParam<VariantCase> { };

TEST_P(OtherDocument, HasAnotherFingerprint)
{
    PdfRecipe recipe;
    GetParam().change(recipe);
    // The names differ, so both files exist side by side and the order in which the arguments are
    // evaluated does not matter.
    EXPECT_NE(zr::fingerprintAtPath(writePdf(QStringLiteral("other.pdf"), recipe)),
        zr::fingerprintAtPath(writePdf(QStringLiteral("original.pdf"), PdfRecipe())));
}

// The first two rows change a single byte and keep all lengths, so a print built from sizes alone
// would fail them. The last row repeats the same content, font and image, so the number of pages
// has to count too.
INSTANTIATE_TEST_SUITE_P(Contents, OtherDocument,
    ::testing::Values(VariantCase{"OtherImage", [](PdfRecipe& s) { s.images[0][3] = 'x'; }},
        VariantCase{"OtherFontProgram", [](PdfRecipe& s) { s.fontProgram[100] = 'x'; }},
        VariantCase{"AnotherImage", [](PdfRecipe& s) { s.images.append(QByteArray(16, '\x7f')); }},
        VariantCase{"FontNotEmbedded", [](PdfRecipe& s) { s.fontProgram.clear(); }},
        VariantCase{"MorePages", [](PdfRecipe& s) { s.pages = 3; }}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.label); });

// Saves the PDF again the way qpdf does: objects renumbered and packed into
// object streams, streams compressed, or the file linearized, with a new
// title and a note on the first page.
struct ResaveCase {
    const char* label;
    std::function<void(QPDFWriter&)> configure;
};

class ResavedByQpdf : public ::testing::TestWithParam<ResaveCase> { };

TEST_P(ResavedByQpdf, KeepsItsFingerprint)
{
    const QString original = writePdf(QStringLiteral("original.pdf"), PdfRecipe());
    // writePdf has already created the folder, and qpdf needs it to exist.
    const QString saved = zr::test::testHomePath() + QStringLiteral("/pdfs/resaved.pdf");
    {
        // The inner block ends the writer and the document before the saved file is read back.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(original).constData());
        // The handle refers to the document's own info object, so the change reaches the saved
        // file. It depends on makePdf having put /Info in the trailer.
        pdf.getTrailer().getKey("/Info").replaceKey("/Title", QPDFObjectHandle::newString("Saved by qpdf"));
        QPDFObjectHandle note = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (qpdf note) >>"));
        // front() needs at least one page, which the default recipe has.
        QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({note}));
        const QByteArray savedName = QFile::encodeName(saved); // the writer keeps the pointer
        QPDFWriter writer(pdf, savedName.constData());
        // Settings take effect only if made before write().
        GetParam().configure(writer);
        writer.write();
    }
    ASSERT_NE(zr::md5DigestStringAtPath(saved), zr::md5DigestStringAtPath(original));
    EXPECT_EQ(zr::fingerprintAtPath(saved), zr::fingerprintAtPath(original));
}

// The rows differ in the writer's settings alone; the new title and the note are part of every
// one. The source has no object streams, so the first row has to ask for them to be generated.
INSTANTIATE_TEST_SUITE_P(Writers, ResavedByQpdf,
    ::testing::Values(ResaveCase{"ObjectStreams", [](QPDFWriter& w) { w.setObjectStreamMode(qpdf_o_generate); }},
        ResaveCase{"CompressedStreams",
            [](QPDFWriter& w) {
                w.setStreamDataMode(qpdf_s_compress);
                w.setCompressStreams(true);
            }},
        ResaveCase{"Linearized", [](QPDFWriter& w) { w.setLinearization(true); }},
        ResaveCase{"Uncompressed", [](QPDFWriter& w) { w.setStreamDataMode(qpdf_s_uncompress); }}),
    [](const ::testing::TestParamInfo<ResaveCase>& info) { return std::string(info.param.label); });

TEST(Fingerprint, APDFWithImagesButNoEmbeddedFontIsStillFingerprintedByItsImages)
{
    PdfRecipe recipe;
    recipe.fontProgram.clear();
    const QString original = writePdf(QStringLiteral("original.pdf"), recipe);
    recipe.renumber = recipe.compress = true;
    const QString saved = writePdf(QStringLiteral("saved.pdf"), recipe);
    // Without this check the fallback digest could go unnoticed: the image alone must be enough
    // for a print.
    EXPECT_NE(zr::fingerprintAtPath(original), zr::md5DigestStringAtPath(original));
    EXPECT_EQ(zr::fingerprintAtPath(saved), zr::fingerprintAtPath(original));
}

TEST(Fingerprint, APDFWithNothingOfItsOwnToSampleFallsBackToTheFileDigest)
{
    // Only a standard font, named but not embedded, as in countless documents:
    // a fingerprint from it would make all of them one document.
    PdfRecipe first;
    first.fontProgram.clear();
    first.images.clear();
    // Copied after the font and images are cleared, so the title is the one difference between the
    // files, and it is enough to change their digests.
    PdfRecipe second = first;
    second.title = "Another paper";
    const QString a = writePdf(QStringLiteral("a.pdf"), first);
    const QString b = writePdf(QStringLiteral("b.pdf"), second);
    EXPECT_EQ(zr::fingerprintAtPath(a), zr::md5DigestStringAtPath(a));
    EXPECT_EQ(zr::fingerprintAtPath(b), zr::md5DigestStringAtPath(b));
    EXPECT_NE(zr::fingerprintAtPath(a), zr::fingerprintAtPath(b));
}

TEST(Fingerprint, OtherFilesAndUnreadablePDFsGetTheirDigest)
{
    const QString folder = zr::test::testHomePath() + QStringLiteral("/files");
    // A plain file, its copy under another name, a file with a PDF header but no readable body,
    // and an image. The PNG bytes carry a length of their own so that the filler can be appended
    // after exactly eight.
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {
        {"notes.txt", "Some notes"},
        {"copy of notes.txt", "Some notes"},
        {"broken.pdf", "%PDF-1.4\nthis is not a PDF body at all"},
        {"image.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\x01')},
    };
    for (const auto& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(path, c.contents);
        EXPECT_EQ(zr::fingerprintAtPath(path), zr::md5DigestStringAtPath(path)) << c.name;
        // Two empty strings would pass the comparison above.
        EXPECT_FALSE(zr::fingerprintAtPath(path).isEmpty()) << c.name;
    }
    // The name plays no part: equal contents give equal prints.
    EXPECT_EQ(zr::fingerprintAtPath(folder + QStringLiteral("/notes.txt")),
        zr::fingerprintAtPath(folder + QStringLiteral("/copy of notes.txt")));
    // A digest the caller already took stands in for reading the file again;
    // a PDF with something of its own to sample still gets its own print.
    const QString known = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The given value is not the real digest of these files, so getting it back shows that it was
    // used in place of a new one.
    EXPECT_EQ(zr::fingerprintAtPath(folder + QStringLiteral("/broken.pdf"), known), known);
    EXPECT_EQ(zr::fingerprintAtPath(folder + QStringLiteral("/notes.txt"), known), known);
    const QString paper = writePdf(QStringLiteral("own.pdf"), PdfRecipe{});
    EXPECT_EQ(zr::fingerprintAtPath(paper, known), zr::fingerprintAtPath(paper));
    EXPECT_NE(zr::fingerprintAtPath(paper, known), known);
}

TEST(Fingerprint, EmptyForNoPathAMissingFileOrAFolder)
{
    const QString folder = zr::test::testHomePath() + QStringLiteral("/Papers");
    // The folder must exist, or the last check would merely repeat the one for a missing file.
    QDir().mkpath(folder);
    EXPECT_TRUE(zr::fingerprintAtPath(QString()).isEmpty());
    EXPECT_TRUE(zr::fingerprintAtPath(folder + QStringLiteral("/missing.pdf")).isEmpty());
    EXPECT_TRUE(zr::fingerprintAtPath(folder).isEmpty());
}

} // namespace
