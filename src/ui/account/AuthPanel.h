#pragma once

#include "cloud/CloudService.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class AuthFlowCoordinator;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class StartupLoginPanel;

namespace tivra::platform {
class Timer;
}

// The account entry of the program: a 360-pixel-wide widget with three pages
// (login, registration by e-mail, registration by mobile number) that turns
// the user's input into CloudService calls and shows what the cloud answers.
//
// The main window puts it, in embedded mode, on the login overlay while
// nobody is signed in. It also serves as the status display of the start-up:
// a status-only view (logo and message) while a stored session is restored,
// and the progress texts and errors of the start-up flow, which reaches it
// through startupLoginPanel().
//
// Once the cloud session is established the panel runs the post-login
// preparation of its AuthFlowCoordinator and emits loginPrepared() when that
// has finished.
//
// Timers run on the platform clock (platform::Timer), so tests can drive
// countdowns and delays on a virtual clock. GUI thread only.
class AuthPanel : public QWidget {
    Q_OBJECT

public:
    enum Page { LoginPage = 0, EmailRegisterPage = 1, MobileRegisterPage = 2 };

    explicit AuthPanel(QWidget *parent = nullptr);
    ~AuthPanel() override;

    // Fixed size per page when on (the overlay host); resizable otherwise.
    void setEmbeddedMode(bool on);
    // The login page shows only the logo and the message line; does not
    // switch pages.
    void setStatusOnlyMode(bool on);
    // Busy state of the login form; loginLoadingChanged on a real change.
    void setLoginLoading(bool loading);
    void resetLoadingState();
    void showLoadingMessage(const QString &text);
    // The start-up flow's progress texts.
    void onLoadingMessage(const QString &text);
    void showLoginError(const QString &text);
    // A clean login page; with expired true the re-login mode (account
    // locked to the last signed-in name, "登录状态已过期，请重新登录").
    void showSessionExpired(bool expired);
    // Presses login 200 ms later when account and password are both filled.
    void tryAutoLogin();

    // The panel as the start-up flow sees it: a child object that forwards
    // onLoadingMessage, showLoginError and resetLoadingState here and passes
    // loginPrepared() on. It lives as long as the panel.
    StartupLoginPanel *startupLoginPanel() const { return m_startupAdapter; }

    int currentPage() const;
    bool isEmbeddedMode() const { return m_embeddedMode; }
    bool isStatusOnlyMode() const { return m_statusOnlyMode; }
    bool isLoginLoading() const { return m_loginLoading; }

    // Written by the owner before every show; false keeps the panel from
    // moving keyboard focus by itself.
    bool autoFocusEnabled = true;

signals:
    void loginPrepared();
    void loginLoadingChanged(bool loading);

public slots:
    void onLoginButtonClicked();
    void onRegisterButtonClicked();
    void onForgotPasswordButtonClicked();
    void onWebsiteButtonClicked();
    void onLoginSuccess(const CloudService::UserInfo &user);
    void onLoginFailed(const QString &message);
    void onCaptchaRequired();

    // Registration pages.
    void onEmailSendCodeClicked();
    void onSmsSendCodeClicked();
    void onEmailRegisterSubmitClicked();
    void onMobileRegisterSubmitClicked();
    void onRegisterCodeSent(const QString &message);
    void onRegisterCodeFailed(const QString &message);
    void onRegisterFailed(const QString &message);
    void onRegisterSucceeded(const QString &account, const QString &password, bool loggedIn);
    void onSmsRegisterCaptchaRequired(const QString &captchaKey);
    void onRegisterCaptchaRequired(const QString &captchaKey);
    void onRegisterEmailCodeChanged(const QString &text);
    void onRegisterMobileCodeChanged(const QString &text);
    void onEmailRegisterCodeVerifyFinished(int generation, bool ok, const QString &message);
    void onMobileRegisterCodeVerifyFinished(int generation, bool ok, const QString &message);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // One registration page (e-mail or mobile) with its code state.
    struct RegisterPage {
        bool email = true;
        QWidget *page = nullptr;
        QVBoxLayout *layout = nullptr;
        QLineEdit *addressEdit = nullptr;
        QLabel *addressHint = nullptr;
        QWidget *captchaRow = nullptr;
        QLineEdit *captchaEdit = nullptr;
        QLabel *captchaImage = nullptr;
        QLabel *captchaHint = nullptr;
        QLineEdit *codeEdit = nullptr;
        QPushButton *sendCodeButton = nullptr;
        QLabel *codeStatus = nullptr;
        QLineEdit *passwordEdit = nullptr;
        QLabel *passwordHint = nullptr;
        QLineEdit *confirmEdit = nullptr;
        QLabel *confirmHint = nullptr;
        QCheckBox *agreementBox = nullptr;
        QLabel *agreementLabel = nullptr;
        QLabel *agreementHint = nullptr;
        QLabel *messageLine = nullptr;
        QPushButton *submitButton = nullptr;
        QPushButton *switchLink = nullptr;
        QPushButton *backLink = nullptr;

        bool verified = false;
        bool verifyInFlight = false;
        int countdown = 0;
        tivra::platform::Timer *countdownTimer = nullptr;
        tivra::platform::Timer *verifyTimer = nullptr;
        QString verifiedCode;
        int generation = 0;
    };

    // Construction (AuthPanel.cpp, AuthPanelRegistration.cpp)
    QWidget *buildLoginPage();
    QWidget *buildRegisterPage(RegisterPage &page, bool email);
    void connectCloudService();
    void connectRegisterPage(RegisterPage &page);
    void addPasswordVisibilityAction(QLineEdit *edit);

    // Size and pages
    void applyHeight(int height);
    int heightForCurrentPage() const;
    void switchToRegisterPage(int index);
    void showCleanLoginPage();
    void enterReLoginMode();

    // Message line and hint lines
    QLabel *currentMessageLine() const;
    void resetMessage();
    void showMessage(const QString &text, bool error);
    static void setHint(QLabel *line, const QString &text, bool error);
    static void clearHint(QLabel *line);

    // Login captcha and images
    void ensureLoginCaptchaRow();
    void showLoginCaptcha();
    void hideLoginCaptcha();
    void requestLoginCaptchaImage();
    void requestRegisterCaptchaImage();
    void onCaptchaReceived(const QString &purpose, const QByteArray &image);
    static void captchaRequestSize(const QLabel *label, int *width, int *height, int *fontSize);

    // Session hand-over
    void queuePreparation();
    void onSessionReady();
    void onSessionFailed(const QString &message);
    void onAccountContextUpdated();
    void onAccountContextRefreshFailed(const QString &reason);

    // Registration (AuthPanelRegistration.cpp)
    RegisterPage &currentRegisterPage();
    RegisterPage *registerPageAt(int index);
    void resetRegisterMessage(RegisterPage &page);
    void clearRegisterStatusLines(RegisterPage &page);
    void startCountdown(RegisterPage &page);
    void countdownTick(RegisterPage &page);
    void updateSendCodeButton(RegisterPage &page);
    void resetVerification(RegisterPage &page);
    void onRegisterCodeChanged(RegisterPage &page, const QString &text);
    void scheduleVerification(RegisterPage &page, int delayMs);
    void runVerification(RegisterPage &page);
    void onVerifyFinished(RegisterPage &page, int generation, bool ok, const QString &message);
    bool checkRegisterInput(RegisterPage &page);
    void submitRegistration(RegisterPage &page);
    void setSubmitButtons(bool enabled, const QString &caption);
    void resetRegisterPages();

    static QString filterAccountText(const QString &text);

    CloudService *m_cloud = nullptr;
    AuthFlowCoordinator *m_coordinator = nullptr;
    StartupLoginPanel *m_startupAdapter = nullptr;

    int m_currentPage = LoginPage;
    bool m_embeddedMode = false;
    bool m_statusOnlyMode = false;
    bool m_loginLoading = false;
    bool m_reLoginLock = false;
    bool m_registrationLoginPending = false;
    // A registration whose reply opened the session: the panel goes on when
    // the account context arrives, since no sessionReady follows then.
    bool m_awaitRegistrationSession = false;
    bool m_preparationQueued = false;
    // The password field holds a remembered password whose stored form could
    // not be verified (an older format): never sent without a user's press.
    bool m_passwordUnverified = false;
    QString m_loginButtonCaption;

    QStackedWidget *m_stack = nullptr;

    // Login page
    QWidget *m_loginPage = nullptr;
    QVBoxLayout *m_loginLayout = nullptr;
    QVBoxLayout *m_fieldGroup = nullptr;
    QLabel *m_logoLabel = nullptr;
    QLineEdit *m_accountEdit = nullptr;
    QAction *m_clearAccountAction = nullptr;
    QLabel *m_accountHint = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QLabel *m_passwordHint = nullptr;
    QCheckBox *m_rememberBox = nullptr;
    QPushButton *m_loginButton = nullptr;
    QLabel *m_loginMessage = nullptr;
    QPushButton *m_registerLink = nullptr;
    QPushButton *m_forgotLink = nullptr;
    QLabel *m_versionLabel = nullptr;
    QPushButton *m_guideLink = nullptr;

    // Login captcha row, built on first need
    QWidget *m_captchaRow = nullptr;
    QLineEdit *m_captchaEdit = nullptr;
    QLabel *m_captchaImage = nullptr;
    QLabel *m_captchaHint = nullptr;

    // Registration pages
    RegisterPage m_emailPage;
    RegisterPage m_mobilePage;
    QString m_smsCaptchaKey;
    QString m_registerCaptchaKey;
};
