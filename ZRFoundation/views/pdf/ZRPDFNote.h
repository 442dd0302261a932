#pragma once

#include "ZRFoundation/controls/gradient/ZRGradientView.h"
#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"

#include <QLabel>
#include <QTextEdit>

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class ZRNote;
class ZRPDFNote;
class ZRPublication;

// What the page view's controller answers for a note's editor.
class ZRPDFNoteEditorDelegate : public ZRPDFAnnotationEditorDelegate {
public:
    // The note's rectangle on the screen (global coordinates, y down).
    virtual QRect screenBoundsForAnnotation(const ZRPDFNote& note) = 0;
    // The window the editor stays above.
    virtual QWidget* parentWindowForNote(const ZRPDFNote& note) = 0;
    virtual void noteEditorDidBegin(ZRPDFNote&) { }
    virtual void noteEditorWillEnd(ZRPDFNote&) { }
    virtual void noteEditorDidEnd(ZRPDFNote&) { }
};

// The editor's window: frameless, above its parent, handing the note every
// key press that none of its views took.
class ZRPDFNoteEditorWindow : public QWidget {
    Q_OBJECT
public:
    ZRPDFNoteEditorWindow(ZRPDFNote& note, QWidget* parent);
    void detachNote() { m_note = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZRPDFNote* m_note;
};

// One library note drawn on a page as the note icon, with an editor in a
// small window attached above the note, in which the user reads the note,
// edits it and follows links. Edits are saved to the note and announced as a
// model change. Main thread, except publicationsMatchingPartialWord.
class ZRPDFNote : public QObject, public zr::views::ZRPDFAnnotation {
    Q_OBJECT
public:
    // What a key pressed while the note is read does.
    enum class ReadingKeyAction { Ignore, StartEditing, EmptyAndClose };
    static ReadingKeyAction readingKeyAction(int key);

    // Makes the editor's text area in place of the default, the cite-key
    // text view whose completion and links are the note's.
    using TextAreaFactory = std::function<QTextEdit*(ZRPDFNote& note, QWidget* parent)>;
    static void setTextAreaFactory(TextAreaFactory factory);

    // Raises ZRNilPointerException "representedNote is nil" without a note.
    ZRPDFNote(const QRectF& bounds, const std::shared_ptr<ZRNote>& note, ZRPDFNoteEditorDelegate* delegate);
    ~ZRPDFNote() override;

    // The overlay the annotation model makes for a note: 20 x 20 at the
    // origin of the note's rectangle, coloured by its index.
    static std::unique_ptr<ZRPDFNote> forNote(
        const std::shared_ptr<ZRNote>& note, ZRPDFNoteEditorDelegate* delegate = nullptr);

    std::shared_ptr<ZRNote> representedNote() const { return m_note; }
    QRectF bounds() const { return m_bounds; }

    ZRPDFAnnotationEditorDelegate* delegate() const override { return m_delegate; }
    void setDelegate(ZRPDFAnnotationEditorDelegate* delegate) override;
    void refreshColor() override;
    bool containsPoint(const QPointF& point) const override;
    bool intersectsWithRect(const QRectF& rect) const override;
    std::shared_ptr<ZRAnnotation> representedAnnotation() const override;
    void setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation) override;
    bool isSelected() const override { return m_selected; }
    void setIsSelected(bool selected) override { setIsSelected(selected, false); }
    void setIsSelectedAndShowEditor(bool show) { setIsSelected(true, show); }
    void setIsSelected(bool selected, bool showEditor);
    // The bounds with width and height each at least 20.
    QRectF boundingBox() const override;
    void drawWithBox(QPainter& painter) override;
    QString accessibleName() const override;
    bool isTextAnnotation() const override { return true; }

    // The editor's footer line: "Created by %@, %@" with the creator and the
    // date said as a person would.
    QString detailText() const;

    // --- The editor
    bool isVisible() const { return m_visible; }
    // Whether the text area has the keyboard: editing rather than reading.
    bool isEditing() const;
    void beginNoteEdit();
    void beginEditMode();
    void commitNoteEdit();
    void cancelNoteEdit() { hideEditorWindow(); }
    void hideEditorWindow();
    // The editor window lost the keyboard: commit now, hide 0.1 s later.
    void windowDidResignKey(QWidget* window);
    // A key press no view of the editor window handled.
    void attachedWindowKeyDown(QKeyEvent& event);

    QWidget* editorWindow() const { return m_window; }
    QTextEdit* editorTextArea() const { return m_textArea; }
    ZRGradientView* footerBar() const { return m_footerBar; }
    QLabel* footerLabel() const { return m_footerLabel; }
    // The delayed hide after the window lost the keyboard, while it waits.
    bool hidePending() const { return m_hideTimer.isActive(); }

    // --- Cite-key completion and links
    // Maps "{key}" of every library publication with an automatic cite key to
    // the publication, once per note, on the main thread.
    void cachePublicationSuggestions();
    std::optional<QMap<QString, std::shared_ptr<ZRPublication>>> publicationsByCites() const;
    void setPublicationsByCites(const QMap<QString, std::shared_ptr<ZRPublication>>& map);
    // The publications whose cite tag begins with the partial word (case
    // sensitive), in key order. Safe on any thread once the map is built.
    QList<std::shared_ptr<ZRPublication>> publicationsMatchingPartialWord(const QString& partial) const;
    // Opens the link through the desktop; YES (and the editor closes) when it
    // opened.
    bool clickedOnLink(const QString& link);

protected:
    // Builds the editor's views; NO when they cannot be made.
    virtual bool loadEditorView();

private:
    std::shared_ptr<ZRNote> m_note;
    QRectF m_bounds;
    ZRPDFNoteEditorDelegate* m_delegate = nullptr;
    bool m_selected = false;
    bool m_visible = false;
    // Set only while an editor's views loaded: nothing else is ever committed.
    bool m_editorLoaded = false;
    QPointer<ZRPDFNoteEditorWindow> m_window;
    QPointer<QTextEdit> m_textArea;
    QPointer<ZRGradientView> m_footerBar;
    QPointer<QLabel> m_footerLabel;
    QTimer m_hideTimer;
    // Read by the completion on another thread: replaced whole, under the lock.
    mutable QMutex m_citesLock;
    std::optional<QMap<QString, std::shared_ptr<ZRPublication>>> m_publicationsByCites;
};
