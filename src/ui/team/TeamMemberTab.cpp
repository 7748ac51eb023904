#include "ui/team/TeamMemberTab.h"

#include "cloud/CloudService.h"
#include "core/CustomMessageBox.h"
#include "core/StyleHelpers.h"
#include "ui/team/TeamInviteCodeDialog.h"
#include "ui/team/TeamPages.h"
#include "ui/team/TeamStyles.h"

#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kTipMs = 2500;
const char kNoteStyle[] = "QLabel { font-size: 12px; color: #666; }";

} // namespace

TeamMemberTab::TeamMemberTab(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_signInPage = buildSignInPage();
    m_detailsSlot = new QWidget(m_pages);
    m_pages->addWidget(m_signInPage);
    m_pages->addWidget(m_detailsSlot);
    m_pages->setCurrentWidget(m_signInPage);

    CloudService *cloud = CloudService::instance();
    connect(cloud, &CloudService::teamInviteFinished, this, &TeamMemberTab::onTeamInviteFinished);
    connect(cloud, &CloudService::teamInfoFetched, this, &TeamMemberTab::onTeamInfoFetched);
}

QWidget *TeamMemberTab::buildSignInPage()
{
    return buildTeamNoticePage(m_pages, QString::fromUcs4(U"\U0001F511"), tr("登录账号后可使用邀请码加入团队"));
}

void TeamMemberTab::ensureDetailsPage()
{
    if (m_detailsPage)
        return;
    m_detailsPage = new QWidget(m_pages);
    m_detailsPage->setObjectName(QStringLiteral("memberDetailsPage"));
    auto *column = teamPageColumn(m_detailsPage);

    QGroupBox *box = nullptr;
    auto *inner = teamSection(tr("当前团队"), m_detailsPage, QMargins(12, 14, 12, 10), 6, &box);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    m_joinButton = new QPushButton(tr("加入团队"), box);
    m_joinButton->setObjectName(QStringLiteral("joinTeamButton"));
    m_joinButton->setMinimumSize(84, 24);
    m_joinButton->setCursor(Qt::PointingHandCursor);
    m_joinButton->setStyleSheet(compactButtonStyle(primaryButtonStyle()));
    buttonRow->addWidget(m_joinButton);
    inner->addLayout(buttonRow);

    const struct {
        const char *key;
        QLabel **value;
        const char *name;
    } rows[] = {{QT_TR_NOOP("团队名称"), &m_teamNameValue, "memberTeamName"},
                {QT_TR_NOOP("团队描述"), &m_descriptionValue, "memberTeamDescription"},
                {QT_TR_NOOP("内容策略"), &m_policyValue, "memberTeamPolicy"},
                {QT_TR_NOOP("我的角色"), &m_roleValue, "memberRole"}};
    for (const auto &row : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *key = new QLabel(tr(row.key), box);
        key->setMinimumWidth(120);
        key->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: normal; color: #333;"));
        auto *value = new QLabel(QStringLiteral("--"), box);
        value->setObjectName(QString::fromLatin1(row.name));
        value->setTextFormat(Qt::PlainText);  // cloud values, never mark-up
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setStyleSheet(QStringLiteral("font-size: 13px; color: #2B3140;"));
        line->addWidget(key);
        line->addWidget(value, 1);
        inner->addLayout(line);
        *row.value = value;
    }
    m_joinHint = new QLabel(
        tr("向团队管理员索要 8 位邀请码后点击右上角按钮加入。加入后客户端会自动刷新账号并同步团队话术。"), box);
    m_joinHint->setWordWrap(true);
    m_joinHint->setStyleSheet(QString::fromLatin1(kNoteStyle));
    inner->addWidget(m_joinHint);
    column->addWidget(box, 0, Qt::AlignTop);

    m_leaveNote = new QLabel(tr("如需离开当前团队，请联系团队管理员在“我创建的团队”中将你移除。"), m_detailsPage);
    m_leaveNote->setWordWrap(true);
    m_leaveNote->setStyleSheet(QString::fromLatin1(kNoteStyle));
    column->addWidget(m_leaveNote, 0, Qt::AlignTop);
    column->addStretch();

    connect(m_joinButton, &QPushButton::clicked, this, &TeamMemberTab::onJoinTeamClicked);

    const int index = m_pages->indexOf(m_detailsSlot);
    m_pages->insertWidget(index, m_detailsPage);
    m_pages->removeWidget(m_detailsSlot);
    m_detailsSlot->deleteLater();
    m_detailsSlot = nullptr;
}

int TeamMemberTab::computeState()
{
    CloudService *cloud = CloudService::instance();
    if (!cloud->isLoggedIn())
        return SignedOut;
    const AccountContext context = cloud->accountContext();
    if (context.accountType == QLatin1String("team_member") && context.teamId > 0)
        return Joined;
    return NoTeam;
}

QString TeamMemberTab::policyText(const QString &policy) const
{
    if (policy == QLatin1String("team_only"))
        return tr("仅团队内容");
    if (policy == QLatin1String("both_visible"))
        return tr("团队 + 个人内容");
    return policy;
}

void TeamMemberTab::refreshFromAccountContext()
{
    m_state = computeState();
    qInfo().noquote() << "[TeamMemberTab] refreshFromAccountContext state=" << m_state;
    if (m_state == SignedOut) {
        m_pages->setCurrentWidget(m_signInPage);
    } else {
        ensureDetailsPage();
        m_pages->setCurrentWidget(m_detailsPage);
    }
    if (!m_detailsPage)
        return;

    const AccountContext context = CloudService::instance()->accountContext();
    const bool owner = context.accountType == QLatin1String("team_owner");
    const bool canJoin = m_state == NoTeam && !owner;
    m_joinHint->setVisible(canJoin);
    m_leaveNote->setVisible(m_state == Joined);
    m_joinButton->setVisible(canJoin);
    m_joinButton->setEnabled(canJoin && !m_joining);
    m_joinButton->setText(m_joining ? tr("加入中...") : tr("加入团队"));

    if (m_state != Joined) {
        m_teamNameValue->setText(QStringLiteral("--"));
        m_descriptionValue->setText(owner ? tr("（建议前往“我创建的团队”进行管理）") : tr("（未加入团队）"));
        m_policyValue->setText(QStringLiteral("--"));
        m_roleValue->setText(owner ? tr("团队所有者") : QStringLiteral("--"));
        return;
    }
    // The context's values first: the details may answer inside the fetch
    // below (from the cache) and must not be overwritten afterwards.
    m_teamNameValue->setText(context.teamName.isEmpty() ? tr("未命名团队") : context.teamName);
    m_descriptionValue->setText(tr("（无描述）"));
    m_policyValue->setText(context.contentPolicy.isEmpty() ? QString() : policyText(context.contentPolicy));
    m_roleValue->setText(context.contentPolicy == QLatin1String("team_only") ? tr("成员（只读）") : tr("成员"));
    CloudService::instance()->fetchTeamInfo(false);
}

void TeamMemberTab::fetchTeamInfo(bool force)
{
    if (m_state == Joined)
        CloudService::instance()->fetchTeamInfo(force);
}

void TeamMemberTab::applyTeamInfo(const QJsonObject &team)
{
    const QJsonValue name = team.value(QStringLiteral("name"));
    m_teamNameValue->setText(name.isString() ? name.toString() : tr("未命名团队"));
    const QString description = team.value(QStringLiteral("description")).toString();
    m_descriptionValue->setText(description.isEmpty() ? tr("（无描述）") : description);
    const QString policy = team.value(QStringLiteral("member_content_policy")).toString();
    if (!policy.isEmpty())
        m_policyValue->setText(policyText(policy));
}

void TeamMemberTab::onTeamInfoFetched(bool success, const QJsonObject &team, const QString &message)
{
    if (m_state != Joined)
        return;
    ensureDetailsPage();
    if (!success) {
        qWarning().noquote() << "[TeamMemberTab] fetchTeamInfo failed:" << message;
        showFloatingTip(this,
                        (message.isEmpty() ? tr("获取团队信息失败，请检查网络连接") : message)
                            + tr("，可点击右上角“刷新”重试"),
                        kTipMs);
        return;
    }
    if (!team.isEmpty())
        applyTeamInfo(team);
}

void TeamMemberTab::onJoinTeamClicked()
{
    if (!CloudService::instance()->isLoggedIn()) {
        CustomMessageBox::warning(this, tr("提示"), tr("请先登录账号。"));
        return;
    }
    if (!m_inviteDialog) {
        m_inviteDialog = new TeamInviteCodeDialog(this);
        m_inviteDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_inviteDialog.data(), &TeamInviteCodeDialog::submitRequested, this,
                &TeamMemberTab::onInviteCodeSubmitted);
    }
    m_inviteDialog->setSubmitting(false);
    m_inviteDialog->show();
    m_inviteDialog->raise();
    m_inviteDialog->activateWindow();
    m_inviteDialog->focusFirstCell();
}

void TeamMemberTab::onInviteCodeSubmitted(const QString &code)
{
    if (code.isEmpty())
        return;
    if (m_joinButton) {
        m_joinButton->setEnabled(false);
        m_joinButton->setText(tr("加入中..."));
    }
    m_joining = true;
    CloudService::instance()->acceptTeamInvite(code);
}

void TeamMemberTab::onTeamInviteFinished(bool success, const QString &message)
{
    if (!m_joining)
        return;
    m_joining = false;
    if (m_joinButton) {
        m_joinButton->setEnabled(true);
        m_joinButton->setText(tr("加入团队"));
    }
    if (success) {
        if (m_inviteDialog)
            m_inviteDialog->close();
        showFloatingTip(this, message.isEmpty() ? tr("已成功加入团队，正在刷新账号...") : message, kTipMs);
        emit teamScopeMaybeChanged();
        return;
    }
    if (m_inviteDialog) {
        m_inviteDialog->showError(message);
        m_inviteDialog->raise();
        m_inviteDialog->activateWindow();
    }
}
