#pragma once

#include "platform/ui/ZRTokenTextEdit.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class ZRNotification;
class ZRPublication;
class ZRSearchTokenField;

inline const QString ZRTokenFieldDidDeleteActiveTokenNotification = QStringLiteral("ZRTokenFieldDidDeleteActiveToken");
inline const QString ZRSearchTokenFieldDidResetNotification = QStringLiteral("ZRSearchTokenFieldDidReset");

// How the field draws a token: 0 the default (a rounded token here), 1 as
// plain text that can be edited, 2 rounded.
enum ZRTokenStyle : unsigned { ZRTokenStyleDefault = 0, ZRTokenStyleNone = 1, ZRTokenStyleRounded = 2 };

// One token of the search field: what the user typed for it and the
// publication chosen for it. Tokens are told apart by identity.
class ZRQueryToken {
public:
    ZRQueryToken(QString queryString, std::shared_ptr<ZRPublication> selectedPublication);
    static std::shared_ptr<ZRQueryToken> tokenWithQueryString(const QString& queryString,
        std::shared_ptr<ZRPublication> selectedPublication);
    // A new token with the same query and publication (style 1).
    std::shared_ptr<ZRQueryToken> copy() const;

    QString queryString() const { return m_queryString; }
    void setQueryString(const QString& queryString) { m_queryString = queryString; }
    std::shared_ptr<ZRPublication> selectedPublication() const { return m_publication; }
    void setSelectedPublication(std::shared_ptr<ZRPublication> publication) { m_publication = std::move(publication); }
    unsigned tokenStyle() const { return m_tokenStyle; }
    void setTokenStyle(unsigned style) { m_tokenStyle = style; }
    // "Surname Year" of the chosen publication (Anon. without a surname).
    QString displayedString() const;
    QString displayedStringExpanded() const { return displayedString(); }
    QString description() const;

    // The first author's surname, "Anon." without one; a surname of 14 or
    // more characters cut to 10 and "...". The token bar names its tokens so.
    static QString displayedNameForPublication(const ZRPublication* publication);
    // That name, then a space and the year when the publication has one.
    static QString displayedStringForPublication(const ZRPublication* publication);

private:
    QString m_queryString;
    std::shared_ptr<ZRPublication> m_publication;
    unsigned m_tokenStyle = ZRTokenStyleNone;
};

// What the field asks about its tokens while it turns text into tokens and
// draws them.
class ZRTokenFieldCellDelegate {
public:
    virtual ~ZRTokenFieldCellDelegate() = default;
    virtual std::shared_ptr<ZRQueryToken> representedObjectForEditingString(ZRSearchTokenField* field,
        const QString& editingString) = 0;
    virtual QString displayStringForRepresentedObject(ZRSearchTokenField* field, const ZRQueryToken& token) = 0;
    virtual QString editingStringForRepresentedObject(ZRSearchTokenField* field, const ZRQueryToken& token) = 0;
    virtual unsigned styleForRepresentedObject(ZRSearchTokenField* field, ZRQueryToken& token) = 0;
};

// Told when the field was emptied by its cancel button or reset().
class ZRSearchTokenFieldDelegate {
public:
    virtual ~ZRSearchTokenFieldDelegate() = default;
    virtual void searchTokenFieldDidReset(const ZRNotification& notification) = 0;
};

// The citation window's search field, on the token editor: a rounded token
// is one object-replacement character (U+FFFC), and a plain token is its
// query text. So a plain token takes as many characters as its query and any
// other token exactly one.
class ZRSearchTokenField : public ZRTokenTextEdit {
    Q_OBJECT
public:
    explicit ZRSearchTokenField(QWidget* parent = nullptr);
    ~ZRSearchTokenField() override;

    ZRTokenFieldCellDelegate* cellDelegate() const { return m_cellDelegate; }
    void setCellDelegate(ZRTokenFieldCellDelegate* delegate) { m_cellDelegate = delegate; }
    ZRSearchTokenFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRSearchTokenFieldDelegate* delegate) { m_delegate = delegate; }
    // The menu the magnifier opens; set up by the field's owner.
    QMenu* fieldMenu() const { return m_menu; }
    void setFieldMenu(QMenu* menu) { m_menu = menu; }

    // The tokens of the text, in order; plain runs of text were turned into
    // tokens by the cell delegate.
    QList<std::shared_ptr<ZRQueryToken>> objectValue() const { return m_tokens; }
    // Draws the tokens again, asking the cell delegate for each one's style
    // and texts. Posts no text change.
    void setObjectValue(const QList<std::shared_ptr<ZRQueryToken>>& tokens);
    void setStringValue(const QString& text);
    // The characters a token takes in the text by its last drawn style.
    static qsizetype tokenLength(const ZRQueryToken& token);

    // Whether the field has the keyboard focus (the text is being edited).
    bool isBeingEdited() const;
    bool isFirstResponder() const { return isBeingEdited(); }
    bool isEmpty() const;
    // Collapses a selection to its end, else moves the insertion point right.
    void moveRight(QObject* sender = nullptr);

    QRect textFrame() const;
    QRect modeSelectorFrame() const;
    QRect cancelButtonFrame() const;
    // The frame's text rectangle whatever its origin.
    static QRect adjustedFrameWithFrame(const QRect& frame);
    QImage backgroundImage() const { return m_completeImage; }
    int controlSize() const { return m_controlSize; }
    void setControlSize(int size);
    QImage leftCapImage() const { return m_leftCap; }
    QImage middleImage() const { return m_middle; }
    QImage rightCapImage() const { return m_rightCap; }
    QImage cancelImage() const { return m_cancel; }

    // Empties the field and announces it.
    void reset(QObject* sender = nullptr);
    // Copy inside the field: offered as "copyFromTokenField:" up the action
    // order; the editor's own copy when nobody takes it.
    void copySelection();

signals:
    // The user changed the text (programmatic changes stay silent).
    void controlTextDidChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void documentChanged();
    // The magnifier and the cancel button; false for other clicks.
    bool handleFieldClick(QMouseEvent* event);
    QList<std::shared_ptr<ZRQueryToken>> tokenizeDocument();
    void composeBackground();

    QList<std::shared_ptr<ZRQueryToken>> m_tokens;
    // The tokens drawn as objects, by the id their character carries.
    QHash<quint64, std::shared_ptr<ZRQueryToken>> m_drawnTokens;
    quint64 m_nextTokenId = 1;
    bool m_rendering = false;
    ZRTokenFieldCellDelegate* m_cellDelegate = nullptr;
    ZRSearchTokenFieldDelegate* m_delegate = nullptr;
    QPointer<QMenu> m_menu;
    int m_controlSize = 0;
    QImage m_leftCap, m_middle, m_rightCap, m_cancel, m_completeImage;
};

// Keeps track of the token being typed, decides how tokens are drawn,
// re-renders the field without losing the insertion point and answers what
// the tokens stand for and what is selected.
class ZRQueryTokenController : public QObject, public ZRTokenFieldCellDelegate {
    Q_OBJECT
public:
    ZRQueryTokenController();
    ~ZRQueryTokenController() override;

    ZRSearchTokenField* tokenField() const { return m_field; }
    void setTokenField(ZRSearchTokenField* field);
    // Runs the active-token refresh first.
    std::shared_ptr<ZRQueryToken> activeToken();
    void setActiveToken(std::shared_ptr<ZRQueryToken> token) { m_activeToken = std::move(token); }
    unsigned styleForActiveToken() const { return m_styleForActiveToken; }
    void setStyleForActiveToken(unsigned style) { m_styleForActiveToken = style; }
    std::shared_ptr<ZRPublication> publicationForActiveToken() const { return m_publicationForActiveToken; }
    void setPublicationForActiveToken(std::shared_ptr<ZRPublication> publication)
    {
        m_publicationForActiveToken = std::move(publication);
    }

    void refreshActiveToken();
    void refreshTokenFieldDisplay();
    void selectActiveToken(QObject* sender = nullptr);
    void controlTextDidChange() { refreshTokenFieldDisplay(); }
    // One entry per token, its publication or null.
    QList<std::shared_ptr<ZRPublication>> tokenizedPublications();
    QStringList selectedStrings() const;

    std::shared_ptr<ZRQueryToken> representedObjectForEditingString(ZRSearchTokenField* field,
        const QString& editingString) override;
    QString displayStringForRepresentedObject(ZRSearchTokenField* field, const ZRQueryToken& token) override;
    QString editingStringForRepresentedObject(ZRSearchTokenField* field, const ZRQueryToken& token) override;
    unsigned styleForRepresentedObject(ZRSearchTokenField* field, ZRQueryToken& token) override;

private:
    QPointer<ZRSearchTokenField> m_field;
    QMetaObject::Connection m_textChange;
    std::shared_ptr<ZRQueryToken> m_activeToken;
    unsigned m_styleForActiveToken = ZRTokenStyleDefault;
    std::shared_ptr<ZRPublication> m_publicationForActiveToken;
};
