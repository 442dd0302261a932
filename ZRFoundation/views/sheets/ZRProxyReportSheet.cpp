/*
 * Builds the proxy form, fills it from the library's metadata and carries its buttons through to
 * the sheet's end. Submitting checks the fields, then stores them, with a report sent first when
 * sharing is ticked; a failed check or a missing connection leaves the sheet open with an alert.
 * The endings meet in dismissSheetWithReturnCode(), which serves both a sheet run by zr::alerts
 * and a plain dialog. The sharing choice takes its own path: it is written at each click, not on
 * submit.
 */
#include "ZRFoundation/views/sheets/ZRProxyReportSheet.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

void postDisplayHelpTopicNotification(const QString& topic, QObject* object)
{
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDisplayHelpTopicNotification, QVariant::fromValue(object),
        {{ZRTomelyHelpTopicKey, topic}});
}

ZRProxyReportSheet::ZRProxyReportSheet(QWidget* parent, std::shared_ptr<ZRLibraryMetadataStore> library,
    std::shared_ptr<ZRNetworkStatusController> network)
    : QDialog(parent)
    , m_library(library ? std::move(library) : ZRLibraryStoreCoordinator::defaultCoordinator())
    , m_network(network ? std::move(network) : ZRNetworkStatusController::sharedNetworkStatusController())
{
    setWindowTitle(tr("EZProxy"));
    setAccessibleName(tr("Report EZProxy"));
    setWindowModality(Qt::WindowModal);

    m_nameField = new QLineEdit(this);
    m_nameField->setAccessibleName(tr("Proxy name"));
    m_nameField->setPlaceholderText(tr("University Library"));
    m_urlField = new QLineEdit(this);
    m_urlField->setAccessibleName(tr("Proxy URL pattern"));
    m_urlField->setPlaceholderText(QStringLiteral("https://proxy.example.edu/login?url=%@"));
    m_allowSharingButton = new QCheckBox(tr("Share this proxy with other users of my institution"), this);
    m_allowSharingButton->setAccessibleName(tr("Allow sharing"));

    auto* buttons = new QDialogButtonBox(this);
    m_helpButton = buttons->addButton(QDialogButtonBox::Help);
    m_helpButton->setAccessibleName(tr("Help"));
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancelButton->setAccessibleName(tr("Cancel"));
    m_submitButton = buttons->addButton(tr("Submit"), QDialogButtonBox::AcceptRole);
    m_submitButton->setAccessibleName(tr("Submit"));
    m_submitButton->setDefault(true);
    m_submitButton->setAutoDefault(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), m_nameField);
    form->addRow(tr("URL:"), m_urlField);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Enter your institution's EZProxy. The URL must contain %@ where the address of the page goes."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_allowSharingButton);
    layout->addWidget(buttons);

    connect(m_submitButton, &QPushButton::clicked, this, &ZRProxyReportSheet::submit);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZRProxyReportSheet::cancel);
    connect(m_helpButton, &QPushButton::clicked, this, &ZRProxyReportSheet::showAssistance);
    // clicked, unlike toggled, is not emitted by setChecked(), so filling the form does not write
    // the choice back to the library.
    connect(m_allowSharingButton, &QCheckBox::clicked, this, &ZRProxyReportSheet::allowSharingToggled);
    // textEdited reports only the user's typing. The setText() calls in fillFromLibrary() and
    // controlTextDidChange() therefore do not start another name lookup.
    connect(m_nameField, &QLineEdit::textEdited, this, &ZRProxyReportSheet::controlTextDidChange);
    connect(m_urlField, &QLineEdit::textEdited, this, &ZRProxyReportSheet::controlTextDidChange);
    // The button box would accept or reject on its own; the slots decide.
    disconnect(buttons, nullptr, this, nullptr);

    // Only a missing value is filled in; a stored refusal stays. This comes before
    // fillFromLibrary(), which reads the same key.
    if (m_library && m_library->metadataValueForKey(ZRProxyAllowSharingKey).isNull())
        m_library->setMetadataBoolValue(true, ZRProxyAllowSharingKey);
    fillFromLibrary();
}

ZRProxyReportSheet::~ZRProxyReportSheet() = default;

void ZRProxyReportSheet::fillFromLibrary()
{
    if (!m_library)
        return;
    const QString name = m_library->metadataValueForKey(ZRProxyNameKey);
    // Without a stored proxy nothing is filled in: the box keeps its own
    // default, on.
    m_allowSharingButton->setChecked(true);
    if (name.isEmpty())
        return;
    // With a stored name the saved choice replaces the default set above.
    m_allowSharingButton->setChecked(m_library->metadataBoolValueForKey(ZRProxyAllowSharingKey));
    m_nameField->setText(name);
    const QString url = m_library->metadataValueForKey(ZRProxyURLKey);
    if (!url.isEmpty())
        m_urlField->setText(url);
}

QString ZRProxyReportSheet::proxyName() const { return m_nameField->text(); }
void ZRProxyReportSheet::setProxyName(const QString& name) { m_nameField->setText(name); }
QString ZRProxyReportSheet::proxyURL() const { return m_urlField->text(); }
void ZRProxyReportSheet::setProxyURL(const QString& url) { m_urlField->setText(url); }

// The help button and the sharing box stay usable. While the flag is set, cancel() only lifts this
// state and keeps the sheet open.
void ZRProxyReportSheet::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    // The list's type is spelled out because the buttons and fields are pointers to different
    // classes, from which no common type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{m_cancelButton, m_submitButton, m_nameField, m_urlField})
        control->setEnabled(!submitting);
}

void ZRProxyReportSheet::showMessage(const QString& message, const QString& informative)
{
    // m_alert is a QPointer, so currentAlert() turns null by itself once the message box is
    // deleted.
    m_alert = zr::alerts::showAlert(message, QStringLiteral("OK"), QString(), QString(), informative, this, {});
}

// Takes the texts from the fields as they stand now, and ends with 1 even when there is no library
// to write to.
void ZRProxyReportSheet::storeAndEnd()
{
    if (m_library) {
        m_library->setMetadataValue(proxyName(), ZRProxyNameKey);
        m_library->setMetadataValue(proxyURL(), ZRProxyURLKey);
    }
    dismissSheetWithReturnCode(1);
}

void ZRProxyReportSheet::submit()
{
    const QString name = proxyName();
    const QString pattern = proxyURL();
    // The empty tests come first and spare the validators. No reason is asked for here; the
    // failing branch runs them again to get its text.
    const bool valid = !name.isEmpty() && !pattern.isEmpty() && ZRNetworkStatusController::ezProxyNameIsValid(name, nullptr)
        && ZRNetworkStatusController::ezProxyURLPatternIsValid(pattern, nullptr);
    if (!valid) {
        QString reason;
        // One alert at a time, the name first: if both fields are wrong, the URL is reported only
        // after the name has been mended.
        if (!ZRNetworkStatusController::ezProxyNameIsValid(name, &reason))
            showMessage(QStringLiteral("Please enter a name for the EZProxy."), reason);
        else if (!ZRNetworkStatusController::ezProxyURLPatternIsValid(pattern, &reason))
            showMessage(QStringLiteral("Please enter a valid URL for the EZProxy."), reason);
        return;
    }
    // Without sharing nothing is sent, so the proxy can be stored offline.
    if (!m_allowSharingButton->isChecked()) {
        storeAndEnd();
        return;
    }
    // Tested before anything is stored: offline, the sheet stays open with the user's entries, and
    // the library keeps its old name and URL.
    if (!m_network->networkIsReachable()) {
        showMessage(QStringLiteral("No internet connection available"), QStringLiteral("Please try again later."));
        return;
    }
    // The reply is not waited for. The callback captures nothing of the sheet, so it may run after
    // the sheet is gone, and a failed post is only logged while the proxy stays stored.
    m_network->postEZProxyRecordWithName(name, pattern, [](const QVariant&, const ZRError& error) {
        if (!error.isNull())
            ZRLogError(QStringLiteral("ERROR! Could not post proxy record: %1").arg(error.localizedDescription()));
    });
    storeAndEnd();
}

void ZRProxyReportSheet::cancel()
{
    if (m_submitting) {
        setSubmitting(false);
        return;
    }
    dismissSheetWithReturnCode(0);
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer gets Qt's version
// instead. Unlike cancel(), it ends the sheet even while submitting.
void ZRProxyReportSheet::close() { dismissSheetWithReturnCode(0); }

// QDialog calls this for Escape and when its window is closed, so both follow the same rule as the
// Cancel button.
void ZRProxyReportSheet::reject() { cancel(); }

void ZRProxyReportSheet::dismissSheetWithReturnCode(int code)
{
    if (zr::alerts::isSheetRunning(this))
        zr::alerts::endSheet(this, code);
    else
        done(code);
}

void ZRProxyReportSheet::allowSharingToggled()
{
    // Saved at the click, so the choice remains even if the sheet is cancelled afterwards.
    if (m_library)
        m_library->setMetadataBoolValue(m_allowSharingButton->isChecked(), ZRProxyAllowSharingKey);
}

void ZRProxyReportSheet::showAssistance()
{
    // Posted before cancel(), while the sheet that is passed as the sender has not yet been
    // dismissed.
    postDisplayHelpTopicNotification(helpTopic, this);
    cancel();
}

void ZRProxyReportSheet::controlTextDidChange()
{
    // Suggests a name only while the user has hardly typed one: "ab" may be replaced by the known
    // name, "abc" is kept.
    if (m_urlField->text().isEmpty() || m_nameField->text().size() > 2)
        return;
    const QString known = m_network->nameForProxyURLPattern(m_urlField->text());
    if (!known.isEmpty())
        m_nameField->setText(known);
}
