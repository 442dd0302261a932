#pragma once

#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <gtest/gtest.h>

class ZRCitationsController;
class ZRPublicationsController;

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace zr::test::manuscripts {

struct TestContainer;

// A citation field of the test document: hidden metadata, visible text and
// where the visible text lies (UTF-16 offsets of the main text, or of its
// note's text).
struct TestItem : ZRManuscriptObject {
    QString name;
    QString metadata;
    QString visible;
    ZRCiteRange range;
    std::weak_ptr<TestContainer> container;
    QString description() const override { return name; }
};

// A footnote, an endnote or another story: its reference in the main text,
// its text and its fields.
struct TestContainer : ZRManuscriptObject {
    QString name;
    bool endnote = false;
    ZRCiteRange reference;
    QString text;
    QList<std::shared_ptr<TestItem>> items;
    QString description() const override { return name; }
};

// A word-processor document held in memory: the file it is saved as, the
// embedded info text, the main text with its fields, its notes with theirs,
// the field at the cursor, and switches that make its operations fail.
struct TestDocument {
    QUrl url;
    std::optional<QString> info;
    QString mainText;
    QList<std::shared_ptr<TestItem>> items;
    QList<std::shared_ptr<TestContainer>> containers;
    std::shared_ptr<TestItem> cursorItem;

    // Failure switches.
    bool refuseInfo = false;
    bool refuseDeletes = false;
    // Unsaved changes: a copy asked for is written with this text (and the
    // copy's path noted) unless null.
    QString unsavedText;
    bool refuseCopies = false;
    // Every write of fields, notes and pasted text is refused.
    bool refuseWrites = false;
    // A field's range covers its hidden text too, as in a word processor
    // showing field codes: rewriting the hidden text moves what follows it in
    // the same story.
    bool hiddenTextCounts = false;

    // What happened to it.
    QStringList deleted;
    QStringList copiesWritten;
    int infoWrites = 0;
    // Calls of setTextForItem, refused or not.
    int textWriteAttempts = 0;
    QStringList pasted;
    // Called each time a field's visible text is read, and after each
    // field's text was rewritten.
    std::function<void(const TestItem&)> whenVisibleRead;
    std::function<void(const TestItem&)> whenTextSet;
    QList<std::pair<QString, ZRCiteRange>> searched;

    // The main text's range replaced by the text: what lies behind it moves.
    void replaceMainText(ZRCiteRange range, const QString& text);
    // Appends `before`, then the field's visible text, to the main text.
    std::shared_ptr<TestItem> addItem(
        const QString& name, const QString& before, const QString& visible, const QString& metadata);
    // Appends `before` and a note reference mark to the main text; the note
    // holds the text with fields (name, visible, metadata) after it.
    std::shared_ptr<TestContainer> addNote(const QString& name, const QString& before, bool endnote,
        const QList<std::tuple<QString, QString, QString>>& fields);
};

// The handler of the test document: every primitive of the document model
// answers from the TestDocument; the capabilities are switches.
class TestDocumentHandler : public ZRAppHandler {
public:
    static inline const QString identifier = QStringLiteral("org.tomely.TestDocument");
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

    std::shared_ptr<TestDocument> document = std::make_shared<TestDocument>();
    bool keepsMetadata = true;
    bool queriesInfo = true;

    bool supportsInsertionOfMetadata() const override { return keepsMetadata; }
    bool supportsQueryOfManuscriptInfo() const override { return queriesInfo; }
    bool supportsInsertionOfCitations() const override { return true; }
    QUrl manuscriptURL() const override { return document->url; }
    std::optional<QString> manuscriptInfo() const override { return document->info; }
    bool setManuscriptInfo(const QString& text) override;
    ZRManuscriptObjectList metadataItems() const override;
    ZRManuscriptObjectList containers() const override;
    ZRManuscriptObjectList footnotes() const override;
    ZRManuscriptObjectList endnotes() const override;
    std::optional<ZRManuscriptObjectList> metadataItemsForContainer(const ZRManuscriptObjectRef& container) const override;
    ZRManuscriptObjectRef currentMetadataItem() const override { return document->cursorItem; }
    ZRManuscriptObjectRef containerForMetadataItem(const ZRManuscriptObjectRef& item) const override;
    QString metadataStringForItem(const ZRManuscriptObjectRef& item) const override;
    QString visibleStringForItem(const ZRManuscriptObjectRef& item) const override;
    ZRCiteRange rangeForMetadataItem(const ZRManuscriptObjectRef& item) const override;
    ZRCiteRange rangeForContainer(const ZRManuscriptObjectRef& container) const override;
    std::optional<QString> plainTextStringForContainer(const ZRManuscriptObjectRef& container) const override;
    bool isFootnoteContainer(const ZRManuscriptObjectRef& container) const override;
    bool isEndnoteContainer(const ZRManuscriptObjectRef& container) const override;
    bool deleteMetadataItem(const ZRManuscriptObjectRef& item) override;
    bool saveCopyOfDocumentWithURL(const QUrl& document, const QUrl& target, bool onlyIfModified) override;

    // The main text; fields are appended at its end (the cursor), notes
    // after a reference mark there.
    std::optional<QString> manuscriptString() override { return document->mainText; }
    bool insertText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item) override;
    bool setTextForItem(const ZRMutableStyledString& text, const ZRManuscriptObjectRef& item) override;
    bool insertFootnoteWithText(const ZRMutableStyledString& text, const QString& metadata) override
    {
        return insertNote(text, metadata, false);
    }
    bool insertEndnoteWithText(const ZRMutableStyledString& text, const QString& metadata) override
    {
        return insertNote(text, metadata, true);
    }
    bool insertNote(const ZRMutableStyledString& text, const QString& metadata, bool endnote);
    bool insertPlainText(const QString& text) override;
    // Styled text lands in the main text as its characters, noted as pasted.
    bool insertStyledText(const ZRMutableStyledString& text) override { return insertPlainText(text.string()); }
    bool pastesFormattedReferences = true;
    // Text and fields appended at the end, ranges of the main text or of a
    // note replaced by a field or by a note holding one, notes converted.
    bool appendPlainText(const QString& text) override;
    bool appendText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeInMainText(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeInContainer(ZRCiteRange range, const ZRManuscriptObjectRef& container,
        const ZRMutableStyledString& text, const QString& metadata) override;
    bool replaceRangeWithFootnote(
        ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override
    {
        return replaceRangeWithNote(range, text, metadata, false);
    }
    bool replaceRangeWithEndnote(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata) override
    {
        return replaceRangeWithNote(range, text, metadata, true);
    }
    bool replaceRangeWithNote(
        ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata, bool endnote);
    bool convertFootnotesToEndnotes() override { return convertNotes(true); }
    bool convertEndnotesToFootnotes() override { return convertNotes(false); }
    bool convertNotes(bool toEndnotes);
    // Documents opened, closed and their windows' frames, by file.
    QList<QUrl> opened;
    QList<QUrl> closed;
    QHash<QUrl, QRectF> frames;
    bool openURL(const QUrl& url) override;
    // The frame a document opened gets, when set.
    std::optional<QRectF> openedFrame;
    // A tag of the main text replaced by the text's characters, when the
    // range holds the tag; the main text saved into the file last opened.
    bool replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range) override;
    bool saveFrontDocument() override;
    bool saveAndCloseDocumentWithURL(const QUrl& url) override;
    std::optional<QRectF> frameValueForDocumentWithURL(const QUrl& url) const override;
    void setFrameValueForDocumentWithURL(const QRectF& frame, const QUrl& url) override { frames.insert(url, frame); }
    bool supportsInsertionOfFormattedReferences() const override { return pastesFormattedReferences; }
    bool findAndSelectText(const QString& text, ZRCiteRange range) override;
    bool noFieldsHere = false;
    bool failedInsertionMeansNoFieldsHere() const override { return noFieldsHere; }
};

// Styles held in a list: the default one, the short list and all.
class TestStyleSource : public ZRManuscriptStyleSource {
public:
    std::shared_ptr<ZRPublicationStyle> standard;
    StyleList shortList;
    StyleList all;

    static std::shared_ptr<ZRPublicationStyle> style(const QString& identifier, qint32 subtype);
    std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle() override { return standard; }
    std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString& identifier) override;
    StyleList defaultStyles() override { return shortList; }
    StyleList allStyles() override { return all; }
};

// Records the announcements to the host this process made on a centre, as
// "<name> <uuid>".
class AnnouncementLog {
public:
    explicit AnnouncementLog(ZRDistributedNotificationCenter& center);
    ~AnnouncementLog();
    QStringList lines() const;
    // Waits on the main loop for at least `count` lines.
    bool waitFor(int count) const;

private:
    ZRDistributedNotificationCenter& m_center;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A library and a non-resident database in the test's home, the test
// document saved as a file there, and its handler wired to both, to a style
// list of its own and to an announcement log.
class ManuscriptLibrary : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of the test's home with the content; its URL.
    QUrl writeFile(const QString& name, const QByteArray& content);
    // A stored library manuscript whose primary file is the path.
    std::shared_ptr<ZRPublication> storedManuscript(const QString& path, bool alias = false);
    qint64 count(const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const QString& sql,
        const QVariantList& values = {});
    // The manuscript's style becomes a CSL style of the test's own (class
    // "note" for a non-zero subtype, else "in-text") with the body given
    // (its citation and bibliography elements), read from a style package
    // of the test's home.
    void useStyle(const QString& identifier, qint32 subtype, const QByteArray& body);
    std::shared_ptr<ZRPublicationsController> publications();
    std::shared_ptr<ZRCitationsController> citationRecords();
    // A library article by Smith of 2010.
    std::shared_ptr<ZRPublication> article(const QString& title, const QString& doi = {});
    qint64 timesCited(const std::shared_ptr<ZRPublication>& publication);
    // Runs the main loop until the handler neither queries nor modifies.
    bool waitUntilFree();

    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> nonResident;
    std::shared_ptr<TestStyleSource> styles;
    std::unique_ptr<ZRDistributedNotificationCenter> center;
    std::unique_ptr<AnnouncementLog> announcements;
    std::shared_ptr<TestDocumentHandler> handler;
    std::shared_ptr<TestDocument> document;
};

} // namespace zr::test::manuscripts
