#pragma once

#include "ZRFoundation/controls/search/ZRSearchTokenPairs.h"
#include "ZRFoundation/controls/search/ZRTokenPage.h"
#include "platform/ui/ZRTokenTextEdit.h"

#include <QHash>

// The token page of the search field as a native editor: finished tokens
// are rounded boxes ("TI:cancer", "smith", "OR"), the token being typed is
// plain text, read with the query language's tokenizer. Scripts are answered
// at once; events are reported to the navigation policy as the field's
// "tokenfieldaction://" addresses (the page never goes elsewhere). Typed
// text becomes tokens when a blank ends a token that the next one does not
// continue, on Return and when the editor loses the focus.
class ZRNativeTokenPage : public ZRTokenTextEdit, public TokenPage {
    Q_OBJECT
public:
    explicit ZRNativeTokenPage(QWidget* parent = nullptr);

    QWidget* view() override { return this; }
    void load() override;
    QString evaluateScript(const QString& script) override;
    void setNavigationPolicy(NavigationPolicy policy) override { m_policy = std::move(policy); }
    QRect scrollRectToVisible(const QRect& rect) override;

    // The tokens shown and typed, in order.
    QList<ZRSearchTokenPair> tokenPairs() const;
    // The text drawn in a token's box.
    static QString displayTextForPair(const ZRSearchTokenPair& pair);
    // Turns the typed text into tokens.
    void commitTypedText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void report(const QString& event);
    void reportTokenAtCursor(const QString& event);
    void userChangedText();
    void replaceWithPairs(const QList<ZRSearchTokenPair>& pairs);
    quint64 storePair(const ZRSearchTokenPair& pair);
    // Commits the tokens of the typed run before the last one.
    void commitFinishedTokens();
    QString addTokenAtCursor(const ZRSearchTokenPair& pair);
    QString changeCurrentTokenToType(const QString& type);

    QHash<quint64, ZRSearchTokenPair> m_pairs;
    quint64 m_nextId = 1;
    bool m_programmatic = false;
    NavigationPolicy m_policy;
};
