#pragma once

#include "platform/core/ZRError.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <memory>

class ZRXMLDocument;
class ZRXMLElement;
class ZRXMLStore;
class ZRXPathResult;
struct _xmlNode;

// A handle on one node of an XML or HTML tree (libxml2 underneath).
//
// Handles are values: copying one gives a second handle on the same node, and
// the node and the tree around it stay valid while any handle into that tree
// lives, also after the node was removed from its parent (removed nodes are
// therefore freed with their tree, not when they are removed). A default-made
// handle is null. Equality compares node identity.
//
// Threads: a tree and every handle into it belong to one thread at a time;
// hand a document to another thread only as a whole, never use one from two
// threads at once. Parsing and making separate documents on several threads at
// the same time is fine.
class ZRXMLNode {
public:
    enum class Kind {
        Invalid,
        Document,
        Element,
        Attribute,
        Text,
        CDATA,
        Comment,
        ProcessingInstruction,
        EntityReference,
        DocumentType,
        Other,
    };

    enum SerializationOption {
        NoSerializationOptions = 0,
        PrettyPrint = 1,
        // Documents only: leave out the <?xml ...?> declaration.
        OmitDeclaration = 2,
    };
    Q_DECLARE_FLAGS(SerializationOptions, SerializationOption)

    ZRXMLNode() = default;

    // Standalone nodes, to be added to an element with addChild or insertChild.
    // Characters that XML 1.0 does not allow (most control characters, lone
    // surrogates) are dropped from every text set through this API, since a
    // document holding them could not be read back.
    static ZRXMLNode textWithStringValue(const QString& text);
    static ZRXMLNode cdataWithStringValue(const QString& text);
    static ZRXMLNode commentWithStringValue(const QString& text);

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return !isNull(); }
    Kind kind() const;
    bool isElement() const { return kind() == Kind::Element; }

    // The qualified name as written ("dc:title", "title"); a processing
    // instruction's target; empty for text, comments and documents.
    QString name() const;
    QString localName() const;
    QString prefix() const;
    QString namespaceURI() const;

    // XPath string value: the concatenated text of an element or document, the
    // value of an attribute, the content of text, CDATA and comments.
    QString stringValue() const;
    // Elements lose their children to one text node (handles on the old
    // children stay valid, detached); other nodes change their content.
    // Documents are left unchanged.
    void setStringValue(const QString& value);

    // The parent element or document; null for a node without one. An
    // attribute's parent is its element.
    ZRXMLNode parent() const;
    // The document the node belongs to; null for standalone nodes and trees.
    ZRXMLDocument document() const;
    // Children of elements and documents, every kind in document order
    // (attributes are not children).
    QList<ZRXMLNode> children() const;
    // The children that are elements, in document order.
    QList<ZRXMLElement> childElements() const;
    int childCount() const;
    ZRXMLNode childAt(int index) const;
    ZRXMLNode nextSibling() const;
    ZRXMLNode previousSibling() const;
    // Position among the parent's children (among the element's attributes for
    // an attribute); -1 without a parent.
    int index() const;

    // Takes the node out of its parent; it stays usable as a standalone node.
    void detach();

    // XPath 1.0 evaluated with this node as context node ("//x" searches the
    // whole document, "./x" and "x" start here).
    //
    // Namespaces: every prefix that any element of the document declares is
    // bound for the expression (the first declaration of a prefix wins), so
    // "//zs:record" and "./dc:title" work with the document's own prefixes.
    // When any element declares a default namespace, name tests without a
    // prefix on the element axes are rewritten to match the element's name as
    // written: "title" becomes "*[name()='title']", which finds <title> in the
    // default namespace (or in none) but not <dc:title>. Attribute and
    // namespace name tests, function names, node-type tests, literals and
    // operators are left alone. Without a default namespace the expression
    // runs unchanged.
    //
    // A failing expression answers an empty list (or an invalid result) and
    // reports ZRXMLErrorInvalidXPath through `error`.
    //
    // `operationLimit`, when above 0, bounds the work of one evaluation to that
    // many of libxml2's XPath operations (for expressions from outside, which
    // may ask for quadratic or worse work on a large page): one that runs out
    // answers nothing and reports ZRXMLErrorLimitExceeded.
    QList<ZRXMLNode> nodesForXPath(const QString& path, ZRError* error = nullptr, qint64 operationLimit = 0) const;
    ZRXPathResult evaluateXPath(const QString& path, ZRError* error = nullptr, qint64 operationLimit = 0) const;

    // XML text of the node and its subtree (a document includes its
    // declaration, UTF-8). An attribute gives name="value".
    QString xmlString(SerializationOptions options = NoSerializationOptions) const;
    // HTML serialisation (void elements without end tags, no XML declaration).
    QString htmlString(SerializationOptions options = NoSerializationOptions) const;

    // The same node as an element handle; null when it is not an element.
    ZRXMLElement toElement() const;

    bool operator==(const ZRXMLNode& other) const { return m_node == other.m_node; }
    bool operator!=(const ZRXMLNode& other) const { return m_node != other.m_node; }

protected:
    ZRXMLNode(std::shared_ptr<ZRXMLStore> store, _xmlNode* node);

    std::shared_ptr<ZRXMLStore> m_store;
    _xmlNode* m_node = nullptr;

    friend struct ZRXMLNodeAccess;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZRXMLNode::SerializationOptions)

size_t qHash(const ZRXMLNode& node, size_t seed = 0);
