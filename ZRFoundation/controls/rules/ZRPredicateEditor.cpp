/*
 * Builds and runs the panel that edits one smart collection. The constructor registers a builder
 * for the layout; the builder creates the widgets and passes them to the editor through
 * setOutlets(), which connects them. Data goes from the collection's configuration into the
 * controls on restore. On save it is read back as a map, merged key by key into the stored one and
 * written only where it differs. The controls hold the unsaved edits, so nothing reaches the
 * collection before save(). The pop-ups are stored by index, which ties the order of their items
 * to saved data.
 */
#include "ZRFoundation/controls/rules/ZRPredicateEditor.h"

#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "ZRFoundation/views/sheets/ZRProxyReportSheet.h"
#include "platform/ui/ZRLayoutRegistry.h"
#include "platform/ui/ZRTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QString predicateEditorLayoutName = QStringLiteral("ZRPredicateEditor");

// The limit methods at their stored indexes; the indexes between groups
// carry no method and show as separators.
void fillLimitMethods(QComboBox* popup)
{
    // The position in this array is the number saved with a collection, separators included:
    // "random" is 0, "highest rating" 2, "most recently published" 8 and "least recently imported"
    // 12. Adding, removing or moving an entry would change what saved collections select, and also
    // what defaultLimitMethod (8) points to.
    const char* const methods[] = {"random", nullptr, "highest rating", "lowest rating", nullptr,
        "most recently read", "least recently read", nullptr, "most recently published", "least recently published",
        nullptr, "most recently imported", "least recently imported"};
    for (const char* method : methods) {
        // A separator takes up an index in a QComboBox just as an item does, which keeps the array
        // positions and the pop-up's indexes equal.
        if (method)
            popup->addItem(zr::ui::localized(method));
        else
            popup->insertSeparator(popup->count());
    }
}

// Makes the widget tree and returns only its top widget; the others are its descendants and are
// deleted with it. The top widget itself gets no parent here.
QList<QObject*> buildPredicateEditorLayout(QObject* owner)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ZRPredicateEditor"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(zr::ui::localized("Name:"), view);
    auto* name = new QLineEdit(view);
    name->setAccessibleName(zr::ui::localized("Collection name"));
    nameLabel->setBuddy(name);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name, 1);
    column->addLayout(nameRow);

    auto* conditionRow = new QHBoxLayout;
    auto* condition = new QComboBox(view);
    // The index is what gets saved: all is 0, any is 1, none is 2. The texts are localized and so
    // cannot serve as the stored value.
    condition->addItems({zr::ui::localized("all"), zr::ui::localized("any"), zr::ui::localized("none")});
    condition->setAccessibleName(zr::ui::localized("Rule condition"));
    conditionRow->addWidget(new QLabel(zr::ui::localized("Match"), view));
    conditionRow->addWidget(condition);
    conditionRow->addWidget(new QLabel(zr::ui::localized("of the following rules:"), view));
    conditionRow->addStretch();
    column->addLayout(conditionRow);

    auto* scroll = new QScrollArea(view);
    // Lets the rows view grow with the scroll area instead of staying at its own size; the stretch
    // of 1 below gives this area the panel's spare height.
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(720, 200);
    auto* rows = new ZRPredicateEditorView(scroll);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);

    auto* archive = new QCheckBox(zr::ui::localized("Include archived publications"), view);
    column->addWidget(archive);

    auto* limitRow = new QHBoxLayout;
    auto* limit = new QCheckBox(zr::ui::localized("Limit to"), view);
    auto* limitNumber = new QLineEdit(view);
    limitNumber->setFixedWidth(60);
    limitNumber->setAccessibleName(zr::ui::localized("Limit number"));
    auto* limitMethod = new QComboBox(view);
    limitMethod->setAccessibleName(zr::ui::localized("Limit method"));
    fillLimitMethods(limitMethod);
    limitRow->addWidget(limit);
    limitRow->addWidget(limitNumber);
    limitRow->addWidget(new QLabel(zr::ui::localized("publications selected by"), view));
    limitRow->addWidget(limitMethod);
    limitRow->addStretch();
    column->addLayout(limitRow);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("?"), view);
    help->setAccessibleName(zr::ui::localized("Help"));
    auto* cancel = new QPushButton(zr::ui::localized("Cancel"), view);
    auto* save = new QPushButton(zr::ui::localized("Save"), view);
    save->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);

    // The braces fill Outlets by position, so their order must match the struct's. Neighbours of
    // the same type, such as archive and limit or save and cancel, would swap without a compile
    // error. An owner of another class gets the view with nothing connected.
    if (auto* editor = qobject_cast<ZRPredicateEditor*>(owner))
        editor->setOutlets({name, condition, rows, scroll, archive, limit, limitNumber, limitMethod, save, cancel, help});
    return {view};
}

bool predicateValuesEqual(const QVariant& a, const QVariant& b)
{
    // The validity test keeps an invalid value from matching a valid one, whatever conversions
    // operator== may apply to such a pair.
    return a.isValid() == b.isValid() && a == b;
}

} // namespace

ZRPredicateEditorDelegate::~ZRPredicateEditorDelegate() = default;

ZRPredicateEditor::ZRPredicateEditor(QObject* delegate, const QString& nibName)
    : ZRViewController(delegate, nibName)
{
    // The registry is shared, so only the first editor registers the builder. Later editors can
    // use the same one because it receives the owner whose outlets it must set.
    ZRLayoutRegistry& layouts = ZRLayoutRegistry::shared();
    if (!layouts.hasLayout(predicateEditorLayoutName))
        layouts.registerLayout(predicateEditorLayoutName, buildPredicateEditorLayout);
}

ZRPredicateEditor::~ZRPredicateEditor() = default;

// Expects to run once for each built view, since connecting the same widgets again would make
// every click act twice.
void ZRPredicateEditor::setOutlets(const Outlets& outlets)
{
    m_nameTextField = outlets.name;
    m_conditionPopUp = outlets.condition;
    m_editorView = outlets.editorView;
    m_includeArchiveButton = outlets.includeArchive;
    m_limitButton = outlets.limit;
    m_limitTextField = outlets.limitNumber;
    m_limitMethodPopUp = outlets.limitMethod;
    m_saveButton = outlets.save;
    m_cancelButton = outlets.cancel;
    m_helpButton = outlets.help;
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] { showAssistance(); });
    // textEdited and activated are emitted only for the user's own input, not for setText() or
    // setCurrentIndex(). That is why reset() and a restore can fill these controls without ticking
    // the limit box.
    connect(m_limitTextField, &QLineEdit::textEdited, this, [this] { limitChanged(); });
    connect(m_limitMethodPopUp, qOverload<int>(&QComboBox::activated), this, [this] { limitChanged(); });
}

void ZRPredicateEditor::awakeFromNib()
{
    // The panel is found through the Save button, so setOutlets() must have run before; without
    // the button no key filter is installed.
    QWidget* view = m_saveButton ? m_saveButton->window() : nullptr;
    if (m_saveButton) {
        QPalette palette = m_saveButton->palette();
        palette.setColor(QPalette::ButtonText, zr::accentedHighlightColor());
        m_saveButton->setPalette(palette);
    }
    // Return saves and Escape cancels: the fields and pop-ups let both keys
    // through to the panel, and an open pop-up list keeps them for itself.
    m_panel = view;
    if (view)
        view->installEventFilter(this);
    ZRViewController::awakeFromNib();
}

bool ZRPredicateEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Qt passes a key press that the focused widget ignores up to its parents, which is how it
    // arrives here. The test of watched keeps a null object from matching an unset m_panel, and
    // returning true ends the handling of the key.
    if (event->type() == QEvent::KeyPress && watched && watched == m_panel) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            save();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelOperation();
            return true;
        }
    }
    return ZRViewController::eventFilter(watched, event);
}

// A null collection is only remembered as none and leaves the controls as they are; reset() is
// what blanks them.
void ZRPredicateEditor::setCollection(const std::shared_ptr<ZRCollection>& collection)
{
    m_collection = collection;
    if (collection)
        restoreConfigurationFromCollection(collection);
}

void ZRPredicateEditor::reset()
{
    // Called for its effect: the control pointers used below are set while the layout is built.
    view();
    m_collection.reset();
    if (m_nameTextField)
        m_nameTextField->clear();
    m_conditionPopUp->setCurrentIndex(0);
    m_includeArchiveButton->setChecked(false);
    m_limitButton->setChecked(false);
    m_limitTextField->setText(QStringLiteral("25"));
    // Index 8 is "most recently published". Like the 25 above it is only a suggestion, as the
    // limit box stays unticked until the user changes one of the two.
    m_limitMethodPopUp->setCurrentIndex(defaultLimitMethod);
    m_editorView->setRules({});
}

// Editing the number or choosing a method implies that a limit is wanted, so the box gets ticked;
// it is never unticked here.
void ZRPredicateEditor::limitChanged()
{
    if (m_limitButton)
        m_limitButton->setChecked(true);
}

void ZRPredicateEditor::restoreConfigurationFromCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!view() || !collection)
        return;
    m_nameTextField->setText(collection->name());
    const QVariantMap configuration = collection->configuration();
    m_editorView->setRules(configuration.value(ZRSmartCollectionRulesKey).toList());
    // Without a stored condition only the name and the rules are taken over, and the remaining
    // controls keep their state, for example the defaults from reset().
    if (!configuration.contains(ZRSmartCollectionRuleConditionKey))
        return;
    const int condition = configuration.value(ZRSmartCollectionRuleConditionKey).toInt();
    // An index outside the pop-up is ignored: with three conditions, a stored 3 or -1 leaves the
    // current choice. The limit method below is checked the same way.
    if (condition >= 0 && condition < m_conditionPopUp->count())
        m_conditionPopUp->setCurrentIndex(condition);
    m_includeArchiveButton->setChecked(configuration.value(ZRSmartCollectionIncludeArchiveKey).toBool());
    m_limitButton->setChecked(configuration.value(ZRSmartCollectionLimitKey).toBool());
    // Read as text, so a limit stored as the number 25 and one stored as "25" both show as 25.
    m_limitTextField->setText(configuration.value(ZRSmartCollectionLimitNumberKey).toString());
    const int method = configuration.value(ZRSmartCollectionLimitMethodKey).toInt();
    if (method >= 0 && method < m_limitMethodPopUp->count())
        m_limitMethodPopUp->setCurrentIndex(method);
}

QStringList ZRPredicateEditor::saveConfigurationToCollection(const std::shared_ptr<ZRCollection>& collection)
{
    QStringList changed;
    if (!collection || !view())
        return changed;
    // Read before setName(), as the comparison below needs the old name. An empty field is saved
    // as the localized "Untitled Collection", and that replacement is what gets compared.
    const QString oldName = collection->name();
    const QString typed = m_nameTextField->text();
    const QString name = typed.isEmpty() ? zr::ui::localized("Untitled Collection") : typed;
    collection->setName(name);
    if (name != oldName)
        changed.append(QStringLiteral("name"));

    const QVariantMap existing = collection->configuration();
    QStringList changedKeys;
    const QVariantMap merged = mergedConfiguration(existing, configuration(), &changedKeys);
    // Keys the editor does not write stay as they are.
    for (const QString& key : std::as_const(changedKeys))
        collection->setConfigurationPropertyValue(merged.value(key), key);
    // Reported as "rules" whichever of the configuration's keys differs, so a change of the limit
    // alone counts too.
    const bool anyChanged = existing.isEmpty() || !changedKeys.isEmpty();
    if (anyChanged)
        changed.append(QStringLiteral("rules"));
    // Set even when nothing differs, so every save marks the collection dirty before saving it.
    collection->setDirty(true);
    const auto save = [&] {
        ZRError error;
        if (!collection->save(&error))
            qWarning().noquote() << "Could not save the smart collection:" << error.debugDescription();
        return true;
    };
    // The save runs inside a transaction of the collection's store when its controller leads to
    // one, else directly.
    const auto controller = collection->controller();
    const auto store = controller ? controller->persistentStoreCoordinator() : nullptr;
    if (store)
        store->transaction(save);
    else
        save();
    // Posted after the save attempt, and with an empty list when neither the name nor the
    // configuration changed.
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), collection, changed);
    return changed;
}

QVariantMap ZRPredicateEditor::configuration() const
{
    if (!m_editorView)
        return {};
    // Check boxes become 1 or 0 and pop-ups their index, while the limit number stays the text as
    // typed. Right after reset() the condition is 0, archive and limit are 0, the number is "25"
    // and the method 8.
    return {
        {ZRSmartCollectionRuleConditionKey, qint64(m_conditionPopUp->currentIndex())},
        {ZRSmartCollectionIncludeArchiveKey, qint64(m_includeArchiveButton->isChecked() ? 1 : 0)},
        {ZRSmartCollectionLimitKey, qint64(m_limitButton->isChecked() ? 1 : 0)},
        {ZRSmartCollectionLimitNumberKey, m_limitTextField->text()},
        {ZRSmartCollectionLimitMethodKey, qint64(m_limitMethodPopUp->currentIndex())},
        {ZRSmartCollectionRulesKey, m_editorView->rules()},
    };
}

QVariantMap ZRPredicateEditor::mergedConfiguration(
    const QVariantMap& existing, const QVariantMap& fresh, QStringList* changedKeys)
{
    QVariantMap merged = existing;
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        // With a stored condition of 0 and limit of 1, a fresh condition of 1 and limit of 1 put
        // in only the condition and report only its key. A key missing from the existing map
        // always counts as changed.
        if (existing.contains(it.key()) && predicateValuesEqual(existing.value(it.key()), it.value()))
            continue;
        merged.insert(it.key(), it.value());
        if (changedKeys)
            changedKeys->append(it.key());
    }
    return merged;
}

void ZRPredicateEditor::save()
{
    if (m_collection) {
        saveConfigurationToCollection(m_collection);
        // The caches are dropped after the new configuration is written, so that they are not
        // refilled from the old rules.
        m_collection->clearPublicationsCache();
        if (const auto parent = m_collection->parentCollection())
            parent->clearChildrenCache();
    }
    // The delegate is a plain QObject, so the cast looks for the interface at run time and gives
    // null for no delegate or one without it. The call comes last, and also when no collection is
    // set.
    if (auto* listener = dynamic_cast<ZRPredicateEditorDelegate*>(editorDelegate()))
        listener->predicateEditorDidSave(this);
}

// Leaves the collection untouched and the edits in the controls; closing the panel is not done
// here.
void ZRPredicateEditor::cancel()
{
    if (auto* listener = dynamic_cast<ZRPredicateEditorDelegate*>(editorDelegate()))
        listener->predicateEditorDidCancel(this);
}

void ZRPredicateEditor::showAssistance()
{
    postDisplayHelpTopicNotification(helpTopic, this);
}
