/*
 * Implements the element nodes of a CSL tree: lookup of attributes and direct children by name,
 * collection of text, and values derived from name and attributes. Lookups scan lists in order, so
 * the position of duplicates matters. The derived values (kind, inheritable options, condition
 * tests) are stored in the node and have to be rebuilt through deriveCachedFields when attributes
 * change, as copyWithAddedAttributes does.
 */
#include "ZRFoundation/citations/ZRCSLNode.h"

#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"

#include <QHash>

#include <algorithm>

namespace {

// Only this exact spelling of the reference is replaced; text without it is returned unchanged.
QString withLineFeeds(const QString& value)
{
    if (!value.contains(QLatin1String("&#x0A;")))
        return value;
    QString text = value;
    text.replace(QLatin1String("&#x0A;"), QLatin1String("\n"));
    return text;
}

} // namespace

std::shared_ptr<ZRCSLNode> ZRCSLNode::elementWithName(const QString& name)
{
    auto node = std::make_shared<ZRCSLNode>();
    node->m_name = name;
    // Only the kind can be derived yet; options and condition tests depend on attributes, which
    // the new node does not have.
    node->m_kind = kindOfName(name);
    return node;
}

// The first attribute of the name wins. The optional separates a missing attribute from one with
// an empty value, a difference attributeValue shows only as null against empty.
std::optional<QString> ZRCSLNode::attribute(const QString& name) const
{
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return std::nullopt;
}

QString ZRCSLNode::stringValue() const
{
    if (m_children.isEmpty())
        return m_stringValue;
    // Walked with a list of its own: the tree may nest as deep as documents
    // are allowed to.
    QString text = m_stringValue;
    // Each entry holds a node and the index of its next child. A node's own text comes before that
    // of its children: "a" with the children "b" (holding "c") and "d" gives "abcd".
    QList<std::pair<const ZRCSLNode*, qsizetype>> path = {{this, 0}};
    while (!path.isEmpty()) {
        auto& [node, next] = path.back();
        if (next >= node->m_children.size()) {
            path.removeLast();
            continue;
        }
        // The index is advanced before a child is pushed, so the walk resumes at the next sibling.
        // Appending may move the list's storage, so the two references must not be used after it.
        const ZRCSLNode* child = node->m_children.at(next++);
        text += child->m_stringValue;
        if (!child->m_children.isEmpty())
            path.append({child, 0});
    }
    return text;
}

QString ZRCSLNode::attributeValueWithLineFeeds(const QString& value)
{
    return withLineFeeds(value);
}

QString ZRCSLNode::attributeValue(const QString& name) const
{
    return attribute(name).value_or(QString());
}

bool ZRCSLNode::hasAttribute(const QString& name) const
{
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name == name)
            return true;
    }
    return false;
}

const ZRCSLNode* ZRCSLNode::elementForName(const QString& name) const
{
    for (const ZRCSLNode* child : m_children) {
        if (child->m_name == name)
            return child;
    }
    return nullptr;
}

// Searches backwards, for callers that want the last of several children with the same name.
const ZRCSLNode* ZRCSLNode::lastElementForName(const QString& name) const
{
    for (auto it = m_children.crbegin(); it != m_children.crend(); ++it) {
        if ((*it)->m_name == name)
            return *it;
    }
    return nullptr;
}

QList<const ZRCSLNode*> ZRCSLNode::elementsForName(const QString& name) const
{
    QList<const ZRCSLNode*> found;
    for (const ZRCSLNode* child : m_children) {
        if (child->m_name == name)
            found.append(child);
    }
    return found;
}

const ZRCSLNode* ZRCSLNode::documentRootElement() const
{
    return m_document ? m_document->rootElement() : nullptr;
}

std::shared_ptr<ZRCSLNode> ZRCSLNode::copyWithAddedAttributes(const QList<Attribute>& attributes) const
{
    // Copies the node but not the subtree: the child list points to the same children as the
    // original.
    auto copy = std::make_shared<ZRCSLNode>(*this);
    // Added at the end, so an attribute the node already has keeps its value in lookups.
    copy->m_attributes.append(attributes);
    // An empty written list makes startTagDescription fall back to the full attributes; appending
    // to it then would hide the original ones.
    if (!copy->m_writtenAttributes.isEmpty())
        copy->m_writtenAttributes.append(attributes);
    copy->deriveCachedFields();
    // The shared children need their document, so the copy holds it. A copy of a copy has already
    // taken over this hold.
    if (m_document && !copy->m_keepAlive)
        copy->m_keepAlive = m_document->shared_from_this();
    return copy;
}

ZRCSLNode::Kind ZRCSLNode::kindOfName(const QString& name)
{
    static const QHash<QString, Kind> kinds{{QStringLiteral("choose"), Kind::Choose},
        {QStringLiteral("date"), Kind::Date}, {QStringLiteral("date-part"), Kind::DatePart},
        {QStringLiteral("else"), Kind::Else}, {QStringLiteral("else-if"), Kind::ElseIf},
        {QStringLiteral("if"), Kind::If}, {QStringLiteral("et-al"), Kind::EtAl}, {QStringLiteral("group"), Kind::Group},
        {QStringLiteral("key"), Kind::Key}, {QStringLiteral("label"), Kind::Label},
        {QStringLiteral("layout"), Kind::Layout}, {QStringLiteral("name"), Kind::Name},
        {QStringLiteral("name-part"), Kind::NamePart}, {QStringLiteral("names"), Kind::Names},
        {QStringLiteral("number"), Kind::Number}, {QStringLiteral("substitute"), Kind::Substitute},
        {QStringLiteral("text"), Kind::Text}};
    // Names are matched exactly; an element not in the table still gets a kind, Other.
    return kinds.value(name, Kind::Other);
}

void ZRCSLNode::deriveCachedFields()
{
    m_kind = kindOfName(m_name);
    m_inheritableOptions = ZRCSLConstants::inheritableOptionsForElement(this);
    m_conditionTests = conditionTestsOf(*this);
}

QString ZRCSLNode::startTagDescription() const
{
    // Gives the tag without angle brackets, for example text variable="title"/ where the slash
    // marks an element that had no content.
    QString text = m_name;
    for (const Attribute& attribute : m_writtenAttributes.isEmpty() ? m_attributes : m_writtenAttributes)
        text += QStringLiteral(" %1=\"%2\"").arg(attribute.name, attribute.value);
    if (!m_hadContent)
        text += QLatin1Char('/');
    return text;
}

QList<ZRCSLNode::ConditionTest> ZRCSLNode::conditionTestsOf(const ZRCSLNode& node)
{
    if (node.m_name != QLatin1String("if") && node.m_name != QLatin1String("else-if"))
        return {};
    static const QStringList testNames
        = {QStringLiteral("type"), QStringLiteral("variable"), QStringLiteral("locator"), QStringLiteral("position"),
            QStringLiteral("is-numeric"), QStringLiteral("is-uncertain-date"), QStringLiteral("disambiguate")};
    // The tests follow the order of the fixed names above, not that of the attributes; attributes
    // not listed there, such as "match", produce no test.
    QList<ConditionTest> tests;
    for (const QString& test : testNames) {
        // The first attribute of that name counts.
        const auto found = std::find_if(node.m_attributes.cbegin(), node.m_attributes.cend(),
            [&test](const Attribute& attribute) { return attribute.name == test; });
        if (found == node.m_attributes.cend())
            continue;
        const bool oneToken = test == QLatin1String("disambiguate");
        // Splits once here so that evaluation gets ready tokens: type="book chapter" gives "book"
        // and "chapter", while the value of "disambiguate" stays whole.
        tests.append({test, oneToken ? QStringList{found->value} : found->value.split(u' ')});
    }
    return tests;
}
