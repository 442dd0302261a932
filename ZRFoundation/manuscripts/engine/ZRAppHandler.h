#pragma once

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/citations/citekeys/ZRCiteRange.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"
#include "platform/xml/ZRXMLElement.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class ZRAppHandler;
class ZRCitation;
class ZRCitationFormatter;
class ZRCitationsController;
class ZRCitekeyFormatter;
class ZRClock;
class ZRDistributedNotificationCenter;
class ZRManagedObject;
class ZRPDF;
class ZRPDFsController;
class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationStyle;
class ZRPublicationsController;
class ZRKeyPoster;
class ZRPasteboard;
class ZRScriptingBridge;
class ZRScriptReference;
class ZRScriptValue;
class ZRWindowActivation;

// Something of the front document a handler hands out and takes back: a
// citation field, a footnote, an endnote, another story. Each handler keeps
// its own kind; the engine only compares them by identity and logs them.
class ZRManuscriptObject {
public:
    virtual ~ZRManuscriptObject();
    // For logs.
    virtual QString description() const = 0;
};
using ZRManuscriptObjectRef = std::shared_ptr<ZRManuscriptObject>;
using ZRManuscriptObjectList = QList<ZRManuscriptObjectRef>;

// What a scan of the manuscript found for one citation or for the
// bibliography. Absent parts are null (or none).
struct ZRManuscriptScanRecord {
    // The citation's record; null for the bibliography.
    std::shared_ptr<ZRCitation> citation;
    bool bibliography = false;
    std::optional<ZRCiteGroup> citeGroup;
    // The field (or note item) holding the citation's metadata, its visible
    // text, the container holding the field and the note holding the citation.
    ZRManuscriptObjectRef metadataItem;
    std::optional<QString> visibleString;
    ZRManuscriptObjectRef containerItem;
    ZRManuscriptObjectRef citenote;
};
using ZRManuscriptScan = QList<ZRManuscriptScanRecord>;

// A cite tag of a manuscript's text paired with its formatted replacement.
struct ZRCitationTagDescription {
    ZRCiteGroup citeGroup;
    ZRMutableStyledString tagText;
    QString tagString;
};

// What identifies the application a handler class serves. A null string
// declares nothing; the generic handler declares the empty (not null) string
// as identifier.
struct ZRAppHandlerClass {
    QString name;
    QString appBundleIdentifier;
    QString appBundlePath;
    QString appBuildVersionPrefix;
    QString appReleaseVersionPrefix;
    // Makes the class's instance; null when it cannot be made.
    std::function<std::shared_ptr<ZRAppHandler>()> make;
};

// What the engine uses of the style library; the shared style controller
// unless set.
class ZRManuscriptStyleSource {
public:
    using StyleList = QList<std::shared_ptr<ZRPublicationStyle>>;
    virtual ~ZRManuscriptStyleSource();
    virtual std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle();
    virtual std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString& identifier);
    virtual StyleList defaultStyles();
    virtual StyleList allStyles();
};

// What the handler primitives act through: the scripting bridge, key
// presses, window activation, the general and the find pasteboards, and the
// key-code look-up. Unset parts are the desktop's own (the shared bridge,
// XTest, the X display's activation, the clipboard, the X layout's key
// table); Linux has no find pasteboard, so none unless one is set.
struct ZRAppHandlerDesktop {
    ZRScriptingBridge* bridge = nullptr;
    std::shared_ptr<ZRKeyPoster> keys;
    std::shared_ptr<ZRWindowActivation> activation;
    std::shared_ptr<ZRPasteboard> generalPasteboard;
    std::shared_ptr<ZRPasteboard> findPasteboard;
    std::function<quint16(char16_t)> keyCodeForCharacter;
};

// The manuscript handler: the engine's view of the document open in the
// front window of one word processor or editor. Each supported application
// has a subclass that overrides the document primitives its application has
// (the virtual functions below answer the base answers: no capability, an
// empty document model, writes that do nothing and answer false). The engine
// around them (finding the handler, the manuscript record, reading the file,
// the embedded record, the modification frame) is this class's own.
class ZRAppHandler : public std::enable_shared_from_this<ZRAppHandler> {
public:
    ZRAppHandler();
    virtual ~ZRAppHandler();
    ZRAppHandler(const ZRAppHandler&) = delete;
    ZRAppHandler& operator=(const ZRAppHandler&) = delete;

    // ------------------------------------------------------------------
    // Registry: the handler classes, one instance of each, the fallback.

    // The class's declarations; the base declares nothing.
    static ZRAppHandlerClass handlerClass();
    // This instance's class (each subclass answers its own).
    virtual ZRAppHandlerClass appHandlerClass() const { return handlerClass(); }

    // The handler classes, in the order that decides between equally
    // specific matches: an explicit table, so nothing derived at run time
    // can ever be chosen. setHandlerClasses replaces it (an empty list puts
    // the built-in table back) and resets the handlers.
    static QList<ZRAppHandlerClass> handlerClasses();
    static void setHandlerClasses(const QList<ZRAppHandlerClass>& classes);
    // Desktop-entry identifiers of Linux applications mapped to the
    // identifiers the handler classes declare. setIdentifierAliases replaces
    // the table (an empty one puts the built-in rows back).
    static QHash<QString, QString> identifierAliases();
    static void setIdentifierAliases(const QHash<QString, QString>& aliases);
    // The identifier a declaration is compared with: the alias of the
    // application's desktop entry, else its executable's name.
    static QString matchingIdentifier(const ZRApplicationInfo& app);

    // The handler of the application: the most specific matching class's
    // cached instance (made on first use), else the generic handler.
    static std::shared_ptr<ZRAppHandler> appHandlerForAppDictionary(const ZRApplicationInfo& app);
    static std::shared_ptr<ZRAppHandler> genericAppHandler();
    // Forgets the generic handler and every cached instance.
    static void resetAppHandlers();

    // The application services the handlers ask; the shared ones unless set.
    static std::shared_ptr<ZRAppServices> appServices();
    static void setAppServices(std::shared_ptr<ZRAppServices> services);
    // The library and non-resident coordinators the registry gives every
    // handler; the shared library coordinators unless set (null puts them back).
    using CoordinatorProvider = std::function<std::shared_ptr<ZRPersistentStoreCoordinator>()>;
    static void setCoordinatorProviders(CoordinatorProvider library, CoordinatorProvider nonResident);

    // The running application this handler serves: none when none runs, an
    // empty one (no path) when a declared build prefix matches no running copy.
    virtual std::optional<ZRApplicationInfo> appDictionary() const;

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator);
    std::shared_ptr<ZRPersistentStoreCoordinator> nonResistentPersistentLibraryStoreCoordinator() const;
    void setNonResistentPersistentLibraryStoreCoordinator(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator);

    // Where the announcements to the host go; the shared centre unless set.
    ZRDistributedNotificationCenter& notificationCenter() const;
    void setNotificationCenter(ZRDistributedNotificationCenter* center);
    std::shared_ptr<ZRManuscriptStyleSource> styleSource() const;
    void setStyleSource(std::shared_ptr<ZRManuscriptStyleSource> source);
    // Schedules the thumbnail operation of a record; the shared thumbnail
    // controller's (type 0, no observer) unless set.
    using ThumbnailScheduler = std::function<void(const std::shared_ptr<ZRManagedObject>&)>;
    void setThumbnailScheduler(ThumbnailScheduler scheduler);
    // The clock of the delays (thumbnail refresh, the wait for a scan);
    // the process's clock unless set.
    std::shared_ptr<ZRClock> clock() const;
    void setClock(std::shared_ptr<ZRClock> clock);

    // ------------------------------------------------------------------
    // Primitives of the document (base answers; handlers override).

    virtual bool supportsInsertionOfFormattedReferences() const { return false; }
    virtual bool supportsInsertionOfCitations() const { return false; }
    virtual bool supportsQueryOfManuscriptInfo() const { return false; }
    virtual bool supportsFormattingOfManuscript() const { return false; }
    // The application keeps hidden citation metadata in the document.
    virtual bool supportsInsertionOfMetadata() const { return false; }
    virtual bool supportsInsertionOfCitenotes() const { return false; }
    virtual bool supportsUnsavedDocuments() const { return !supportsQueryOfManuscriptInfo(); }

    // The front document's file: its path property, else its file property,
    // asked of the application; an empty URL for none.
    virtual QUrl manuscriptURL() const;
    QUrl manuscriptURLUsingApplescriptPathProperty() const;
    virtual QUrl manuscriptURLUsingApplescriptFileProperty() const;
    // The text of the front document, asked of the application.
    std::optional<QString> manuscriptStringFromAppleScript() const;
    // By the type of the file at manuscriptPath.
    virtual bool manuscriptIsPlainText() const;
    virtual bool manuscriptIsRTF() const;
    virtual bool manuscriptIsRTFD() const;
    // The text read from the file, else the application's (none in the base).
    virtual std::optional<QString> manuscriptString();
    virtual std::optional<QString> manuscriptInfo() const { return std::nullopt; }
    virtual bool setManuscriptInfo(const QString&) { return false; }
    virtual qint64 publicationType() const { return 400; }
    virtual qint64 publicationSubtype() const { return 400; }

    virtual ZRManuscriptObjectList metadataItems() const { return {}; }
    virtual ZRManuscriptObjectList containers() const { return {}; }
    virtual ZRManuscriptObjectList footnotes() const { return {}; }
    virtual ZRManuscriptObjectList endnotes() const { return {}; }
    // None stands for no answer (counted as empty).
    virtual std::optional<ZRManuscriptObjectList> metadataItemsForContainer(const ZRManuscriptObjectRef&) const
    {
        return ZRManuscriptObjectList{};
    }
    virtual ZRManuscriptObjectRef currentMetadataItem() const { return nullptr; }
    virtual ZRManuscriptObjectRef containerForMetadataItem(const ZRManuscriptObjectRef&) const { return nullptr; }
    virtual QString metadataStringForItem(const ZRManuscriptObjectRef&) const { return QString(""); }
    virtual QString visibleStringForItem(const ZRManuscriptObjectRef&) const { return QString(""); }
    virtual ZRCiteRange rangeForMetadataItem(const ZRManuscriptObjectRef&) const { return {}; }
    // For a note, its reference in the main text.
    virtual ZRCiteRange rangeForContainer(const ZRManuscriptObjectRef&) const { return {}; }
    virtual std::optional<QString> plainTextStringForContainer(const ZRManuscriptObjectRef&) const
    {
        return std::nullopt;
    }
    virtual bool isFootnoteContainer(const ZRManuscriptObjectRef&) const { return true; }
    virtual bool isEndnoteContainer(const ZRManuscriptObjectRef&) const { return false; }

    virtual bool appendPlainText(const QString&) { return false; }
    virtual bool insertText(const ZRMutableStyledString&, const QString& /*metadata*/) { return false; }
    virtual bool appendText(const ZRMutableStyledString&, const QString& /*metadata*/) { return false; }
    virtual bool setMetadataStringForItem(const QString&, const ZRManuscriptObjectRef&) { return false; }
    virtual bool setTextForItem(const ZRMutableStyledString&, const ZRManuscriptObjectRef&) { return false; }
    virtual bool deleteMetadataItem(const ZRManuscriptObjectRef&) { return false; }
    virtual bool replaceRangeInMainText(ZRCiteRange, const ZRMutableStyledString&, const QString&) { return false; }
    virtual bool replaceRangeInContainer(
        ZRCiteRange, const ZRManuscriptObjectRef&, const ZRMutableStyledString&, const QString&)
    {
        return false;
    }
    virtual bool replaceCitationTag(const QString&, const ZRMutableStyledString&, ZRCiteRange) { return false; }
    virtual bool insertFootnoteWithText(const ZRMutableStyledString&, const QString&) { return false; }
    virtual bool replaceRangeWithFootnote(ZRCiteRange, const ZRMutableStyledString&, const QString&) { return false; }
    virtual bool insertEndnoteWithText(const ZRMutableStyledString&, const QString&) { return false; }
    virtual bool replaceRangeWithEndnote(ZRCiteRange, const ZRMutableStyledString&, const QString&) { return false; }
    virtual bool convertFootnotesToEndnotes() { return false; }
    virtual bool convertEndnotesToFootnotes() { return false; }
    // Pastes the text at the selection through the general pasteboard, whose
    // contents are put back after a second (not for Scrivener, which reads
    // the pasteboard late).
    virtual bool insertPlainText(const QString& text);
    // Pastes the styled text's characters alone; the pasteboard is put back
    // after half a second.
    virtual bool insertStyledText(const ZRMutableStyledString& text);
    // Searches from the top of the document through the find pasteboard; the
    // range is not used.
    virtual bool findAndSelectText(const QString& text, ZRCiteRange range);

    virtual void willRefreshManuscriptInfo() { }
    virtual void didRefreshManuscriptInfo() { }
    virtual void willFormatManuscript() { }
    virtual void didFormatManuscript() { }
    virtual void willUnformatManuscript() { }
    virtual void didUnformatManuscript() { }

    // The application's document with the file: a reference, the null
    // object when it has no such document open; none for a URL that is not a
    // file's or an application that cannot be addressed.
    virtual std::optional<ZRScriptValue> documentReferenceForURL(const QUrl& url) const;
    // The served application as a scripting target, by its process; none
    // when none runs.
    std::optional<ZRScriptReference> applicationScriptReference() const;
    // The window showing the document with the file.
    std::optional<ZRScriptReference> windowReferenceForURL(const QUrl& url) const;
    virtual bool openURL(const QUrl& url);
    virtual bool saveFrontDocument();
    virtual bool saveAndCloseDocumentWithURL(const QUrl& url);
    // Saves the document to the target when asked and able; false when no
    // copy was saved.
    virtual bool saveCopyOfDocumentWithURL(const QUrl& url, const QUrl& target, bool onlyIfModified);
    // Flatpak or Snap confinement of the served application.
    virtual bool appIsSandboxed() const;
    virtual std::optional<QRectF> frameValueForDocumentWithURL(const QUrl& url) const;
    virtual void setFrameValueForDocumentWithURL(const QRectF& frame, const QUrl& url);

    // Key presses in the served application (virtual key codes and flags of
    // platform/keyboard). Before each press its window is activated and the
    // keyboard focus checked: when a window of another process holds it,
    // nothing is pressed and the answer is false.
    bool pressKeyCode(quint16 keyCode, quint64 flags);
    // The key typing the character on the current layout; for an ASCII
    // letter the layout cannot type, the letter's key on the US layout.
    bool pressKey(char16_t character, quint64 flags);
    bool pressLeftArrow();
    bool pressRightArrow();
    bool pressCommandUpArrow();
    bool pressCommandG();
    bool pressShiftCommandG();
    bool pressCommandV();
    bool pressShiftCommandV();
    bool activateAppWithBundleIdentifier(const QString& identifier);

    ZRAppHandlerDesktop desktop() const;
    void setDesktop(ZRAppHandlerDesktop desktop);

    // ------------------------------------------------------------------
    // The manuscript record.

    virtual std::shared_ptr<ZRPublication> manuscript() const;
    void setManuscript(std::shared_ptr<ZRPublication> manuscript);
    static bool manuscriptURLIsValid(const QUrl& url);
    std::shared_ptr<ZRPublication> manuscriptForPDFs(const QList<std::shared_ptr<ZRPDF>>& files) const;
    void setExistingManuscriptFromURL();
    void setTemporaryManuscriptFromURL();
    void setPlaceholderManuscriptFromURL();
    void setPermanentManuscriptFromURL();
    QString manuscriptPath() const;
    std::shared_ptr<ZRPublicationStyle> manuscriptStyle();
    void setManuscriptStyle(const std::shared_ptr<ZRPublicationStyle>& style);
    virtual quint32 defaultCitekeyFormat() const;
    quint32 manuscriptCitekeyFormat() const;
    void setManuscriptCitekeyFormat(quint32 format);
    const ZRCitekeyFormatter& manuscriptCitekeyFormatter() const;
    bool hasBibliography() const;
    QList<std::shared_ptr<ZRCitation>> citations() const;
    void updateManuscriptThumbnailSoon();
    void updateManuscriptThumbnailNow();
    // Posts the add notification with the record's uuid.
    void announceNewManuscript();

    // The record's extensible "citekeyFormat", translating and replacing the
    // legacy "citationOption"; and its setter (saving a stored record).
    static quint32 citekeyFormatOfPublication(const std::shared_ptr<ZRPublication>& publication);
    static void setCitekeyFormatOfPublication(const std::shared_ptr<ZRPublication>& publication, quint32 format);

    // ------------------------------------------------------------------
    // Manuscript text, status, commands.

    std::optional<QString> manuscriptStringFromFile();
    // The detected encoding's name is stored through the pointer when one
    // was detected; a file in no detectable encoding is read as Mac OS Roman.
    std::optional<QString> manuscriptStringFromTextFileWithEncoding(QString* encoding);
    std::optional<ZRRTFText> manuscriptTextFromRTFFileWithDocumentAttributes(QVariantMap* attributes);
    std::optional<ZRRTFText> manuscriptTextFromRTFDFileWithDocumentAttributes(QVariantMap* attributes);
    std::optional<QString> manuscriptStringFromRTFFile();
    std::optional<QString> manuscriptStringFromRTFDFile();
    // The private folder (mode 0700) of this process's temporary copies.
    static QString temporaryCopiesFolder();

    bool isActive() const;
    bool shouldCancel() const;
    QString modificationStatusString() const;
    void setModificationStatusString(const QString& text);
    QString modificationSubtaskIdentifier() const;
    void setModificationSubtaskIdentifier(const QString& identifier);
    void setModificationSubtaskProgress(double progress);
    void cancel();
    bool addManuscriptToTomely();
    bool showUnformattedManuscript();

    // ------------------------------------------------------------------
    // The embedded manuscript-info record.

    // "<info><style id="…"/><hasBiblio/><format class="…"/><count citations="…" publications="…"/></info>"
    QString manuscriptInfoText();
    void updateEmbeddedManuscriptInfo();
    // Reads the record back; false (nothing changed) when there is none or it
    // is no "info" element. Texts over maximumInfoTextSize are refused.
    bool readEmbeddedManuscriptInfo(const QString& text);
    static constexpr qsizetype maximumInfoTextSize = 1 << 20;

    // ------------------------------------------------------------------
    // The modification frame.

    bool isFormattedVersion() const { return m_formattedVersion; }
    void setFormattedVersion(bool value) { m_formattedVersion = value; }
    bool isQueryingManuscript() const { return m_querying; }
    void setQueryingManuscript(bool value);
    bool isModifyingManuscript() const { return m_modifying; }
    void setModifyingManuscript(bool value);
    bool cancelQueryingManuscript() const { return m_cancelQuerying; }
    void setCancelQueryingManuscript(bool value) { m_cancelQuerying = value; }
    bool cancelModifyingManuscript() const { return m_cancelModifying; }
    void setCancelModifyingManuscript(bool value) { m_cancelModifying = value; }
    quint64 citationCount() const { return m_citationCount; }
    void setCitationCount(quint64 count);

    // Watching "queryingManuscript", "modifyingManuscript", "citationCount"
    // and "modificationStatusString": the observer is called with the key path on the
    // thread that set the value, after every set. Once
    // removeActivityObserver has returned, that observer is never called.
    using ActivityObserver = std::function<void(const QString& keyPath)>;
    quint64 addActivityObserver(ActivityObserver observer);
    void removeActivityObserver(quint64 identifier);
    quint64 citedPublicationCount() const { return m_citedPublicationCount; }
    void setCitedPublicationCount(quint64 count) { m_citedPublicationCount = count; }
    // The cited-publication count still being worked out.
    static constexpr quint64 pendingCount = quint64(std::numeric_limits<qint64>::max());

    // Runs an operation in the frame: on the main thread, ignored while a
    // modification runs or the document is a formatted copy (the citation
    // entries test that only with a record); claims the handler, then runs
    // `work` on a worker (the default-priority global queue when
    // `onGlobalQueue`, else a thread of its own) between prepare and
    // finalize, refreshing the embedded record after it unless cancelled or
    // `refreshInfo` is false. Answers whether the worker was started.
    struct Operation {
        QString name;
        QString statusText;
        bool onGlobalQueue = false;
        bool refreshInfo = true;
        bool formattedCopyTestNeedsRecord = false;
        std::function<void(ZRAppHandler&)> work;
    };
    bool startManuscriptModification(Operation operation);
    bool prepareManuscriptModification();
    void finalizeManuscriptModification();
    void fixMetadataItems();

    // ------------------------------------------------------------------
    // Missing publications and cite-key resolution.

    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    // The worker that reads the manuscript replaces these while the window
    // reads them: each is changed only under the handler's lock and a reader
    // is handed a copy of its own (copied on write), so a reader always holds
    // one complete value that no later change touches.
    PublicationList missingPublications() const;
    void setMissingPublications(PublicationList publications);
    QStringList unresolvedCitekeys() const;
    void setUnresolvedCitekeys(QStringList citekeys);
    QHash<QString, ZRCiteRange> unresolvedCitekeyPositions() const;
    void setUnresolvedCitekeyPositions(QHash<QString, ZRCiteRange> positions);
    // The library publication a publication element names; else a search
    // result (found or rebuilt from the element) recorded as missing. Null for
    // an element that is no publication.
    std::shared_ptr<ZRPublication> publicationWithPartialXMLRepresentation(const ZRXMLElement& element);
    // The publication a cite key stands for in this manuscript: its binding,
    // else the library's one primary hit (then bound). Keys without an answer
    // become unresolved, or ignored when they cannot be keys at all.
    std::shared_ptr<ZRPublication> publicationWithUniversalCitekey(const QString& citekey);
    void resolvePublication(const std::shared_ptr<ZRPublication>& publication);
    // Imports every missing publication in one transaction and announces the
    // additions half a second later (on the handler's clock).
    void resolveAllMissingPublications();
    PublicationList resolvedPublications() const;
    QStringList handledCitekeys() const;
    QVariantMap resolvedCitekeysDictionary() const;
    QStringList ignoredCitekeys() const;
    void resolveCitekey(const QString& citekey, const std::shared_ptr<ZRPublication>& publication);
    void ignoreCitekey(const QString& citekey);
    void showCitekey(const QString& citekey);

    // ------------------------------------------------------------------
    // Citation XML and cite tags.

    // The record of an embedded citation (found by the XML's uuid when it is
    // this manuscript's, else made), its publications from the tag's keys or
    // else the XML; `group`, when given, gets the citation's rebuilt group.
    // A record made here is written with `priority` when one is given.
    std::shared_ptr<ZRCitation> citationWithXML(const std::optional<ZRXMLElement>& xml, const QString& citationTag,
        std::optional<ZRCiteGroup>* group, std::optional<qint64> priority = std::nullopt);
    // The tag citing the publications in the manuscript's format; empty when
    // no key can be made.
    QString citationTagForPublications(const PublicationList& publications, const std::optional<ZRCiteGroup>& group);
    // A new saved record for a tag found in plain text, written with
    // `priority` when one is given; null when no key finds a publication or
    // one of them is ignored.
    std::shared_ptr<ZRCitation> newCitationWithCiteGroup(
        const ZRCiteGroup& group, std::optional<qint64> priority = std::nullopt);
    QList<ZRCitationTagDescription> tagDescriptionsForManuscriptString(const QString& text);

    // ------------------------------------------------------------------
    // Inserting citations.

    // Answers whether the insertion was started.
    virtual bool insertCitationForPublications(const PublicationList& publications);
    void _insertCitationForPublications(const PublicationList& publications);
    // After an insertion: on success the publications' times cited rise, the
    // citation is saved and the host told; on failure the citation goes.
    void settleInsertedCitation(bool success, const std::shared_ptr<ZRCitation>& citation, const PublicationList& cited,
        const QString& announcement);
    // A failed insertion outside a field means the cursor stands where the
    // application takes no fields (a text box, a header or a footer).
    virtual bool failedInsertionMeansNoFieldsHere() const { return false; }

    // ------------------------------------------------------------------
    // Formatted references and the bibliography.

    // The metadata of the field that is the manuscript's bibliography.
    static inline const QString bibliographyMarker = QStringLiteral("<tomely2_bibliography/>");
    // The publications formatted as a reference list at the cursor, kept as
    // a citation of the manuscript; answers whether the insertion was started.
    bool insertFormattedReferencesForPublications(const PublicationList& publications);
    void insertFormattedReferencesInSecondaryThread(const PublicationList& publications);
    // The manuscript's bibliography as a marked field, or the bibliography
    // tag where the document keeps no metadata.
    bool insertBibliography();
    void insertBibliographyInSecondaryThread();

    // ------------------------------------------------------------------
    // Formatted copies of manuscripts without metadata.

    // Beside the manuscript N.E: "N-formatted.E" (N cut to 100 characters
    // and "---"), and that name with a time stamp for the file being written
    // and for the backup of a copy the user changed. Empty without a file.
    QString proposedPathForFormattedManuscript() const;
    QString stampedPathForFormattedManuscript(bool withFraction) const;
    QString temporaryPathForFormattedManuscript() const;
    QString backupPathForFormattedManuscript() const;
    // Attaches the copy as the manuscript's only supplemental file.
    void setFormattedManuscriptWithPath(const QString& path);
    // Puts the written file at the proposed path, opens it in the application
    // and places its window; none with the error when it cannot. Only a copy
    // written here and changed by nobody since is replaced; any other file at
    // that name moves to the backup name, and a folder or link there is left
    // alone (the file is then not put in place).
    std::optional<QString> openedPathOfFormattedManuscriptUsingFileAtPath(const QString& temporaryPath, ZRError* error);
    void formatManuscriptAsPlainText();
    void formatManuscriptAsRTF();
    // An RTFD package: a folder holding TXT.rtf and its attachments; the copy
    // is such a folder too.
    void formatManuscriptAsRTFD();
    // Any other application: it saves a copy of the document, opens it and
    // replaces each tag in it, then saves it.
    void formatManuscriptBasedOnCitationTags();

    // ------------------------------------------------------------------
    // Formatting, unformatting and the note switch.

    // Each answers whether the work was started.
    bool formatManuscript();
    void formatManuscriptInSecondaryThread();
    void formatManuscriptBasedOnMetadata();
    void formatManuscriptBasedOnCitenotes();
    // Notes of the format (22 footnotes, 23 endnotes) become in-text
    // citations, or in-text citations become such notes; other codes do nothing.
    void switchToIntextFromCitekeyFormat(quint32 format);
    void switchFromIntextToCitekeyFormat(quint32 format);
    bool unformatManuscript();
    void unformatManuscriptInSecondaryThread();
    bool toggleCitenotes();
    void toggleCitenotesInSecondaryThread();

    // ------------------------------------------------------------------
    // Reading the citations of the manuscript.

    static constexpr qsizetype progressItemThreshold = 71;
    // A text is read for at most this many cites typed in it: each becomes a
    // record of the library and a look-up, and a long book holds a few
    // thousand. The tags past the bound (save a bibliography placeholder) are
    // left unread, with a line in the log.
    static constexpr qsizetype maximumCitesReadFromText = 20000;
    // Unresolved keys longer than this are not looked for in the text (no
    // key is that long); showing one searches the document for it instead.
    static constexpr qsizetype maximumLocatedCitekeyLength = 128;
    std::optional<ZRManuscriptScan> refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(
        bool includePlainTextCitekeys);
    std::optional<ZRManuscriptScan> refreshManuscriptInfoBasedOnCitenotesWithFormat(
        quint32 format, bool includingAllDetails);
    void refreshManuscriptInfoBasedOnCitationTags();
    // Main thread: the quick part, then the worker on a thread of its own.
    void refreshManuscriptInfo();
    void refreshManuscriptInfoInSecondaryThread();

protected:
    // The temporary copy of the document for a reader, named by a new UUID
    // with "-tmp-quotiva" and the extension.
    static QString temporaryCopyPath(const QString& extension);

private:
    // Runs the work on a detached thread holding the handler; the thread's
    // reference is let go on the main thread, so the handler never dies on a
    // worker while its owner is tearing down the library it uses.
    void runOnSecondaryThread(std::function<void(ZRAppHandler&)> work);
    void runManuscriptModification(const Operation& operation);
    // The file a reader reads: a saved copy of unsaved changes, else the
    // document; `copy` is set when it is a copy the reader must remove.
    QString fileToRead(const QString& extension, bool* copy);
    std::shared_ptr<ZRPublication> newManuscriptRecord(const QString& path, qint64 type, qint64 subtype);
    std::optional<ZRRTFText> rtfManuscriptText(
        const QString& extension, std::optional<ZRRTFText> (*read)(const QString&, ZRError*), QVariantMap* attributes);
    void fitStyleToCitekeyFormat(quint32 format);
    std::shared_ptr<ZRPublicationsController> libraryPublicationsController() const;
    std::shared_ptr<ZRPDFsController> libraryFilesController() const;
    void setManuscriptFormatted(bool formatted);
    // The metadata scan with its status texts, once repaired when asked.
    std::optional<ZRManuscriptScan> scanForFormatting(bool includePlainTextCitekeys, bool repair);
    // The walk of the note switches: each citation's text ("ERROR" for an
    // empty one) handed to `place`, the last first.
    void switchCitations(const std::optional<ZRManuscriptScan>& scan,
        const std::function<void(const ZRManuscriptScanRecord&, const ZRMutableStyledString&)>& place);
    void formatBibliographyForSwitch(
        const ZRManuscriptScan& scan, const std::shared_ptr<ZRCitationFormatter>& formatter);
    void unformatScannedRecords(const ZRManuscriptScan& scan);
    // The status text, shown for three seconds.
    void showCopyFailure(const QString& text);
    std::optional<QByteArray> formattedRTFData(const ZRRTFText& rtf, bool* failed);
    // The scan of the manuscript's tags, then the formatted RTF of its text
    // (of the package's text when `package`): none with nothing to format,
    // none with `failed` set when it cannot be written.
    std::optional<QByteArray> formattedRTFOfManuscript(bool package, bool* failed);
    // Puts the written copy in place, or shows why not.
    void openFormattedCopy(const QString& temporaryPath);
    std::shared_ptr<ZRPublicationsController> nonResidentPublicationsController() const;
    std::shared_ptr<ZRCitationsController> libraryCitationsController() const;
    // The manuscript's citation records (kept in the library whatever the
    // record), by position.
    QList<std::shared_ptr<ZRCitation>> citationsOfManuscript(const std::shared_ptr<ZRPublication>& record) const;
    quint64 citedPublicationCountOf(const QList<std::shared_ptr<ZRCitation>>& records) const;
    PublicationList publicationsOfCitation(const std::shared_ptr<ZRCitation>& citation) const;
    // The publications of each of the manuscript's citations, by the
    // citation's uuid, in item order.
    QHash<QString, PublicationList> publicationsOfManuscriptCitations(
        const std::shared_ptr<ZRPublication>& record, const QList<std::shared_ptr<ZRCitation>>& stored) const;
    QString citationXMLString(const std::shared_ptr<ZRCitation>& citation) const;
    // The field count stands for the citation count until a scan has counted.
    void estimateCitationCount(const ZRManuscriptObjectList& mainItems);
    void restorePriorities(const QList<std::shared_ptr<ZRCitation>>& citations);
    void settleManuscriptRecord();

    // While a scan reads the manuscript, the keys bound and ignored are kept
    // in the handler and stored in the record once when the outermost scope
    // ends: a text naming thousands of keys would otherwise rewrite and save
    // the record's growing lists for each of them.
    class CitekeyDecisionScope {
    public:
        explicit CitekeyDecisionScope(ZRAppHandler& handler);
        ~CitekeyDecisionScope();
        CitekeyDecisionScope(const CitekeyDecisionScope&) = delete;
        CitekeyDecisionScope& operator=(const CitekeyDecisionScope&) = delete;

    private:
        ZRAppHandler& m_handler;
    };
    struct CitekeyDecisions {
        std::shared_ptr<ZRPublication> record;
        QVariantMap bound;
        QStringList ignored;
        QSet<QString> ignoredSet;
        bool boundChanged = false;
        bool ignoredChanged = false;
    };
    bool isIgnoredCitekey(const QString& citekey) const;
    void bindCitekey(const QString& citekey, const QString& uuid);

    mutable std::mutex m_mutex;
    std::shared_ptr<ZRPublication> m_manuscript;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryCoordinator;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_nonResidentCoordinator;
    QString m_statusString;
    QString m_subtaskIdentifier;
    ZRDistributedNotificationCenter* m_center = nullptr;
    std::shared_ptr<ZRManuscriptStyleSource> m_styleSource;
    ThumbnailScheduler m_thumbnailScheduler;
    std::shared_ptr<ZRClock> m_clock;
    ZRAppHandlerDesktop m_desktop;
    std::atomic<quint64> m_thumbnailGeneration{0};
    PublicationList m_missingPublications;
    QStringList m_unresolvedCitekeys;
    // What the two lists hold, for asking once per look-up without walking
    // them: a manuscript may name many thousands of publications or keys.
    QSet<const ZRPublication*> m_missingPublicationSet;
    QSet<QString> m_unresolvedCitekeySet;
    std::optional<CitekeyDecisions> m_citekeyDecisions;
    int m_citekeyDecisionDepth = 0;
    QHash<QString, ZRCiteRange> m_unresolvedCitekeyPositions;

    // Flags read by workers while the main thread writes them.
    std::atomic<bool> m_formattedVersion{false};
    std::atomic<bool> m_querying{false};
    std::atomic<bool> m_modifying{false};
    std::atomic<bool> m_cancelQuerying{false};
    std::atomic<bool> m_cancelModifying{false};
    std::atomic<quint64> m_citationCount{0};
    std::atomic<quint64> m_citedPublicationCount{0};

    void notifyActivityObservers(const QString& keyPath);
    std::recursive_mutex m_activityObserversMutex;
    QList<std::pair<quint64, ActivityObserver>> m_activityObservers;
    quint64 m_nextActivityObserver = 1;
};

// The handler of the Texts editor: plain-text manuscripts read from disk,
// citations as BibTeX cite tags, no metadata in the document.
class ZRTXTHandler : public ZRAppHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool manuscriptIsPlainText() const override { return true; }
    quint32 defaultCitekeyFormat() const override { return 200; }
};
