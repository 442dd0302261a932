#pragma once

#include <QCompleter>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <memory>

class QMimeData;
class QStringListModel;
class ZRCiteKeyTextView;
class ZRPublication;

// What the completion list offers and writes: a publication's title and its
// cite keys (the automatic one, not stored, and the forced one, made and
// stored when missing).
class ZRCiteKeySuggestion {
public:
    virtual ~ZRCiteKeySuggestion() = default;
    virtual QString title() const = 0;
    virtual QString autoCitekey() const = 0;
    virtual QString forcedCitekey() = 0;

    // A library publication as a suggestion.
    static std::shared_ptr<ZRCiteKeySuggestion> forPublication(const std::shared_ptr<ZRPublication>& publication);
};

using ZRCiteKeySuggestionList = QList<std::shared_ptr<ZRCiteKeySuggestion>>;

// The text view's delegate. Each operation is optional: the view asks only
// what the delegate says it answers.
class ZRCiteKeyTextViewDelegate {
public:
    virtual ~ZRCiteKeyTextViewDelegate() = default;

    // The publications matching a partial word (which begins with the
    // opening brace when there is one). Called on a worker thread: the view is
    // passed to tell views apart and must not be touched.
    virtual bool answersPublicationsMatchingPartialWord() const { return false; }
    virtual ZRCiteKeySuggestionList textViewPublicationsMatchingPartialWord(
        const ZRCiteKeyTextView* view, const QString& partialWord);

    // Whether the text in the range (UTF-16 start and length) may become the
    // replacement.
    virtual bool answersShouldChangeText() const { return false; }
    virtual bool textViewShouldChangeTextInRange(
        ZRCiteKeyTextView* view, qsizetype start, qsizetype length, const QString& replacement);

    // A click on a link; YES when the delegate followed it.
    virtual bool textViewClickedOnLink(ZRCiteKeyTextView* view, const QString& link, qsizetype index);
};

// An editable note in which cite tags of the system's own format ("{key}",
// "{key1, key2}") are links to "tomely3://publication/citekey/<keys>", and a
// key typed inside braces is completed from the delegate's publications:
// browsing the list writes automatic keys, choosing one writes its stored key
// as "{key}". Cite keys pasted or dropped under the cite-key type are typed
// in. Main thread; only the delegate's search runs on a worker.
class ZRCiteKeyTextView : public QTextEdit {
    Q_OBJECT
public:
    static inline const QString linkFormat = QStringLiteral("tomely3://publication/citekey/%1");

    explicit ZRCiteKeyTextView(QWidget* parent = nullptr);
    ~ZRCiteKeyTextView() override;

    std::shared_ptr<ZRCiteKeyTextViewDelegate> textViewDelegate() const { return m_delegate.lock(); }
    void setTextViewDelegate(const std::weak_ptr<ZRCiteKeyTextViewDelegate>& delegate) { m_delegate = delegate; }

    // The whole text replaced, then marked up.
    void setString(const QString& text);
    QString string() const { return toPlainText(); }
    // Marks every cite tag of the text as a link and no other text, keeping
    // the selection.
    void markupCiteKeys();

    // Before a change of the user's: notes whether it deletes, then asks the
    // delegate when it answers; YES otherwise.
    bool shouldChangeTextInRange(qsizetype start, qsizetype length, const QString& replacement);

    // The range completion replaces, as (start, length) in UTF-16; start -1
    // when there is none.
    std::pair<qsizetype, qsizetype> rangeForUserCompletion() const;
    // The text of that range; null when it is empty.
    QString currentWord() const;

    // Opens the completion list for the suggestions.
    void completeWithSuggestions(const ZRCiteKeySuggestionList& suggestions);
    // One text per suggestion: its title, else its automatic key.
    QStringList completions() const;
    // Writes the key of the suggestion listed as the text over the range:
    // the stored key when final, else the automatic one.
    void insertCompletion(const QString& completion, std::pair<qsizetype, qsizetype> range, bool isFinal);

    bool isCompleting() const { return m_completing; }
    bool isDeleting() const { return m_deleting; }
    const ZRCiteKeySuggestionList& suggestedPublications() const { return m_suggested; }
    QCompleter* completer() const { return m_completer; }

    // The link at a point of the viewport; empty when none.
    QString linkAt(const QPoint& point) const { return anchorAt(point); }

signals:
    // A search for the word went to the worker, and its answer came back
    // (also with nothing): for observers and tests.
    void searchStarted(const QString& word);
    void searchFinished(int suggestions);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void didChangeText();
    void markupCiteKeysOfText(const QString& text);
    void endCompletionList();
    std::pair<qsizetype, qsizetype> proposedWordRange() const;

    std::weak_ptr<ZRCiteKeyTextViewDelegate> m_delegate;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    ZRCiteKeySuggestionList m_suggested;
    std::pair<qsizetype, qsizetype> m_completionRange{-1, 0};
    QString m_originalWord;
    bool m_chosen = false;
    bool m_completing = false;
    bool m_deleting = false;
    bool m_marking = false;
    QString m_lastText;
    QHash<QString, QString> m_linkOfTag;
    // The part of the text changed since the last marking pass (in the
    // current text's places); a tag outside it keeps the address it has.
    bool m_changePending = false;
    bool m_changeUnknown = true;
    qsizetype m_changeStart = 0;
    qsizetype m_changeEnd = 0;
    qsizetype m_changeRemoved = 0;
    // The marks the last pass left (start, end and address of each tag), so
    // that the next pass need not read them back from the document.
    struct Mark {
        qsizetype start = 0;
        qsizetype end = 0;
        QString href;
        bool operator==(const Mark&) const = default;
    };
    QList<Mark> m_marks;
    bool m_marksKnown = false;
    QPoint m_pressPoint;
};
