#pragma once

#include "ui/team/TeamFormat.h"

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The account page of the settings window: who is signed in (name, contact,
// role in a team and the team's content policy), the web site's personal
// centre and team management opened already signed in (through a one-time
// login code), a manual refresh of the account context, and logout. When a
// refresh it started finds the team scope changed, it asks for a full
// rebuild of the library; otherwise for an ordinary sync.
class AccountSettingsPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRefreshButtonTimeoutMs = 8000;

    explicit AccountSettingsPage(QWidget *parent = nullptr);

    // Opens a page of the web site signed in. Only the configured web base
    // over https (or a loopback stand-in) is opened; one request at a time.
    void openWebPageWithLoginCode(const QString &path);
    // The URL of a web page for the configured web base, or an invalid URL
    // when that base may not receive a login code.
    static QUrl webPageUrl(const QString &path);

    QLabel *accountLabel() const { return m_accountLabel; }
    QLabel *contactLabel() const { return m_contactLabel; }
    QLabel *userTypeLabel() const { return m_userTypeLabel; }
    QLabel *roleLabel() const { return m_roleLabel; }
    QLabel *manageLinkLabel() const { return m_manageLink; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *logoutButton() const { return m_logoutButton; }

signals:
    void settingsChanged();
    void requestSwitchToTeamPage();

public slots:
    void onLoginButtonClicked();
    void onLogoutButtonClicked();
    void onRefreshAccountClicked();
    void onAccountLinkClicked(const QString &link);
    void onLoginSuccess();
    void onAccountContextUpdated();
    void onSettingsChanged();
    void onGlobalHotkeyEnabledChanged(bool enabled);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void connectCloudSignals();
    void updateAccountDisplay();
    void resetRefreshButton();
    void ensureAccountContextLoaded();
    QString policyText(const QString &policy) const;
    void openUrl(const QUrl &url);

    QLabel *m_accountLabel = nullptr;
    QLabel *m_profileLink = nullptr;
    QLabel *m_manageLink = nullptr;
    QLabel *m_contactLabel = nullptr;
    QLabel *m_userTypeLabel = nullptr;
    QLabel *m_roleLabel = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_logoutButton = nullptr;
    QTimer *m_refreshTimer = nullptr;

    bool m_refreshPending = false;   // the button waits (given back after 8 s)
    bool m_baselineArmed = false;    // a refresh's answer is still to be compared
    TeamFormat::ScopeBaseline m_baseline;
    bool m_loginCodePending = false;
};
