/*
 * Keeps the cite tags of an editable note marked as links and completes keys from a delegate's
 * publications. The document reports where a change fell, then the text change starts a marking
 * pass and, unless text was deleted or written by completion, a search on a pool thread. The
 * answer returns to the main thread and opens the list; browsing or choosing a row writes a tag
 * over the stored completion range, and closing the list without a choice puts the typed word
 * back. The flags for marking, completing and deleting keep the view's own edits from starting
 * this round again. Keys, pastes and drops are put to the delegate before they reach the base
 * class.
 */
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>

namespace {

// Holds the publication by shared pointer, so it stays alive as long as a worker's answer or the
// open list refers to it.
class PublicationSuggestion : public ZRCiteKeySuggestion {
public:
    explicit PublicationSuggestion(std::shared_ptr<ZRPublication> publication)
        : m_publication(std::move(publication))
    {
    }
    QString title() const override { return m_publication->title(); }
    QString autoCitekey() const override { return m_publication->autoCitekey(); }
    QString forcedCitekey() override { return m_publication->forcedCitekey(); }

private:
    std::shared_ptr<ZRPublication> m_publication;
};

// A link as the document holds it: where, and to what address.
struct MarkedLink {
    // Positions count UTF-16 units over the whole document, with one for each block break, so they
    // match indices into the plain text. The end is exclusive.
    qsizetype start = 0;
    qsizetype end = 0;
    QString href;
    // The marking pass compares whole lists with this to decide whether the document needs an edit
    // at all.
    bool operator==(const MarkedLink&) const = default;
};

// The links of the document, adjacent pieces of one address joined.
QList<MarkedLink> linksOfDocument(const QTextDocument& document)
{
    QList<MarkedLink> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Either sign of a link is enough, so a piece that kept only the address is still
            // found and can be cleared.
            if (!format.isAnchor() && !format.hasProperty(QTextFormat::AnchorHref))
                continue;
            const qsizetype start = fragment.position();
            const qsizetype end = start + fragment.length();
            // Formatting can split one link into several fragments: pieces 5 to 8 and 8 to 11 with
            // one address become 5 to 11. Links in neighbouring blocks stay apart, since the block
            // break lies between them.
            if (!links.isEmpty() && links.last().end == start && links.last().href == format.anchorHref())
                links.last().end = end;
            else
                links.append({start, end, format.anchorHref()});
        }
    }
    return links;
}

// The tag text without its braces, trimmed. Without a backslash there is no
// TeX command to remove, and the full clean-up (a series of patterns) would
// give the same text at many times the cost of a note's worth of tags.
QString linkedKeys(const QString& tag)
{
    if (tag.contains(QLatin1Char('\\')))
        return zr::import::stringByRemovingCurlyBraces(tag);
    // Braces go wherever they stand, but inner commas and spaces stay: "{key1, key2}" gives "key1,
    // key2".
    QString keys = tag;
    keys.remove(QLatin1Char('{'));
    keys.remove(QLatin1Char('}'));
    return keys.trimmed();
}

// Braces, colons, hyphens and spaces end a word. That is why rangeForUserCompletion looks at the
// characters before the word to find the start of a tag.
bool isCompletionWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

} // namespace

std::shared_ptr<ZRCiteKeySuggestion> ZRCiteKeySuggestion::forPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // A null publication gives a null suggestion, which completeWithSuggestions leaves out.
    return publication ? std::make_shared<PublicationSuggestion>(publication) : nullptr;
}

ZRCiteKeySuggestionList ZRCiteKeyTextViewDelegate::textViewPublicationsMatchingPartialWord(
    const ZRCiteKeyTextView*, const QString&)
{
    return {};
}

bool ZRCiteKeyTextViewDelegate::textViewShouldChangeTextInRange(ZRCiteKeyTextView*, qsizetype, qsizetype, const QString&)
{
    // A delegate that does not override this lets every change through.
    return true;
}

bool ZRCiteKeyTextViewDelegate::textViewClickedOnLink(ZRCiteKeyTextView*, const QString&, qsizetype)
{
    return false;
}

// The completer, its model and the view live together through Qt parentage. The connections pass
// the completion range by value, so insertCompletion can replace the member while it works on the
// old range.
ZRCiteKeyTextView::ZRCiteKeyTextView(QWidget* parent)
    : QTextEdit(parent)
    , m_completer(new QCompleter(this))
    , m_completionModel(new QStringListModel(this))
{
    setAccessibleName(tr("Note"));
    // Pasted formatting is dropped, so foreign links do not come in with rich text.
    setAcceptRichText(false);
    m_completer->setModel(m_completionModel);
    m_completer->setWidget(this);
    // The delegate has already done the matching, and rows show titles that need not begin with
    // the typed word, so the completer must not filter again.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The hiding of the list is the one event that ends a completion, whether by choice or by
    // cancelling; eventFilter waits for it.
    m_completer->popup()->installEventFilter(this);
    m_completer->popup()->setAccessibleName(tr("Cite-key completions"));
    connect(m_completer, qOverload<const QString&>(&QCompleter::highlighted), this,
        [this](const QString& completion) { insertCompletion(completion, m_completionRange, false); });
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& completion) {
        // Set before the key is written, so that the queued endCompletionList does not put the
        // typed word back over the chosen key.
        m_chosen = true;
        insertCompletion(completion, m_completionRange, true);
    });
    connect(this, &QTextEdit::textChanged, this, &ZRCiteKeyTextView::didChangeText);
    // The document sends this before the text change signal, so the place of the change is known
    // when didChangeText starts its pass.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        // The marking pass changes formats and so raises this signal too; counting that as a
        // change would spoil the recorded places.
        if (m_marking)
            return;
        // Equal counts, as for a change of format, say nothing about deleting and leave the flag
        // alone. Backspace reports 1 removed and 0 added and sets it; typing a letter reports 0
        // and 1 and clears it.
        if (removed != added)
            m_deleting = added == 0;
        // A second change before a pass: the places of the first have moved.
        if (m_changePending)
            m_changeUnknown = true;
        m_changePending = true;
        // The start and end are places in the new text, while the removed count belongs to the
        // old: 3 characters at 10 replaced by 5 give start 10, end 15, removed 3.
        m_changeStart = position;
        m_changeEnd = qsizetype(position) + added;
        m_changeRemoved = removed;
    });
}

ZRCiteKeyTextView::~ZRCiteKeyTextView()
{
    // The completer is a child and is destroyed only after this body has run, so the filter is
    // taken off first; a late hide event must not reach a half-destroyed view.
    m_completer->popup()->removeEventFilter(this);
}

void ZRCiteKeyTextView::setString(const QString& text)
{
    setPlainText(text);
    // didChangeText returns early for a text equal to the last one it saw, so the pass is also
    // asked for here.
    markupCiteKeys();
}

void ZRCiteKeyTextView::markupCiteKeys()
{
    markupCiteKeysOfText(toPlainText());
}

// Works out the links present and the links wanted, and edits the document only where the two
// lists differ. The text must be the document's current one, because tag positions found in it are
// used directly as cursor positions.
void ZRCiteKeyTextView::markupCiteKeysOfText(const QString& text)
{
    if (m_marking)
        return;
    // The format edits below signal changes of their own; while this is set, both change handlers
    // and a nested pass return at once.
    m_marking = true;
    const ZRCitekeyFormatter& formatter = ZRCitekeyFormatter::formatterWithCitekeyFormat(0);
    // A group is read from its tag's text alone, so the address of a tag text
    // seen before is known; the cache is emptied before it grows large.
    if (m_linkOfTag.size() > 4096)
        m_linkOfTag.clear();
    // The document's marks move with its text: those of the last pass, moved
    // by the one change since, unless the change touches one (text typed
    // beside a tag may take its mark) or its places are unknown: then the
    // document is read.
    QList<MarkedLink> present;
    // Starts out true: before the first pass no marks are stored.
    bool readDocument = m_changeUnknown || !m_marksKnown;
    if (!readDocument) {
        // One letter typed at 10 gives a delta of 1: a mark at 2 to 9 stays, one at 20 to 26 moves
        // to 21 to 27, and one ending at 10 touches the change, so the document is read instead.
        const qsizetype delta = m_changePending ? (m_changeEnd - m_changeStart) - m_changeRemoved : 0;
        const qsizetype oldChangeEnd = m_changeStart + m_changeRemoved;
        present.reserve(m_marks.size());
        for (const Mark& mark : std::as_const(m_marks)) {
            if (!m_changePending || mark.end < m_changeStart)
                present.append({mark.start, mark.end, mark.href});
            else if (mark.start > oldChangeEnd)
                present.append({mark.start + delta, mark.end + delta, mark.href});
            else {
                readDocument = true;
                break;
            }
        }
    }
    // Replaces the list outright, so marks already moved before the loop gave up do no harm.
    if (readDocument)
        present = linksOfDocument(*document());
    // A tag the change did not touch (nor border), marked at its very place,
    // has its address already.
    const bool reuse = !m_changeUnknown;
    // With no change pending, the place is set past the end of the text, so every tag counts as
    // untouched. These values must be taken before the flags are reset below.
    const qsizetype changeStart = m_changePending ? m_changeStart : text.size() + 1;
    const qsizetype changeEnd = m_changePending ? m_changeEnd : text.size() + 1;
    m_changePending = false;
    m_changeUnknown = false;
    qsizetype next = 0; // the first present mark not before the tag
    QList<MarkedLink> wanted;
    for (const ZRCiteGroup& group : formatter.citeGroupsForString(text)) {
        const ZRCiteRange range = group.tagRange();
        // Checked while still unsigned, before the positions are narrowed to signed values. A
        // group without a place in this text gets no mark.
        if (range.isNotFound() || range.end() > quint64(text.size()))
            continue;
        const qsizetype start = qsizetype(range.location);
        const qsizetype end = qsizetype(range.end());
        // The index only moves forward, which suits tags in text order; a tag whose mark was
        // already passed merely has its address looked up again.
        while (next < present.size() && present.at(next).start < start)
            ++next;
        // Bordering counts as touched: after a change from 10 to 11, a tag ending at 9 keeps its
        // address, while one starting at 11 goes through the lookup below.
        if (reuse && (end < changeStart || start > changeEnd) && next < present.size()
            && present.at(next).start == start && present.at(next).end == end) {
            wanted.append(present.at(next));
            continue;
        }
        const QString tag = text.mid(start, end - start);
        auto known = m_linkOfTag.constFind(tag);
        if (known == m_linkOfTag.constEnd())
            known = m_linkOfTag.insert(tag, linkFormat.arg(linkedKeys(formatter.formattedCitekeyWithCiteGroup(group))));
        wanted.append({start, end, known.value()});
    }
    // The same marks as before change nothing, so that neither the undo
    // history nor the document's change signals see a pass that did nothing.
    if (present != wanted) {
        const QTextCursor selection = textCursor();
        QTextCursor edit(document());
        // Joins the marking to the edit that caused it, so one undo takes back the typing and its
        // links together.
        edit.joinPreviousEditBlock();
        // All old marks are cleared before any new one is set; the other order would wipe new
        // links that overlap old ones.
        for (const MarkedLink& link : present) {
            edit.setPosition(int(link.start));
            edit.setPosition(int(link.end), QTextCursor::KeepAnchor);
            // Merging a format cannot remove a property, so the existing format is copied,
            // stripped of the link's properties and set whole.
            QTextCharFormat plain = edit.charFormat();
            plain.setAnchor(false);
            plain.clearProperty(QTextFormat::AnchorHref);
            plain.clearProperty(QTextFormat::AnchorName);
            plain.clearForeground();
            plain.setFontUnderline(false);
            edit.setCharFormat(plain);
        }
        for (const MarkedLink& link : wanted) {
            edit.setPosition(int(link.start));
            edit.setPosition(int(link.end), QTextCursor::KeepAnchor);
            QTextCharFormat marked;
            marked.setAnchor(true);
            marked.setAnchorHref(link.href);
            marked.setForeground(palette().link());
            marked.setFontUnderline(true);
            // Merging changes just the link properties and leaves the rest of the text's format as
            // it is.
            edit.mergeCharFormat(marked);
        }
        edit.endEditBlock();
        setTextCursor(selection);
    }
    // The document now holds exactly the wanted marks.
    m_marks.clear();
    m_marks.reserve(wanted.size());
    for (const MarkedLink& link : std::as_const(wanted))
        m_marks.append({link.start, link.end, link.href});
    m_marksKnown = true;
    m_marking = false;
}

// Runs on every text change: marks the tags first, then looks for completions of the word at the
// cursor.
void ZRCiteKeyTextView::didChangeText()
{
    if (m_marking)
        return;
    const QString text = toPlainText();
    if (text == m_lastText)
        return; // a change of formatting alone
    m_lastText = text;
    markupCiteKeysOfText(text);
    // Text written by the completion itself must not start a new search, and deleting should not
    // bring the list up.
    if (m_completing || m_deleting)
        return;
    if (m_completer->popup()->isVisible()) {
        // Typing on with the list open: the list now replaces the new word.
        m_completionRange = rangeForUserCompletion();
        // The word is renewed along with the range, so that cancelling restores what was typed
        // last and not the word the list was opened for.
        m_originalWord = currentWord();
    }
    const std::shared_ptr<ZRCiteKeyTextViewDelegate> delegate = m_delegate.lock();
    if (!delegate || !delegate->answersPublicationsMatchingPartialWord())
        return;
    const QString word = currentWord();
    // Null means there is nothing before the cursor to complete.
    if (word.isNull())
        return;
    const QPointer<ZRCiteKeyTextView> self(this);
    // The worker gets this bare pointer only to name the view. The guarded pointer is followed
    // only back on the main thread, as the view may be destroyed during the search.
    const ZRCiteKeyTextView* identity = this;
    emit searchStarted(word);
    // The captured shared pointer keeps the delegate alive until its search is done.
    QThreadPool::globalInstance()->start([delegate, self, identity, word] {
        const ZRCiteKeySuggestionList found = delegate->textViewPublicationsMatchingPartialWord(identity, word);
        // Posted to the application object and not to the view, which may no longer exist when the
        // worker finishes.
        QMetaObject::invokeMethod(
            qApp,
            [self, found] {
                if (!self)
                    return;
                emit self->searchFinished(int(found.size()));
                if (!found.isEmpty())
                    self->completeWithSuggestions(found);
            },
            Qt::QueuedConnection);
    });
}

// An empty replacement counts as deleting. Key presses, pastes and drops come through here before
// the text is touched.
bool ZRCiteKeyTextView::shouldChangeTextInRange(qsizetype start, qsizetype length, const QString& replacement)
{
    m_deleting = replacement.isEmpty();
    const std::shared_ptr<ZRCiteKeyTextViewDelegate> delegate = m_delegate.lock();
    if (delegate && delegate->answersShouldChangeText())
        return delegate->textViewShouldChangeTextInRange(this, start, length, replacement);
    return true;
}

// A selection is taken as it is; otherwise the word characters left of the cursor. In "see {smi"
// with the cursor at 8 this gives start 5, length 3, and the brace stays outside. With no word
// character the length is 0.
std::pair<qsizetype, qsizetype> ZRCiteKeyTextView::proposedWordRange() const
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const QString text = toPlainText();
    const qsizetype end = std::min<qsizetype>(cursor.position(), text.size());
    qsizetype start = end;
    while (start > 0 && isCompletionWordCharacter(text.at(start - 1)))
        --start;
    return {start, end - start};
}

// Widens the proposed word to take in the opening brace of its tag, since insertCompletion writes
// the braces itself and would otherwise double the first one.
std::pair<qsizetype, qsizetype> ZRCiteKeyTextView::rangeForUserCompletion() const
{
    const auto [location, length] = proposedWordRange();
    const QString text = toPlainText();
    // At the very start of the text there is no character before the word to examine.
    if (location < 0 || location == 0 || location > text.size())
        return {location, length};
    const QChar brace = QLatin1Char('{');
    // In "see {smi" the word at 5 with length 3 becomes start 4, length 4, which is "{smi".
    if (text.at(location - 1) == brace)
        return {location - 1, length + 1};
    // Only a selection can get here with a brace at its end, as a typed word holds none: with
    // "ab{" selected from 3, the result is the brace alone at 5, length 1.
    const qsizetype last = location - 1 + length;
    if (last < text.size() && text.at(last) == brace)
        return {last, 1};
    // A colon splits a key in two words. In "{Smith:2004" the word is at 7 with length 4; the walk
    // back from 5 finds the brace at 0 and gives start 0, length 11. A space on the way, or no
    // brace at all, leaves the word alone.
    if (text.at(location - 1) == QLatin1Char(':') && location >= 2) {
        for (qsizetype i = location - 2; i >= 0; --i) {
            if (text.at(i) == QLatin1Char(' '))
                return {location, length};
            if (text.at(i) == brace)
                return {i, location + length - i};
        }
    }
    return {location, length};
}

QString ZRCiteKeyTextView::currentWord() const
{
    const auto [start, length] = rangeForUserCompletion();
    if (start < 0 || length <= 0)
        return {};
    return toPlainText().mid(start, length);
}

// The range is taken from the text as it stands when the answer arrives, not from the word that
// was searched.
void ZRCiteKeyTextView::completeWithSuggestions(const ZRCiteKeySuggestionList& suggestions)
{
    ZRCiteKeySuggestionList usable;
    for (const auto& suggestion : suggestions) {
        // Null entries are dropped here, because completions and insertCompletion call the stored
        // suggestions without a check.
        if (suggestion)
            usable.append(suggestion);
    }
    const auto range = rangeForUserCompletion();
    if (usable.isEmpty() || range.first < 0)
        return;
    // Must be set before the model is filled, as completions reads this list.
    m_suggested = usable;
    m_completionRange = range;
    m_originalWord = toPlainText().mid(range.first, range.second);
    m_chosen = false;
    m_completionModel->setStringList(completions());
    m_completer->setCompletionPrefix(QString());
    QRect shown = cursorRect();
    // Measured after the model has its rows: a column hint of 200 gives the minimum of 240, one of
    // 300 gives 324.
    shown.setWidth(std::max(240, m_completer->popup()->sizeHintForColumn(0) + 24));
    m_completer->complete(shown);
}

// The order and count must match the stored suggestions, since insertCompletion uses a row's index
// here to find its suggestion.
QStringList ZRCiteKeyTextView::completions() const
{
    QStringList texts;
    for (const auto& suggestion : m_suggested) {
        const QString title = suggestion->title();
        texts.append(title.isEmpty() ? suggestion->autoCitekey() : title);
    }
    return texts;
}

// Serves both browsing and choosing. The text arrives as the listed title, so it is matched
// against the completions to find the suggestion again.
void ZRCiteKeyTextView::insertCompletion(const QString& completion, std::pair<qsizetype, qsizetype> range, bool isFinal)
{
    m_completing = true;
    std::shared_ptr<ZRCiteKeySuggestion> chosen;
    const QStringList texts = completions();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts.at(i) == completion)
            chosen = m_suggested.at(i);
    }
    // Asking for the forced key may store one, so it happens only for a final choice; merely
    // moving through the list leaves the publications as they are.
    const QString key = chosen ? (isFinal ? chosen->forcedCitekey() : chosen->autoCitekey()) : QString();
    const qsizetype size = toPlainText().size();
    // Without a matching suggestion or a key nothing is written, and a range that no longer fits
    // in the text is left alone.
    if (!key.isEmpty() && range.first >= 0 && range.first + range.second <= size) {
        const QString tag = QStringLiteral("{%1}").arg(key);
        QTextCursor edit(document());
        edit.setPosition(int(range.first));
        edit.setPosition(int(range.first + range.second), QTextCursor::KeepAnchor);
        m_deleting = false;
        // The empty format keeps the tag from taking on the link of its surroundings; the text
        // change that follows marks it.
        edit.insertText(tag, QTextCharFormat());
        setTextCursor(edit);
        // The range now covers the new tag, so the next row browsed replaces it: "{smi" at 4,
        // length 4, overwritten with "{Smith04}" leaves start 4, length 9.
        m_completionRange = {range.first, tag.size()};
    }
    m_completing = false;
}

// Runs one turn after the list hides. By then a choice has set its flag, so only a cancelled list
// gets its typed word back.
void ZRCiteKeyTextView::endCompletionList()
{
    if (!m_chosen && !m_suggested.isEmpty() && m_completionRange.first >= 0) {
        // Cancelled after browsing: the word typed comes back.
        const QString written = toPlainText().mid(m_completionRange.first, m_completionRange.second);
        if (written != m_originalWord
            && m_completionRange.first + m_completionRange.second <= toPlainText().size()) {
            // Keeps this restoring edit from starting another search, which would open the list
            // just closed.
            m_completing = true;
            QTextCursor edit(document());
            edit.setPosition(int(m_completionRange.first));
            edit.setPosition(int(m_completionRange.first + m_completionRange.second), QTextCursor::KeepAnchor);
            edit.insertText(m_originalWord, QTextCharFormat());
            setTextCursor(edit);
            m_completing = false;
        }
    }
    m_suggested.clear();
    // A start of -1 marks that there is no range; insertCompletion refuses to write to it.
    m_completionRange = {-1, 0};
    m_chosen = false;
}

bool ZRCiteKeyTextView::eventFilter(QObject* watched, QEvent* event)
{
    // The list hides before it reports the chosen row: the end waits a turn.
    if (watched == m_completer->popup() && event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &ZRCiteKeyTextView::endCompletionList, Qt::QueuedConnection);
    return QTextEdit::eventFilter(watched, event);
}

// Works out what the key is about to change, so that the delegate can refuse it before the base
// class edits the text. Keys that change nothing, and all keys in a read-only view, pass straight
// on.
void ZRCiteKeyTextView::keyPressEvent(QKeyEvent* event)
{
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->ignore(); // the list takes them
            return;
        default:
            break;
        }
    }
    const QTextCursor cursor = textCursor();
    const qsizetype position = cursor.position();
    const qsizetype selectionStart = cursor.selectionStart();
    const qsizetype selectionLength = cursor.selectionEnd() - cursor.selectionStart();
    const qsizetype size = toPlainText().size();
    std::optional<std::tuple<qsizetype, qsizetype, QString>> change;
    if (!isReadOnly()) {
        if (event->key() == Qt::Key_Backspace) {
            if (selectionLength > 0)
                change = {selectionStart, selectionLength, QString()};
            else if (position > 0)
                change = {position - 1, 1, QString()};
        } else if (event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut)) {
            if (selectionLength > 0)
                change = {selectionStart, selectionLength, QString()};
            else if (event->key() == Qt::Key_Delete && position < size)
                change = {position, 1, QString()};
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            change = {selectionStart, selectionLength, QStringLiteral("\n")};
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint()
            && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            // Control and Meta combinations are commands, not typing, and are not put to the
            // delegate here.
            change = {selectionStart, selectionLength, event->text()};
        }
    }
    if (change && !shouldChangeTextInRange(std::get<0>(*change), std::get<1>(*change), std::get<2>(*change))) {
        // Accepting a refused key keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ZRCiteKeyTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // The cite-key type is accepted even when the data carries no plain text, which the base class
    // may turn down.
    return (source && source->hasFormat(ZRCiteKeyPasteboardType)) || QTextEdit::canInsertFromMimeData(source);
}

void ZRCiteKeyTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype length = cursor.selectionEnd() - cursor.selectionStart();
    if (source->hasFormat(ZRCiteKeyPasteboardType)) {
        const ZRDragPasteboard pasteboard(source);
        // If the keys cannot be read or are empty, the data is handled below like any other paste.
        const std::optional<QString> keys = zr::pasteboard::boundedString(pasteboard, ZRCiteKeyPasteboardType);
        if (keys && !keys->isEmpty()) {
            if (shouldChangeTextInRange(start, length, *keys))
                textCursor().insertText(*keys);
            // Returns after a refusal as well, so that refused keys do not come in as ordinary
            // text.
            return;
        }
    }
    if (shouldChangeTextInRange(start, length, source->hasText() ? source->text() : QString()))
        QTextEdit::insertFromMimeData(source);
}

void ZRCiteKeyTextView::mousePressEvent(QMouseEvent* event)
{
    // Kept so that the release can tell a click from a drag.
    m_pressPoint = event->position().toPoint();
    QTextEdit::mousePressEvent(event);
}

void ZRCiteKeyTextView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so that the selection tested below is the one the release leaves.
    QTextEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    // With a drag distance of 10, a move of 6 across and 3 down is still a click, and 6 and 4 is
    // not. A selection also rules out following the link.
    if (event->button() != Qt::LeftButton || (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()
        || textCursor().hasSelection())
        return;
    const QString link = anchorAt(point);
    const std::shared_ptr<ZRCiteKeyTextViewDelegate> delegate = m_delegate.lock();
    if (!link.isEmpty() && delegate)
        delegate->textViewClickedOnLink(this, link, cursorForPosition(point).position());
}
