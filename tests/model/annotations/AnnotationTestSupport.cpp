/*
 * Gives annotation tests independent tools to check and prepare PDF files. Word boxes read with
 * pdftotext are turned into PDF page coordinates, from which quadsOf() makes the corner list for a
 * markup annotation; addAnnotationsWithPypdf() writes such annotations into a new file, and qpdf
 * can check the structure of a result. Page numbers are zero-based throughout. The external
 * programs run as child processes, and the code copes with a missing pypdf or qpdf.
 */
#include "tests/model/annotations/AnnotationTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zr::test::annotations {

// pdftotext measures y downwards from the top of the page, while PDF coordinates grow upwards, so
// y is flipped with the page height. On a page 792 high, a word with yMin 100 and yMax 112 gets y
// = 792 - 112 = 680 and height 12. In the result, top() is therefore the lower edge and bottom()
// the upper one.
QList<Word> pdftotextWords(const QString& path)
{
    const QString output = zr::test::files::runTool(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<Word> words;
    static const QRegularExpression pageTag(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">"));
    static const QRegularExpression wordTag(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // The first page tag raises this to 0. The words that follow belong to that page and use its
    // height.
    int page = -1;
    double height = 0;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (const auto match = pageTag.match(line); match.hasMatch()) {
            ++page;
            height = match.captured(2).toDouble();
        } else if (const auto word = wordTag.match(line); word.hasMatch()) {
            const double xMin = word.captured(1).toDouble(), yMin = word.captured(2).toDouble();
            const double xMax = word.captured(3).toDouble(), yMax = word.captured(4).toDouble();
            words.append({page, word.captured(5), QRectF(xMin, height - yMax, xMax - xMin, yMax - yMin)});
        }
    }
    return words;
}

// Returns the first exact match in list order; "Word" does not find "Word," because punctuation is
// part of the text.
std::optional<Word> findWord(const QList<Word>& words, const QString& text, int page)
{
    for (const Word& word : words) {
        if (word.page == page && word.text == text)
            return word;
    }
    return std::nullopt;
}

// Each annotation is a map that must have page, subtype and rect; a missing one raises an error in
// the script and the result is false. The other keys are optional, and ink is a list of point
// lists, one per stroke.
bool addAnnotationsWithPypdf(const QString& source, const QString& destination, const QVariantList& annotations)
{
    static const char* script = R"PY(
import json, sys
from pypdf import PdfReader, PdfWriter
from pypdf.generic import (ArrayObject, DictionaryObject, FloatObject, NameObject, NumberObject,
                           TextStringObject)
reader = PdfReader(sys.argv[1])
writer = PdfWriter()
for page in reader.pages:
    writer.add_page(page)
def numbers(values):
    return ArrayObject([FloatObject(v) for v in values])
for a in json.loads(sys.argv[3]):
    d = DictionaryObject()
    d[NameObject("/Type")] = NameObject("/Annot")
    d[NameObject("/Subtype")] = NameObject("/" + a["subtype"])
    d[NameObject("/Rect")] = numbers(a["rect"])
    if "quads" in a: d[NameObject("/QuadPoints")] = numbers(a["quads"])
    if "ink" in a: d[NameObject("/InkList")] = ArrayObject([numbers(p) for p in a["ink"]])
    if "contents" in a: d[NameObject("/Contents")] = TextStringObject(a["contents"])
    if "author" in a: d[NameObject("/T")] = TextStringObject(a["author"])
    if "color" in a: d[NameObject("/C")] = numbers(a["color"])
    if "width" in a:
        bs = DictionaryObject(); bs[NameObject("/W")] = FloatObject(a["width"]); d[NameObject("/BS")] = bs
    page = writer.pages[a["page"]]
    ref = writer._add_object(d)
    if "/Annots" not in page: page[NameObject("/Annots")] = ArrayObject()
    page["/Annots"].append(ref)
with open(sys.argv[2], "wb") as out:
    writer.write(out)
)PY";
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        return false;
    // Tries the import in a process of its own, so without pypdf the function returns before
    // anything is written.
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pypdf")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return false;
    const QString json = QString::fromUtf8(QJsonDocument::fromVariant(annotations).toJson(QJsonDocument::Compact));
    QProcess process;
    // With -c, sys.argv[0] is "-c" itself, so source, destination and JSON arrive as sys.argv[1]
    // to sys.argv[3].
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), source, destination, json});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// No value means that qpdf is not installed, which a caller can tell apart from a failed check.
// Warnings also give false, since qpdf then exits with a nonzero code.
std::optional<bool> qpdfCheckPasses(const QString& path)
{
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Expects a box as pdftotextWords() makes it, where bottom() is the upper edge. The corners run
// upper left, upper right, lower left, lower right: x 10, y 680, width 50, height 12 gives 10,692,
// 60,692, 10,680, 60,680.
QVariantList quadsOf(const QRectF& box)
{
    return {box.left(), box.bottom(), box.right(), box.bottom(), box.left(), box.top(), box.right(), box.top()};
}

std::shared_ptr<ZRPDF> storedFile(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& path)
{
    const auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    file->setPath(path);
    file->setMime_type(QStringLiteral("application/pdf"));
    // The default uuid of FakePublication, so the file refers to such a publication.
    file->setObject_id(QStringLiteral("PUB-1"));
    file->save();
    return file;
}

} // namespace zr::test::annotations
