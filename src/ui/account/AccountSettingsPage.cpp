#include "ui/account/AccountSettingsPage.h"

#include "app/MainWindow.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"
#include "core/CustomMessageBox.h"
#include "core/ServerConfig.h"
#include "core/StyleHelpers.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

MainWindow *firstMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

QString linkText(const char *anchor, const QString &caption)
{
    return QStringLiteral("<a href='%1' style='color: #1e78d7; text-decoration: none;'>%2 <span style='color: "
                          "#1e78d7;'>↗</span></a>")
        .arg(QLatin1String(anchor), caption.toHtmlEscaped());
}

// The login code travels in the URL: only to the web site over https, or to
// a stand-in on this machine.
bool mayReceiveLoginCode(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

AccountSettingsPage::AccountSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    connectCloudSignals();
    updateAccountDisplay();
}

void AccountSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *title = new QLabel(tr("用户信息"), this);
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: normal; color: #333;"));
    layout->addWidget(title);

    auto *box = new QGroupBox(this);
    auto *boxRow = new QHBoxLayout(box);
    auto *column = new QVBoxLayout;
    boxRow->addLayout(column, 1);

    auto *accountRow = new QHBoxLayout;
    accountRow->setSpacing(8);
    m_accountLabel = new QLabel(box);
    m_accountLabel->setObjectName(QStringLiteral("accountLabel"));
    m_accountLabel->setTextFormat(Qt::PlainText);
    m_accountLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_accountLabel->setMinimumWidth(0);
    accountRow->addWidget(m_accountLabel, 1);
    m_profileLink = new QLabel(box);
    m_manageLink = new QLabel(box);
    m_manageLink->setObjectName(QStringLiteral("manageTeamLink"));
    for (QLabel *link : {m_profileLink, m_manageLink}) {
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(false);
        link->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        connect(link, &QLabel::linkActivated, this, &AccountSettingsPage::onAccountLinkClicked);
        accountRow->addWidget(link);
    }
    m_profileLink->setText(linkText("#profile", tr("个人中心")));
    m_manageLink->setText(linkText("#manage", tr("管理团队")));
    m_manageLink->hide();
    column->addLayout(accountRow);

    m_contactLabel = new QLabel(box);
    m_contactLabel->setObjectName(QStringLiteral("contactLabel"));
    m_contactLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_contactLabel);
    m_userTypeLabel = new QLabel(box);
    m_userTypeLabel->setObjectName(QStringLiteral("userTypeLabel"));
    m_userTypeLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: #333; }"));
    column->addWidget(m_userTypeLabel);
    m_roleLabel = new QLabel(box);
    m_roleLabel->setObjectName(QStringLiteral("roleLabel"));
    m_roleLabel->setStyleSheet(QStringLiteral("QLabel { color: #666; font-size: 11px; }"));
    m_roleLabel->setWordWrap(true);
    m_roleLabel->hide();
    column->addWidget(m_roleLabel);
    column->addStretch();
    layout->addWidget(box);
    layout->addSpacing(10);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->addStretch();
    m_refreshButton = new QPushButton(QIcon(QStringLiteral(":/icons/refresh.svg")), tr("刷新账户"), this);
    m_refreshButton->setObjectName(QStringLiteral("refreshAccountButton"));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setStyleSheet(secondaryButtonStyle());
    m_logoutButton = new QPushButton(tr("退出登录"), this);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(m_refreshButton);
    buttons->addWidget(m_logoutButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("accountRefreshTimer"));
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshButtonTimeoutMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!m_refreshPending)
            return;
        m_refreshPending = false;
        resetRefreshButton();
    });
    connect(m_refreshButton, &QPushButton::clicked, this, &AccountSettingsPage::onRefreshAccountClicked);
    connect(m_logoutButton, &QPushButton::clicked, this, &AccountSettingsPage::onLogoutButtonClicked);
}

void AccountSettingsPage::connectCloudSignals()
{
    CloudService *cloud = CloudService::instance();
    connect(cloud, &CloudService::loginSuccess, this, &AccountSettingsPage::onLoginSuccess);
    connect(cloud, &CloudService::accountContextUpdated, this, &AccountSettingsPage::onAccountContextUpdated);
    // A refresh that failed (or that the service gave up on after its own
    // time-out) has nothing to compare any more.
    connect(cloud, &CloudService::accountContextRefreshFailed, this, [this] { m_baselineArmed = false; });
}

QString AccountSettingsPage::policyText(const QString &policy) const
{
    if (policy == QLatin1String("team_only"))
        return tr("仅团队内容");
    if (policy == QLatin1String("both_visible"))
        return tr("个人+团队内容");
    return tr("未知");
}

void AccountSettingsPage::updateAccountDisplay()
{
    CloudService *cloud = CloudService::instance();
    const CloudService::UserInfo user = cloud->currentUser();
    const AccountContext context = cloud->accountContext();
    const bool owner = context.accountType == QLatin1String("team_owner");
    const bool member = context.accountType == QLatin1String("team_member") && context.teamId > 0;

    m_accountLabel->setText(tr("账号: %1").arg(user.username));
    m_profileLink->setText(linkText("#profile", tr("个人中心")));
    m_manageLink->setVisible(owner);
    m_contactLabel->setText(user.mobile.isEmpty() ? user.email : user.mobile);
    if (owner)
        m_userTypeLabel->setText(tr("用户类型：团队所有者"));
    else if (member)
        m_userTypeLabel->setText(tr("用户类型：团队成员"));
    else
        m_userTypeLabel->setText(tr("用户类型：个人用户"));
    m_userTypeLabel->show();

    QString role;
    if (owner && context.teamId > 0) {
        role = tr("👥 团队所有者 - 内容策略：%1").arg(policyText(context.contentPolicy));
    } else if (owner) {
        role = tr("请点击「管理团队」创建团队");
    } else if (member) {
        const QString who = context.contentPolicy == QLatin1String("team_only") ? tr("👥 团队成员（只读模式）")
                                                                                : tr("👥 团队成员");
        role = tr("%1 - 内容策略：%2").arg(who, policyText(context.contentPolicy));
    } else {
        m_roleLabel->hide();
        return;
    }
    m_roleLabel->setTextFormat(Qt::RichText);
    m_roleLabel->setOpenExternalLinks(false);
    m_roleLabel->setText(role.toHtmlEscaped());
    m_roleLabel->show();
}

QUrl AccountSettingsPage::webPageUrl(const QString &path)
{
    QString relative = path.trimmed();
    if (relative.isEmpty())
        return QUrl();
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));
    const QUrl url = QUrl(ServerConfig::instance()->webBaseUrl()).resolved(QUrl(relative));
    return mayReceiveLoginCode(url) ? url : QUrl();
}

void AccountSettingsPage::openUrl(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        CustomMessageBox::warning(this, tr("错误"), tr("无法打开浏览器，请稍后重试。"));
}

void AccountSettingsPage::openWebPageWithLoginCode(const QString &path)
{
    if (path.trimmed().isEmpty())
        return;
    const QUrl url = webPageUrl(path);
    if (!url.isValid()) {
        qWarning().noquote() << "[AccountSettingsPage] web base refused for a login code:"
                             << ServerConfig::instance()->webBaseUrl();
        CustomMessageBox::warning(this, tr("错误"), tr("网站地址不安全，无法打开。"));
        return;
    }
    ApiManager *api = ApiManager::instance();
    if (!api) {
        openUrl(url);
        return;
    }
    // One code at a time: a second click while one is on its way is ignored.
    if (m_loginCodePending)
        return;
    const ApiManager::RequestId id = api->sendRequest(ApiManager::WebLoginCode, ApiManager::Post, QJsonObject());
    if (id == 0) {
        CustomMessageBox::warning(this, tr("错误"), tr("无法生成登录状态，请重新登录后再试。"));
        return;
    }
    m_loginCodePending = true;
    api->whenFinished(id, this, [this, url](const ApiManager::Outcome &outcome) {
        m_loginCodePending = false;
        if (outcome.httpStatus == 200 && outcome.error.isEmpty()) {
            if (outcome.code() == 200) {
                QUrl target = url;
                const QString code = outcome.data().value(QStringLiteral("code")).toString();
                if (!code.isEmpty()) {
                    QUrlQuery query(target);
                    query.addQueryItem(QStringLiteral("login_code"), code);
                    target.setQuery(query);
                }
                openUrl(target);
                return;
            }
        } else if (outcome.httpStatus == 401) {
            return;  // the expired session brings the login panel of its own
        }
        QString message = outcome.error;
        if (message.isEmpty())
            message = outcome.envelope.value(QStringLiteral("msg")).toString();
        if (message.isEmpty())
            message = tr("无法生成登录状态，请重新登录后再试。");
        CustomMessageBox::warning(this, tr("错误"), message);
    });
}

void AccountSettingsPage::onAccountLinkClicked(const QString &link)
{
    if (link == QLatin1String("#profile")) {
        openWebPageWithLoginCode(QStringLiteral("/user?from=desktop_personal_center"));
    } else if (link == QLatin1String("#manage")) {
        if (isSignalConnected(QMetaMethod::fromSignal(&AccountSettingsPage::requestSwitchToTeamPage))) {
            qInfo().noquote() << "[AccountSettingsPage] onAccountLinkClicked - switching to local team page";
            emit requestSwitchToTeamPage();
        } else {
            qInfo().noquote() << "[AccountSettingsPage] onAccountLinkClicked - no local receiver, falling back to web page";
            openWebPageWithLoginCode(QStringLiteral("/user?from=desktop_manage_team"));
        }
    }
}

void AccountSettingsPage::onRefreshAccountClicked()
{
    const AccountContext context = CloudService::instance()->accountContext();
    m_refreshButton->setEnabled(false);
    m_refreshButton->setText(tr("刷新中..."));
    m_refreshPending = true;
    m_baselineArmed = true;
    m_baseline = TeamFormat::ScopeBaseline::of(context);
    CloudService::instance()->refreshAccountContext();
    // The button comes back after 8 s; the baseline stays until the answer
    // (or the service's own failure), so a late answer still rebuilds.
    m_refreshTimer->start();
}

void AccountSettingsPage::onAccountContextUpdated()
{
    updateAccountDisplay();
    if (!m_baselineArmed)
        return;
    const bool changed = TeamFormat::teamScopeChanged(m_baseline, CloudService::instance()->accountContext());
    m_baselineArmed = false;
    m_refreshPending = false;
    m_refreshTimer->stop();
    SyncManager::triggerCloudDataRefresh(this, changed);
    resetRefreshButton();
}

void AccountSettingsPage::resetRefreshButton()
{
    m_refreshButton->setEnabled(true);
    m_refreshButton->setText(tr("刷新账户"));
}

void AccountSettingsPage::onLoginSuccess()
{
    updateAccountDisplay();
}

void AccountSettingsPage::onSettingsChanged()
{
    updateAccountDisplay();
}

void AccountSettingsPage::onGlobalHotkeyEnabledChanged(bool enabled)
{
    Q_UNUSED(enabled)
}

void AccountSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ensureAccountContextLoaded();
}

void AccountSettingsPage::ensureAccountContextLoaded()
{
    CloudService *cloud = CloudService::instance();
    if (cloud->isLoggedIn() && !cloud->isAccountContextLoaded())
        cloud->refreshAccountContext();
}

void AccountSettingsPage::onLoginButtonClicked()
{
    MainWindow *window = firstMainWindow();
    if (!window) {
        qWarning().noquote() << "AccountSettingsPage::onLoginButtonClicked - 未找到 MainWindow，无法打开认证面板";
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->showAuthPanel(false, true);
}

void AccountSettingsPage::onLogoutButtonClicked()
{
    MainWindow *window = firstMainWindow();
    if (!window) {
        qWarning().noquote() << "AccountSettingsPage::onLogoutButtonClicked - 未找到 MainWindow，无法回到登录界面";
        CustomMessageBox::warning(this, tr("退出失败"), tr("无法回到登录界面，请重启应用后重试。"));
        return;
    }
    window->handleUserLogout();
}
