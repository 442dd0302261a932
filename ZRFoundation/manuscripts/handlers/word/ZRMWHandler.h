#pragma once

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWDocumentModel.h"

#include <QMap>

#include <mutex>

// The handler of a word processor that keeps each citation as a field: the
// field's hidden code is a fixed prefix followed by the citation's metadata,
// its result the formatted citation; the manuscript's own record lies in the
// document's custom properties, cut into numbered chunks with an end marker.
// Notes hold a citation field as their body. Everything goes through the
// document model, resolved again at every call; positions are the word
// processor's, and the manuscript text blanks every object so that its
// positions equal the main text's.
class ZRMWHandler : public ZRAppHandler {
public:
    static inline const QString citationPrefix = QStringLiteral(" ADDIN TOMELY2_CITATIONS ");
    static inline const QString infoPrefix = QStringLiteral("TOMELY2_INFO_");
    static inline const QString infoEndMarker = QStringLiteral("TOMELY2_INFO_END");
    static constexpr qsizetype infoChunkLength = 220;
    static constexpr qsizetype maximumInfoChunks = 99;
    // A field code or metadata text longer than this is refused.
    static constexpr qsizetype maximumFieldCodeLength = 1 << 20;
    // More objects of one kind, words of one story or custom properties than
    // this count as no answer.
    static constexpr qint64 maximumObjectCount = 1'000'000;

    ZRMWHandler();
    ~ZRMWHandler() override;

    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

    // The document model; none when no document can be reached.
    virtual std::shared_ptr<ZRMWDocumentModel> documentModel() const;
    void setDocumentModel(std::shared_ptr<ZRMWDocumentModel> model);

    bool worksAroundStyledTextInsertion() const { return m_worksAround; }
    void setWorksAroundStyledTextInsertion(bool value) { m_worksAround = value; }

    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    // Word and Writer refuse fields only in text boxes, headers and footers.
    bool failedInsertionMeansNoFieldsHere() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override { return true; }
    bool supportsInsertionOfMetadata() const override { return !manuscriptIsPlainText() && !manuscriptIsRTF(); }
    bool supportsInsertionOfCitenotes() const override { return true; }

    // ------------------------------------------------------------------
    // The document's objects.

    QList<ZRMWReferenceRef> referencesWithType(quint64 kind, qint64 count, const ZRMWReferenceRef& parent) const;
    // The fields of the story (none: the main text); empty for a table,
    // shape, inline shape or field.
    QList<ZRMWReferenceRef> fieldReferences(const ZRMWReferenceRef& story) const;
    QList<ZRMWReferenceRef> documentReferences(quint64 kind) const;
    // Footnotes, endnotes, tables, text boxes, shapes, inline shapes.
    QList<ZRMWReferenceRef> allContainerReferences() const;
    // Footnotes, endnotes, text boxes.
    QList<ZRMWReferenceRef> fieldContainerReferences() const;
    ZRCiteRange rangeInParentContainer(const ZRMWReference& object) const;
    ZRCiteRange rangeForField(const ZRMWReference& field) const;
    // A story's plain text with its fields blanked.
    std::optional<QString> contentStringOfStory(const ZRMWReferenceRef& story) const;
    // The text of a main-text range, exactly as long as the range.
    std::optional<QString> contentStringForRangeInMainText(ZRCiteRange range) const;

    ZRManuscriptObjectList metadataItems() const override;
    ZRManuscriptObjectList containers() const override;
    ZRManuscriptObjectList footnotes() const override;
    ZRManuscriptObjectList endnotes() const override;
    std::optional<ZRManuscriptObjectList> metadataItemsForContainer(const ZRManuscriptObjectRef& container) const override;
    ZRManuscriptObjectRef containerForMetadataItem(const ZRManuscriptObjectRef& item) const override;
    ZRCiteRange rangeForMetadataItem(const ZRManuscriptObjectRef& item) const override;
    ZRCiteRange rangeForContainer(const ZRManuscriptObjectRef& container) const override;
    bool isFootnoteContainer(const ZRManuscriptObjectRef& container) const override;
    bool isEndnoteContainer(const ZRManuscriptObjectRef& container) const override;
    std::optional<QString> plainTextStringForContainer(const ZRManuscriptObjectRef& container) const override;
    ZRManuscriptObjectRef currentMetadataItem() const override;
    std::optional<QString> manuscriptString() override;
    QUrl manuscriptURL() const override;
    // The file URL of a colon-separated path with the volume first; empty
    // when the path is not one.
    static QUrl fileURLOfColonPath(const QString& path);

    // ------------------------------------------------------------------
    // Citation fields and the record.

    // The metadata after the prefix (found after leading white space, which
    // some word processors drop); none for a field that is no citation.
    static std::optional<QString> metadataOfFieldCode(const QString& code);

    QString metadataStringForItem(const ZRManuscriptObjectRef& item) const override;
    QString visibleStringForItem(const ZRManuscriptObjectRef& item) const override;
    bool setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item) override;
    bool setTextForItem(const ZRMutableStyledString& text, const ZRManuscriptObjectRef& item) override;
    bool deleteMetadataItem(const ZRManuscriptObjectRef& item) override;
    bool insertText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool appendText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeInMainText(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeInContainer(ZRCiteRange range, const ZRManuscriptObjectRef& container,
                                 const ZRMutableStyledString& text, const QString& metadata) override;
    bool insertPlainText(const QString& text) override;
    bool appendPlainText(const QString& text) override;
    bool insertStyledText(const ZRMutableStyledString& text) override;

    ZRManuscriptObjectRef insertField(const ZRMutableStyledString& text, const QString& prefix, const QString& content);
    ZRManuscriptObjectRef appendField(const ZRMutableStyledString& text, const QString& prefix, const QString& content);
    bool setHiddenPrefix(const QString& prefix, const QString& content, const ZRMWReference* field);
    bool setVisibleText(const ZRMutableStyledString& text, const ZRMWReference* field);
    // The RTF pasted as a field's result: the styles as switches ("\i" and
    // "\i0", "\scaps" and "\scaps0"...), in the font when one is given.
    static QByteArray visibleTextRTF(const ZRMutableStyledString& text, const QString& fontName, double fontSize);

    // Name → 1-based index of the record's chunk properties; the first of
    // equal names counts.
    QMap<QString, qint64> tomelyDocumentProperties() const;
    std::optional<QString> manuscriptInfo() const override;
    // NO, writing nothing, for a record of more than 99 chunks.
    bool setManuscriptInfo(const QString& text) override;

    // ------------------------------------------------------------------
    // Notes and revision settings.

    bool insertCitenote(quint64 kind, std::optional<ZRCiteRange> range, const ZRMutableStyledString& text,
                        const QString& metadata);
    bool insertFootnoteWithText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool insertEndnoteWithText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeWithFootnote(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeWithEndnote(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override;
    bool changeFootnote(const ZRManuscriptObjectRef&, const ZRMutableStyledString&, const QString&) { return false; }
    bool changeEndnote(const ZRManuscriptObjectRef&, const ZRMutableStyledString&, const QString&) { return false; }
    bool convertFootnotesToEndnotes() override;
    bool convertEndnotesToFootnotes() override;

    void saveRevisionsAreShownAndDisable();
    void restoreRevisionsAreShown();
    void saveRevisionsAreTrackedAndDisable();
    void restoreRevisionsAreTracked();
    bool revisionsAreShown() const;
    bool revisionsAreTracked() const;
    bool setRevisionsShown(bool value);
    bool setRevisionsTracked(bool value);
    std::optional<bool> revisionsAreShownNumber() const;
    std::optional<bool> revisionsAreTrackedNumber() const;

    void willRefreshManuscriptInfo() override;
    void didRefreshManuscriptInfo() override;
    void willFormatManuscript() override;
    void didFormatManuscript() override;
    void willUnformatManuscript() override;
    void didUnformatManuscript() override;

protected:
    // Progress of reading the manuscript text, 0 to 1.
    virtual void reportScanProgress(double progress);

private:
    std::optional<QString> readMainTextRange(ZRCiteRange range, int depth) const;
    ZRCiteRange rangeOfSpan(const std::optional<ZRMWSpan>& span, const ZRMWReference& object) const;
    ZRMWReferenceRef findFieldWithCode(const QList<ZRMWReferenceRef>& stories, const QString& uuid) const;
    void saveAndDisable(ZRMWDocumentModel::RevisionSetting setting);
    void restore(ZRMWDocumentModel::RevisionSetting setting);
    QString titleForLog() const;

    mutable std::mutex m_wordMutex;
    std::shared_ptr<ZRMWDocumentModel> m_model;
    std::optional<bool> m_shownSaved;
    std::optional<bool> m_trackedSaved;
    std::atomic<bool> m_worksAround{false};
};
