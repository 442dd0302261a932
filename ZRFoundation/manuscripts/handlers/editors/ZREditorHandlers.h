#pragma once

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

// One small handler per editor, presentation program and manuscript editor
// besides the word processors: each declares its application and what the
// companion offers there, and most rely on the base primitives (pasting
// through the pasteboard, reading the manuscript's file). The few that
// differ override one or two operations.

// Declares a handler class's identity: its name and the application it serves.
#define ZR_EDITOR_HANDLER_CLASS()                                                                                     \
    static ZRAppHandlerClass handlerClass();                                                                          \
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

// Pages 5 and later: citations and formatted references pasted, no reading.
class ZRPG5Handler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
};

class ZRPG56Handler : public ZRPG5Handler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// Plain-text editors whose manuscripts are read from disk and formatted as
// copies: all four capabilities.
class ZRPlainTextEditorHandler : public ZRAppHandler {
public:
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override { return true; }
    bool manuscriptIsPlainText() const override { return true; }
};

// TextEdit keeps the user's files under its container and reports them
// there: the manuscript URL drops the container part, and a document is
// looked up again at its container path.
class ZRTEHandler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    static inline const QString containerSegment = QStringLiteral("Library/Containers/com.apple.TextEdit/Data/");
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override;
    QUrl manuscriptURL() const override;
    std::optional<ZRScriptValue> documentReferenceForURL(const QUrl& url) const override;
    // The home folder the container lies in; the user's unless set.
    QString homeFolder() const;
    void setHomeFolder(const QString& path);

private:
    QString m_home;
};

// TextMate takes text through its own insert command and saves nothing for us.
class ZRTMHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    static inline const QString insertCommand = QStringLiteral("ISTR");
    bool insertPlainText(const QString& text) override;
    bool saveAndCloseDocumentWithURL(const QUrl&) override { return false; }
    bool saveFrontDocument() override { return false; }
};

// TextWrangler and BBEdit name their document by its file alone.
class ZRTWHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    QUrl manuscriptURL() const override;
};

class ZRBBHandler : public ZRTWHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// iA Writer matches its documents by a file reference, not a path text.
class ZRIAWHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    std::optional<ZRScriptValue> documentReferenceForURL(const QUrl& url) const override;
};

class ZRIAW3Handler : public ZRIAWHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

class ZRTXSHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

class ZRSEEHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// WriteRoom decides plain text by the file's type.
class ZRWRHandler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override { return true; }
};

// Emacs yanks what the pasteboard holds with Control-Y; Emacs 24.1 reads the
// pasteboard late, so the text is left there.
class ZREMHandler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    static inline const QString desktopEntry = QStringLiteral("emacs");
    // The class its frames name (WM_CLASS), which the front window gives.
    static inline const QString windowClassName = QStringLiteral("Emacs");
    static inline const QString lateReadingVersion = QStringLiteral("24.1");
    static inline const QString plainStringType = QStringLiteral("text/plain");
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool insertPlainText(const QString& text) override;
    bool insertStyledText(const ZRMutableStyledString& text) override;
};

class ZRCOTHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// MacVim (and gvim, whose titles have the same form) names the file in its
// window title: "name (folder)", with " + " before the parenthesis for a
// changed file, possibly followed by more text.
class ZRMVHandler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    static inline const QString gvimDesktopEntry = QStringLiteral("gvim");
    static inline const QString gvimWindowClassName = QStringLiteral("Gvim");
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool manuscriptIsPlainText() const override { return true; }
    QUrl manuscriptURLUsingApplescriptFileProperty() const override;
    // The base URL; for an editor that answers no scripting, the file its
    // window title names.
    QUrl manuscriptURL() const override;
    // The file a window title names, when it exists; empty otherwise.
    static QUrl fileURLOfWindowTitle(const QString& title);
    // The title of the process's window on the X display: its active window,
    // else the first of the windows the window manager lists for it.
    static std::optional<QString> windowTitleOfProcess(qint64 processIdentifier);
    static constexpr std::uint32_t maximumClientWindows = 4096;
};

class ZRBWHandler : public ZRPlainTextEditorHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// Presentations: formatted references only, the manuscript record a
// presentation.
class ZRPresentationHandler : public ZRAppHandler {
public:
    bool supportsInsertionOfFormattedReferences() const override { return true; }
    qint64 publicationType() const override { return 300; }
    qint64 publicationSubtype() const override { return 314; }
};

class ZRKYHandler : public ZRPresentationHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

class ZRPWHandler : public ZRPresentationHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

// Manuscripts takes each citation as citation XML through its cite command;
// every edition is addressed by its own identifier.
class MNAppHandler : public ZRAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
    static inline const QString citeEventClass = QStringLiteral("CITE");
    static inline const QString citeEventID = QStringLiteral("comd");
    static inline const QString citationStringParameter = QStringLiteral("CITs");
    static inline const QString formatParameter = QStringLiteral("CITf");
    static inline const QString citationXMLFormat = QStringLiteral("CSFC");
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsInsertionOfMetadata() const override { return true; }
    bool supportsUnsavedDocuments() const override { return false; }
    bool manuscriptIsPlainText() const override { return true; }
    bool manuscriptIsRTF() const override { return false; }
    bool manuscriptIsRTFD() const override { return false; }
    QUrl manuscriptURL() const override;
    // The visible text is not used: Manuscripts formats the citation itself.
    bool insertText(const ZRMutableStyledString& text, const QString& metadata) override;
};

class MNSAAppHandler : public MNAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

class MNMASAppHandler : public MNAppHandler {
public:
    ZR_EDITOR_HANDLER_CLASS()
};

#undef ZR_EDITOR_HANDLER_CLASS

namespace zr::editors {
// The classes of this family, in the registry's order.
QList<ZRAppHandlerClass> handlerClasses();
} // namespace zr::editors
