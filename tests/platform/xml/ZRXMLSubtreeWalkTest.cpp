#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLSubtreeWalk.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

namespace {

// Entity references, comments, processing instructions, CDATA, a prefixed
// namespace and a default namespace under one top element.
const char* const mixed = R"(<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY who "<b>inner</b>">]>
<r xmlns:x="urn:x"><a k="v">t<!--c--><?pi data?><x:b k="v"/>&who;<c xmlns="urn:d"><d/></c></a><![CDATA[raw]]><e/></r>)";

QList<ZRXMLNode> walked(const ZRXMLNode& top, QList<int>* depths = nullptr)
{
    QList<ZRXMLNode> nodes;
    ZRXMLSubtreeWalk walk(top);
    while (walk.next()) {
        nodes.append(walk.node());
        if (depths)
            depths->append(walk.depth());
    }
    return nodes;
}

TEST(ZRXMLSubtreeWalk, MeetsTheNodesOfTheDescendantAxisInDocumentOrder)
{
    for (const auto options : {ZRXMLDocument::NoParseOptions, ZRXMLDocument::PreserveCDATA}) {
        SCOPED_TRACE(int(options));
        const ZRXMLDocument document = ZRXMLDocument::fromData(mixed, options);
        ASSERT_FALSE(document.isNull());
        for (const ZRXMLNode& top : {ZRXMLNode(document), ZRXMLNode(document.rootElement()),
                 document.nodesForXPath(QStringLiteral("//a")).value(0), document.nodesForXPath(QStringLiteral("//e")).value(0)}) {
            SCOPED_TRACE(top.name().toStdString());
            const QList<ZRXMLNode> expected = top.nodesForXPath(QStringLiteral("descendant::node()"));
            EXPECT_EQ(walked(top), expected);
        }
    }
    const ZRXMLDocument document = ZRXMLDocument::fromData(mixed);
    QList<int> depths;
    const QList<ZRXMLNode> nodes = walked(document.rootElement(), &depths);
    QStringList kinds;
    for (const ZRXMLNode& node : nodes)
        kinds.append(node.isElement() ? node.name() : QString::number(int(node.kind())));
    // a, its text, comment, instruction, x:b, c, d, the CDATA's text, e: the
    // entity reference and what it stands for are passed over.
    EXPECT_EQ(kinds.size(), 9) << kinds.join(u' ').toStdString();
    EXPECT_EQ(depths, (QList<int>{1, 2, 2, 2, 2, 2, 3, 1, 1}));
    EXPECT_TRUE(walked(ZRXMLNode()).isEmpty());
}

TEST(ZRXMLSubtreeWalk, UnprefixedNamesAndAttributeValuesAsXPathTestsThem)
{
    const ZRXMLDocument document = ZRXMLDocument::fromData(
        R"(<r xmlns:x="urn:x" xmlns:y="urn:x"><b k="v" x:m="v"/><x:b k="v"/><c xmlns="urn:d" k="a&amp;b"/><y:c/></r>)");
    ASSERT_FALSE(document.isNull());
    QStringList names;
    QStringList withK;
    ZRXMLSubtreeWalk walk(document);
    while (walk.next()) {
        names.append(QString::fromUtf8(walk.unprefixedName()));
        if (walk.hasAttributeValue("k", "v") || walk.hasAttributeValue("k", "a&b"))
            withK.append(walk.node().name());
        EXPECT_FALSE(walk.hasAttributeValue("m", "v"));
        EXPECT_FALSE(walk.hasAttributeValue("k", "w"));
    }
    // The same elements as the name tests "b" and "c" (which the document's
    // default namespace turns into tests of the name as written).
    EXPECT_EQ(names, (QStringList{"r", "b", "", "c", ""}));
    EXPECT_EQ(document.nodesForXPath(QStringLiteral("//b | //c")).size(), 2);
    EXPECT_EQ(withK, (QStringList{"b", "x:b", "c"}));
}

} // namespace
