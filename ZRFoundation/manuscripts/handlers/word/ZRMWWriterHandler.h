#pragma once

#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"

class ZROfficeConnection;
class ZRWriterDocument;

// The document model on a Writer document over UNO. A .docx field opens in
// Writer as a fieldmark whose code is its parameter
// "vnd.oasis.opendocument.field.code"; the main text's positions are the
// text model's (each character, fieldmark mark, note anchor and paragraph end
// counts one), so a fieldmark with a result of r characters spans r + 3
// positions and its code none. What is read of the document is kept until it
// changes.
//
// Fields are read and written in the main text, its tables' cells included,
// and in the stories of notes and of text frames (a result is imported as
// RTF behind the fieldmark's separator); the selection may stand in any of
// them. A table's cells are laid out in its place in the main text, as the
// other word processor keeps them, and the table is blanked as one object;
// headers and footers are not read and take no citation. Drawing shapes are
// counted and blanked by their anchors; their text is not read. Writer has no
// command that turns footnotes into
// endnotes: a note of the other kind is made at the same mark, takes the old
// body and the old note goes.
class ZRMWWriterModel : public ZRMWDocumentModel {
public:
    explicit ZRMWWriterModel(std::shared_ptr<ZRWriterDocument> document);
    const std::shared_ptr<ZRWriterDocument>& document() const { return m_document; }

    std::optional<qint64> countObjects(quint64 kind, const ZRMWReference* parent) override;
    std::optional<ZRMWSpan> fieldCodeSpan(const ZRMWReference& field) override;
    std::optional<ZRMWSpan> fieldResultSpan(const ZRMWReference& field) override;
    std::optional<QString> fieldCode(const ZRMWReference& field) override;
    std::optional<QString> fieldResult(const ZRMWReference& field) override;
    bool setFieldCode(const ZRMWReference& field, const QString& code) override;
    bool deleteField(const ZRMWReference& field) override;
    std::optional<ZRMWFont> fontAtFieldResult(const ZRMWReference& field) override;
    bool setFontOfFieldResult(const ZRMWReference&, const ZRMWFont&) override { return false; }
    bool pasteRTFIntoFieldResult(const ZRMWReference& field, const QByteArray& rtf) override;
    // Writer has no such setting.
    std::optional<bool> pasteAdjustsWordSpacing() override { return std::nullopt; }
    bool setPasteAdjustsWordSpacing(bool) override { return false; }
    bool selectBehindField(const ZRMWReference& field) override;
    std::optional<ZRMWReferenceRef> makeField(const ZRMWFieldPlace& place, const QString& code) override;
    std::optional<ZRMWSpan> objectSpan(const ZRMWReference& object) override;
    bool hasStory(const ZRMWReference& object) override;
    std::optional<QList<Word>> storyWords(const ZRMWReference& story) override;
    std::optional<QString> storyContent(const ZRMWReference& story) override;
    bool setStoryContent(const ZRMWReference& story, const QString& text) override;
    bool deleteStoryCharacter(const ZRMWReference& story, qint64 number) override;
    std::optional<qint64> mainTextEnd() override;
    std::optional<qint64> endOfDocumentPosition() override;
    std::optional<QString> mainTextContent(ZRMWSpan span) override;
    bool isValidMainTextSpan(ZRMWSpan span) override;
    bool deleteMainText(ZRMWSpan span) override;
    bool insertMainText(qint64 position, const QString& text) override;
    std::optional<ZRMWSpan> selectionSpan() override;
    // The main text (a table's cell included), a note or a text frame; any
    // other story (a header, a footer) is one where no citation goes.
    std::optional<ZRMWStoryType> selectionStoryType() override;
    bool selectMainText(ZRMWSpan span) override;
    bool setSelectionContent(const QString& text) override;
    bool typeText(const QString& text) override;
    std::optional<ZRMWReferenceRef> makeNote(quint64 kind) override;
    bool convertNotes(quint64 fromKind) override;
    std::optional<bool> revisionSetting(RevisionSetting setting) override;
    bool setRevisionSetting(RevisionSetting setting, bool value) override;
    std::optional<qint64> customPropertyCount() override;
    QVariant customPropertyName(qint64 index) override;
    QVariant customPropertyValue(qint64 index) override;
    bool setCustomPropertyValue(qint64 index, const QString& value) override;
    bool makeCustomProperty(const QString& name, const QString& value) override;
    // The document's URL.
    QVariant documentPath() override;

private:
    std::shared_ptr<ZRWriterDocument> m_document;
};

// Writer served as the Word handler serves Word: citations as fields, the
// record in custom properties, on the Writer model. The document is the one
// set, else the office's front document reached through the connection.
class ZRMWWriterHandler : public ZRMWHandler {
public:
    static inline const QString writerIdentifier = QStringLiteral("org.libreoffice.Writer");
    static inline const QString writerDesktopEntry = QStringLiteral("libreoffice-writer");
    static inline const QString pipeName = QStringLiteral("tomely-writer");

    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

    std::shared_ptr<ZROfficeConnection> connection() const;
    void setConnection(std::shared_ptr<ZROfficeConnection> connection);
    // The document worked on instead of the front one (none: the front one).
    void setDocument(std::shared_ptr<ZRWriterDocument> document);

    std::shared_ptr<ZRMWDocumentModel> documentModel() const override;

    bool openURL(const QUrl& url) override;
    bool saveFrontDocument() override;
    bool saveAndCloseDocumentWithURL(const QUrl& url) override;
    bool saveCopyOfDocumentWithURL(const QUrl& url, const QUrl& target, bool onlyIfModified) override;

private:
    std::shared_ptr<ZRWriterDocument> frontDocument() const;

    mutable std::mutex m_writerMutex;
    mutable std::shared_ptr<ZROfficeConnection> m_connection;
    std::shared_ptr<ZRWriterDocument> m_document;
};
