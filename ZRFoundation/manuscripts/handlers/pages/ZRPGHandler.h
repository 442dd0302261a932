#pragma once

#include "ZRFoundation/citations/ZRCSLParagraphStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGDocumentModel.h"

#include <QSet>

#include <atomic>
#include <mutex>

// The handler of Pages 3 and 4, whose documents keep no citation metadata:
// citations are plain cite tags in the body text. Pages may count more
// characters in the document than the body text it hands out holds, so a
// location found in the text is corrected by an offset before it goes back:
// `maxOffset` is how many more characters it counts, plus one (0 when it
// counts none more), and `hintOffset` the offset that last made a tag match,
// where the next search starts. Both are reset at every read of the text.
// Text sent to Pages is first cleaned of control characters and of
// characters from U+FFF0 on.
class ZRPGHandler : public ZRAppHandler {
public:
    static inline const QString pagesIdentifier = QStringLiteral("com.apple.iWork.Pages");
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

    // The first document of the Pages process; none when none can be reached.
    std::shared_ptr<ZRPGDocumentModel> documentModel() const;
    void setDocumentModel(std::shared_ptr<ZRPGDocumentModel> model);

    qint64 maxOffset() const;
    qint64 hintOffset() const;

    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override { return true; }

    std::optional<QString> manuscriptString() override;
    bool findAndSelectText(const QString& text, ZRCiteRange range) override;
    bool insertPlainText(const QString& text) override;
    bool appendPlainText(const QString& text) override;
    bool replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range) override;
    // The same, the paragraph settings carried to the inserted characters
    // (none: the text has no paragraph style).
    bool replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range,
                            const std::optional<ZRCSLParagraphStyle>& paragraph);
    // Current desktops save on their own: nothing to do.
    bool saveFrontDocument() override { return true; }

    bool setSelectionRange(ZRCiteRange range, ZRPGDocumentModel& document);
    // Selects the range, finds it (Cmd-E, Cmd-G) so Pages scrolls to it.
    bool findRange(ZRCiteRange range, ZRPGDocumentModel& document);
    // One run at the insertion point after character `location`, styled;
    // `textArrived`, when given, tells whether the characters went in.
    bool insertString(const QString& text, ZRPGDocumentModel& document, qint64 location, const QSet<QString>& styles,
                      bool* textArrived = nullptr);
    virtual bool deleteCitationTag(const QString& tag, ZRPGDocumentModel& document, qint64 first, qint64 last);
    // Control and invisible characters but newline and tab become U+202F,
    // one UTF-16 unit each, so the runs keep their ranges.
    static void cleanUpTextForPagesInsertionViaApplescript(ZRMutableStyledString& text);
    // Every UTF-16 unit of a code point from U+FFF0 through U+1FFEE becomes U+200B.
    static QString cleanedUpStringForPagesInsertionViaApplescriptWithString(const QString& text);

    // The process-wide switch of findAndSelectText: true when the next call
    // hands on the widened range.
    static bool nextFindWidens();
    static void resetFindFlag();

protected:
    // The time Pages is given after a find or a typed insertion.
    void pause();

private:
    // The offset at which the tag's characters match, searched down from the
    // hint to 0; none when none does.
    std::optional<qint64> offsetOfTag(const QString& tag, ZRPGDocumentModel& document, ZRCiteRange range);
    bool carryParagraphStyle(const ZRCSLParagraphStyle& paragraph, ZRPGDocumentModel& document, qint64 from,
                             qint64 to);

    mutable std::mutex m_pagesMutex;
    std::shared_ptr<ZRPGDocumentModel> m_model;
    qint64 m_maxOffset = 0;
    qint64 m_hintOffset = 0;
};

// Pages 3 selects a found range without key presses and deletes a tag in
// two steps.
class ZRPG08Handler : public ZRPGHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
    bool findAndSelectText(const QString& text, ZRCiteRange range) override;
    bool deleteCitationTag(const QString& tag, ZRPGDocumentModel& document, qint64 first, qint64 last) override;
};

class ZRPG09Handler : public ZRPGHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};
