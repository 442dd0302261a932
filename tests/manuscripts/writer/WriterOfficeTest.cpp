/*
 * Runs a real office process and checks that citations, notes, frames, tables and the manuscript
 * record pass through Writer and back. A test usually builds or loads a document, changes it
 * through a ZRMWWriterHandler, saves it as .docx and closes it. The Python scripts here then read
 * the saved file without the code under test, and some tests load it again through the handler.
 * The fixture starts an office for each test and stops it afterwards, so no document is shared
 * between tests. Positions count in the document's text, and a field, note mark or inline object
 * takes up room there.
 */
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWWriterHandler.h"
#include "platform/office/ZROffice.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A .docx as a word processor that keeps citations in fields writes it: two
// citation fields whose results are in italic and small caps, a field of
// another kind, a footnote, and the record in two custom properties.
const char* const writerDocxMaker = R"PY(
import sys, zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
def field(code, runs):
    out = '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">%s</w:instrText></w:r>' % code
    out += '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
    for props, text in runs:
        out += '<w:r><w:rPr>%s</w:rPr><w:t xml:space="preserve">%s</w:t></w:r>' % (props, text)
    return out + '<w:r><w:fldChar w:fldCharType="end"/></w:r>'
def text(t):
    return '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % t
body = text('Hello ') + field(' ADDIN TOMELY2_CITATIONS &lt;citation id="1"/&gt;', [('<w:i/>', 'Nature'), ('<w:smallCaps/>', ' Smith')])
body += text(' world') + '<w:r><w:footnoteReference w:id="1"/></w:r>' + text(' and ')
body += field(' PAGE ', [('', '1')]) + text(' then ')
body += field(' ADDIN TOMELY2_CITATIONS &lt;citation id="2"&gt;&lt;x/&gt;&lt;/citation&gt;', [('', '(Jones 1999)')]) + text('.')
document = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body><w:p>%s</w:p></w:body></w:document>' % (W, body)
footnotes = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:footnotes %s>'
  '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
  '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
  '<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>%s</w:p></w:footnote></w:footnotes>') % (W, text(' A note.'))
record = sys.argv[2]
chunks = [record[:220], record[220:] + 'TOMELY2_INFO_END']
props = ''.join('<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="%d" name="TOMELY2_INFO_%02d"><vt:lpwstr>%s</vt:lpwstr></property>' % (i + 2, i + 1, c) for i, c in enumerate(chunks))
custom = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
  'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">%s</Properties>') % props
types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
  '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
  '<Override PartName="/docProps/custom.xml" ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
  '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties" Target="docProps/custom.xml"/></Relationships>')
docrels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/></Relationships>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', types); z.writestr('_rels/.rels', rels)
    z.writestr('word/document.xml', document); z.writestr('word/_rels/document.xml.rels', docrels)
    z.writestr('word/footnotes.xml', footnotes); z.writestr('docProps/custom.xml', custom)
)PY";

// What a saved .docx holds, read with python-docx's package reader: each
// field's code and the italic and small-caps flags of its result runs, the
// footnotes' texts and the custom properties.
const char* const writerDocxReader = R"PY(
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
fields, current, state = [], None, None
for el in d.element.body.iter():
    if el.tag == qn('w:fldChar'):
        kind = el.get(qn('w:fldCharType'))
        if kind == 'begin': current, state = {'code': '', 'runs': []}, 'code'
        elif kind == 'separate': state = 'result'
        elif kind == 'end' and current is not None: fields.append(current); current, state = None, None
    elif el.tag == qn('w:instrText') and state == 'code': current['code'] += el.text or ''
    elif el.tag == qn('w:r') and state == 'result':
        t = ''.join(x.text or '' for x in el.iter(qn('w:t')))
        if t:
            rpr = el.find(qn('w:rPr'))
            flag = lambda name: rpr is not None and rpr.find(qn(name)) is not None and rpr.find(qn(name)).get(qn('w:val')) not in ('false', '0')
            current['runs'].append({'text': t, 'italic': flag('w:i'), 'smallcaps': flag('w:smallCaps')})
props = {}
part = [p for p in d.part.package.parts if str(p.partname) == '/docProps/custom.xml']
if part:
    import xml.etree.ElementTree as ET
    root = ET.fromstring(part[0].blob)
    for p in root:
        props[p.get('name')] = ''.join(p.itertext())
notes, noteCodes = [], []
fpart = [p for p in d.part.package.parts if str(p.partname) == '/word/footnotes.xml']
if fpart:
    import xml.etree.ElementTree as ET
    root = ET.fromstring(fpart[0].blob)
    W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
    for n in root.findall(W + 'footnote'):
        if n.get(W + 'type') is None:
            notes.append(''.join(t.text or '' for t in n.iter(W + 't')))
            noteCodes.extend(''.join(t.text or '' for t in n.iter(W + 'instrText')).split('\x00'))
print(json.dumps({'fields': fields, 'properties': props, 'notes': notes, 'noteCodes': noteCodes}))
)PY";

// The body of a saved .docx in order, read with python-docx: each paragraph's
// visible text (field results included, codes not) and each table's cells.
const char* const writerBodyReader = R"PY(
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
blocks = []
for el in d.element.body.iterchildren():
    if el.tag == qn('w:p'):
        blocks.append({'p': ''.join(t.text or '' for t in el.iter(qn('w:t')))})
    elif el.tag == qn('w:tbl'):
        blocks.append({'table': [[''.join(t.text or '' for t in c.iter(qn('w:t'))) for c in r.iter(qn('w:tc'))] for r in el.iter(qn('w:tr'))]})
print(json.dumps(blocks))
)PY";

// A .docx written with python-docx: a citation in the body, one in a table's
// first cell (the fourth cell holds "Here"), a tag after the table and a
// citation in the page header.
const char* const writerTableDocxMaker = R"PY(
import sys, docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
def field(p, code, result):
    def run(child):
        r = OxmlElement('w:r'); r.append(child); p._p.append(r)
    begin = OxmlElement('w:fldChar'); begin.set(qn('w:fldCharType'), 'begin'); run(begin)
    instr = OxmlElement('w:instrText'); instr.set(qn('xml:space'), 'preserve'); instr.text = code; run(instr)
    separate = OxmlElement('w:fldChar'); separate.set(qn('w:fldCharType'), 'separate'); run(separate)
    p.add_run(result)
    end = OxmlElement('w:fldChar'); end.set(qn('w:fldCharType'), 'end'); run(end)
d = docx.Document()
p = d.add_paragraph('Intro ')
field(p, ' ADDIN TOMELY2_CITATIONS <citation id="1"/>', '(A 2000)')
p.add_run('.')
t = d.add_table(rows=2, cols=2)
c = t.cell(0, 0).paragraphs[0]
c.add_run('Cell ')
field(c, ' ADDIN TOMELY2_CITATIONS <citation id="2"/>', '(B 2001)')
t.cell(1, 1).paragraphs[0].add_run('Here')
d.add_paragraph('After {S:k1} end.')
h = d.sections[0].header.paragraphs[0]
h.add_run('Head ')
field(h, ' ADDIN TOMELY2_CITATIONS <citation id="3"/>', '(H 1999)')
d.save(sys.argv[1])
)PY";

// The table's cells, the header and the body's paragraphs of a saved .docx:
// the visible text and the field codes of each.
const char* const writerTableDocxReader = R"PY(
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
def codes(el): return ''.join(t.text or '' for t in el.iter(qn('w:instrText')))
def text(el): return ''.join(t.text or '' for t in el.iter(qn('w:t')))
cells = [[{'text': text(c._tc), 'codes': codes(c._tc)} for c in r.cells] for r in d.tables[0].rows]
header = d.sections[0].header._element
print(json.dumps({'cells': cells, 'header': {'text': text(header), 'codes': codes(header)},
                  'paragraphs': [text(p._p) for p in d.paragraphs]}))
)PY";

// The body of a saved .docx: for each paragraph, its own text (text boxes
// and shapes left out) and the text and field codes of each text box or
// shape anchored in it.
const char* const writerBoxesReader = R"PY(
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
TX = qn('w:txbxContent')
def own(el, tag):
    out = []
    def walk(e):
        for c in e:
            if c.tag == TX:
                continue
            if c.tag == tag:
                out.append(c.text or '')
            walk(c)
    walk(el)
    return ''.join(out)
paragraphs = []
for p in d.element.body.iter(qn('w:p')):
    if any(a.tag == TX for a in p.iterancestors()):
        continue
    boxes = []
    seen = set()
    for b in p.iter(TX):
        if any(a.tag == TX for a in b.iterancestors() if a is not b):
            continue
        t = ''.join(x.text or '' for x in b.iter(qn('w:t')))
        # A box is written twice (drawing and its fallback): once is read.
        if t in seen:
            continue
        seen.add(t)
        boxes.append({'text': t, 'codes': ''.join(x.text or '' for x in b.iter(qn('w:instrText')))})
    paragraphs.append({'text': own(p, qn('w:t')), 'boxes': boxes})
print(json.dumps(paragraphs))
)PY";

// Runs a script given as text, with the arguments arriving as sys.argv[1] and onward. The result
// is what the script printed; ok tells whether that can be used, since output is returned even
// after a failure.
QString runPython(const char* script, const QStringList& arguments, bool* ok)
{
    QProcess python;
    // Debian's own Python, which has python-docx.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    *ok = python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    // This records a failure without leaving the function, because GoogleTest's fatal checks can't
    // be used where a value is returned. The callers stop on ok themselves.
    if (!*ok)
        ADD_FAILURE() << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

// The texts an XPath expression selects in one part of a saved .docx, read
// with Info-ZIP's unzip and libxml2's xmllint: a second reader beside
// python-docx, each match on a line of its own.
QStringList xpathTexts(const QString& docx, const QString& part, const QString& expression)
{
    QProcess unzip;
    QProcess xmllint;
    // The pipe between the two programs has to be set before either one starts; QProcess applies
    // it at start.
    unzip.setStandardOutputProcess(&xmllint);
    // unzip takes the part's name as a pattern, so a name with brackets or an asterisk would need
    // escaping. The names used in these tests have none.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), docx, part});
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, QStringLiteral("-")});
    // unzip is waited for first, since xmllint reads to the end of its input and can't finish
    // before unzip has closed the pipe.
    const bool ok = unzip.waitForFinished(30000) && unzip.exitCode() == 0 && xmllint.waitForFinished(30000)
        && xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0;
    if (!ok) {
        ADD_FAILURE() << "unzip | xmllint on " << part.toStdString() << ": "
                      << (unzip.readAllStandardError() + xmllint.readAllStandardError()).toStdString();
        return {};
    }
    // xmllint prints text nodes as XML: the five entities are read back.
    QStringList texts = QString::fromUtf8(xmllint.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& text : texts) {
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        // The ampersand goes last. Text that reads "&lt;" is written as "&amp;lt;"; replacing the
        // ampersand first would make "&lt;" of it and then a bare "<".
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    return texts;
}

// What python-docx reads of the document once it is saved as `name` in the
// test's home and closed; `ok` is NO when any step failed.
struct SavedDocx {
    QString path;
    // The reader's output as printed, kept beside the parsed object so that a failed check can
    // show all that was read.
    QString json;
    QJsonObject read;
    // Starts as false, so an early return after a failed save needs no further step to report it.
    bool ok = false;
};

// Saving, closing and reading happen in this order, so Python sees a file that the office has
// finished with. The document must not be used after this call; tests that go on load the saved
// file anew.
SavedDocx saveCloseAndRead(ZRWriterDocument& document, const QString& name)
{
    SavedDocx saved;
    saved.path = zr::test::homePath(name);
    // A failed save skips the close, and either failure returns with ok still false and an empty
    // object.
    if (!document.storeToURL(QUrl::fromLocalFile(saved.path)) || !document.close()) {
        ADD_FAILURE() << "the document was not saved as " << name.toStdString() << " and closed";
        return saved;
    }
    saved.json = runPython(writerDocxReader, {saved.path}, &saved.ok);
    saved.read = QJsonDocument::fromJson(saved.json.toUtf8()).object();
    return saved;
}

// What python-docx read of a document holding the citation "2" in its note
// and `record` (of 221 to 440 characters) in two chunks of its properties.
void expectNoteAndRecordRead(const QJsonObject& read, const QString& record)
{
    // The code is trimmed because the blanks around a field code may change on the way through
    // Writer. If no code was read, at(0) gives an undefined value and an empty string, so the
    // check fails without reading past the end.
    EXPECT_EQ(read.value("noteCodes").toArray().at(0).toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"2\"/>"));
    const QJsonObject properties = read.value("properties").toObject();
    // A chunk holds 220 characters. The end mark follows the last piece of the record in the same
    // property, so 221 characters give one full chunk and then one letter with the mark.
    EXPECT_EQ(properties.value("TOMELY2_INFO_01").toString(), record.left(220));
    EXPECT_EQ(properties.value("TOMELY2_INFO_02").toString(), record.mid(220) + "TOMELY2_INFO_END");
}

// Gives the letters a to z over and over. Chunk borders fall at different letters, 220 at m and
// 440 at y, so chunks that are swapped, lost or cut one letter off don't compare equal.
QString writerRecord(qsizetype length)
{
    QString record;
    for (qsizetype i = 0; i < length; ++i)
        record += QChar(char16_t(u'a' + i % 26));
    return record;
}

// Owns the office process that a test talks to. GoogleTest makes a new fixture for each test, so a
// crash or a document left open in one can't reach the next.
class WriterOfficeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // The profile lies in the test's home, which keeps the settings of the person running the
        // tests out of it.
        office = ZROfficeProcess::start(zr::test::homePath(QStringLiteral("office-profile")), &error);
        ASSERT_TRUE(office) << error.toStdString();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed its check, and then there is no process to stop.
        if (!office)
            return;
        // The ids are taken while the office still runs, since they are needed after stop to look
        // the processes up.
        const QList<qint64> ids = office->processIds();
        office->stop();
        // Neither the launcher nor the office program outlives the test.
        for (const qint64 pid : ids) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process that has ended but hasn't been collected by its parent still has an entry
            // in /proc, with state Z after its name in parentheses. It counts as ended, as does
            // one with no entry.
            const bool running = stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
            EXPECT_FALSE(running) << pid;
        }
    }

    // A handler over the test's office, on `document` when one is given.
    std::shared_ptr<ZRMWWriterHandler> writerHandler(const std::shared_ptr<ZRWriterDocument>& document = nullptr) const
    {
        // Without a document the handler gets the connection alone, which is what the test that
        // opens a file by its URL needs.
        auto handler = std::make_shared<ZRMWWriterHandler>();
        handler->setConnection(office->connection());
        if (document)
            handler->setDocument(document);
        return handler;
    }

    // Null until SetUp has started the office, and still null if that failed.
    std::unique_ptr<ZROfficeProcess> office;
};

TEST_F(WriterOfficeTest, CitationsAndTheRecordOfADocxReadAndWriteThroughWriter)
{
    const QString source = zr::test::homePath(QStringLiteral("written.docx"));
    // One letter more than a chunk holds, the shortest record that needs a second property.
    const QString record = writerRecord(221);
    bool ok = false;
    runPython(writerDocxMaker, {source, record}, &ok);
    ASSERT_TRUE(ok);

    auto document = office->connection()->loadDocument(QUrl::fromLocalFile(source));
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);

    // Writer drops the codes' leading blank; the citations still read. The
    // page number becomes a field of Writer's own, one position of the text.
    const ZRManuscriptObjectList items = handler->metadataItems();
    // The document holds three fields in its body, but the page number is no citation and must not
    // be listed.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(handler->metadataStringForItem(items.at(0)), QStringLiteral("<citation id=\"1\"/>"));
    // The maker wrote this code with XML entities. It has to come back as plain markup, with the
    // nested element intact.
    EXPECT_EQ(handler->metadataStringForItem(items.at(1)), QStringLiteral("<citation id=\"2\"><x/></citation>"));
    // The visible text joins the two result runs, the italic "Nature" and the small-caps " Smith",
    // into one string.
    EXPECT_EQ(handler->visibleStringForItem(items.at(0)), QStringLiteral("Nature Smith"));
    EXPECT_EQ(handler->visibleStringForItem(items.at(1)), QStringLiteral("(Jones 1999)"));
    EXPECT_EQ(handler->footnotes().size(), 1);
    EXPECT_EQ(handler->manuscriptInfo(), record);
    EXPECT_EQ(handler->manuscriptURL(), QUrl::fromLocalFile(source));

    // The manuscript text keeps the words at their positions and blanks
    // every field and the note's anchor.
    handler->setModifyingManuscript(true);
    // Read after setModifyingManuscript(true), the mode in which the tests look for text to
    // replace. Blanking keeps the length, so an index found in this string is also a position in
    // the document.
    const auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // simplified() folds the blanks that stand for the citations and the note mark. The page
    // number shows as U+FFFC, the object replacement character.
    EXPECT_EQ(text->simplified(), QStringLiteral("Hello world and ") + QChar(0xFFFC) + QStringLiteral(" then ."));
    for (const ZRManuscriptObjectRef& item : items) {
        const ZRCiteRange range = handler->rangeForMetadataItem(item);
        // Stops here when no range is found, because the location and length of such a range can't
        // be used to cut the text.
        ASSERT_FALSE(range.isNotFound());
        EXPECT_EQ(text->mid(qsizetype(range.location), qsizetype(range.length)).trimmed(), QString());
    }
    EXPECT_TRUE(text->startsWith(QStringLiteral("Hello ")));
    EXPECT_TRUE(text->endsWith(QStringLiteral(".")));

    // Rewriting the metadata with tracking on leaves tracking on; a longer
    // record is written in three chunks.
    ASSERT_TRUE(handler->setRevisionsTracked(true));
    // The rewrite happens with change tracking on. If the metadata were replaced as a tracked
    // edit, the old code could stay in the file beside the new one; the saved field below must
    // hold the new code alone.
    ASSERT_TRUE(handler->setMetadataStringForItem(QStringLiteral("<citation id=\"1\"><new/></citation>"), items.at(0)));
    EXPECT_TRUE(handler->revisionsAreTracked());
    // 450 characters make chunks of 220, 220 and 10, where the document came with two. The write
    // has to replace both old properties and add a third.
    const QString longer = writerRecord(450);
    ASSERT_TRUE(handler->setManuscriptInfo(longer));

    const SavedDocx docx = saveCloseAndRead(*document, QStringLiteral("saved.docx"));
    ASSERT_TRUE(docx.ok);
    const QString& saved = docx.path;
    const QString& json = docx.json;
    const QJsonObject& read = docx.read;
    const QJsonArray fields = read.value(QStringLiteral("fields")).toArray();
    ASSERT_EQ(fields.size(), 3) << json.toStdString(); // the page number is a field again
    EXPECT_EQ(fields.at(0).toObject().value("code").toString().trimmed(),
              QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"1\"><new/></citation>"));
    const QJsonArray runs = fields.at(0).toObject().value("runs").toArray();
    bool italic = false;
    bool smallCaps = false;
    for (const QJsonValue& run : runs) {
        // Looks for at least one run with the right text and style, so extra runs that Writer may
        // put beside it don't matter.
        italic = italic || (run.toObject().value("text").toString() == "Nature" && run.toObject().value("italic").toBool());
        // Trimmed, because the blank between the two words belonged to the small-caps run in the
        // source.
        smallCaps = smallCaps || (run.toObject().value("text").toString().trimmed() == "Smith" && run.toObject().value("smallcaps").toBool());
    }
    EXPECT_TRUE(italic) << json.toStdString();
    EXPECT_TRUE(smallCaps) << json.toStdString();
    // The reader skips notes that have a type, so the separator entries of the footnotes part
    // aren't counted.
    EXPECT_EQ(read.value("notes").toArray().size(), 1);
    const QJsonObject properties = read.value("properties").toObject();
    EXPECT_EQ(properties.value("TOMELY2_INFO_01").toString(), longer.left(220));
    EXPECT_EQ(properties.value("TOMELY2_INFO_02").toString(), longer.mid(220, 220));
    // The last ten letters and the end mark share the third property. This shows that the mark
    // moved on from the second one, where the shorter record had it.
    EXPECT_EQ(properties.value("TOMELY2_INFO_03").toString(), longer.mid(440) + "TOMELY2_INFO_END");

    // unzip and xmllint read the same field code and record chunks.
    const QStringList codes = xpathTexts(saved, QStringLiteral("word/document.xml"),
        QStringLiteral("//*[local-name()='instrText']/text()"));
    // The pieces are joined before the search, since one field code may be spread over several
    // instrText elements.
    EXPECT_TRUE(codes.join(QString()).contains(QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"1\"><new/></citation>")))
        << codes.join(QLatin1Char('|')).toStdString();
    const QStringList last = xpathTexts(saved, QStringLiteral("docProps/custom.xml"),
        QStringLiteral("//*[local-name()='property'][@name='TOMELY2_INFO_03']//text()"));
    // Comparing the whole list also shows that the property was written once and that its value is
    // a single line.
    EXPECT_EQ(last, QStringList{longer.mid(440) + "TOMELY2_INFO_END"});

    // Opened again, the handler reads what it wrote.
    auto reopened = office->connection()->loadDocument(QUrl::fromLocalFile(saved));
    ASSERT_TRUE(reopened);
    // The handler's earlier document is closed by now, so it gets the new one before any other
    // call.
    handler->setDocument(reopened);
    // value(0) gives a null item when the list is empty, where at(0) would be out of range.
    EXPECT_EQ(handler->metadataStringForItem(handler->metadataItems().value(0)),
              QStringLiteral("<citation id=\"1\"><new/></citation>"));
    EXPECT_EQ(handler->manuscriptInfo(), longer);
    // Tracking is a setting of the document, so it has to come back from the file and not from the
    // handler.
    EXPECT_TRUE(handler->revisionsAreTracked());
    // This document was loaded for reading back; it is closed before the fixture stops the office.
    reopened->close();
}

TEST_F(WriterOfficeTest, CitationsInsertedInWriterKeepTheirStylesAndPositions)
{
    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("Before  after {S:k1} end.")));
    // Position 7 lies between the two blanks after "Before", so the citation gets a blank on
    // either side.
    ASSERT_TRUE(document->select(7, 7));

    const auto styledText = ZRMutableStyledString::styledStringFromHTML(
        QStringLiteral("<i>Nature</i> <span style=\"font-variant:small-caps\">Smith</span>"));
    // The text takes the selection's place, here an empty one, and the metadata goes into the
    // field around it.
    ASSERT_TRUE(handler->insertText(styledText, QStringLiteral("<citation id=\"1\"/>")));
    ZRManuscriptObjectList items = handler->metadataItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(handler->metadataStringForItem(items.at(0)), QStringLiteral("<citation id=\"1\"/>"));
    EXPECT_EQ(handler->visibleStringForItem(items.at(0)), QStringLiteral("Nature Smith"));
    // The caret stands behind the field.
    const auto selection = document->selection();
    ASSERT_TRUE(selection);
    // The caret must stand at the end of the whole field and not inside its result, or text typed
    // next would become part of the citation.
    EXPECT_EQ(selection->first, qint64(handler->rangeForMetadataItem(items.at(0)).end()));

    // The tag's characters, found in the manuscript text, are replaced by a
    // citation at the same positions.
    handler->setModifyingManuscript(true);
    auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // The index already counts the room that the first citation takes up, so it can be used as a
    // position without correction.
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    ASSERT_GE(tag, 0) << text->toStdString();
    // The tag is six characters long. The range must cover its braces too, or they would stay in
    // the text beside the citation.
    ASSERT_TRUE(handler->replaceRangeInMainText({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("(Jones 1999)"),
                                                QStringLiteral("<citation id=\"2\"/>")));
    items = handler->metadataItems();
    ASSERT_EQ(items.size(), 2);
    // The new field starts where the tag started, so what stood before it hasn't moved.
    EXPECT_EQ(handler->rangeForMetadataItem(items.at(1)).location, quint64(tag));
    EXPECT_EQ(handler->visibleStringForItem(items.at(1)), QStringLiteral("(Jones 1999)"));
    ASSERT_TRUE(handler->appendText(ZRMutableStyledString::styledStringFromHTML("Bibliography"),
                                    QStringLiteral("<tomely2_bibliography/>")));
    text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // Both citations and the bibliography are blanked, and simplified() folds their blanks into
    // the spaces around them.
    EXPECT_EQ(text->simplified(), QStringLiteral("Before after end."));
    ASSERT_TRUE(handler->appendPlainText(QStringLiteral(" Last.")));
    // Checked without folding: the plain text must come behind the bibliography field and not
    // inside it, where it would be blanked.
    EXPECT_TRUE(handler->manuscriptString().value_or(QString()).endsWith(QStringLiteral(" Last.")));

    const SavedDocx docx = saveCloseAndRead(*document, QStringLiteral("inserted.docx"));
    ASSERT_TRUE(docx.ok);
    const QString& json = docx.json;
    const QJsonArray fields = docx.read.value("fields").toArray();
    // Two citations and the bibliography, in the order of the text. The bibliography was appended,
    // so it is the field at index 2.
    ASSERT_EQ(fields.size(), 3) << json.toStdString();
    EXPECT_EQ(fields.at(0).toObject().value("code").toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"1\"/>"));
    EXPECT_EQ(fields.at(2).toObject().value("code").toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <tomely2_bibliography/>"));
    QString runs;
    for (const QJsonValue& run : fields.at(0).toObject().value("runs").toArray())
        runs += QStringLiteral("[%1 %2 %3]").arg(run.toObject().value("text").toString(),
                                                 run.toObject().value("italic").toBool() ? "i" : "-",
                                                 run.toObject().value("smallcaps").toBool() ? "sc" : "-");
    // Each run is printed as its text, then "i" or a dash, then "sc" or a dash. The middle run is
    // the single blank between the words, which must carry neither style, hence the two blanks
    // before its first dash.
    EXPECT_EQ(runs, QStringLiteral("[Nature i -][  - -][Smith - sc]")) << json.toStdString();
}

TEST_F(WriterOfficeTest, NotesWithCitationsAndTheirConversionBothWays)
{
    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("First claim. Second {S:k1} claim.")));
    // Position 12 is just behind the full stop of "First claim.", where a note mark belongs.
    ASSERT_TRUE(document->select(12, 12));
    const auto italic = ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<i>Nature</i> 2000"));
    ASSERT_TRUE(handler->insertFootnoteWithText(italic, QStringLiteral("<citation id=\"1\"/>")));
    // The caret stands behind the note's mark.
    ASSERT_TRUE(document->selection());
    // The mark takes one position of the main text, which moves the caret from 12 to 13. The
    // note's own text doesn't count here.
    EXPECT_EQ(document->selection()->first, 13);

    handler->setModifyingManuscript(true);
    const auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    ASSERT_GE(tag, 0);
    // The tag is taken out of the main text and a note mark is put in its place; the citation goes
    // into the body of the new note.
    ASSERT_TRUE(handler->replaceRangeWithFootnote({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("Jones"),
                                                  QStringLiteral("<citation id=\"2\"/>")));
    ASSERT_EQ(handler->footnotes().size(), 2);
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("First claim. Second claim."));
    // Lists the citations found in some notes as "metadata=visible text". A note whose fields
    // can't be read adds nothing, which leaves the list shorter than expected.
    const auto readNotes = [&](const ZRManuscriptObjectList& notes) {
        QStringList found;
        for (const ZRManuscriptObjectRef& note : notes) {
            const auto fields = handler->metadataItemsForContainer(note);
            for (const ZRManuscriptObjectRef& field : fields.value_or(ZRManuscriptObjectList{}))
                found << handler->metadataStringForItem(field) + QStringLiteral("=") + handler->visibleStringForItem(field);
        }
        return found;
    };
    // One list serves before, between and after the conversions, since neither the citations nor
    // their order may change. The second note was made later but also stands later in the text.
    const QStringList expected{QStringLiteral("<citation id=\"1\"/>=Nature 2000"), QStringLiteral("<citation id=\"2\"/>=Jones")};
    EXPECT_EQ(readNotes(handler->footnotes()), expected);

    ASSERT_TRUE(handler->convertFootnotesToEndnotes());
    // No footnote may remain: a conversion that copied the notes would leave them in both lists.
    EXPECT_EQ(handler->footnotes().size(), 0);
    EXPECT_EQ(readNotes(handler->endnotes()), expected);
    ASSERT_TRUE(handler->convertEndnotesToFootnotes());
    EXPECT_EQ(handler->endnotes().size(), 0);
    EXPECT_EQ(readNotes(handler->footnotes()), expected);
    // The marks have been replaced twice by now, and the words around them must be as they were.
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("First claim. Second claim."));

    const SavedDocx docx = saveCloseAndRead(*document, QStringLiteral("notes.docx"));
    ASSERT_TRUE(docx.ok);
    const QString& json = docx.json;
    EXPECT_EQ(docx.read.value("notes").toArray().size(), 2) << json.toStdString();
}

TEST_F(WriterOfficeTest, ADocxOfTheFakeWordProcessorSurvivesWriterAndReadsBack)
{
    // Here the .docx comes from the fake word processor's own writer. The same handler calls fill
    // it as would fill a real document, so the test joins two models through the file.
    auto fake = std::make_shared<ZRMWFakeWord>();
    auto fakeHandler = std::make_shared<ZRMWHandler>();
    fakeHandler->setDocumentModel(fake);
    fake->appendText(QStringLiteral("Hello "));
    // Six characters are in the story, so this puts the caret at its end, behind the blank.
    fake->setSelection({6, 6});
    ASSERT_TRUE(fakeHandler->insertText(ZRMutableStyledString::styledStringFromHTML("Smith 2000"), QStringLiteral("<citation id=\"1\"/>")));
    fake->appendText(QStringLiteral(" world."));
    // The size is asked for and not counted from the typed words, because the inserted citation
    // has lengthened the story.
    const qint64 end = fake->mainStory().size();
    fake->setSelection({end, end});
    ASSERT_TRUE(fakeHandler->insertFootnoteWithText(ZRMutableStyledString::styledStringFromHTML("Jones"), QStringLiteral("<citation id=\"2\"/>")));
    const QString record = writerRecord(221);
    ASSERT_TRUE(fakeHandler->setManuscriptInfo(record));
    const QString written = zr::test::homePath(QStringLiteral("fake.docx"));
    ASSERT_TRUE(fake->saveAsDocx(written));

    auto document = office->connection()->loadDocument(QUrl::fromLocalFile(written));
    ASSERT_TRUE(document);
    // Writer loads the fake's file and saves it under a second name. Python reads that second
    // file, so what is checked has been through Writer.
    const SavedDocx docx = saveCloseAndRead(*document, QStringLiteral("fake-saved.docx"));
    ASSERT_TRUE(docx.ok);
    const QString& saved = docx.path;
    const QString& json = docx.json;
    const QJsonObject& read = docx.read;
    const QJsonArray fields = read.value("fields").toArray();
    // The reader walks the body part, and the other citation is in the footnotes part, so one
    // field is right.
    ASSERT_EQ(fields.size(), 1) << json.toStdString();
    EXPECT_EQ(fields.at(0).toObject().value("code").toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"1\"/>"));
    // The note's visible text must be the citation's result alone; its field code is read into a
    // list of its own.
    EXPECT_EQ(read.value("notes").toArray(), QJsonArray{QStringLiteral("Jones")}) << json.toStdString();
    expectNoteAndRecordRead(read, record);

    auto reopened = office->connection()->loadDocument(QUrl::fromLocalFile(saved));
    ASSERT_TRUE(reopened);
    auto handler = writerHandler(reopened);
    const ZRManuscriptObjectList items = handler->metadataItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(handler->metadataStringForItem(items.at(0)), QStringLiteral("<citation id=\"1\"/>"));
    EXPECT_EQ(handler->visibleStringForItem(items.at(0)), QStringLiteral("Smith 2000"));
    const ZRManuscriptObjectList notes = handler->footnotes();
    ASSERT_EQ(notes.size(), 1);
    const auto noteFields = handler->metadataItemsForContainer(notes.at(0));
    // Both the optional and the size are checked before first() is used below.
    ASSERT_TRUE(noteFields && noteFields->size() == 1);
    EXPECT_EQ(handler->metadataStringForItem(noteFields->first()), QStringLiteral("<citation id=\"2\"/>"));
    EXPECT_EQ(handler->manuscriptInfo(), record);
    reopened->close();
}

TEST_F(WriterOfficeTest, DocumentOperationsGoThroughTheOffice)
{
    const QString source = zr::test::homePath(QStringLiteral("plain.docx"));
    bool ok = false;
    // A record of ten letters fits in the first property, so the second one holds nothing but the
    // end mark.
    runPython(writerDocxMaker, {source, writerRecord(10)}, &ok);
    ASSERT_TRUE(ok);
    auto handler = writerHandler();
    const QUrl url = QUrl::fromLocalFile(source);
    // The handler has a connection but no document at this point, so opening has to go through the
    // office.
    ASSERT_TRUE(handler->openURL(url));
    // Finds the document that openURL has just loaded by its URL, without loading it a second
    // time.
    auto document = office->connection()->documentWithURL(url);
    ASSERT_TRUE(document);
    // Unmodified: no copy.
    const QString copy = zr::test::homePath(QStringLiteral("copy.docx"));
    EXPECT_FALSE(handler->saveCopyOfDocumentWithURL(url, QUrl::fromLocalFile(copy), true));
    EXPECT_FALSE(QFile::exists(copy));
    // setManuscriptInfo writes to the handler's document, so the handler is given one before the
    // change.
    handler->setDocument(document);
    ASSERT_TRUE(handler->setManuscriptInfo(QStringLiteral("changed")));
    // The same call with the same arguments as before now makes the file; the change to the record
    // is the one difference.
    EXPECT_TRUE(handler->saveCopyOfDocumentWithURL(url, QUrl::fromLocalFile(copy), true));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(handler->saveAndCloseDocumentWithURL(url));
    // Once it is closed, the connection no longer finds a document under this URL.
    EXPECT_FALSE(office->connection()->documentWithURL(url));
}

TEST_F(WriterOfficeTest, ATableIsOneObjectAndAWriteAfterItLandsInItsPlace)
{
    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("Before. After {S:k1} end.")));
    // The table splits the paragraph after "Before.".
    ASSERT_TRUE(document->insertTable(7, 2, 2));
    // A second view of the same document beside the handler's, used to count its objects directly.
    ZRMWWriterModel model(document);
    EXPECT_EQ(model.countObjects(ZRMWReference::Table, nullptr), 1);

    handler->setModifyingManuscript(true);
    auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // The table is blanked with the paragraph end before it.
    EXPECT_FALSE(text->contains(QChar(0x07))) << text->toStdString();
    EXPECT_EQ(text->simplified(), QStringLiteral("Before. After {S:k1} end."));
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    // Before the table went in, the tag stood at 14. Its index now also counts the positions of
    // the table, which is why it is looked up again and not worked out.
    ASSERT_GT(tag, 8);
    // This is the write that would land in the wrong place if the blanks didn't match the room
    // that the table takes up.
    ASSERT_TRUE(handler->replaceRangeInMainText({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("(Jones 1999)"),
                                                QStringLiteral("<citation id=\"1\"/>")));
    const ZRManuscriptObjectList items = handler->metadataItems();
    ASSERT_EQ(items.size(), 1);
    // Reading the field back at the tag's index shows that text index and document position agree
    // behind the table.
    EXPECT_EQ(handler->rangeForMetadataItem(items.at(0)).location, quint64(tag));
    EXPECT_EQ(handler->visibleStringForItem(items.at(0)), QStringLiteral("(Jones 1999)"));
    text = handler->manuscriptString();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->simplified(), QStringLiteral("Before. After end."));
    // Plain text behind the table, at the end of the document.
    ASSERT_TRUE(handler->appendPlainText(QStringLiteral(" Last.")));

    const QString saved = zr::test::homePath(QStringLiteral("table.docx"));
    ASSERT_TRUE(document->storeToURL(QUrl::fromLocalFile(saved)));
    ASSERT_TRUE(document->close());
    bool ok = false;
    const QString json = runPython(writerBodyReader, {saved}, &ok);
    ASSERT_TRUE(ok);
    const QJsonArray blocks = QJsonDocument::fromJson(json.toUtf8()).array();
    // The reader lists paragraphs and tables in body order and skips other elements, so three
    // blocks mean that no stray paragraph was made.
    ASSERT_EQ(blocks.size(), 3) << json.toStdString();
    EXPECT_EQ(blocks.at(0).toObject().value("p").toString(), QStringLiteral("Before.")) << json.toStdString();
    EXPECT_EQ(blocks.at(1).toObject().value("table").toArray().size(), 2) << json.toStdString();
    // Trimmed at the front because the blank that followed "Before." moved into this paragraph
    // when the table split the text.
    EXPECT_EQ(blocks.at(2).toObject().value("p").toString().trimmed(), QStringLiteral("After (Jones 1999) end. Last."))
        << json.toStdString();
}

TEST_F(WriterOfficeTest, TextFramesAreContainersAndTheCaretMayStandInAFrameOrANote)
{
    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("Start here. Then {S:k1} more.")));
    // A frame standing as a character between "Start " and "here", and one
    // anchored to the paragraph.
    ASSERT_TRUE(document->insertTextFrame(6, true, QStringLiteral("Box text {S:k2} tail")));
    // This frame is anchored to the paragraph at position 0, so it takes up no position and
    // doesn't shift the text behind it.
    ASSERT_TRUE(document->insertTextFrame(0, false, QStringLiteral("Side")));
    ASSERT_EQ(document->textFrameCount(), 2);

    const ZRManuscriptObjectList containers = handler->containers();
    ASSERT_EQ(containers.size(), 2);
    ZRManuscriptObjectRef box;
    // The frames are told apart by their text, so the test doesn't depend on the order in which
    // containers lists them.
    for (const ZRManuscriptObjectRef& container : containers) {
        const ZRCiteRange range = handler->rangeForContainer(container);
        ASSERT_FALSE(range.isNotFound());
        if (handler->plainTextStringForContainer(container) == QStringLiteral("Box text {S:k2} tail")) {
            box = container;
            // A frame that stands as a character fills one position, like a letter, at the place
            // where it was inserted. The other frame has an empty range at its anchor.
            EXPECT_EQ(range.location, 6u);
            EXPECT_EQ(range.length, 1u);
        } else {
            EXPECT_EQ(handler->plainTextStringForContainer(container), QStringLiteral("Side"));
            EXPECT_EQ(range.location, 0u);
            EXPECT_EQ(range.length, 0u);
        }
    }
    // Stops here when no container had the expected text, since the calls below need the box.
    ASSERT_TRUE(box);

    handler->setModifyingManuscript(true);
    const auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // The frame's position shows as a blank, so its text can't be taken for main text and later
    // positions keep their value.
    EXPECT_EQ(text->at(6), u' ');
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    ASSERT_GT(tag, 6);
    ASSERT_TRUE(handler->replaceRangeInMainText({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("Main"),
                                                QStringLiteral("<citation id=\"1\"/>")));
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("Start here. Then more."));

    // A tag in the frame becomes a field of the frame.
    ASSERT_TRUE(handler->replaceRangeInContainer({9, 6}, box, ZRMutableStyledString::styledStringFromHTML("Boxed"),
                                                 QStringLiteral("<citation id=\"2\"/>")));
    auto inBox = handler->metadataItemsForContainer(box);
    ASSERT_TRUE(inBox && inBox->size() == 1);
    EXPECT_EQ(handler->metadataStringForItem(inBox->at(0)), QStringLiteral("<citation id=\"2\"/>"));
    EXPECT_EQ(handler->visibleStringForItem(inBox->at(0)), QStringLiteral("Boxed"));
    // The way back from the field must lead to the same container object that the field was asked
    // from.
    EXPECT_EQ(handler->containerForMetadataItem(inBox->at(0)), box);
    EXPECT_EQ(handler->plainTextStringForContainer(box).value_or(QString()).simplified(), QStringLiteral("Box text tail"));

    // The caret at the frame's start: a citation goes in there.
    ASSERT_TRUE(document->select(0, 0, {ZRWriterStory::TextFrame, 1}) || document->select(0, 0, {ZRWriterStory::TextFrame, 2}));
    // Either frame will do, so the line before tries the first and then the second. The selection
    // must report a frame, or the insert below would go into the main text.
    const auto frameSelection = document->selectionInStory();
    ASSERT_TRUE(frameSelection);
    EXPECT_EQ(frameSelection->story.kind, ZRWriterStory::TextFrame);
    ASSERT_TRUE(handler->insertText(ZRMutableStyledString::styledStringFromHTML("Typed"), QStringLiteral("<citation id=\"3\"/>")));

    // The caret inside a note: the citation goes into the note's body.
    ASSERT_TRUE(document->select(0, 0));
    // The caret is moved back to the main text beforehand, because a note needs a place for its
    // mark there.
    ASSERT_TRUE(handler->insertFootnoteWithText(ZRMutableStyledString::styledStringFromHTML("Noted"), QStringLiteral("<citation id=\"4\"/>")));
    // Positions start again at 0 in each story, so this is the start of the note's body, ahead of
    // the citation already in it.
    ASSERT_TRUE(document->select(0, 0, {ZRWriterStory::Footnote, 1}));
    ASSERT_TRUE(handler->insertText(ZRMutableStyledString::styledStringFromHTML("In note"), QStringLiteral("<citation id=\"5\"/>")));
    const ZRManuscriptObjectList notes = handler->footnotes();
    // Still one note: the insert has added a field to the existing body and not made another note.
    ASSERT_EQ(notes.size(), 1);
    QStringList found;
    for (const ZRManuscriptObjectRef& container : handler->containers()) {
        for (const ZRManuscriptObjectRef& item : handler->metadataItemsForContainer(container).value_or(ZRManuscriptObjectList{}))
            found << handler->metadataStringForItem(item) + QStringLiteral("=") + handler->visibleStringForItem(item);
    }
    // Sorted, so the comparison doesn't depend on the order of the frames and the note among the
    // containers.
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("<citation id=\"2\"/>=Boxed"), QStringLiteral("<citation id=\"3\"/>=Typed"),
                                  QStringLiteral("<citation id=\"4\"/>=Noted"), QStringLiteral("<citation id=\"5\"/>=In note")}));
    // Of the five citations made here, one is in the main text. Those in the frames and the note
    // must not be listed with it.
    EXPECT_EQ(handler->metadataItems().size(), 1);
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("Start here. Then more."));
}

// The metadata and visible text of every main-text citation, in order.
QStringList writerMainCitations(ZRMWWriterHandler& handler)
{
    // The loop follows the order of metadataItems, so the comparisons made with this list check
    // that order too.
    QStringList found;
    for (const ZRManuscriptObjectRef& item : handler.metadataItems())
        found << handler.metadataStringForItem(item) + QStringLiteral("=") + handler.visibleStringForItem(item);
    return found;
}

TEST_F(WriterOfficeTest, CitationsInTableCellsBelongToTheMainTextAndHeadersTakeNone)
{
    const QString source = zr::test::homePath(QStringLiteral("cells.docx"));
    bool ok = false;
    runPython(writerTableDocxMaker, {source}, &ok);
    ASSERT_TRUE(ok);
    auto document = office->connection()->loadDocument(QUrl::fromLocalFile(source));
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    handler->setModifyingManuscript(true);

    // The cell's citation is a field of the main text; the header's is not
    // read.
    EXPECT_EQ(writerMainCitations(*handler), (QStringList{QStringLiteral("<citation id=\"1\"/>=(A 2000)"),
                                                          QStringLiteral("<citation id=\"2\"/>=(B 2001)")}));
    ZRMWWriterModel model(document);
    EXPECT_EQ(model.countObjects(ZRMWReference::Table, nullptr), 1);

    // The table is blanked whole; the positions after it line up.
    auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // The blanks in place of the first citation fold into the space after "Intro", and those of
    // the table separate the full stop from "After". Nothing from the cells shows, not even
    // "Here".
    EXPECT_EQ(text->simplified(), QStringLiteral("Intro . After {S:k1} end.")) << text->toStdString();
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    ASSERT_TRUE(handler->replaceRangeInMainText({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("(J 1999)"),
                                                QStringLiteral("<citation id=\"5\"/>")));

    // The caret inside the cell's citation finds it.
    const ZRCiteRange cellField = handler->rangeForMetadataItem(handler->metadataItems().value(1));
    ASSERT_FALSE(cellField.isNotFound());
    // The model numbers its objects from 1, so field 2 is the one in the first cell.
    const auto cellResult = model.fieldResultSpan(ZRMWReference(ZRMWReference::Field, 2));
    ASSERT_TRUE(cellResult);
    // Two positions into "(B 2001)", which is well inside the result and at neither of its edges.
    ASSERT_TRUE(document->select(cellResult->start + 2, cellResult->start + 2));
    const auto selection = document->selectionInStory();
    ASSERT_TRUE(selection);
    // A cell has no story of its own here: a caret in it is reported as standing in the main text,
    // at a position of the main text.
    EXPECT_EQ(selection->story.kind, ZRWriterStory::MainText);
    EXPECT_EQ(selection->start, cellResult->start + 2);
    const ZRManuscriptObjectRef current = handler->currentMetadataItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(handler->metadataStringForItem(current), QStringLiteral("<citation id=\"2\"/>"));

    // The caret behind "Here" in the last cell: the citation goes in there.
    const auto layout = document->mainTextLayout();
    ASSERT_TRUE(layout);
    // The search runs over the layout's string, which still holds the cell texts that the
    // manuscript text blanks. Its indexes are positions of the document.
    const qsizetype here = layout->positions.indexOf(QStringLiteral("Here"));
    // "Here" is in the last cell, so it must lie behind the citation of the first one.
    ASSERT_GT(here, cellResult->end);
    // "Here" has four letters, so the caret stands right behind the last of them, still in the
    // cell.
    ASSERT_TRUE(document->select(here + 4, here + 4));
    ASSERT_TRUE(handler->insertText(ZRMutableStyledString::styledStringFromHTML("(C 2002)"), QStringLiteral("<citation id=\"4\"/>")));
    // The list follows the text and not the time of insertion: citation 4 was made after 5 but
    // stands before it, because the table comes before the last paragraph.
    EXPECT_EQ(writerMainCitations(*handler),
              (QStringList{QStringLiteral("<citation id=\"1\"/>=(A 2000)"), QStringLiteral("<citation id=\"2\"/>=(B 2001)"),
                           QStringLiteral("<citation id=\"4\"/>=(C 2002)"), QStringLiteral("<citation id=\"5\"/>=(J 1999)")}));
    // Typing goes on behind the new citation, in the cell.
    const auto behind = document->selectionInStory();
    ASSERT_TRUE(behind);
    // For the same reason the new citation is field 3, and the one behind the table has moved from
    // 3 to 4.
    const auto newField = model.fieldResultSpan(ZRMWReference(ZRMWReference::Field, 3));
    ASSERT_TRUE(newField);
    // One position past the end of the result, which is where the field itself ends.
    EXPECT_EQ(behind->start, newField->end + 1);

    // The caret in the header: no citation is made there.
    ASSERT_TRUE(document->selectPageHeader());
    // A caret in the header belongs to none of the stories that can be written to, so no selection
    // is reported although the office has one.
    EXPECT_FALSE(document->selectionInStory());
    EXPECT_FALSE(handler->insertText(ZRMutableStyledString::styledStringFromHTML("(X 2003)"), QStringLiteral("<citation id=\"6\"/>")));
    // The refused insert must leave no trace in the main text, such as a field at the last known
    // position.
    EXPECT_EQ(handler->metadataItems().size(), 4);
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("Intro . After end."));

    const QString saved = zr::test::homePath(QStringLiteral("cells-saved.docx"));
    ASSERT_TRUE(document->storeToURL(QUrl::fromLocalFile(saved)));
    ASSERT_TRUE(document->close());
    const QString json = runPython(writerTableDocxReader, {saved}, &ok);
    ASSERT_TRUE(ok);
    const QJsonObject read = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray cells = read.value("cells").toArray();
    ASSERT_EQ(cells.size(), 2) << json.toStdString();
    // The first and last cells are the two that hold text: row 0 column 0 and row 1 column 1.
    const QJsonObject first = cells.at(0).toArray().at(0).toObject();
    const QJsonObject last = cells.at(1).toArray().at(1).toObject();
    EXPECT_EQ(first.value("text").toString(), QStringLiteral("Cell (B 2001)")) << json.toStdString();
    EXPECT_EQ(first.value("codes").toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"2\"/>"));
    EXPECT_EQ(last.value("text").toString(), QStringLiteral("Here(C 2002)")) << json.toStdString();
    // The new citation must be a real field in the file, with its code in this cell, and not just
    // its visible text.
    EXPECT_EQ(last.value("codes").toString().trimmed(), QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"4\"/>"));
    // An untouched cell must stay empty, which would show a write that had slipped into a
    // neighbouring cell.
    EXPECT_EQ(cells.at(0).toArray().at(1).toObject().value("text").toString(), QString());
    // The header is as it was written.
    EXPECT_EQ(read.value("header").toObject().value("text").toString(), QStringLiteral("Head (H 1999)")) << json.toStdString();
    // Citation 3 isn't listed by the handler but must still be in the file, with its code
    // unchanged.
    EXPECT_EQ(read.value("header").toObject().value("codes").toString().trimmed(),
              QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"3\"/>"));
    const QJsonArray paragraphs = read.value("paragraphs").toArray();
    ASSERT_GE(paragraphs.size(), 2) << json.toStdString();
    EXPECT_EQ(paragraphs.at(0).toString(), QStringLiteral("Intro (A 2000).")) << json.toStdString();
    // Counted from the end, so the check holds even if more paragraphs stand between the first and
    // the last. python-docx leaves the paragraphs of cells out of this list.
    EXPECT_EQ(paragraphs.at(paragraphs.size() - 1).toString(), QStringLiteral("After (J 1999) end.")) << json.toStdString();

    // Opened again, the same citations are read.
    document = office->connection()->loadDocument(QUrl::fromLocalFile(saved));
    ASSERT_TRUE(document);
    // The handler moves on to the newly loaded document, since the one it had was closed after the
    // save.
    handler->setDocument(document);
    EXPECT_EQ(writerMainCitations(*handler),
              (QStringList{QStringLiteral("<citation id=\"1\"/>=(A 2000)"), QStringLiteral("<citation id=\"2\"/>=(B 2001)"),
                           QStringLiteral("<citation id=\"4\"/>=(C 2002)"), QStringLiteral("<citation id=\"5\"/>=(J 1999)")}));
    document->close();
}

TEST_F(WriterOfficeTest, FramesOnAPageOrInAFrameAreTextBoxesAndShapesAreBlankedByTheirAnchors)
{
    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("Start here {S:k1} end.")));
    ASSERT_TRUE(document->insertTextFrameOnPage(QStringLiteral("Paged {S:k2} box")));
    // The second frame goes inside frame 1, the one just put on the page, so there is one frame
    // within another.
    ASSERT_TRUE(document->insertTextFrameInFrame(1, QStringLiteral("Inner")));
    // A rectangle standing as a character between "Start " and "here", and
    // one anchored to the paragraph.
    ASSERT_TRUE(document->insertShape(6, true, QStringLiteral("Inline")));
    ASSERT_TRUE(document->insertShape(0, false, QStringLiteral("Drawn")));
    ZRMWWriterModel model(document);
    // The frame on the page and the frame inside it both count as text boxes, although neither is
    // anchored to a character of the text.
    EXPECT_EQ(model.countObjects(ZRMWReference::TextBox, nullptr), 2);
    EXPECT_EQ(model.countObjects(ZRMWReference::Shape, nullptr), 1);
    EXPECT_EQ(model.countObjects(ZRMWReference::InlineShape, nullptr), 1);
    const auto inlineShape = model.objectSpan(ZRMWReference(ZRMWReference::InlineShape, 1));
    // The shape fills the single position 6, so its span runs from 6 to 7 with the end not
    // included.
    EXPECT_EQ(inlineShape, (ZRMWSpan{6, 7}));
    // A shape anchored to the paragraph has an empty span at its anchor and takes no room in the
    // text.
    EXPECT_EQ(model.objectSpan(ZRMWReference(ZRMWReference::Shape, 1)), (ZRMWSpan{0, 0}));

    // Both frames are containers standing at the start of the text.
    const ZRManuscriptObjectList containers = handler->containers();
    // Two and not four: the shapes hold text as well but aren't listed as containers.
    ASSERT_EQ(containers.size(), 2);
    ZRManuscriptObjectRef paged;
    for (const ZRManuscriptObjectRef& container : containers) {
        const ZRCiteRange range = handler->rangeForContainer(container);
        // Neither frame has a place of its own in the text, so both report an empty range at
        // position 0.
        EXPECT_EQ(range.location, 0u);
        EXPECT_EQ(range.length, 0u);
        if (handler->plainTextStringForContainer(container) == QStringLiteral("Paged {S:k2} box"))
            paged = container;
        else
            EXPECT_EQ(handler->plainTextStringForContainer(container), QStringLiteral("Inner"));
    }
    ASSERT_TRUE(paged);

    // The inline shape is blanked; the shapes' texts are not in the text.
    handler->setModifyingManuscript(true);
    auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // Compared exactly and without folding: of the two blanks after "Start", one was typed and the
    // other stands for the inline shape.
    EXPECT_EQ(*text, QStringLiteral("Start  here {S:k1} end.")) << text->toStdString();
    const qsizetype tag = text->indexOf(QStringLiteral("{S:k1}"));
    ASSERT_TRUE(handler->replaceRangeInMainText({quint64(tag), 6}, ZRMutableStyledString::styledStringFromHTML("(M 2000)"),
                                                QStringLiteral("<citation id=\"1\"/>")));
    // "Paged " is six characters long, so the tag starts at 6 and is itself six characters.
    ASSERT_TRUE(handler->replaceRangeInContainer({6, 6}, paged, ZRMutableStyledString::styledStringFromHTML("(P 2001)"),
                                                 QStringLiteral("<citation id=\"2\"/>")));
    const auto inPaged = handler->metadataItemsForContainer(paged);
    ASSERT_TRUE(inPaged && inPaged->size() == 1);
    EXPECT_EQ(handler->metadataStringForItem(inPaged->at(0)), QStringLiteral("<citation id=\"2\"/>"));
    EXPECT_EQ(handler->visibleStringForItem(inPaged->at(0)), QStringLiteral("(P 2001)"));
    // The citation in the frame belongs to that frame, and the main text lists its own alone.
    EXPECT_EQ(writerMainCitations(*handler), QStringList{QStringLiteral("<citation id=\"1\"/>=(M 2000)")});
    text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // The shape is still blanked in place after two citations were written, so the edits haven't
    // removed or moved it.
    EXPECT_TRUE(text->startsWith(QStringLiteral("Start  here "))) << text->toStdString();
    EXPECT_EQ(text->simplified(), QStringLiteral("Start here end."));

    const QString saved = zr::test::homePath(QStringLiteral("boxes.docx"));
    ASSERT_TRUE(document->storeToURL(QUrl::fromLocalFile(saved)));
    ASSERT_TRUE(document->close());
    bool ok = false;
    const QString json = runPython(writerBoxesReader, {saved}, &ok);
    ASSERT_TRUE(ok);
    const QJsonArray paragraphs = QJsonDocument::fromJson(json.toUtf8()).array();
    // The reader skips paragraphs that lie inside a box, so what is counted are the body's own,
    // and there is one.
    ASSERT_EQ(paragraphs.size(), 1) << json.toStdString();
    const QJsonObject paragraph = paragraphs.at(0).toObject();
    EXPECT_EQ(paragraph.value("text").toString(), QStringLiteral("Start here (M 2000) end.")) << json.toStdString();
    // The boxes and shapes are written into that first paragraph, the page's
    // frame with its citation.
    QStringList boxes;
    // A box is noted as its text, a bar and its field codes. "Inline|" with nothing behind the bar
    // is thus a shape without a citation.
    for (const QJsonValue& box : paragraph.value("boxes").toArray())
        boxes << box.toObject().value("text").toString() + QStringLiteral("|") + box.toObject().value("codes").toString().trimmed();
    boxes.sort();
    // Looks for single entries and not for the whole list, so how the nested frame is written to
    // the file is left open.
    EXPECT_TRUE(boxes.contains(QStringLiteral("Paged (P 2001) box|ADDIN TOMELY2_CITATIONS <citation id=\"2\"/>"))) << json.toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Inline|"))) << json.toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Drawn|"))) << json.toStdString();
}

TEST_F(WriterOfficeTest, AnEditByAnotherClientIsSeenAtTheNextCall)
{
    const QString source = zr::test::homePath(QStringLiteral("edited.docx"));
    bool ok = false;
    runPython(writerDocxMaker, {source, writerRecord(10)}, &ok);
    ASSERT_TRUE(ok);
    const QUrl url = QUrl::fromLocalFile(source);
    auto document = office->connection()->loadDocument(url);
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    handler->setModifyingManuscript(true);
    // The text is read once before the other client writes, so anything the handler or the
    // document keeps from this reading is out of date afterwards.
    ASSERT_TRUE(handler->manuscriptString().value_or(QString()).startsWith(QStringLiteral("Hello ")));
    // The first citation's place before the edits, against which the shift is measured at the end.
    const ZRCiteRange before = handler->rangeForMetadataItem(handler->metadataItems().value(0));

    // Another client of the office in a process of its own, as a person
    // typing: its writes do not pass through our objects. The second write
    // comes when the document is already modified.
    for (const QString& typed : {QStringLiteral("User "), QStringLiteral("Again ")}) {
        QProcess client;
        // The client connects through the same pipe and finds the document by its URL. It writes
        // at position 0 both times, so "Again " ends up in front of "User ".
        client.start(QStringLiteral(ZR_WRITER_CLIENT_PROGRAM), {office->pipeName(), url.toString(), QStringLiteral("0"), typed});
        ASSERT_TRUE(client.waitForFinished(60000));
        // The client's exit code is 0 when its text was written, so a failure there isn't taken
        // for a stale text here.
        ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        // Nothing tells the handler of the change; the next call has to notice it by itself.
        const auto text = handler->manuscriptString();
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->startsWith(typed)) << text->toStdString();
    }
    const ZRCiteRange after = handler->rangeForMetadataItem(handler->metadataItems().value(0));
    // "User " adds five characters and "Again " six, so the citation must have moved by 11.
    EXPECT_EQ(after.location, before.location + 11);
    // After the shift the item still has to lead to its own field and metadata.
    EXPECT_EQ(handler->metadataStringForItem(handler->metadataItems().value(0)), QStringLiteral("<citation id=\"1\"/>"));
    document->close();
}

TEST_F(WriterOfficeTest, CitationsFormattedUnderADebianStyleSurviveARoundTripWithTrackingOn)
{
    // Debian's citation-style-language-styles: a note style with family
    // names in small caps and titles in italic.
    ZRError styleError;
    const auto style = ZRCSLDocument::documentWithContentsOfFile(
        QStringLiteral("/usr/share/citation-style-language/styles/annales.csl"), &styleError);
    // The style file comes from a system package; without it the test stops here with the reader's
    // own message.
    ASSERT_TRUE(style) << styleError.localizedDescription().toStdString();
    const auto book = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"id": "braudel", "type": "book",
        "title": "La Méditerranée et le monde méditerranéen", "publisher": "Armand Colin", "publisher-place": "Paris",
        "issued": {"date-parts": [[1949]]}, "author": [{"family": "Braudel", "given": "Fernand"}]})"));
    const auto article = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"id": "bloch", "type": "article-journal",
        "title": "Pour une histoire comparée", "container-title": "Revue de synthèse historique", "volume": "46",
        "page": "15-50", "issued": {"date-parts": [[1928]]}, "author": [{"family": "Bloch", "given": "Marc"}]})"));
    // Two citations with one work each: index 0 is the book, which goes into the text, and index 1
    // is the article, which goes into a note.
    const auto run = ZRCSLFormatter::formatterWithCitations({{book}, {article}}, style, style);
    const ZRMutableStyledString inText = run->citationStringForCitationIndex(0);
    const ZRMutableStyledString inNote = run->citationStringForCitationIndex(1);
    // What the formatter set in italic and in small caps, run by run.
    const auto styled = [](const ZRMutableStyledString& text, const QString& name) {
        QStringList parts;
        for (const ZRMutableStyledString::Run& r : text.runs()) {
            if (r.styles.contains(name))
                parts << text.string().mid(r.location, r.length).trimmed();
        }
        // Drops runs that were nothing but blanks; whether a blank between words is styled can't
        // be seen and isn't compared.
        parts.removeAll(QString());
        return parts;
    };
    const QStringList italic = styled(inText, ZRItalicStyleName);
    const QStringList smallCaps = styled(inText, ZRSmallCapsStyleName);
    // Without these checks a style that sets nothing in italic or small caps would let the later
    // comparisons pass on two empty lists.
    ASSERT_FALSE(italic.isEmpty()) << inText.htmlString().toStdString();
    ASSERT_FALSE(smallCaps.isEmpty()) << inText.htmlString().toStdString();
    ASSERT_FALSE(styled(inNote, ZRSmallCapsStyleName).isEmpty()) << inNote.htmlString().toStdString();

    auto document = office->connection()->newTextDocument();
    ASSERT_TRUE(document);
    auto handler = writerHandler(document);
    ASSERT_TRUE(document->insertText(0, QStringLiteral("First claim. Second claim.")));
    handler->setModifyingManuscript(true);
    ASSERT_TRUE(handler->setRevisionsTracked(true));
    // Shown as well as tracked, so the test can see the display being switched off for formatting
    // and restored.
    ASSERT_TRUE(handler->setRevisionsShown(true));

    const QString record = writerRecord(221);
    handler->willFormatManuscript();
    // Formatting hides the revisions while it runs. Tracking is a separate setting and is still on
    // after the edits below.
    EXPECT_FALSE(handler->revisionsAreShown());
    ASSERT_TRUE(document->select(12, 12));
    ASSERT_TRUE(handler->insertText(inText, QStringLiteral("<citation id=\"1\"/>")));
    // Searching from 20 passes over the "claim." at 6 and finds the second one, which the citation
    // has pushed further back. Adding its six characters gives the place behind the full stop.
    const qint64 second = handler->manuscriptString().value_or(QString()).indexOf(QStringLiteral("claim."), 20) + 6;
    ASSERT_TRUE(document->select(second, second));
    ASSERT_TRUE(handler->insertFootnoteWithText(inNote, QStringLiteral("<citation id=\"2\"/>")));
    // Changes the metadata of a field made a moment ago, while tracking is on. The saved code must
    // show the new metadata and nothing of the first.
    ASSERT_TRUE(handler->setMetadataStringForItem(QStringLiteral("<citation id=\"1\"><changed/></citation>"), handler->metadataItems().value(0)));
    EXPECT_TRUE(handler->revisionsAreTracked());
    ASSERT_TRUE(handler->setManuscriptInfo(record));
    handler->didFormatManuscript();
    // didFormatManuscript brings back the display that was on before willFormatManuscript.
    EXPECT_TRUE(handler->revisionsAreShown());
    EXPECT_TRUE(handler->revisionsAreTracked());
    EXPECT_EQ(handler->manuscriptString().value_or(QString()).simplified(), QStringLiteral("First claim. Second claim."));

    const SavedDocx docx = saveCloseAndRead(*document, QStringLiteral("formatted.docx"));
    ASSERT_TRUE(docx.ok);
    const QString& saved = docx.path;
    const QString& json = docx.json;
    const QJsonObject& read = docx.read;
    const QJsonArray fields = read.value("fields").toArray();
    // The note's citation lies in another part of the file, so the body has one field.
    ASSERT_EQ(fields.size(), 1) << json.toStdString();
    EXPECT_EQ(fields.at(0).toObject().value("code").toString().trimmed(),
              QStringLiteral("ADDIN TOMELY2_CITATIONS <citation id=\"1\"><changed/></citation>"));
    QStringList savedItalic;
    QStringList savedSmallCaps;
    QString visible;
    for (const QJsonValue& value : fields.at(0).toObject().value("runs").toArray()) {
        const QJsonObject r = value.toObject();
        // Blank runs are kept in the visible text, which needs them between words, but left out of
        // the two style lists, as in the lists from the formatter.
        visible += r.value("text").toString();
        if (r.value("italic").toBool() && !r.value("text").toString().trimmed().isEmpty())
            savedItalic << r.value("text").toString().trimmed();
        if (r.value("smallcaps").toBool() && !r.value("text").toString().trimmed().isEmpty())
            savedSmallCaps << r.value("text").toString().trimmed();
    }
    EXPECT_EQ(visible.simplified(), inText.string().simplified()) << json.toStdString();
    // Whole lists are compared, so a style that spread to a neighbouring run or was lost from one
    // shows up here, as does a change of order.
    EXPECT_EQ(savedItalic, italic) << json.toStdString();
    EXPECT_EQ(savedSmallCaps, smallCaps) << json.toStdString();
    EXPECT_EQ(read.value("notes").toArray().size(), 1) << json.toStdString();
    // The record of 221 letters fits the two chunks this helper expects, and the note's citation
    // has the id it looks for.
    expectNoteAndRecordRead(read, record);

    // Opened again: the same metadata and record, tracking still on, and
    // the note converted both ways keeps its citation.
    auto reopened = office->connection()->loadDocument(QUrl::fromLocalFile(saved));
    ASSERT_TRUE(reopened);
    handler->setDocument(reopened);
    EXPECT_EQ(handler->metadataStringForItem(handler->metadataItems().value(0)), QStringLiteral("<citation id=\"1\"><changed/></citation>"));
    EXPECT_EQ(handler->manuscriptInfo(), record);
    // Tracking was switched on before formatting, so the file must carry it although the display
    // was changed in between.
    EXPECT_TRUE(handler->revisionsAreTracked());
    // Gives the metadata of the first note's citation, or an empty string when there is no note,
    // its fields can't be read or it doesn't hold exactly one. A citation that was lost or doubled
    // therefore fails the comparison.
    const auto noteCitation = [&](const ZRManuscriptObjectList& notes) {
        const auto items = notes.isEmpty() ? std::nullopt : handler->metadataItemsForContainer(notes.at(0));
        return items && items->size() == 1 ? handler->metadataStringForItem(items->at(0)) : QString();
    };
    EXPECT_EQ(noteCitation(handler->footnotes()), QStringLiteral("<citation id=\"2\"/>"));
    ASSERT_TRUE(handler->convertFootnotesToEndnotes());
    // Asks the endnotes afresh: the item is looked up again after each conversion and no reference
    // from before is reused.
    EXPECT_EQ(noteCitation(handler->endnotes()), QStringLiteral("<citation id=\"2\"/>"));
    ASSERT_TRUE(handler->convertEndnotesToFootnotes());
    EXPECT_EQ(noteCitation(handler->footnotes()), QStringLiteral("<citation id=\"2\"/>"));
    // Converting the notes edits the document several times, and tracking must be back on after
    // both conversions.
    EXPECT_TRUE(handler->revisionsAreTracked());
    reopened->close();
}

} // namespace
