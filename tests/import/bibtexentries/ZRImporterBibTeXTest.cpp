/*
 * Runs the BibTeX importer on whole files and strings, from recognising the text to the temporary
 * publications and linked PDF records. Files are written into the test home and imported through
 * the shared helpers; errors are then read from the importer, whose list describes the latest
 * import. Link cases skip the file and run the import operation on a single entry. Preambles and
 * the keyword option are kept in the library, so their tests follow the stored value over several
 * imports, and the preamble test also exports and reads the result back.
 */
#include "ZRFoundation/export/bibtex/ZRBibTeXPreamble.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/export/bibtex/BibTeXExportTestSupport.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/model/files/FileRecordTestSupport.h"

#include <QUrl>

namespace {

using namespace zr::test::importing;

class BibTeXImporterTest : public ImportFixture {
protected:
    std::shared_ptr<ZRImporterBibTeX> bibtex() const
    {
        // Looked up anew at each call, yet the tests rely on getting the same importer: they set a
        // check box in one call and act on it in the next, and read the errors of an import that
        // has already ended.
        return importer<ZRImporterBibTeX>(ZRImporterBibTeX::importerIdentifier);
    }

    // Only builds the path and creates nothing, which lets tests name files that are not there.
    QString homePath(const QString& name) const { return QDir(zr::test::testHomePath()).filePath(name); }

    // The publication and file record one entry gives.
    std::pair<std::shared_ptr<ZRPublication>, std::shared_ptr<ZRPDF>> importedEntry(const QVariantMap& entry)
    {
        // The operation is run directly with an empty observer, so no controller or file parsing
        // takes part. The importer is still handed over, as the operation needs it.
        const auto operation
            = std::make_shared<ZRImportOperationBibTeX>(entry, bibtex(), std::weak_ptr<ZROperationObserver>());
        operation->start();
        // Read straight after the start, so the operation must have done its work by then. The
        // file record is null if no link of the entry led to a file.
        return {operation->publication(), operation->pdf()};
    }
};

TEST_F(BibTeXImporterTest, DescribesItselfAndClaimsTextsBeginningWithAnEntryOrComment)
{
    EXPECT_EQ(bibtex()->name(), QStringLiteral("BibTeX Library"));
    EXPECT_TRUE(bibtex()->canHandleFileWithExtension(QStringLiteral("BIB")));
    EXPECT_TRUE(bibtex()->canHandleFileWithExtension(QStringLiteral("bibtex")));
    EXPECT_TRUE(bibtex()->canHandleFileWithMimeType(QStringLiteral("applicaton/x-bibtex")));
    struct Case {
        const char* text;
        bool claimed;
    };
    // Blanks and line breaks before the first "@" are skipped. A text beginning with two percent
    // signs is claimed, but one with a single percent sign is not, even with an entry on the next
    // line.
    const Case cases[] = {
        {"  \n@article{a, title={T}}", true},
        {"%% written by hand\n@book{b,}", true},
        {"% one percent\n@book{b,}", false},
        {"TY  - JOUR\n", false},
        {"", false},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(bibtex()->canHandleString(QString::fromLatin1(entry.text)), entry.claimed) << entry.text;
}

TEST_F(BibTeXImporterTest, TheGoodEntriesOfAPartlyDamagedFileAreImported)
{
    // The second entry has no citation key and is the damaged one. It stands between the good
    // ones, so the test shows that reading goes on after it and not just that it worked before.
    const QByteArray text = "@article{one, title={First}, author={Berg, Jan}, journal={J. Ex.}, year=2001}\n"
                            "@book{, title={No key}}\n"
                            "@misc{three, title={Third}}\n";
    const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("three.bib"), text));
    ASSERT_EQ(publications.size(), 2);
    EXPECT_EQ(publications.at(0)->title(), QStringLiteral("First"));
    EXPECT_EQ(publications.at(0)->citekey(), QStringLiteral("one"));
    EXPECT_EQ(publications.at(0)->type(), 400);
    EXPECT_EQ(publications.at(1)->title(), QStringLiteral("Third"));
    EXPECT_EQ(publications.at(1)->type(), 700);
    // Imported publications are still temporary at this point, and each gets the same quality
    // value.
    for (const auto& publication : publications) {
        EXPECT_TRUE(publication->temporary());
        EXPECT_EQ(publication->quality(), 75);
    }
}

TEST_F(BibTeXImporterTest, FilesThatCannotBeReadOrParsedAreErrorsAndEmptyOnesAreNothing)
{
    // Two kinds of failure are told apart by code: 1001 for a file that can't be read, -500 for
    // text in which no entry could be parsed. The cases run one after another on the same
    // importer, so each also shows that the errors of the one before are gone.
    const auto observer = std::make_shared<RecordingObserver>();
    EXPECT_TRUE(controller->importedPublicationsFromFileURLs(
                              {QUrl::fromLocalFile(homePath(QStringLiteral("gone.bib")))}, bibtex(), observer)
                    .isEmpty());
    ASSERT_EQ(bibtex()->lastErrors().size(), 1);
    EXPECT_EQ(bibtex()->lastErrors().first().code(), 1001);
    EXPECT_EQ(bibtex()->lastErrors().first().localizedDescription(),
        QStringLiteral("Tomely could not parse the selected BibTeX file."));
    EXPECT_EQ(bibtex()->lastErrors().first().domain(), QStringLiteral("ZRImporterBibTeX"));
    // The user is told why: the file is not there.
    EXPECT_TRUE(bibtex()->lastErrors().first().localizedFailureReason().contains(QStringLiteral("gone.bib")));
    EXPECT_TRUE(bibtex()->lastErrors().first().localizedFailureReason().contains(QStringLiteral("could not be opened")));

    EXPECT_TRUE(importFile(bibtex(), writeHomeFile(QStringLiteral("empty.bib"), QByteArray())).isEmpty());
    // An empty file is no error. The list held the 1001 error just before, so finding it empty
    // proves that an import clears it.
    EXPECT_TRUE(bibtex()->lastErrors().isEmpty());

    EXPECT_TRUE(importFile(bibtex(), writeHomeFile(QStringLiteral("bad.bib"), "@book{, title={No key}}\n")).isEmpty());
    ASSERT_EQ(bibtex()->lastErrors().size(), 1);
    EXPECT_EQ(bibtex()->lastErrors().first().code(), -500);
    EXPECT_EQ(bibtex()->lastErrors().first().localizedDescription(), QStringLiteral("Error parsing BibTeX records."));

    // No importer is named here: the controller has to choose one from the text, and the error
    // must still be found at the BibTeX importer.
    EXPECT_TRUE(controller->importedPublicationsFromString(QStringLiteral("@book{, title={No key}}"), nullptr).isEmpty());
    ASSERT_EQ(bibtex()->lastErrors().size(), 1);
    EXPECT_EQ(bibtex()->lastErrors().first().code(), -500);

    // Valid BibTeX without an entry: nothing imported, no error.
    EXPECT_FALSE(bibtex()->importString(QStringLiteral("@string{me = {Jan}}"), nullptr));
    // The string definition is valid and gives no publication, so the import reports false while
    // the error list, filled by the step before, is empty.
    EXPECT_TRUE(bibtex()->lastErrors().isEmpty());
}

// A file in a single-byte Western encoding that is ASCII but for one letter,
// too little for the charset detector to be sure of.
TEST_F(BibTeXImporterTest, AnAlmostASCIIFileInLatin1OrWindows1252IsRead)
{
    // Twenty-four plain ASCII entries come before the one with a special letter, so that a single
    // byte among many has to decide the encoding.
    QByteArray text;
    for (int i = 0; i < 24; ++i)
        text += "@book{entry" + QByteArray::number(i) + ", title = {Plain title " + QByteArray::number(i)
            + "}, author = {Berg, Jan}, year = 1999}\n";
    // Byte DF is ß in Latin-1 and not valid UTF-8 when followed by an "e". The literal is split
    // after it because the hex escape would otherwise take in the "e" as another digit.
    text += "@book{strasse, title = {Stra\xDF" "e}, year = 2000}\n";
    const auto latin1 = importFile(bibtex(), writeHomeFile(QStringLiteral("latin1.bib"), text));
    ASSERT_EQ(latin1.size(), 25);
    EXPECT_EQ(latin1.last()->title(), QStringLiteral("Stra\u00DFe"));
    EXPECT_TRUE(bibtex()->lastErrors().isEmpty());

    // Bytes 93 and 94 are control characters in Latin-1 but curly quotes in Windows-1252, so only
    // the second encoding gives the expected title. The ß entry is still in the text, which makes
    // 26 entries in all.
    text += "@book{quoted, title = {\x93Quoted\x94}, year = 2001}\n";
    const auto windows = importFile(bibtex(), writeHomeFile(QStringLiteral("windows.bib"), text));
    ASSERT_EQ(windows.size(), 26);
    EXPECT_EQ(windows.last()->title(), QStringLiteral("\u201CQuoted\u201D"));
}

TEST_F(BibTeXImporterTest, BracedNamesStayWholeAndCommandsKeepTheirArguments)
{
    const QByteArray text = "@book{names,\n"
                            "  title = {The \\pkg{SYSDEP} package, {\\TeX}book and ``more''},\n"
                            "  author = {Ignacio {Llopis Tortosa} and {TUG Working Group on a {\\TeX} Directory Structure}"
                            " and {Mackenzie and Harris} and James R. {Celoni, S.J.} and Knuth, Donald~E.}}\n";
    const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("names.bib"), text));
    ASSERT_EQ(publications.size(), 1);
    // \pkg keeps its argument in braces, while {\TeX} loses them and gets an empty pair, so that
    // the command does not run into "book". The TeX quotes become curly ones.
    EXPECT_EQ(publications.first()->title(), QStringLiteral("The \\pkg{SYSDEP} package, \\TeX{}book and \u201Cmore\u201D"));
    // The "and" and the comma inside braces don't separate names: "{Mackenzie and Harris}" is one
    // name and "{Celoni, S.J.}" one last name. Names that are braced as a whole have no first
    // name, hence the texts ending in a comma and a blank. The "~" in "Donald~E." separates like a
    // blank.
    EXPECT_EQ(peopleTexts(*publications.first()),
        (QStringList{QStringLiteral("Llopis Tortosa, Ignacio"),
            QStringLiteral("TUG Working Group on a \\TeX{} Directory Structure, "),
            QStringLiteral("Mackenzie and Harris, "), QStringLiteral("Celoni, S.J., James"),
            QStringLiteral("Knuth, Donald")}));
    // Only the names in braces as a whole are marked as institutions. "Ignacio {Llopis Tortosa}"
    // has a first name outside the braces and remains a person.
    QStringList institutions;
    for (const QVariant& name : publications.first()->temporaryAuthorArrayForType(0)) {
        if (name.toMap().value(QStringLiteral("institutional")).toBool())
            institutions.append(name.toMap().value(QStringLiteral("lastName")).toString());
    }
    EXPECT_EQ(institutions,
        (QStringList{QStringLiteral("TUG Working Group on a \\TeX{} Directory Structure"),
            QStringLiteral("Mackenzie and Harris")}));
}

TEST_F(BibTeXImporterTest, AnEntryTakesItsContainerFromItsCrossReference)
{
    // The paper stands before the proceedings it refers to, so references have to be resolved
    // after all entries are read.
    const QByteArray text = "@inproceedings{paper, title = {A Paper}, author = {Berg, Jan}, pages = {1--10},"
                            " crossref = {proc}}\n"
                            "@proceedings{proc, title = {Proceedings of Things}, booktitle = {Proceedings of Things},"
                            " editor = {Miller, Ann}, year = 1998}\n";
    const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("crossref.bib"), text));
    ASSERT_EQ(publications.size(), 2);
    const auto& paper = publications.first();
    EXPECT_EQ(paper->title(), QStringLiteral("A Paper"));
    EXPECT_EQ(paper->year(), QStringLiteral("1998"));
    EXPECT_EQ(paper->startpage(), QStringLiteral("1"));
    // The editor comes from the proceedings and keeps that role, so the paper does not gain a
    // second author.
    EXPECT_EQ(peopleTexts(*paper), (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Miller, Ann, editor")}));
    EXPECT_EQ(paper->tempBundleDict().value(QStringLiteral("booktitle")).toString(),
        QStringLiteral("Proceedings of Things"));
}

// An entry of very many fields between others: of a hundred and fifty it is
// imported whole; of more than the parser reads it is named in the error the
// user is shown, and the six others are imported all the same.
TEST_F(BibTeXImporterTest, AWideEntryNeitherHidesItsNeighboursNorGoesUnreported)
{
    // The number of generated fields, to which the title is added, and the publications expected
    // out of the seven entries in the file.
    struct Case {
        int fields;
        qsizetype imported;
    };
    for (const Case c : {Case{150, 7}, Case{10'001, 6}}) {
        SCOPED_TRACE(c.fields);
        QByteArray text;
        for (int i = 1; i <= 3; ++i)
            text += "@misc{before" + QByteArray::number(i) + ", title = {Before " + QByteArray::number(i) + "}}\n";
        text += "@misc{wide, title = {Wide}";
        // Each field starts a new line, so the wide entry covers thousands of lines in the second
        // case. The reader must find its end to go on with the entries after it.
        for (int i = 0; i < c.fields; ++i)
            text += ",\n f" + QByteArray::number(i) + " = {v}";
        text += "}\n";
        for (int i = 1; i <= 3; ++i)
            text += "@misc{after" + QByteArray::number(i) + ", title = {After " + QByteArray::number(i) + "}}\n";
        const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("wide.bib"), text));
        QStringList keys;
        for (const auto& publication : publications)
            keys.append(publication->citekey());
        QStringList expected{QStringLiteral("before1"), QStringLiteral("before2"), QStringLiteral("before3")};
        if (c.imported == 7)
            expected.append(QStringLiteral("wide"));
        expected += QStringList{QStringLiteral("after1"), QStringLiteral("after2"), QStringLiteral("after3")};
        // Keys are compared in order, so an entry that is lost, doubled or moved shows by name.
        EXPECT_EQ(keys, expected);
        if (c.imported == 7) {
            EXPECT_TRUE(bibtex()->lastErrors().isEmpty());
            continue;
        }
        ASSERT_EQ(bibtex()->lastErrors().size(), 1);
        const ZRError error = bibtex()->lastErrors().first();
        EXPECT_EQ(error.code(), -500);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error parsing BibTeX records."));
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Line 4: Unable to read the entry wide (skipped entry)"));
    }
}

TEST_F(BibTeXImporterTest, DirectoryCommentsAreNoPublications)
{
    // The comment comes first and looks like an entry by its "@"; it must neither count as a
    // publication nor keep the article after it from being read.
    const QString text = QStringLiteral("@comment{BibDesk pdfDirectory: /tmp}\n"
                                        "@article{m, title={\u00DCber die Gr\u00F6\u00DFe}, author={M\u00FCller, J\u00FCrgen}}\n");
    const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("umlauts.bib"), text.toUtf8()));
    ASSERT_EQ(publications.size(), 1);
    EXPECT_EQ(publications.first()->title(), QStringLiteral("\u00DCber die Gr\u00F6\u00DFe"));
}

TEST_F(BibTeXImporterTest, PreamblesAreKeptOnceAndBeginTheLibrarysExports)
{
    // The preamble is made of two quoted strings joined by "#". The blank at the end of the first
    // is part of its text and is the only thing between the two commands in the expected result.
    const QString first = QStringLiteral(
        "@preamble{ \"\\newcommand{\\noopsort}[1]{} \" # \"\\newcommand{\\printfirst}[2]{#1}\" }\n"
        "@article{a, title={Alpha}, author={Doe, Jane}, year=1990}\n"
        "@article{b, title={Beta}, author={Roe, Rick}, year=1991}\n");
    const QString firstPreamble = QStringLiteral("\\newcommand{\\noopsort}[1]{} \\newcommand{\\printfirst}[2]{#1}");
    const auto publications = importFile(bibtex(), writeHomeFile(QStringLiteral("first.bib"), first.toUtf8()));
    ASSERT_EQ(publications.size(), 2);
    ZRLibraryMetadataStore& store = *ZRLibraryStoreCoordinator::defaultCoordinator();
    EXPECT_EQ(ZRBibTeXPreamble::keptPreamble(store), firstPreamble);

    // The same file again adds nothing; another file's preamble follows.
    importFile(bibtex(), writeHomeFile(QStringLiteral("again.bib"), first.toUtf8()));
    importFile(bibtex(), writeHomeFile(QStringLiteral("second.bib"),
                             QByteArrayLiteral("@PREAMBLE{{\\def\\a{\"quoted\"}}}\n@book{c, title={Gamma}}\n")));
    // Preambles are joined by a line break in the order they were first met. The second file
    // writes the command in capitals and its value in braces, and only the outer pair is taken
    // off, so the quotes within stay.
    const QString both = firstPreamble + QStringLiteral("\n\\def\\a{\"quoted\"}");
    EXPECT_EQ(ZRBibTeXPreamble::keptPreamble(store), both);

    // An export of the library begins with them, and reads back as the same text.
    const auto settings = std::make_shared<zr::test::bibtex::Settings>();
    // An export without collections and with an empty address: the text is taken from the
    // operation's result and not from a file.
    auto operation = std::make_shared<ZRExportOperationBibTeX>(ZRExportPublicationList(publications.begin(), publications.end()),
        ZRExportCollectionList{}, QUrl(), settings, std::weak_ptr<ZROperationObserver>());
    operation->performOperation();
    const QString exported = operation->result().toString();
    // Both kept texts are written as one preamble before the first entry. Its value stands in
    // braces, within which the double quotes of the second text need no escape.
    EXPECT_TRUE(exported.contains(QStringLiteral("\n\n@preamble{{") + both + QStringLiteral("}}\n\n@article{"))) << exported.toStdString();
    ZRError error;
    const QList<QVariantMap> items = BDSKBibTeXParser::itemsFromString(exported, &error);
    ASSERT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    // The preamble counts as an item of its own, followed by the two articles. The size is
    // asserted first because the next check reads the first item.
    ASSERT_GE(items.size(), 3);
    // The line break between the two texts is read back as a blank, so the expected text is
    // simplified as well.
    EXPECT_EQ(items.first().value(QStringLiteral("preamble")).toString(), both.simplified());
    // Importing the export into the library keeps nothing new.
    importFile(bibtex(), writeHomeFile(QStringLiteral("exported.bib"), exported.toUtf8()));
    // The file read last holds both preambles as one text, with other white space than the kept
    // one, and still nothing may be added. Otherwise each round of export and import would make
    // the preamble longer.
    EXPECT_EQ(ZRBibTeXPreamble::keptPreamble(store), both);

    // A preamble that would pass the limit is not kept; the others stay.
    EXPECT_FALSE(ZRBibTeXPreamble::keepPreambles(store, {QString(ZRBibTeXPreamble::maximumLength, u'x')}));
    EXPECT_EQ(ZRBibTeXPreamble::keptPreamble(store), both);
}

TEST_F(BibTeXImporterTest, TheFirstLinkThatGivesAPathIsUsedAndMarkedAsNamedByTheRecord)
{
    const QString localPDF = homePath(QStringLiteral("local paper.pdf"));
    const QString mendeleyPDF = homePath(QStringLiteral("mendeley.pdf"));
    ASSERT_TRUE(zr::test::files::writePDF(localPDF, 2));
    ASSERT_TRUE(zr::test::files::writePDF(mendeleyPDF, 1));
    // Only the slashes are left unescaped, so the blank in "local paper.pdf" is written as %20 and
    // has to be decoded to find the file.
    const QString localURL = QStringLiteral("file://localhost") + QString(QUrl::toPercentEncoding(localPDF, "/"));
    // The link has the form of a path and a type between colons, with the path's leading slash
    // left out: "/home/a.pdf" would be written ":home/a.pdf:pdf". The importer has to put the
    // slash back.
    const QString mendeleyLink = u':' + mendeleyPDF.mid(1) + QStringLiteral(":pdf");

    struct Case {
        QVariantMap entry;
        QString expected;
    };
    // The fields are tried in turn until one gives a path. A damaged "bdsk-file-1" gives none, so
    // "file" is used. A "local-url" naming a missing file does give a path, so the search ends
    // there and the entry has no file, although "file" names an existing one. From the sentelink
    // value the part after the comma is cut off.
    const Case cases[] = {
        {{{"entrytype", "misc"}, {"local-url", localURL}, {"file", mendeleyLink}}, localPDF},
        {{{"entrytype", "misc"}, {"bdsk-file-1", "damaged"}, {"file", mendeleyLink}}, mendeleyPDF},
        {{{"entrytype", "misc"}, {"sentelink", QStringLiteral("file://localhost") + mendeleyPDF + QStringLiteral(",x")}}, mendeleyPDF},
        {{{"entrytype", "misc"}, {"file", QStringLiteral(":nowhere/none.pdf:pdf")}}, QString()},
        {{{"entrytype", "misc"}, {"local-url", homePath(QStringLiteral("missing.pdf"))}, {"file", mendeleyLink}},
            QString()},
    };
    for (const Case& entry : cases) {
        const auto [publication, file] = importedEntry(entry.entry);
        // The entry must be imported even when its link leads nowhere; a missing file costs the
        // record, not the publication.
        ASSERT_TRUE(publication);
        EXPECT_EQ(file ? file->original_path() : QString(), entry.expected) << entry.entry.keys().join(u' ').toStdString();
    }

    const auto [publication, file] = importedEntry({{"entrytype", "misc"}, {"local-url", localURL}});
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->temporary());
    // The caption is the decoded file name, and the page count is the 2 asked for when the PDF was
    // written, so the file has really been opened.
    EXPECT_EQ(file->caption(), QStringLiteral("local paper.pdf"));
    EXPECT_EQ(file->pages(), 2);
    EXPECT_TRUE(file->is_primary());
    EXPECT_TRUE(file->needs_ocr());
    EXPECT_EQ(file->mime_type(), QStringLiteral("application/pdf"));
    EXPECT_FALSE(file->md5().isEmpty());
    EXPECT_TRUE(file->extensiblePropertyForKey(ZRPDFLinkedFromRecordKey).toBool());
}

TEST_F(BibTeXImporterTest, TheKeywordOptionAsksOnceAndMarksKeywordsAsTags)
{
    QStringList asked;
    bool answer = false;
    // The presenter stands in for the alert and notes each question. It holds the answer by
    // reference, so changing the variable later changes the reply without setting a new presenter.
    ZRImporter::setKeywordAlertPresenter(
        [&](const QString& message, const QString&, const QString& defaultButton, const QString& alternateButton) {
            asked.append(message + u'|' + defaultButton + u'|' + alternateButton);
            return answer;
        });
    const QString key = ZRImporterBibTeX::importKeywordsKey;
    const QString entry = QStringLiteral("@misc{k, keywords={alpha, beta}}");
    // Imports the same entry again at each call, so that it reflects the option as it is stored at
    // that moment.
    auto imported = [&] { return controller->importedPublicationsFromString(entry, nullptr).first(); };

    // The box is set first and the toggle then acts on its new state, as a click would do. On a
    // refusal the box is switched back and nothing is written, so the stored value stays null.
    bibtex()->setImportKeywordsCheckBoxState(true);
    bibtex()->toggleImportKeywords();
    EXPECT_FALSE(bibtex()->importKeywordsCheckBoxState());
    EXPECT_TRUE(library()->metadataValueForKey(key).isNull());
    EXPECT_EQ(asked,
        QStringList{QStringLiteral("Are you sure you wish to import BibTeX keywords?|Import|Don't Import")});
    EXPECT_FALSE(imported()->tempPropertyDict().contains(ZRTreatKeywordsAsTagsKey));

    answer = true;
    bibtex()->setImportKeywordsCheckBoxState(true);
    bibtex()->toggleImportKeywords();
    EXPECT_TRUE(library()->metadataBoolValueForKey(key));
    EXPECT_TRUE(imported()->tempPropertyDict().value(ZRTreatKeywordsAsTagsKey).toBool());

    bibtex()->setImportKeywordsCheckBoxState(false);
    bibtex()->toggleImportKeywords();
    // Two questions for two attempts to switch the option on; switching it off asks nothing.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(library()->metadataBoolValueForKey(key));
    // Switching off stores false and does not remove the value, so it can be told from an option
    // that was never set, which is null as after the refusal above.
    EXPECT_FALSE(library()->metadataValueForKey(key).isNull());
}

} // namespace
