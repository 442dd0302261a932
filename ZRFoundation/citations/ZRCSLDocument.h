#pragma once

#include "ZRFoundation/citations/ZRCSLNode.h"
#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>

class ZRXMLDocument;
class ZRXMLElement;
class QXmlStreamReader;

// A CSL style or locale document in the processor's own read-only form, made
// from XML once. Every element of the XML becomes a ZRCSLNode owned by this
// document. Share it as std::shared_ptr<const ZRCSLDocument>: nodes reach
// their document through a plain pointer, and shared_from_this() gives the
// owning pointer back to whoever must keep the document alive.
class ZRCSLDocument : public std::enable_shared_from_this<ZRCSLDocument> {
public:
    // Error codes of the domain "ZRCSLDocument": the XML has no root element;
    // its elements nest deeper than MaximumDepth; the document is larger than
    // MaximumSize.
    static constexpr qint64 ErrorNoRootElement = 1;
    static constexpr qint64 ErrorTooDeep = 2;
    static constexpr qint64 ErrorTooLarge = 3;
    // The text is not well-formed XML, or the file cannot be read (data,
    // text and files only).
    static constexpr qint64 ErrorNotWellFormed = 4;
    static constexpr qint64 ErrorUnreadable = 5;

    // The largest document read, in bytes (of a text, in characters): the
    // largest real styles hold some 70 kB, and a document's tree takes many
    // times the room of its text.
    static constexpr qint64 MaximumSize = qint64(5) << 20;

    // How deep elements may nest, the root counting as level 1. Styles are
    // downloaded files, and reading them (and building from them) recurses
    // once per level; real styles and locales nest a few dozen levels at most.
    static constexpr int MaximumDepth = 200;

    // Reading fails (null, with the reason) for text that is not
    // well-formed XML, for elements nested deeper than MaximumDepth, and
    // (before any of it is read) for data, text or a file larger than
    // MaximumSize. Data, text and files are read as a stream straight into
    // the document's nodes, without a tree of the XML beside them: that tree
    // would take some twenty times the text again while the nodes are made.
    static std::shared_ptr<const ZRCSLDocument> documentWithXMLDocument(
        const ZRXMLDocument& document, ZRError* error = nullptr);
    static std::shared_ptr<const ZRCSLDocument> documentWithData(const QByteArray& data, ZRError* error = nullptr);
    static std::shared_ptr<const ZRCSLDocument> documentWithString(const QString& text, ZRError* error = nullptr);
    static std::shared_ptr<const ZRCSLDocument> documentWithContentsOfFile(
        const QString& path, ZRError* error = nullptr);

    const ZRCSLNode* rootElement() const { return m_root; }
    // The first "macro" child of the root element with that name; null when
    // there is none. Indexed once, as styles call macros many times over.
    const ZRCSLNode* macroWithName(const QString& name) const;

    ZRCSLDocument(const ZRCSLDocument&) = delete;
    ZRCSLDocument& operator=(const ZRCSLDocument&) = delete;

protected:
    ZRCSLDocument() = default;

private:
    // Null when the element nests deeper than MaximumDepth.
    const ZRCSLNode* readElement(const ZRXMLElement& element, const ZRCSLNode* parent, int depth);
    // Reads the whole stream into the nodes; false, with the error, when it
    // is not well-formed, nests too deep or has no root element.
    bool readStream(QXmlStreamReader& reader, ZRError* error);
    static std::shared_ptr<const ZRCSLDocument> documentWithStream(QXmlStreamReader& reader, ZRError* error);
    // The root's macros by name, the first of each name.
    void indexMacros();
    // One text for each element or attribute name while the document is read.
    QString sharedName(const QString& name);

    std::deque<ZRCSLNode> m_nodes;
    const ZRCSLNode* m_root = nullptr;
    QHash<QString, const ZRCSLNode*> m_macros;
    QSet<QString> m_sharedNames;
};
