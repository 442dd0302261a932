#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <limits>

class QTimer;
class ZRPredicateEditorRule;

// The index the catalogue's reverse look-ups answer when nothing matches.
inline constexpr qsizetype ZRPredicateNotFound = std::numeric_limits<qsizetype>::max();

// A search engine as a repository rule names it: the short name shown in the
// operator pop-up and the identifier stored in the rule.
struct ZRRuleSearchEngine {
    QString shortName;
    QString identifier;
};

// The rows of the smart-collection rule editor, stacked from the top, and the
// catalogue of rule templates they fill their pop-ups from
// ("Configuration/PredicateEditor.json" of the resources bundle). Catalogue
// indexes are positions in the template lists, separators ("SPACER")
// included, so they equal the indexes of the rows' pop-ups. Main thread.
class ZRPredicateEditorView : public QWidget {
    Q_OBJECT
public:
    // Reads the template file of the resources bundle.
    explicit ZRPredicateEditorView(QWidget* parent = nullptr);
    // Reads the template file at the path (a missing or malformed file is
    // logged and leaves no templates).
    ZRPredicateEditorView(const QString& templatePath, QWidget* parent);
    ~ZRPredicateEditorView() override;

    static QString defaultTemplatePath();

    // --- Catalogue

    QVariantList templates() const { return m_templates; }
    QStringList entities() const;
    QVariantMap entityAtIndex(qsizetype index) const;
    qsizetype indexForEntity(const QVariantMap& rule) const;
    QStringList attributesForEntityAtIndex(qsizetype index) const;
    QVariantMap attributeAtIndex(qsizetype attribute, qsizetype entity) const;
    qsizetype indexForAttributeWithProperty(const QString& property, qsizetype entity) const;
    // A negative attribute index counts as 0.
    QString valueTypeForEntityAtIndex(qsizetype entity, qsizetype attribute) const;
    QStringList subtypesForEntityAtIndex(qsizetype entity) const;
    QStringList subtypeNamesForEntityAtIndex(qsizetype entity) const;
    qsizetype indexForSubtype(const QString& subtype, qsizetype entity) const;
    QStringList popupItemsForEntityAtIndex(qsizetype entity, qsizetype attribute) const;
    QString popupItemAtIndex(qsizetype index, qsizetype entity, qsizetype attribute) const;
    qsizetype indexOfPopupItem(const QString& item, qsizetype entity, qsizetype attribute) const;

    // --- What repository and keyword rules look up

    // The engines in the engine controller's order, and the identifier of the
    // library's own engine (never offered). By default the shared engine
    // controller's.
    void setSearchEngines(std::function<QList<ZRRuleSearchEngine>()> engines, QString localIdentifier);
    QList<ZRRuleSearchEngine> searchEngines() const;
    QString localSearchEngineIdentifier() const;
    // Whether the library has a tag of the name; by default the shared
    // keywords controller's answer.
    void setTagExists(std::function<bool(const QString&)> tagExists) { m_tagExists = std::move(tagExists); }
    bool tagExists(const QString& name) const;

    // --- Rows

    QList<ZRPredicateEditorRule*> editors() const { return m_editors; }
    QVariantList rules() const;
    // One row per dictionary, or one reset row for an empty list.
    void setRules(const QVariantList& rules);
    ZRPredicateEditorRule* ruleWithConfiguration(const QVariantMap& configuration, bool animated);
    // A row's add button: a new reset row at the end, animated.
    void add(ZRPredicateEditorRule* sender);
    void remove(ZRPredicateEditorRule* rule);
    void reset();
    void relayout();
    void setNeedsLayout();
    // n rows of the last row's height, plus 2 points each.
    QSize minimumSize() const;
    void updateSize();
    void updateTabOrder();

    // How long rows take to move into place (0 moves them at once).
    int animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void readTemplates(const QString& path);
    void moveRowView(QWidget* view, const QPoint& target, bool animated);
    QList<QWidget*> rowViews() const;

    QVariantList m_templates;
    QList<ZRPredicateEditorRule*> m_editors;
    std::function<QList<ZRRuleSearchEngine>()> m_engines;
    QString m_localEngine;
    bool m_enginesSet = false;
    std::function<bool(const QString&)> m_tagExists;
    QTimer* m_layoutTimer;
    int m_animationDuration = 150;
    bool m_updatingSize = false;
};
