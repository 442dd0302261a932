#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Writes compact XML text (no declaration, no white space between elements)
// exactly as a tree made with ZRXMLElement::elementWithName,
// elementForObject and addChild serialises with xmlString(), without making
// the tree: for texts written often, such as the metadata a citation carries
// in a manuscript. Names are checked as elementWithName checks them.
class ZRXMLTextWriter {
public:
    // An invalid name throws ZRInvalidArgumentException.
    void startElement(const QString& name);
    void endElement();
    // Characters XML does not allow are left out; an empty text still counts
    // as content, as an empty text child does in the tree.
    void addText(const QString& text);
    // ZRXMLElement::elementForObject(value, key) as a child here.
    void addObjectElement(const QVariant& value, const QString& key);
    // What another writer wrote, its open elements closed, as content here.
    void addWrittenElements(const ZRXMLTextWriter& other);
    // The text so far, every open element closed.
    QString text() const;

private:
    void closeStartTag();
    void fill(const QVariant& value);
    void addEntryElement(const QString& name, const QVariant& value);

    QString m_text;
    QStringList m_open;
    // The last start tag is still open: the element has no content yet.
    bool m_startTagOpen = false;
};
