/*
 * Tests the document class from end to end: parse errors, repair of tag soup, external entities,
 * entity expansion, size and attribute limits, encodings, serialisation and parsing on several
 * threads. Most tests run a table of inputs through fromString, fromData or fromFile, then read
 * the document back by XPath or look at the code and userInfo of the ZRError. Tests that need a
 * file of their own write it below the test home path first. The parse limits belong to the whole
 * process, so the test that changes them puts the defaults back when it ends.
 */
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXPathResult.h"

#include "tests/platform/xml/XMLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <thread>

using zr::test::stringValues;
using zr::test::xmlFixture;

namespace {

// Must stay a void function, because ASSERT_TRUE returns without a value. A failed open marks the
// test as failed, but the caller runs on without the file. Truncating lets a loop reuse one path,
// and the QFile destructor closes the file, so the content can be read as soon as the call
// returns.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TEST(ZRXMLDocument, MalformedXMLNamesLineColumnAndReason)
{
    struct Case {
        const char* input;
        int line;
        int column; // where the parser stopped
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"<a>\n  <b>text</c>\n</a>", 2, 14, "Opening and ending tag mismatch: b line 2 and c"},
        {"<a>\n<b attr=unquoted/></a>", 2, 9, "AttValue: \" or ' expected"},
        {"<a>\n\n   &undefined;</a>", 3, 15, "Entity 'undefined' not defined"},
        {"<a></a>\n<b/>", 2, 1, "Extra content at the end of the document"},
        {"<a x='1' x='2'/>", 1, 15, "Attribute x redefined"},
        {"<a>\n<b>\n", 3, 1, "Premature end of data in tag b line 2"},
        {"", 1, 1, "The document is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZRError error;
        const ZRXMLDocument document = ZRXMLDocument::fromString(QString::fromUtf8(c.input), {}, &error);
        EXPECT_TRUE(document.isNull());
        EXPECT_EQ(error.domain(), QStringLiteral("ZRXMLDocument"));
        EXPECT_EQ(error.code(), ZRXMLErrorParseFailed);
        EXPECT_EQ(error.userInfo().value(QStringLiteral("line")).toInt(), c.line);
        EXPECT_EQ(error.userInfo().value(QStringLiteral("column")).toInt(), c.column);
        EXPECT_EQ(error.userInfo().value(QStringLiteral("message")).toString(), QString::fromUtf8(c.reason));
        EXPECT_TRUE(
            error.localizedDescription().contains(QStringLiteral("line %1, column %2").arg(c.line).arg(c.column)))
            << error.localizedDescription().toStdString();
    }
}

TEST(ZRXMLDocument, FileErrorsNameTheFile)
{
    const QString missing = zr::test::testHomePath() + QStringLiteral("/missing.xml");
    ZRError error;
    EXPECT_TRUE(ZRXMLDocument::fromFile(missing, {}, &error).isNull());
    EXPECT_EQ(error.code(), ZRXMLErrorFileUnreadable);
    EXPECT_TRUE(error.localizedDescription().contains(missing));

    const QString broken = zr::test::testHomePath() + QStringLiteral("/broken.xml");
    writeFile(broken, "<records>\n<record>\n</records>\n");
    // The same ZRError is passed again, so this call has to replace the code and text left by the
    // missing file.
    EXPECT_TRUE(ZRXMLDocument::fromFile(broken, {}, &error).isNull());
    EXPECT_EQ(error.code(), ZRXMLErrorParseFailed);
    EXPECT_EQ(error.userInfo().value(QStringLiteral("path")).toString(), broken);
    EXPECT_EQ(error.userInfo().value(QStringLiteral("line")).toInt(), 3);
    EXPECT_TRUE(error.localizedDescription().contains(broken));
}

TEST(ZRXMLDocument, HTMLTagSoupIsRepaired)
{
    const ZRXMLDocument page = xmlFixture(QStringLiteral("tag-soup.html"), ZRXMLDocument::Tidy);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.isHTML());
    struct Case {
        const char* path;
        QStringList values;
    };
    // Padding the class list with spaces matches "full" as a whole word, so a class such as
    // "fulltext" would not count. The translate call lowers just the letters P, D and F, which is
    // enough to find "pdf" in either case.
    const std::vector<Case> cases = {
        // Upper-case markup comes out in lower case, entities resolved.
        {"/html/head/title", {QStringLiteral("Article – Quiet Harbour")}},
        {"//meta[@name='citation_doi']/@content", {QStringLiteral("10.1000/qh.2011")}},
        {"//meta[@name='citation_pdf_url']/@content", {QStringLiteral("/pdf/qh.pdf")}},
        {"//meta[@property='og:title']/@content", {QStringLiteral("Quiet & Harbour")}},
        // Unclosed paragraphs and list items are closed where the next one starts.
        {"//div[@id='main']/p",
            {QStringLiteral("First paragraph été café\u00a0bar\n"), QStringLiteral("Second bold both italic\n")}},
        {"//ul/li", {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"//table//td", {QStringLiteral("Volume"), QStringLiteral("12")}},
        {"//span[@class='Z3988']/@title",
            {QStringLiteral("ctx_ver=Z39.88-2004&rft_id=info%3Adoi%2F10.1000%2Fqh.2011")}},
        {"//div[contains(concat(' ', normalize-space(@class), ' '), ' full ')]/a/@href",
            {QStringLiteral("/pdf/qh.pdf")}},
        {"//*[contains(translate(text(), 'PDF', 'pdf'), 'pdf')]/@href", {QStringLiteral("/pdf/qh.pdf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZRError error;
        // The whole list is compared, so a missing, extra or reordered node fails the case.
        EXPECT_EQ(stringValues(page.nodesForXPath(QString::fromUtf8(c.path), &error)), c.values);
        EXPECT_FALSE(error) << error.debugDescription().toStdString();
    }
}

TEST(ZRXMLDocument, TidyChoosesTheParserByContent)
{
    struct Case {
        const char* input;
        bool html;
        const char* path;
        const char* value;
    };
    // The choice has to look past leading spaces and a comment, as in the second case. That input
    // has no html tag either, yet the path starts at /html, so the parser must have supplied the
    // element.
    const std::vector<Case> cases = {
        // HTML without a document type.
        {"<html><body><p>a<br>b</body></html>", true, "//p", "ab"},
        {"  <!-- note --><BODY><P>x", true, "/html/body/p", "x"},
        {"<!DOCTYPE html><title>t</title><p>one", true, "//p", "one"},
        // Damaged XML keeps the case of its names (".//RECORD" must still find
        // the upper-case dialect) and what the recovering parser salvages.
        {"<?xml version=\"1.0\"?><XML><RECORDS><RECORD><TITLE>Tide &amp; Time</TITLE></RECORD><RECORD>", false,
            ".//RECORD/TITLE", "Tide & Time"},
        // Well-formed XML is read as XML even with Tidy.
        {"<records><record><title>Q</title></record></records>", false, "//record/title", "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZRError error;
        const ZRXMLDocument document = ZRXMLDocument::fromData(QByteArray(c.input), ZRXMLDocument::Tidy, &error);
        ASSERT_FALSE(document.isNull()) << error.debugDescription().toStdString();
        EXPECT_EQ(document.isHTML(), c.html);
        EXPECT_EQ(document.evaluateXPath(QString::fromUtf8(c.path)).toString(), QString::fromUtf8(c.value));
    }
    // Without Tidy the damaged XML is an error.
    EXPECT_TRUE(ZRXMLDocument::fromData(QByteArray("<XML><RECORD>")).isNull());
}

TEST(ZRXMLDocument, ExternalEntitiesAreNeverLoaded)
{
    const QString home = zr::test::testHomePath();
    const QString secretPath = home + QStringLiteral("/secret.txt");
    writeFile(secretPath, "TOP-SECRET-42");
    const QString dtdPath = home + QStringLiteral("/leak.dtd");
    // The marker is the value of an entity declared in this DTD, so &leak; can turn into it only
    // if the DTD was loaded.
    writeFile(dtdPath, "<!ENTITY leak \"TOP-SECRET-42\">");
    const QString secretURL = QStringLiteral("file://") + secretPath;
    const QString dtdURL = QStringLiteral("file://") + dtdPath;

    const QStringList payloads = {
        // External general entity, absolute and relative to the document.
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"%1\">]><r>&x;</r>").arg(secretURL),
        QStringLiteral("<!DOCTYPE r [<!ENTITY x SYSTEM \"secret.txt\">]><r>before &x; after</r>"),
        // The same in an attribute's default value and in nested entities.
        QStringLiteral("<!DOCTYPE r [<!ENTITY x SYSTEM \"%1\"><!ENTITY y \"[&x;]\">]><r>&y;</r>").arg(secretURL),
        // External parameter entity declaring the entity used in the body.
        QStringLiteral("<!DOCTYPE r [<!ENTITY % p SYSTEM \"%1\"> %p;]><r>&leak;</r>").arg(dtdURL),
        // External DTD subset.
        QStringLiteral("<!DOCTYPE r SYSTEM \"%1\"><r>&leak;</r>").arg(dtdURL),
        // XInclude is not processed.
        QStringLiteral("<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"%1\" parse=\"text\"/></r>")
            .arg(secretURL),
    };
    const std::vector<ZRXMLDocument::ParseOptions> optionSets = {ZRXMLDocument::NoParseOptions, ZRXMLDocument::Tidy};
    // Six payloads, two option sets and three ways of reading give 36 attempts. The check at the
    // end wants at least half of them to yield a document, so the test cannot pass by refusing
    // everything.
    int parsed = 0;
    for (const QString& payload : payloads) {
        // Written beside secret.txt, so that the relative name in the second payload has a base to
        // resolve against when fromFile reads it.
        const QString payloadPath = home + QStringLiteral("/payload.xml");
        writeFile(payloadPath, payload.toUtf8());
        for (const ZRXMLDocument::ParseOptions options : optionSets) {
            SCOPED_TRACE(payload.toStdString());
            const std::vector<ZRXMLDocument> documents = {
                ZRXMLDocument::fromString(payload, options),
                ZRXMLDocument::fromData(payload.toUtf8(), options),
                ZRXMLDocument::fromFile(payloadPath, options),
            };
            for (const ZRXMLDocument& document : documents) {
                if (document.isNull())
                    continue; // refusing the document is fine too
                ++parsed;
                // The marker is looked for in three views of the document, since a tree can keep
                // an entity reference that one view expands and another writes out as it stands.
                EXPECT_FALSE(document.stringValue().contains(QStringLiteral("TOP-SECRET")));
                EXPECT_FALSE(document.xmlString().contains(QStringLiteral("TOP-SECRET")));
                EXPECT_FALSE(document.evaluateXPath(QStringLiteral("string(/r)"))
                                 .toString()
                                 .contains(QStringLiteral("TOP-SECRET")));
            }
        }
    }
    // The payloads are well-formed, so most of them must have been read and checked.
    EXPECT_GE(parsed, 18);
}

TEST(ZRXMLDocument, EntityBombsAreRefused)
{
    QString laughs = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">");
    QString previous = QStringLiteral("lol");
    // Each level refers ten times to the one before: lol1 stands for 10 copies of "lol", lol2 for
    // 100, and lol9 for 1,000,000,000. Less than 1 kB of input would thus grow to about 3 GB of
    // text.
    for (int level = 1; level <= 9; ++level) {
        const QString name = QStringLiteral("lol%1").arg(level);
        laughs += QStringLiteral("<!ENTITY %1 \"%2\">").arg(name, QStringLiteral("&%1;").arg(previous).repeated(10));
        previous = name;
    }
    laughs += QStringLiteral("]><lolz>&lol9;</lolz>");

    // One 50 kB entity referenced 2000 times: nothing nested, 100 MB of text.
    QString quadratic = QStringLiteral("<!DOCTYPE r [<!ENTITY a \"%1\">]><r>").arg(QString(50000, u'x'));
    quadratic += QStringLiteral("&a;").repeated(2000) + QStringLiteral("</r>");

    for (const QString& bomb : {laughs, quadratic}) {
        ZRError error;
        EXPECT_TRUE(ZRXMLDocument::fromString(bomb, {}, &error).isNull());
        EXPECT_EQ(error.code(), ZRXMLErrorParseFailed);
        // The fragment fits "Entity", "entity" and "entities" alike, so the check does not hang on
        // one wording of the parser's message.
        EXPECT_TRUE(error.userInfo().value(QStringLiteral("message")).toString().contains(QStringLiteral("ntit")))
            << error.debugDescription().toStdString();
        // With Tidy a recovered document may come back, but its text must stay below a million
        // characters; the second bomb would give 50,000 times 2,000, which is 100 million.
        EXPECT_TRUE(ZRXMLDocument::fromString(bomb, ZRXMLDocument::Tidy).isNull()
            || ZRXMLDocument::fromString(bomb, ZRXMLDocument::Tidy).stringValue().size() < 1'000'000);
    }

    // Ordinary internal entities still read.
    const ZRXMLDocument ordinary = ZRXMLDocument::fromString(
        QStringLiteral("<!DOCTYPE r [<!ENTITY j \"Journal of &amp; Tides\">]><r><t a=\"&j;\">&j; 12</t></r>"));
    // The entity's value itself holds &amp;, so this also shows that a reference inside an entity
    // is resolved, in element text and in an attribute.
    ASSERT_FALSE(ordinary.isNull());
    EXPECT_EQ(
        ordinary.evaluateXPath(QStringLiteral("string(//t)")).toString(), QStringLiteral("Journal of & Tides 12"));
    EXPECT_EQ(
        ordinary.evaluateXPath(QStringLiteral("string(//t/@a)")).toString(), QStringLiteral("Journal of & Tides"));
}

// Repeats the format with each % replaced by the running number, which keeps the names distinct so
// that no duplicate attribute is reported instead. The format brings its own leading space as
// separator: attributes(2, " a%=v") gives " a0=v a1=v".
QByteArray attributes(int count, const char* format)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray(format).replace("%", QByteArray::number(i));
    return text;
}

// Puts the byte order mark FF FE first, then each character as its byte followed by a zero, so "<"
// becomes 3C 00. This holds for ASCII input only; the bytes of a UTF-8 sequence would each become
// a character of their own.
QByteArray utf16LittleEndian(const QByteArray& ascii)
{
    QByteArray bytes("\xff\xfe", 2);
    for (const char c : ascii)
        bytes.append(c).append('\0');
    return bytes;
}

// Writes three zero bytes before each character, so "<" becomes 00 00 00 3C. There is no byte
// order mark, which leaves the parser to tell the encoding from the pattern of the first bytes.
// The input must be ASCII here too.
QByteArray utf32BigEndian(const QByteArray& ascii)
{
    QByteArray bytes;
    for (const char c : ascii)
        bytes.append(QByteArray(3, '\0')).append(c);
    return bytes;
}

// libxml2 compares every attribute of a start tag with every one before it:
// 40,000 attributes take seconds, 200,000 minutes. Every road to such a tag is
// closed at 1,024 attributes, before libxml2 starts on it.
// A caller may refuse a document that came back only by repair: the problem
// the text failed on is reported beside the document.
TEST(ZRXMLDocument, TidyReportsWhatItRepaired)
{
    struct Case {
        const char* input;
        ZRXMLDocument::ParseOptions options;
        bool document;
        int repairedLine; // 0: nothing reported as repaired
    };
    // The first text breaks off on its second line, hence 2. The second closes all its tags and is
    // plain well-formed XML, so Tidy has nothing to report. The third fails without Tidy: its
    // problem belongs in the error, and the repair report stays null.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<xml><records><record><title>Cut", ZRXMLDocument::Tidy, true, 2},
        {"<records>\n<record>\n<title>Q</title></record></records>", ZRXMLDocument::Tidy, true, 0},
        {"<records><record>", ZRXMLDocument::NoParseOptions, false, 0},
        // Read as an HTML page by choice, not as a repair of XML.
        {"<html><body><p>a<br>b</body></html>", ZRXMLDocument::Tidy, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZRError error;
        ZRError repair;
        const ZRXMLDocument document = ZRXMLDocument::fromData(QByteArray(c.input), c.options, &error, &repair);
        EXPECT_EQ(!document.isNull(), c.document) << error.debugDescription().toStdString();
        if (c.repairedLine == 0) {
            EXPECT_TRUE(repair.isNull()) << repair.debugDescription().toStdString();
            continue;
        }
        // A repair counts as success: the problem goes into the repair report, and the ordinary
        // error stays null.
        EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        EXPECT_EQ(repair.code(), ZRXMLErrorParseFailed);
        EXPECT_TRUE(repair.userInfo().value(QStringLiteral("repaired")).toBool());
        EXPECT_EQ(repair.userInfo().value(QStringLiteral("line")).toInt(), c.repairedLine)
            << repair.debugDescription().toStdString();
    }
    // Strings and files report the same.
    ZRError fromText;
    // The error pointer may be null while the repair report is still asked for.
    EXPECT_FALSE(ZRXMLDocument::fromString(QStringLiteral("<a><b>"), ZRXMLDocument::Tidy, nullptr, &fromText).isNull());
    EXPECT_TRUE(fromText.userInfo().value(QStringLiteral("repaired")).toBool());
    const QString path = zr::test::testHomePath() + QStringLiteral("/repaired.xml");
    writeFile(path, "<a><b>");
    ZRError fromFile;
    EXPECT_FALSE(ZRXMLDocument::fromFile(path, ZRXMLDocument::Tidy, nullptr, &fromFile).isNull());
    EXPECT_TRUE(fromFile.userInfo().value(QStringLiteral("repaired")).toBool());
    // Reading from a file adds its path to the report, as it does for ordinary parse errors.
    EXPECT_EQ(fromFile.userInfo().value(QStringLiteral("path")).toString(), path);
}

// The limits are the process's settings; values not above 0 keep the
// defaults.
TEST(ZRXMLDocument, LimitsAreSettingsOfTheProcess)
{
    // Declared before the limits change, so that leaving the scope puts the defaults back and
    // tests run later in the same process do not inherit the small limits.
    const zr::test::AtDestruction restore{[] { ZRXMLDocument::setLimits({}); }};
    // Holds only while no other test in the process leaves changed limits behind.
    EXPECT_EQ(ZRXMLDocument::limits(), ZRXMLDocument::Limits{});
    EXPECT_EQ(ZRXMLDocument::limits().xmlSize, ZRXMLDocument::maximumXMLSize);
    EXPECT_EQ(ZRXMLDocument::limits().htmlSize, ZRXMLDocument::maximumHTMLSize);
    EXPECT_EQ(ZRXMLDocument::limits().attributesPerElement, ZRXMLDocument::maximumAttributesPerElement);

    const QByteArray fourAttributes = "<r><e a=\"1\" b=\"2\" c=\"3\" d=\"4\"/></r>";
    const QByteArray longDocument = "<r>" + QByteArray(200, 'x') + "</r>";
    const QByteArray longPage = "<html><body>" + QByteArray(200, 'x') + "</body></html>";
    // All three inputs read under the defaults, which shows that the refusals further down come
    // from the lowered limits and not from the inputs.
    EXPECT_FALSE(ZRXMLDocument::fromData(fourAttributes).isNull());
    EXPECT_FALSE(ZRXMLDocument::fromData(longDocument).isNull());
    EXPECT_FALSE(ZRXMLDocument::fromData(longPage, ZRXMLDocument::HTML).isNull());

    // The order is XML bytes, HTML bytes, attributes per element. The long document has 207 bytes
    // against 100 and the long page 226 against 150. The text with four attributes has just 35
    // bytes, so only the attribute limit can refuse it.
    ZRXMLDocument::setLimits({100, 150, 3});
    ZRError crowded;
    EXPECT_TRUE(ZRXMLDocument::fromData(fourAttributes, {}, &crowded).isNull());
    EXPECT_EQ(crowded.code(), ZRXMLErrorLimitExceeded);
    EXPECT_TRUE(crowded.localizedDescription().contains(QStringLiteral("3 attributes")))
        << crowded.debugDescription().toStdString();
    // The tag <r/> carries no attribute itself; the four defaults declared in the DTD are counted.
    // At 80 bytes the text is under the size limit, so that count alone can refuse it.
    ZRError declared;
    EXPECT_TRUE(ZRXMLDocument::fromData(
        "<!DOCTYPE r [\n<!ATTLIST r a CDATA 'v' b CDATA 'v' c CDATA 'v' d CDATA 'v'>]><r/>", {}, &declared)
                    .isNull());
    EXPECT_EQ(declared.code(), ZRXMLErrorLimitExceeded) << declared.debugDescription().toStdString();
    ZRError tooLong;
    EXPECT_TRUE(ZRXMLDocument::fromData(longDocument, {}, &tooLong).isNull());
    EXPECT_EQ(tooLong.code(), ZRXMLErrorLimitExceeded);
    EXPECT_TRUE(tooLong.localizedDescription().contains(QStringLiteral("100 bytes")))
        << tooLong.debugDescription().toStdString();
    ZRError pageTooLong;
    EXPECT_TRUE(ZRXMLDocument::fromData(longPage, ZRXMLDocument::HTML, &pageTooLong).isNull());
    EXPECT_TRUE(pageTooLong.localizedDescription().contains(QStringLiteral("150 bytes")))
        << pageTooLong.debugDescription().toStdString();
    // Below each limit all still reads.
    EXPECT_FALSE(ZRXMLDocument::fromData("<r><e a=\"1\" b=\"2\" c=\"3\"/></r>").isNull());

    // The small limits are still in force at this point, so equality with a fresh Limits shows
    // that such values bring back the defaults and do not merely leave the previous setting.
    ZRXMLDocument::setLimits({0, -5, 0});
    EXPECT_EQ(ZRXMLDocument::limits(), ZRXMLDocument::Limits{});
    EXPECT_FALSE(ZRXMLDocument::fromData(fourAttributes).isNull());
    EXPECT_FALSE(ZRXMLDocument::fromData(longDocument).isNull());
}

TEST(ZRXMLDocument, ElementsWithTooManyAttributesAreRefused)
{
    using Options = ZRXMLDocument::ParseOptions;
    // One more than the 1024 the error message names, so a count that is off by one would let it
    // through.
    const QByteArray tooMany = attributes(1025, " a%=\"v\"");
    struct Case {
        const char* name;
        QByteArray data;
        Options options;
        int line;
    };
    // The cases differ in how the attributes are written or reached. In UTF-16 and UCS-4 zero
    // bytes lie between the characters, so a count that took the bytes for ASCII would miss the
    // names. The entity case uses single quotes because the entity's value is itself enclosed in
    // double quotes, and its tag becomes part of the document only through &e;.
    const Case cases[] = {
        {"XML", "<r>\n<e" + tooMany + "/></r>", {}, 2},
        {"XML read with Tidy", "<r>\n<e" + tooMany + "/></r>", ZRXMLDocument::Tidy, 2},
        {"HTML, bare names", "<html><body><p" + attributes(1025, " a%") + "></p></body></html>", ZRXMLDocument::HTML,
            1},
        {"HTML, unquoted values", "<html><body>\n\n<p" + attributes(1025, " a%=v") + ">x</p></body></html>",
            ZRXMLDocument::Tidy, 3},
        {"UTF-16 XML", utf16LittleEndian("<r" + tooMany + "/>"), {}, 1},
        {"UCS-4 XML", utf32BigEndian("<r" + tooMany + "/>"), {}, 1},
        {"inside an entity", "<!DOCTYPE r [<!ENTITY e \"<q" + attributes(1025, " a%='v'") + "/>\">]><r>&e;</r>", {}, 1},
        {"declared by the DTD", "<!DOCTYPE r [\n<!ATTLIST r" + attributes(1025, " a% CDATA 'v'") + ">]><r/>", {}, 2},
    };
    for (const Case& c : cases) {
        ZRError error;
        EXPECT_TRUE(ZRXMLDocument::fromData(c.data, c.options, &error).isNull()) << c.name;
        EXPECT_EQ(error.code(), ZRXMLErrorLimitExceeded) << c.name << ": " << error.debugDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("1024 attributes")))
            << c.name << ": " << error.debugDescription().toStdString();
        EXPECT_EQ(error.userInfo().value(QStringLiteral("line")).toInt(), c.line)
            << c.name << ": " << error.debugDescription().toStdString();
    }
}

// A declared encoding that spells markup otherwise than ASCII would hide a
// tag from the count; such documents are not read at all.
TEST(ZRXMLDocument, EncodingsThatHideMarkupAreRefused)
{
    // In UTF-7 +ADw- spells "<", +ACI- a double quote and +AD4- ">". Decoded, this is a q element
    // with 1025 attributes, while the undecoded bytes show no start of such a tag.
    const QByteArray hidden = "<r>+ADw-q" + attributes(1025, " a%=+ACI-v+ACI-") + "/+AD4-</r>";
    const std::pair<const char*, QByteArray> cases[] = {
        {"XML in UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + hidden},
        {"HTML in UTF-7", "<html><head><meta charset=\"utf-7\"></head><body>" + hidden + "</body></html>"},
    };
    for (const auto& [name, data] : cases) {
        ZRError error;
        EXPECT_TRUE(ZRXMLDocument::fromData(data, ZRXMLDocument::Tidy, &error).isNull()) << name;
        EXPECT_EQ(error.code(), ZRXMLErrorLimitExceeded) << name << ": " << error.debugDescription().toStdString();
        // The comparison ignores case because the XML declares UTF-7 in capitals and the page in
        // small letters.
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("utf-7"), Qt::CaseInsensitive))
            << error.debugDescription().toStdString();
    }
    // Encodings that keep ASCII as it is still read, in either road.
    for (const char* encoding : {"ISO-8859-1", "windows-1252", "Shift_JIS", "UTF-8"}) {
        // The first literal is wrapped in QByteArray because C++ cannot add two character
        // pointers. The text is pure ASCII, so it must read the same under each of the four
        // encodings.
        const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?><p>Tromso</p>";
        ZRError error;
        EXPECT_EQ(ZRXMLDocument::fromData(xml, {}, &error).rootElement().stringValue(), QStringLiteral("Tromso"))
            << encoding << ": " << error.debugDescription().toStdString();
        const QByteArray html
            = QByteArray("<html><head><meta charset=\"") + encoding + "\"></head><body>x</body></html>";
        EXPECT_FALSE(ZRXMLDocument::fromData(html, ZRXMLDocument::HTML, &error).isNull())
            << encoding << ": " << error.debugDescription().toStdString();
    }
}

// The count skips what is not markup, so text that only looks like crowded
// tags, and the most attributes allowed, still read.
TEST(ZRXMLDocument, TextThatOnlyLooksLikeManyAttributesReads)
{
    // Nearly three times the limit of 1024, so taking these words for attributes would refuse the
    // input.
    const QByteArray words = attributes(3000, " w%");
    // The limit is inclusive: 1024 attributes read, 1025 do not. The comment, CDATA and processing
    // instruction cases put "<c" before the words, which would open a tag if the count did not
    // skip those sections. In the quoted value the ">" does not end the tag, and all the words up
    // to the closing quote belong to one attribute.
    const std::pair<const char*, QByteArray> xml[] = {
        {"1024 attributes", "<r" + attributes(1024, " a%='v'") + "/>"},
        {"comment", "<r><!-- <c" + words + " --></r>"},
        {"CDATA", "<r><![CDATA[<c" + words + "]]></r>"},
        {"processing instruction", "<r><?pi <c" + words + "?></r>"},
        {"quoted value", "<r a=\"x>" + words + "\"/>"},
    };
    for (const auto& [name, data] : xml) {
        ZRError error;
        EXPECT_FALSE(ZRXMLDocument::fromData(data, {}, &error).isNull())
            << name << ": " << error.debugDescription().toStdString();
    }
    // Script content is raw text in HTML, so "<b" opens no element here although it looks like a
    // tag followed by 3000 names.
    const QByteArray script = "<html><head><script>if (a <b" + words + ") {}</script></head><body>x</body></html>";
    ZRError error;
    const ZRXMLDocument page = ZRXMLDocument::fromData(script, ZRXMLDocument::HTML, &error);
    ASSERT_FALSE(page.isNull()) << error.debugDescription().toStdString();
    // The body holding just "x" shows that the script ended at its own end tag and did not swallow
    // what follows.
    EXPECT_EQ(page.evaluateXPath(QStringLiteral("string(//body)")).toString(), QStringLiteral("x"));
}

TEST(ZRXMLDocument, PagesLargerThanTheHTMLLimitAreRefused)
{
    QByteArray page = "<html><body>";
    // The spaces alone fill the limit, and the tags around them take the page 26 bytes past it.
    page.append(QByteArray(ZRXMLDocument::maximumHTMLSize, ' '));
    page.append("</body></html>");
    // Tidy has to keep to the HTML limit as well, since it reads this content as a page.
    for (const auto options : {ZRXMLDocument::HTML, ZRXMLDocument::Tidy}) {
        ZRError error;
        EXPECT_TRUE(ZRXMLDocument::fromData(page, options, &error).isNull());
        EXPECT_EQ(error.code(), ZRXMLErrorLimitExceeded) << error.debugDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QString::number(ZRXMLDocument::maximumHTMLSize)))
            << error.debugDescription().toStdString();
    }
}

TEST(ZRXMLDocument, CDATAIsMergedUnlessPreserved)
{
    const QString text = QStringLiteral("<r><abstract>x &lt; <![CDATA[a < b & c]]> y</abstract></r>");
    const ZRXMLDocument merged = ZRXMLDocument::fromString(text);
    const ZRXMLDocument preserved = ZRXMLDocument::fromString(text, ZRXMLDocument::PreserveCDATA);
    const ZRXMLElement mergedAbstract = merged.rootElement().elementForName(QStringLiteral("abstract"));
    const ZRXMLElement preservedAbstract = preserved.rootElement().elementForName(QStringLiteral("abstract"));
    // Both documents give the same text. The option changes only which nodes hold it and how it is
    // written out.
    EXPECT_EQ(mergedAbstract.stringValue(), QStringLiteral("x < a < b & c y"));
    EXPECT_EQ(preservedAbstract.stringValue(), QStringLiteral("x < a < b & c y"));
    EXPECT_FALSE(merged.xmlString().contains(QStringLiteral("CDATA")));
    // The children are the text "x < ", the CDATA section and the text " y"; indexes start at 0,
    // so the section is child 1.
    ASSERT_EQ(preservedAbstract.childCount(), 3);
    EXPECT_EQ(preservedAbstract.childAt(1).kind(), ZRXMLNode::Kind::CDATA);
    EXPECT_TRUE(preserved.xmlString().contains(QStringLiteral("<![CDATA[a < b & c]]>")));
}

TEST(ZRXMLDocument, EncodingComesFromTheBytesOrFromTheString)
{
    // Bytes follow their declaration...
    const QByteArray latin1
        = QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>Troms") + char(0xF8) + QByteArray("</p>");
    // The byte F8 is ø in ISO-8859-1 but never valid in UTF-8, so the letter comes out right only
    // if the declaration is followed.
    EXPECT_EQ(ZRXMLDocument::fromData(latin1).rootElement().stringValue(), QStringLiteral("Tromsø"));
    // ...a string is already decoded, whatever it declares.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>Tromsø – 東京</p>");
    // The dash and the Japanese characters do not exist in ISO-8859-1, so they survive only if the
    // declaration is ignored for a string.
    EXPECT_EQ(ZRXMLDocument::fromString(text).rootElement().stringValue(), QStringLiteral("Tromsø – 東京"));
    // If the string were passed on as UTF-8 and the declared charset believed, é would come back
    // as the two characters Ã©.
    const QString html = QStringLiteral("<html><head><meta charset=\"iso-8859-1\"></head><body>café</body></html>");
    EXPECT_EQ(
        ZRXMLDocument::fromString(html, ZRXMLDocument::HTML).evaluateXPath(QStringLiteral("string(//body)")).toString(),
        QStringLiteral("café"));
}

TEST(ZRXMLDocument, SerialisationRoundTrips)
{
    for (const char* name : {"atom-feed.xml", "sru-dc-response.xml", "mods-record.xml"}) {
        SCOPED_TRACE(name);
        const ZRXMLDocument original = xmlFixture(QString::fromUtf8(name));
        const QString once = original.xmlString();
        EXPECT_TRUE(once.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        const ZRXMLDocument again = ZRXMLDocument::fromString(once);
        ASSERT_FALSE(again.isNull());
        // The second output is compared with the first and not with the file, because writing may
        // settle details such as quotes or white space inside tags differently from the source.
        EXPECT_EQ(again.xmlString(), once);
        EXPECT_EQ(again.stringValue(), original.stringValue());
        EXPECT_FALSE(original.xmlString(ZRXMLNode::OmitDeclaration).startsWith(QStringLiteral("<?xml")));
    }

    // Pretty-printing a built document indents it and reads back to the same tree.
    ZRXMLElement root = ZRXMLElement::elementWithName(QStringLiteral("records"));
    ZRXMLElement record = ZRXMLElement::elementWithName(QStringLiteral("record"));
    record.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QStringLiteral("A & B <C> \"D\"")));
    // An XML parser turns a literal newline or tab in an attribute value into a space, so both
    // have to be written as character references to come back unchanged.
    record.setAttribute(QStringLiteral("note"), QStringLiteral("line one\nline \"two\"\t<&>"));
    root.addChild(record);
    const ZRXMLDocument built = ZRXMLDocument::documentWithRootElement(root);
    const QString pretty = built.xmlString(ZRXMLNode::PrettyPrint);
    // Looks for the line break and two spaces before the nested element; the checks after
    // rereading show that indenting changed neither the title nor the attribute.
    EXPECT_TRUE(pretty.contains(QStringLiteral("\n  <record")));
    const ZRXMLDocument reread = ZRXMLDocument::fromString(pretty);
    EXPECT_EQ(reread.evaluateXPath(QStringLiteral("string(//title)")).toString(), QStringLiteral("A & B <C> \"D\""));
    EXPECT_EQ(reread.evaluateXPath(QStringLiteral("string(//record/@note)")).toString(),
        QStringLiteral("line one\nline \"two\"\t<&>"));
}

TEST(ZRXMLDocument, HTMLSerialisation)
{
    const ZRXMLDocument page
        = ZRXMLDocument::fromString(QStringLiteral("<p>a<br>b<img src=x.png></p>"), ZRXMLDocument::HTML);
    // value(0) gives a default-built node when the path matches nothing, where indexing an empty
    // list would be out of range.
    const ZRXMLNode paragraph = page.nodesForXPath(QStringLiteral("//p")).value(0);
    // br and img are void elements: HTML writes them without an end tag, while XML has to close
    // them in place. The unquoted src value gains quotes in both forms.
    EXPECT_EQ(paragraph.htmlString(), QStringLiteral("<p>a<br>b<img src=\"x.png\"></p>"));
    EXPECT_EQ(paragraph.xmlString(), QStringLiteral("<p>a<br/>b<img src=\"x.png\"/></p>"));
    EXPECT_FALSE(page.htmlString().contains(QStringLiteral("<?xml")));
}

TEST(ZRXMLDocument, SeparateDocumentsParseOnSeveralThreads)
{
    // An unreadable file becomes an empty array, because an ASSERT cannot be used in a lambda that
    // returns a value. The check that follows then stops the test before any thread starts.
    const QByteArray feed = [] {
        QFile file(zr::test::fixturesPath() + QStringLiteral("/xml/atom-feed.xml"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(feed.isEmpty());
    // One counter per thread, allocated before the threads start. No two threads write the same
    // element and the vector is never resized, so no lock is needed.
    std::vector<int> titles(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // references to feed and titles stay valid because the threads are joined before either
        // goes out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const ZRXMLDocument document = ZRXMLDocument::fromData(feed);
                titles[t] += int(document.nodesForXPath(QStringLiteral("//entry/title")).size());
            }
        });
    }
    // Joining also makes the counters written by the threads visible here, so they may be read
    // only after this loop. The expected 100 is 50 rounds with two entry titles found in each.
    for (std::thread& thread : threads)
        thread.join();
    for (int count : titles)
        EXPECT_EQ(count, 100);
}

} // namespace
