/*
 * Checks the node tree behind ZRXMLNode, ZRXMLElement and ZRXMLDocument: navigation, editing,
 * namespaces, and how long handles stay valid. Trees come from parsed strings, from fixtures
 * loaded with xmlFixture, or from the factory methods, and are then compared through handles,
 * XPath results or xmlString. The central rule is that a handle keeps its node usable after the
 * node is removed, its document handle is gone, or it has moved into another tree. Handles refer
 * to shared nodes, so an edit through one is visible through the others. Several tests reparse the
 * written text to show that it stands on its own.
 */
#include "platform/core/ZRExceptions.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLNodeList.h"
#include "platform/xml/ZRXPathResult.h"

#include "tests/platform/xml/XMLTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using zr::test::stringValues;
using zr::test::xmlFixture;

namespace {

// Collects the names with their prefixes, as in "xlink:href". A list of elements must first be
// copied into a list of nodes, since the two QList types do not convert.
QStringList names(const QList<ZRXMLNode>& nodes)
{
    QStringList result;
    for (const ZRXMLNode& node : nodes)
        result.append(node.name());
    return result;
}

TEST(ZRXMLNode, NamesPrefixesAndNamespaces)
{
    const ZRXMLDocument mods = xmlFixture(QStringLiteral("mods-record.xml"));
    struct Case {
        const char* path;
        ZRXMLNode::Kind kind;
        QString name, localName, prefix, uri;
    };
    // The unprefixed paths below find elements in this default namespace without any prefix being
    // registered by the test.
    const QString modsNS = QStringLiteral("http://www.loc.gov/mods/v3");
    // The usage attribute has no namespace although its element is in the default one, because in
    // XML a default namespace does not apply to attributes. Text nodes have neither name nor
    // namespace.
    const std::vector<Case> cases = {
        {"//mods", ZRXMLNode::Kind::Element, QStringLiteral("mods"), QStringLiteral("mods"), {}, modsNS},
        {"//dc:subject", ZRXMLNode::Kind::Element, QStringLiteral("dc:subject"), QStringLiteral("subject"),
            QStringLiteral("dc"), QStringLiteral("http://purl.org/dc/elements/1.1/")},
        {"//url/@xlink:href", ZRXMLNode::Kind::Attribute, QStringLiteral("xlink:href"), QStringLiteral("href"),
            QStringLiteral("xlink"), QStringLiteral("http://www.w3.org/1999/xlink")},
        {"//url/@usage", ZRXMLNode::Kind::Attribute, QStringLiteral("usage"), QStringLiteral("usage"), {}, {}},
        {"//publisher/text()", ZRXMLNode::Kind::Text, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // value(0) gives a null node when the path matches nothing, and the ASSERT then stops
        // before the comparisons.
        const ZRXMLNode node = mods.nodesForXPath(QString::fromUtf8(c.path)).value(0);
        ASSERT_FALSE(node.isNull());
        EXPECT_EQ(node.kind(), c.kind);
        EXPECT_EQ(node.name(), c.name);
        EXPECT_EQ(node.localName(), c.localName);
        EXPECT_EQ(node.prefix(), c.prefix);
        EXPECT_EQ(node.namespaceURI(), c.uri);
    }
    EXPECT_EQ(mods.kind(), ZRXMLNode::Kind::Document);
    // Handles compare by the node they refer to, so the parent of the root equals the document
    // handle itself. The document is the top of the chain and has a null parent.
    EXPECT_EQ(mods.rootElement().parent(), mods);
    EXPECT_EQ(mods.rootElement().document(), mods);
    EXPECT_TRUE(mods.parent().isNull());
}

TEST(ZRXMLNode, NavigationOverAllChildrenAndElements)
{
    // Gives six children in this order: text, comment, a, text, b, processing instruction. Child
    // indexes count all kinds of node, so the element b has index 4 although it is the second
    // element.
    const ZRXMLDocument document
        = ZRXMLDocument::fromString(QStringLiteral("<r>lead<!--c--><a/>mid<b x='1'/><?pi data?></r>"));
    const ZRXMLElement root = document.rootElement();
    const QList<ZRXMLNode> all = root.children();
    ASSERT_EQ(all.size(), 6);
    const std::vector<ZRXMLNode::Kind> kinds
        = {ZRXMLNode::Kind::Text, ZRXMLNode::Kind::Comment, ZRXMLNode::Kind::Element, ZRXMLNode::Kind::Text,
            ZRXMLNode::Kind::Element, ZRXMLNode::Kind::ProcessingInstruction};
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all.at(i).kind(), kinds.at(size_t(i))) << i;
        EXPECT_EQ(all.at(i).index(), i);
        EXPECT_EQ(all.at(i).parent(), root);
        EXPECT_EQ(root.childAt(i), all.at(i));
    }
    EXPECT_EQ(root.childCount(), 6);
    // Reading one past the end gives a null node instead of throwing. Removing at a bad index does
    // throw, as BuildingTrees shows.
    EXPECT_TRUE(root.childAt(6).isNull());
    EXPECT_EQ(all.at(1).stringValue(), QStringLiteral("c"));
    EXPECT_EQ(all.at(5).name(), QStringLiteral("pi"));
    EXPECT_EQ(all.at(5).stringValue(), QStringLiteral("data"));
    EXPECT_EQ(all.at(2).nextSibling(), all.at(3));
    EXPECT_EQ(all.at(2).previousSibling(), all.at(1));
    EXPECT_TRUE(all.at(0).previousSibling().isNull());
    EXPECT_TRUE(all.at(5).nextSibling().isNull());
    const QList<ZRXMLElement> elements = root.childElements();
    EXPECT_EQ(names(QList<ZRXMLNode>(elements.cbegin(), elements.cend())),
        (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Joins "lead" and "mid". The comment and the processing instruction have string values of
    // their own but add nothing to the parent's.
    EXPECT_EQ(root.stringValue(), QStringLiteral("leadmid"));
    // Converting a text node to an element gives a null element, so the result has to be tested
    // before use.
    EXPECT_TRUE(all.at(3).toElement().isNull());
    EXPECT_EQ(all.at(4).toElement().attributeForName(QStringLiteral("x")).stringValue(), QStringLiteral("1"));
}

TEST(ZRXMLNode, ChildElementsAreTheChildrenThatAreElements)
{
    // Covers parents with mixed content, parents without element children, and nodes such as text
    // and attributes that cannot have any. Each must give a plain list, empty where there is
    // nothing to return.
    const struct {
        const char* xml;
        const char* path; // the node asked, from the document; empty: the document
        QStringList names;
    } cases[] = {
        {"<r>text<a/><!-- c --><b>x</b><?pi d?><![CDATA[z]]><a/>tail</r>", "/r", {u"a"_s, u"b"_s, u"a"_s}},
        {"<r>only text</r>", "/r", {}},
        {"<r/>", "/r", {}},
        {"<!-- before --><r/>", "", {u"r"_s}},
        {"<r><a>text</a></r>", "/r/a/text()", {}},
        {"<r a='1'><b/></r>", "/r/@a", {}},
        {"<r xmlns='urn:x' xmlns:p='urn:p'><p:a/><b/></r>", "/*", {u"p:a"_s, u"b"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const ZRXMLDocument document = ZRXMLDocument::fromString(QString::fromUtf8(c.xml));
        ASSERT_FALSE(document.isNull());
        // The document row takes no XPath; the handle is copied into a ZRXMLNode, which still
        // refers to the document node.
        const ZRXMLNode node
            = *c.path ? document.nodesForXPath(QString::fromUtf8(c.path)).value(0) : ZRXMLNode(document);
        ASSERT_FALSE(node.isNull()) << c.path;
        const QList<ZRXMLElement> elements = node.childElements();
        QStringList names;
        QList<ZRXMLNode> fromChildren;
        // children() filtered by isElement() serves as the reference. The two lists must agree in
        // length, in order and in node identity, so that childElements() can stand in for this
        // loop.
        for (const ZRXMLNode& child : node.children())
            if (child.isElement())
                fromChildren.append(child);
        ASSERT_EQ(elements.size(), fromChildren.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            EXPECT_TRUE(elements.at(i) == fromChildren.at(i)) << i;
            EXPECT_TRUE(elements.at(i).isElement());
            names.append(elements.at(i).name());
        }
        EXPECT_EQ(names, c.names);
    }
    // Asking a null node is allowed and gives an empty list, so loops over child elements need no
    // check first.
    EXPECT_TRUE(ZRXMLNode().childElements().isEmpty());
}

TEST(ZRXMLNode, HandlesOutliveTheirDocumentHandle)
{
    // Declared outside the block so that they are still alive when the document handle goes out of
    // scope.
    ZRXMLNode title;
    ZRXMLNode attribute;
    {
        const ZRXMLDocument feed = xmlFixture(QStringLiteral("atom-feed.xml"));
        title = feed.nodesForXPath(QStringLiteral("//entry[2]/title")).value(0);
        attribute = feed.nodesForXPath(QStringLiteral("//entry[2]/link/@href")).value(0);
    }
    EXPECT_EQ(title.stringValue(), QStringLiteral("On Quiet Operators"));
    EXPECT_EQ(attribute.stringValue(), QStringLiteral("http://example.org/abs/1001.0002v2"));
    // The tree around them is alive too.
    EXPECT_EQ(title.parent().toElement().childElementText(QStringLiteral("id")),
        QStringLiteral("http://example.org/abs/1001.0002v2"));
    EXPECT_EQ(title.document().rootElement().name(), QStringLiteral("feed"));
}

TEST(ZRXMLNode, RemovedNodesStayUsable)
{
    ZRXMLDocument document = ZRXMLDocument::fromString(QStringLiteral("<r><a>1</a><b k='v'>2</b><c>3</c></r>"));
    ZRXMLElement root = document.rootElement();
    // The handle is taken before the removal, since the index no longer leads to this node
    // afterwards.
    const ZRXMLNode b = root.childAt(1);
    root.removeChildAt(1);
    EXPECT_EQ(stringValues(root.children()), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    // A removed node has no parent, and its index is then -1. Its own attributes and content are
    // untouched.
    EXPECT_TRUE(b.parent().isNull());
    EXPECT_EQ(b.index(), -1);
    EXPECT_EQ(b.xmlString(), QStringLiteral("<b k=\"v\">2</b>"));

    // A second handle on the root, which must survive both its replacement by another root and the
    // loss of the document. The text expected below lacks b because that child was removed
    // earlier.
    const ZRXMLNode oldRoot = root;
    document.setRootElement(ZRXMLElement::elementWithName(QStringLiteral("fresh")));
    document = ZRXMLDocument(); // drop the last document handle
    EXPECT_EQ(oldRoot.xmlString(), QStringLiteral("<r><a>1</a><c>3</c></r>"));

    // setStringValue detaches the old children instead of freeing them.
    ZRXMLElement holder = ZRXMLElement::elementWithName(QStringLiteral("h"));
    // The node that was removed from the first tree can be added to another one. Its text child is
    // then held by a handle of its own, so both levels are checked after the replacement.
    holder.addChild(b);
    const ZRXMLNode text = b.childAt(0);
    holder.setStringValue(QStringLiteral("replaced"));
    EXPECT_EQ(holder.xmlString(), QStringLiteral("<h>replaced</h>"));
    EXPECT_EQ(b.stringValue(), QStringLiteral("2"));
    EXPECT_EQ(text.stringValue(), QStringLiteral("2"));
}

TEST(ZRXMLNode, BuildingTrees)
{
    ZRXMLElement record = ZRXMLElement::elementWithName(QStringLiteral("record"));
    const ZRXMLNode first = ZRXMLNode::textWithStringValue(QStringLiteral("one "));
    const ZRXMLNode second = ZRXMLNode::textWithStringValue(QStringLiteral("two"));
    record.addChild(first);
    record.addChild(second); // adjacent text nodes stay two nodes, both handles valid
    // An insert at index 0 goes before everything else. The later insert at 2 counts the comment
    // and the first text, so the title lands between the two text nodes and pushes the second one
    // to index 3.
    record.insertChild(ZRXMLNode::commentWithStringValue(QStringLiteral("note")), 0);
    record.addChild(ZRXMLNode::cdataWithStringValue(QStringLiteral("<raw & data>")));
    record.insertChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QStringLiteral("T")), 2);
    EXPECT_EQ(record.xmlString(),
        QStringLiteral("<record><!--note-->one <title>T</title>two<![CDATA[<raw & data>]]></record>"));
    EXPECT_EQ(first.stringValue(), QStringLiteral("one "));
    EXPECT_EQ(second.index(), 3);

    // Moving within the same parent and between parents.
    ZRXMLElement title = record.elementForName(QStringLiteral("title"));
    // Moves the title from index 2 to 0 within the same parent. Adding it to another element
    // afterwards takes it out of record without a separate detach.
    record.insertChild(title, 0);
    EXPECT_EQ(title.index(), 0);
    ZRXMLElement other = ZRXMLElement::elementWithName(QStringLiteral("other"));
    other.addChild(title);
    EXPECT_EQ(title.parent(), other);
    EXPECT_TRUE(record.elementForName(QStringLiteral("title")).isNull());

    // Invalid structures.
    EXPECT_THROW(title.addChild(other), ZRInvalidArgumentException);
    EXPECT_THROW(other.addChild(other), ZRInvalidArgumentException);
    EXPECT_THROW(other.addChild(ZRXMLDocument::emptyDocument()), ZRInvalidArgumentException);
    // The attribute does not exist, so a null node is passed. That raises a different exception
    // type from the structural errors around it.
    EXPECT_THROW(other.addChild(record.attributeForName(QStringLiteral("none"))), ZRNilPointerException);
    // At this point other has one child, so 5 is beyond the end for an insert, just as 3 is for
    // the removal below.
    EXPECT_THROW(other.insertChild(ZRXMLElement::elementWithName(QStringLiteral("x")), 5), ZRInvalidArgumentException);
    EXPECT_THROW(other.removeChildAt(3), ZRInvalidArgumentException);
    EXPECT_THROW(ZRXMLElement::elementWithName(QStringLiteral("1st")), ZRInvalidArgumentException);
    EXPECT_THROW(ZRXMLElement::elementWithName(QStringLiteral("two words")), ZRInvalidArgumentException);
    ZRXMLDocument document = ZRXMLDocument::documentWithRootElement(other);
    EXPECT_THROW(document.rootElement().addChild(document.rootElement()), ZRInvalidArgumentException);
}

TEST(ZRXMLNode, TextThatXMLCannotHoldIsDropped)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("t"));
    // Holds a control character, U+FFFE and a surrogate without its partner, none of which XML
    // allows. Tab and newline are allowed. The last character takes two surrogates in UTF-16, so a
    // filter that dropped every surrogate would wrongly lose it.
    const QString dirty = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0xFFFE) + QChar(0xD800)
        + QStringLiteral("c\t\n") + QString::fromUcs4(U"\U0001F600");
    element.setStringValue(dirty);
    element.setAttribute(QStringLiteral("v"), dirty);
    const QString clean = QStringLiteral("abc\t\n") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(element.stringValue(), clean);
    // Reparsing shows that the written text is well formed. For the attribute, tab and newline
    // must be written as character references, because an XML parser turns the literal characters
    // into spaces.
    const ZRXMLDocument reread = ZRXMLDocument::fromString(element.xmlString());
    ASSERT_FALSE(reread.isNull());
    EXPECT_EQ(reread.rootElement().stringValue(), clean);
    EXPECT_EQ(reread.rootElement().stringValueForAttributeName(QStringLiteral("v")), clean);
}

TEST(ZRXMLNode, AttributesKeepTheirOrder)
{
    ZRXMLDocument document = ZRXMLDocument::fromString(
        QStringLiteral("<r xmlns:xlink='http://www.w3.org/1999/xlink'><e b='2' a='1' xlink:href='h'/></r>"));
    ZRXMLElement element = document.rootElement().elementForName(QStringLiteral("e"));
    EXPECT_EQ(names(element.attributes()),
        (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("xlink:href")}));
    // Attribute lookup goes by the full name with its prefix, so the local name alone does not
    // find xlink:href.
    EXPECT_TRUE(element.attributeForName(QStringLiteral("href")).isNull());
    EXPECT_EQ(element.attributeForName(QStringLiteral("xlink:href")).stringValue(), QStringLiteral("h"));

    // This handle is taken before the value is set. It must then show the new value, which means
    // that setAttribute changes an existing attribute in place and keeps its position, while new
    // names go to the end.
    const ZRXMLNode b = element.attributeForName(QStringLiteral("b"));
    element.setAttribute(QStringLiteral("b"), QStringLiteral("two & <more>"));
    element.setAttribute(QStringLiteral("c"), QStringLiteral("3"));
    // The xlink prefix is resolved through the declaration on the parent r. The xml prefix needs
    // no declaration, since XML predefines it.
    element.setAttribute(QStringLiteral("xlink:title"), QStringLiteral("T"));
    element.setAttribute(QStringLiteral("xml:lang"), QStringLiteral("nb"));
    EXPECT_EQ(b.stringValue(), QStringLiteral("two & <more>"));
    EXPECT_EQ(names(element.attributes()),
        (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("xlink:href"), QStringLiteral("c"),
            QStringLiteral("xlink:title"), QStringLiteral("xml:lang")}));
    EXPECT_EQ(element.attributeForName(QStringLiteral("xlink:title")).namespaceURI(),
        QStringLiteral("http://www.w3.org/1999/xlink"));

    const ZRXMLNode a = element.attributeForName(QStringLiteral("a"));
    element.removeAttributeForName(QStringLiteral("a"));
    // Removing a name that is not there does nothing, so callers need not look first.
    element.removeAttributeForName(QStringLiteral("missing"));
    EXPECT_EQ(a.stringValue(), QStringLiteral("1")); // still readable after removal
    EXPECT_TRUE(element.attributeForName(QStringLiteral("a")).isNull());
    // The element is still inside r, so its text uses the xlink prefix without repeating the
    // declaration that r carries. Compare this with the detached element in the next test.
    EXPECT_EQ(element.xmlString(),
        QStringLiteral("<e b=\"two &amp; &lt;more&gt;\" xlink:href=\"h\" c=\"3\" "
                       "xlink:title=\"T\" xml:lang=\"nb\"/>"));
    // An attribute is written as name="value" with its value escaped and no leading space.
    EXPECT_EQ(b.xmlString(), QStringLiteral("b=\"two &amp; &lt;more&gt;\""));
    EXPECT_THROW(element.setAttribute(QStringLiteral("bad name"), QStringLiteral("x")), ZRInvalidArgumentException);
}

TEST(ZRXMLNode, MovedSubtreesCarryTheirNamespaces)
{
    ZRXMLElement subject;
    ZRXMLElement url;
    {
        const ZRXMLDocument mods = xmlFixture(QStringLiteral("mods-record.xml"));
        subject = mods.nodesForXPath(QStringLiteral("//dc:subject")).value(0).toElement();
        url = mods.nodesForXPath(QStringLiteral("//location/url")).value(0).toElement();
        ASSERT_FALSE(subject.isNull());
        ASSERT_FALSE(url.isNull());
        // url is detached while its document handle is alive, whereas subject stays in its tree
        // and is moved by addChild after that handle is gone. The two paths must both bring the
        // namespaces along.
        url.detach();
    }
    // Detached: the default and xlink namespaces used inside are declared on it.
    EXPECT_EQ(url.xmlString(),
        QStringLiteral("<url xmlns=\"http://www.loc.gov/mods/v3\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "xlink:href=\"http://example.org/qh\" usage=\"primary display\">"
                       "Full text</url>"));

    // Moved into a new document, whose handles are then the only ones alive.
    ZRXMLElement holder = ZRXMLElement::elementWithName(QStringLiteral("holder"));
    holder.addChild(subject);
    holder.addChild(url);
    ZRXMLDocument target = ZRXMLDocument::documentWithRootElement(holder);
    // Clears the handles so that target alone keeps the tree alive. If the moved nodes still
    // relied on their former document, the reading below would show it.
    subject = ZRXMLElement();
    url = ZRXMLElement();
    holder = ZRXMLElement();
    const ZRXMLDocument reread = ZRXMLDocument::fromString(target.xmlString());
    ASSERT_FALSE(reread.isNull());
    // The prefix dc resolves in the reparsed text, so its declaration was written out with the
    // moved subtree. The same holds for xlink in the next check.
    EXPECT_EQ(
        reread.evaluateXPath(QStringLiteral("string(//dc:subject)")).toString(), QStringLiteral("Maritime history"));
    EXPECT_EQ(reread.evaluateXPath(QStringLiteral("string(/holder/*[local-name()='url']/@xlink:href)")).toString(),
        QStringLiteral("http://example.org/qh"));
    // The second child is url, which keeps its default namespace inside a holder that has none.
    EXPECT_EQ(reread.nodesForXPath(QStringLiteral("/holder/*")).value(1).namespaceURI(),
        QStringLiteral("http://www.loc.gov/mods/v3"));

    // Declarations the new place already has are not repeated.
    ZRXMLElement feed = ZRXMLElement::elementWithQualifiedName(QStringLiteral("a:feed"), QStringLiteral("urn:a"));
    // The child has the same prefix and URI as its parent, so the declaration is written once, on
    // feed.
    feed.addChild(ZRXMLElement::elementWithQualifiedName(QStringLiteral("a:entry"), QStringLiteral("urn:a")));
    EXPECT_EQ(feed.xmlString(), QStringLiteral("<a:feed xmlns:a=\"urn:a\"><a:entry/></a:feed>"));
}

TEST(ZRXMLNode, NodesMoveOutOfHTMLPages)
{
    ZRXMLElement holder = ZRXMLElement::elementWithName(QStringLiteral("links"));
    {
        // The upper-case tag and the unquoted attribute value need the Tidy option. The names come
        // out in lower case, which is why the path below asks for a.
        const ZRXMLDocument page = ZRXMLDocument::fromString(
            QStringLiteral("<html><body><A HREF='/a.pdf' class=pdf>PDF</A><p>x</body></html>"), ZRXMLDocument::Tidy);
        // The XPath result is a finished list, so moving each link out of the page does not
        // disturb the loop. The page has no links left afterwards, because addChild moves nodes
        // and does not copy them.
        for (const ZRXMLNode& link : page.nodesForXPath(QStringLiteral("//a")))
            holder.addChild(link);
        EXPECT_TRUE(page.nodesForXPath(QStringLiteral("//a")).isEmpty());
    }
    const ZRXMLDocument document = ZRXMLDocument::documentWithRootElement(holder);
    // The new document is XML even though its content came from an HTML page, so it is written by
    // XML rules.
    EXPECT_FALSE(document.isHTML());
    EXPECT_EQ(
        document.rootElement().xmlString(), QStringLiteral("<links><a href=\"/a.pdf\" class=\"pdf\">PDF</a></links>"));
}

TEST(ZRXMLNode, NamespaceDeclarationsOnBuiltElements)
{
    // The prefix is used before it is declared. Setting the xmlns:srw attribute afterwards gives
    // the element its namespace, and it counts as a declaration, so attributes() stays empty.
    ZRXMLElement root = ZRXMLElement::elementWithName(QStringLiteral("srw:response"));
    root.setAttribute(QStringLiteral("xmlns:srw"), QStringLiteral("http://www.loc.gov/zing/srw/"));
    root.addNamespace(QStringLiteral("dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    // Built without a namespace of its own; the dc prefix is resolved through the declaration on
    // root once the element is added there.
    ZRXMLElement title = ZRXMLElement::elementWithName(QStringLiteral("dc:title"), QStringLiteral("T"));
    root.addChild(title);
    EXPECT_EQ(root.name(), QStringLiteral("srw:response"));
    EXPECT_EQ(root.namespaceURI(), QStringLiteral("http://www.loc.gov/zing/srw/"));
    EXPECT_TRUE(root.attributes().isEmpty());
    // Both prefixes work in the XPath because root declares them. The absolute path starts at
    // root, although the test never puts it into a document.
    EXPECT_EQ(zr::firstStringValue(root.nodesForXPath(QStringLiteral("/srw:response/dc:title"))), QStringLiteral("T"));
    // Reparsing confirms that both declarations reach the text, since the dc namespace has to be
    // found again from the text alone.
    const ZRXMLDocument reread = ZRXMLDocument::fromString(root.xmlString());
    ASSERT_FALSE(reread.isNull());
    EXPECT_EQ(reread.nodesForXPath(QStringLiteral("//dc:title")).value(0).namespaceURI(),
        QStringLiteral("http://purl.org/dc/elements/1.1/"));
}

} // namespace
