/*
 * Holds the search query as an editable row of boxed tokens and plain typed runs, and answers the
 * fixed script strings that the search field sends. A box carries only an id; its [type, content]
 * pair lies in a table under that id, while typed runs are put through the tokenizer again at each
 * read. Changes by the user and by scripts go through the same few editing helpers, and a flag
 * marks the page's own edits so that they are not taken for typing. Events leave as addresses
 * handed to the navigation policy. The accessibility classes at the top read the same list of
 * pairs and keep no copy of it.
 */
#include "ZRFoundation/controls/search/ZRNativeTokenPage.h"

#include "ZRFoundation/search/query/ZRQueryParser.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPointer>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>

namespace {

// Screen readers read the page as an editable text whose value is the query
// and whose children are its tokens, each a text: the object characters
// alone would read as nothing.
class ZRTokenPageAccessible : public QAccessibleWidget {
public:
    explicit ZRTokenPageAccessible(ZRNativeTokenPage* page)
        : QAccessibleWidget(page, QAccessible::EditableText)
    {
    }
    ZRNativeTokenPage* page() const { return static_cast<ZRNativeTokenPage*>(widget()); }
    QString text(QAccessible::Text kind) const override
    {
        // The value is rebuilt from the current pairs at each call, so it covers text still being
        // typed. A pair of TI and cancer reads as "TI:cancer".
        if (kind == QAccessible::Value)
            return zr::search_tokens::queryForPairs(page()->tokenPairs());
        return QAccessibleWidget::text(kind);
    }
    ~ZRTokenPageAccessible() override;
    int childCount() const override { return int(page()->tokenPairs().size()); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    // One interface per place, made when first asked for, kept (and read
    // afresh) while the page lives.
    mutable QList<QAccessible::Id> m_tokens;
};

// One token as a screen reader reads it.
class ZRTokenAccessible : public QAccessibleInterface {
public:
    ZRTokenAccessible(ZRNativeTokenPage* page, int index)
        : m_page(page)
        , m_index(index)
    {
    }
    // An interface outlives its token: with three places registered and two tokens left, index 2
    // is invalid, and it becomes valid again once a third token is there.
    bool isValid() const override { return m_page && m_index < m_page->tokenPairs().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_page ? m_page->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_page.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || (kind != QAccessible::Name && kind != QAccessible::Value))
            return {};
        return ZRNativeTokenPage::displayTextForPair(m_page->tokenPairs().at(m_index));
    }
    void setText(QAccessible::Text, const QString&) override {}
    // A token has no rectangle of its own here and answers with that of the whole page, in screen
    // coordinates.
    QRect rect() const override { return m_page ? QRect(m_page->mapToGlobal(QPoint()), m_page->size()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }
    int index() const { return m_index; }

private:
    QPointer<ZRNativeTokenPage> m_page;
    int m_index;
};

QAccessibleInterface* ZRTokenPageAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Fills the list up to the place asked for, so that an entry's position equals its token's
    // index. Asking first for child 2 registers 0, 1 and 2.
    while (m_tokens.size() <= index)
        m_tokens.append(QAccessible::registerAccessibleInterface(new ZRTokenAccessible(page(), int(m_tokens.size()))));
    return QAccessible::accessibleInterface(m_tokens.at(index));
}

ZRTokenPageAccessible::~ZRTokenPageAccessible()
{
    // The tokens return no QObject from object(), so Qt has no object whose end would release
    // them. The page's interface has to delete them by id.
    for (const QAccessible::Id id : std::as_const(m_tokens))
        QAccessible::deleteAccessibleInterface(id);
}

int ZRTokenPageAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* token = dynamic_cast<const ZRTokenAccessible*>(child);
    return token ? token->index() : -1;
}

QAccessibleInterface* tokenPageAccessibleFactory(const QString& className, QObject* object)
{
    // Qt offers the factory class names of many objects. Returning null leaves the others to Qt's
    // own interfaces, and the widget test comes before the cast.
    if (className == QLatin1String("ZRNativeTokenPage") && object && object->isWidgetType())
        return new ZRTokenPageAccessible(static_cast<ZRNativeTokenPage*>(object));
    return nullptr;
}

const QString pageEventPrefix = QStringLiteral("tokenfieldaction://");

// The text between a script's opening and closing, or a null string when the
// script is not that call.
QString scriptArgument(const QString& script, QLatin1String opening, QLatin1String closing)
{
    // The size test keeps the length given to mid() from going negative. An empty argument gives
    // an empty but not null string, so it still counts as that call and is refused later, when it
    // is read as JSON.
    if (!script.startsWith(opening) || !script.endsWith(closing) || script.size() < opening.size() + closing.size())
        return {};
    return script.mid(opening.size(), script.size() - opening.size() - closing.size());
}

QList<ZRSearchTokenPair> pairsOfTypedText(const QString& text)
{
    return zr::search_tokens::pairsForTokens(ZRQueryParser().tokenizeQueryString(text));
}

} // namespace

ZRNativeTokenPage::ZRNativeTokenPage(QWidget* parent)
    : ZRTokenTextEdit(parent)
{
    // Accessibility factories serve the whole process, so only the first page made installs this
    // one.
    static const bool installed = [] {
        QAccessible::installFactory(tokenPageAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("query"));
    setAccessibleName(tr("Search query"));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    document()->setDefaultFont(font);
    // Connected last, so that the font set on the document above cannot count as a change by the
    // user.
    connect(document(), &QTextDocument::contentsChanged, this, &ZRNativeTokenPage::userChangedText);
}

void ZRNativeTokenPage::load()
{
    // Queued, so didLoad arrives after load() has returned to its caller, from the event loop. The
    // call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(this, [this] { report(QStringLiteral("didLoad")); }, Qt::QueuedConnection);
}

void ZRNativeTokenPage::report(const QString& event)
{
    // Without a policy the event is lost; nothing is kept for later. The policy runs synchronously
    // and may call back into the page, so callers report only when their own edit is complete.
    if (m_policy)
        m_policy(pageEventPrefix + event);
}

QString ZRNativeTokenPage::displayTextForPair(const ZRSearchTokenPair& pair)
{
    if (pair.size() < 2)
        return {};
    // Operators, brackets and terms for all fields show their content alone; others show their
    // type too, as TI and cancer give "TI:cancer".
    if (pair.at(0) == zr::search_tokens::operatorType || pair.at(0) == zr::search_tokens::allFieldsType)
        return pair.at(1);
    return pair.at(0) + QLatin1Char(':') + pair.at(1);
}

quint64 ZRNativeTokenPage::storePair(const ZRSearchTokenPair& pair)
{
    // Ids are never reused, not even after the table is emptied, so an id names one pair for the
    // life of the page. The table may hold pairs whose box is gone; what the document shows
    // decides which are read.
    const quint64 id = m_nextId++;
    m_pairs.insert(id, pair);
    return id;
}

QList<ZRSearchTokenPair> ZRNativeTokenPage::tokenPairs() const
{
    QList<ZRSearchTokenPair> pairs;
    for (const Piece& piece : pieces()) {
        if (piece.isToken()) {
            // A box whose id is not in the table is left out instead of giving an empty pair.
            const auto found = m_pairs.constFind(piece.token);
            if (found != m_pairs.constEnd())
                pairs.append(found.value());
        } else {
            // One typed run can give several pairs. The document itself is not altered by reading
            // it.
            pairs.append(pairsOfTypedText(piece.text));
        }
    }
    return pairs;
}

void ZRNativeTokenPage::replaceWithPairs(const QList<ZRSearchTokenPair>& pairs)
{
    // Clearing and each insertion signal a change. Without the flag every step would be taken for
    // typing and reported while the row is half built. No didChangeQuery is sent from here at all.
    m_programmatic = true;
    clear();
    // The table is emptied before the new pairs are stored, so the list passed in must not refer
    // into it; commitTypedText() passes a fresh one.
    m_pairs.clear();
    QTextCursor cursor(document());
    for (const ZRSearchTokenPair& pair : pairs) {
        if (pair.size() >= 2)
            insertToken(cursor, storePair(pair), displayTextForPair(pair));
    }
    setTextCursor(cursor);
    // Text typed next must not take on the format of the last box.
    setCurrentCharFormat(QTextCharFormat());
    m_programmatic = false;
}

void ZRNativeTokenPage::commitTypedText()
{
    const QList<Piece> all = pieces();
    // With boxes only, nothing is rebuilt, and the ids and the cursor stay as they are. Otherwise
    // the whole row is made anew and the cursor ends up behind the last token.
    const bool typed = std::any_of(all.cbegin(), all.cend(), [](const Piece& piece) { return !piece.isToken(); });
    if (typed)
        replaceWithPairs(tokenPairs());
}

void ZRNativeTokenPage::commitFinishedTokens()
{
    const QList<Piece> all = pieces();
    const QList<int> starts = pieceStarts();
    const int position = textCursor().position();
    for (qsizetype index = 0; index < all.size(); ++index) {
        const Piece& piece = all.at(index);
        const int end = starts.at(index) + int(piece.text.size());
        // Only the typed run that ends at the cursor with a blank is considered, so editing in the
        // middle of a run boxes nothing.
        if (piece.isToken() || end != position || !piece.text.endsWith(QLatin1Char(' ')))
            continue;
        const QStringList tokens = ZRQueryParser().tokenizeQueryString(piece.text);
        // The last token may still be continued by the next word, so a single token stays as text.
        // If the tokenizer gives smith and OR, smith is boxed and "OR " stays typed.
        if (tokens.size() < 2)
            return;
        m_programmatic = true;
        QTextCursor cursor(document());
        cursor.setPosition(starts.at(index));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        for (qsizetype token = 0; token + 1 < tokens.size(); ++token) {
            const ZRSearchTokenPair pair = zr::search_tokens::pairForToken(tokens.at(token));
            insertToken(cursor, storePair(pair), displayTextForPair(pair));
        }
        // The last token is written back with one blank and a plain format, and the cursor is put
        // behind it, so typing goes on where it was.
        cursor.insertText(tokens.last() + QLatin1Char(' '), QTextCharFormat());
        setTextCursor(cursor);
        m_programmatic = false;
        // The lists of pieces and starts describe the document before the edit, so the loop must
        // not go on with them.
        return;
    }
}

void ZRNativeTokenPage::userChangedText()
{
    // Any code that edits the document under the flag has to report the change itself if the field
    // is to hear of it.
    if (m_programmatic)
        return;
    commitFinishedTokens();
    report(QStringLiteral("didChangeQuery"));
}

QString ZRNativeTokenPage::addTokenAtCursor(const ZRSearchTokenPair& pair)
{
    if (pair.size() < 2)
        return QStringLiteral("no token");
    m_programmatic = true;
    QTextCursor cursor = textCursor();
    insertToken(cursor, storePair(pair), displayTextForPair(pair));
    setTextCursor(cursor);
    m_programmatic = false;
    // One report stands for the signals held back above, sent after the flag is cleared so that
    // edits made in answer to it are seen as changes.
    report(QStringLiteral("didChangeQuery"));
    return displayTextForPair(pair);
}

QString ZRNativeTokenPage::changeCurrentTokenToType(const QString& type)
{
    // Typed terms have to be boxes before their type can change. This may move the cursor, so
    // pieces and position are read only afterwards.
    commitTypedText();
    const QList<Piece> all = pieces();
    const QList<int> starts = pieceStarts();
    // With boxes at 0, 1 and 2 and the cursor at 2, the box at 1 is tried first, then the one at
    // 2.
    const int position = textCursor().position();
    // The token just before the cursor, else the one after it.
    for (const int wanted : {position - 1, position}) {
        for (qsizetype index = 0; index < all.size(); ++index) {
            if (starts.at(index) != wanted || !all.at(index).isToken())
                continue;
            ZRSearchTokenPair pair = m_pairs.value(all.at(index).token);
            // Operators and brackets have no field to change. Meeting one ends the search, so the
            // token on the other side of the cursor is not tried.
            if (pair.size() < 2 || pair.at(0) == zr::search_tokens::operatorType)
                return QStringLiteral("no term at the cursor");
            pair[0] = type.isEmpty() ? zr::search_tokens::allFieldsType : type;
            m_programmatic = true;
            QTextCursor cursor(document());
            cursor.setPosition(wanted);
            // A box takes up exactly one position in the document, however long its text is.
            cursor.setPosition(wanted + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // The changed pair gets a new id and a new box; the old entry can go because the pair
            // was copied out of the table.
            insertToken(cursor, storePair(pair), displayTextForPair(pair));
            m_pairs.remove(all.at(index).token);
            m_programmatic = false;
            report(QStringLiteral("didChangeQuery"));
            return pair.at(0);
        }
    }
    return QStringLiteral("no term at the cursor");
}

QString ZRNativeTokenPage::evaluateScript(const QString& script)
{
    // Scripts are compared as text, not interpreted: this call is known only without a closing
    // semicolon, the next ones only with it. If the argument cannot be read, the present tokens
    // stay.
    if (const QString argument = scriptArgument(script, QLatin1String("replaceFieldWithArray("), QLatin1String(")"));
        !argument.isNull()) {
        bool ok = false;
        const QList<ZRSearchTokenPair> pairs = zr::search_tokens::pairsFromJSON(argument, &ok);
        if (ok)
            replaceWithPairs(pairs);
        return {};
    }
    if (script == QLatin1String("queryJSON();"))
        return zr::search_tokens::jsonForPairs(tokenPairs());
    if (const QString argument = scriptArgument(script, QLatin1String("addTokenAtCursor("), QLatin1String(");"));
        !argument.isNull()) {
        bool ok = false;
        // The argument is one pair, so brackets around it make the list the reader expects:
        // ["TI","cancer"] becomes [["TI","cancer"]]. A second argument would give two pairs and is
        // refused.
        const QList<ZRSearchTokenPair> pairs = zr::search_tokens::pairsFromJSON(QLatin1Char('[') + argument + QLatin1Char(']'), &ok);
        return ok && pairs.size() == 1 ? addTokenAtCursor(pairs.first()) : QStringLiteral("no token");
    }
    if (const QString argument = scriptArgument(script, QLatin1String("changeCurrentTokenToType("), QLatin1String(");"));
        !argument.isNull()) {
        // One JSON string: read as the one item of a one-item pair.
        bool ok = false;
        const QList<ZRSearchTokenPair> read
            = zr::search_tokens::pairsFromJSON(QStringLiteral("[[") + argument + QStringLiteral("]]"), &ok);
        // The reader turns numbers, true and null into empty strings, and an empty type means all
        // fields. The test for a leading quote keeps such values from changing the token.
        if (!ok || read.size() != 1 || read.first().size() != 1 || !argument.trimmed().startsWith(QLatin1Char('"')))
            return QStringLiteral("no type");
        return changeCurrentTokenToType(read.first().first());
    }
    if (script == QLatin1String("stopEditing()")) {
        // Committed here because clearFocus() brings a focus-out event only if the editor has the
        // focus. If it does, that event finds nothing left to commit and reports didEndEditing.
        commitTypedText();
        clearFocus();
        return {};
    }
    if (script == QLatin1String("document.getElementById('query').focus()")) {
        setFocus(Qt::OtherFocusReason);
        return {};
    }
    return {}; // "document.body.style.overflow='hidden';": the editor never scrolls vertically
}

QRect ZRNativeTokenPage::scrollRectToVisible(const QRect& rect)
{
    QScrollBar* bar = horizontalScrollBar();
    const int width = viewport()->width();
    int value = bar->value();
    // Scrolls no further than needed. With a width of 100 and the bar at 0, a rectangle from 120
    // to 139 gives 139 - 100 + 1 = 40, so 40 to 139 is shown.
    if (rect.left() < value)
        value = rect.left();
    else if (rect.right() >= value + width)
        value = rect.right() - width + 1;
    bar->setValue(value);
    // The bar limits the value to its range, so the answer is read back from it.
    return {bar->value(), 0, width, viewport()->height()};
}

void ZRNativeTokenPage::reportTokenAtCursor(const QString& event)
{
    const QList<Piece> all = pieces();
    const QList<int> starts = pieceStarts();
    const int position = textCursor().position();
    // Stands when no piece lies before the cursor, as at position 0: an empty term for all fields,
    // placed at the cursor.
    ZRSearchTokenPair pair{zr::search_tokens::allFieldsType, QString()};
    int tokenStart = position;
    for (qsizetype index = 0; index < all.size(); ++index) {
        const Piece& piece = all.at(index);
        const int start = starts.at(index);
        const int length = piece.isToken() ? 1 : int(piece.text.size());
        // A piece counts when the cursor is inside it or right behind it. For a box at 3 that is
        // position 4; at position 3 the piece before it is meant.
        if (position <= start || position > start + length)
            continue;
        tokenStart = start;
        if (piece.isToken()) {
            pair = m_pairs.value(piece.token, pair);
        } else {
            // Only the text up to the cursor is read, so the last token found is the one being
            // typed, whatever follows it in the run.
            const QList<ZRSearchTokenPair> typed = pairsOfTypedText(piece.text.left(position - start));
            if (!typed.isEmpty())
                pair = typed.last();
        }
        break;
    }
    QTextCursor start = textCursor();
    start.setPosition(tokenStart);
    // cursorRect() is relative to the visible part; adding the scroll gives places in the whole
    // row, the coordinates scrollRectToVisible() works in.
    const int scroll = horizontalScrollBar()->value();
    const QString content = QString::fromUtf8(QUrl::toPercentEncoding(pair.value(1)));
    report(QStringLiteral("tokenAtCursor/%1/%2/%3/%4/%5")
               .arg(event, QString::fromUtf8(QUrl::toPercentEncoding(pair.value(0))), content)
               .arg(cursorRect().x() + scroll)
               .arg(cursorRect(start).x() + scroll));
}

void ZRNativeTokenPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Committed before the report, so whoever reads the query in answer finds finished tokens.
        // The base class never sees the key, so no line break enters the row.
        commitTypedText();
        report(QStringLiteral("shouldReturn"));
        event->accept();
        return;
    }
    // The base class goes first: the text and cursor are then up to date, and a didChangeQuery
    // from this key comes before its tokenAtCursor.
    ZRTokenTextEdit::keyPressEvent(event);
    reportTokenAtCursor(QStringLiteral("keyup"));
}

void ZRNativeTokenPage::mouseReleaseEvent(QMouseEvent* event)
{
    ZRTokenTextEdit::mouseReleaseEvent(event);
    reportTokenAtCursor(QStringLiteral("mouseup"));
}

void ZRNativeTokenPage::focusInEvent(QFocusEvent* event)
{
    ZRTokenTextEdit::focusInEvent(event);
    report(QStringLiteral("didBeginEditing"));
}

void ZRNativeTokenPage::focusOutEvent(QFocusEvent* event)
{
    ZRTokenTextEdit::focusOutEvent(event);
    // The last typed text is boxed before the end of editing is reported. The rebuild sends no
    // didChangeQuery of its own.
    commitTypedText();
    report(QStringLiteral("didEndEditing"));
}
