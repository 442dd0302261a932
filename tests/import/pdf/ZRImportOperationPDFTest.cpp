/*
 * Checks a PDF import from the creator and producer table, through whole imports of generated
 * files, to the copying of file attributes onto a publication. The whole imports share a fixture
 * that clears two library settings first, so a test sees the default unless it switches an option
 * on. The same set of information entries is imported with the options off and on, which shows
 * what each mode takes from it. The tests at the end use no fixture and skip or assert on
 * attribute support themselves.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/pdf/ZRImporterPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zr::test::importing;
using namespace zr::test::pdfs;

// --- The producer table

struct CreatorCase {
    // Creator and producer are the input; the other three fields are expected results.
    const char* creator;
    const char* producer;
    qint64 subtype;
    const char* kind;
    const char* body;
};

class CreatorTable : public testing::TestWithParam<CreatorCase> { };

// The function answers in two ways: it returns the subtype and writes the kind and body into the
// publication passed in, so all three are compared.
TEST_P(CreatorTable, ProducerAndCreatorDecideTheSubtype)
{
    const CreatorCase& c = GetParam();
    // New for each row, so an empty expected kind or body really means that nothing was written.
    const auto publication = ZRPublication::temporaryPublication();
    // The creator alone does not settle it: "Microsoft Word" gives 700 with the Quartz producer
    // but 999 with pdfTeX. The lower-case "quartz pdfcontext" row shows that the producer's case
    // does not matter.
    EXPECT_EQ(ZRImportOperationPDF::publicationSubtypeForPDFCreator(
                  QString::fromUtf8(c.creator), QString::fromUtf8(c.producer), *publication),
        c.subtype);
    EXPECT_EQ(publication->kind(), QString::fromUtf8(c.kind));
    EXPECT_EQ(publication->body(), QString::fromUtf8(c.body));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, CreatorTable, testing::Values(
    CreatorCase {"Keynote", "Mac OS X 10.9 Quartz PDFContext", 314, "Keynote Presentation", ""},
    CreatorCase {"Elsevier Typesetting", "pdfTeX", 400, "", ""},
    CreatorCase {"european commission portal", "any", 703, "", ""},
    CreatorCase {"Microsoft Word", "pdfTeX", 999, "", ""},
    CreatorCase {"Microsoft Word", "quartz pdfcontext", 700, "Microsoft Word Document", ""},
    CreatorCase {"Thunderbird", "Quartz PDFContext", 799, "Email", ""},
    CreatorCase {"iChat", "Quartz PDFContext", 799, "Chat", ""},
    CreatorCase {"Terminal", "Quartz PDFContext", 345, "", "Terminal"},
    CreatorCase {"Preview", "Quartz PDFContext", 400, "", ""}));
// clang-format on

// --- Reading one PDF

class ImportOperationPDFTest : public ImportFixture {
protected:
    // The settings live in the default library's metadata, which outlives
    // one test.
    void SetUp() override
    {
        // The base class goes first because the loop needs its library.
        ImportFixture::SetUp();
        for (const QString& key : {ZRImporterPDFIncludeEmbeddedMetadataKey, ZRImporterPDFXMPLookupKey})
            library()->removeMetadataForKey(key);
    }
    std::shared_ptr<ZRImporterPDF> pdfImporter() const { return importer<ZRImporterPDF>(ZRExternalIDSourcePDF); }

    // Creates the operation without an observer and runs it; the results are read directly from
    // what it returns.
    std::shared_ptr<ZRImportOperationPDF> imported(const QString& path)
    {
        const auto operation = std::make_shared<ZRImportOperationPDF>(
            QUrl::fromLocalFile(path), pdfImporter(), std::weak_ptr<ZROperationObserver>());
        operation->start();
        return operation;
    }
    void setSetting(const QString& key, bool on) { library()->setMetadataBoolValue(on, key); }
};

// Shared by two tests. The title carries a DOI, the author entry ends in a separator that must not
// yield an empty person, and the keywords mix a comma with a semicolon.
const QList<std::pair<const char*, QString>> information = {
    {"/Title", QStringLiteral("Grid cells doi:10.1000/title")},
    {"/Author", QStringLiteral("Olsen, Kari; Nakamura, Keiko; ")},
    {"/Keywords", QStringLiteral("space, memory; grid")},
    {"/Creator", QStringLiteral("LaTeX")},
    {"/Producer", QStringLiteral("pdfTeX")},
    {"/CreationDate", QStringLiteral("D:20040517101010Z")},
};

TEST_F(ImportOperationPDFTest, WithoutOptionsTheFileGivesTitleDatePagesAndTheTitleEntrysDOI)
{
    // Twelve copies of one page, so the last page number can be told from the first.
    QList<QList<TextLine>> pages(12, {TextLine{QStringLiteral("Page text")}});
    const QString path = pdfWith(QStringLiteral("Grid Paper"), pages, {.information = information});
    const auto operation = imported(path);
    const auto publication = operation->publication();
    ASSERT_TRUE(publication);
    // With the options off the title comes from the file name, not from the /Title entry, although
    // the DOI below is still taken from that entry.
    EXPECT_EQ(publication->title(), QStringLiteral("Grid Paper"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/title"));
    EXPECT_EQ(publication->startpage(), QStringLiteral("1"));
    // The page range is made from the page count: 1 to 12.
    EXPECT_EQ(publication->endpage(), QStringLiteral("12"));
    ASSERT_TRUE(publication->composedPublicationDate());
    // The year comes from the /CreationDate entry, which starts with 2004.
    EXPECT_EQ(publication->composedPublicationDate()->year(), 2004);
    // The /Author entry is filled in, so an empty list shows that it was left out on purpose.
    EXPECT_TRUE(peopleTexts(*publication).isEmpty());
    const auto file = operation->pdf();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pages(), 12);
    EXPECT_FALSE(file->needs_ocr());
    EXPECT_FALSE(file->extensiblePropertyForKey(ZRPDFLinkedFromRecordKey).toBool());
}

TEST_F(ImportOperationPDFTest, EmbeddedMetadataGivesTitleAuthorsKeywordsAndKeepsAnXMPAbstract)
{
    // Both options are needed: one lets the information entries through, the other has the XMP
    // packet looked at.
    setSetting(ZRImporterPDFIncludeEmbeddedMetadataKey, true);
    setSetting(ZRImporterPDFXMPLookupKey, true);
    // A minimal packet whose one property is the description, so a summary can have come from
    // nowhere else in this file.
    const QString xmp = QStringLiteral(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:description>An abstract from XMP</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>");
    const QString path = pdfWith(QStringLiteral("embedded"), {{TextLine{QStringLiteral("10.1000/page")}}},
        {.xmp = xmp, .information = information});
    const auto publication = imported(path)->publication();
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title(), QStringLiteral("Grid cells doi:10.1000/title"));
    EXPECT_EQ(publication->summary(), QStringLiteral("An abstract from XMP"));
    // "Olsen, Kari; Nakamura, Keiko; " splits at the semicolons alone, so the commas stay inside
    // the names and the blank last piece is dropped.
    EXPECT_EQ(peopleTexts(*publication),
        (QStringList{QStringLiteral("Olsen, Kari"), QStringLiteral("Nakamura, Keiko")}));
    // Here the comma separates as well, so "space, memory; grid" gives three keywords.
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{QStringLiteral("space"), QStringLiteral("memory"), QStringLiteral("grid")}));
}

TEST_F(ImportOperationPDFTest, PageDOIAndFileDatesFillWhatTheDocumentLacks)
{
    // No information entries are passed, so the DOI can come just from the page text and the date
    // just from the file.
    const QString path = pdfWith(QStringLiteral("bare"), {{TextLine{QStringLiteral("see 10.1000/page")}}});
    const auto publication = imported(path)->publication();
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/page"));
    ASSERT_TRUE(publication->composedPublicationDate());
    // Compared with the file's own date, not today's, so the test also holds when the year turns
    // between writing and checking.
    EXPECT_EQ(publication->composedPublicationDate()->year(), QFileInfo(path).lastModified().date().year());
}

TEST_F(ImportOperationPDFTest, APageTitleReplacesOnlyAShorterTitle)
{
    setSetting(ZRImporterPDFIncludeEmbeddedMetadataKey, true);
    // The title runs over two lines of 24 points, set 28 points apart, which must be joined with a
    // space. The body in 10 points must stay out of it.
    const QList<TextLine> page = {TextLine{QStringLiteral("Grid cells and the sense"), 72, 700, 24},
        TextLine{QStringLiteral("of place"), 72, 672, 24}, TextLine{QStringLiteral("Body text"), 72, 600, 10}};
    const struct {
        const char* name;
        // Empty means that the file gets no /Title entry.
        QString entry;
        QString title;
    } cases[] = {
        {"shorter-entry", QStringLiteral("Grid cells"), QStringLiteral("Grid cells and the sense of place")},
        {"longer-entry", QStringLiteral("Grid cells and the sense of place in rodents"),
            QStringLiteral("Grid cells and the sense of place in rodents")},
        {"no-entry", QString(), QStringLiteral("Grid cells and the sense of place")},
    };
    for (const auto& c : cases) {
        QList<std::pair<const char*, QString>> entries;
        // The entry is left out altogether, so the case tests a missing title and not an empty
        // one.
        if (!c.entry.isEmpty())
            entries.append({"/Title", c.entry});
        const QString path = pdfWith(QString::fromLatin1(c.name), {page}, {.information = entries});
        const auto publication = imported(path)->publication();
        ASSERT_TRUE(publication) << c.name;
        EXPECT_EQ(publication->title(), c.title) << c.name;
    }
}

TEST_F(ImportOperationPDFTest, AFileThatIsNoPDFGivesNothing)
{
    const QString path = writeHomeFile(QStringLiteral("fake.pdf"), "not a PDF");
    const auto operation = imported(path);
    EXPECT_FALSE(operation->publication());
    EXPECT_FALSE(operation->pdf());
    // The importer accepts a file by its extension before it is read, so this one is taken on and
    // yields nothing only when imported.
    EXPECT_TRUE(pdfImporter()->canHandleFileWithURL(QUrl::fromLocalFile(path)));
    const QString text = writeHomeFile(QStringLiteral("notes.txt"), "plain");
    EXPECT_FALSE(pdfImporter()->canHandleFileWithURL(QUrl::fromLocalFile(text)));
    const QString renamed = writeHomeFile(QStringLiteral("document.bin"), "%PDF-1.7\n");
    // The extension says nothing here, so the PDF header at the start of the file is what gets it
    // accepted.
    EXPECT_TRUE(pdfImporter()->canHandleFileWithURL(QUrl::fromLocalFile(renamed)));
}

TEST_F(ImportOperationPDFTest, TheMetadataOptionAsksWhileUnsetAndStoresTheBox)
{
    int asked = 0;
    bool answer = false;
    // The lambda refers to the local variables, so a later change of answer changes the next reply
    // and each question is counted.
    ZRImporter::setKeywordAlertPresenter([&](const QString& message, const QString&, const QString&, const QString&) {
        EXPECT_EQ(message, QStringLiteral("Are you sure you wish to import the embedded PDF metadata fields?"));
        ++asked;
        return answer;
    });
    pdfImporter()->setImportPDFMetadataCheckBoxState(true);
    pdfImporter()->toggleImportPDFMetadata();
    // Refusing takes the tick back and leaves the setting unset, not false, which is why the next
    // attempt asks again.
    EXPECT_FALSE(pdfImporter()->importPDFMetadataCheckBoxState());
    EXPECT_TRUE(library()->metadataValueForKey(ZRImporterPDFIncludeEmbeddedMetadataKey).isNull());
    answer = true;
    pdfImporter()->setImportPDFMetadataCheckBoxState(true);
    pdfImporter()->toggleImportPDFMetadata();
    EXPECT_TRUE(library()->metadataBoolValueForKey(ZRImporterPDFIncludeEmbeddedMetadataKey));
    // The setting now has a value, so switching it off stores false without a question; the count
    // stays at 2.
    pdfImporter()->setImportPDFMetadataCheckBoxState(false);
    pdfImporter()->toggleImportPDFMetadata();
    EXPECT_FALSE(library()->metadataBoolValueForKey(ZRImporterPDFIncludeEmbeddedMetadataKey));
    EXPECT_EQ(asked, 2);
}

} // namespace

namespace {

using namespace zr::test::importing;

// Uses no fixture, since applyFileAttributes() gets just a path and a publication.
TEST(FileAttributesOntoPublication, CommentPiecesBecomeKeywordsAndTheSourceTheAddresses)
{
    const QString path = writeHomeFile(QStringLiteral("attributes/Paper.pdf"), "%PDF-1.4\n");
    // Pieces end at semicolons, commas and hyphens, so "grid-cells" becomes two keywords, and the
    // blank piece between the comma and the second semicolon is dropped.
    if (!setAttribute(path, "user.xdg.comment", "space; grid-cells , ;memory"))
        GTEST_SKIP() << "the file system refuses user attributes";
    ASSERT_TRUE(setAttribute(path, "user.xdg.referrer.url", "https://example.org/files/paper.PDF"));
    const auto publication = ZRPublication::temporaryPublication();
    zr::import::applyFileAttributes(path, *publication);
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{
            QStringLiteral("space"), QStringLiteral("grid"), QStringLiteral("cells"), QStringLiteral("memory")}));
    // The referrer is taken as the download address because it points to a PDF, even with the
    // extension in capitals. The homepage is the same address cut after its last slash.
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        QStringLiteral("https://example.org/files/paper.PDF"));
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourceHomepage).toString(),
        QStringLiteral("https://example.org/files/"));

    // An address the publication has already is kept.
    const auto addressed = ZRPublication::temporaryPublication();
    // An empty map is enough to count as having addresses: its presence decides, not its content.
    addressed->setExtensiblePropertyValue(QVariantMap{}, ZRTempURLDictKey);
    // Gives the file another address that could be taken, so the empty map afterwards shows that
    // it was left alone.
    ASSERT_TRUE(setAttribute(path, "user.xdg.origin.url", "https://example.org/other"));
    zr::import::applyFileAttributes(path, *addressed);
    EXPECT_TRUE(addressed->tempURLDict().isEmpty());
}

TEST(FileAttributesOntoPublication, AFileWithoutAttributesChangesNothing)
{
    const QString path = writeHomeFile(QStringLiteral("attributes/plain.pdf"), "%PDF-1.4\n");
    const auto publication = ZRPublication::temporaryPublication();
    zr::import::applyFileAttributes(path, *publication);
    EXPECT_TRUE(publication->tempKeywordArray().isEmpty());
    // The key must not exist at all. An empty map left behind would keep later addresses out, as
    // the test above shows.
    EXPECT_FALSE(publication->extensiblePropertyForKey(ZRTempURLDictKey).isValid());
}

} // namespace
