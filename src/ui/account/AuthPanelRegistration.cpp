// The two registration pages of the login panel (e-mail and mobile number):
// codes with their countdown and verification, captchas, field checks,
// submission and the sign-in that follows a registration.

#include "ui/account/AuthPanel.h"

#include "cloud/ApiManager.h"
#include "core/ServerConfig.h"
#include "core/Translations.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "ui/account/AuthPanelStyles.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace authpanel;

namespace {

constexpr int kRegisterHeight = 560;
constexpr int kMaxEmailLength = 100;
constexpr int kCountdownSeconds = 60;
constexpr int kVerifyDelayMs = 250;
constexpr int kLoginAfterRegisterDelayMs = 200;

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return email.size() <= kMaxEmailLength && pattern.match(email).hasMatch();
}

bool isValidMobile(const QString &mobile)
{
    static const QRegularExpression pattern(QStringLiteral("^1[3-9]\\d{9}$"));
    return pattern.match(mobile).hasMatch();
}

QLabel *makeHint(QWidget *parent, const char *name)
{
    auto *line = new QLabel(parent);
    line->setObjectName(QLatin1String(name));
    line->setWordWrap(true);
    line->setStyleSheet(kHintLineStyle);
    line->hide();
    return line;
}

QLineEdit *makeInput(QWidget *parent, const char *name, const QString &placeholder, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(40);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    edit->setStyleSheet(kInputStyle);
    return edit;
}

QString resolvedWebUrl(const QString &relative)
{
    const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
    return base.resolved(QUrl(relative)).toString(QUrl::FullyEncoded);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

QWidget *AuthPanel::buildRegisterPage(RegisterPage &page, bool email)
{
    page.email = email;
    page.page = new QWidget(this);
    page.page->setObjectName(email ? QStringLiteral("emailRegisterPage") : QStringLiteral("mobileRegisterPage"));
    page.layout = new QVBoxLayout(page.page);
    page.layout->setContentsMargins(20, 52, 20, 20);
    page.layout->setSpacing(12);
    QWidget *parent = page.page;

    // 1-2. First field and its hint
    if (email) {
        page.addressEdit = makeInput(parent, "emailEdit", QString(), kMaxEmailLength);
    } else {
        page.addressEdit = makeInput(parent, "mobileEdit", QString(), 11);
        page.addressEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,11}")), page.addressEdit));
    }
    page.layout->addWidget(page.addressEdit);
    page.addressHint = makeHint(parent, "addressHint");
    page.layout->addWidget(page.addressHint);

    // 3-4. Captcha row, hidden until the cloud asks for one
    page.captchaRow = new QWidget(parent);
    page.captchaRow->setObjectName(QStringLiteral("captchaRow"));
    auto *captchaLayout = new QHBoxLayout(page.captchaRow);
    captchaLayout->setContentsMargins(0, 0, 0, 0);
    captchaLayout->setSpacing(8);
    page.captchaEdit = makeInput(page.captchaRow, "captchaEdit", QString(), 0);
    captchaLayout->addWidget(page.captchaEdit);
    page.captchaImage = new QLabel(page.captchaRow);
    page.captchaImage->setObjectName(QStringLiteral("captchaImage"));
    page.captchaImage->setFixedSize(110, 40);
    page.captchaImage->setAlignment(Qt::AlignCenter);
    page.captchaImage->setCursor(Qt::PointingHandCursor);
    page.captchaImage->setStyleSheet(kRegisterCaptchaImageStyle);
    page.captchaImage->installEventFilter(this);
    captchaLayout->addWidget(page.captchaImage);
    page.captchaRow->hide();
    page.layout->addWidget(page.captchaRow);
    page.captchaHint = makeHint(parent, "captchaHint");
    page.layout->addWidget(page.captchaHint);

    // 5-6. Code row and its status line
    auto *codeRow = new QHBoxLayout();
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->setSpacing(8);
    page.codeEdit = makeInput(parent, "codeEdit", QString(), 6);
    page.codeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), page.codeEdit));
    codeRow->addWidget(page.codeEdit);
    page.sendCodeButton = new QPushButton(parent);
    page.sendCodeButton->setObjectName(QStringLiteral("sendCodeButton"));
    page.sendCodeButton->setFixedHeight(40);
    page.sendCodeButton->setFixedWidth(112);
    page.sendCodeButton->setCursor(Qt::PointingHandCursor);
    page.sendCodeButton->setStyleSheet(kPrimaryButtonStyle);
    codeRow->addWidget(page.sendCodeButton);
    page.layout->addLayout(codeRow);
    page.codeStatus = new QLabel(parent);
    page.codeStatus->setObjectName(QStringLiteral("codeStatus"));
    page.codeStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page.codeStatus->setFixedHeight(16);
    page.codeStatus->setStyleSheet(kCodeStatusInitialStyle);
    page.codeStatus->hide();
    page.layout->addWidget(page.codeStatus);

    // 7-10. Password and confirmation
    page.passwordEdit = makeInput(parent, "registerPasswordEdit", QString(), 64);
    page.passwordEdit->setEchoMode(QLineEdit::Password);
    addPasswordVisibilityAction(page.passwordEdit);
    page.layout->addWidget(page.passwordEdit);
    page.passwordHint = makeHint(parent, "passwordHint");
    page.layout->addWidget(page.passwordHint);
    page.confirmEdit = makeInput(parent, "confirmPasswordEdit", QString(), 64);
    page.confirmEdit->setEchoMode(QLineEdit::Password);
    addPasswordVisibilityAction(page.confirmEdit);
    page.layout->addWidget(page.confirmEdit);
    page.confirmHint = makeHint(parent, "confirmHint");
    page.layout->addWidget(page.confirmHint);

    // 11-12. Agreement
    auto *agreementRow = new QHBoxLayout();
    agreementRow->setContentsMargins(0, 0, 0, 0);
    agreementRow->setSpacing(8);
    page.agreementBox = new QCheckBox(parent);
    page.agreementBox->setObjectName(QStringLiteral("agreementBox"));
    page.agreementBox->setStyleSheet(kAgreementBoxStyle);
    agreementRow->addWidget(page.agreementBox, 0, Qt::AlignTop);
    page.agreementLabel = new QLabel(parent);
    page.agreementLabel->setObjectName(QStringLiteral("agreementLabel"));
    page.agreementLabel->setTextFormat(Qt::RichText);
    page.agreementLabel->setOpenExternalLinks(true);
    page.agreementLabel->setWordWrap(true);
    page.agreementLabel->setStyleSheet(kAgreementLabelStyle);
    agreementRow->addWidget(page.agreementLabel, 1);
    page.layout->addLayout(agreementRow);
    page.agreementHint = makeHint(parent, "agreementHint");
    page.layout->addWidget(page.agreementHint);

    // 13. Message line
    page.messageLine = new QLabel(parent);
    page.messageLine->setObjectName(QStringLiteral("registerMessage"));
    page.messageLine->setAlignment(Qt::AlignCenter);
    page.messageLine->setWordWrap(true);
    page.messageLine->setFixedHeight(36);
    page.messageLine->setStyleSheet(kErrorMessageLineStyle);
    page.layout->addWidget(page.messageLine);

    // 14. Submit
    page.submitButton = new QPushButton(parent);
    page.submitButton->setObjectName(QStringLiteral("submitButton"));
    page.submitButton->setFixedHeight(44);
    page.submitButton->setCursor(Qt::PointingHandCursor);
    page.submitButton->setStyleSheet(kPrimaryButtonStyle);
    page.layout->addWidget(page.submitButton);

    // 15. Footer links
    auto *footer = new QWidget(parent);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(8);
    footerLayout->addSpacing(8);
    page.switchLink = new QPushButton(footer);
    page.switchLink->setObjectName(QStringLiteral("switchLink"));
    page.switchLink->setFlat(true);
    page.switchLink->setCursor(Qt::PointingHandCursor);
    page.switchLink->setStyleSheet(kSwitchLinkStyle);
    footerLayout->addWidget(page.switchLink, 0, Qt::AlignHCenter);
    footerLayout->addSpacing(10);
    page.backLink = new QPushButton(footer);
    page.backLink->setObjectName(QStringLiteral("backLink"));
    page.backLink->setFlat(true);
    page.backLink->setCursor(Qt::PointingHandCursor);
    page.backLink->setStyleSheet(kBackLinkStyle);
    footerLayout->addWidget(page.backLink, 0, Qt::AlignHCenter);
    page.layout->addWidget(footer);

    page.layout->addStretch();
    RegisterPage *p = &page;
    keepTranslated(page.page, [this, p] {
        p->addressEdit->setPlaceholderText(p->email ? tr("邮箱地址") : tr("手机号"));
        p->captchaEdit->setPlaceholderText(tr("图形验证码"));
        if (p->captchaImage->pixmap().isNull())
            p->captchaImage->setText(tr("验证码"));
        p->codeEdit->setPlaceholderText(p->email ? tr("邮箱验证码") : tr("短信验证码"));
        updateSendCodeButton(*p);
        p->passwordEdit->setPlaceholderText(tr("密码（至少6位）"));
        p->confirmEdit->setPlaceholderText(tr("确认密码"));
        p->agreementLabel->setText(
            tr("我已阅读并同意 <a href=\"%1\">《用户服务协议》</a> 和 <a href=\"%2\">《隐私政策》</a>")
                .arg(resolvedWebUrl(QStringLiteral("terms")).toHtmlEscaped(),
                     resolvedWebUrl(QStringLiteral("privacy")).toHtmlEscaped()));
        if (p->submitButton->isEnabled())
            p->submitButton->setText(tr("立即注册"));
        p->switchLink->setText(p->email ? tr("使用手机号注册") : tr("使用邮箱注册"));
        p->backLink->setText(tr("← 返回登录"));
    });
    return page.page;
}

void AuthPanel::connectRegisterPage(RegisterPage &page)
{
    RegisterPage *p = &page;
    const bool email = page.email;
    connect(page.switchLink, &QPushButton::clicked, this,
            [this, email] { switchToRegisterPage(email ? MobileRegisterPage : EmailRegisterPage); });
    connect(page.backLink, &QPushButton::clicked, this, [this] { showCleanLoginPage(); });
    connect(page.sendCodeButton, &QPushButton::clicked, this,
            email ? &AuthPanel::onEmailSendCodeClicked : &AuthPanel::onSmsSendCodeClicked);
    const auto submit = email ? &AuthPanel::onEmailRegisterSubmitClicked : &AuthPanel::onMobileRegisterSubmitClicked;
    connect(page.submitButton, &QPushButton::clicked, this, submit);
    connect(page.codeEdit, &QLineEdit::returnPressed, this, submit);
    connect(page.passwordEdit, &QLineEdit::returnPressed, this, submit);
    connect(page.confirmEdit, &QLineEdit::returnPressed, this, submit);
    connect(page.codeEdit, &QLineEdit::textChanged, this,
            email ? &AuthPanel::onRegisterEmailCodeChanged : &AuthPanel::onRegisterMobileCodeChanged);
    connect(page.addressEdit, &QLineEdit::textChanged, this, [this, p] {
        clearHint(p->addressHint);
        resetVerification(*p);
    });
    connect(page.passwordEdit, &QLineEdit::textChanged, this, [p] { clearHint(p->passwordHint); });
    connect(page.confirmEdit, &QLineEdit::textChanged, this, [p] { clearHint(p->confirmHint); });
    connect(page.captchaEdit, &QLineEdit::textChanged, this, [p] { clearHint(p->captchaHint); });
    connect(page.agreementBox, &QCheckBox::toggled, this, [p] { clearHint(p->agreementHint); });
}

// ---------------------------------------------------------------------------
// Pages

AuthPanel::RegisterPage &AuthPanel::currentRegisterPage()
{
    return m_currentPage == MobileRegisterPage ? m_mobilePage : m_emailPage;
}

AuthPanel::RegisterPage *AuthPanel::registerPageAt(int index)
{
    if (index == EmailRegisterPage)
        return &m_emailPage;
    if (index == MobileRegisterPage)
        return &m_mobilePage;
    return nullptr;
}

void AuthPanel::onRegisterButtonClicked()
{
    switchToRegisterPage(EmailRegisterPage);
}

void AuthPanel::switchToRegisterPage(int index)
{
    if (m_reLoginLock)
        return;
    RegisterPage *page = registerPageAt(index);
    if (!page)
        return;
    m_currentPage = index;
    m_stack->setCurrentIndex(index);
    applyHeight(kRegisterHeight);
    resetMessage();
    clearRegisterStatusLines(*page);
}

void AuthPanel::clearRegisterStatusLines(RegisterPage &page)
{
    clearHint(page.addressHint);
    clearHint(page.codeStatus);
    clearHint(page.captchaHint);
    clearHint(page.passwordHint);
    clearHint(page.confirmHint);
    clearHint(page.agreementHint);
}

void AuthPanel::resetRegisterMessage(RegisterPage &page)
{
    page.messageLine->clear();
    page.messageLine->setStyleSheet(kNeutralMessageLineStyle);
}

void AuthPanel::resetRegisterPages()
{
    for (RegisterPage *page : {&m_emailPage, &m_mobilePage}) {
        resetVerification(*page);
        clearRegisterStatusLines(*page);
        for (QLineEdit *edit : {page->addressEdit, page->codeEdit, page->passwordEdit, page->confirmEdit,
                                page->captchaEdit})
            edit->clear();
        page->agreementBox->setChecked(false);
        page->captchaRow->hide();
        page->captchaImage->setText(tr("验证码"));
    }
}

// ---------------------------------------------------------------------------
// Codes

void AuthPanel::onEmailSendCodeClicked()
{
    RegisterPage &page = m_emailPage;
    const QString email = page.addressEdit->text().trimmed();
    if (email.size() > kMaxEmailLength) {
        setHint(page.addressHint, tr("邮箱长度不能超过100个字符"), true);
        return;
    }
    if (!isValidEmail(email)) {
        setHint(page.addressHint, tr("请输入正确的邮箱地址"), true);
        return;
    }
    resetVerification(page);
    resetRegisterMessage(page);
    m_cloud->sendEmailRegisterCode(email);
}

void AuthPanel::onSmsSendCodeClicked()
{
    RegisterPage &page = m_mobilePage;
    const QString mobile = page.addressEdit->text().trimmed();
    if (!isValidMobile(mobile)) {
        setHint(page.addressHint, tr("请输入正确的手机号"), true);
        return;
    }
    resetVerification(page);
    resetRegisterMessage(page);
    m_cloud->sendSmsRegisterCode(mobile, page.captchaEdit->text().trimmed(), m_smsCaptchaKey);
}

void AuthPanel::onRegisterCodeSent(const QString &message)
{
    Q_UNUSED(message);
    if (m_currentPage == LoginPage)
        return;
    RegisterPage &page = currentRegisterPage();
    resetMessage();
    setHint(page.codeStatus, page.email ? tr("验证码已发送，10分钟内有效") : tr("验证码已发送，5分钟内有效"), false);
    startCountdown(page);
    if (autoFocusEnabled) {
        page.codeEdit->setFocus();
        page.codeEdit->selectAll();
    }
}

void AuthPanel::onRegisterCodeFailed(const QString &message)
{
    setSubmitButtons(true, tr("立即注册"));
    if (m_currentPage == LoginPage) {
        showMessage(message, true);
        return;
    }
    setHint(currentRegisterPage().codeStatus, message, true);
}

void AuthPanel::startCountdown(RegisterPage &page)
{
    if (!page.countdownTimer) {
        page.countdownTimer = new tivra::platform::Timer(this);
        page.countdownTimer->setInterval(1000);
        page.countdownTimer->setSingleShot(false);
        RegisterPage *p = &page;
        connect(page.countdownTimer, &tivra::platform::Timer::timeout, this, [this, p] { countdownTick(*p); });
    }
    page.countdown = kCountdownSeconds;
    countdownTick(page);
    page.countdownTimer->start(1000);
}

void AuthPanel::countdownTick(RegisterPage &page)
{
    if (page.verified) {
        if (page.countdownTimer)
            page.countdownTimer->stop();
        updateSendCodeButton(page);
        return;
    }
    if (page.countdown < 1) {
        if (page.countdownTimer)
            page.countdownTimer->stop();
        page.sendCodeButton->setEnabled(true);
        page.sendCodeButton->setText(tr("发送验证码"));
        return;
    }
    page.sendCodeButton->setEnabled(false);
    page.sendCodeButton->setText(tr("%1秒后重试").arg(page.countdown));
    --page.countdown;
}

void AuthPanel::updateSendCodeButton(RegisterPage &page)
{
    if (page.verified) {
        page.sendCodeButton->setStyleSheet(kVerifiedButtonStyle);
        page.sendCodeButton->setEnabled(false);
        page.sendCodeButton->setText(tr("已验证"));
        return;
    }
    page.sendCodeButton->setStyleSheet(kPrimaryButtonStyle);
    if (page.countdown > 0) {
        page.sendCodeButton->setEnabled(false);
        page.sendCodeButton->setText(tr("%1秒后重试").arg(page.countdown));
    } else {
        page.sendCodeButton->setEnabled(true);
        page.sendCodeButton->setText(tr("发送验证码"));
    }
}

void AuthPanel::resetVerification(RegisterPage &page)
{
    ++page.generation;
    page.verified = false;
    page.verifyInFlight = false;
    page.verifiedCode.clear();
    if (page.verifyTimer)
        page.verifyTimer->stop();
    page.codeEdit->setReadOnly(false);
    page.codeEdit->setStyleSheet(kInputStyle);
    clearHint(page.codeStatus);
    updateSendCodeButton(page);
}

void AuthPanel::onRegisterEmailCodeChanged(const QString &text)
{
    onRegisterCodeChanged(m_emailPage, text);
}

void AuthPanel::onRegisterMobileCodeChanged(const QString &text)
{
    onRegisterCodeChanged(m_mobilePage, text);
}

void AuthPanel::onRegisterCodeChanged(RegisterPage &page, const QString &text)
{
    clearHint(page.codeStatus);
    if (page.verifyInFlight || page.verified || !page.verifiedCode.isEmpty())
        resetVerification(page);
    if (text.trimmed().size() == 6) {
        scheduleVerification(page, kVerifyDelayMs);
    } else if (page.verifyTimer) {
        // A code that is no longer complete is not checked: a pending check
        // belonged to the six digits that were there before.
        page.verifyTimer->stop();
    }
}

void AuthPanel::scheduleVerification(RegisterPage &page, int delayMs)
{
    const QString code = page.codeEdit->text().trimmed();
    if (code.size() < 4 || page.verified || page.verifyInFlight)
        return;
    if (!page.verifyTimer) {
        page.verifyTimer = new tivra::platform::Timer(this);
        page.verifyTimer->setSingleShot(true);
        RegisterPage *p = &page;
        connect(page.verifyTimer, &tivra::platform::Timer::timeout, this, [this, p] { runVerification(*p); });
    }
    page.verifyTimer->start(delayMs);
}

void AuthPanel::runVerification(RegisterPage &page)
{
    const QString address = page.addressEdit->text().trimmed();
    const bool valid = page.email ? isValidEmail(address) : isValidMobile(address);
    if (!valid) {
        setHint(page.addressHint, page.email ? tr("请输入正确的邮箱地址") : tr("请输入正确的手机号"), true);
        return;
    }
    const QString code = page.codeEdit->text().trimmed();
    if (code.size() < 4 || code == page.verifiedCode || page.verifyInFlight)
        return;
    page.verifyInFlight = true;
    ++page.generation;
    setHint(page.codeStatus, tr("正在验证验证码..."), false);
    if (page.email)
        m_cloud->verifyEmailCode(address, code, page.generation);
    else
        m_cloud->verifySmsCode(address, code, page.generation);
}

void AuthPanel::onEmailRegisterCodeVerifyFinished(int generation, bool ok, const QString &message)
{
    onVerifyFinished(m_emailPage, generation, ok, message);
}

void AuthPanel::onMobileRegisterCodeVerifyFinished(int generation, bool ok, const QString &message)
{
    onVerifyFinished(m_mobilePage, generation, ok, message);
}

void AuthPanel::onVerifyFinished(RegisterPage &page, int generation, bool ok, const QString &message)
{
    if (generation != page.generation)
        return;
    page.verifyInFlight = false;
    if (!ok) {
        setHint(page.codeStatus, message, true);
        return;
    }
    page.verified = true;
    page.verifiedCode = page.codeEdit->text().trimmed();
    page.codeEdit->setReadOnly(true);
    page.codeEdit->setStyleSheet(kVerifiedInputStyle);
    updateSendCodeButton(page);
    resetRegisterMessage(page);
    clearHint(page.codeStatus);
}

// ---------------------------------------------------------------------------
// Captchas

void AuthPanel::onSmsRegisterCaptchaRequired(const QString &captchaKey)
{
    m_smsCaptchaKey = captchaKey;
    m_mobilePage.captchaRow->show();
    clearHint(m_mobilePage.captchaHint);
    requestRegisterCaptchaImage();
}

void AuthPanel::onRegisterCaptchaRequired(const QString &captchaKey)
{
    m_registerCaptchaKey = captchaKey;
    if (m_currentPage != LoginPage) {
        RegisterPage &page = currentRegisterPage();
        page.captchaRow->show();
        clearHint(page.captchaHint);
    }
    requestRegisterCaptchaImage();
}

void AuthPanel::requestRegisterCaptchaImage()
{
    QLabel *target = nullptr;
    const bool emailCurrent = m_currentPage == EmailRegisterPage;
    if (emailCurrent) {
        if (!m_emailPage.captchaRow->isHidden())
            target = m_emailPage.captchaImage;
        else if (!m_mobilePage.captchaRow->isHidden())
            target = m_mobilePage.captchaImage;
    } else if (!m_mobilePage.captchaRow->isHidden()) {
        target = m_mobilePage.captchaImage;
    }
    if (!target)
        return;
    target->setText(tr("加载中..."));
    ApiManager *api = ApiManager::instance();
    if (!api)
        return;
    int width = 0, height = 0, fontSize = 0;
    captchaRequestSize(target, &width, &height, &fontSize);
    api->requestCaptchaImage(emailCurrent ? m_registerCaptchaKey : m_smsCaptchaKey, QString(), width, height,
                             fontSize);
}

// ---------------------------------------------------------------------------
// Submission

void AuthPanel::onEmailRegisterSubmitClicked()
{
    if (checkRegisterInput(m_emailPage))
        submitRegistration(m_emailPage);
}

void AuthPanel::onMobileRegisterSubmitClicked()
{
    if (checkRegisterInput(m_mobilePage))
        submitRegistration(m_mobilePage);
}

bool AuthPanel::checkRegisterInput(RegisterPage &page)
{
    clearRegisterStatusLines(page);
    const QString address = page.addressEdit->text().trimmed();
    const QString code = page.codeEdit->text().trimmed();
    const bool captchaMissing = !page.captchaRow->isHidden() && page.captchaEdit->text().trimmed().isEmpty();

    if (page.email) {
        if (address.size() > kMaxEmailLength) {
            setHint(page.addressHint, tr("邮箱长度不能超过100个字符"), true);
            return false;
        }
        if (!isValidEmail(address)) {
            setHint(page.addressHint, tr("请输入正确的邮箱地址"), true);
            return false;
        }
        if (code.isEmpty()) {
            setHint(page.codeStatus, tr("请输入邮箱验证码"), true);
            return false;
        }
        if (captchaMissing) {
            setHint(page.captchaHint, tr("请输入图形验证码"), true);
            return false;
        }
    } else {
        if (!isValidMobile(address)) {
            setHint(page.addressHint, tr("请输入正确的手机号"), true);
            return false;
        }
        if (captchaMissing) {
            setHint(page.captchaHint, tr("请输入图形验证码"), true);
            return false;
        }
        if (code.isEmpty()) {
            setHint(page.codeStatus, tr("请输入短信验证码"), true);
            return false;
        }
    }

    const QString password = page.passwordEdit->text();
    if (password.size() < 6) {
        setHint(page.passwordHint, tr("密码长度不能少于6位"), true);
        return false;
    }
    if (password.size() > 64) {
        setHint(page.passwordHint, tr("密码长度不能超过64位"), true);
        return false;
    }
    if (page.confirmEdit->text() != password) {
        setHint(page.confirmHint, tr("两次输入的密码不一致"), true);
        return false;
    }
    if (!page.agreementBox->isChecked()) {
        // Consent is the user's own act: the box is pointed out, never ticked
        // on the user's behalf.
        setHint(page.agreementHint, tr("请勾选并同意协议以继续"), true);
        return false;
    }
    return true;
}

void AuthPanel::submitRegistration(RegisterPage &page)
{
    resetRegisterMessage(page);
    page.submitButton->setEnabled(false);
    page.submitButton->setText(tr("注册中..."));
    const QString address = page.addressEdit->text().trimmed();
    const QString code = page.codeEdit->text().trimmed();
    const QString captcha = page.captchaEdit->text().trimmed();
    if (page.email) {
        m_cloud->registerByEmail(address, code, page.passwordEdit->text(), page.confirmEdit->text(), captcha,
                                 m_registerCaptchaKey);
    } else {
        m_cloud->registerByMobile(address, code, page.passwordEdit->text(), page.confirmEdit->text(), captcha,
                                  m_registerCaptchaKey);
    }
}

void AuthPanel::setSubmitButtons(bool enabled, const QString &caption)
{
    for (RegisterPage *page : {&m_emailPage, &m_mobilePage}) {
        page->submitButton->setEnabled(enabled);
        page->submitButton->setText(caption);
    }
}

void AuthPanel::onRegisterFailed(const QString &message)
{
    setSubmitButtons(true, tr("立即注册"));
    showMessage(message, true);
}

void AuthPanel::onRegisterSucceeded(const QString &account, const QString &password, bool loggedIn)
{
    showMessage(tr("注册成功"), false);
    m_registrationLoginPending = true;
    m_awaitRegistrationSession = loggedIn;
    if (QSettings *settings = m_cloud->settings())
        settings->setValue(QStringLiteral("cloud/email"), account);
    tivra::platform::current().clock().singleShot(kLoginAfterRegisterDelayMs, this, [this, account, password,
                                                                                    loggedIn] {
        if (!m_registrationLoginPending)
            return;
        setSubmitButtons(false, tr("正在登录..."));
        if (!loggedIn)
            m_cloud->loginTrimmed(account, password);
    });
}
