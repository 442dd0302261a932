// The PDF form of reference lists, checked with poppler-utils: pdftotext gives
// back the plain text's lines, and pdfinfo the paper of the locale. It needs a
// graphical application (the offscreen platform), which the shared test main
// does not make, so it is a program of its own.
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A program that cannot start, or still runs after 30 seconds, gives a null string, so the check
// made on the output fails instead of the test hanging.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// simplified() trims a line and turns inner runs of white space into one space. A form feed counts
// as white space, so the one pdftotext puts at a page's end makes no line of its own.
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            lines.append(simplified);
    }
    return lines;
}

class ReferenceListPDF : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            GTEST_SKIP() << "poppler-utils is not installed";
        ASSERT_TRUE(folder.isValid());
    }
    // The default locale belongs to the whole process, so what the paper cases set is put back
    // here, also after a failed assertion.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QTemporaryDir folder;
};

TEST_F(ReferenceListPDF, ThePDFHoldsThePlainTextsLinesOnTheLocalesPaper)
{
    // Three entries, split by two line breaks. They carry markup characters, a percent sign and
    // letters beyond ASCII, which must come through the HTML template and the PDF unchanged.
    ZRMutableStyledString bibliography;
    bibliography.appendString(QStringLiteral("Berg, J. van (2007). "));
    bibliography.appendString(QStringLiteral("Grazing by Daphnia in lakes"), {ZRItalicStyleName});
    bibliography.appendString(QStringLiteral(". Lake Press.\nÅström, K. & Müller, G. (2019). Ice <and> water, 3–17.\n"
                                             "World Health Organization. (2020). Report 100%."));
    struct PaperCase {
        QLocale locale;
        const char* paper;
    };
    for (const PaperCase& c : {PaperCase{QLocale(QLocale::English, QLocale::UnitedStates), "(letter)"},
             PaperCase{QLocale(QLocale::German, QLocale::Germany), "(A4)"}}) {
        SCOPED_TRACE(c.paper);
        // writePDFFromHTML takes no locale, so the default one has to be set before the call.
        QLocale::setDefault(c.locale);
        const QString path = folder.filePath(QStringLiteral("list-%1.pdf").arg(c.locale.name()));
        const QString page = zr::referencelist::fillTemplate(
            zr::referencelist::htmlTemplateString(), zr::referencelist::htmlListItems(bibliography));
        ZRError error;
        ASSERT_TRUE(zr::referencelist::writePDFFromHTML(page, path, QMarginsF(10, 10, 40, 10), &error))
            << error.debugDescription().toStdString();
        // The dash sends the text to standard output. An entry that wrapped in the PDF would come
        // back as two lines, so the entries must stay short enough for one printed line.
        EXPECT_EQ(nonEmptyLines(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})),
            nonEmptyLines(bibliography.string()));
        EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {path}).contains(QLatin1String(c.paper)));
    }
}

TEST_F(ReferenceListPDF, AFailedWriteLeavesNoFile)
{
    const QString path = folder.filePath(QStringLiteral("missing/list.pdf"));
    ZRError error;
    EXPECT_FALSE(zr::referencelist::writePDFFromHTML(QStringLiteral("<p>x</p>"), path, {}, &error));
    EXPECT_EQ(error.code(), 1101);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The listing would also show a file of another name, such as a temporary one, left in the
    // parent folder.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Qt chooses its platform plugin while the application object is built, so the variable must
    // be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
