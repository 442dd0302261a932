#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZRCSLDocument;

// One element of a CSL style or locale, read once and never changed: its name
// (without namespace prefix), its attributes in document order, its child
// elements and the text below it.
//
// Nodes belong to their document and are handed around as plain pointers that
// stay valid while the document lives (every holder of a node also holds its
// document, see ZRCSLDocument). Because nothing changes after reading, one
// document can be read by any number of threads at once.
class ZRCSLNode {
public:
    struct Attribute {
        QString name;
        QString value;
        bool operator==(const Attribute&) const = default;
    };

    // A standalone element without document or parent, e.g. the empty "name"
    // element a sort key over a name variable renders through.
    static std::shared_ptr<ZRCSLNode> elementWithName(const QString& name);

    const QString& name() const { return m_name; }
    // The elements rendering tells apart, known by their name once when read:
    // every rendering of every item asks what each element is.
    enum class Kind : quint8 {
        Other,
        Choose,
        Date,
        DatePart,
        Else,
        ElseIf,
        EtAl,
        Group,
        If,
        Key,
        Label,
        Layout,
        Name,
        NamePart,
        Names,
        Number,
        Substitute,
        Text,
    };
    Kind kind() const { return m_kind; }
    // Attribute values as they are looked up: every literal "&#x0A;" already a
    // line feed.
    const QList<Attribute>& attributes() const { return m_attributes; }
    // The value with every literal "&#x0A;" turned into a line feed.
    static QString attributeValueWithLineFeeds(const QString& value);
    // The attribute's text with every literal "&#x0A;" turned into a line feed
    // (how styles write line breaks in affixes); none when it is missing.
    std::optional<QString> attribute(const QString& name) const;
    // The same, the empty text when the attribute is missing.
    QString attributeValue(const QString& name) const;
    bool hasAttribute(const QString& name) const;

    // Child elements in document order; text and comments are not children.
    const QList<const ZRCSLNode*>& children() const { return m_children; }
    bool hasChildren() const { return !m_children.isEmpty(); }
    // The first (or last) child element of that name; null when there is none.
    const ZRCSLNode* elementForName(const QString& name) const;
    const ZRCSLNode* lastElementForName(const QString& name) const;
    QList<const ZRCSLNode*> elementsForName(const QString& name) const;

    // The concatenated text of every text node below the element: its own
    // text, then its children's in their order (CSL elements hold text or
    // elements, not both). Made when asked for: an element does not keep a
    // copy of all the text below it.
    QString stringValue() const;
    // Whether the element was written with any content at all (text, comments
    // or elements), i.e. not as an empty tag.
    bool hadContent() const { return m_hadContent; }

    // Null for the root element and for standalone elements.
    const ZRCSLNode* parent() const { return m_parent; }
    // Null for standalone elements.
    const ZRCSLDocument* document() const { return m_document; }
    // The root element of the node's document; null without document.
    const ZRCSLNode* documentRootElement() const;

    // A standalone copy with the same name, document, parent and children and
    // the given attributes appended to its own (copies keep the document alive
    // while they live, since they point into it).
    std::shared_ptr<ZRCSLNode> copyWithAddedAttributes(const QList<Attribute>& attributes) const;

    // The element's own inheritable options (ZRCSLConstants'
    // `inheritableOptionsForElement`), worked out once when the element is
    // read: every rendering of a style asks for them again.
    const QMap<QString, QString>& inheritableOptions() const { return m_inheritableOptions; }

    // One test of a cs:if or cs:else-if: its attribute ("type", "variable",
    // "locator", "position", "is-numeric", "is-uncertain-date" or
    // "disambiguate") and the tokens its value lists.
    struct ConditionTest {
        QString test;
        QStringList tokens;
    };
    // The tests of a cs:if or cs:else-if in the order they are evaluated,
    // each value split at its spaces once when the element is read (the value
    // of "disambiguate" is one token): every item that renders the style
    // tests them again. Empty for other elements.
    const QList<ConditionTest>& conditionTests() const { return m_conditionTests; }

    // The start tag without its "<" (and with its "/" when written empty):
    // "text variable=\"title\"/".
    QString startTagDescription() const;

private:
    friend class ZRCSLDocument;

    static QList<ConditionTest> conditionTestsOf(const ZRCSLNode& node);
    static Kind kindOfName(const QString& name);
    // Works out the kind, inheritable options and condition tests from the
    // name and attributes, once they are final: when the element is read, and
    // again on a copy with added attributes.
    void deriveCachedFields();

    QString m_name;
    Kind m_kind = Kind::Other;
    QList<Attribute> m_attributes;
    // The attributes as written, kept only when a line feed was converted.
    QList<Attribute> m_writtenAttributes;
    QList<const ZRCSLNode*> m_children;
    // The element's own text.
    QString m_stringValue;
    const ZRCSLNode* m_parent = nullptr;
    const ZRCSLDocument* m_document = nullptr;
    bool m_hadContent = false;
    QMap<QString, QString> m_inheritableOptions;
    QList<ConditionTest> m_conditionTests;
    std::shared_ptr<const ZRCSLDocument> m_keepAlive;
};
