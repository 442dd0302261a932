/*
 * Turns CSL XML into a tree of `ZRCSLNode` objects, either by recursion over a parsed
 * `ZRXMLDocument` or in one pass over a `QXmlStreamReader`. Data, strings and files are checked
 * for size first and then all go through `documentWithStream`. Both ways share one table of names
 * while they read, drop it when the tree is done, and index the macros last, since that needs the
 * root and its children. The nodes live in `m_nodes` and refer to one another by plain pointers,
 * so that container must not move its elements as it grows. On failure the caller gets null and an
 * error, and the half-built tree goes with the document.
 */
#include "ZRFoundation/citations/ZRCSLDocument.h"

#include "platform/xml/ZRXMLDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <vector>

namespace {

// The documents' constructor stays private; this lets make_shared reach it.
struct ConstructibleDocument : ZRCSLDocument {
    ConstructibleDocument() = default;
};

// Answers true when the input must be turned away, with the error already set; an input of exactly
// `MaximumSize` still passes.
bool cslDocumentSizeRefused(qint64 size, ZRError* error)
{
    if (size <= ZRCSLDocument::MaximumSize)
        return false;
    // The shift by 20 divides by 1048576 and rounds down, so a limit of 4194304 would be shown as
    // 4 MB.
    zrSetError(error,
        ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ZRCSLDocument::ErrorTooLarge,
            QStringLiteral("The CSL document is too large: %1 bytes, more than the %2 MB a style or locale may have.")
                .arg(size)
                .arg(ZRCSLDocument::MaximumSize >> 20)));
    return true;
}

} // namespace

// Answers the table's own copy of an equal name, so that nodes share one text buffer through
// QString's implicit sharing. The characters are the same either way; only the memory differs.
QString ZRCSLDocument::sharedName(const QString& name)
{
    // Element and attribute names are few in a real document; a hostile one
    // with ever new names gets no more room for them than it would unshared.
    constexpr qsizetype sharedNamesAtMost = 4096;
    const auto found = m_sharedNames.constFind(name);
    if (found != m_sharedNames.constEnd())
        return *found;
    // Once the table is full, names already in it are still found and shared; only new ones are
    // handed back as they came.
    if (m_sharedNames.size() < sharedNamesAtMost)
        m_sharedNames.insert(name);
    return name;
}

// Null means one thing here, that the nesting is too deep, and each level passes it straight up.
// The caller relies on this when it chooses the error.
const ZRCSLNode* ZRCSLDocument::readElement(const ZRXMLElement& element, const ZRCSLNode* parent, int depth)
{
    // The root comes in with depth 1, so exactly `MaximumDepth` levels are accepted. The limit
    // also bounds the recursion.
    if (depth > MaximumDepth)
        return nullptr;
    // This reference is used again after the recursive calls below have added more nodes, so it
    // holds only while `m_nodes` keeps its elements in place.
    ZRCSLNode& node = m_nodes.emplace_back();
    node.m_name = sharedName(element.localName());
    node.m_parent = parent;
    node.m_document = this;
    // Every element of a style becomes a node that lives as long as the
    // style: its attributes take one text for each name, shared, and the
    // written values are kept only where a line feed was converted.
    const QList<ZRXMLNode> attributes = element.attributes();
    node.m_attributes.reserve(attributes.size());
    for (const ZRXMLNode& attribute : attributes) {
        const QString value = attribute.stringValue();
        node.m_attributes.append({sharedName(attribute.name()), ZRCSLNode::attributeValueWithLineFeeds(value)});
        // The first value that conversion changed causes all attributes to be copied as written,
        // and the empty check keeps that to one time. If only the second of three changed, the
        // written list still holds all three; an empty list means that no value differs.
        if (node.m_attributes.back().value != value && node.m_writtenAttributes.isEmpty()) {
            node.m_writtenAttributes.reserve(attributes.size());
            for (const ZRXMLNode& written : attributes)
                node.m_writtenAttributes.append({sharedName(written.name()), written.stringValue()});
        }
    }
    // Runs when name, parent and attributes are set but children and text are still empty, so
    // nothing it derives can rest on those.
    node.deriveCachedFields();
    for (const ZRXMLNode& child : element.children()) {
        // Set for a child of whatever kind, so an element holding just a comment counts as having
        // had content although its text stays empty.
        node.m_hadContent = true;
        switch (child.kind()) {
        case ZRXMLNode::Kind::Element: {
            const ZRCSLNode* childNode = readElement(child.toElement(), &node, depth + 1);
            if (!childNode)
                return nullptr;
            node.m_children.append(childNode);
            break;
        }
        case ZRXMLNode::Kind::Text:
        case ZRXMLNode::Kind::CDATA:
            // Joins the element's own pieces of text across its child elements: "a", a child, then
            // "c" gives "ac". The child's text stays with the child.
            node.m_stringValue += child.stringValue();
            break;
        default:
            break;
        }
    }
    return &node;
}

// Looks at direct children of the root only, and the first macro of a name wins over later ones.
void ZRCSLDocument::indexMacros()
{
    for (const ZRCSLNode* child : m_root->children()) {
        if (child->name() == QLatin1String("macro")) {
            const QString name = child->attributeValue(QStringLiteral("name"));
            if (!m_macros.contains(name))
                m_macros.insert(name, child);
        }
    }
}

const ZRCSLNode* ZRCSLDocument::macroWithName(const QString& name) const
{
    // An unknown name gives null. A node found belongs to the document and must not be used after
    // it.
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
    // The nodes keep their names, as each QString holds its share of the buffer; only the lookup
    // table goes.
    result->m_sharedNames = {};
    if (!result->m_root) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorTooDeep,
                QStringLiteral("The CSL document nests elements deeper than %1 levels.").arg(MaximumDepth)));
        return nullptr;
    }
    result->indexMacros();
    return result;
}

// Builds the same kind of tree as `readElement`, with a list of open elements in place of
// recursion. False comes with the error set, and the nodes read so far remain until the document
// is dropped.
bool ZRCSLDocument::readStream(QXmlStreamReader& reader, ZRError* error)
{
    // The elements still open, innermost last.
    std::vector<ZRCSLNode*> open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Taken before the token changes the list: for a start it is the enclosing element, for
        // text the element that holds it, and outside the root it is null.
        ZRCSLNode* parent = open.empty() ? nullptr : open.back();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            // The new element would stand at level `open.size()` + 1, so the limit matches that of
            // `readElement`. With a limit of 3, the third level opens while two are open, and a
            // fourth is refused.
            if (int(open.size()) >= MaximumDepth) {
                zrSetError(error,
                    ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorTooDeep,
                        QStringLiteral("The CSL document nests elements deeper than %1 levels.").arg(MaximumDepth)));
                return false;
            }
            ZRCSLNode& node = m_nodes.emplace_back();
            node.m_name = sharedName(reader.name().toString());
            node.m_parent = parent;
            node.m_document = this;
            // Every element of a style becomes a node that lives as long as
            // the style: its attributes take one text for each name, shared,
            // and the written values are kept only where a line feed was
            // converted. An attribute of a prefixed namespace is named as
            // written ("xml:lang").
            const QXmlStreamAttributes attributes = reader.attributes();
            node.m_attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QString value = attribute.value().toString();
                node.m_attributes.append(
                    {sharedName(attribute.qualifiedName().toString()), ZRCSLNode::attributeValueWithLineFeeds(value)});
                if (node.m_attributes.back().value != value && node.m_writtenAttributes.isEmpty()) {
                    node.m_writtenAttributes.reserve(attributes.size());
                    for (const QXmlStreamAttribute& written : attributes)
                        node.m_writtenAttributes.append(
                            {sharedName(written.qualifiedName().toString()), written.value().toString()});
                }
            }
            node.deriveCachedFields();
            if (parent) {
                parent->m_hadContent = true;
                // The child is linked as soon as it starts, before its own content is read, which
                // keeps children in document order.
                parent->m_children.append(&node);
            } else {
                m_root = &node;
            }
            open.push_back(&node);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (parent) {
                parent->m_hadContent = true;
                // The reader may deliver one run of text in several tokens, and reports CDATA as
                // characters too, so the text is appended and not assigned.
                parent->m_stringValue += reader.text();
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            if (parent)
                parent->m_hadContent = true;
            break;
        default:
            break;
        }
    }
    // An error makes `atEnd()` true and so ends the loop, which is why it is looked for here. It
    // comes before the root check, so input that breaks off before its first element is reported
    // as not well-formed.
    if (reader.hasError()) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorNotWellFormed,
                QStringLiteral("The CSL document is not well-formed XML: %1 (line %2, column %3).")
                    .arg(reader.errorString())
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber())));
        return false;
    }
    if (!m_root) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorNoRootElement,
                QStringLiteral("The CSL document has no root element.")));
        return false;
    }
    return true;
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithStream(QXmlStreamReader& reader, ZRError* error)
{
    auto result = std::make_shared<ConstructibleDocument>();
    const bool read = result->readStream(reader, error);
    result->m_sharedNames = {};
    if (!read)
        return nullptr;
    result->indexMacros();
    return result;
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithData(const QByteArray& data, ZRError* error)
{
    if (cslDocumentSizeRefused(data.size(), error))
        return nullptr;
    // Given bytes, the reader works out the encoding itself, from a byte order mark or the XML
    // declaration.
    QXmlStreamReader reader(data);
    return documentWithStream(reader, error);
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithString(const QString& text, ZRError* error)
{
    if (cslDocumentSizeRefused(text.size(), error))
        return nullptr;
    // The text is already decoded, so an encoding named in its XML declaration has no effect.
    QXmlStreamReader reader(text);
    return documentWithStream(reader, error);
}

std::shared_ptr<const ZRCSLDocument> ZRCSLDocument::documentWithContentsOfFile(const QString& path, ZRError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("ZRCSLDocument"), ErrorUnreadable,
                QStringLiteral("The CSL document %1 cannot be read: %2.").arg(path, file.errorString())));
        return nullptr;
    }
    // The size is asked of the open file before any content is read, so one over the limit costs
    // no parsing.
    if (cslDocumentSizeRefused(file.size(), error))
        return nullptr;
    // The reader draws on the local `file`, which is fine because the whole tree is built before
    // this returns.
    QXmlStreamReader reader(&file);
    return documentWithStream(reader, error);
}
