#pragma once

#include "platform/xml/ZRXMLNode.h"

#include <QByteArrayView>

#include <memory>

// A walk over the nodes below a node (not the node itself) in document order,
// the nodes XPath's "descendant::node()" selects: elements, text, CDATA,
// comments and processing instructions. Entity references are neither met nor
// entered, and attributes are no nodes of the walk. Each node is read
// where it stands, without a handle, so a caller looking for a few nodes by
// name pays for handles only on those it keeps. The walk takes as long as the
// subtree is large, with no recursion; the tree must not change meanwhile.
class ZRXMLSubtreeWalk {
public:
    explicit ZRXMLSubtreeWalk(const ZRXMLNode& top);

    // Moves to the next node; false once every node was met.
    bool next();

    // 1 for the top's children, 2 for theirs, and so on.
    int depth() const { return m_depth; }
    bool isElement() const;
    // The name of an element written without a prefix, which is what an XPath
    // name test without a prefix matches (see ZRXMLNode::nodesForXPath): also
    // in a default namespace, never with a prefix. Empty for an element with a
    // prefix and for every other node. Valid until the tree changes.
    QByteArrayView unprefixedName() const;
    // Whether the element has the attribute `name` (without a namespace) with
    // exactly this value, as the XPath predicate [@name="value"] asks.
    bool hasAttributeValue(QByteArrayView name, QByteArrayView value) const;
    // A handle on the current node.
    ZRXMLNode node() const;

private:
    std::shared_ptr<ZRXMLStore> m_store;
    _xmlNode* m_top = nullptr;
    _xmlNode* m_current = nullptr;
    int m_depth = 0;
};
