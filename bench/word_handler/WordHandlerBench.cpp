/*
 * Times how a handler turns a whole manuscript into one string, once over an in-memory fake of
 * Word and once over a document open in Writer, each against a baseline that makes plain calls to
 * the same source. A preparation step builds both documents before any benchmark runs and leaves
 * them in two globals that the benchmarks read. A failure on the Writer side is kept as text, and
 * the two Writer benchmarks then skip themselves while the fake Word pair still runs. At the end
 * two time ratios are printed and the Writer side is taken down.
 */
#include "bench/BenchMain.h"

#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWWriterHandler.h"
#include "platform/office/ZROffice.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The Python script below has its own literal 2000, 10 and 100 for the same proportions, so a
// change here must be repeated there to keep the two documents alike. The footnote count must not
// exceed the field count, because their quotient is used as a divisor.
constexpr int wordBenchFields = 2000;
constexpr int wordBenchFootnotes = 200;
constexpr int wordBenchTables = 20;

// Builds the text by appending, then lays the tables over words that are already there, since
// their places are computed from the finished length.
std::shared_ptr<ZRMWFakeWord> wordBenchDocument()
{
    auto word = std::make_shared<ZRMWFakeWord>();
    for (int i = 0; i < wordBenchFields; ++i) {
        word->appendText(QStringLiteral("Some words of the text before citation %1 ").arg(i));
        word->appendField(ZRMWHandler::citationPrefix + QStringLiteral("<citation id=\"%1\"/>").arg(i),
                          QStringLiteral("(Author %1)").arg(i));
        // 2000 / 200 is 10, so a note follows citations 0, 10, 20 and so on up to 1990, which
        // makes 200.
        if (i % (wordBenchFields / wordBenchFootnotes) == 0)
            word->appendNote(ZRMWReference::Footnote, QStringLiteral("A note."));
    }
    // Taken once before any table is added, so that all the tables are spaced by the same length.
    const qint64 length = word->mainStory().size();
    for (int i = 0; i < wordBenchTables; ++i) {
        // Tables over plain words, between the fields.
        const qint64 start = length * (2 * i + 1) / (2 * wordBenchTables);
        // The search starts at the middle of the table's own twentieth of the text: 1/40 of the
        // length for the first, 3/40 for the second, 39/40 for the last. Going on to the next
        // "Some" moves the place out of a field or note and into plain words.
        const qint64 at = word->mainStory().indexOf(QStringLiteral("Some"), start);
        // Starting one past the "S" keeps a plain character before the table, which the direct
        // baseline needs because it widens each table's range by one position to the left.
        word->addObject(ZRMWReference::Table, {at + 1, at + 4});
    }
    return word;
}

// Set by prepare() and read by both fake Word benchmarks, so they measure the same document. It is
// null until then.
std::shared_ptr<ZRMWFakeWord> wordBenchWord;

// The same document for Writer, as a .docx: 2,000 citation fields with their
// results, a footnote after every tenth and a 2 x 2 table after every
// hundredth, ten fields to a paragraph.
const char* const writerBenchMaker = R"PY(
import sys, zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
def run(t): return '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % t
def field(i):
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> ADDIN TOMELY2_CITATIONS &lt;citation id="%d"/&gt;</w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r>%s<w:r><w:fldChar w:fldCharType="end"/></w:r>') % (i, run('(Author %d)' % i))
cell = '<w:tc><w:p>%s</w:p></w:tc>' % run('cell')
table = '<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>' + ('<w:tr>%s%s</w:tr>' % (cell, cell)) * 2 + '</w:tbl>'
body, notes, para = '', '', ''
for i in range(2000):
    para += run('Some words of the text before citation %d ' % i) + field(i)
    if i % 10 == 0:
        n = i // 10 + 1
        para += '<w:r><w:footnoteReference w:id="%d"/></w:r>' % n
        notes += '<w:footnote w:id="%d"><w:p><w:r><w:footnoteRef/></w:r>%s</w:p></w:footnote>' % (n, run(' A note.'))
    if i % 10 == 9:
        body += '<w:p>%s</w:p>' % para
        para = ''
    if i % 100 == 99:
        body += table
document = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s</w:body></w:document>' % (W, body)
footnotes = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:footnotes %s>'
  '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
  '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>%s</w:footnotes>') % (W, notes)
types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
  '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
docrels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/></Relationships>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', types); z.writestr('_rels/.rels', rels)
    z.writestr('word/document.xml', document); z.writestr('word/_rels/document.xml.rels', docrels)
    z.writestr('word/footnotes.xml', footnotes)
)PY";

namespace css = com::sun::star;

// Both string types hold UTF-16 code units, so the units are copied as they are and the length
// needs no conversion.
QString benchQString(const rtl::OUString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

// The pointer from utf16() is only borrowed from the argument; the OUString constructor copies the
// units. The length is narrowed to 32 bits, so this suits short strings such as the connection
// string.
rtl::OUString benchOUString(const QString& text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), sal_Int32(text.size()));
}

// Members are destroyed in reverse order of declaration: the references to the document go first,
// then the office process, and last the folder that holds the office's profile and the .docx. Keep
// that order when adding a member.
struct WriterBench {
    QTemporaryDir folder;
    std::unique_ptr<ZROfficeProcess> office;
    std::shared_ptr<ZRWriterDocument> document;
    QUrl url;
    // The baseline's own bridge to the office.
    css::uno::Reference<css::text::XText> rawText;
    // Empty means that Writer is ready; otherwise it is the reason that both Writer benchmarks
    // report when they skip.
    QString failure;
};
std::unique_ptr<WriterBench> writerBench;

// Makes the .docx, starts the office, loads the file, then finds the same document again through a
// second bridge. Each step needs the one before, so the first failure ends the work with the later
// members still empty.
void prepareWriter()
{
    // Created before anything can fail, so that prepare() and the benchmarks can read the failure
    // without a null check.
    writerBench = std::make_unique<WriterBench>();
    WriterBench& bench = *writerBench;
    const QString file = bench.folder.filePath(QStringLiteral("bench.docx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(writerBenchMaker), file});
    // waitForFinished is also false when Python did not start or ran past two minutes, so the exit
    // code is looked at only after a finished run.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        bench.failure = QStringLiteral("the .docx was not made: ") + QString::fromUtf8(python.readAllStandardError());
        return;
    }
    bench.office = ZROfficeProcess::start(bench.folder.filePath(QStringLiteral("profile")), &bench.failure);
    if (!bench.office)
        return;
    // Serves twice: to load the file, and further down to recognise the loaded document among the
    // office's open components.
    bench.url = QUrl::fromLocalFile(file);
    bench.document = bench.office->connection()->loadDocument(bench.url);
    if (!bench.document) {
        bench.failure = QStringLiteral("Writer did not open the .docx");
        return;
    }
    try {
        // Bootstrapped by the office connection above (URE_BOOTSTRAP set).
        const auto local = cppu::defaultBootstrap_InitialComponentContext();
        const auto resolver = css::bridge::UnoUrlResolver::create(local);
        // The resolver lives in this process, but the context it returns belongs to the office at
        // the other end of the named pipe. The desktop created from that context is therefore the
        // office's own.
        const css::uno::Reference<css::uno::XComponentContext> remote(
            resolver->resolve(benchOUString(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(bench.office->pipeName()))),
            css::uno::UNO_QUERY);
        const auto desktop = css::frame::Desktop::create(remote);
        const auto components = desktop->getComponents()->createEnumeration();
        while (components->hasMoreElements()) {
            // UNO_QUERY gives an empty reference, not an exception, when a component lacks the
            // interface, which is why both references are tested before the URL is compared.
            const css::uno::Reference<css::frame::XModel> model(components->nextElement(), css::uno::UNO_QUERY);
            const css::uno::Reference<css::text::XTextDocument> text(model, css::uno::UNO_QUERY);
            if (model.is() && text.is() && QUrl(benchQString(model->getURL())) == bench.url)
                bench.rawText = text->getText();
        }
    } catch (const css::uno::Exception& exception) {
        bench.failure = benchQString(exception.Message);
    }
    // Catches the case where the enumeration ended without a match and nothing was thrown. A
    // message already stored is kept.
    if (!bench.rawText.is() && bench.failure.isEmpty())
        bench.failure = QStringLiteral("the baseline found no document");
}

// Returns true even if Writer could not be prepared: the reason goes to stderr and the fake Word
// benchmarks can still run.
bool prepare()
{
    wordBenchWord = wordBenchDocument();
    prepareWriter();
    if (!writerBench->failure.isEmpty())
        std::fprintf(stderr, "Writer: %s\n", qPrintable(writerBench->failure));
    return true;
}

// The handler is made and configured outside the loop, so only the calls for the text are timed,
// and all three iterations use the same handler.
void BM_HandlerManuscriptString(benchmark::State& state)
{
    auto handler = std::make_shared<ZRMWHandler>();
    handler->setDocumentModel(wordBenchWord);
    handler->setModifyingManuscript(true);
    qsizetype length = 0;
    for (auto _ : state) {
        const auto text = handler->manuscriptString();
        if (!text) {
            state.SkipWithError("no manuscript text");
            return;
        }
        length = text->size();
    }
    // Shown beside the time so that it can be held against the baseline's count: a ratio means
    // little if the two texts differ in length.
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_HandlerManuscriptString)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same calls to the model as the handler makes (a count per kind, two
// spans per field, one per container, the end, one text per piece), with the
// ranges kept in a plain vector and the pieces joined.
void BM_DirectModelCalls(benchmark::State& state)
{
    // The same object that the handler benchmark reads, called here without a handler between.
    ZRMWFakeWord& word = *wordBenchWord;
    qsizetype length = 0;
    for (auto _ : state) {
        const qint64 end = word.mainTextEnd().value_or(0);
        std::vector<std::pair<qint64, qint64>> ranges;
        const qint64 fields = word.countObjects(ZRMWReference::Field, nullptr).value_or(0);
        // Objects are numbered from 1, so the loop includes the count itself. A kind for which the
        // model gives no count is treated as having none.
        for (qint64 i = 1; i <= fields; ++i) {
            const ZRMWReference field(ZRMWReference::Field, quint64(i));
            const auto code = word.fieldCodeSpan(field);
            const auto result = word.fieldResultSpan(field);
            // One range covers the whole field, from one position before its code to one after its
            // result, including what lies between the two. A code starting at 50 with a result
            // ending at 90 gives 49 to 91.
            ranges.emplace_back(code->start - 1, result->end + 1);
        }
        for (const quint64 kind : {ZRMWReference::Footnote, ZRMWReference::Endnote, ZRMWReference::Table,
                                   ZRMWReference::TextBox, ZRMWReference::Shape, ZRMWReference::InlineShape}) {
            const qint64 count = word.countObjects(kind, nullptr).value_or(0);
            for (qint64 i = 1; i <= count; ++i) {
                const auto span = word.objectSpan(ZRMWReference(kind, quint64(i)));
                ranges.emplace_back(kind == ZRMWReference::Table ? span->start - 1 : span->start, span->end);
            }
        }
        // The ranges were gathered kind by kind, fields first, but the joining below walks forward
        // through the text and needs them by ascending start.
        std::sort(ranges.begin(), ranges.end());
        QString text;
        qint64 position = 0;
        for (const auto& [start, stop] : ranges) {
            text += *word.mainTextContent({position, start});
            // Each range is replaced by as many spaces as it is long, so the text after it keeps
            // its offset. A range from 49 to 91 adds 42 spaces, and the next piece is read from
            // 91.
            text += QString(stop - start, u' ');
            position = stop;
        }
        // The text after the last range; without ranges, position is still 0 and this is the whole
        // text.
        text += *word.mainTextContent({position, end});
        length = text.size();
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_DirectModelCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// (b) The handler's manuscript text of the Writer document, read anew at
// each iteration (what was kept of the document is dropped first).
void BM_WriterManuscriptString(benchmark::State& state)
{
    if (!writerBench->failure.isEmpty()) {
        state.SkipWithError(qPrintable(writerBench->failure));
        return;
    }
    auto handler = std::make_shared<ZRMWWriterHandler>();
    handler->setConnection(writerBench->office->connection());
    handler->setDocument(writerBench->document);
    handler->setModifyingManuscript(true);
    qsizetype length = 0;
    qsizetype fields = 0;
    for (auto _ : state) {
        // Called inside the loop, so its cost is part of the measured time, as is that of counting
        // the metadata items below.
        writerBench->document->changed();
        const auto text = handler->manuscriptString();
        if (!text) {
            state.SkipWithError("no manuscript text");
            return;
        }
        length = text->size();
        fields = handler->metadataItems().size();
    }
    state.counters["characters"] = double(length);
    // Can be held against the 2,000 citation fields that the script writes, to see that the
    // handler found them.
    state.counters["fields"] = double(fields);
}
// Wall-clock time matters here because much of the work happens in the office process, which this
// process's CPU time would not include.
BENCHMARK(BM_WriterManuscriptString)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// (b) baseline: one raw enumeration of the main text's paragraphs and their
// portions over a bridge of its own, each portion's type and text read.
void BM_RawUnoPortionEnumeration(benchmark::State& state)
{
    if (!writerBench->failure.isEmpty()) {
        state.SkipWithError(qPrintable(writerBench->failure));
        return;
    }
    qsizetype length = 0;
    for (auto _ : state) {
        QString text;
        const css::uno::Reference<css::container::XEnumerationAccess> paragraphs(writerBench->rawText, css::uno::UNO_QUERY);
        const auto each = paragraphs->createEnumeration();
        while (each->hasMoreElements()) {
            const css::uno::Reference<css::container::XEnumerationAccess> paragraph(each->nextElement(), css::uno::UNO_QUERY);
            // The enumeration also yields the tables, which cannot be enumerated by portions, so
            // their cell text is missing from this count.
            if (!paragraph.is())
                continue;
            const auto portions = paragraph->createEnumeration();
            while (portions->hasMoreElements()) {
                const css::uno::Reference<css::beans::XPropertySet> portion(portions->nextElement(), css::uno::UNO_QUERY);
                rtl::OUString type;
                portion->getPropertyValue("TextPortionType") >>= type;
                const css::uno::Reference<css::text::XTextRange> range(portion, css::uno::UNO_QUERY);
                text += benchQString(range->getString());
            }
            // One line break per paragraph. At ten fields to a paragraph, the script's 2,000
            // fields make 200 of them in the body.
            text += u'\n';
        }
        length = text.size();
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_RawUnoPortionEnumeration)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The names must match the registered ones exactly, and the suffixes come from Iterations(3)
    // and UseRealTime(), so changing a registration means changing its name here too.
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_HandlerManuscriptString/iterations:3/real_time", "BM_DirectModelCalls/iterations:3/real_time",
            " (goal: at most 1.2)");
        reporter.printRatio("BM_WriterManuscriptString/iterations:3/real_time",
            "BM_RawUnoPortionEnumeration/iterations:3/real_time", " (goal: at most 2)");
        // Releases the document and the office while main is still running, instead of leaving
        // them to the destruction of globals after it returns. Nothing may use writerBench after
        // this.
        writerBench.reset();
    });
}
