#pragma once

#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// A stepper: two arrow buttons that raise and lower a whole number within a
// range. Setting the value does not signal; a click signals `stepped` with the
// new value, so whoever shows the number takes it from there.
class ZRStepper : public QWidget {
    Q_OBJECT

public:
    explicit ZRStepper(QWidget* parent = nullptr);

    qint64 value() const;
    // Held to the range.
    void setValue(qint64 value);
    void setRange(qint64 minimum, qint64 maximum);
    qint64 minimum() const;
    qint64 maximum() const;
    void setIncrement(qint64 increment);
    qint64 increment() const;

    // What a click on the upper or the lower arrow does.
    void stepUp();
    void stepDown();

    QToolButton* upButton() const;
    QToolButton* downButton() const;

signals:
    void stepped(qint64 value);

private:
    void step(qint64 by);

    qint64 m_value = 0;
    qint64 m_minimum = 0;
    qint64 m_maximum = 100;
    qint64 m_increment = 1;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

// The settings pane of an SRU catalogue engine: the number of records asked
// for per request (a field with a stepper beside it) and whether the catalogue
// is reached through the library's proxy. The stepper writes its number into
// the field; the field's entry is checked by the engine when editing ends.
class ZRSRUSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit ZRSRUSettingsWidget(const QString& title = QString(), QWidget* parent = nullptr);

    QLineEdit* batchSizeTextField() const;
    ZRStepper* batchSizeStepper() const;
    QCheckBox* useProxyCheckBox() const;
    QLabel* titleLabel() const;

signals:
    // Return was pressed in the field or it lost the focus.
    void batchSizeEditingFinished();

private:
    QLabel* m_title = nullptr;
    QLineEdit* m_batchSize = nullptr;
    ZRStepper* m_stepper = nullptr;
    QCheckBox* m_useProxy = nullptr;
};

// The engine's settings view over the widget. The widget is made here without
// a parent; a window that shows it puts it into its own layout (and so owns
// it). One that was never placed goes with this view.
class ZRSRUSettingsView : public ZRSearchEngineSRUSettingsView {
public:
    // Ends the field's editing through the engine, which is held weakly (the
    // engine keeps this view).
    explicit ZRSRUSettingsView(const std::shared_ptr<ZRSearchEngineSRU>& engine);
    ~ZRSRUSettingsView() override;
    ZRSRUSettingsView(const ZRSRUSettingsView&) = delete;
    ZRSRUSettingsView& operator=(const ZRSRUSettingsView&) = delete;

    // Null once a window that owned it has deleted it.
    ZRSRUSettingsWidget* widget() const;

    QString batchSizeText() const override;
    void setBatchSizeText(const QString& text) override;
    void takeStepperValueFromBatchSizeField() override;
    qint64 batchSizeStepperValue() const override;
    bool useProxyChecked() const override;
    void setUseProxyChecked(bool on) override;

private:
    QPointer<ZRSRUSettingsWidget> m_widget;
};

namespace zr::sru {

// What the plug-in interface loader makes for a plug-in: the settings view
// for the SRU engines, nothing for any other plug-in, and nothing off the
// application's thread (the plug-in asks again while it has no view).
ZRPluginInterface settingsInterface(ZRPlugin& owner);

} // namespace zr::sru
