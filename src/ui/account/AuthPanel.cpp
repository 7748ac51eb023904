// The login panel: construction of the whole widget, the login page, size
// rules, status-only and re-login modes, captchas and the hand-over to the
// post-login preparation. The registration pages are in
// AuthPanelRegistration.cpp.

#include "ui/account/AuthPanel.h"

#include "cloud/CloudReplies.h"
#include "core/CustomMessageBox.h"

#include "cloud/ApiManager.h"
#include "cloud/AuthFlowCoordinator.h"
#include "cloud/StartupFlowInterfaces.h"
#include "core/AppIdentity.h"
#include "core/LocalSecret.h"
#include "core/Translations.h"
#include "core/ServerConfig.h"
#include "platform/Platform.h"
#include "ui/account/AuthPanelStyles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

using namespace authpanel;

namespace {

const char kRememberKey[] = "cloud/remember";
const char kEmailKey[] = "cloud/email";
const char kPasswordKey[] = "cloud/password";
const char kPasswordFormatKey[] = "cloud/password_format";
const char kLoginNameKey[] = "cloud/login_name";

constexpr int kPanelWidth = 360;
constexpr int kLoginHeight = 480;
constexpr int kStatusOnlyHeight = 280;
constexpr int kRegisterHeight = 560;
constexpr int kMaxAccountLength = 64;
constexpr int kAutoLoginDelayMs = 200;

bool isFilteredControl(QChar c)
{
    return c.unicode() <= 0x1F || c.unicode() == 0x7F;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Texts of login failures that concern the password, shown under its field.
bool isCredentialFailure(const QString &message)
{
    return message.contains(QStringLiteral("用户名或密码错误")) || message.contains(QStringLiteral("密码错误"))
           || message.contains(QStringLiteral("账号或密码错误"))
           || message.contains(QStringLiteral("invalid credentials"), Qt::CaseInsensitive);
}

qreal primaryScreenRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QLabel *makeHintLine(QWidget *parent, bool keepSpace)
{
    auto *line = new QLabel(parent);
    line->setWordWrap(true);
    line->setStyleSheet(kHintLineStyle);
    if (keepSpace) {
        QSizePolicy policy = line->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        line->setSizePolicy(policy);
        line->setFixedHeight(16);
    }
    line->hide();
    return line;
}

QPushButton *makeLinkButton(const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setStyleSheet(style);
    return button;
}

// The start-up flow's view of the panel.
class StartupPanelAdapter : public StartupLoginPanel {
public:
    explicit StartupPanelAdapter(AuthPanel *panel)
        : StartupLoginPanel(panel)
        , m_panel(panel)
    {
        connect(panel, &AuthPanel::loginPrepared, this, &StartupLoginPanel::loginPrepared);
    }

    void onLoadingMessage(const QString &text) override { m_panel->onLoadingMessage(text); }
    void showLoginError(const QString &text) override { m_panel->showLoginError(text); }
    void resetLoadingState() override { m_panel->resetLoadingState(); }

private:
    AuthPanel *m_panel;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

AuthPanel::AuthPanel(QWidget *parent)
    : QWidget(parent)
    , m_cloud(CloudService::instance())
    , m_loginButtonCaption(tr("登录"))
    , m_smsCaptchaKey(QStringLiteral("sms_register"))
    , m_registerCaptchaKey(QStringLiteral("register"))
{
    setWindowFlags(Qt::Widget);
    resize(kPanelWidth, kRegisterHeight);
    setStyleSheet(kPanelStyle);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("authStack"));
    root->addWidget(m_stack);

    m_stack->addWidget(buildLoginPage());
    m_stack->addWidget(buildRegisterPage(m_emailPage, true));
    m_stack->addWidget(buildRegisterPage(m_mobilePage, false));

    // Login page
    connect(m_loginButton, &QPushButton::clicked, this, &AuthPanel::onLoginButtonClicked);
    connect(m_accountEdit, &QLineEdit::returnPressed, this, &AuthPanel::onLoginButtonClicked);
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, &AuthPanel::onLoginButtonClicked);
    connect(m_registerLink, &QPushButton::clicked, this, &AuthPanel::onRegisterButtonClicked);
    connect(m_forgotLink, &QPushButton::clicked, this, &AuthPanel::onForgotPasswordButtonClicked);
    connect(m_guideLink, &QPushButton::clicked, this, &AuthPanel::onWebsiteButtonClicked);
    connect(m_accountEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearAccountAction->setVisible(!text.isEmpty());
        const QString filtered = filterAccountText(text);
        if (filtered != text) {
            const QSignalBlocker blocker(m_accountEdit);
            m_accountEdit->setText(filtered);
            m_clearAccountAction->setVisible(!filtered.isEmpty());
        }
        clearHint(m_accountHint);
    });
    connect(m_passwordEdit, &QLineEdit::textChanged, this, [this] { clearHint(m_passwordHint); });
    connect(m_passwordEdit, &QLineEdit::textEdited, this, [this] { m_passwordUnverified = false; });
    connect(m_rememberBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (QSettings *settings = m_cloud->settings())
            settings->setValue(QLatin1String(kRememberKey), checked);
    });

    connectRegisterPage(m_emailPage);
    connectRegisterPage(m_mobilePage);
    connectCloudService();

    showCleanLoginPage();

    m_coordinator = new AuthFlowCoordinator(this);
    connect(m_coordinator, &AuthFlowCoordinator::preparingMessage, this, [this](const QString &text) {
        setLoginLoading(true);
        showMessage(text, false);
    });
    connect(m_coordinator, &AuthFlowCoordinator::prepared, this, &AuthPanel::loginPrepared);
    // A reason that names a folder or file does not fit the message line:
    // the line shows its first sentence and a box the whole text.
    auto showBox = [](int type, const QString &title, const QString &text) {
        auto *box = new CustomMessageBox(type, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    connect(m_coordinator, &AuthFlowCoordinator::failed, this, [this, showBox](const QString &text) {
        setLoginLoading(false);
        showMessage(text.section(QLatin1Char('\n'), 0, 0), true);
        if (text.contains(QLatin1Char('\n')))
            showBox(CustomMessageBox::Critical, tr("无法准备本机数据"), text);
    });
    connect(m_coordinator, &AuthFlowCoordinator::notice, this, [showBox](const QString &text) {
        showBox(CustomMessageBox::Warning, tr("本机数据已重建"), text);
    });

    m_startupAdapter = new StartupPanelAdapter(this);
}

AuthPanel::~AuthPanel() = default;

QWidget *AuthPanel::buildLoginPage()
{
    m_loginPage = new QWidget(this);
    m_loginPage->setObjectName(QStringLiteral("loginPage"));
    m_loginLayout = new QVBoxLayout(m_loginPage);
    m_loginLayout->setContentsMargins(20, 52, 20, 20);
    m_loginLayout->setSpacing(12);

    // 1. Logo, shown only in status-only mode
    m_logoLabel = new QLabel(m_loginPage);
    m_logoLabel->setObjectName(QStringLiteral("logoLabel"));
    m_logoLabel->setFixedSize(64, 64);
    m_logoLabel->setScaledContents(true);
    m_logoLabel->setAlignment(Qt::AlignCenter);
    const QPixmap logo(QStringLiteral(":/icons/app.png"));
    if (!logo.isNull())
        m_logoLabel->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_logoLabel->hide();
    m_loginLayout->addWidget(m_logoLabel, 0, Qt::AlignHCenter);

    // 2. Field group
    m_fieldGroup = new QVBoxLayout();
    m_fieldGroup->setContentsMargins(0, 0, 0, 0);
    m_fieldGroup->setSpacing(6);

    m_accountEdit = new QLineEdit(m_loginPage);
    m_accountEdit->setObjectName(QStringLiteral("accountEdit"));
    m_accountEdit->setFixedHeight(40);
    m_accountEdit->setMaxLength(kMaxAccountLength);
    m_accountEdit->setStyleSheet(kInputStyle);
    m_clearAccountAction = m_accountEdit->addAction(QIcon(QStringLiteral(":/icons/clear_input.svg")),
                                                    QLineEdit::TrailingPosition);
    m_clearAccountAction->setObjectName(QStringLiteral("clearAccountAction"));
    m_clearAccountAction->setVisible(false);
    connect(m_clearAccountAction, &QAction::triggered, m_accountEdit, &QLineEdit::clear);
    m_fieldGroup->addWidget(m_accountEdit);

    m_accountHint = makeHintLine(m_loginPage, false);
    m_accountHint->setObjectName(QStringLiteral("accountHint"));
    m_fieldGroup->addWidget(m_accountHint);

    m_passwordEdit = new QLineEdit(m_loginPage);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setFixedHeight(40);
    m_passwordEdit->setMaxLength(64);
    m_passwordEdit->setStyleSheet(kInputStyle);
    addPasswordVisibilityAction(m_passwordEdit);
    m_fieldGroup->addWidget(m_passwordEdit);

    m_passwordHint = makeHintLine(m_loginPage, true);
    m_passwordHint->setObjectName(QStringLiteral("passwordHint"));
    m_fieldGroup->addWidget(m_passwordHint);
    m_loginLayout->addLayout(m_fieldGroup);

    // 3. Remember row
    auto *rememberRow = new QHBoxLayout();
    rememberRow->setContentsMargins(0, 0, 0, 0);
    m_rememberBox = new QCheckBox(m_loginPage);
    m_rememberBox->setObjectName(QStringLiteral("rememberBox"));
    m_rememberBox->setStyleSheet(kCheckBoxStyle);
    rememberRow->addWidget(m_rememberBox);
    rememberRow->addStretch();
    m_loginLayout->addLayout(rememberRow);

    // 4. Login button
    m_loginButton = new QPushButton(m_loginButtonCaption, m_loginPage);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setFixedHeight(40);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setDefault(true);
    m_loginButton->setProperty("loading", false);
    m_loginButton->setStyleSheet(kPrimaryButtonStyle);
    m_loginLayout->addWidget(m_loginButton);

    // 5. Message line
    m_loginMessage = new QLabel(m_loginPage);
    m_loginMessage->setObjectName(QStringLiteral("loginMessage"));
    m_loginMessage->setAlignment(Qt::AlignCenter);
    m_loginMessage->setWordWrap(true);
    m_loginMessage->setFixedHeight(36);
    m_loginMessage->setStyleSheet(kErrorMessageLineStyle);
    m_loginLayout->addWidget(m_loginMessage);

    m_loginLayout->addSpacing(12);

    // 7. Link row
    auto *linkRow = new QHBoxLayout();
    linkRow->setContentsMargins(0, 0, 0, 0);
    m_registerLink = makeLinkButton(QString(), kRegisterLinkStyle, m_loginPage);
    m_registerLink->setObjectName(QStringLiteral("registerLink"));
    m_forgotLink = makeLinkButton(QString(), kSmallLinkStyle, m_loginPage);
    m_forgotLink->setObjectName(QStringLiteral("forgotPasswordLink"));
    linkRow->addStretch();
    linkRow->addWidget(m_registerLink);
    linkRow->addStretch();
    linkRow->addWidget(m_forgotLink);
    linkRow->addStretch();
    m_loginLayout->addLayout(linkRow);

    m_loginLayout->addSpacing(20);

    // 9. Footer row
    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(0, 0, 0, 0);
    m_versionLabel = new QLabel(m_loginPage);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setStyleSheet(kVersionLabelStyle);
    m_guideLink = makeLinkButton(QString(), kGuideLinkStyle, m_loginPage);
    m_guideLink->setObjectName(QStringLiteral("guideLink"));
    footer->addWidget(m_versionLabel);
    footer->addStretch();
    footer->addWidget(m_guideLink);
    m_loginLayout->addLayout(footer);

    m_loginLayout->addStretch();
    keepTranslated(m_loginPage, [this] {
        m_accountEdit->setPlaceholderText(tr("手机号/邮箱/账号名称"));
        m_clearAccountAction->setToolTip(tr("清除"));
        m_passwordEdit->setPlaceholderText(tr("密码"));
        m_rememberBox->setText(tr("记住密码"));
        m_loginButtonCaption = tr("登录");
        m_loginButton->setText(m_loginButton->property("loading").toBool() ? tr("登录中...") : m_loginButtonCaption);
        m_registerLink->setText(tr("注册账号"));
        m_forgotLink->setText(tr("忘记密码?"));
        m_versionLabel->setText(tr("版本号：") + QStringLiteral("v%1").arg(appVersion()));
        m_guideLink->setText(tr("使用指南"));
        if (m_captchaEdit)
            m_captchaEdit->setPlaceholderText(tr("请输入验证码"));
        if (m_captchaImage && m_captchaImage->pixmap().isNull())
            m_captchaImage->setText(tr("验证码"));
        if (!windowTitle().isEmpty())
            setWindowTitle(tr("重新登录"));
    });
    return m_loginPage;
}

void AuthPanel::addPasswordVisibilityAction(QLineEdit *edit)
{
    QAction *action = edit->addAction(QIcon(QStringLiteral(":/icons/eye_closed.svg")), QLineEdit::TrailingPosition);
    action->setObjectName(QStringLiteral("passwordVisibilityAction"));
    auto shown = std::make_shared<bool>(false);
    keepTranslated(edit, [action, shown] {
        action->setToolTip(*shown ? AuthPanel::tr("隐藏密码") : AuthPanel::tr("显示密码"));
    });
    connect(action, &QAction::triggered, edit, [edit, action, shown] {
        *shown = !*shown;
        if (*shown) {
            edit->setEchoMode(QLineEdit::Normal);
            action->setIcon(QIcon(QStringLiteral(":/icons/eye_open.svg")));
            action->setToolTip(AuthPanel::tr("隐藏密码"));
        } else {
            edit->setEchoMode(QLineEdit::Password);
            action->setIcon(QIcon(QStringLiteral(":/icons/eye_closed.svg")));
            action->setToolTip(AuthPanel::tr("显示密码"));
        }
    });
}

void AuthPanel::connectCloudService()
{
    connect(m_cloud, &CloudService::loginSuccess, this, &AuthPanel::onLoginSuccess);
    connect(m_cloud, &CloudService::loginFailed, this, &AuthPanel::onLoginFailed);
    connect(m_cloud, &CloudService::captchaRequired, this, &AuthPanel::onCaptchaRequired);
    connect(m_cloud, &CloudService::sessionReady, this, &AuthPanel::onSessionReady);
    connect(m_cloud, &CloudService::sessionFailed, this, &AuthPanel::onSessionFailed);
    connect(m_cloud, &CloudService::accountContextUpdated, this, &AuthPanel::onAccountContextUpdated);
    connect(m_cloud, &CloudService::accountContextRefreshFailed, this, &AuthPanel::onAccountContextRefreshFailed);

    connect(m_cloud, &CloudService::registerCodeSent, this, &AuthPanel::onRegisterCodeSent);
    connect(m_cloud, &CloudService::registerCodeFailed, this, &AuthPanel::onRegisterCodeFailed);
    connect(m_cloud, &CloudService::emailRegisterCodeVerifyFinished, this,
            &AuthPanel::onEmailRegisterCodeVerifyFinished);
    connect(m_cloud, &CloudService::smsRegisterCodeVerifyFinished, this,
            &AuthPanel::onMobileRegisterCodeVerifyFinished);
    connect(m_cloud, &CloudService::smsRegisterCaptchaRequired, this, &AuthPanel::onSmsRegisterCaptchaRequired);
    connect(m_cloud, &CloudService::registerCaptchaRequired, this, &AuthPanel::onRegisterCaptchaRequired);
    connect(m_cloud, &CloudService::registerFailed, this, &AuthPanel::onRegisterFailed);
    connect(m_cloud, &CloudService::registerSucceeded, this, &AuthPanel::onRegisterSucceeded);

    if (ApiManager *api = ApiManager::instance())
        connect(api, &ApiManager::captchaReceived, this, &AuthPanel::onCaptchaReceived);
}

// ---------------------------------------------------------------------------
// Size, pages and modes

int AuthPanel::currentPage() const
{
    return m_currentPage;
}

void AuthPanel::applyHeight(int height)
{
    if (m_embeddedMode) {
        setFixedSize(kPanelWidth, height);
        return;
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(kPanelWidth, height);
}

int AuthPanel::heightForCurrentPage() const
{
    if (m_currentPage != LoginPage)
        return kRegisterHeight;
    return m_statusOnlyMode ? kStatusOnlyHeight : kLoginHeight;
}

void AuthPanel::setEmbeddedMode(bool on)
{
    if (!on) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    m_embeddedMode = on;
    if (windowFlags() != Qt::WindowFlags(Qt::Widget))
        setWindowFlags(Qt::Widget);
    if (on)
        setAttribute(Qt::WA_DeleteOnClose, false);
    applyHeight(m_currentPage == LoginPage ? kLoginHeight : kRegisterHeight);
}

void AuthPanel::setStatusOnlyMode(bool on)
{
    m_statusOnlyMode = on;
    if (on) {
        m_accountEdit->hide();
        m_accountHint->hide();
        m_passwordEdit->hide();
        m_passwordHint->hide();
        m_rememberBox->hide();
        m_loginButton->hide();
        m_registerLink->hide();
        m_forgotLink->hide();
        hideLoginCaptcha();
        m_logoLabel->show();
        m_guideLink->hide();
        m_loginLayout->setContentsMargins(20, 28, 20, 20);
    } else {
        m_accountEdit->show();
        m_passwordEdit->show();
        m_rememberBox->show();
        m_loginButton->show();
        m_registerLink->show();
        m_forgotLink->show();
        m_accountHint->setVisible(!m_accountHint->text().isEmpty());
        m_passwordHint->setVisible(!m_passwordHint->text().isEmpty());
        m_logoLabel->hide();
        m_guideLink->show();
        m_loginLayout->setContentsMargins(20, 52, 20, 20);
    }
    if (m_currentPage == LoginPage)
        applyHeight(on ? kStatusOnlyHeight : kLoginHeight);
}

void AuthPanel::setLoginLoading(bool loading)
{
    m_loginButton->setEnabled(!loading);
    m_loginButton->setProperty("loading", loading);
    m_loginButton->setText(loading ? tr("登录中...") : m_loginButtonCaption);
    m_loginButton->setStyleSheet(kPrimaryButtonStyle);
    m_accountEdit->setEnabled(loading ? false : !m_reLoginLock);
    m_passwordEdit->setEnabled(!loading);
    m_rememberBox->setEnabled(!loading);
    if (loading != m_loginLoading) {
        m_loginLoading = loading;
        emit loginLoadingChanged(loading);
    }
}

void AuthPanel::resetLoadingState()
{
    setUpdatesEnabled(true);
    setLoginLoading(false);
    resetMessage();
    update();
}

void AuthPanel::showLoadingMessage(const QString &text)
{
    setLoginLoading(true);
    showMessage(text, false);
}

void AuthPanel::onLoadingMessage(const QString &text)
{
    setUpdatesEnabled(true);
    showLoadingMessage(text);
}

void AuthPanel::showLoginError(const QString &text)
{
    setStatusOnlyMode(false);
    if (m_currentPage == LoginPage)
        applyHeight(kLoginHeight);
    setLoginLoading(false);
    showMessage(text, true);
}

void AuthPanel::showCleanLoginPage()
{
    m_currentPage = LoginPage;
    m_stack->setCurrentIndex(LoginPage);
    applyHeight(kLoginHeight);
    resetMessage();
    clearHint(m_accountHint);
    clearHint(m_passwordHint);
    if (m_captchaHint)
        clearHint(m_captchaHint);
    m_registrationLoginPending = false;
    // The form is shown again after a sign-out, a kick or an expiry: a
    // password typed earlier must not wait in it for the next person at this
    // desk. Only a remembered password is filled in again below.
    m_passwordEdit->clear();
    m_passwordUnverified = false;

    QSettings *settings = m_cloud->settings();
    if (!settings)
        return;
    const bool remember = settings->value(QLatin1String(kRememberKey), false).toBool();
    {
        // Reading the stored choice is not a toggle by the user.
        const QSignalBlocker blocker(m_rememberBox);
        m_rememberBox->setChecked(remember);
    }
    const QString account = settings->value(QLatin1String(kEmailKey)).toString();
    if (!account.isEmpty())
        m_accountEdit->setText(account);
    const QString stored = settings->value(QLatin1String(kPasswordKey)).toString();
    if (remember && !stored.isEmpty()) {
        const QString format = settings->value(QLatin1String(kPasswordFormatKey)).toString();
        m_passwordEdit->setText(decryptLocalSecret(stored, format));
        m_passwordUnverified = !isCurrentLocalSecret(stored, format);
    }
}

void AuthPanel::showSessionExpired(bool expired)
{
    setUpdatesEnabled(true);
    setLoginLoading(false);
    m_reLoginLock = false;
    m_registrationLoginPending = false;
    m_awaitRegistrationSession = false;
    setStatusOnlyMode(false);
    showCleanLoginPage();
    resetMessage();
    hideLoginCaptcha();
    resetRegisterPages();
    m_accountEdit->setEnabled(true);
    m_passwordEdit->clearFocus();
    m_registerLink->show();
    m_forgotLink->show();
    m_guideLink->show();
    if (expired) {
        enterReLoginMode();
        showMessage(tr("登录状态已过期，请重新登录"), true);
    } else if (autoFocusEnabled) {
        if (m_accountEdit->text().trimmed().isEmpty())
            m_accountEdit->setFocus();
        else
            m_passwordEdit->setFocus();
    }
}

void AuthPanel::enterReLoginMode()
{
    m_reLoginLock = true;
    QString name;
    const CloudService::UserInfo user = m_cloud->currentUser();
    QSettings *settings = m_cloud->settings();
    const QStringList candidates = {
        settings ? settings->value(QLatin1String(kLoginNameKey)).toString() : QString(),
        settings ? settings->value(QLatin1String(kEmailKey)).toString() : QString(), user.email, user.username};
    for (const QString &candidate : candidates) {
        if (!candidate.trimmed().isEmpty()) {
            name = candidate.trimmed();
            break;
        }
    }
    m_accountEdit->setText(name);
    m_accountEdit->setEnabled(false);
    m_registerLink->hide();
    m_forgotLink->hide();
    m_guideLink->hide();
    if (autoFocusEnabled)
        m_passwordEdit->setFocus();
    setWindowTitle(tr("重新登录"));
}

void AuthPanel::tryAutoLogin()
{
    if (m_accountEdit->text().trimmed().isEmpty() || m_passwordEdit->text().isEmpty())
        return;
    if (m_passwordUnverified) {
        // A password read back from an older stored form carries no check of
        // its own: it may be garbage, and sending it counts as a failed login.
        qInfo() << "AuthPanel::tryAutoLogin - 记住的密码未经校验，等待用户登录";
        return;
    }
    tivra::platform::current().clock().singleShot(kAutoLoginDelayMs, this, [this] { onLoginButtonClicked(); });
}

// ---------------------------------------------------------------------------
// Message line and hint lines

QLabel *AuthPanel::currentMessageLine() const
{
    switch (m_currentPage) {
    case EmailRegisterPage:
        return m_emailPage.messageLine;
    case MobileRegisterPage:
        return m_mobilePage.messageLine;
    default:
        return m_loginMessage;
    }
}

void AuthPanel::resetMessage()
{
    QLabel *line = currentMessageLine();
    line->clear();
    line->setToolTip(QString());
    line->setStyleSheet(kNeutralMessageLineStyle);
}

void AuthPanel::showMessage(const QString &text, bool error)
{
    QLabel *line = currentMessageLine();
    line->setText(text);
    line->setToolTip(QString());
    line->setStyleSheet(messageLineStyle(error));
}

void AuthPanel::setHint(QLabel *line, const QString &text, bool error)
{
    if (!line)
        return;
    line->setText(text);
    line->setStyleSheet(fieldStatusStyle(error));
    line->setVisible(!text.isEmpty());
}

void AuthPanel::clearHint(QLabel *line)
{
    if (!line)
        return;
    line->clear();
    line->hide();
}

QString AuthPanel::filterAccountText(const QString &text)
{
    QString filtered;
    filtered.reserve(text.size());
    for (const QChar c : text) {
        if (!isFilteredControl(c))
            filtered.append(c);
    }
    return filtered;
}

// ---------------------------------------------------------------------------
// Login

void AuthPanel::onLoginButtonClicked()
{
    if (m_loginButton->property("loading").toBool())
        return;
    clearHint(m_accountHint);
    clearHint(m_passwordHint);
    if (m_captchaHint)
        clearHint(m_captchaHint);

    const QString account = filterAccountText(m_accountEdit->text()).trimmed();
    if (account != m_accountEdit->text())
        m_accountEdit->setText(account);
    const QString password = m_passwordEdit->text();

    if (account.isEmpty()) {
        setHint(m_accountHint, tr("请输入手机号/邮箱/账号"), true);
        if (password.isEmpty())
            setHint(m_passwordHint, tr("请输入密码"), true);
        return;
    }
    if (password.isEmpty()) {
        setHint(m_passwordHint, tr("请输入密码"), true);
        return;
    }
    if (account.size() > kMaxAccountLength || hasControlCharacter(account)) {
        setHint(m_accountHint, tr("账号输入包含无效字符"), true);
        return;
    }

    showMessage(tr("正在验证登录信息"), false);
    setLoginLoading(true);
    const bool remember = m_rememberBox->isChecked();
    if (QSettings *settings = m_cloud->settings()) {
        settings->remove(QLatin1String(kPasswordKey));
        settings->remove(QLatin1String(kPasswordFormatKey));
        settings->setValue(QLatin1String(kEmailKey), account);
    }
    m_awaitRegistrationSession = false;

    if (m_captchaRow && !m_captchaRow->isHidden()) {
        const QString captcha = m_captchaEdit->text().trimmed();
        if (captcha.isEmpty()) {
            setLoginLoading(false);
            resetMessage();
            setHint(m_captchaHint, tr("请输入验证码"), true);
            return;
        }
        m_cloud->loginWithCaptcha(account, password, captcha, remember);
        return;
    }
    m_cloud->login(account, password, remember);
}

void AuthPanel::onLoginSuccess(const CloudService::UserInfo &user)
{
    Q_UNUSED(user);
    m_registrationLoginPending = false;
    hideLoginCaptcha();
    setLoginLoading(true);
    showMessage(tr("正在同步账号信息"), false);
}

void AuthPanel::onLoginFailed(const QString &message)
{
    setLoginLoading(false);
    resetMessage();
    if (m_registrationLoginPending) {
        setSubmitButtons(true, tr("立即注册"));
        showMessage(tr("注册成功，但自动登录失败：%1").arg(message), true);
        return;
    }
    if (isCredentialFailure(message))
        setHint(m_passwordHint, message, true);
    else
        showMessage(message, true);
}

void AuthPanel::onCaptchaRequired()
{
    setLoginLoading(false);
    resetMessage();
    showLoginCaptcha();
    setHint(m_captchaHint, tr("为了账户安全，请输入验证码"), false);
}

void AuthPanel::onForgotPasswordButtonClicked()
{
    m_cloud->openForgotPasswordPage();
}

void AuthPanel::onWebsiteButtonClicked()
{
    const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
    const QUrl target = base.resolved(QUrl(QStringLiteral("help")));
    if (target.isValid())
        QDesktopServices::openUrl(target);
}

// ---------------------------------------------------------------------------
// Session hand-over

void AuthPanel::queuePreparation()
{
    // Signed in: the typed password stays in the form only when the user
    // asked to remember it.
    if (!m_rememberBox->isChecked())
        m_passwordEdit->clear();
    if (m_preparationQueued)
        return;
    m_preparationQueued = true;
    QTimer::singleShot(0, m_coordinator, [this] {
        m_preparationQueued = false;
        m_coordinator->prepareAfterLogin();
    });
}

void AuthPanel::onSessionReady()
{
    m_awaitRegistrationSession = false;
    queuePreparation();
}

void AuthPanel::onSessionFailed(const QString &message)
{
    m_awaitRegistrationSession = false;
    setStatusOnlyMode(false);
    if (m_currentPage == LoginPage)
        applyHeight(kLoginHeight);
    setLoginLoading(false);
    // A refused session is said in the program's words, in the interface's
    // language; the server's own words stay in the tooltip as the detail.
    if (CloudReplies::isSessionRefusal(message)) {
        showMessage(tr("登录状态已过期，请重新登录"), true);
        currentMessageLine()->setToolTip(message);
        return;
    }
    showMessage(message, true);
}

void AuthPanel::onAccountContextUpdated()
{
    // A registration that signed the account in opens no login attempt, so
    // the cloud reports no sessionReady for it: its account context is the
    // moment the session is complete.
    if (!m_awaitRegistrationSession)
        return;
    m_awaitRegistrationSession = false;
    queuePreparation();
}

void AuthPanel::onAccountContextRefreshFailed(const QString &reason)
{
    if (!m_awaitRegistrationSession)
        return;
    onSessionFailed(reason);
}

// ---------------------------------------------------------------------------
// Login captcha

void AuthPanel::ensureLoginCaptchaRow()
{
    if (m_captchaRow)
        return;
    m_captchaRow = new QWidget(m_loginPage);
    m_captchaRow->setObjectName(QStringLiteral("loginCaptchaRow"));
    m_captchaRow->hide();
    m_captchaRow->setFixedHeight(0);
    auto *column = new QVBoxLayout(m_captchaRow);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_captchaEdit = new QLineEdit(m_captchaRow);
    m_captchaEdit->setObjectName(QStringLiteral("loginCaptchaEdit"));
    m_captchaEdit->setPlaceholderText(tr("请输入验证码"));
    m_captchaEdit->setFixedHeight(40);
    m_captchaEdit->setMaxLength(6);
    m_captchaEdit->setStyleSheet(kInputStyle);
    row->addWidget(m_captchaEdit, 1);

    m_captchaImage = new QLabel(tr("验证码"), m_captchaRow);
    m_captchaImage->setObjectName(QStringLiteral("loginCaptchaImage"));
    m_captchaImage->setMinimumSize(100, 36);
    m_captchaImage->setFixedHeight(36);
    m_captchaImage->setAlignment(Qt::AlignCenter);
    m_captchaImage->setCursor(Qt::PointingHandCursor);
    m_captchaImage->setStyleSheet(kLoginCaptchaImageStyle);
    m_captchaImage->installEventFilter(this);
    row->addWidget(m_captchaImage);
    column->addLayout(row);

    m_captchaHint = makeHintLine(m_captchaRow, true);
    m_captchaHint->setObjectName(QStringLiteral("loginCaptchaHint"));
    column->addWidget(m_captchaHint);

    m_fieldGroup->addWidget(m_captchaRow);

    connect(m_captchaEdit, &QLineEdit::returnPressed, this, &AuthPanel::onLoginButtonClicked);
    connect(m_captchaEdit, &QLineEdit::textChanged, this, [this] { clearHint(m_captchaHint); });
}

void AuthPanel::showLoginCaptcha()
{
    ensureLoginCaptchaRow();
    m_captchaRow->setVisible(true);
    m_captchaRow->layout()->activate();
    m_captchaRow->setFixedHeight(m_captchaRow->layout()->sizeHint().height());
    m_captchaEdit->clear();
    if (autoFocusEnabled)
        m_captchaEdit->setFocus();
    requestLoginCaptchaImage();
}

void AuthPanel::hideLoginCaptcha()
{
    if (!m_captchaRow)
        return;
    m_captchaRow->setVisible(false);
    m_captchaRow->setFixedHeight(0);
    m_captchaEdit->clear();
    clearHint(m_captchaHint);
    m_captchaImage->setText(tr("验证码"));
}

void AuthPanel::captchaRequestSize(const QLabel *label, int *width, int *height, int *fontSize)
{
    const double ratio = primaryScreenRatio();
    const int w = qMax(1, label->width());
    const int h = qMax(1, label->height());
    *width = int(std::lround(w * ratio));
    *height = int(std::lround(h * ratio));
    *fontSize = qBound(10, int(std::lround(0.4 * *height)), 32);
}

void AuthPanel::requestLoginCaptchaImage()
{
    if (!m_captchaImage)
        return;
    m_captchaImage->setText(tr("加载中..."));
    ApiManager *api = ApiManager::instance();
    if (!api)
        return;
    int width = 0, height = 0, fontSize = 0;
    captchaRequestSize(m_captchaImage, &width, &height, &fontSize);
    api->requestCaptchaImage(QStringLiteral("login"), m_cloud->captchaId(), width, height, fontSize);
}

void AuthPanel::onCaptchaReceived(const QString &purpose, const QByteArray &image)
{
    if (image.isEmpty())
        return;
    QPixmap picture;
    if (!picture.loadFromData(image))
        return;
    const qreal ratio = primaryScreenRatio();
    if (ratio > 1.0)
        picture.setDevicePixelRatio(ratio);

    QLabel *target = nullptr;
    if (purpose == QLatin1String("login"))
        target = m_captchaImage;
    else if (purpose == m_registerCaptchaKey)
        target = m_emailPage.captchaImage;
    else if (purpose == m_smsCaptchaKey)
        target = m_mobilePage.captchaImage;
    if (target)
        target->setPixmap(picture);
}

// ---------------------------------------------------------------------------
// QWidget

bool AuthPanel::event(QEvent *event)
{
    return QWidget::event(event);
}

bool AuthPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched && watched == m_captchaImage) {
            requestLoginCaptchaImage();
            return true;
        }
        if (watched && (watched == m_emailPage.captchaImage || watched == m_mobilePage.captchaImage)) {
            requestRegisterCaptchaImage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AuthPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}
