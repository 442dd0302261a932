#pragma once

#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QWidget;
class ZRLabelSelector;
class ZRLevelIndicator;
class ZRPredicateEditorView;

// One row of the smart-collection rule editor: entity, attribute and operator
// pop-ups, a value box of the attribute's value type, and buttons that add a
// row at the end or remove this one. The row turns its controls into one
// rule dictionary (configuration()) and back (setConfiguration()); every
// question about templates goes to its editor view. Pop-up indexes equal
// template positions: a "SPACER" entry is a separator item.
//
// A rule whose entity, attribute or choice no template has any more shows
// "Unknown rule" and reads back exactly as it was given, so that saving the
// editor leaves it as it is.
class ZRPredicateEditorRule : public QObject, public ZRKeywordSelectorListener {
    Q_OBJECT
public:
    // Value-type codes, by the template's attribute_type.
    enum Type : qint32 {
        Text = 0,
        TypePopup = 1,
        Date = 2,
        ComposedDate = 3,
        Number = 4,
        Popup = 5,
        Pages = 6,
        Rating = 7,
        Label = 8,
        Repository = 9,
        Keyword = 10,
    };
    static constexpr int operatorWidthWithValue = 126;
    static constexpr int operatorWidthWithoutValue = 180;
    static constexpr int rowHeight = 30;

    explicit ZRPredicateEditorRule(QObject* parent = nullptr);
    ~ZRPredicateEditorRule() override;

    QWidget* view() const { return m_view; }

    ZRPredicateEditorView* predicateView() const { return m_predicateView.data(); }
    // A different view refills the pop-ups from its templates.
    void setPredicateView(ZRPredicateEditorView* view);

    qint32 type() const { return m_type; }
    void setType(qint32 type);
    // The stored operator keys of a type; empty for types 1, 5, 9 and others.
    static QStringList operatorsForType(qint32 type);
    // "TEXT" ... "KEYWORD" to 0 ... 10; none for another text.
    static std::optional<qint32> typeForValueTypeName(const QString& name);

    // The control that takes the keyboard focus for the current type and
    // operator; null when there is none.
    QWidget* valueField() const;

    QVariantMap configuration() const;
    // Null (an empty dictionary) resets the values and keeps the pop-ups.
    void setConfiguration(const QVariantMap& configuration);
    bool isUnknownRule() const { return m_unknown.has_value(); }

    // The number shown in the controls' accessible names ("Rule 2 attribute").
    void setRowNumber(int number);
    int rowNumber() const { return m_rowNumber; }

    // Actions.
    void add();
    void remove();
    void changeEntity();
    void changeAttribute();
    void changeOperator();
    void showKeywords();

    QStringList keywords() const { return m_keywords.value_or(QStringList()); }

    // Keyword selector observer.
    void keywordSelectorDidAddKeyword(ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword,
        const std::optional<PublicationList>&) override;
    void keywordSelectorDidRemoveKeyword(ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword,
        const std::optional<PublicationList>&) override;
    void keywordSelectorDidUpdateKeywords(ZRKeywordSelector*) override;
    // The same with a plain name.
    void addKeywordName(const QString& name);
    void removeKeywordName(const QString& name);

    // --- Controls
    QComboBox* entityPopup() const { return m_entityPopup; }
    QComboBox* attributePopup() const { return m_attributePopup; }
    QComboBox* operatorPopup() const { return m_operatorPopup; }
    QStackedWidget* valueBox() const { return m_valueBox; }
    QWidget* currentValueBox() const;
    QWidget* textBox() const { return m_textBox; }
    QLineEdit* textField() const { return m_textField; }
    QWidget* numberBox() const { return m_numberBox; }
    QLineEdit* numberField() const { return m_numberField; }
    QWidget* dateBox() const { return m_dateBox; }
    QDateEdit* dateField() const { return m_dateField; }
    QLineEdit* daysField() const { return m_daysField; }
    QComboBox* daysPopup() const { return m_daysPopup; }
    QWidget* pagesBox() const { return m_pagesBox; }
    QLineEdit* startpageField() const { return m_startpageField; }
    QLineEdit* endpageField() const { return m_endpageField; }
    QWidget* ratingBox() const { return m_ratingBox; }
    ZRLevelIndicator* ratingField() const { return m_ratingField; }
    QWidget* labelBox() const { return m_labelBox; }
    ZRLabelSelector* labelField() const { return m_labelField; }
    QWidget* keywordBox() const { return m_keywordBox; }
    QLineEdit* keywordField() const { return m_keywordField; }
    QToolButton* keywordTriggerButton() const { return m_keywordTriggerButton; }
    QToolButton* addRuleButton() const { return m_addRuleButton; }
    QToolButton* removeRuleButton() const { return m_removeRuleButton; }
    QWidget* unknownBox() const { return m_unknownBox; }

    // The controls of the row in their keyboard order.
    QList<QWidget*> focusChain() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void loadDefaultConfiguration();
    void loadAttributeConfiguration();
    void loadOperatorConfiguration();
    void loadValueConfiguration();
    void updateAccessibleNames();
    void showUnknownRule(const QVariantMap& configuration);
    void leaveUnknownRule();
    void showKeywordNames();

    QWidget* m_view = nullptr;
    QPointer<ZRPredicateEditorView> m_predicateView;
    QComboBox* m_entityPopup = nullptr;
    QComboBox* m_attributePopup = nullptr;
    QComboBox* m_operatorPopup = nullptr;
    QStackedWidget* m_valueBox = nullptr;
    QWidget* m_emptyBox = nullptr;
    QWidget* m_textBox = nullptr;
    QLineEdit* m_textField = nullptr;
    QWidget* m_numberBox = nullptr;
    QLineEdit* m_numberField = nullptr;
    QWidget* m_dateBox = nullptr;
    QDateEdit* m_dateField = nullptr;
    QLineEdit* m_daysField = nullptr;
    QComboBox* m_daysPopup = nullptr;
    QWidget* m_pagesBox = nullptr;
    QLineEdit* m_startpageField = nullptr;
    QLineEdit* m_endpageField = nullptr;
    QWidget* m_ratingBox = nullptr;
    ZRLevelIndicator* m_ratingField = nullptr;
    QWidget* m_labelBox = nullptr;
    ZRLabelSelector* m_labelField = nullptr;
    QWidget* m_keywordBox = nullptr;
    QLineEdit* m_keywordField = nullptr;
    QToolButton* m_keywordTriggerButton = nullptr;
    QToolButton* m_addRuleButton = nullptr;
    QToolButton* m_removeRuleButton = nullptr;
    QWidget* m_unknownBox = nullptr;
    qint32 m_type = Text;
    std::optional<QStringList> m_keywords;
    // The dictionary of a rule no template has, kept to be written back.
    std::optional<QVariantMap> m_unknown;
    int m_rowNumber = 1;
};
