/*
 * Keeps a search field whose text mixes plain typed runs with tokens drawn as single objects, and
 * a controller that ties those tokens to publications. The same content lives twice, in the text
 * document and in the token list: setObjectValue writes the list into the document, while a user's
 * edit goes back through documentChanged and tokenizeDocument. m_rendering tells the two
 * directions apart, so the field's own drawing is never read back as an edit. The controller
 * answers the field's questions about styles and strings and tracks one active token. Both sides
 * turn text positions into tokens with tokenLength, which depends on each token's current style.
 */
#include "Quotiva/Sources/ZRSearchTokenField.h"

#include "Quotiva/Sources/ZRActionRouter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A token's place in the text: its index and the offset inside it; -1 when
// the position lies past every token.
struct ZRTokenTextPosition {
    qsizetype token = -1;
    qsizetype inner = 0;
};

// Adds up token lengths until the position falls inside one. The ranges are half open, so a
// boundary belongs to the later token: with plain "abc" followed by a drawn token, position 3
// gives {1, 0}. Position 4, the end of the text, lies in no token and gives -1.
ZRTokenTextPosition tokenTextPositionOf(const QList<std::shared_ptr<ZRQueryToken>>& tokens, qsizetype position)
{
    qsizetype offset = 0;
    for (qsizetype index = 0; index < tokens.size(); ++index) {
        const qsizetype length = ZRSearchTokenField::tokenLength(*tokens.at(index));
        if (offset <= position && position < offset + length)
            return {index, position - offset};
        offset += length;
    }
    return {};
}

// The reverse of the look-up above, for inner offset 0: with plain "abc" followed by a drawn
// token, token 1 starts at 3. The index must not exceed the list's size, as every token before it
// is read.
qsizetype tokenTextOffsetOf(const QList<std::shared_ptr<ZRQueryToken>>& tokens, qsizetype token)
{
    qsizetype offset = 0;
    for (qsizetype index = 0; index < token; ++index)
        offset += ZRSearchTokenField::tokenLength(*tokens.at(index));
    return offset;
}

QString tokenFieldText(const char* english)
{
    return QCoreApplication::translate("Quotiva", english);
}

// The field's named images, drawn here: the caps of a rounded white field
// (the left one with a magnifier), its middle and the cancel button.
QImage searchFieldImage(const QString& name)
{
    const int height = 28;
    const bool cancel = name == QLatin1String("search_cancel");
    const bool middle = name == QLatin1String("search_middle");
    // The middle is one pixel wide because composeBackground stretches it between the caps; the
    // caps are 30 wide, the same as the side margins of the text.
    QImage image(cancel ? QSize(14, 14) : QSize(middle ? 1 : 30, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border(0x9a, 0x9a, 0x9a);
    if (cancel) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xa8, 0xa8, 0xa8));
        painter.drawEllipse(QRectF(0, 0, 14, 14));
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
        return image;
    }
    if (middle) {
        painter.fillRect(QRectF(0, 0.5, 1, height - 1), Qt::white);
        painter.fillRect(QRectF(0, 0, 1, 1), border);
        painter.fillRect(QRectF(0, height - 1, 1, 1), border);
        return image;
    }
    // Whatever name was not matched above ends up here as the right cap; "search_right" itself is
    // never compared.
    const bool left = name == QLatin1String("search_left_all");
    const double radius = (height - 1) * 0.5;
    QPainterPath shape;
    // The shape runs past the image on the side that meets the middle, so only the outer end looks
    // round. With radius 13.5 the left cap spans 0.5 to 43.5 and its far corners begin at 30, just
    // outside the image; the right cap spans -13.5 to 29.5. The half pixels make the one-pixel
    // border fall on whole pixels.
    shape.addRoundedRect(QRectF(left ? 0.5 : -radius, 0.5, 30 + radius - 0.5, height - 1), radius, radius);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(shape);
    if (left) {
        painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(10, 8, 8, 8));
        painter.drawLine(QPointF(17, 15), QPointF(21, 19));
    }
    return image;
}

} // namespace

// --- ZRQueryToken

ZRQueryToken::ZRQueryToken(QString queryString, std::shared_ptr<ZRPublication> selectedPublication)
    : m_queryString(std::move(queryString))
    , m_publication(std::move(selectedPublication))
{
}

std::shared_ptr<ZRQueryToken> ZRQueryToken::tokenWithQueryString(const QString& queryString,
    std::shared_ptr<ZRPublication> selectedPublication)
{
    return std::make_shared<ZRQueryToken>(queryString, std::move(selectedPublication));
}

// The publication is shared, not cloned, and the token style is not passed on. The copy is a
// different object, so look-ups in the field's list, which compare pointers, do not take it for
// the original.
std::shared_ptr<ZRQueryToken> ZRQueryToken::copy() const
{
    return tokenWithQueryString(m_queryString, m_publication);
}

// Names of 14 characters or more are cut to 10 plus three dots, so the result has at most 13
// characters, and a name of exactly 13 stays whole. No publication and an empty last name both
// give the placeholder.
QString ZRQueryToken::displayedNameForPublication(const ZRPublication* publication)
{
    QString name = publication ? publication->firstAuthorLastName() : QString();
    if (name.isEmpty())
        name = tokenFieldText("Anon.");
    if (name.size() >= 14)
        name = name.left(10) + QStringLiteral("...");
    return name;
}

// Without a year there is no trailing space: a null publication gives just the placeholder name.
QString ZRQueryToken::displayedStringForPublication(const ZRPublication* publication)
{
    const QString name = displayedNameForPublication(publication);
    const QString year = publication ? publication->year() : QString();
    return year.isEmpty() ? name : name + QLatin1Char(' ') + year;
}

QString ZRQueryToken::displayedString() const
{
    return displayedStringForPublication(m_publication.get());
}

QString ZRQueryToken::description() const
{
    return QStringLiteral("%1 - query='%2', display='%3'")
        .arg(QString::asprintf("%p", static_cast<const void*>(this)), m_queryString, displayedString());
}

// --- ZRSearchTokenField

ZRSearchTokenField::ZRSearchTokenField(QWidget* parent)
    : ZRTokenTextEdit(parent)
{
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The same insets as adjustedFrameWithFrame; the two must change together, or the click areas
    // no longer match where the text stands.
    setViewportMargins(30, 5, 30, 5);
    setPlaceholderText(tokenFieldText("Search"));
    setControlSize(0);
    // Connected after the set-up calls above, so none of them can reach documentChanged.
    connect(document(), &QTextDocument::contentsChanged, this, &ZRSearchTokenField::documentChanged);
    resize(300, 30);
}

ZRSearchTokenField::~ZRSearchTokenField() = default;

// The text positions a token takes up: a plain token counts its characters, a drawn one is a
// single object in the document. The answer changes with the style, so offsets worked out before a
// restyling do not hold after it.
qsizetype ZRSearchTokenField::tokenLength(const ZRQueryToken& token)
{
    return token.tokenStyle() == ZRTokenStyleNone ? token.queryString().size() : 1;
}

void ZRSearchTokenField::setObjectValue(const QList<std::shared_ptr<ZRQueryToken>>& tokens)
{
    // Clearing and filling the document signals changes; without this flag documentChanged would
    // tokenize half-built text and report an edit nobody made.
    m_rendering = true;
    document()->setDefaultFont(font());
    document()->clear();
    QTextCursor cursor(document());
    for (const auto& token : tokens) {
        unsigned style = ZRTokenStyleDefault;
        // With a delegate the field does not store the style in the token itself; the controller's
        // styleForRepresentedObject does that, and tokenLength reads it later.
        if (m_cellDelegate)
            style = m_cellDelegate->styleForRepresentedObject(this, *token);
        else
            token->setTokenStyle(style);
        if (style == ZRTokenStyleNone) {
            cursor.insertText(
                m_cellDelegate ? m_cellDelegate->editingStringForRepresentedObject(this, *token) : token->queryString(),
                QTextCharFormat());
            continue;
        }
        // Every drawing gives a token a new id. Entries are pruned by token rather than by id, so
        // an older id stays known as long as its token is still in the list.
        const quint64 id = m_nextTokenId++;
        m_drawnTokens.insert(id, token);
        insertToken(cursor, id,
            m_cellDelegate ? m_cellDelegate->displayStringForRepresentedObject(this, *token) : token->displayedString());
    }
    m_tokens = tokens;
    // Only the tokens drawn now can still be found in the text.
    for (auto it = m_drawnTokens.begin(); it != m_drawnTokens.end();)
        it = std::any_of(tokens.begin(), tokens.end(), [&](const auto& token) { return token == it.value(); })
                 ? std::next(it)
                 : m_drawnTokens.erase(it);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    // Text typed next starts plain instead of taking on the format of a token just before the
    // cursor.
    setCurrentCharFormat(QTextCharFormat());
    m_rendering = false;
    update();
}

// Replaces everything with plain text and tokenizes it directly, since documentChanged is held
// off. No controlTextDidChange is emitted, but a non-empty text still goes through the cell
// delegate, which may change its active token.
void ZRSearchTokenField::setStringValue(const QString& text)
{
    m_rendering = true;
    m_drawnTokens.clear();
    setPlainText(text);
    m_rendering = false;
    m_tokens = tokenizeDocument();
}

// Joins neighbouring text pieces into one run and ends the run at each drawn token: pieces "ab",
// "cd", a token, "ef" give three tokens, the first for "abcd". Drawn tokens come back as the very
// objects that were drawn, so their publications and identity survive edits around them.
QList<std::shared_ptr<ZRQueryToken>> ZRSearchTokenField::tokenizeDocument()
{
    QList<std::shared_ptr<ZRQueryToken>> tokens;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        tokens.append(m_cellDelegate ? m_cellDelegate->representedObjectForEditingString(this, run)
                                     : ZRQueryToken::tokenWithQueryString(run, nullptr));
        run.clear();
    };
    for (const Piece& piece : pieces()) {
        if (!piece.isToken()) {
            run.append(piece.text);
            continue;
        }
        flush();
        // An id that is not known adds no token, yet it has already split the text around it into
        // two runs.
        const auto found = m_drawnTokens.constFind(piece.token);
        if (found != m_drawnTokens.constEnd())
            tokens.append(found.value());
    }
    // Text after the last drawn token has no token behind it to end its run.
    flush();
    return tokens;
}

void ZRSearchTokenField::documentChanged()
{
    if (m_rendering)
        return;
    // The list is renewed before the signal, so a listener that asks for the tokens gets those of
    // the new text.
    m_tokens = tokenizeDocument();
    emit controlTextDidChange();
}

bool ZRSearchTokenField::isBeingEdited() const
{
    return hasFocus();
}

bool ZRSearchTokenField::isEmpty() const
{
    return document()->isEmpty();
}

// A selection collapses to its end; a bare cursor moves one character, or stays put at the end of
// the text.
void ZRSearchTokenField::moveRight(QObject*)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        cursor.setPosition(cursor.selectionEnd());
    else
        cursor.movePosition(QTextCursor::NextCharacter);
    setTextCursor(cursor);
}

QRect ZRSearchTokenField::adjustedFrameWithFrame(const QRect& frame)
{
    return {30, 5, frame.width() - 60, frame.height() - 10};
}

QRect ZRSearchTokenField::textFrame() const
{
    return adjustedFrameWithFrame(rect());
}

QRect ZRSearchTokenField::modeSelectorFrame() const
{
    return {0, 0, textFrame().x(), height()};
}

// At a width of 300 the text ends at 270 and the button takes 278 to 292, inside the right margin
// and thus outside the text's viewport.
QRect ZRSearchTokenField::cancelButtonFrame() const
{
    const QRect text = textFrame();
    return {QPoint(text.x() + text.width() + 8, 8), m_cancel.size()};
}

void ZRSearchTokenField::setControlSize(int size)
{
    m_controlSize = size;
    // The system font at 13 pixels, the size the field's images are drawn for.
    QFont systemFont = font();
    systemFont.setPixelSize(13);
    setFont(systemFont);
    document()->setDefaultFont(systemFont);
    m_leftCap = searchFieldImage(QStringLiteral("search_left_all"));
    m_middle = searchFieldImage(QStringLiteral("search_middle"));
    m_rightCap = searchFieldImage(QStringLiteral("search_right"));
    m_cancel = searchFieldImage(QStringLiteral("search_cancel"));
    composeBackground();
}

void ZRSearchTokenField::composeBackground()
{
    // At least one pixel each way, because a painter cannot work on an empty image.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), m_leftCap);
    painter.drawImage(QPoint(width() - m_rightCap.width(), 0), m_rightCap);
    painter.drawImage(QRect(m_leftCap.width(), 0, width() - m_leftCap.width() - m_rightCap.width(), height()), m_middle);
    painter.end();
    m_completeImage = image;
}

void ZRSearchTokenField::resizeEvent(QResizeEvent* event)
{
    ZRTokenTextEdit::resizeEvent(event);
    // The composed image is made for one exact size, so each resize needs a new one.
    composeBackground();
}

bool ZRSearchTokenField::event(QEvent* event)
{
    // The field's own paint (outside the text's viewport): background and
    // cancel button; the text paints itself over it.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.drawImage(rect(), m_completeImage);
        if (!isEmpty())
            painter.drawImage(cancelButtonFrame(), m_cancel);
        return true;
    }
    // The scroll area leaves presses outside its viewport unhandled.
    if (event->type() == QEvent::MouseButtonPress && handleFieldClick(static_cast<QMouseEvent*>(event)))
        return true;
    return ZRTokenTextEdit::event(event);
}

// Shared by event and mousePressEvent, which between them see presses around and on the viewport.
// True means the press is used up and must not go on to the text, where it would move the cursor.
bool ZRSearchTokenField::handleFieldClick(QMouseEvent* event)
{
    // Clicks on the text's viewport arrive in its coordinates, those around it
    // in the field's: the global position tells.
    const QPoint point = mapFromGlobal(event->globalPosition().toPoint());
    if (modeSelectorFrame().contains(point)) {
        selectAll();
        if (m_menu)
            m_menu->popup(mapToGlobal(QPoint(rect().x() + 5, height() + 4)));
        event->accept();
        return true;
    }
    // The same condition as for painting the button: while the field is empty it is neither drawn
    // nor clickable.
    if (!isEmpty() && cancelButtonFrame().contains(point)) {
        reset(this);
        event->accept();
        return true;
    }
    return false;
}

void ZRSearchTokenField::mousePressEvent(QMouseEvent* event)
{
    if (!handleFieldClick(event))
        ZRTokenTextEdit::mousePressEvent(event);
}

void ZRSearchTokenField::keyPressEvent(QKeyEvent* event)
{
    // Caught before the base class would copy by itself, so that the shortcut also goes through
    // copySelection.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    ZRTokenTextEdit::keyPressEvent(event);
}

// Offers the copy to the action router first; the text's own copy is the fallback when that
// returns false.
void ZRSearchTokenField::copySelection()
{
    if (!ZRActionRouter::tryToPerform(QByteArrayLiteral("copyFromTokenField:"), this, this))
        copy();
}

// setObjectValue emits no controlTextDidChange, so the delegate call and the notification are how
// others learn that the field was emptied. The delegate is told first.
void ZRSearchTokenField::reset(QObject*)
{
    setObjectValue({});
    const ZRNotification notification(ZRSearchTokenFieldDidResetNotification, ZRObjectReference::variant(this));
    if (m_delegate)
        m_delegate->searchTokenFieldDidReset(notification);
    ZRNotificationCenter::defaultCenter().post(notification);
}

// --- ZRQueryTokenController

ZRQueryTokenController::ZRQueryTokenController() = default;

ZRQueryTokenController::~ZRQueryTokenController()
{
    disconnect(m_textChange);
}

void ZRQueryTokenController::setTokenField(ZRSearchTokenField* field)
{
    // Setting the same field again must not add a second connection, or each edit would be handled
    // twice.
    if (field == m_field)
        return;
    disconnect(m_textChange);
    m_field = field;
    if (field)
        m_textChange = connect(field, &ZRSearchTokenField::controlTextDidChange, this,
            &ZRQueryTokenController::controlTextDidChange);
}

// More than a getter: the refresh may choose another active token, post the deletion notification
// and set the token's publication.
std::shared_ptr<ZRQueryToken> ZRQueryTokenController::activeToken()
{
    refreshActiveToken();
    return m_activeToken;
}

// Brings the active token in line with the field. If the field has no tokens it is dropped
// silently; if only the active one is gone, the last token takes over and the notification is
// posted: with A, B, C and B active, deleting B makes C active. The empty case has to come first,
// since last() needs a non-empty list.
void ZRQueryTokenController::refreshActiveToken()
{
    if (!m_field)
        return;
    const auto tokens = m_field->objectValue();
    if (m_activeToken && tokens.isEmpty()) {
        m_activeToken = nullptr;
    } else if (m_activeToken && !tokens.contains(m_activeToken)) {
        m_activeToken = tokens.last();
        ZRNotificationCenter::defaultCenter().post(ZRTokenFieldDidDeleteActiveTokenNotification,
            ZRObjectReference::variant(m_field.data()));
    }
    // A token that has just taken over gets the current publication too, replacing the one it had.
    if (m_activeToken)
        m_activeToken->setSelectedPublication(m_publicationForActiveToken);
}

// One entry per token in the field's order, null where a token has no publication, so indexes
// match those of the token list.
QList<std::shared_ptr<ZRPublication>> ZRQueryTokenController::tokenizedPublications()
{
    refreshActiveToken();
    QList<std::shared_ptr<ZRPublication>> publications;
    if (!m_field)
        return publications;
    for (const auto& token : m_field->objectValue())
        publications.append(token->selectedPublication());
    return publications;
}

// Walks the tokens and cuts out the selected part of each. For plain "abc", a drawn token and
// plain "de", the selection 1 to 5 gives "bc", the drawn token's expanded string and "d". A drawn
// token counts only as a whole. A plain token in which the selection covers no characters still
// adds an empty string, as with a bare cursor inside it. Without editing focus the list is empty.
QStringList ZRQueryTokenController::selectedStrings() const
{
    QStringList strings;
    if (!m_field || !m_field->isBeingEdited())
        return strings;
    const QTextCursor cursor = m_field->textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype end = cursor.selectionEnd();
    bool startFound = false;
    bool endFound = false;
    qsizetype offset = 0;
    for (const auto& token : m_field->objectValue()) {
        const qsizetype length = ZRSearchTokenField::tokenLength(*token);
        std::optional<qsizetype> a;
        std::optional<qsizetype> b;
        if (!startFound && offset <= start && start < offset + length) {
            startFound = true;
            a = start - offset;
        } else if (startFound && !endFound) {
            a = 0;
        }
        if (!endFound && offset <= end && end < offset + length) {
            endFound = true;
            b = end - offset;
        } else if (!endFound) {
            // The selection goes on past this token, or ends at the very end of the text, which
            // lies in no token. Once the end is found, b stays unset and later tokens add nothing.
            b = length;
        }
        if (a && b) {
            if (token->tokenStyle() == ZRTokenStyleNone)
                strings.append(token->queryString().mid(*a, std::max<qsizetype>(0, *b - *a)));
            else if (*b > *a)
                strings.append(token->displayedStringExpanded());
        }
        offset += length;
    }
    return strings;
}

// Draws the tokens again, as after a change of style or publication, and restores the selection.
// It is remembered as token and inner offset because lengths may change: a cursor at 4 in plain
// "energy" is {0, 4}; drawn as one object the token has length 1, so the cursor lands at 1, right
// behind it.
void ZRQueryTokenController::refreshTokenFieldDisplay()
{
    refreshActiveToken();
    if (!m_field)
        return;
    const auto tokens = m_field->objectValue();
    const bool editing = m_field->isBeingEdited();
    ZRTokenTextPosition start;
    ZRTokenTextPosition end;
    // Read before the redraw, which moves the cursor to the end and may change the token styles
    // that the lengths depend on.
    if (editing) {
        const QTextCursor cursor = m_field->textCursor();
        start = tokenTextPositionOf(tokens, cursor.selectionStart());
        end = tokenTextPositionOf(tokens, cursor.selectionEnd());
    }
    // Also empties the map of drawn ids; the tokens themselves are held by the local list.
    m_field->setStringValue(QString());
    m_field->setObjectValue(tokens);
    if (!editing)
        return;
    if (start.token >= 0 && end.token >= 0) {
        const qsizetype newStart = tokenTextOffsetOf(tokens, start.token)
                                   + std::min(start.inner, ZRSearchTokenField::tokenLength(*tokens.at(start.token)));
        const qsizetype newEnd = tokenTextOffsetOf(tokens, end.token)
                                 + std::min(end.inner, ZRSearchTokenField::tokenLength(*tokens.at(end.token)));
        if (newEnd >= newStart) {
            QTextCursor cursor = m_field->textCursor();
            cursor.setPosition(int(newStart));
            cursor.setPosition(int(newEnd), QTextCursor::KeepAnchor);
            m_field->setTextCursor(cursor);
            return;
        }
    }
    // Reached when the cursor stood past every token, as at the end of the text. setObjectValue
    // has already put it at the end, so this leaves it there.
    m_field->moveRight(this);
}

void ZRQueryTokenController::selectActiveToken(QObject* sender)
{
    if (!m_field || !m_field->isBeingEdited())
        return;
    const auto tokens = m_field->objectValue();
    // The active token is not refreshed here, so it may have left the field; then the cursor only
    // moves right.
    const qsizetype index = m_activeToken ? tokens.indexOf(m_activeToken) : -1;
    if (index < 0) {
        m_field->moveRight(sender);
        return;
    }
    const qsizetype start = tokenTextOffsetOf(tokens, index);
    QTextCursor cursor = m_field->textCursor();
    cursor.setPosition(int(start));
    cursor.setPosition(int(start + ZRSearchTokenField::tokenLength(*m_activeToken)), QTextCursor::KeepAnchor);
    m_field->setTextCursor(cursor);
}

// Called for each plain run when the field is tokenized. An unchanged run keeps its token object;
// any other text makes a new token and makes that the active one, so typing one more letter
// replaces the token. With several new runs the last one ends up active.
std::shared_ptr<ZRQueryToken> ZRQueryTokenController::representedObjectForEditingString(ZRSearchTokenField*,
    const QString& editingString)
{
    if (m_activeToken && m_activeToken->queryString() == editingString && m_activeToken->tokenStyle() == ZRTokenStyleNone) {
        m_activeToken->setSelectedPublication(m_publicationForActiveToken);
        return m_activeToken;
    }
    m_activeToken = ZRQueryToken::tokenWithQueryString(editingString, m_publicationForActiveToken);
    return m_activeToken;
}

QString ZRQueryTokenController::displayStringForRepresentedObject(ZRSearchTokenField*, const ZRQueryToken& token)
{
    return token.displayedString();
}

// tokenLength counts the characters of the query string, so the text put into the document must be
// this same string, or the offsets drift.
QString ZRQueryTokenController::editingStringForRepresentedObject(ZRSearchTokenField*, const ZRQueryToken& token)
{
    return token.queryString();
}

// Only the active token can be something other than rounded. It is recognised by address, so an
// equal token does not count. Writing the style into the token is part of the job, as tokenLength
// and selectedStrings read it from there.
unsigned ZRQueryTokenController::styleForRepresentedObject(ZRSearchTokenField*, ZRQueryToken& token)
{
    const unsigned style = &token == m_activeToken.get() ? m_styleForActiveToken : unsigned(ZRTokenStyleRounded);
    token.setTokenStyle(style);
    return style;
}
