/*
 * Builds the pane for a catalogue engine's request size and proxy choice, and wraps it in an
 * adapter through which the engine reads and writes plain text, numbers and flags. A click on an
 * arrow changes the stepper, whose new number is copied into the field and announced as a finished
 * edit, just like a typed entry. The adapter passes that signal to the engine, which checks the
 * text and calls back through the same adapter. The widget may be deleted by a window before the
 * adapter goes, so the accessors test for it first.
 */
#include "ZRFoundation/search/sru/ZRSRUSettingsWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString sruSettingsText(const char* text)
{
    return QCoreApplication::translate("ZRSRUSettingsWidget", text);
}

QToolButton* sruArrowButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // A held arrow repeats its click, so `stepped` fires again and again until it is released.
    button->setAutoRepeat(true);
    // Without focus on the arrows, a click leaves the cursor in the field and does not end its
    // editing by itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(18, 12);
    return button;
}

} // namespace

// --- Stepper

ZRStepper::ZRStepper(QWidget* parent)
    : QWidget(parent)
{
    m_up = sruArrowButton(Qt::UpArrow, this);
    m_down = sruArrowButton(Qt::DownArrow, this);
    m_up->setAccessibleName(sruSettingsText("Increase"));
    m_down->setAccessibleName(sruSettingsText("Decrease"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_up, &QToolButton::clicked, this, &ZRStepper::stepUp);
    connect(m_down, &QToolButton::clicked, this, &ZRStepper::stepDown);
}

qint64 ZRStepper::value() const
{
    return m_value;
}

void ZRStepper::setValue(qint64 value)
{
    // The clamp needs a minimum no greater than the maximum, which setRange keeps true.
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void ZRStepper::setRange(qint64 minimum, qint64 maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it: a range of 10 to 5 becomes 10 to 10. The
    // present value is then fitted into the new range.
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

qint64 ZRStepper::minimum() const
{
    return m_minimum;
}

qint64 ZRStepper::maximum() const
{
    return m_maximum;
}

void ZRStepper::setIncrement(qint64 increment)
{
    // At least 1, so that stepDown, which negates the increment, really goes down.
    m_increment = std::max<qint64>(increment, 1);
}

qint64 ZRStepper::increment() const
{
    return m_increment;
}

void ZRStepper::stepUp()
{
    step(m_increment);
}

void ZRStepper::stepDown()
{
    step(-m_increment);
}

QToolButton* ZRStepper::upButton() const
{
    return m_up;
}

QToolButton* ZRStepper::downButton() const
{
    return m_down;
}

void ZRStepper::step(qint64 by)
{
    setValue(m_value + by);
    // Sent even when the value is held at a limit, so a click there still writes the number over
    // whatever the field contains.
    emit stepped(m_value);
}

// --- Settings widget

ZRSRUSettingsWidget::ZRSRUSettingsWidget(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZRSRUSettingsWidget"));
    m_title = new QLabel(title, this);
    QFont heading = m_title->font();
    heading.setBold(true);
    m_title->setFont(heading);
    m_title->setVisible(!title.isEmpty());

    auto* label = new QLabel(sruSettingsText("Records per request:"), this);
    m_batchSize = new QLineEdit(this);
    m_batchSize->setObjectName(QStringLiteral("batchSizeTextField"));
    m_batchSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_batchSize->setMaxLength(6);
    m_batchSize->setFixedWidth(m_batchSize->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    label->setBuddy(m_batchSize);
    m_stepper = new ZRStepper(this);
    m_stepper->setObjectName(QStringLiteral("batchSizeStepper"));
    m_stepper->setRange(ZRSearchEngineSRU::minimumBatchSize, ZRSearchEngineSRU::maximumBatchSize);
    auto* hint = new QLabel(
        sruSettingsText("(%1 to %2)").arg(ZRSearchEngineSRU::minimumBatchSize).arg(ZRSearchEngineSRU::maximumBatchSize),
        this);
    hint->setEnabled(false);

    m_useProxy = new QCheckBox(sruSettingsText("Connect through the library's proxy server"), this);
    m_useProxy->setObjectName(QStringLiteral("useProxyCheckBox"));

    auto* batchRow = new QHBoxLayout;
    batchRow->setSpacing(4);
    batchRow->addWidget(m_batchSize);
    batchRow->addWidget(m_stepper);
    batchRow->addWidget(hint);
    batchRow->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_title, 0, 0, 1, 2);
    grid->addWidget(label, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(batchRow, 1, 1);
    grid->addWidget(m_useProxy, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    // The stepper's number goes into the field, as if typed and confirmed.
    connect(m_stepper, &ZRStepper::stepped, this, [this](qint64 value) {
        // Setting text from code does not make a QLineEdit report finished editing, so the signal
        // is sent by hand, after the text is in place for the engine to read.
        m_batchSize->setText(QString::number(value));
        emit batchSizeEditingFinished();
    });
    connect(m_batchSize, &QLineEdit::editingFinished, this, &ZRSRUSettingsWidget::batchSizeEditingFinished);
}

QLineEdit* ZRSRUSettingsWidget::batchSizeTextField() const
{
    return m_batchSize;
}

ZRStepper* ZRSRUSettingsWidget::batchSizeStepper() const
{
    return m_stepper;
}

QCheckBox* ZRSRUSettingsWidget::useProxyCheckBox() const
{
    return m_useProxy;
}

QLabel* ZRSRUSettingsWidget::titleLabel() const
{
    return m_title;
}

// --- The engine's view

ZRSRUSettingsView::ZRSRUSettingsView(const std::shared_ptr<ZRSearchEngineSRU>& engine)
    : m_widget(new ZRSRUSettingsWidget(engine ? engine->dialogName() : QString()))
{
    // The lambda captures neither this view nor a strong pointer to the engine. With the widget as
    // context, the connection ends when the widget does.
    const std::weak_ptr<ZRSearchEngineSRU> weak = engine;
    QObject::connect(m_widget, &ZRSRUSettingsWidget::batchSizeEditingFinished, m_widget, [weak] {
        if (const auto owner = weak.lock())
            owner->batchSizeFieldDidEndEditing();
    });
}

ZRSRUSettingsView::~ZRSRUSettingsView()
{
    // A widget with a parent belongs to that parent; deleting it here would pull it out of a
    // window that still shows it.
    if (!m_widget || m_widget->parent())
        return;
    // A widget may be destroyed only on its own thread. From another one, deletion is queued to
    // that thread's event loop.
    if (QThread::currentThread() == m_widget->thread())
        delete m_widget.data();
    else
        m_widget->deleteLater();
}

ZRSRUSettingsWidget* ZRSRUSettingsView::widget() const
{
    return m_widget.data();
}

QString ZRSRUSettingsView::batchSizeText() const
{
    return m_widget ? m_widget->batchSizeTextField()->text() : QString();
}

void ZRSRUSettingsView::setBatchSizeText(const QString& text)
{
    if (m_widget)
        m_widget->batchSizeTextField()->setText(text);
}

void ZRSRUSettingsView::takeStepperValueFromBatchSizeField()
{
    if (!m_widget)
        return;
    bool ok = false;
    // Text that is no whole number leaves the stepper as it was. A number outside the range is
    // clamped by setValue, while the field keeps what it shows.
    const qint64 value = m_widget->batchSizeTextField()->text().trimmed().toLongLong(&ok);
    if (ok)
        m_widget->batchSizeStepper()->setValue(value);
}

qint64 ZRSRUSettingsView::batchSizeStepperValue() const
{
    // Without the widget this gives 0, just as the text reads as empty and the proxy box as
    // unchecked.
    return m_widget ? m_widget->batchSizeStepper()->value() : 0;
}

bool ZRSRUSettingsView::useProxyChecked() const
{
    return m_widget && m_widget->useProxyCheckBox()->isChecked();
}

void ZRSRUSettingsView::setUseProxyChecked(bool on)
{
    if (m_widget)
        m_widget->useProxyCheckBox()->setChecked(on);
}

namespace zr::sru {

ZRPluginInterface settingsInterface(ZRPlugin& owner)
{
    // Widgets live on the application's thread only. An engine made elsewhere
    // gets its view when the interface thread first asks for it.
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        return {};
    const auto engine = std::dynamic_pointer_cast<ZRSearchEngineSRU>(owner.shared_from_this());
    if (!engine)
        return {};
    return {nullptr, std::make_shared<ZRSRUSettingsView>(engine)};
}

} // namespace zr::sru
