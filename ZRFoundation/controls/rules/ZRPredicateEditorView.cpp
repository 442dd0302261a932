/*
 * Serves a catalogue of rule templates read from JSON and keeps the stack of rule rows shown on
 * top of each other. The constructor loads the templates once; the look-ups then walk m_templates
 * by index and answer an empty value or ZRPredicateNotFound when nothing fits. Rows are made in
 * ruleWithConfiguration() and held in m_editors from top to bottom. A change to that list has to
 * end in updateSize(), which also renumbers the rows and rebuilds the tab order; reset() leaves
 * this to its caller. relayout() stacks the rows, either directly or through m_layoutTimer.
 */
#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorRule.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {

// Stands for a separator in the template lists. It passes through translation and subtype naming
// unchanged, so it can still be recognised in the resulting lists.
const QString catalogueSpacer = QStringLiteral("SPACER");

QString localizedCatalogueText(const QString& key)
{
    if (key == catalogueSpacer)
        return key;
    return zr::ui::localized(key.toUtf8().constData());
}

// A missing key arrives as an invalid variant and gives an empty list. Numbers become text, so an
// item 100 is handled as "100" from here on.
QStringList catalogueStrings(const QVariant& value)
{
    QStringList strings;
    for (const QVariant& item : value.toList())
        strings.append(item.toString());
    return strings;
}

} // namespace

ZRPredicateEditorView::ZRPredicateEditorView(QWidget* parent)
    : ZRPredicateEditorView(defaultTemplatePath(), parent)
{
}

ZRPredicateEditorView::ZRPredicateEditorView(const QString& templatePath, QWidget* parent)
    : QWidget(parent)
    , m_layoutTimer(new QTimer(this))
{
    m_editors.reserve(20);
    // Single shot with an interval of 0: several setNeedsLayout() calls made before control
    // returns to the event loop end in one relayout().
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, [this] { relayout(); });
    readTemplates(templatePath);
}

// The list is emptied before the rows are deleted, so a call back into this view during their
// destruction finds no half-deleted row.
ZRPredicateEditorView::~ZRPredicateEditorView()
{
    const QList<ZRPredicateEditorRule*> rows = m_editors;
    m_editors.clear();
    qDeleteAll(rows);
}

// Without a bundle the path is empty, which readTemplates() reports in the same way as a file it
// can't open.
QString ZRPredicateEditorView::defaultTemplatePath()
{
    const auto bundle = ZRBundle::resourcesBundle();
    return bundle ? bundle->pathForResource(QStringLiteral("PredicateEditor"), QStringLiteral("json"),
                        QStringLiteral("Configuration"))
                  : QString();
}

// Clears the old catalogue first, so a failed read leaves no templates rather than stale ones.
void ZRPredicateEditorView::readTemplates(const QString& path)
{
    m_templates.clear();
    QFile file(path);
    bool read = false;
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // The top level must be an object whose "templates" is an array. {"templates": []} counts
        // as read and logs nothing, while a bare [] is refused with the warning below.
        if (error.error == QJsonParseError::NoError && document.isObject()
            && document.object().value(QStringLiteral("templates")).isArray()) {
            m_templates = document.object().value(QStringLiteral("templates")).toArray().toVariantList();
            read = true;
        }
    }
    if (!read)
        qWarning().noquote()
            << QStringLiteral(
                   "Misconfigured predicate templates, make sure that PredicateEditor.json is a valid json (located at:%1)")
                   .arg(path);
}

// --- Catalogue

QStringList ZRPredicateEditorView::entities() const
{
    QStringList names;
    // Adds one text per template, even for one without a name, so a position in the result is also
    // an index for entityAtIndex().
    for (const QVariant& entity : m_templates)
        names.append(localizedCatalogueText(entity.toMap().value(QStringLiteral("name")).toString()));
    return names;
}

// An index out of range, ZRPredicateNotFound included, gives an empty map. The other look-ups rely
// on this: they read a missing list from the empty map and come out empty without a check of their
// own.
QVariantMap ZRPredicateEditorView::entityAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_templates.size() ? m_templates.at(index).toMap() : QVariantMap();
}

// Finds the first template that agrees with the rule in both "entity" and "entity_type", compared
// as text. A rule that lacks either key matches nothing.
qsizetype ZRPredicateEditorView::indexForEntity(const QVariantMap& rule) const
{
    const QString entityKey = QStringLiteral("entity");
    const QString typeKey = QStringLiteral("entity_type");
    if (!rule.contains(entityKey) || !rule.contains(typeKey))
        return ZRPredicateNotFound;
    for (qsizetype index = 0; index < m_templates.size(); ++index) {
        const QVariantMap entity = m_templates.at(index).toMap();
        // Templates without both keys have to be passed over explicitly: a missing key reads as an
        // empty string and would equal an empty value in the rule.
        if (entity.contains(entityKey) && entity.contains(typeKey)
            && entity.value(entityKey).toString() == rule.value(entityKey).toString()
            && entity.value(typeKey).toString() == rule.value(typeKey).toString())
            return index;
    }
    return ZRPredicateNotFound;
}

// The title is the "name" if the key is there, otherwise the "attribute_property". One title is
// added per entry, so positions agree with attributeAtIndex().
QStringList ZRPredicateEditorView::attributesForEntityAtIndex(qsizetype index) const
{
    QStringList titles;
    for (const QVariant& entry : entityAtIndex(index).value(QStringLiteral("attributes")).toList()) {
        const QVariantMap attribute = entry.toMap();
        const QString name = attribute.contains(QStringLiteral("name"))
            ? attribute.value(QStringLiteral("name")).toString()
            : attribute.value(QStringLiteral("attribute_property")).toString();
        titles.append(localizedCatalogueText(name));
    }
    return titles;
}

QVariantMap ZRPredicateEditorView::attributeAtIndex(qsizetype attribute, qsizetype entity) const
{
    const QVariantList attributes = entityAtIndex(entity).value(QStringLiteral("attributes")).toList();
    return attribute >= 0 && attribute < attributes.size() ? attributes.at(attribute).toMap() : QVariantMap();
}

// Returns the first attribute with this property. Entries without the key are skipped, as they
// would otherwise match an empty property.
qsizetype ZRPredicateEditorView::indexForAttributeWithProperty(const QString& property, qsizetype entity) const
{
    const QVariantList attributes = entityAtIndex(entity).value(QStringLiteral("attributes")).toList();
    for (qsizetype index = 0; index < attributes.size(); ++index) {
        const QVariantMap attribute = attributes.at(index).toMap();
        if (attribute.contains(QStringLiteral("attribute_property"))
            && attribute.value(QStringLiteral("attribute_property")).toString() == property)
            return index;
    }
    return ZRPredicateNotFound;
}

// Only negative indexes fall back to the first attribute. ZRPredicateNotFound is the largest
// qsizetype, so passing it on gives an empty type instead.
QString ZRPredicateEditorView::valueTypeForEntityAtIndex(qsizetype entity, qsizetype attribute) const
{
    return attributeAtIndex(attribute < 0 ? 0 : attribute, entity).value(QStringLiteral("attribute_type")).toString();
}

// Subtypes exist only where the first attribute is named "type"; its pop-up items are then the
// subtypes. The raw catalogue name is compared, not the translated title.
QStringList ZRPredicateEditorView::subtypesForEntityAtIndex(qsizetype entity) const
{
    const QVariantMap first = attributeAtIndex(0, entity);
    if (first.value(QStringLiteral("name")).toString() != u"type")
        return {};
    return catalogueStrings(first.value(QStringLiteral("popup_items")));
}

// Gives one display name per subtype, with separators kept in place, so an index in this list fits
// subtypesForEntityAtIndex() as well. The subtype text is converted to a number for the name
// look-up; text that is no number counts as 0.
QStringList ZRPredicateEditorView::subtypeNamesForEntityAtIndex(qsizetype entity) const
{
    QStringList names;
    for (const QString& subtype : subtypesForEntityAtIndex(entity))
        names.append(subtype == catalogueSpacer ? subtype
                                                : ZRPublication::entityDisplayNameForPublicationSubtype(subtype.toLongLong()));
    return names;
}

// Turns the -1 of indexOf() into ZRPredicateNotFound, since a negative index has a meaning of its
// own in valueTypeForEntityAtIndex().
qsizetype ZRPredicateEditorView::indexForSubtype(const QString& subtype, qsizetype entity) const
{
    const qsizetype index = subtypesForEntityAtIndex(entity).indexOf(subtype);
    return index < 0 ? ZRPredicateNotFound : index;
}

// Answers items only for attributes whose type is exactly "POPUP". Unlike
// valueTypeForEntityAtIndex(), a negative attribute index isn't read as 0 here but gives an empty
// list.
QStringList ZRPredicateEditorView::popupItemsForEntityAtIndex(qsizetype entity, qsizetype attribute) const
{
    const QVariantMap template_ = attributeAtIndex(attribute, entity);
    if (template_.value(QStringLiteral("attribute_type")).toString() != u"POPUP")
        return {};
    return catalogueStrings(template_.value(QStringLiteral("popup_items")));
}

QString ZRPredicateEditorView::popupItemAtIndex(qsizetype index, qsizetype entity, qsizetype attribute) const
{
    const QStringList items = popupItemsForEntityAtIndex(entity, attribute);
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

// Reverse of popupItemAtIndex(); if an item is listed twice, the first position is returned.
qsizetype ZRPredicateEditorView::indexOfPopupItem(const QString& item, qsizetype entity, qsizetype attribute) const
{
    const qsizetype index = popupItemsForEntityAtIndex(entity, attribute).indexOf(item);
    return index < 0 ? ZRPredicateNotFound : index;
}

// --- Engines and tags

void ZRPredicateEditorView::setSearchEngines(std::function<QList<ZRRuleSearchEngine>()> engines, QString localIdentifier)
{
    m_engines = std::move(engines);
    m_localEngine = std::move(localIdentifier);
    // Kept apart from m_engines because an empty function is a valid setting too: it makes
    // searchEngines() answer an empty list instead of asking the shared controller.
    m_enginesSet = true;
}

QList<ZRRuleSearchEngine> ZRPredicateEditorView::searchEngines() const
{
    if (m_enginesSet)
        return m_engines ? m_engines() : QList<ZRRuleSearchEngine>();
    QList<ZRRuleSearchEngine> engines;
    const auto controller = ZRSearchEnginePluginController::sharedSearchEngineController();
    if (!controller)
        return engines;
    for (const auto& plugin : controller->allPlugins()) {
        if (plugin)
            engines.append({plugin->shortName(), plugin->identifier()});
    }
    return engines;
}

QString ZRPredicateEditorView::localSearchEngineIdentifier() const
{
    if (m_enginesSet)
        return m_localEngine;
    const auto controller = ZRSearchEnginePluginController::sharedSearchEngineController();
    const auto local = controller ? controller->localSearchEngine() : nullptr;
    return local ? local->identifier() : QString();
}

// An empty function means the shared keywords controller is asked, so setTagExists() with an empty
// function restores the default. Without a controller no tag exists.
bool ZRPredicateEditorView::tagExists(const QString& name) const
{
    if (m_tagExists)
        return m_tagExists(name);
    const auto keywords = ZRKeywordsController::sharedKeywordsController();
    return keywords && !keywords->tagsWithName(name).isEmpty();
}

// --- Rows

QList<QWidget*> ZRPredicateEditorView::rowViews() const
{
    QList<QWidget*> views;
    for (ZRPredicateEditorRule* rule : m_editors)
        views.append(rule->view());
    return views;
}

QVariantList ZRPredicateEditorView::rules() const
{
    QVariantList rules;
    for (ZRPredicateEditorRule* rule : m_editors)
        rules.append(rule->configuration());
    return rules;
}

// Each row is added without animation. An entry that is no dictionary converts to an empty map and
// still gets a row, so the number of rows equals the number of entries.
void ZRPredicateEditorView::setRules(const QVariantList& rules)
{
    reset();
    if (rules.isEmpty()) {
        ruleWithConfiguration({}, false);
        return;
    }
    for (const QVariant& rule : rules)
        ruleWithConfiguration(rule.toMap(), false);
}

// Jumps to the target if no animation is wanted, if the duration is 0 or less, or while the editor
// isn't visible, when nobody would see the movement.
void ZRPredicateEditorView::moveRowView(QWidget* view, const QPoint& target, bool animated)
{
    if (!animated || m_animationDuration <= 0 || !isVisible()) {
        view->move(target);
        return;
    }
    // No start value is set, so the movement begins wherever the row is at that moment. The
    // animation is a child of the row's view and is destroyed along with it if the row goes first.
    auto* animation = new QPropertyAnimation(view, "pos", view);
    animation->setDuration(m_animationDuration);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

ZRPredicateEditorRule* ZRPredicateEditorView::ruleWithConfiguration(const QVariantMap& configuration, bool animated)
{
    // Carries out a pending layout first, because the new row's place is computed from the
    // position and height of the last row.
    relayout();
    auto* rule = new ZRPredicateEditorRule;
    QWidget* previous = m_editors.isEmpty() ? nullptr : m_editors.last()->view();
    QWidget* view = rule->view();
    view->setParent(this);
    view->resize(width(), view->height());
    if (previous) {
        // The new row starts on top of the previous one and moves down from there. With the
        // previous row at y 60 and 30 high, it travels from 60 to 90.
        view->move(previous->pos());
        moveRowView(view, QPoint(0, previous->y() + previous->height()), animated);
    } else {
        view->move(0, 0);
    }
    view->show();
    // The row is listed and knows its view before it gets its configuration, so whatever it asks
    // of this view meanwhile already counts it.
    m_editors.append(rule);
    rule->setPredicateView(this);
    rule->setConfiguration(configuration);

    const int bottom = height();
    // In a scroll area the direct parent is the viewport, hence the step to the grandparent. With
    // a height of 120 the point is (17, 97), and the margins of 17 ask for y 80 to 114 to be in
    // sight.
    if (auto* scroll = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
        scroll->ensureVisible(17, bottom - 40 + 17, 17, 17);
    // Focus moves only in a window that is already visible, so filling the editor beforehand takes
    // it from nobody.
    if (QWidget* field = rule->valueField(); field && window()->isVisible())
        field->setFocus(Qt::OtherFocusReason);
    // Has to follow the append: the height, the row numbers and the tab order are all computed
    // from m_editors.
    updateSize();
    update();
    return rule;
}

void ZRPredicateEditorView::add(ZRPredicateEditorRule*)
{
    ruleWithConfiguration({}, true);
}

// Removes the row and closes the gap. A rule that isn't in the list changes no rows; only the
// layout and the size are brought up to date.
void ZRPredicateEditorView::remove(ZRPredicateEditorRule* rule)
{
    relayout();
    const qsizetype index = m_editors.indexOf(rule);
    if (index >= 0) {
        QWidget* view = rule->view();
        // The first row after the gap takes the removed row's place and each further one goes a
        // step lower. With a removed row at y 60 and 30 high, the targets are 60, 92, 124.
        QPoint target = view->pos();
        const int step = view->height() + 2;
        // Has to be asked before the view is hidden, because hiding a widget takes the focus away
        // from its children.
        const bool hadFocus = view->isAncestorOf(QApplication::focusWidget());
        m_editors.removeAt(index);
        // Deleted only once control is back in the event loop, so a removal started by the row's
        // own button can still return through the row's code.
        rule->deleteLater();
        view->hide();
        view->setParent(nullptr);
        for (qsizetype later = index; later < m_editors.size(); ++later) {
            moveRowView(m_editors.at(later)->view(), target, true);
            target.ry() += step;
        }
        // Focus goes to the row that moved up, or to the new last row if the last one was removed:
        // removing index 2 of 3 rows leaves 2, and min(2, 1) picks index 1.
        if (hadFocus && !m_editors.isEmpty()) {
            if (QWidget* field = static_cast<QWidget*>(m_editors.at(std::min(index, m_editors.size() - 1))->entityPopup()))
                field->setFocus(Qt::OtherFocusReason);
        }
    }
    updateSize();
    update();
}

// Deletes the rows at once, unlike remove(), so no row's code may be running when this is called.
// A waiting layout is dropped, and the size stays as it is until the next updateSize().
void ZRPredicateEditorView::reset()
{
    m_layoutTimer->stop();
    const QList<ZRPredicateEditorRule*> rows = m_editors;
    m_editors.clear();
    for (ZRPredicateEditorRule* rule : rows) {
        rule->view()->hide();
        rule->view()->setParent(nullptr);
        delete rule;
    }
}

// Rows keep their own heights and take the full width: heights of 30, 45 and 30 give y 0, 30 and
// 75. Stopping the timer drops a request that this pass already fulfils.
void ZRPredicateEditorView::relayout()
{
    m_layoutTimer->stop();
    int y = 0;
    for (QWidget* view : rowViews()) {
        view->setGeometry(0, y, width(), view->height());
        y += view->height();
    }
}

void ZRPredicateEditorView::setNeedsLayout()
{
    m_layoutTimer->start();
}

// Three rows of 30 give 3 * 30 + 2 * 3 = 96. Without rows the current size is returned, so
// updateSize() doesn't collapse the view. QWidget's function of this name isn't virtual; a call
// through a QWidget pointer gets the widget's set minimum instead.
QSize ZRPredicateEditorView::minimumSize() const
{
    if (m_editors.isEmpty())
        return size();
    const qsizetype n = m_editors.size();
    return QSize(width(), int(n * m_editors.last()->view()->height() + 2 * n));
}

QSize ZRPredicateEditorView::sizeHint() const
{
    return QSize(std::max(width(), 640), minimumSize().height());
}

// The flag covers both calls that can change the size, so resizeEvent() doesn't react to the
// view's own resizing. The tab order comes along because this runs after every added or removed
// row.
void ZRPredicateEditorView::updateSize()
{
    m_updatingSize = true;
    const QSize size = minimumSize();
    setMinimumHeight(size.height());
    resize(size);
    updateGeometry();
    m_updatingSize = false;
    updateTabOrder();
}

void ZRPredicateEditorView::updateTabOrder()
{
    if (m_editors.isEmpty())
        return;
    QList<QWidget*> chain;
    for (qsizetype index = 0; index < m_editors.size(); ++index) {
        ZRPredicateEditorRule* rule = m_editors.at(index);
        rule->setRowNumber(int(index + 1));
        // The last row cannot be removed.
        rule->removeRuleButton()->setHidden(m_editors.size() == 1);
        chain.append(rule->focusChain());
    }
    // Each call places the second widget behind the first, so the pairs must run from front to
    // back: a, b, c becomes (a, b) and then (b, c).
    for (qsizetype index = 1; index < chain.size(); ++index)
        QWidget::setTabOrder(chain.at(index - 1), chain.at(index));
}

// A change in height alone is ignored, since the rows depend only on the width.
void ZRPredicateEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_updatingSize || event->size().width() == event->oldSize().width())
        return;
    // The rows follow the view's width.
    for (QWidget* view : rowViews())
        view->resize(width(), view->height());
    update();
}
