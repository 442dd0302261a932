/*
 * Checks XPath evaluation over parsed, built and detached trees, and the rewriting that lets
 * unprefixed names match elements in a default namespace. Most tests run a table of paths from a
 * context node and compare the string values of the selected nodes, in order, with a list. Others
 * compare the rewriter's output as text, or check which trees have a single default namespace, and
 * one ties these together by requiring a path and its rewritten form to select the same. The
 * remaining ones cover errors, repeated and concurrent evaluation, and the operation limit, which
 * must leave nothing behind for the next evaluation.
 */
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLNodeList.h"
#include "platform/xml/ZRXPathResult.h"
#include "platform/xml/ZRXPathRewriter.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLStore.h"

#include "tests/platform/xml/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using zr::test::stringValues;
using zr::test::xmlFixture;

namespace {

// A path and the string values of the nodes it must select, in order. An empty list means a valid
// path that selects nothing, which is not the same as a path that fails.
struct PathCase {
    const char* path;
    QStringList values;
};

// Runs each path from the given context and requires both no error and exactly the listed values.
// The error is new for each case, so one failure cannot colour the next, and the checks are
// non-fatal, so the rest of the table still runs. SCOPED_TRACE names the path in a failure
// message.
void expectPaths(const ZRXMLNode& context, const std::vector<PathCase>& cases)
{
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        ZRError error;
        const QList<ZRXMLNode> nodes = context.nodesForXPath(QString::fromUtf8(c.path), &error);
        EXPECT_FALSE(error) << error.debugDescription().toStdString();
        EXPECT_EQ(stringValues(nodes), c.values);
    }
}

TEST(ZRXPath, UnprefixedStepsMatchDefaultNamespaceElements)
{
    const ZRXMLDocument feed = xmlFixture(QStringLiteral("atom-feed.xml"));
    ASSERT_FALSE(feed.isNull());
    const QString first = QStringLiteral("http://example.org/abs/1001.0001v1");
    const QString second = QStringLiteral("http://example.org/abs/1001.0002v2");
    // The predicates are rewritten as well as the steps: count(author) > 1 keeps only the first
    // entry, which has two authors, and self::entry has to recognise entry elements in the default
    // namespace. Function names such as contains and local-name are not element names and stay as
    // they are.
    expectPaths(feed,
        {
            {"//entry/id", {first, second}},
            {"/feed/entry[1]/author/name", {QStringLiteral("Ingrid Solberg"), QStringLiteral("Tomas Lind")}},
            {"//entry[count(author) > 1]/id", {first}},
            {"//entry[position() = last()]/title", {QStringLiteral("On Quiet Operators")}},
            // Attributes never take the default namespace.
            {"//entry/link[@rel='related']/@href", {QStringLiteral("http://example.org/pdf/1001.0001v1")}},
            {"//link[@title='pdf' and @type='application/pdf']/@href",
                {QStringLiteral("http://example.org/pdf/1001.0001v1")}},
            {"//entry[contains(title, 'Quiet')]/category/@term",
                {QStringLiteral("math.FA"), QStringLiteral("math.OA")}},
            // Axes.
            {"//category[@term='math.OA']/preceding-sibling::category/@term", {QStringLiteral("math.FA")}},
            {"//name[text()='Mara Quist']/ancestor::entry/id", {second}},
            {"//entry[1]/following::title", {QStringLiteral("On Quiet Operators")}},
            {"//entry/child::title[starts-with(., 'Sparse')]/parent::entry/id", {first}},
            {"//*[not(self::entry)]/name",
                {QStringLiteral("Ingrid Solberg"), QStringLiteral("Tomas Lind"), QStringLiteral("Mara Quist")}},
            // Prefixed steps use the document's prefixes; names written without a
            // prefix do not match prefixed elements.
            {"//author/arxiv:affiliation", {QStringLiteral("Bergen")}},
            {"//opensearch:totalResults", {QStringLiteral("2")}},
            {"//affiliation", {}},
            {"//*[local-name()='entry']/id", {first, second}},
            {"/feed/title | //entry[2]/author/name", {QStringLiteral("Query results"), QStringLiteral("Mara Quist")}},
        });

    ZRError error;
    EXPECT_EQ(feed.evaluateXPath(QStringLiteral("count(//entry) * 2"), &error).toNumber(), 4);
    EXPECT_EQ(feed.evaluateXPath(QStringLiteral("count(//category) div 2")).toNumber(), 1.5);
    EXPECT_EQ(feed.evaluateXPath(QStringLiteral("count(//category) mod 2")).toNumber(), 1);
    EXPECT_FALSE(error);
}

TEST(ZRXPath, RelativePathsStartAtTheElement)
{
    const ZRXMLDocument feed = xmlFixture(QStringLiteral("atom-feed.xml"));
    // value(0) gives a default-constructed node when nothing matched, so the assertion that
    // follows is what stops the test in that case.
    const ZRXMLNode entry = feed.nodesForXPath(QStringLiteral("//entry")).value(0);
    ASSERT_TRUE(entry.isElement());
    // From the first entry, title is the entry's own title, while ../title climbs to the feed and
    // finds the feed's title instead.
    expectPaths(entry,
        {
            {"./title", {QStringLiteral("Sparse Lattices and Their Duals")}},
            {"title", {QStringLiteral("Sparse Lattices and Their Duals")}},
            {"author[2]/name", {QStringLiteral("Tomas Lind")}},
            {".//name", {QStringLiteral("Ingrid Solberg"), QStringLiteral("Tomas Lind")}},
            {"../title", {QStringLiteral("Query results")}},
            {"link[@rel='alternate']/@href", {QStringLiteral("http://example.org/abs/1001.0001v1")}},
            // Absolute paths still search the whole document.
            {"//entry[2]/id", {QStringLiteral("http://example.org/abs/1001.0002v2")}},
        });
    // The context may also be an attribute.
    const ZRXMLNode term = feed.nodesForXPath(QStringLiteral("//category/@term")).value(0);
    // From the attribute, the first .. is the category element that carries it and the second is
    // the entry, so id is the first entry's. string() yields no node set, hence evaluateXPath.
    EXPECT_EQ(term.evaluateXPath(QStringLiteral("string(../../id)")).toString(),
        QStringLiteral("http://example.org/abs/1001.0001v1"));
}

TEST(ZRXPath, PrefixesDeclaredAnywhereAreBound)
{
    const ZRXMLDocument response = xmlFixture(QStringLiteral("sru-dc-response.xml"));
    ASSERT_FALSE(response.isNull());
    const ZRXMLElement root = response.rootElement();
    // The context is the root element, but prism is declared deeper in the tree. Binding only the
    // prefixes in scope at the context would make that path fail with an undefined prefix.
    expectPaths(root,
        {
            {"//zs:numberOfRecords", {QStringLiteral("2")}},
            {"//zs:record[2]//dc:title", {QStringLiteral("Tidal Records 1900-1950")}},
            {"//dc:creator[starts-with(., 'Moe')]", {QStringLiteral("Moe, Astrid")}},
            // Declared only on the second record's data element.
            {"//prism:volume", {QStringLiteral("12")}},
            // No default namespace: plain names mean "no namespace" as in XPath.
            {"//title", {}},
        });
    const QList<ZRXMLNode> records = root.nodesForXPath(QStringLiteral("//zs:record"));
    // Fatal, because records.at(0) below needs the index to exist.
    ASSERT_EQ(records.size(), 2);
    expectPaths(records.at(0),
        {
            {".//dc:creator", {QStringLiteral("Halden, Rune"), QStringLiteral("Moe, Astrid")}},
            {"./zs:recordPosition", {QStringLiteral("1")}},
        });
    EXPECT_EQ(zr::firstIntegerValue(root.nodesForXPath(QStringLiteral("//zs:numberOfRecords"))), 2);
}

// One evaluation's document, context node and prefixes never carry over into
// the next, on one thread or on several at once.
TEST(ZRXPath, EvaluationsShareNothing)
{
    const ZRXMLDocument prefixed = xmlFixture(QStringLiteral("sru-dc-response.xml"));
    const ZRXMLDocument plain = ZRXMLDocument::fromString(QStringLiteral("<r><a>1</a><a>2</a></r>"));
    ASSERT_FALSE(prefixed.isNull());
    ASSERT_FALSE(plain.isNull());
    // Alternating the two documents on one thread would expose a binding or context left over from
    // the previous evaluation, and the later rounds also run each path after the other document's.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        expectPaths(prefixed, {{"//zs:numberOfRecords", {QStringLiteral("2")}}});
        // The prefix is bound only where the document declares it.
        ZRError error;
        EXPECT_TRUE(plain.nodesForXPath(QStringLiteral("//zs:numberOfRecords"), &error).isEmpty());
        EXPECT_TRUE(error);
        expectPaths(plain, {{"//a", {QStringLiteral("1"), QStringLiteral("2")}}});
        // The context is the second a itself, so "." must give 2 and not the document's text, 12.
        expectPaths(plain.rootElement().nodesForXPath(QStringLiteral("a")).at(1), {{".", {QStringLiteral("2")}}});
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running. Each thread parses its own document holding its own number, so thread 2 must
        // read "2" in all 500 rounds, and an answer from another thread's tree would be counted as
        // wrong.
        threads.emplace_back([&, t] {
            const ZRXMLDocument own = ZRXMLDocument::fromString(QStringLiteral("<r><a>%1</a></r>").arg(t));
            for (int i = 0; i < 500; ++i) {
                if (zr::test::stringValues(own.nodesForXPath(QStringLiteral("//a"))) != QStringList{QString::number(t)})
                    ++wrong;
            }
        });
    }
    // The joins come before the counter is read, so the count is final. They are also required
    // because destroying a joinable std::thread ends the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A thread keeps the compiled form of the paths it ran: a path asked again, in
// a document with or without a default namespace, after a failing run and
// after more other paths than are kept, answers as it did the first time.
TEST(ZRXPath, PathsAskedAgainAnswerAsTheFirstTime)
{
    const ZRXMLDocument feed = xmlFixture(QStringLiteral("atom-feed.xml"));
    const ZRXMLDocument plain
        = ZRXMLDocument::fromString(QStringLiteral("<feed><entry><id>plain</id></entry></feed>"));
    ASSERT_FALSE(feed.isNull());
    ASSERT_FALSE(plain.isNull());
    // Runs the same path on the plain document, the feed and the plain one again, so a compiled
    // form kept for one kind of tree must not be used for the other. The failing paths come last,
    // so the next call of check shows that a failure spoils nothing.
    const auto check = [&] {
        expectPaths(plain, {{"//entry/id", {QStringLiteral("plain")}}});
        expectPaths(feed,
            {{"//entry/id",
                {QStringLiteral("http://example.org/abs/1001.0001v1"), QStringLiteral("http://example.org/abs/1001.0002v2")}}});
        expectPaths(plain, {{"//entry/id", {QStringLiteral("plain")}}});
        for (const ZRXMLDocument& document : {feed, plain}) {
            ZRError error;
            EXPECT_TRUE(document.nodesForXPath(QStringLiteral("//entry["), &error).isEmpty());
            EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("invalid expression"));
        }
        ZRError error;
        EXPECT_TRUE(feed.nodesForXPath(QStringLiteral("//entry/zs:id"), &error).isEmpty());
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("undefined namespace prefix"));
        // The error also carries the path in its rewritten form: the unprefixed entry has become a
        // name() test, while the prefixed step is left as written and is the one that fails.
        EXPECT_EQ(error.userInfo().value(QStringLiteral("evaluatedXPath")).toString(),
            QStringLiteral("//*[name()='entry']/zs:id"));
    };
    check();
    check();
    // Each i makes a different path text, so these are 1500 separate paths. The plain document has
    // one entry, so i = 7 must answer 8. The loop stops at the first wrong answer to avoid
    // repeating the failure up to 1500 times.
    for (int i = 0; i < 1500; ++i) {
        const ZRXPathResult result = plain.evaluateXPath(QStringLiteral("count(//entry) + %1").arg(i));
        if (result.toNumber() != 1 + i) {
            ADD_FAILURE() << "path " << i << " answered " << result.toNumber();
            break;
        }
    }
    // Asks the first paths again now that many others have run in between.
    check();
}

TEST(ZRXPath, DefaultNamespaceAndPrefixesTogether)
{
    const ZRXMLDocument mods = xmlFixture(QStringLiteral("mods-record.xml"));
    ASSERT_FALSE(mods.isNull());
    expectPaths(mods,
        {
            {"//mods/titleInfo[not(@type)]/title", {QStringLiteral("Quiet Harbour")}},
            {"//titleInfo[@type='translated']/title", {QStringLiteral("Den stille havna")}},
            {"//name[role/roleTerm='editor']/namePart[@type='family']", {QStringLiteral("Dahl")}},
            {"//name[namePart='Jan']/following-sibling::name[1]/namePart[@type='given']", {QStringLiteral("Siri")}},
            {"//identifier[@type='doi']", {QStringLiteral("10.1000/qh.2011")}},
            {"//url/@xlink:href", {QStringLiteral("http://example.org/qh")}},
            {"//originInfo/place/placeTerm", {QStringLiteral("Tromsø")}},
            {"//extension/dc:subject", {QStringLiteral("Maritime history")}},
            {"/modsCollection/mods/titleInfo[1]/nonSort", {QStringLiteral("The ")}},
        });
    // An expression with the type it must evaluate to and that result converted to a string.
    struct ValueCase {
        const char* path;
        ZRXPathResult::Type type;
        QString text;
    };
    const std::vector<ValueCase> values = {
        {"string(//mods/@version)", ZRXPathResult::Type::String, QStringLiteral("3.7")},
        {"sum(//dateIssued) + 1", ZRXPathResult::Type::Number, QStringLiteral("2012")},
        {"count(//namePart)", ZRXPathResult::Type::Number, QStringLiteral("4")},
        {"boolean(//identifier[@type='issn'])", ZRXPathResult::Type::Boolean, QStringLiteral("false")},
        {"//identifier[@type='isbn'] = '9788200000029'", ZRXPathResult::Type::Boolean, QStringLiteral("true")},
        {"//publisher", ZRXPathResult::Type::NodeSet, QStringLiteral("Nordlys Forlag")},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.path);
        // The type is checked before conversion, since toString() works for each of them. A whole
        // number is written without a fraction: sum(//dateIssued) is 2011 here, so adding 1 gives
        // "2012". Comparing a node set with a string is a Boolean that is true if any node in it
        // has that value.
        const ZRXPathResult result = mods.evaluateXPath(QString::fromUtf8(c.path));
        EXPECT_EQ(result.type(), c.type);
        EXPECT_EQ(result.toString(), c.text);
    }
}

TEST(ZRXPath, NamesAsWrittenAlsoInBuiltAndDetachedTrees)
{
    // A tree built in a default namespace answers the same paths as a parsed one.
    ZRXMLElement feed
        = ZRXMLElement::elementWithQualifiedName(QStringLiteral("feed"), QStringLiteral("http://www.w3.org/2005/Atom"));
    // entry and title are named without a namespace, unlike the feed they are put under. The path
    // must find them by the name as written.
    ZRXMLElement entry = ZRXMLElement::elementWithName(QStringLiteral("entry"));
    entry.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QStringLiteral("Built")));
    feed.addChild(entry);
    EXPECT_EQ(zr::firstStringValue(feed.nodesForXPath(QStringLiteral("//entry/title"))), QStringLiteral("Built"));

    // A detached element keeps answering relative paths with its own namespaces.
    const ZRXMLDocument mods = xmlFixture(QStringLiteral("mods-record.xml"));
    ZRXMLNode name = mods.nodesForXPath(QStringLiteral("//name[2]")).value(0);
    // Detaching acts on the tree that mods refers to, although mods is const: the document had two
    // name elements, and the count at the end of this test is 1.
    name.detach();
    EXPECT_EQ(
        zr::firstStringValue(name.nodesForXPath(QStringLiteral("./namePart[@type='family']"))), QStringLiteral("Dahl"));
    EXPECT_EQ(mods.nodesForXPath(QStringLiteral("//name")).size(), 1);
}

TEST(ZRXPath, ErrorsAnswerNothing)
{
    const ZRXMLDocument mods = xmlFixture(QStringLiteral("mods-record.xml"));
    // An expression that cannot be evaluated and the failure reason expected for it.
    struct Case {
        const char* path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"//titleInfo[", "invalid expression"},
        {"//zs:record", "undefined namespace prefix"},
        // A name with an apostrophe breaks the literal it is put into.
        {"./terms/term[@name='it's']", "invalid predicate"},
        {"//title[nosuchfunction(.)]", "unknown function"},
        {"", "empty expression"},
    };
    // Every failure shares one domain and one code, so callers can tell the kinds apart only by
    // the reason. The description has to quote the path as the caller wrote it, not its rewritten
    // form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZRError error;
        EXPECT_TRUE(mods.nodesForXPath(QString::fromUtf8(c.path), &error).isEmpty());
        EXPECT_EQ(error.domain(), QStringLiteral("ZRXMLNode"));
        EXPECT_EQ(error.code(), ZRXMLErrorInvalidXPath);
        EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason));
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.path)));
        // Without an error argument the failure still shows, as an invalid result.
        EXPECT_FALSE(mods.evaluateXPath(QString::fromUtf8(c.path)).isValid());
    }
    // Asking for nodes from an expression of another type is an error too.
    ZRError error;
    // The expression itself is valid and gives a number, but there are no nodes to return.
    EXPECT_TRUE(mods.nodesForXPath(QStringLiteral("count(//title)"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRXMLErrorInvalidXPath);
}

TEST(ZRXPath, RewriterTouchesOnlyUnprefixedElementNameTests)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Whether a word is a name depends on its place: in count(div) div 2 the first div follows a
    // parenthesis and is an element, the second follows an operand and is the operator. Names
    // after @, attribute:: or namespace::, before a parenthesis, after $ or inside a literal are
    // left alone, and a hyphen is part of a name. The name() test must come before existing
    // predicates: in following::*[name()='a'][1] the [1] counts among the a elements, whereas the
    // other order would take the first following element of any name.
    const std::vector<Case> cases = {
        {"//record/title", "//*[name()='record']/*[name()='title']"},
        {".//doi_records/node()[1]", ".//*[name()='doi_records']/node()[1]"},
        {"following::a[1]/@href", "following::*[name()='a'][1]/@href"},
        {"@id | attribute::lang | namespace::x", "@id | attribute::lang | namespace::x"},
        {"dc:title | dc:* | *", "dc:title | dc:* | *"},
        {"text() | comment() | processing-instruction('p')", "text() | comment() | processing-instruction('p')"},
        {"a and b or c", "*[name()='a'] and *[name()='b'] or *[name()='c']"},
        {"count(div) div 2 * 3 mod 4", "count(*[name()='div']) div 2 * 3 mod 4"},
        {"x[@k = 'a b/c and d']", "*[name()='x'][@k = 'a b/c and d']"},
        {"x[. != \"y\"]", "*[name()='x'][. != \"y\"]"},
        {"$v/x", "$v/*[name()='x']"},
        {"ancestor-or-self::doi_data", "ancestor-or-self::*[name()='doi_data']"},
        {".//biblio-search/@total-result-count", ".//*[name()='biblio-search']/@total-result-count"},
        {"a[not(self::component)]", "*[name()='a'][not(self::*[name()='component'])]"},
        {"a<b and c>=.5", "*[name()='a']<*[name()='b'] and *[name()='c']>=.5"},
        {"x[@n='it's']", "*[name()='x'][@n='it's']"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRXPathRewriter::matchingNamesAsWritten(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(ZRXPath, RewriterWritesNameTestsInAGivenNamespace)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The same words count as names as in the test above, but each gets the prefix instead of a
    // predicate. The rewriter only writes the prefix, so d has to be bound to the namespace before
    // such a path can be evaluated.
    const std::vector<Case> cases = {
        {"//record/title", "//d:record/d:title"},
        {"following::a[1]/@href", "following::d:a[1]/@href"},
        {"@id | attribute::lang | namespace::x", "@id | attribute::lang | namespace::x"},
        {"dc:title | dc:* | *", "dc:title | dc:* | *"},
        {"a and b or c", "d:a and d:b or d:c"},
        {"count(div) div 2 * 3 mod 4", "count(d:div) div 2 * 3 mod 4"},
        {"a[not(self::component)]", "d:a[not(self::d:component)]"},
        {"x[@n='it's']", "d:x[@n='it's']"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRXPathRewriter::matchingNamesInNamespace(QString::fromUtf8(c.in), QStringLiteral("d")),
            QString::fromUtf8(c.out))
            << c.in;
    }
}

// Which trees have one namespace for every element written without a prefix
// (and none written with one in it), as the tree holds them.
TEST(ZRXPath, SoleDefaultNamespaceOfATree)
{
    // A tree and the namespace expected for it, where an empty string means there is no single
    // one.
    struct Case {
        const char* name;
        const char* xml;
        const char* expected;
    };
    // A prefix bound to the default's URI does no harm until an element uses it. With a:t in the
    // tree, a test for t in urn:a would select a:t as well, while name()='t' would not, because
    // name() gives "a:t".
    const std::vector<Case> cases = {
        {"one default", "<f xmlns='urn:a' xmlns:x='urn:x'><e><t/><x:t/></e></f>", "urn:a"},
        {"the default declared again", "<f xmlns='urn:a'><e xmlns='urn:a'><t/></e></f>", "urn:a"},
        {"a prefix for it on no element", "<f xmlns='urn:a' xmlns:a='urn:a'><t/></f>", "urn:a"},
        {"no namespace", "<f><e><t/></e></f>", ""},
        {"a prefixed element in it", "<f xmlns='urn:a' xmlns:a='urn:a'><a:t/><t/></f>", ""},
        {"reset to none", "<f xmlns='urn:a'><e xmlns=''><t/></e></f>", ""},
        {"a second default", "<f xmlns='urn:a'><e xmlns='urn:b'><t/></e></f>", ""},
        {"declared below the root", "<f><e xmlns='urn:a'><t/></e></f>", ""},
        {"only prefixed elements", "<x:f xmlns:x='urn:x'><x:t/></x:f>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deleter frees the tree at the end of each turn, and also when a fatal assertion
        // leaves the test early.
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
            xmlReadMemory(c.xml, int(std::strlen(c.xml)), nullptr, nullptr, XML_PARSE_NONET), &xmlFreeDoc);
        ASSERT_TRUE(document);
        // libxml2 lets a document be passed as a node, since both structures begin with the same
        // fields, including the type that tells them apart. QByteArray treats null and empty as
        // equal, so "" matches either.
        EXPECT_EQ(zr::xml::collectNamespaceScope(reinterpret_cast<xmlNodePtr>(document.get())).soleDefaultNamespace,
            QByteArray(c.expected));
    }
    // An element added without a namespace under a default one.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory("<f xmlns='urn:a'><t/></f>", 25, nullptr, nullptr, XML_PARSE_NONET), &xmlFreeDoc);
    ASSERT_TRUE(document);
    // (xmlNewChild would give it the parent's namespace.)
    xmlNodePtr added = xmlNewDocNode(document.get(), nullptr, BAD_CAST "t", BAD_CAST "added");
    ASSERT_TRUE(added);
    // The document owns the node from here on and frees it with the rest of the tree.
    xmlAddChild(xmlDocGetRootElement(document.get()), added);
    // Makes sure the tree is in the state to be tested: the node sits under a root with a default
    // namespace but has none itself.
    ASSERT_EQ(added->ns, nullptr);
    // One such element is enough to rule out a sole default namespace: a test for t in urn:a would
    // miss it, while name()='t' finds it.
    EXPECT_TRUE(zr::xml::collectNamespaceScope(reinterpret_cast<xmlNodePtr>(document.get())).soleDefaultNamespace.isEmpty());
}

// Whatever form a path is run in, it selects what the names-as-written form
// selects: the same path given already rewritten (which no rewrite changes)
// is the reference, in trees that do and trees that do not have a sole
// default namespace, from the document and from an element.
TEST(ZRXPath, UnprefixedNamesSelectTheSameInEveryKindOfTree)
{
    // Going by the cases of the test above, the first and fifth trees have a sole default
    // namespace and the others do not. Each t within a document has its own text, so selecting a
    // wrong one changes the compared strings.
    const char* const documents[] = {
        "<f xmlns='urn:a' xmlns:x='urn:x'><e><t>1</t><x:t>x1</x:t></e><e><t>2</t><g><t>3</t></g></e></f>",
        "<f xmlns='urn:a' xmlns:a='urn:a'><e><a:t>p</a:t><t>1</t></e><e><t>2</t></e></f>",
        "<f xmlns='urn:a'><e><t>1</t><g xmlns=''><t>none</t></g></e><e><t>2</t></e></f>",
        "<f xmlns='urn:a'><e><t>1</t><g xmlns='urn:b'><t>b</t></g></e></f>",
        "<f xmlns='urn:a'><e xmlns='urn:a'><t>1</t></e><t>2</t></f>",
        "<f><e><t>1</t></e><e><t>2</t></e></f>",
    };
    // //x:t is an error in the trees that do not declare x, which is why the presence of an error
    // is compared too. On the reverse axis ancestor::e[1] is the nearest e, so a rewrite must keep
    // the position counting from there.
    const char* const paths[] = {"//t", "//e/t", "//e[1]/t", "//e[t]/t[last()]", "//e[not(g)]/t", ".//g/t",
        "//t[. = '2']/parent::e/t", "//e/*", "//x:t | //e/t", "//t/ancestor::e[1]/t"};
    for (const char* xml : documents) {
        ZRXMLDocument document = ZRXMLDocument::fromString(QString::fromUtf8(xml));
        ASSERT_FALSE(document.isNull()) << xml;
        // The second round uses the same document after the change, so what was found out about
        // the tree in the first round must not be relied on once it no longer holds.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                // A tree changed by hand: an element of no namespace added.
                document.rootElement().addChild(ZRXMLElement::elementWithName(QStringLiteral("t"), QStringLiteral("added")));
            }
            for (const ZRXMLNode& context : {ZRXMLNode(document), ZRXMLNode(document.rootElement())}) {
                for (const char* path : paths) {
                    const QString written = QString::fromUtf8(path);
                    ZRError error;
                    ZRError referenceError;
                    const QStringList found = stringValues(context.nodesForXPath(written, &error));
                    const QStringList reference = stringValues(
                        context.nodesForXPath(ZRXPathRewriter::matchingNamesAsWritten(written), &referenceError));
                    EXPECT_EQ(found, reference) << xml << " round " << round << " " << path;
                    EXPECT_EQ(bool(error), bool(referenceError)) << xml << " " << path;
                }
                // The same comparison inside a function call. In the first document both sides
                // give 3, as x:t does not count, and 4 once the extra t is added.
                EXPECT_EQ(context.evaluateXPath(QStringLiteral("count(//t)")).toNumber(),
                    context.evaluateXPath(QStringLiteral("count(//*[name()='t'])")).toNumber())
                    << xml;
            }
        }
    }
}

TEST(ZRXPath, NodeListReadings)
{
    const ZRXMLDocument document
        = ZRXMLDocument::fromString(QStringLiteral("<r><n> 42 apples</n><n>-7</n><n>x</n></r>"));
    const QList<ZRXMLNode> nodes = document.nodesForXPath(QStringLiteral("//n"));
    // The text comes back untrimmed, with its leading space.
    EXPECT_EQ(zr::firstStringValue(nodes), QStringLiteral(" 42 apples"));
    EXPECT_EQ(zr::lastStringValue(nodes), QStringLiteral("x"));
    // Leading space is skipped and reading stops at the first character that is not part of the
    // number, so " 42 apples" gives 42. Text without a number gives 0, as does an empty list, so 0
    // alone does not tell whether there was a value.
    EXPECT_EQ(zr::firstIntegerValue(nodes), 42);
    EXPECT_EQ(zr::firstIntegerValue(nodes.mid(1)), -7);
    EXPECT_EQ(zr::firstIntegerValue(nodes.mid(2)), 0);
    // The string is null and not merely empty, which lets a caller tell a missing node from an
    // element without text.
    EXPECT_TRUE(zr::firstStringValue({}).isNull());
    EXPECT_TRUE(zr::lastStringValue({}).isNull());
    EXPECT_EQ(zr::firstIntegerValue({}), 0);
}

} // namespace

namespace {

TEST(ZRXPath, OperationLimitEndsAQuadraticExpression)
{
    QString page = QStringLiteral("<html><body>");
    for (int i = 0; i < 2000; ++i)
        page += QStringLiteral("<p><a href='/x%1'>x</a></p>").arg(i);
    page += QStringLiteral("</body></html>");
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromString(page, ZRXMLDocument::Tidy, &parseError);
    ASSERT_FALSE(document.isNull()) << parseError.debugDescription().toStdString();
    // The predicate starts again from the document for every link: 2000 links times 2000 counted
    // is about 4,000,000 visits, far over the limit of 100000 used below. The condition holds for
    // each link, so an unbounded run selects all 2000.
    const QString quadratic = QStringLiteral("//a[count(//a) > 1]/@href");

    // Unbounded, every link is selected.
    ZRError none;
    EXPECT_EQ(document.rootElement().nodesForXPath(quadratic, &none).size(), 2000);
    EXPECT_TRUE(none.isNull());

    // Bounded, the evaluation gives up and says so.
    ZRError error;
    // A run that hits the limit returns no nodes at all, not the ones found so far, and has an
    // error code of its own, so it cannot be mistaken for an invalid path.
    EXPECT_TRUE(document.rootElement().nodesForXPath(quadratic, &error, 100000).isEmpty());
    EXPECT_EQ(error.code(), ZRXMLErrorLimitExceeded);

    // The limit is the evaluation's own: the next one on this thread is free.
    ZRError after;
    EXPECT_EQ(document.rootElement().nodesForXPath(QStringLiteral("//a"), &after).size(), 2000);
    EXPECT_TRUE(after.isNull());
    // A cheap expression fits the same limit.
    EXPECT_EQ(document.rootElement().nodesForXPath(QStringLiteral("//p/a/@href"), &after, 100000).size(), 2000);
}

} // namespace
