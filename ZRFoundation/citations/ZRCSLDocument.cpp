#include "ZRFoundation/citations/ZRCSLDocument.h"

#include "platform/xml/ZRXMLDocument.h"

#include <QFileInfo>

namespace {

// The documents' constructor stays private; this lets make_shared reach it.
struct ConstructibleDocument : ZRCSLDocument {
    ConstructibleDocument() = default;
};

bool cslDocumentSizeRefused(qint64 size, ZRError* error)
{
    if (size <= ZRCSLDocument::MaximumSize)
        return false;
    zrSetError(error,
        ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ZRCSLDocument::ErrorTooLarge,
            QStringLiteral("The CSL document is too large: %1 bytes, more than the %2 MB a style or locale may have.")
                .arg(size)
                .arg(ZRCSLDocument::MaximumSize >> 20)));
    return true;
}

} // namespace

const ZRCSLNode* ZRCSLDocument::readElement(const ZRXMLElement& element, const ZRCSLNode* parent, int depth)
{
    if (depth > MaximumDepth)
        return nullptr;
    ZRCSLNode& node = m_nodes.emplace_back();
    node.m_name = element.localName();
    node.m_parent = parent;
    node.m_document = this;
    QList<ZRCSLNode::Attribute> written;
    bool converted = false;
    for (const ZRXMLNode& attribute : element.attributes()) {
        const QString value = attribute.stringValue();
        const QString withLineFeeds = ZRCSLNode::attributeValueWithLineFeeds(value);
        converted = converted || withLineFeeds != value;
        written.append({attribute.name(), value});
        node.m_attributes.append({attribute.name(), withLineFeeds});
    }
    if (converted)
        node.m_writtenAttributes = written;
    node.deriveCachedFields();
    for (const ZRXMLNode& child : element.children()) {
        node.m_hadContent = true;
        switch (child.kind()) {
        case ZRXMLNode::Kind::Element: {
            const ZRCSLNode* childNode = readElement(child.toElement(), &node, depth + 1);
            if (!childNode)
                return nullptr;
            node.m_children.append(childNode);
            node.m_stringValue += childNode->m_stringValue;
            break;
        }
        case ZRXMLNode::Kind::Text:
        case ZRXMLNode::Kind::CDATA:
            node.m_stringValue += child.stringValue();
            break;
        default:
            break;
        }
    }
    return &node;
}

const ZRCSLNode* ZRCSLDocument::macroWithName(const QString& name) const
{
    return m_macros.value(name);
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithXMLDocument(
    const ZRXMLDocument& document, ZRError* error)
{
    const ZRXMLElement root = document.rootElement();
    if (root.isNull()) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorNoRootElement,
                QStringLiteral("The CSL document has no root element.")));
        return nullptr;
    }
    auto result = std::make_shared<ConstructibleDocument>();
    result->m_root = result->readElement(root, nullptr, 1);
    if (!result->m_root) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorTooDeep,
                QStringLiteral("The CSL document nests elements deeper than %1 levels.").arg(MaximumDepth)));
        return nullptr;
    }
    for (const ZRCSLNode* child : result->m_root->children()) {
        if (child->name() == QLatin1String("macro")) {
            const QString name = child->attributeValue(QStringLiteral("name"));
            if (!result->m_macros.contains(name))
                result->m_macros.insert(name, child);
        }
    }
    return result;
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithData(const QByteArray& data, ZRError* error)
{
    if (cslDocumentSizeRefused(data.size(), error))
        return nullptr;
    const ZRXMLDocument xml = ZRXMLDocument::fromData(data, ZRXMLDocument::NoParseOptions, error);
    if (xml.isNull())
        return nullptr;
    return documentWithXMLDocument(xml, error);
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithString(const QString& text, ZRError* error)
{
    if (cslDocumentSizeRefused(text.size(), error))
        return nullptr;
    const ZRXMLDocument xml = ZRXMLDocument::fromString(text, ZRXMLDocument::NoParseOptions, error);
    if (xml.isNull())
        return nullptr;
    return documentWithXMLDocument(xml, error);
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithContentsOfFile(const QString& path, ZRError* error)
{
    if (cslDocumentSizeRefused(QFileInfo(path).size(), error))
        return nullptr;
    const ZRXMLDocument xml = ZRXMLDocument::fromFile(path, ZRXMLDocument::NoParseOptions, error);
    if (xml.isNull())
        return nullptr;
    return documentWithXMLDocument(xml, error);
}
