/*
 * Builds one editable rule row and converts between its widgets and a rule dictionary. Choices
 * cascade downwards: the entity fills the attributes, the attribute decides the value type, and
 * the type decides the operator items, the visible value page and the width of the operator
 * pop-up. m_type and the pop-up indexes are the shared state, and both configuration() and
 * setConfiguration() interpret an operator index through operatorsForType() or the editor view's
 * lists. setConfiguration() checks a rule against the templates first and then replays the cascade
 * by hand, because setting a combo box from code does not run the handlers connected in
 * buildView(). While m_unknown holds a rule, it overrides whatever the widgets contain.
 */
#include "ZRFoundation/controls/rules/ZRPredicateEditorRule.h"

#include "ZRFoundation/controls/bars/ZRLabelSelector.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRTexts.h"

#include <QComboBox>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// These keys are written by configuration() and looked up by setConfiguration(), so a changed
// spelling makes dictionaries saved with the old one unreadable.
const QString ruleEntityKey = QStringLiteral("entity");
const QString ruleEntityTypeKey = QStringLiteral("entity_type");
const QString rulePropertyKey = QStringLiteral("attribute_property");
const QString ruleAttributeTypeKey = QStringLiteral("attribute_type");
const QString ruleValueTypeKey = QStringLiteral("value_type");
const QString ruleOperatorKey = QStringLiteral("operator");
const QString ruleValueKey = QStringLiteral("value");
const QString ruleValue2Key = QStringLiteral("value2");
const QString ruleSpacer = QStringLiteral("SPACER");

// The QByteArray from toUtf8() is a temporary that lives until the end of the full expression, so
// the pointer stays valid for the duration of the call.
QString localizedRuleText(const QString& key)
{
    return zr::ui::localized(key.toUtf8().constData());
}

// Names in order; "SPACER" is a separator item, so item indexes equal list
// positions.
void fillRulePopup(QComboBox* popup, const QStringList& names, bool localize)
{
    for (const QString& name : names) {
        // The spacer is compared before localization, so a translation of the word cannot turn a
        // separator into a normal item.
        if (name == ruleSpacer)
            popup->insertSeparator(popup->count());
        else
            popup->addItem(localize ? localizedRuleText(name) : name);
    }
}

// The default width of -1 sets no fixed width, which lets the layout stretch the field.
QLineEdit* ruleLineEdit(QWidget* parent, int width = -1)
{
    auto* field = new QLineEdit(parent);
    if (width > 0)
        field->setFixedWidth(width);
    return field;
}

// Each page gets a QHBoxLayout, which is what makes the static_casts to QHBoxLayout in buildView()
// valid. The stack owns the page.
QWidget* ruleValuePage(QStackedWidget* stack)
{
    auto* page = new QWidget(stack);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(4);
    stack->addWidget(page);
    return page;
}

} // namespace

// The view must be built first, since setType() and updateAccessibleNames() dereference the
// widgets it creates. No operators are filled in yet; that happens when a predicate view is set.
ZRPredicateEditorRule::ZRPredicateEditorRule(QObject* parent)
    : QObject(parent)
{
    buildView();
    setType(Text);
    updateAccessibleNames();
}

ZRPredicateEditorRule::~ZRPredicateEditorRule()
{
    // The shared selector can outlive this row and holds it as observer after showKeywords(), so
    // its window is closed before the row goes away. A window opened by another row is left alone.
    ZRKeywordSelector* selector = ZRKeywordSelector::sharedKeywordSelector();
    if (selector && selector->observer() == this)
        selector->hideKeywordsWindow();
    m_predicateView = nullptr;
    // m_view is created without a parent and is deleted here, which also destroys the controls, as
    // they are its children.
    delete m_view;
}

// Creates the controls once; later code only fills, shows and hides them. A new control also needs
// an entry in updateAccessibleNames() and focusChain(), which list the controls by hand.
void ZRPredicateEditorRule::buildView()
{
    m_view = new QWidget;
    m_view->setFixedHeight(rowHeight);
    m_view->resize(600, rowHeight);
    auto* row = new QHBoxLayout(m_view);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    m_entityPopup = new QComboBox(m_view);
    m_attributePopup = new QComboBox(m_view);
    m_operatorPopup = new QComboBox(m_view);
    m_operatorPopup->setFixedWidth(operatorWidthWithValue);
    // Stands in for the pop-ups and the value box while a rule has no template. The strong focus
    // policy lets the keyboard reach the label, which by default would take no focus.
    m_unknownBox = new QLabel(localizedRuleText(QStringLiteral("Unknown rule")), m_view);
    m_unknownBox->setFocusPolicy(Qt::StrongFocus);
    m_unknownBox->hide();
    m_valueBox = new QStackedWidget(m_view);

    // The page for types whose choice sits entirely in the operator pop-up. It gives
    // loadValueConfiguration() a valid page to select when currentValueBox() is null.
    m_emptyBox = ruleValuePage(m_valueBox);

    m_textBox = ruleValuePage(m_valueBox);
    m_textField = ruleLineEdit(m_textBox);
    m_textBox->layout()->addWidget(m_textField);

    m_numberBox = ruleValuePage(m_valueBox);
    m_numberField = ruleLineEdit(m_numberBox, 80);
    m_numberBox->layout()->addWidget(m_numberField);
    static_cast<QHBoxLayout*>(m_numberBox->layout())->addStretch();

    // The page holds both date inputs, a fixed date and a count with a unit. changeOperator()
    // shows one or the other.
    m_dateBox = ruleValuePage(m_valueBox);
    m_dateField = new QDateEdit(m_dateBox);
    m_dateField->setCalendarPopup(true);
    m_daysField = ruleLineEdit(m_dateBox, 50);
    m_daysPopup = new QComboBox(m_dateBox);
    m_dateBox->layout()->addWidget(m_dateField);
    m_dateBox->layout()->addWidget(m_daysField);
    m_dateBox->layout()->addWidget(m_daysPopup);
    static_cast<QHBoxLayout*>(m_dateBox->layout())->addStretch();

    m_pagesBox = ruleValuePage(m_valueBox);
    m_startpageField = ruleLineEdit(m_pagesBox, 60);
    m_endpageField = ruleLineEdit(m_pagesBox, 60);
    m_pagesBox->layout()->addWidget(m_startpageField);
    m_pagesBox->layout()->addWidget(new QLabel(QStringLiteral("–"), m_pagesBox));
    m_pagesBox->layout()->addWidget(m_endpageField);
    static_cast<QHBoxLayout*>(m_pagesBox->layout())->addStretch();

    m_ratingBox = ruleValuePage(m_valueBox);
    m_ratingField = new ZRLevelIndicator(m_ratingBox);
    m_ratingField->cell().configureFromLayout();
    // The wide stars when the resources have them: the highlight variants
    // draw the normal state, the plain ones the highlighted state.
    const auto starImage = [this](const char* name, void (ZRLevelIndicator::*set)(const QImage&)) {
        // Without the image in the resources the setter is not called, and the indicator keeps
        // what it already has.
        const QString imageName = QString::fromLatin1(name);
        if (QFile::exists(QStringLiteral(":/images/%1.png").arg(imageName)))
            (m_ratingField->*set)(zr::ui::namedImage(imageName));
    };
    starImage("star_wide_highlight", &ZRLevelIndicator::setImage);
    starImage("star_wide_placeholder_highlight", &ZRLevelIndicator::setPlaceholderImage);
    starImage("star_wide", &ZRLevelIndicator::setHighlightedImage);
    starImage("star_wide_placeholder", &ZRLevelIndicator::setHighlightedPlaceholderImage);
    m_ratingBox->layout()->addWidget(m_ratingField);
    static_cast<QHBoxLayout*>(m_ratingBox->layout())->addStretch();

    m_labelBox = ruleValuePage(m_valueBox);
    m_labelField = new ZRLabelSelector(m_labelBox);
    m_labelField->cell().setEditable(true);
    // The swatches answer the arrow keys and the digits 0 to 7 as well.
    m_labelField->setFocusPolicy(Qt::StrongFocus);
    // Routes the label field's key presses through eventFilter().
    m_labelField->installEventFilter(this);
    m_labelBox->layout()->addWidget(m_labelField);
    static_cast<QHBoxLayout*>(m_labelBox->layout())->addStretch();

    m_keywordBox = ruleValuePage(m_valueBox);
    m_keywordField = ruleLineEdit(m_keywordBox);
    // Only the keyword selector chooses keywords; the field shows them.
    m_keywordField->setReadOnly(true);
    m_keywordTriggerButton = new QToolButton(m_keywordBox);
    m_keywordTriggerButton->setText(localizedRuleText(QStringLiteral("Choose…")));
    m_keywordBox->layout()->addWidget(m_keywordField);
    m_keywordBox->layout()->addWidget(m_keywordTriggerButton);

    m_addRuleButton = new QToolButton(m_view);
    m_addRuleButton->setText(QStringLiteral("+"));
    m_removeRuleButton = new QToolButton(m_view);
    m_removeRuleButton->setText(QStringLiteral("−"));
    for (QToolButton* button : {m_addRuleButton, m_removeRuleButton, m_keywordTriggerButton})
        button->setFocusPolicy(Qt::StrongFocus);

    row->addWidget(m_entityPopup);
    row->addWidget(m_attributePopup);
    row->addWidget(m_operatorPopup);
    row->addWidget(m_unknownBox, 1);
    row->addWidget(m_valueBox, 1);
    row->addWidget(m_addRuleButton);
    row->addWidget(m_removeRuleButton);

    // activated fires when the user picks an item, not when code calls setCurrentIndex(). Filling
    // the pop-ups therefore never triggers these handlers, and code that sets an index has to run
    // the dependent steps itself.
    connect(m_entityPopup, qOverload<int>(&QComboBox::activated), this, [this] { changeEntity(); });
    connect(m_attributePopup, qOverload<int>(&QComboBox::activated), this, [this] { changeAttribute(); });
    connect(m_operatorPopup, qOverload<int>(&QComboBox::activated), this, [this] { changeOperator(); });
    connect(m_addRuleButton, &QToolButton::clicked, this, [this] { add(); });
    connect(m_removeRuleButton, &QToolButton::clicked, this, [this] { remove(); });
    connect(m_keywordTriggerButton, &QToolButton::clicked, this, [this] { showKeywords(); });
}

// Handles keys for the label field. Returning true consumes the key; other keys and events go on
// to the base class.
bool ZRPredicateEditorRule::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_labelField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const qint64 label = m_labelField->label();
        if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Up) {
            // Stops at 7 instead of wrapping round: label 6 becomes 7, and a further press gives
            // min(8, 7) = 7. The opposite direction stops at 0 in the same way.
            m_labelField->setLabel(std::min<qint64>(label + 1, 7));
            return true;
        }
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Down) {
            m_labelField->setLabel(std::max<qint64>(label - 1, 0));
            return true;
        }
        // The Qt key codes for digits are consecutive, so Key_5 - Key_0 gives label 5. The digits
        // 8 and 9 fall through unhandled.
        if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_7) {
            m_labelField->setLabel(key->key() - Qt::Key_0);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ZRPredicateEditorRule::setRowNumber(int number)
{
    m_rowNumber = number;
    updateAccessibleNames();
}

// Has to run again whenever m_rowNumber changes, because the number is baked into each name.
void ZRPredicateEditorRule::updateAccessibleNames()
{
    const auto name = [this](QWidget* widget, const char* role) {
        // The pattern and the role are localized separately, and the numbered placeholders let a
        // translation put the row number and the role in a different order.
        widget->setAccessibleName(
            localizedRuleText(QStringLiteral("Rule %1 %2")).arg(m_rowNumber).arg(localizedRuleText(QString::fromLatin1(role))));
    };
    name(m_entityPopup, "entity");
    name(m_attributePopup, "attribute");
    name(m_operatorPopup, "operator");
    name(m_unknownBox, "unknown rule");
    name(m_textField, "text");
    name(m_numberField, "number");
    name(m_dateField, "date");
    name(m_daysField, "count");
    name(m_daysPopup, "unit");
    name(m_startpageField, "first page");
    name(m_endpageField, "last page");
    name(m_ratingField, "rating");
    name(m_labelField, "color label");
    name(m_keywordField, "keywords");
    name(m_keywordTriggerButton, "choose keywords");
    name(m_addRuleButton, "add");
    name(m_removeRuleButton, "remove");
}

QList<QWidget*> ZRPredicateEditorRule::focusChain() const
{
    // Every control of every value box: the keyboard skips the hidden ones,
    // so the chain holds whatever the pop-ups choose later.
    return {m_entityPopup, m_attributePopup, m_operatorPopup, m_unknownBox, m_textField, m_numberField, m_dateField,
        m_daysField, m_daysPopup, m_startpageField, m_endpageField, m_ratingField, m_labelField, m_keywordField,
        m_keywordTriggerButton, m_addRuleButton, m_removeRuleButton};
}

// --- Templates

void ZRPredicateEditorRule::setPredicateView(ZRPredicateEditorView* view)
{
    // Setting the same view again must not refill the pop-ups, as that would throw away the user's
    // choices. m_predicateView is a QPointer, so it reads as null once the view has been
    // destroyed.
    if (view == m_predicateView.data())
        return;
    m_predicateView = view;
    loadDefaultConfiguration();
}

// Starts the cascade at the top: entity, then attribute, then operator, each level selecting its
// first item. With no view the entity and attribute pop-ups end up empty with index -1.
void ZRPredicateEditorRule::loadDefaultConfiguration()
{
    m_entityPopup->clear();
    if (m_predicateView)
        fillRulePopup(m_entityPopup, m_predicateView->entities(), false);
    m_entityPopup->setCurrentIndex(m_entityPopup->count() > 0 ? 0 : -1);
    loadAttributeConfiguration();
}

// Has to follow every change of the entity index, because attribute positions have a meaning only
// within their entity.
void ZRPredicateEditorRule::loadAttributeConfiguration()
{
    m_attributePopup->clear();
    if (m_predicateView)
        fillRulePopup(m_attributePopup, m_predicateView->attributesForEntityAtIndex(m_entityPopup->currentIndex()), false);
    m_attributePopup->setCurrentIndex(m_attributePopup->count() > 0 ? 0 : -1);
    loadOperatorConfiguration();
}

// The position in the list is the type code, so the order must match the Type enum: "RATING" is at
// position 7, which is Rating. Insert new names at the end, since the codes are stored in rule
// dictionaries.
std::optional<qint32> ZRPredicateEditorRule::typeForValueTypeName(const QString& name)
{
    static const QStringList names{QStringLiteral("TEXT"), QStringLiteral("TYPE_POPUP"), QStringLiteral("DATE"),
        QStringLiteral("COMPOSED_DATE"), QStringLiteral("NUMBER"), QStringLiteral("POPUP"), QStringLiteral("PAGES"),
        QStringLiteral("RATING"), QStringLiteral("LABEL"), QStringLiteral("REPOSITORY"), QStringLiteral("KEYWORD")};
    const qsizetype index = names.indexOf(name);
    if (index < 0)
        return std::nullopt;
    return qint32(index);
}

// Sets m_type from the template of the selected attribute, then fills the operator pop-up and
// selects its first item. The items come either from the view or from operatorsForType(), never
// from both, which keeps the pop-up index usable as a list position.
void ZRPredicateEditorRule::loadOperatorConfiguration()
{
    m_operatorPopup->clear();
    const qsizetype entity = m_entityPopup->currentIndex();
    const qsizetype attribute = m_attributePopup->currentIndex();
    const QString valueType
        = m_predicateView ? m_predicateView->valueTypeForEntityAtIndex(entity, attribute) : QString();
    // A type name that is not recognized leaves m_type as it was, and the operators added at the
    // end are then those of the earlier type.
    const std::optional<qint32> type = typeForValueTypeName(valueType);
    if (type)
        setType(*type);
    // A type can be found only through the view, so the cases below use m_predicateView without a
    // check.
    switch (type.value_or(-1)) {
    case TypePopup:
        fillRulePopup(m_operatorPopup, m_predicateView->subtypeNamesForEntityAtIndex(entity), false);
        break;
    case Date:
    case ComposedDate: {
        // Shows the fixed date because item 0, "at", is selected at the end, and that operator
        // takes a date.
        m_dateField->setDateTime(QDateTime::currentDateTime());
        m_dateField->show();
        m_daysField->hide();
        m_daysPopup->hide();
        for (const char* unit : {"days", "weeks", "months", "years"}) {
            const QString title = localizedRuleText(QString::fromLatin1(unit));
            // The unit pop-up is not cleared between calls, so each unit is added only if its
            // title is not there yet. The order days, weeks, months, years gives the stored unit
            // codes 0 to 3.
            if (m_daysPopup->findText(title) < 0)
                m_daysPopup->addItem(title);
        }
        break;
    }
    case Popup:
        // Shown localized, but configuration() stores the original item by its position, so the
        // saved rule does not depend on the interface language.
        fillRulePopup(m_operatorPopup, m_predicateView->popupItemsForEntityAtIndex(entity, attribute), true);
        break;
    case Repository: {
        // Every engine but the library's own, which is no repository.
        QStringList names;
        for (const ZRRuleSearchEngine& engine : m_predicateView->searchEngines()) {
            if (engine.identifier != m_predicateView->localSearchEngineIdentifier())
                names.append(engine.shortName);
        }
        // Sorting separates the menu position from the engine's position in searchEngines(), so
        // configuration() finds the engine by its short name and not by index.
        std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return zr::finderCompare(a, b) < 0; });
        m_operatorPopup->addItems(names);
        break;
    }
    default:
        break;
    }
    // Uses m_type, not the local type. The list is empty for TypePopup, Popup and Repository, so
    // nothing is appended to the items filled in above.
    for (const QString& op : operatorsForType(m_type))
        m_operatorPopup->addItem(localizedRuleText(op));
    m_operatorPopup->setCurrentIndex(m_operatorPopup->count() > 0 ? 0 : -1);
}

// Switches the value page but leaves the operator items alone. A caller that needs matching
// operators has to go through loadOperatorConfiguration().
void ZRPredicateEditorRule::setType(qint32 type)
{
    m_type = type;
    loadValueConfiguration();
}

// Both the texts and their order matter. The texts are stored in rules and looked up again on
// reading, so a reworded one turns saved rules into unknown rules. The order gives the pop-up
// index, and for dates the code relies on 0 to 3 taking a date and 4 and 5 taking a count and a
// unit.
QStringList ZRPredicateEditorRule::operatorsForType(qint32 type)
{
    switch (type) {
    case Text:
        return {QStringLiteral("contains"), QStringLiteral("does not contain"), QStringLiteral("is"),
            QStringLiteral("is not"), QStringLiteral("starts with"), QStringLiteral("ends with")};
    case Date:
    case ComposedDate:
        return {QStringLiteral("at"), QStringLiteral("not at"), QStringLiteral("after"), QStringLiteral("before"),
            QStringLiteral("in the last"), QStringLiteral("not in the last")};
    case Number:
    case Rating:
        return {QStringLiteral("is"), QStringLiteral("is not"), QStringLiteral("is greater than"),
            QStringLiteral("is less than")};
    case Pages:
    case Label:
        return {QStringLiteral("is"), QStringLiteral("is not")};
    case Keyword:
        return {QStringLiteral("includes")};
    default:
        return {};
    }
}

// Null means that the type has no separate value: for TypePopup, Popup and Repository the choice
// is made in the operator pop-up.
QWidget* ZRPredicateEditorRule::currentValueBox() const
{
    switch (m_type) {
    case Text: return m_textBox;
    case Date:
    case ComposedDate: return m_dateBox;
    case Number: return m_numberBox;
    case Pages: return m_pagesBox;
    case Rating: return m_ratingBox;
    case Label: return m_labelBox;
    case Keyword: return m_keywordBox;
    default: return nullptr;
    }
}

void ZRPredicateEditorRule::loadValueConfiguration()
{
    QWidget* box = currentValueBox();
    m_valueBox->setCurrentWidget(box ? box : m_emptyBox);
    // An unknown rule keeps the value box hidden even when its type has a page, so m_unknown must
    // be up to date before this runs.
    m_valueBox->setVisible(box != nullptr && !m_unknown);
    m_operatorPopup->setFixedWidth(box ? operatorWidthWithValue : operatorWidthWithoutValue);
}

QWidget* ZRPredicateEditorRule::valueField() const
{
    if (m_unknown)
        return nullptr;
    switch (m_type) {
    case Text: return m_textField;
    case Number: return m_numberField;
    case Pages: return m_startpageField;
    case Keyword: return m_keywordField;
    case Date:
    // Index 4 and 5 are "in the last" and "not in the last", where the count is typed in. With a
    // fixed date the result is null.
    case ComposedDate: return m_operatorPopup->currentIndex() > 3 ? m_daysField : nullptr;
    default: return nullptr;
    }
}

// --- Actions

void ZRPredicateEditorRule::add()
{
    // The QPointer is null once the editor view is gone, and the button then does nothing.
    if (m_predicateView)
        m_predicateView->add(this);
}

void ZRPredicateEditorRule::remove()
{
    if (m_predicateView)
        m_predicateView->remove(this);
}

void ZRPredicateEditorRule::changeEntity()
{
    loadAttributeConfiguration();
}

// Refilling the operators selects the first one again, and changeOperator() then brings the date
// controls in line with that index.
void ZRPredicateEditorRule::changeAttribute()
{
    loadOperatorConfiguration();
    changeOperator();
}

void ZRPredicateEditorRule::changeOperator()
{
    // The index test below holds for the date operators only; in other types the same positions
    // mean something else.
    if (m_type != Date && m_type != ComposedDate)
        return;
    const int index = m_operatorPopup->currentIndex();
    // Exactly one of the two inputs is visible: index 3, "before", shows the date field, and index
    // 4, "in the last", shows the count and its unit.
    m_dateField->setHidden(index > 3);
    m_daysField->setHidden(index < 4);
    m_daysPopup->setHidden(index < 4);
}

// Opens the shared selector at the trigger button, whose rectangle is passed in global
// coordinates, and registers this row as the observer that receives the changes.
void ZRPredicateEditorRule::showKeywords()
{
    const QRect rect(m_keywordTriggerButton->mapToGlobal(QPoint(0, 0)), m_keywordTriggerButton->size());
    // From here on the list counts as set, even if empty, so keywordSelectorDidUpdateKeywords()
    // will refresh the field.
    if (!m_keywords)
        m_keywords = QStringList();
    QList<ZRKeywordSelector::KeywordOrName> names;
    for (const QString& name : *m_keywords)
        names.append(name);
    ZRKeywordSelector::sharedKeywordSelector()->showKeywords(names, m_keywordField->window(), rect, this);
}

// Keeps the list sorted and free of duplicates: adding a name that is already present leaves one
// entry. The visible field is not touched here; showKeywordNames() does that on the selector's
// update callback.
void ZRPredicateEditorRule::addKeywordName(const QString& name)
{
    if (!m_keywords)
        m_keywords = QStringList();
    if (!m_keywords->contains(name))
        m_keywords->append(name);
    std::sort(m_keywords->begin(), m_keywords->end(),
        [](const QString& a, const QString& b) { return zr::finderCompare(a, b) < 0; });
}

void ZRPredicateEditorRule::removeKeywordName(const QString& name)
{
    if (m_keywords)
        m_keywords->removeAll(name);
}

// The row tracks names only, so the publication list is ignored, and a null keyword is skipped.
void ZRPredicateEditorRule::keywordSelectorDidAddKeyword(
    ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword, const std::optional<PublicationList>&)
{
    if (keyword)
        addKeywordName(keyword->name());
}

void ZRPredicateEditorRule::keywordSelectorDidRemoveKeyword(
    ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword, const std::optional<PublicationList>&)
{
    if (keyword)
        removeKeywordName(keyword->name());
}

// Does nothing until a list exists, that is, before the selector has been opened, a name added or
// a keyword rule loaded.
void ZRPredicateEditorRule::keywordSelectorDidUpdateKeywords(ZRKeywordSelector*)
{
    if (m_keywords)
        showKeywordNames();
}

void ZRPredicateEditorRule::showKeywordNames()
{
    m_keywordField->setText(m_keywords.value_or(QStringList()).join(QStringLiteral(", ")));
}

// --- The rule dictionary

QVariantMap ZRPredicateEditorRule::configuration() const
{
    // Returned untouched, because the hidden pop-ups still hold an earlier choice that has nothing
    // to do with this rule.
    if (m_unknown)
        return *m_unknown;
    QVariantMap rule;
    const qsizetype entityIndex = m_entityPopup->currentIndex();
    const qsizetype attributeIndex = m_attributePopup->currentIndex();
    if (m_predicateView) {
        const QVariantMap entity = m_predicateView->entityAtIndex(entityIndex);
        const QVariantMap attribute = m_predicateView->attributeAtIndex(attributeIndex, entityIndex);
        // Copies a key only when the template has it, so that no invalid values enter the
        // dictionary. The same goes for the attribute keys below.
        for (const QString& key : {ruleEntityKey, ruleEntityTypeKey}) {
            if (entity.contains(key))
                rule.insert(key, entity.value(key));
        }
        for (const QString& key : {rulePropertyKey, ruleAttributeTypeKey}) {
            if (attribute.contains(key))
                rule.insert(key, attribute.value(key));
        }
    }
    rule.insert(ruleValueTypeKey, qint64(m_type));

    const int operatorIndex = m_operatorPopup->currentIndex();
    // Stores the untranslated key at the selected position: for Number, index 2 gives "is greater
    // than". An index of -1 or past the end writes no operator.
    const QStringList operators = operatorsForType(m_type);
    if (!operators.isEmpty()) {
        if (operatorIndex >= 0 && operatorIndex < operators.size())
            rule.insert(ruleOperatorKey, operators.at(operatorIndex));
    } else if (m_type == TypePopup) {
        const QStringList subtypes = m_predicateView ? m_predicateView->subtypesForEntityAtIndex(entityIndex) : QStringList();
        if (operatorIndex >= 0 && operatorIndex < subtypes.size())
            rule.insert(ruleOperatorKey, subtypes.at(operatorIndex));
    } else if (m_type == Repository) {
        // The pop-up holds the engine names for this type, so the operator is a constant and the
        // chosen engine goes into the value further down.
        rule.insert(ruleOperatorKey, QStringLiteral("source"));
    } else if (m_predicateView) {
        const QStringList items = m_predicateView->popupItemsForEntityAtIndex(entityIndex, attributeIndex);
        if (operatorIndex >= 0 && operatorIndex < items.size())
            rule.insert(ruleOperatorKey, items.at(operatorIndex));
    }

    switch (m_type) {
    case Text:
        // Stored in escaped form; setConfiguration() undoes this with sqlUnescapedString(), and
        // the two calls have to stay paired.
        rule.insert(ruleValueKey, zr::sqlEscapedString(m_textField->text()));
        break;
    case Date:
    case ComposedDate:
        if (operatorIndex > 3) {
            rule.insert(ruleValueKey, m_daysField->text());
            // "In the last 2 weeks" is stored as operator "in the last", value "2" as text and
            // value2 1, the unit's position. With no unit selected, max(-1, 0) stores 0 for days.
            rule.insert(ruleValue2Key, qint64(std::max(m_daysPopup->currentIndex(), 0)));
        } else {
            // Whole seconds, as the stored configuration keeps them, so that
            // a rule read back compares equal to the one saved.
            QDateTime date = m_dateField->dateTime();
            const QTime time = date.time();
            date.setTime(QTime(time.hour(), time.minute(), time.second()));
            rule.insert(ruleValueKey, date);
        }
        break;
    case Number:
        rule.insert(ruleValueKey, m_numberField->text());
        break;
    case Pages:
        rule.insert(ruleValueKey, m_startpageField->text());
        rule.insert(ruleValue2Key, m_endpageField->text());
        break;
    case Rating:
        rule.insert(ruleValueKey, qint64(m_ratingField->rating()));
        break;
    case Label:
        rule.insert(ruleValueKey, qint64(m_labelField->label()));
        break;
    case Repository: {
        const QString name = m_operatorPopup->currentText();
        if (m_predicateView) {
            for (const ZRRuleSearchEngine& engine : m_predicateView->searchEngines()) {
                // The local engine is left out here as it is in the menu, so a repository sharing
                // its short name still resolves to the repository. If nothing matches, no value is
                // written.
                if (engine.shortName == name && engine.identifier != m_predicateView->localSearchEngineIdentifier()) {
                    rule.insert(ruleValueKey, engine.identifier);
                    break;
                }
            }
        }
        break;
    }
    case Keyword: {
        QVariantList names;
        for (const QString& name : m_keywords.value_or(QStringList()))
            names.append(name);
        rule.insert(ruleValueKey, names);
        break;
    }
    default:
        break;
    }
    return rule;
}

// Hides the four editing controls but not the add and remove buttons, so an unknown rule can still
// be removed.
void ZRPredicateEditorRule::showUnknownRule(const QVariantMap& configuration)
{
    m_unknown = configuration;
    for (QWidget* widget : {static_cast<QWidget*>(m_entityPopup), static_cast<QWidget*>(m_attributePopup),
             static_cast<QWidget*>(m_operatorPopup), static_cast<QWidget*>(m_valueBox)})
        widget->hide();
    m_unknownBox->show();
}

void ZRPredicateEditorRule::leaveUnknownRule()
{
    if (!m_unknown)
        return;
    // Must come before loadValueConfiguration(), which keeps the value box hidden as long as
    // m_unknown is set. That call also decides about the value box, since some types show none.
    m_unknown.reset();
    m_entityPopup->show();
    m_attributePopup->show();
    m_operatorPopup->show();
    m_unknownBox->hide();
    loadValueConfiguration();
}

void ZRPredicateEditorRule::setConfiguration(const QVariantMap& configuration)
{
    // Runs first, so that both a reset and a newly loaded rule start with the normal controls
    // visible.
    leaveUnknownRule();
    if (configuration.isEmpty()) {
        m_textField->clear();
        m_numberField->clear();
        m_daysField->clear();
        m_startpageField->clear();
        m_endpageField->clear();
        m_keywordField->clear();
        if (m_daysPopup->count() > 0)
            m_daysPopup->setCurrentIndex(0);
        m_dateField->setDateTime(QDateTime::currentDateTime());
        // A reset row starts with a rating of 3 and label 0.
        m_ratingField->setRating(3);
        m_labelField->setLabel(0);
        return;
    }
    // Without a view there are no templates to check against, so the rule is kept unchanged as
    // unknown.
    if (!m_predicateView) {
        showUnknownRule(configuration);
        return;
    }
    // A rule is shown only when its entity, attribute and choice all have
    // templates; any other rule is kept as it is, never fitted to a template.
    const qsizetype entity = m_predicateView->indexForEntity(configuration);
    if (entity == ZRPredicateNotFound) {
        showUnknownRule(configuration);
        return;
    }
    const qsizetype attribute
        = m_predicateView->indexForAttributeWithProperty(configuration.value(rulePropertyKey).toString(), entity);
    if (attribute == ZRPredicateNotFound) {
        showUnknownRule(configuration);
        return;
    }
    bool typeRead = false;
    // typeRead tells a missing or unreadable type from a real 0, which would otherwise pass as
    // Text.
    const qint32 type = qint32(configuration.value(ruleValueTypeKey).toLongLong(&typeRead));
    const std::optional<qint32> templateType
        = typeForValueTypeName(m_predicateView->valueTypeForEntityAtIndex(entity, attribute));
    // The stored type must equal the template's current one. If an attribute saved as Number (4)
    // now has a Text (0) template, the rule is shown as unknown and its value is not
    // reinterpreted.
    if (!typeRead || !templateType || *templateType != type) {
        showUnknownRule(configuration);
        return;
    }
    const QString op = configuration.value(ruleOperatorKey).toString();
    // The operator is looked up by its stored key, with a different source for each type. For
    // Repository, 0 is a provisional index; the engine is selected from the value further down. A
    // type with fixed operators whose key is not in the list stays not found.
    qsizetype operatorIndex = ZRPredicateNotFound;
    const qsizetype keyIndex = operatorsForType(type).indexOf(op);
    if (keyIndex >= 0)
        operatorIndex = keyIndex;
    else if (type == TypePopup)
        operatorIndex = m_predicateView->indexForSubtype(op, entity);
    else if (type == Repository)
        operatorIndex = 0;
    else if (operatorsForType(type).isEmpty())
        operatorIndex = m_predicateView->indexOfPopupItem(op, entity, attribute);
    if (operatorIndex == ZRPredicateNotFound) {
        showUnknownRule(configuration);
        return;
    }

    // The checks are complete, so widgets may change from here on. The order is fixed: each load
    // call refills the next pop-up and resets it to its first item, so an index set before its
    // load would be lost.
    m_entityPopup->setCurrentIndex(int(entity));
    loadAttributeConfiguration();
    m_attributePopup->setCurrentIndex(int(attribute));
    loadOperatorConfiguration();
    setType(type);
    m_operatorPopup->setCurrentIndex(int(operatorIndex));
    loadValueConfiguration();

    const QVariant value = configuration.value(ruleValueKey);
    switch (type) {
    case Text:
        m_textField->setText(zr::sqlUnescapedString(value.toString()));
        break;
    case Date:
    case ComposedDate:
        // setCurrentIndex() above did not fire activated, so the date or count controls have to be
        // switched here.
        changeOperator();
        if (operatorIndex < 4) {
            const QDateTime date = value.toDateTime();
            // An invalid stored date leaves the current date and time that
            // loadOperatorConfiguration() has put into the field.
            if (date.isValid())
                m_dateField->setDateTime(date);
        } else {
            m_daysField->setText(value.toString());
            const int unit = configuration.value(ruleValue2Key).toInt();
            // A missing value2 reads as 0 and selects days; a number outside the list leaves the
            // unit as it stands.
            if (unit >= 0 && unit < m_daysPopup->count())
                m_daysPopup->setCurrentIndex(unit);
        }
        break;
    case Number:
        m_numberField->setText(value.toString());
        break;
    case Pages:
        m_startpageField->setText(value.toString());
        m_endpageField->setText(configuration.value(ruleValue2Key).toString());
        break;
    case Rating:
        m_ratingField->setRating(value.toInt());
        break;
    case Label:
        m_labelField->setLabel(value.toLongLong());
        break;
    case Repository:
        for (const ZRRuleSearchEngine& engine : m_predicateView->searchEngines()) {
            if (engine.identifier == value.toString()) {
                // Goes from the stored identifier to the short name and then to the menu position,
                // because the menu is sorted and leaves out the local engine.
                const int index = m_operatorPopup->findText(engine.shortName);
                if (index >= 0)
                    m_operatorPopup->setCurrentIndex(index);
                break;
            }
        }
        break;
    case Keyword: {
        // Starts from a new list, so names from an earlier rule do not carry over. Names for which
        // the view reports no tag are left out, and will also be absent from the next
        // configuration().
        m_keywords = QStringList();
        m_keywords->reserve(10);
        for (const QVariant& name : value.toList()) {
            if (m_predicateView->tagExists(name.toString()))
                m_keywords->append(name.toString());
        }
        showKeywordNames();
        break;
    }
    default:
        break;
    }
}
