#pragma once

#include "ZRFoundation/controls/search/ZRSearchTokenPairs.h"
#include "ZRFoundation/controls/search/ZRTokenPage.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class ZRAnimatingButton;
class ZRDSearchTokenTextField;

// The kind of a token: a field code (0 to 18), an operator (100 to 102), a
// bracket (200, 201) or none (999).
enum ZRSearchTokenType : int {
    ZRSearchTokenTypeAll = 0,
    ZRSearchTokenTypeTitle = 1,
    ZRSearchTokenTypeSummary = 2,
    ZRSearchTokenTypeAuthor = 3,
    ZRSearchTokenTypeFirstAuthor = 4,
    ZRSearchTokenTypeLastAuthor = 5,
    ZRSearchTokenTypeEditor = 6,
    ZRSearchTokenTypeAffiliation = 7,
    ZRSearchTokenTypeSource = 8,
    ZRSearchTokenTypePublisher = 9,
    ZRSearchTokenTypeVolume = 10,
    ZRSearchTokenTypeNumber = 11,
    ZRSearchTokenTypePages = 12,
    ZRSearchTokenTypeYear = 13,
    ZRSearchTokenTypePublicationType = 14,
    ZRSearchTokenTypeKeyword = 15,
    ZRSearchTokenTypeIdentifier = 16,
    ZRSearchTokenTypeDOI = 17,
    ZRSearchTokenTypeISBN = 18,
    ZRSearchTokenTypeAND = 100,
    ZRSearchTokenTypeOR = 101,
    ZRSearchTokenTypeNOT = 102,
    ZRSearchTokenTypeOpenParenthesis = 200,
    ZRSearchTokenTypeCloseParenthesis = 201,
    ZRSearchTokenTypeUnknown = 999,
};

// Every message is optional: the answers of std::nullopt mean "not
// answered", the empty bodies do nothing.
class ZRDSearchTokenTextFieldDelegate {
public:
    virtual ~ZRDSearchTokenTextFieldDelegate() = default;
    // false makes the field give up the focus and skips DidBeginEditing.
    virtual std::optional<bool> searchTokenFieldShouldBeginEditing(ZRDSearchTokenTextField*) { return std::nullopt; }
    virtual void searchTokenFieldDidBeginEditing(ZRDSearchTokenTextField*) {}
    virtual void searchTokenFieldDidEndEditing(ZRDSearchTokenTextField*) {}
    virtual void searchTokenFieldDidChangeQuery(ZRDSearchTokenTextField*) {}
    virtual void searchTokenFieldShouldReturn(ZRDSearchTokenTextField*) {}
    // false keeps the query when the clear button is pressed.
    virtual std::optional<bool> searchTokenFieldDidCancel(ZRDSearchTokenTextField*) { return std::nullopt; }
    virtual void searchTokenFieldDidClickLoupe(ZRDSearchTokenTextField*) {}
    // The token at the cursor: its kind, content and the places of the token
    // and of the cursor in the field's coordinates.
    virtual void searchTokenFieldSelectedToken(ZRDSearchTokenTextField*, ZRSearchTokenType, const QString& /*content*/,
        const QPointF& /*position*/, const QPointF& /*cursorPosition*/)
    {
    }
};

// The library's search field: a query typed as a row of tokens (terms with
// or without field code, operators, brackets) in a token page, framed by a
// rounded field with the loupe at its left end and the clear button at its
// right. It converts between query text and the page's [type, content]
// pairs and turns the page's events into delegate messages. Until the page
// has loaded, the query and the pairs set are only kept. Main thread only.
class ZRDSearchTokenTextField : public QWidget {
    Q_OBJECT
public:
    // With no page, the native token editor.
    explicit ZRDSearchTokenTextField(QWidget* parent = nullptr, std::unique_ptr<TokenPage> page = nullptr);
    ~ZRDSearchTokenTextField() override;

    static ZRSearchTokenType searchTokenTypeForString(const QString& string);
    static ZRSearchTokenType searchTokenTypeForOperatorString(const QString& string);
    static QString stringForSearchTokenType(int type);

    // The query text; while the page has not loaded, the text last set.
    QString query() const;
    void setQuery(const QString& query);
    void setTokenArray(const QStringList& tokens);
    void setQueryArray(const QList<ZRSearchTokenPair>& pairs);
    // The page's pairs; empty for no answer, std::nullopt for an answer that
    // is no JSON array (logged).
    std::optional<QList<ZRSearchTokenPair>> queryTokens() const;

    void addTokenAtCursorWithType(const QString& type, const QString& content);
    void addANDOperator(QObject* sender = nullptr);
    void addOROperator(QObject* sender = nullptr);
    void addNOTOperator(QObject* sender = nullptr);
    void addOpenParenthesisOperator(QObject* sender = nullptr);
    void addCloseParenthesisOperator(QObject* sender = nullptr);
    void changeCurrentTokenToType(int type);
    void stopEditing();
    void startAnimation(QObject* sender = nullptr);
    void stopAnimation(QObject* sender = nullptr);
    void cancelQuery(QObject* sender = nullptr);
    void loupeClicked(QObject* sender = nullptr);

    bool isLoaded() const { return m_loaded; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    ZRAnimatingButton* loupeButton() const { return m_loupeButton; }
    ZRDSearchTokenTextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRDSearchTokenTextFieldDelegate* delegate) { m_delegate = delegate; }
    TokenPage* internalWebView() const { return m_page.get(); }
    QImage leftCapImage() const { return m_leftCap; }
    void setLeftCapImage(const QImage& image) { m_leftCap = image.copy(); }
    QImage middleImage() const { return m_middle; }
    void setMiddleImage(const QImage& image) { m_middle = image.copy(); }
    QImage rightCapImage() const { return m_rightCap; }
    void setRightCapImage(const QImage& image) { m_rightCap = image.copy(); }

    // The page's answer to one of its navigations: whether it is followed.
    // Event addresses are handled and refused; so is every other address.
    bool decidePolicyForNavigation(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void loadViews();
    void layoutSubviews();
    void handleEvent(const QString& event);
    void handleTokenAtCursor(const QString& event);
    QString runScript(const QString& script) const;

    bool m_loaded = false;
    std::optional<QList<ZRSearchTokenPair>> m_shouldFillWithQueryArray;
    QString m_query;
    // The script that last handed pairs to the page, and those pairs (or the
    // tokens they were made of and their query text, the pairs then made
    // when asked for): an answer equal to the script's JSON text holds the
    // same pairs and needs no reading.
    QString m_sentScript;
    mutable std::optional<QList<ZRSearchTokenPair>> m_sentPairs;
    QStringList m_sentTokens;
    QString m_sentQuery;
    bool answerIsSent(const QString& answer) const;
    const QList<ZRSearchTokenPair>& sentPairs() const;
    void beginSentScript();
    static std::optional<QList<ZRSearchTokenPair>> pairsOfAnswer(const QString& answer);
    QPushButton* m_cancelButton = nullptr;
    ZRAnimatingButton* m_loupeButton = nullptr;
    ZRDSearchTokenTextFieldDelegate* m_delegate = nullptr;
    std::unique_ptr<TokenPage> m_page;
    QImage m_leftCap, m_middle, m_rightCap;
};
