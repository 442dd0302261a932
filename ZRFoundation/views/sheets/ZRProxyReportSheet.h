#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class ZRLibraryMetadataStore;
class ZRNetworkStatusController;

// Library metadata of the proxy the user entered.
inline const QString ZRProxyNameKey = QStringLiteral("ezproxy_name");
inline const QString ZRProxyURLKey = QStringLiteral("ezproxy_url");
inline const QString ZRProxyAllowSharingKey = QStringLiteral("ezproxy_allow_sharing");

// Asks the host to show a help page: object the sender, user info
// {"ZR_Tomely_Help_Topic_Key": topic}.
inline const QString ZRTomelyDisplayHelpTopicNotification = QStringLiteral("ZR_Tomely_DisplayHelpTopic_Notification");
inline const QString ZRTomelyHelpTopicKey = QStringLiteral("ZR_Tomely_Help_Topic_Key");
void postDisplayHelpTopicNotification(const QString& topic, QObject* object);

// The sheet in which the user enters the institution's EZProxy: its name and
// URL pattern, and whether it may be shared with other users. Submitting
// validates both, stores them in the library and, when sharing is allowed,
// reports them (only with a network connection). Shown window-modal over a
// host window (zr::alerts::beginSheet); it ends with 1 when the proxy was
// stored, 0 when cancelled, closed or when help was asked for. Return
// submits, Escape cancels. Main thread.
class ZRProxyReportSheet : public QDialog {
    Q_OBJECT

public:
    // The help page the help button asks for.
    static inline const QString helpTopic = QStringLiteral("ezproxy");

    // Null store and controller: the default library and the shared network
    // status controller. "ezproxy_allow_sharing" is written as YES when the
    // library has no value for it yet.
    explicit ZRProxyReportSheet(QWidget* parent = nullptr, std::shared_ptr<ZRLibraryMetadataStore> library = nullptr,
        std::shared_ptr<ZRNetworkStatusController> network = nullptr);
    ~ZRProxyReportSheet() override;

    QString proxyName() const;
    void setProxyName(const QString& name);
    QString proxyURL() const;
    void setProxyURL(const QString& url);
    bool isSubmitting() const { return m_submitting; }
    void setSubmitting(bool submitting);

    QLineEdit* proxyNameTextField() const { return m_nameField; }
    QLineEdit* proxyURLTextField() const { return m_urlField; }
    QPushButton* submitButton() const { return m_submitButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* helpButton() const { return m_helpButton; }
    QCheckBox* allowSharingButton() const { return m_allowSharingButton; }
    // The alert the sheet showed last, while it is open.
    QMessageBox* currentAlert() const { return m_alert; }

    void submit();
    void cancel();
    void close();
    void dismissSheetWithReturnCode(int code);
    void allowSharingToggled();
    void showAssistance();
    void controlTextDidChange();

protected:
    void reject() override;

private:
    void fillFromLibrary();
    void storeAndEnd();
    void showMessage(const QString& message, const QString& informative);

    std::shared_ptr<ZRLibraryMetadataStore> m_library;
    std::shared_ptr<ZRNetworkStatusController> m_network;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_urlField = nullptr;
    QCheckBox* m_allowSharingButton = nullptr;
    QPushButton* m_submitButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QPointer<QMessageBox> m_alert;
    bool m_submitting = false;
};
