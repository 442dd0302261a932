/*
 * Checks the pasteboard writers against a board held in memory: which types they declare, in what
 * order, and what text or bytes lie under them. A test makes its records in the open library,
 * calls a writer and reads the board back, partly through the readers that turn the library's own
 * type into objects again. A writer replaces what the board held unless it is told to append or
 * has nothing to write, so one board can serve several calls in a row. Preferences are kept in the
 * library's metadata and have to be set before the call.
 */
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/views/pasteboard/PasteboardTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QUrl>

namespace zr::test::pasteboard {
namespace {

using namespace zr::pasteboard;
using zr::test::u;

const QString plain = ZRPasteboard::plainTextType;
const QString rtf = ZRPasteboard::rtfType;
const QString rtf2 = ZRPasteboard::applicationRTFType;
const QString html = ZRPasteboard::htmlType;
const QString uris = ZRPasteboard::uriListType;

class PasteboardWritersTest : public ItalicStyleLibrary {
protected:
    // The title goes through HTML, so italic tags become styling rather than text; an empty title
    // leaves the record untitled. The values are keyed by property name, and setValue takes the
    // value first.
    std::shared_ptr<ZRPublication> publication(const QString& title, const QVariantMap& values = {})
    {
        auto made = publications->newPublicationOfType(400, 400, false);
        if (!title.isEmpty())
            made->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            made->setValue(it.value(), it.key());
        // ASSERT cannot be used in a function that returns a value, so a failed save is reported
        // and the record is returned all the same.
        EXPECT_TRUE(made->save());
        return made;
    }

    // A primary file record of the publication at a path in the test's home;
    // the file is written there when asked.
    std::shared_ptr<ZRPDF> fileOf(const std::shared_ptr<ZRPublication>& owner, const QString& name, bool onDisk)
    {
        const QString path = zr::test::homePath(u("Files/%1.pdf").arg(name));
        if (onDisk) {
            QDir().mkpath(QFileInfo(path).path());
            QFile written(path);
            EXPECT_TRUE(written.open(QIODevice::WriteOnly)) << path.toStdString();
            written.write("%PDF-1.4\n");
        }
        const auto files = std::dynamic_pointer_cast<ZRPDFsController>(
            library()->controllerOfClass(ZRPDFsController::controllerClassName));
        auto file = files->newPDFWithOriginalPath(path, false);
        file->setPath(path);
        // The uuid of the owner ties the file to its publication; notes are tied to a file in the
        // same way further down.
        file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        EXPECT_TRUE(file->save());
        // The owner may have read its files before this record existed, so the kept list is
        // dropped.
        owner->clearPDFCache();
        return file;
    }

    // Missing data and empty data both read as an empty string; where the difference matters,
    // check types() as well.
    static QString text(const ZRPasteboard& board, const QString& type = ZRPasteboard::plainTextType)
    {
        return QString::fromUtf8(board.dataForType(type).value_or(QByteArray()));
    }

    // The auto parameter makes this a template, so lists of publications and of authors both fit.
    // Order and duplicates are kept.
    static QStringList uuidsOf(const auto& list)
    {
        QStringList out;
        for (const auto& object : list)
            out.append(object->uuid());
        return out;
    }

};

TEST_F(PasteboardWritersTest, TheDefaultCitekeyFormatIsTheCustomOneOnlyWhenSwitchedOnAndAccepted)
{
    struct Case {
        bool enabled;
        qint64 stored;
        int expected;
    };
    // With the switch off the answer is 200 although 400 is stored. With it on, 201, 300, 301,
    // 302, 400 and 500 pass through, while 0, 1, 100, 101, 999 and -1 fall back to 200. A stored
    // 200 gives 200 either way.
    const QList<Case> table{{false, 400, 200}, {true, 0, 200}, {true, 1, 200}, {true, 100, 200}, {true, 101, 200},
        {true, 999, 200}, {true, -1, 200}, {true, 200, 200}, {true, 201, 201}, {true, 300, 300}, {true, 301, 301},
        {true, 302, 302}, {true, 400, 400}, {true, 500, 500}};
    for (const Case& c : table) {
        library()->setMetadataBoolValue(c.enabled, ZRQuotivaAppEnableCustomCitekeyKey);
        library()->setMetadataIntegerValue(c.stored, ZRQuotivaAppCitekeyFormatKey);
        EXPECT_EQ(defaultCitekeyFormat(), c.expected) << c.enabled << " " << c.stored;
    }
}

TEST_F(PasteboardWritersTest, TheLibrarysPreferencePicksTheForm)
{
    const auto first = publication(u("Alpha"), {{u("citekey"), u("Alpha:2001")}});
    // The lists are compared in order. Form 0 adds the cite keys to the styled text, form 4 has
    // addresses in place of text, and form 6 and the unknown -1 leave the library's own type alone
    // on the board. That type is in every row, so the publication can be read back whatever the
    // form.
    const QList<std::pair<qint64, QStringList>> table{
        {0, stringTypes() + QStringList{rtf, rtf2, html, ZRPublicationPasteboardType, ZRCiteKeyPasteboardType}},
        {1, stringTypes() + QStringList{rtf, rtf2, html, ZRPublicationPasteboardType}},
        {2, stringTypes() + QStringList{ZRPublicationPasteboardType}},
        {3, stringTypes() + QStringList{ZRPublicationPasteboardType}},
        {4, QStringList{uris, ZRPublicationPasteboardType}},
        {5, stringTypes() + QStringList{ZRPublicationPasteboardType}},
        {6, QStringList{ZRPublicationPasteboardType}},
        {-1, QStringList{ZRPublicationPasteboardType}}};
    for (const auto& [form, types] : table) {
        library()->setMetadataIntegerValue(form, u("dragged_publications_preference"));
        ZRMemoryPasteboard board;
        // Earlier text on the board must not survive: with forms 4 and 6 a leftover plain text
        // type would show up in types().
        board.setPlainText(u("before"));
        writePublications(board, {first});
        EXPECT_EQ(board.types(), types) << form;
        EXPECT_EQ(uuidsOf(copiedPublications(board)), QStringList{first->uuid()}) << form;
    }
}

TEST_F(PasteboardWritersTest, AReferenceCopyCarriesTheStyledListTheKeysAndRaisesTimesCitedOnce)
{
    const auto alpha = publication(u("Alpha Study"), {{u("citekey"), u("Alpha:2001")}});
    const auto beta = publication(u("Beta Survey"), {{u("citekey"), u("Beta:2002")}});
    const auto keyless = publication(u("Gamma Notes"));
    ZRMemoryPasteboard board;
    writeReferenceForPublications(board, {alpha, beta, keyless});

    const QString keys = text(board, ZRCiteKeyPasteboardType);
    EXPECT_TRUE(keys.startsWith(u("{Alpha:2001} {Beta:2002} {"))) << keys.toStdString();
    EXPECT_TRUE(keys.endsWith(u("} "))) << "each key is followed by one space";
    // One opening brace for each of the three publications; the made key is not known in advance,
    // so only the start, the end and the count are checked.
    EXPECT_EQ(keys.count(u("{")), 3);
    EXPECT_FALSE(keyless->citekey().isEmpty()) << "a key was made and stored for the copy";

    const QString references = text(board);
    EXPECT_TRUE(references.contains(u("Alpha Study")) && references.contains(u("Gamma Notes"))) << references.toStdString();
    const QByteArray rtfData = board.dataForType(rtf).value_or(QByteArray());
    EXPECT_TRUE(rtfData.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtfData.contains("\\i")) << "the italics of the style";
    EXPECT_EQ(board.dataForType(rtf2), board.dataForType(rtf));
    EXPECT_TRUE(text(board, html).contains(u("<i>Alpha Study</i>"))) << text(board, html).toStdString();
    // The copy fills plain text, RTF and HTML, yet counts as a single citation of each
    // publication.
    for (const auto& cited : {alpha, beta, keyless})
        EXPECT_EQ(cited->times_cited(), 1);
}

TEST_F(PasteboardWritersTest, WithoutABibliographyOnlyTheSystemsFormIsCopiedAndNothingCounts)
{
    const auto alpha = publication(u("Alpha Study"));
    styles->setDefaultPublicationStyle(nullptr);
    // The file is overwritten before the styles are loaded again, so that the reload cannot bring
    // the italic style back from it.
    zr::test::styles::writeFile(folders.custom + u("/italic.csl"), "not a style");
    styles->loadUserStyles();
    ZRMemoryPasteboard board;
    // The reference text is asked for first: if some style still answers, the case under test does
    // not arise and the test is skipped.
    if (ZRPublicationsController::attributedReferenceStringForPublications({alpha}).string().isEmpty()) {
        writeReferenceForPublications(board, {alpha});
        EXPECT_EQ(board.types(), QStringList{ZRPublicationPasteboardType});
        EXPECT_EQ(alpha->times_cited(), 0);
    } else {
        GTEST_SKIP() << "a built-in default style answers";
    }
}

TEST_F(PasteboardWritersTest, TitlesAreAnEmptyLineApartAndUntitledOnesOnlyAfterTheFirstAddASeparator)
{
    const auto untitled = publication(QString());
    const auto a = publication(u("A <i>in vitro</i>"));
    const auto b = publication(u("B"));
    // An untitled publication at the start adds nothing at all. Between two titled ones it adds
    // its separator and an empty title, so two separators meet and four line breaks stand between
    // A in vitro and B. Alone it gives an empty text.
    const QList<std::pair<QList<std::shared_ptr<ZRPublication>>, QString>> table{
        {{untitled, a, b}, u("A in vitro\n\nB")},
        {{a, untitled, b}, u("A in vitro\n\n\n\nB")},
        {{untitled}, QString()}};
    for (const auto& [list, expected] : table) {
        ZRMemoryPasteboard board;
        writeTitlesForPublications(board, list);
        EXPECT_EQ(text(board), expected);
    }
    ZRMemoryPasteboard board;
    writeTitlesForPublications(board, {a});
    EXPECT_TRUE(board.dataForType(rtf).value_or(QByteArray()).contains("\\i"));
    EXPECT_EQ(text(board, html).count(u("<i>in vitro</i>")), 1);
}

TEST_F(PasteboardWritersTest, CiteTagWritersUseTheirFormatsAndKeys)
{
    const auto alpha = publication(u("Alpha"), {{u("citekey"), u("Alpha:2001")}});
    const auto beta = publication(u("Beta"), {{u("citekey"), u("Beta:2002")}});
    const auto keyless = publication(u("Gamma"));
    // Format 400 is now the default for the formatted cite keys. The writers compared with the
    // formatter for format 0 keep to that one despite this setting, which is why the expectations
    // use two formatters.
    library()->setMetadataBoolValue(true, ZRQuotivaAppEnableCustomCitekeyKey);
    library()->setMetadataIntegerValue(400, ZRQuotivaAppCitekeyFormatKey);
    const ZRCitekeyFormatter& pandoc = ZRCitekeyFormatter::formatterWithCitekeyFormat(400);
    const ZRCitekeyFormatter& own = ZRCitekeyFormatter::formatterWithCitekeyFormat(0);

    ZRMemoryPasteboard board;
    // For a list the missing key is derived by autoCitekey and not stored. The check below depends
    // on this running before the single citation, which does store one.
    writeQuotivaCitationForPublications(board, {alpha, keyless});
    EXPECT_EQ(text(board), own.formattedCitekeyWithCitekeys({u("Alpha:2001"), keyless->autoCitekey()}));
    EXPECT_TRUE(keyless->citekey().isEmpty()) << "the derived key is not stored";

    writeFormattedCitekeyForPublications(board, {alpha, beta});
    EXPECT_EQ(text(board), pandoc.formattedCitekeyWithCitekeys({u("Alpha:2001"), u("Beta:2002")}));
    writeFormattedCitekeyForPublication(board, beta, 12);
    EXPECT_EQ(text(board), pandoc.formattedCitekeyWithCitekey(u("Beta:2002"), 12));
    EXPECT_EQ(uuidsOf(copiedPublications(board)), QStringList{beta->uuid()});
    writeQuotivaCitationForPublication(board, alpha, 0);
    EXPECT_EQ(text(board), u("{Alpha:2001}"));
    writeQuotivaCitationForPublication(board, keyless, 7);
    EXPECT_EQ(text(board), own.formattedCitekeyWithCitekey(keyless->citekey(), 7));
    EXPECT_FALSE(keyless->citekey().isEmpty()) << "a key is made for a single citation";

    writeEndnoteCitationForPublications(board, {alpha, beta});
    EXPECT_EQ(text(board), u("{%1; %2}").arg(alpha->endnoteKey(), beta->endnoteKey()));
    EXPECT_EQ(board.types(), stringTypes() + QStringList{ZRPublicationPasteboardType});
}

TEST_F(PasteboardWritersTest, JoinedValuesLeaveOutPublicationsWithoutOne)
{
    const auto full = publication(u("Full"), {{u("doi"), u("10.1/full")}, {u("notes"), u("Full notes")}});
    full->setUrl(u("https://example.org/full"));
    const auto empty = publication(u("Empty"));
    const auto other = publication(u("Other"), {{u("doi"), u("10.1/other")}, {u("notes"), u("Other notes")}});
    other->setUrl(u("https://example.org/other"));
    using Writer = void (*)(ZRPasteboard&, const PublicationList&, const Owner&);
    // Pairs a writer with the getter for the same value, so the expected text is built from the
    // publications themselves and one loop covers four writers.
    const QList<std::tuple<const char*, Writer, QString (ZRPublication::*)() const>> table{
        {"url", &writeURLForPublications, &ZRPublication::url}, {"doi", &writeDOIForPublications, &ZRPublication::doi},
        {"summary", &writeSummaryForPublications, &ZRPublication::summary_string},
        {"notes", &writeNotesForPublications, &ZRPublication::notes_string}};
    for (const auto& [name, writer, value] : table) {
        ZRMemoryPasteboard board;
        writer(board, {full, empty, other}, {});
        // Without this the comparison could hold for two empty texts and prove nothing.
        ASSERT_FALSE((full.get()->*value)().isEmpty()) << name;
        // Summaries and notes always have the title or the reference; the
        // address and the DOI of the empty publication are missing.
        QStringList values;
        for (const auto& one : {full, empty, other}) {
            if (!(one.get()->*value)().isEmpty())
                values.append((one.get()->*value)());
        }
        if (QByteArray(name) == "url" || QByteArray(name) == "doi") {
            EXPECT_EQ(values.size(), 2) << name;
            EXPECT_FALSE(text(board).contains(u("\n\n\n"))) << "no empty entry between: " << name;
        }
        // For the DOI this is 10.1/full, two line breaks, 10.1/other: the empty publication leaves
        // no separator behind, unlike an untitled one in the titles copy.
        EXPECT_EQ(text(board), values.join(u("\n\n"))) << name;
        EXPECT_EQ(uuidsOf(copiedPublications(board)), (QStringList{full->uuid(), empty->uuid(), other->uuid()})) << name;
    }
}

TEST_F(PasteboardWritersTest, TheLibraryAddressIsTheLastOnesAndTheSystemsFormNamesAll)
{
    const auto first = publication(u("First"));
    const auto second = publication(u("Second"));
    ZRMemoryPasteboard board;
    writeManagedObjectURLForPublications(board, {first, second});
    EXPECT_EQ(board.types(), QStringList{uris} + stringTypes() + QStringList{ZRPublicationPasteboardType});
    EXPECT_EQ(text(board), second->managedObjectURL().toString());
    // Lines in a URI list end with a carriage return and a line feed; the plain text above has
    // neither.
    EXPECT_EQ(text(board, uris), second->managedObjectURL().toString() + u("\r\n"));
    EXPECT_EQ(uuidsOf(copiedPublications(board)), (QStringList{first->uuid(), second->uuid()}));

    const auto authors = std::dynamic_pointer_cast<ZRAuthorsController>(
        library()->controllerOfClass(ZRAuthorsController::controllerClassName));
    ASSERT_TRUE(authors);
    const auto curie = authors->newAuthorWithNameComponents(zr::parsedName(u("Marie Curie")), 0, false);
    const auto bohr = authors->newAuthorWithNameComponents(zr::parsedName(u("Niels Bohr")), 0, false);
    writeManagedObjectURLForAuthors(board, {curie, bohr});
    // Authors get no plain text, unlike publications, and reading the board for publications finds
    // none because the types differ.
    EXPECT_EQ(board.types(), (QStringList{uris, ZRAuthorPasteboardType}));
    EXPECT_EQ(text(board, uris), bohr->managedObjectURL().toString() + u("\r\n"));
    EXPECT_EQ(uuidsOf(copiedAuthors(board)), (QStringList{curie->uuid(), bohr->uuid()}));
    EXPECT_TRUE(copiedPublications(board).isEmpty());
}

TEST_F(PasteboardWritersTest, AFileListNamesOnlyFilesOnDiskWhileTheSystemsFormNamesEveryone)
{
    const auto present = publication(u("Present"));
    const auto missing = publication(u("Missing"));
    const auto without = publication(u("Without"));
    const auto onDisk = fileOf(present, u("present"), true);
    // This record has a path but no file behind it, so it can be named but not listed.
    const auto notOnDisk = fileOf(missing, u("missing"), false);
    ZRMemoryPasteboard board;
    writePDFsForPublications(board, {present, missing, without});
    EXPECT_EQ(board.types(), (QStringList{uris, ZRPublicationPasteboardType}));
    EXPECT_EQ(text(board, uris), QString::fromUtf8(QUrl::fromLocalFile(zr::test::homePath(u("Files/present.pdf"))).toEncoded()) + u("\r\n"));
    EXPECT_EQ(uuidsOf(copiedPublications(board)), (QStringList{present->uuid(), missing->uuid(), without->uuid()}));

    writePDFs(board, {notOnDisk, onDisk});
    EXPECT_EQ(board.types(), (QStringList{uris, ZRPDFPasteboardType}));
    EXPECT_EQ(text(board, uris), QString::fromUtf8(QUrl::fromLocalFile(zr::test::homePath(u("Files/present.pdf"))).toEncoded()) + u("\r\n"));
    writePDFs(board, {notOnDisk});
    EXPECT_EQ(text(board, uris), QString()) << "an empty list when no file is on disk";
}

TEST_F(PasteboardWritersTest, AnnotationTextHasAPageHeaderBeforeEachNewPageAndSkipsFilesWithoutAny)
{
    const auto owner = publication(u("Annotated"));
    const auto bare = fileOf(publication(u("Bare")), u("bare"), false);
    const auto file = fileOf(owner, u("annotated"), false);
    const auto annotations = std::dynamic_pointer_cast<ZRAnnotationsController>(
        library()->controllerOfClass(ZRAnnotationsController::controllerClassName));
    ASSERT_TRUE(annotations);
    // The notes are made out of page order. page_nr counts from zero and the header adds one, so
    // page_nr 2 gives Page 3 and page_nr 4 gives Page 5.
    for (const auto& [page, contents] : QList<std::pair<qint64, QString>>{{4, u("third")}, {2, u("first")}, {2, u("second")}}) {
        auto note = ZRManagedObject::newObject<ZRNote>(library());
        note->setObject_id(file->uuid());
        note->setPage_nr(page);
        // On the same page the larger y comes first, since y grows upwards on a PDF page: the note
        // at 500 is read before the one at 100.
        note->setAnchorPoint(QPointF(10, contents == u("second") ? 100 : 500));
        note->setContents(contents);
        ASSERT_TRUE(note->save());
    }
    ZRMemoryPasteboard board;
    // The file without notes stands first and adds neither a header nor an empty line.
    writeAnnotationsForPDFs(board, {bare, file});
    EXPECT_EQ(text(board), u("Page 3\nfirst\nsecond\nPage 5\nthird\n"));
    EXPECT_EQ(board.types(), stringTypes()) << "no type without data";

    board.setPlainText(u("kept"));
    writeAnnotationsForPDFs(board, {bare});
    EXPECT_EQ(text(board), u("kept")) << "nothing to write leaves the pasteboard alone";
}

// What a PDF view shows of a library annotation.
class ShownAnnotation : public ZRPageAnnotation {
public:
    ShownAnnotation(qint64 page, std::shared_ptr<ZRAnnotation> annotation)
        : m_page(page)
        , m_annotation(std::move(annotation))
    {
    }
    qint64 pageIndex() const override { return m_page; }
    // May be null, as in the third entry below; such an entry adds no text.
    std::shared_ptr<ZRAnnotation> representedAnnotation() const override { return m_annotation; }

private:
    qint64 m_page;
    std::shared_ptr<ZRAnnotation> m_annotation;
};

TEST_F(PasteboardWritersTest, TheOverlayTextStartsLaterPagesOnANewLine)
{
    // The notes are not saved here; the writer gets the objects themselves through
    // representedAnnotation.
    const auto note = [&](const QString& contents) {
        auto made = ZRManagedObject::newObject<ZRNote>(library());
        made->setContents(contents);
        return std::static_pointer_cast<ZRAnnotation>(made);
    };
    ZRMemoryPasteboard board;
    // The entries come in with page indexes 2, 0, 0 and 4 and go out sorted as Page 1, Page 3 and
    // Page 5. An empty line parts the pages.
    writeAnnotations(board,
        {std::make_shared<ShownAnnotation>(2, note(u("on three"))), std::make_shared<ShownAnnotation>(0, note(u("on one"))),
            std::make_shared<ShownAnnotation>(0, nullptr), std::make_shared<ShownAnnotation>(4, note(u("on five")))});
    EXPECT_EQ(text(board), u("Page 1\non one\n\nPage 3\non three\n\nPage 5\non five\n"));
    writeAnnotations(board, {std::make_shared<ShownAnnotation>(3, note(u("alone")))});
    // The break before the header depends on the page index and not on earlier text: index 3 gets
    // it though nothing stands before it, while index 0 above has none.
    EXPECT_EQ(text(board), u("\nPage 4\nalone\n"));
}

TEST_F(PasteboardWritersTest, TheBibTeXCopyHoldsOneRecordPerPublication)
{
    const auto alpha = publication(u("Alpha Study"), {{u("citekey"), u("Alpha:2001")}});
    const auto beta = publication(u("Beta Survey"), {{u("citekey"), u("Beta:2002")}});
    ZRMemoryPasteboard board;
    writeBibTeXRecordForPublications(board, {alpha, beta});
    const QString records = text(board);
    // An at sign opens a BibTeX record, and none occurs in the titles or keys given here, so two
    // signs mean two records.
    EXPECT_EQ(records.count(u("@")), 2) << records.toStdString();
    EXPECT_TRUE(records.contains(u("Alpha:2001")) && records.contains(u("Beta Survey"))) << records.toStdString();
    EXPECT_TRUE(records.contains(u("}\n\n@"))) << "records an empty line apart";
}

TEST_F(PasteboardWritersTest, NoObjectsLeaveThePasteboardAsItWas)
{
    ZRMemoryPasteboard board;
    board.setPlainText(u("kept"));
    // The count shows a write even if the same text were put back, which comparing the text alone
    // would miss.
    const int before = board.changeCount();
    writePublications(board, {});
    writeReferenceForPublications(board, {});
    writeTitlesForPublications(board, {});
    writeRepresentationForPublications(board, {}, {}, false);
    writeURLForPublications(board, {});
    writeManagedObjectURLForPublications(board, {});
    writePDFsForPublications(board, {});
    writePDFs(board, {});
    writeAnnotationsForPDFs(board, {});
    writeAnnotations(board, {});
    writeQuotivaCitationForPublication(board, nullptr, 3);
    writeFormattedCitekeyForPublication(board, nullptr, 0);
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(text(board), u("kept"));
}

TEST_F(PasteboardWritersTest, AppendingTheSystemsFormKeepsWhatIsThere)
{
    const auto alpha = publication(u("Alpha"));
    ZRMemoryPasteboard board;
    board.setPlainText(u("kept"));
    // The last argument chooses between adding the library's own type behind what is there and
    // replacing it. setPlainText has declared two types, so three are listed after the append.
    writeRepresentationForPublications(board, {alpha}, {}, true);
    EXPECT_EQ(board.types(), (QStringList{plain, u("text/plain"), ZRPublicationPasteboardType})) << "the plain text stays";
    EXPECT_EQ(text(board), u("kept"));
    writeRepresentationForPublications(board, {alpha}, {}, false);
    EXPECT_EQ(board.types(), QStringList{ZRPublicationPasteboardType});
}

TEST_F(PasteboardWritersTest, ReadingBackSkipsWhatIsGoneAndRefusesOutsizedData)
{
    const auto alpha = publication(u("Alpha"));
    const auto beta = publication(u("Beta"));
    ZRMemoryPasteboard board;
    EXPECT_TRUE(copiedPublications(board).isEmpty()) << "no type";
    board.declareTypes({ZRPublicationPasteboardType});
    EXPECT_TRUE(copiedPublications(board).isEmpty()) << "no data";

    writeRepresentationForPublications(board, {beta, alpha}, {}, false);
    EXPECT_EQ(uuidsOf(copiedPublications(board)), (QStringList{beta->uuid(), alpha->uuid()}));
    EXPECT_TRUE(copiedAuthors(board).isEmpty()) << "publications are not authors";
    // The board still holds the uuid of the deleted publication; reading looks the objects up
    // again and leaves out those that are gone.
    publications->deletePublication(beta);
    EXPECT_EQ(uuidsOf(copiedPublications(board)), QStringList{alpha->uuid()});
    publications->deletePublication(alpha);
    EXPECT_TRUE(copiedPublications(board).isEmpty());

    const auto gamma = publication(u("Gamma"));
    // The limit counts identifiers, not different objects: one publication repeated is enough to
    // pass it, and at exactly the limit all the repeats come back.
    QList<std::shared_ptr<ZRManagedObject>> many(maximumReadIdentifiers + 1, gamma);
    board.setContents({{ZRPublicationPasteboardType, ZRManagedObject::pasteboardRepresentationForManagedObjects(many)}});
    EXPECT_TRUE(copiedPublications(board).isEmpty()) << "too many identifiers";
    many.resize(maximumReadIdentifiers);
    board.setContents({{ZRPublicationPasteboardType, ZRManagedObject::pasteboardRepresentationForManagedObjects(many)}});
    EXPECT_EQ(copiedPublications(board).size(), maximumReadIdentifiers);

    QByteArray huge = ZRManagedObject::pasteboardRepresentationForManagedObjects({gamma});
    // The archive at the front is valid, but with maximumReadSize spaces behind it the data is
    // over the bound by the archive's own length.
    huge.append(QByteArray(maximumReadSize, ' '));
    board.setContents({{ZRPublicationPasteboardType, huge}});
    EXPECT_TRUE(copiedPublications(board).isEmpty()) << "more than the read bound";
    board.setContents({{ZRPublicationPasteboardType, QByteArray("\x01\x02 not an archive")}});
    EXPECT_TRUE(copiedPublications(board).isEmpty());
}

} // namespace
} // namespace zr::test::pasteboard
