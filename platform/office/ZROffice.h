#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class QProcess;
class ZRWriterDocument;

// A bridge to a LibreOffice that listens on a named pipe ("--accept=pipe,
// name=…;urp;"). One UNO environment serves the process; it is bootstrapped
// on first use from the office's own "fundamentalrc". Every call catches the
// office's exceptions, logs them and answers none or false.
class ZROfficeConnection {
public:
    ~ZROfficeConnection();

    // Connects, trying `attempts` times with a short pause between tries
    // (an office just started needs a moment to open its pipe).
    static std::shared_ptr<ZROfficeConnection> connect(const QString& pipeName, int attempts, QString* error = nullptr);

    // Opens the file hidden; none when it cannot be opened.
    std::shared_ptr<ZRWriterDocument> loadDocument(const QUrl& url);
    std::shared_ptr<ZRWriterDocument> newTextDocument();
    // The open document with the URL; none when none is open.
    std::shared_ptr<ZRWriterDocument> documentWithURL(const QUrl& url);
    // The document of the office's front window; none when there is none.
    std::shared_ptr<ZRWriterDocument> currentDocument();
    // Asks the office to quit.
    bool terminate();

    // Connects to the office the user runs: a second start of it with an
    // acceptor hands the acceptor to the running one (same profile).
    static std::shared_ptr<ZROfficeConnection> connectToRunningOffice(const QString& pipeName, QString* error = nullptr);

    struct Impl;

private:
    explicit ZROfficeConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A LibreOffice of our own: headless, with a profile in the given folder and
// a pipe acceptor of a fresh name. It is ended when the object goes: asked to
// quit through the bridge, then killed by its process ids (the launcher and
// the office program it starts).
class ZROfficeProcess {
public:
    ~ZROfficeProcess();
    static std::unique_ptr<ZROfficeProcess> start(const QString& profileFolder, QString* error = nullptr);
    const QString& pipeName() const { return m_pipe; }
    std::shared_ptr<ZROfficeConnection> connection() const { return m_connection; }
    // The process ids still running (launcher first).
    QList<qint64> processIds() const;
    void stop();

private:
    ZROfficeProcess() = default;
    QString m_pipe;
    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<ZROfficeConnection> m_connection;
};

// A story of a Writer document: the main text, or the text of footnote,
// endnote or text frame `index` (1-based, in the document's order; the
// frames counted are those anchored in the main text, in a table's cell, in
// another frame or to a page). A table's cells belong to the main text.
struct ZRWriterStory {
    enum Kind { MainText, Footnote, Endnote, TextFrame };
    Kind kind = MainText;
    qint64 index = 0;
};

// One Writer document: its file, its main text laid out by position, its
// fieldmarks, notes, user-defined properties and revision settings.
//
// Positions are the text model's own: a character counts one, each mark of a
// fieldmark (start, separator, end) one, a note's anchor one, a text field
// one, the end of a paragraph one. A table stands in the text with a
// paragraph end before and after it, and its cells are laid out in its
// place, row by row, each cell's paragraphs followed by one cell mark, as
// the other word processor keeps a table's cells in the main text. What is
// read of a story is kept until the document changes (our writes, or the
// office's modify event).
class ZRWriterDocument {
public:
    ~ZRWriterDocument();

    QUrl url() const;
    std::optional<bool> isModified() const;
    bool store();
    // Saves a copy in the format of the file name's extension (.docx, .odt).
    bool storeToURL(const QUrl& url);
    bool close();

    // "ShowChanges", "RecordChanges" and the other boolean settings.
    std::optional<bool> booleanSetting(const QString& name) const;
    bool setBooleanSetting(const QString& name, bool value);

    // The user-defined document properties in the office's order.
    std::optional<QList<std::pair<QString, QVariant>>> userProperties() const;
    bool setUserProperty(const QString& name, const QString& value);

    using Story = ZRWriterStory;

    struct Fieldmark {
        QString type;
        QString code;
        QString result;
        qint64 start = 0;
        qint64 separator = -1;
        qint64 end = 0;
    };
    struct Layout {
        // One character per position: the text, "\x13" "\x14" "\x15" for a
        // fieldmark's marks, "\x02" for a note's anchor, "\x07" for the end
        // of a table's cell, U+FFFC for a text field and any other object,
        // "\n" for the end of a paragraph.
        QString positions;
        // In the order of their positions, the fields of table cells among
        // them.
        QList<Fieldmark> fieldmarks;
        QList<qint64> footnoteAnchors;
        QList<qint64> endnoteAnchors;
        // The tables of the story itself (not those inside a cell): from the
        // first position of the first cell to behind the last cell's mark.
        QList<std::pair<qint64, qint64>> tableSpans;
        // The main text's text frames by anchor: one position for a frame
        // standing as a character, none for one anchored to a paragraph or a
        // character. A frame anchored to a page stands at the start of the
        // text (the .docx export writes it into the first paragraph), one
        // anchored to or in another frame where that frame stands.
        QList<std::pair<qint64, qint64>> frameSpans;
        // The drawing shapes (not frames, pictures or the shape of a frame
        // kept as a text box) by anchor, counted as the frames are; those
        // standing as a character apart.
        QList<std::pair<qint64, qint64>> shapeSpans;
        QList<std::pair<qint64, qint64>> inlineShapeSpans;
    };
    // The main text; none when it cannot be read or is larger than the limit.
    std::optional<Layout> mainTextLayout(qsizetype maximumPositions = 16 << 20) const { return layout({}, maximumPositions); }
    std::optional<Layout> layout(Story story, qsizetype maximumPositions = 16 << 20) const;
    // Replaces the code of the main text's fieldmark at the 0-based index.
    bool setFieldmarkCode(qsizetype index, const QString& code, Story story = {});
    std::optional<qint64> footnoteCount() const;

    // Writing the main text at positions.
    bool insertText(qint64 position, const QString& text, Story story = {});
    bool deleteText(qint64 start, qint64 end, Story story = {});
    // A new empty fieldmark (start, separator and end marks) of a field with
    // the code at the position.
    bool insertFieldmark(qint64 position, const QString& code, Story story = {});
    bool deleteFieldmark(qsizetype index, Story story = {});
    // Puts the RTF in place of the fieldmark's result, behind its separator:
    // imported at a text cursor from a private temporary file, so the
    // clipboard is never used.
    bool replaceFieldmarkResult(qsizetype index, const QByteArray& rtf, Story story = {});
    // The font name and size (points) at the start of the fieldmark's result.
    std::optional<std::pair<QString, double>> fontAtFieldmarkResult(qsizetype index, Story story = {}) const;

    // The selection of the document's view, as main-text positions; none
    // when it lies outside the main text or there is no view.
    std::optional<std::pair<qint64, qint64>> selection() const;
    // The selection in the main text, a note or a text frame.
    struct Selection {
        Story story;
        qint64 start = 0;
        qint64 end = 0;
    };
    std::optional<Selection> selectionInStory() const;
    bool select(qint64 start, qint64 end, Story story = {});
    // Puts the caret at the start of the header of the page style of the
    // main text's first paragraph, switching the header on; false when
    // there is no such style.
    bool selectPageHeader();

    // A new note of the kind (Footnote or Endnote) at the main-text position.
    bool insertNote(Story::Kind kind, qint64 position);
    // Replaces every note of one kind by a note of the other at the same
    // mark, whose body is the old body (fields and formatting included).
    bool convertNotes(Story::Kind from);
    std::optional<qint64> endnoteCount() const;

    // A table of empty cells, and a text frame holding the text, at the
    // main-text position (a frame as a character, or anchored to the
    // paragraph).
    bool insertTable(qint64 position, qint32 rows, qint32 columns);
    bool insertTextFrame(qint64 position, bool asCharacter, const QString& text);
    // A text frame anchored to the first page, or to the text frame with
    // the 1-based index.
    bool insertTextFrameOnPage(const QString& text);
    bool insertTextFrameInFrame(qint64 frameIndex, const QString& text);
    // A rectangle holding the text at the main-text position, standing as a
    // character or anchored to the paragraph.
    bool insertShape(qint64 position, bool asCharacter, const QString& text);
    std::optional<qint64> textFrameCount() const;

    // Drops what was read of the document; every write calls it.
    void changed() const;

    struct Impl;
    explicit ZRWriterDocument(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};
