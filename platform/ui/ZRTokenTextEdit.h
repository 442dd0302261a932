#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>
#include <QTextObjectInterface>

// Draws a token's object-replacement character as a rounded box naming it.
class ZRTokenObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The token's id (a quint64 the editor's owner hands out) and the text in
    // its box, both kept in the character's format.
    static constexpr int idProperty = QTextFormat::UserProperty + 1;
    static constexpr int textProperty = QTextFormat::UserProperty + 2;
    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
        const QTextFormat& format) override;
};

// A one-line editor of tokens: each finished token is one object-replacement
// character (U+FFFC) drawn by a ZRTokenObjectHandler, the token being typed is
// plain text. Subclasses decide what a token stands for; the editor only
// knows each one's id and the text in its box.
class ZRTokenTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int tokenObjectType = QTextFormat::UserObject + 14;

    // A run of the text: a token (its id, non-zero) or plain text.
    struct Piece {
        quint64 token = 0;
        QString text;
        bool isToken() const { return token != 0; }
        bool operator==(const Piece&) const = default;
    };

    explicit ZRTokenTextEdit(QWidget* parent = nullptr);

    // Inserts a rounded token at the cursor.
    static void insertToken(QTextCursor& cursor, quint64 id, const QString& text);
    // The text as tokens and plain runs, in order; a character U+FFFC that is
    // no token (none can be typed or pasted) is dropped.
    QList<Piece> pieces() const;
    // The position in the text at which each piece starts.
    QList<int> pieceStarts() const;

protected:
    // Return and Enter are ignored (the window's), every other key edits.
    void keyPressEvent(QKeyEvent* event) override;
    // Pasted text arrives as one line of plain text, without object characters.
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    ZRTokenObjectHandler* m_tokenHandler;
};
