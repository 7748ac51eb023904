#include "ui/team/TeamSettingsPage.h"

#include "cloud/CloudService.h"
#include "core/ServerConfig.h"
#include "core/StyleHelpers.h"
#include "ui/team/TeamMemberTab.h"
#include "ui/team/TeamOwnerTab.h"
#include "ui/team/TeamScopeRefresh.h"
#include "ui/team/TeamStyles.h"
#include "ui/settings/AboutPage.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

TeamSettingsPage::TeamSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    connectSignals();
}

void TeamSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(36);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    const QString tabStyle = QStringLiteral(
        "QPushButton {  padding: 8px 18px;  font-size: 14px;  color: #4A5160;  background: transparent;  border: none;"
        "  border-bottom: 2px solid transparent;  text-align: left;}QPushButton:hover { color: #4D6BFE; }"
        "QPushButton:checked {  color: #4D6BFE;  font-weight: 600;  border-bottom: 2px solid #4D6BFE;}");
    m_ownerButton = new QPushButton(tr("我创建的团队"), header);
    m_memberButton = new QPushButton(tr("我加入的团队"), header);
    for (QPushButton *button : {m_ownerButton, m_memberButton}) {
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(tabStyle);
        // Room for the checked (bold) caption as well.
        QFont bold = button->font();
        bold.setPixelSize(14);
        bold.setWeight(QFont::DemiBold);
        button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(button->text()) + 2 * 18 + 4);
        headerRow->addWidget(button);
    }
    m_ownerButton->setChecked(true);
    headerRow->addStretch();

    m_refreshButton = new QPushButton(tr("刷新"), header);
    m_refreshButton->setObjectName(QStringLiteral("teamRefreshButton"));
    // 54 px wide, wider where a translation needs it.
    m_refreshButton->setFixedHeight(22);
    m_refreshButton->setMinimumWidth(54);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setStyleSheet(compactButtonStyle(secondaryButtonStyle()) + QStringLiteral("QPushButton { padding: 0px 2px; }"));
    headerRow->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    headerRow->addSpacing(12);

    const QString helpUrl = AboutPage::guideUrl(ServerConfig::instance()->webBaseUrl());
    m_helpLabel = new QLabel(header);
    m_helpLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color:#1e78d7;text-decoration:none;\">%2</a>")
                             .arg(helpUrl.toHtmlEscaped(), tr("📖 使用帮助").toHtmlEscaped()));
    m_helpLabel->setTextFormat(Qt::RichText);
    m_helpLabel->setOpenExternalLinks(true);
    m_helpLabel->setStyleSheet(QStringLiteral("background: transparent;font-size: 14px;font-weight: 500;"));
    m_helpLabel->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_helpLabel, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);
    m_stack->setStyleSheet(QStringLiteral("QStackedWidget { border: none; background: transparent; }"));
    m_ownerTab = new TeamOwnerTab(this);
    m_memberTab = new TeamMemberTab(this);
    m_stack->addWidget(m_ownerTab);
    m_stack->addWidget(m_memberTab);
    layout->addWidget(m_stack);
    layout->addSpacing(8);

}

void TeamSettingsPage::connectSignals()
{
    connect(m_ownerButton, &QPushButton::clicked, this, [this] { showTab(0, true); });
    connect(m_memberButton, &QPushButton::clicked, this, [this] { showTab(1, true); });
    connect(m_refreshButton, &QPushButton::clicked, this, &TeamSettingsPage::onRefreshClicked);
    connect(m_ownerTab, &TeamOwnerTab::teamScopeMaybeChanged, this, &TeamSettingsPage::onTeamScopeMaybeChanged);
    connect(m_memberTab, &TeamMemberTab::teamScopeMaybeChanged, this, &TeamSettingsPage::onTeamScopeMaybeChanged);
    CloudService *cloud = CloudService::instance();
    connect(cloud, &CloudService::accountContextUpdated, this, &TeamSettingsPage::onAccountContextUpdated);
    connect(cloud, &CloudService::accountContextRefreshFailed, this, &TeamSettingsPage::onAccountContextRefreshFailed);
    connect(TeamScopeRefresh::instance(), &TeamScopeRefresh::finished, this, &TeamSettingsPage::onScopeRefreshFinished);
}

int TeamSettingsPage::currentTabIndex() const
{
    return m_stack->currentIndex();
}

void TeamSettingsPage::showTab(int index, bool pickedByUser)
{
    m_stack->setCurrentIndex(index);
    m_ownerButton->setChecked(index == 0);
    m_memberButton->setChecked(index == 1);
    if (pickedByUser)
        m_userPickedTab = true;
}

void TeamSettingsPage::updateTabAvailability()
{
    const QString type = CloudService::instance()->accountContext().accountType;
    m_ownerButton->setEnabled(type != QLatin1String("team_member"));
    m_memberButton->setEnabled(type != QLatin1String("team_owner"));
}

void TeamSettingsPage::selectTabForAccountType()
{
    const QString type = CloudService::instance()->accountContext().accountType;
    if (type == m_lastAccountType && m_userPickedTab)
        return;
    showTab(type == QLatin1String("team_owner") ? 0 : 1, false);
    m_lastAccountType = type;
}

void TeamSettingsPage::refreshBothTabs()
{
    m_ownerTab->refreshFromAccountContext();
    m_memberTab->refreshFromAccountContext();
}

void TeamSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTabAvailability();
    selectTabForAccountType();
    QTimer::singleShot(0, this, [this] { refreshBothTabs(); });
}

void TeamSettingsPage::onRefreshClicked()
{
    m_refreshButton->setEnabled(false);
    m_refreshButton->setText(tr("刷新中"));
    CloudService::instance()->refreshAccountContext();
    m_ownerTab->refreshTeamData(true);
    m_memberTab->fetchTeamInfo(true);
    QTimer::singleShot(kRefreshButtonMs, this, [this] {
        m_refreshButton->setEnabled(true);
        m_refreshButton->setText(tr("刷新"));
    });
}

void TeamSettingsPage::onTeamScopeMaybeChanged()
{
    // The refresh is the program's: it ends even when this window closes
    // before the answer comes.
    TeamScopeRefresh::instance()->begin();
}

void TeamSettingsPage::onAccountContextUpdated()
{
    updateTabAvailability();
    refreshBothTabs();
    selectTabForAccountType();
}

void TeamSettingsPage::onAccountContextRefreshFailed(const QString &reason)
{
    Q_UNUSED(reason)
    // The scope refresh's fallback refreshes the tabs (onScopeRefreshFinished);
    // a failure of another refresh leaves them as they are.
}

void TeamSettingsPage::onScopeRefreshFinished(bool answered)
{
    if (answered)
        emit settingsChanged();
    else
        refreshBothTabs();
}

bool TeamSettingsPage::isScopeRefreshPending() const
{
    return TeamScopeRefresh::instance()->isPending();
}
