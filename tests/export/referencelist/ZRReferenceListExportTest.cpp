/*
 * Runs the reference list and notes exporters against a test library and compares the files they
 * write. SetUp writes two styles, loads them, stores three publications and sets the library's
 * default style before the exporter wakes up. A test then picks a format number, and exportTo
 * makes an operation, performs it and hands back its error, after which contents reads the file.
 * The page template and the paper choice are plain functions, tested without the fixture. Format
 * and style are held state, so the order of steps in a test matters.
 */
#include "tests/citations/styles/StyleTestSupport.h"

#include "ZRFoundation/export/referencelist/ZRExporterNotes.h"
#include "ZRFoundation/export/referencelist/ZRExporterReferenceList.h"
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace zr::test::styles;

namespace {

// A style with a hanging indent whose entries are "<title>." in italics.
const char* listStyle = R"csl(<?xml version="1.0" encoding="utf-8"?>
<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0" class="in-text">
<info><title>List</title><id>list</id></info>
<citation><layout prefix="(" suffix=")" delimiter="; "><text variable="title"/></layout></citation>
<bibliography hanging-indent="true"><sort><key variable="title"/></sort>
<layout suffix="."><text variable="title" font-style="italic"/></layout></bibliography>
</style>
)csl";

class ReferenceListExport : public StyleLibraryFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the steps below use its folders, controller and
        // library.
        StyleLibraryFixture::SetUp();
        ZRManagedObjectsController::registerConcreteControllerClass<TestPublicationsController>(
            QStringLiteral("ZRPublicationsController"));
        writeFile(folders.custom + QStringLiteral("/list.csl"), listStyle);
        // This second style has no bibliography, which the notes test relies on when it expects a
        // citation as the heading of an entry.
        writeStyle(folders.custom + QStringLiteral("/cite.csl"),
            {QStringLiteral("cite-only"), QStringLiteral("Cite Only"), QStringLiteral("in-text"), {}, {}, false});
        // Both style files must be on disk before this call, which reads them in.
        controller->loadUserStyles();
        // The titles are stored out of alphabetical order, so a sorted export proves that the
        // style's sort key was applied. Their &, <, > and % are characters that HTML or the page
        // template could misread.
        for (const char* title : {"Gamma & Delta", "Alpha <Beta>", "Zeta 100%"})
            publications.append(storedPublication(library(), QString::fromUtf8(title)));
        exporter = ZRPlugin::create<ZRExporterReferenceList>({});
        exporter->setStylesController(controller);
        // The default style is set before awakeFromNib, which takes the exporter's selection from
        // the library. The failure test shows the link: an unknown id followed by awakeFromNib
        // gives the index -1.
        library()->setMetadataValue(QStringLiteral("list"), ZRDefaultPublicationStyleKey);
        exporter->awakeFromNib();
    }

    // Runs one export to the path and answers its error.
    ZRError exportTo(const QString& path, const ZRExportPublicationList& list)
    {
        // The format is whatever was last set on the exporter, so a test calls
        // setReferenceListFormat before this. performOperation has finished its work when it
        // returns, so the error can be read at once and a null error means success.
        const auto operation = exporter->newExportOperation(list, {}, QUrl::fromLocalFile(path), nullptr);
        operation->performOperation();
        return operation->error();
    }

    static QString contents(const QString& path)
    {
        // A file that cannot be opened reads as an empty string, so a missing export shows up as a
        // failed comparison.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QList<std::shared_ptr<ZRPublicationProtocol>> publications;
    std::shared_ptr<ZRExporterReferenceList> exporter;
};

TEST_F(ReferenceListExport, EachFormatWritesTheBibliographyInItsForm)
{
    struct FormatCase {
        qint64 format;
        const char* extension;
        QStringList present;
    };
    // The full stop stands outside the italics, since it is the layout's suffix and not part of
    // the styled title. In the plain text Alpha comes before Gamma although Gamma was stored
    // first. Format 4 has the extension doc but RTF content, hence the check for the RTF opening.
    const QList<FormatCase> cases = {
        {0, "html", {QStringLiteral("<li>\n<p><i>Alpha &lt;Beta&gt;</i>.</p>\n</li>"), QStringLiteral("<i>Zeta 100%</i>")}},
        {2, "txt", {QStringLiteral("Alpha <Beta>.\nGamma & Delta.\nZeta 100%.")}},
        {3, "rtf", {QStringLiteral("{\\fonttbl{\\f0\\fswiss Helvetica;}}"), QStringLiteral("\\plain\\f0\\fs26\\i Alpha <Beta>"),
                       QStringLiteral("\\pard\\li")}},
        {4, "doc", {QStringLiteral("{\\rtf1"), QStringLiteral("\\i Gamma & Delta")}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        exporter->setReferenceListFormat(c.format);
        EXPECT_EQ(exporter->supportedFileExtensions(), QStringList{QString::fromLatin1(c.extension)});
        const QString path = home.filePath(QStringLiteral("list.") + QLatin1String(c.extension));
        const ZRError error = exportTo(path, publications);
        ASSERT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        const QString written = contents(path);
        for (const QString& part : c.present)
            EXPECT_TRUE(written.contains(part)) << part.toStdString() << "\n" << written.toStdString();
        if (c.format == 0) {
            // Three publications give three items. A line break left at the end of the
            // bibliography would add an empty fourth one, as the page test below shows for
            // htmlListItems.
            EXPECT_EQ(written.count(QStringLiteral("<li>")), 3);
            if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
                QProcess xmllint;
                xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), path});
                ASSERT_TRUE(xmllint.waitForFinished(10000));
                // The text after << is evaluated only when the check fails. On success the
                // standard error is therefore still unread, and the next check sees whatever
                // xmllint complained about.
                EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
                EXPECT_TRUE(xmllint.readAllStandardError().isEmpty());
            }
        }
    }
}

// The non-empty lines of a text, white space normalised.
QStringList textLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (!line.simplified().isEmpty())
            lines.append(line.simplified());
    }
    return lines;
}

// The wait is up to two minutes. A program that cannot start or does not finish gives an empty
// string, which then fails the comparison with the plain text.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The plain text export is the yardstick: the two RTF based files must give the same lines once
// another program has turned them back into text.
TEST_F(ReferenceListExport, RTFAndWordDocumentReadBackAsThePlainTextByUnrtfAndLibreOffice)
{
    exporter->setReferenceListFormat(2);
    const QString plainPath = home.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(exportTo(plainPath, publications).isNull());
    const QStringList plain = textLines(contents(plainPath));
    // Without this check two empty lists could compare as equal further down.
    ASSERT_EQ(plain.size(), 3);
    exporter->setReferenceListFormat(3);
    const QString rtf = home.filePath(QStringLiteral("list.rtf"));
    ASSERT_TRUE(exportTo(rtf, publications).isNull());
    exporter->setReferenceListFormat(4);
    const QString doc = home.filePath(QStringLiteral("list.doc"));
    ASSERT_TRUE(exportTo(doc, publications).isNull());

    const bool haveUnrtf = !QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Either tool is enough to go on. The skip stands after the three exports, so their success is
    // checked even where neither tool is installed.
    if (!haveUnrtf && soffice.isEmpty())
        GTEST_SKIP() << "neither unrtf nor LibreOffice is installed";
    if (haveUnrtf) {
        for (const QString& path : {rtf, doc}) {
            QStringList lines;
            for (const QString& line : textLines(runTool(QStringLiteral("unrtf"), {QStringLiteral("--text"), path}))) {
                // unrtf's own header lines.
                if (!line.startsWith(QLatin1String("###")) && !line.startsWith(QLatin1String("-----")))
                    lines.append(line);
            }
            EXPECT_EQ(lines, plain) << path.toStdString();
        }
    }
    if (!soffice.isEmpty()) {
        const QString out = home.filePath(QStringLiteral("converted"));
        // LibreOffice wants its profile folder as a file URL. One inside the test home keeps the
        // run apart from the user's own profile and settings.
        const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("lo-profile"))).toString();
        for (const QString& path : {rtf, doc}) {
            // The filter name fixes the output to UTF-8, which is how contents decodes it. Both
            // inputs have the base name list and so convert to the same list.txt, which is why the
            // result is read before the next round replaces it.
            runTool(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), out, path});
            EXPECT_EQ(textLines(contents(out + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".txt"))), plain)
                << path.toStdString();
        }
        // An ODT file is a zip archive whose paragraph styles can be read as XML, so the indent
        // can be checked there, which plain text would not show.
        runTool(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
            QStringLiteral("--convert-to"), QStringLiteral("odt"), QStringLiteral("--outdir"), out, rtf});
        const QString content = runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), out + QStringLiteral("/list.odt"),
            QStringLiteral("content.xml")});
        // The hanging indent: paragraphs indented on the left with a first
        // line pulled back by as much.
        const QRegularExpression hanging(QStringLiteral("fo:margin-left=\"([0-9.]+)in\"[^>]*fo:text-indent=\"-([0-9.]+)in\""));
        // The pattern does not cross a closing bracket, so both values come from one tag. A left
        // margin of 0.5in with a text indent of -0.5in captures 0.5 twice; the minus sign stays
        // outside the group so that the two strings can be compared directly.
        const auto match = hanging.match(content);
        ASSERT_TRUE(match.hasMatch()) << content.left(2000).toStdString();
        EXPECT_EQ(match.captured(1), match.captured(2));
    }
}

TEST_F(ReferenceListExport, FailuresAreReportedAndLeaveNoFile)
{
    const QString path = home.filePath(QStringLiteral("out.pdf"));
    // An empty list is no error: the operation succeeds without creating a file.
    EXPECT_TRUE(exportTo(home.filePath(QStringLiteral("none.txt")), {}).isNull());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("none.txt")))) << "nothing to export, nothing written";

    exporter->setReferenceListFormat(1);
    // Tests run without a graphical application: there is no way to lay the
    // page out, which is reported instead of a success without a file.
    EXPECT_EQ(exportTo(path, publications).code(), -501);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The formats in use run from 0 to 4. For 9 the exporter offers five extensions instead of
    // one, and the export itself ends in error 1101.
    exporter->setReferenceListFormat(9);
    EXPECT_EQ(exporter->supportedFileExtensions().size(), 5);
    EXPECT_EQ(exportTo(home.filePath(QStringLiteral("x.txt")), publications).code(), 1101);
    exporter->setReferenceListFormat(2);
    EXPECT_EQ(exportTo(home.filePath(QStringLiteral("missing-folder/x.txt")), publications).code(), 1101);

    // No style has this id, so waking the exporter again leaves nothing selected. Format 2 is
    // still set and the target folder exists, which leaves the missing style as the cause of 1100.
    library()->setMetadataValue(QStringLiteral("not-a-style"), ZRDefaultPublicationStyleKey);
    exporter->awakeFromNib();
    EXPECT_EQ(exporter->selectedStyleIndex(), -1);
    const ZRError none = exportTo(home.filePath(QStringLiteral("x.txt")), publications);
    EXPECT_EQ(none.code(), 1100);
    EXPECT_EQ(none.localizedDescription(), QStringLiteral("No publication style selected."));
}

TEST_F(ReferenceListExport, ChoosingAStyleMakesItTheLibrarysDefault)
{
    style(QStringLiteral("cite-only"))->setValue(true, QStringLiteral("flagged"));
    style(QStringLiteral("cite-only"))->save();
    exporter->awakeFromNib();
    const QList<ZRStyleMenuItem> items = exporter->styleItems();
    ASSERT_EQ(items.size(), 2);
    // An item carries its style's id as the represented object, and its on flag marks the
    // library's current default, here the style set in SetUp.
    EXPECT_EQ(items.at(1).representedObject, QStringLiteral("list"));
    EXPECT_TRUE(items.at(1).on);
    // The index counts within styleItems, so 0 is the item before list. The choice goes straight
    // to the library's metadata, and the controller's default style follows it.
    exporter->selectStyleItem(0);
    EXPECT_EQ(library()->metadataValueForKey(ZRDefaultPublicationStyleKey), QStringLiteral("cite-only"));
    EXPECT_EQ(controller->defaultPublicationStyle()->stylesheet_id(), QStringLiteral("cite-only"));
    // The items are fetched again, because the list taken above is a snapshot from before the
    // choice.
    EXPECT_FALSE(exporter->styleItems().at(1).on);
}

TEST_F(ReferenceListExport, TheScopeFollowsTheSharedSettingUnlessACollectionIsNamed)
{
    // The scope setting is static and so shared by the exporters; this one picks it up in
    // awakeFromNib.
    ZRExporter::setExportScope(ZRExportScopeEntireLibrary);
    exporter->awakeFromNib();
    EXPECT_EQ(exporter->scope(), ZRExportScopeEntireLibrary);
    // A publication object stands in for the collection here, since the check is just that having
    // one set overrides the shared scope. resetPlugin drops it, and the shared scope applies
    // again.
    exporter->setCollection(ZRManagedObject::newObject<ZRPublication>());
    EXPECT_EQ(exporter->scope(), ZRExportScopeSelectedCollections);
    exporter->resetPlugin();
    EXPECT_FALSE(exporter->collection());
    EXPECT_EQ(exporter->scope(), ZRExportScopeEntireLibrary);
}

TEST(ReferenceListPage, TheTemplatesOnePlaceholderTakesTheItemsAndOtherPercentSignsStay)
{
    struct TemplateCase {
        const char* label;
        QString templateText;
        QString page;
    };
    // In the second case 100% and %d stay as they are, %% becomes a single % and %@ takes the
    // items. A null template gives the items alone.
    const QList<TemplateCase> cases = {
        {"placeholder", QStringLiteral("<ol>%@</ol>"), QStringLiteral("<ol>ITEMS</ol>")},
        {"percent signs", QStringLiteral("<p style=\"width:100%\">%d %%</p>%@"), QStringLiteral("<p style=\"width:100%\">%d %</p>ITEMS")},
        {"no template", QString(), QStringLiteral("ITEMS")},
        {"items that look like placeholders", QStringLiteral("%@ end"), QStringLiteral("ITEMS end")},
    };
    for (const TemplateCase& c : cases)
        EXPECT_EQ(zr::referencelist::fillTemplate(c.templateText, QStringLiteral("ITEMS")), c.page) << c.label;
    // The items hold both special sequences and come out untouched, so the inserted text must not
    // be scanned again.
    EXPECT_EQ(zr::referencelist::fillTemplate(QStringLiteral("%@"), QStringLiteral("%@ %%")), QStringLiteral("%@ %%"))
        << "the items are never read as a template";

    ZRMutableStyledString text;
    // Splitting at the two line breaks gives One, Two and an empty string, hence three items.
    text.appendString(QStringLiteral("One\nTwo\n"));
    EXPECT_EQ(zr::referencelist::htmlListItems(text).count(QStringLiteral("<li>")), 3) << "a trailing line break makes an empty item";
}

TEST(ReferenceListPage, PaperFollowsTheLocale)
{
    EXPECT_EQ(zr::referencelist::paperForLocale(QLocale(QLocale::English, QLocale::UnitedStates)), QPageSize::Letter);
    EXPECT_EQ(zr::referencelist::paperForLocale(QLocale(QLocale::German, QLocale::Germany)), QPageSize::A4);
}

using NotesExport = ReferenceListExport;

// The alias lets these tests run as a suite of their own name on the same fixture, with its styles
// and its three publications.
TEST_F(NotesExport, EachPublicationGetsItsReferenceAndItsNotesOrTheNoNotesLine)
{
    const auto notesExporter = ZRPlugin::create<ZRExporterNotes>({});
    notesExporter->setStylesController(controller);
    EXPECT_TRUE(notesExporter->skipUnannotatedPublications()) << "on from the first making";
    const auto annotated = storedPublication(library(), QStringLiteral("Noted"), QStringLiteral("Read twice"));
    // Index 1 is Alpha <Beta>, stored without notes. The list holds protocol pointers, so it is
    // cast to the publication class.
    const auto bare = std::dynamic_pointer_cast<ZRPublication>(publications.at(1));
    // The predicate answers true for a publication to keep. With skipping turned off there is no
    // predicate at all, which callers must test for before calling it.
    const auto keep = notesExporter->filterPredicate();
    ASSERT_TRUE(keep);
    EXPECT_TRUE(keep(*annotated));
    EXPECT_FALSE(keep(*bare));
    notesExporter->setSkipUnannotatedPublications(false);
    EXPECT_FALSE(notesExporter->filterPredicate());

    const QString path = home.filePath(QStringLiteral("notes.txt"));
    notesExporter->setNotesFormat(2);
    // The cast gives access to styledNotesForPublications, used further down, which the notes
    // operation has.
    auto operation = std::static_pointer_cast<ZRExportOperationNotes>(
        notesExporter->newExportOperation({annotated, bare}, {}, QUrl::fromLocalFile(path), nullptr));
    operation->performOperation();
    ASSERT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    // An entry is its reference, a blank line, the notes and two line breaks. Three more line
    // breaks separate it from the next entry, which makes the five after Read twice; the last
    // entry ends with its own two.
    EXPECT_EQ(contents(path), QStringLiteral("Noted.\n\nRead twice\n\n\n\n\nAlpha <Beta>.\n\nNo notes available for this publication\n\n"));

    const ZRMutableStyledString document = operation->styledNotesForPublications({annotated, bare});
    const QString html = ZRExportOperationNotes::htmlFromNotes(document);
    EXPECT_FALSE(html.contains(QStringLiteral("</br>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<i>No notes available for this publication</i><br/>")));

    // The style is changed before the next operation is made. The full stop after Noted then
    // disappears, as it came from the bibliography layout of the list style.
    library()->setMetadataValue(QStringLiteral("cite-only"), ZRDefaultPublicationStyleKey);
    notesExporter->setNotesFormat(5);
    EXPECT_EQ(notesExporter->supportedFileExtensions().size(), 4);
    operation = std::static_pointer_cast<ZRExportOperationNotes>(
        notesExporter->newExportOperation({annotated}, {}, QUrl::fromLocalFile(path), nullptr));
    operation->performOperation();
    EXPECT_EQ(operation->error().code(), 1101);
    // The styled text can still be built from an operation whose export failed over its format.
    EXPECT_EQ(operation->styledNotesForPublications({annotated}).string(), QStringLiteral("Noted\n\nRead twice\n\n"))
        << "a style without bibliography heads each entry with its citation";
}

} // namespace
