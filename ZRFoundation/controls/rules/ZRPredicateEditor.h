#pragma once

#include "ZRFoundation/controls/bases/ZRViewController.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class ZRCollection;
class ZRPredicateEditor;
class ZRPredicateEditorView;

// What the editor tells its delegate; both optional.
class ZRPredicateEditorDelegate {
public:
    virtual ~ZRPredicateEditorDelegate();
    virtual void predicateEditorDidSave(ZRPredicateEditor*) {}
    virtual void predicateEditorDidCancel(ZRPredicateEditor*) {}
};

// The panel that edits one smart collection: its name, whether all, any or
// none of its rules must hold, the rows of rules, whether archived
// publications count and an optional limit with the order that picks the
// publications kept. Save writes all of it into the collection's
// configuration (keeping keys this panel does not write), saves the
// collection and announces what changed. Return saves and Escape cancels.
class ZRPredicateEditor : public ZRViewController {
    Q_OBJECT
public:
    static inline const QString helpTopic = QStringLiteral("kb/getting-started/collections-smart-collections");
    static constexpr int defaultLimitMethod = 8;

    // The delegate is told through ZRPredicateEditorDelegate when it is one.
    explicit ZRPredicateEditor(QObject* delegate = nullptr, const QString& nibName = {});
    ~ZRPredicateEditor() override;

    QObject* editorDelegate() const { return delegate(); }
    void setEditorDelegate(QObject* delegate) { setDelegate(delegate); }

    std::shared_ptr<ZRCollection> collection() const { return m_collection; }
    // A collection fills the controls from its name and configuration.
    void setCollection(const std::shared_ptr<ZRCollection>& collection);
    void restoreConfigurationFromCollection(const std::shared_ptr<ZRCollection>& collection);
    // The properties reported as changed ("name", "rules").
    QStringList saveConfigurationToCollection(const std::shared_ptr<ZRCollection>& collection);
    void reset();

    // The configuration the controls give: condition, archive, limit and
    // its method, and the rows' rules.
    QVariantMap configuration() const;
    // The existing configuration with each value of `fresh` that differs put
    // in; keys only `existing` has stay. `changedKeys` gets the keys put in.
    static QVariantMap mergedConfiguration(
        const QVariantMap& existing, const QVariantMap& fresh, QStringList* changedKeys = nullptr);

    void limitChanged();
    void save();
    void cancel();
    void cancelOperation() { cancel(); }
    void showAssistance();

    QLineEdit* nameTextField() const { return m_nameTextField; }
    QComboBox* conditionPopUp() const { return m_conditionPopUp; }
    ZRPredicateEditorView* editorView() const { return m_editorView; }
    QCheckBox* includeArchiveButton() const { return m_includeArchiveButton; }
    QCheckBox* limitButton() const { return m_limitButton; }
    QLineEdit* limitTextField() const { return m_limitTextField; }
    QComboBox* limitMethodPopUp() const { return m_limitMethodPopUp; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* helpButton() const { return m_helpButton; }

    void awakeFromNib() override;

    // The layout's outlets.
    struct Outlets {
        QLineEdit* name;
        QComboBox* condition;
        ZRPredicateEditorView* editorView;
        QScrollArea* scrollArea;
        QCheckBox* includeArchive;
        QCheckBox* limit;
        QLineEdit* limitNumber;
        QComboBox* limitMethod;
        QPushButton* save;
        QPushButton* cancel;
        QPushButton* help;
    };
    void setOutlets(const Outlets& outlets);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<ZRCollection> m_collection;
    QLineEdit* m_nameTextField = nullptr;
    QComboBox* m_conditionPopUp = nullptr;
    ZRPredicateEditorView* m_editorView = nullptr;
    QCheckBox* m_includeArchiveButton = nullptr;
    QCheckBox* m_limitButton = nullptr;
    QLineEdit* m_limitTextField = nullptr;
    QComboBox* m_limitMethodPopUp = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    // The layout's top widget, which hears the keys its controls let through.
    QWidget* m_panel = nullptr;
};
