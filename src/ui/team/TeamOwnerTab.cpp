#include "ui/team/TeamOwnerTab.h"

#include "cloud/CloudService.h"
#include "core/CustomMessageBox.h"
#include "core/StyleHelpers.h"
#include "sending/ClipboardManager.h"
#include "ui/team/TeamDialogs.h"
#include "ui/team/TeamFormat.h"
#include "ui/team/TeamPages.h"
#include "ui/team/TeamStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Narrow enough to leave the name column room in a 620 px window; once
// members show, the fixed ones take their texts' width (fitMemberColumns).
constexpr int kMemberColumnWidths[] = {28, 0, 128, 84, 80};

constexpr int kTipMs = 2500;
constexpr int kMemberIdRole = Qt::UserRole + 1;
constexpr int kIsOwnerRole = Qt::UserRole + 2;
const char kKeyStyle[] = "font-size: 13px; font-weight: normal; color: #333;";
const char kValueStyle[] = "font-size: 13px; color: #2B3140;";

QLabel *keyLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(120);
    label->setStyleSheet(QString::fromLatin1(kKeyStyle));
    return label;
}

// Cloud values are shown as plain text, never as mark-up.
QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("--"), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QString::fromLatin1(kValueStyle));
    return label;
}

QPushButton *actionButton(const QString &text, int minWidth, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setMinimumSize(minWidth, 24);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(compactButtonStyle(style));
    return button;
}

} // namespace

TeamOwnerTab::TeamOwnerTab(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_signInPage = buildSignInPage();
    m_emptyPage = new QWidget(m_pages);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(0);
    m_ownerPage = buildOwnerPage();
    m_pages->addWidget(m_signInPage);
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(m_ownerPage);
    m_pages->setCurrentWidget(m_signInPage);

    CloudService *cloud = CloudService::instance();
    connect(cloud, &CloudService::teamInfoFetched, this, &TeamOwnerTab::onTeamInfoFetched);
    connect(cloud, &CloudService::teamMembersFetched, this, &TeamOwnerTab::onTeamMembersFetched);
    connect(cloud, &CloudService::teamInvitesFetched, this, &TeamOwnerTab::onTeamInvitesFetched);
    connect(cloud, &CloudService::teamCreated, this, &TeamOwnerTab::onTeamCreated);
    connect(cloud, &CloudService::teamMemberRemoved, this, &TeamOwnerTab::onTeamMemberRemoved);
    connect(cloud, &CloudService::teamContentPolicyUpdated, this, &TeamOwnerTab::onTeamContentPolicyUpdated);
}

QWidget *TeamOwnerTab::buildSignInPage()
{
    return buildTeamNoticePage(m_pages, QString::fromUcs4(U"\U0001F465"), tr("登录账号后可创建并管理你的团队"));
}

QWidget *TeamOwnerTab::buildOwnerPage()
{
    auto *page = new QWidget(m_pages);
    auto *column = teamPageColumn(page);

    QGroupBox *infoBox = nullptr;
    auto *info = teamSection(tr("团队信息"), page, QMargins(12, 10, 12, 8), 4, &infoBox);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(keyLabel(tr("团队名称"), infoBox));
    m_teamNameValue = valueLabel(infoBox);
    m_teamNameValue->setObjectName(QStringLiteral("teamNameValue"));
    nameRow->addWidget(m_teamNameValue, 1);
    m_createButton = actionButton(tr("创建团队"), 68, primaryButtonStyle(), infoBox);
    m_createButton->setObjectName(QStringLiteral("createTeamButton"));
    nameRow->addWidget(m_createButton);
    info->addLayout(nameRow);

    auto *policyRow = new QHBoxLayout;
    policyRow->setSpacing(8);
    policyRow->addWidget(keyLabel(tr("内容策略"), infoBox));
    m_policyValue = valueLabel(infoBox);
    m_policyValue->setObjectName(QStringLiteral("policyValue"));
    policyRow->addWidget(m_policyValue);
    policyRow->addStretch();
    m_changePolicyButton = actionButton(tr("修改策略"), 84, secondaryButtonStyle(), infoBox);
    m_changePolicyButton->setObjectName(QStringLiteral("changePolicyButton"));
    policyRow->addWidget(m_changePolicyButton);
    info->addLayout(policyRow);

    auto *inviteRow = new QHBoxLayout;
    inviteRow->setSpacing(8);
    inviteRow->addWidget(keyLabel(tr("团队邀请码"), infoBox));
    m_inviteBadge = new QLabel(QStringLiteral("--------"), infoBox);
    m_inviteBadge->setObjectName(QStringLiteral("teamInviteCodeBadge"));
    m_inviteBadge->setTextFormat(Qt::PlainText);
    m_inviteBadge->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_inviteBadge->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_inviteBadge->setStyleSheet(QStringLiteral(
        "QLabel#teamInviteCodeBadge {  font-size: 13px;  font-weight: 600;  color: #2B3140;  letter-spacing: 3px;"
        "  font-family: 'Consolas','Menlo','Courier New',monospace;  background-color: transparent;  border: none;"
        "  padding: 0px;}"));
    inviteRow->addWidget(m_inviteBadge);
    inviteRow->addStretch();
    m_copyButton = actionButton(tr("复制邀请码"), 84, primaryButtonStyle(), infoBox);
    m_copyButton->setObjectName(QStringLiteral("copyInviteCodeButton"));
    inviteRow->addWidget(m_copyButton);
    info->addLayout(inviteRow);
    column->addWidget(infoBox, 0, Qt::AlignTop);

    auto *membersRow = new QHBoxLayout;
    membersRow->setContentsMargins(0, 0, 0, 0);
    membersRow->setSpacing(8);
    auto *membersTitle = new QLabel(tr("团队成员"), page);
    membersTitle->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #333;"));
    membersRow->addWidget(membersTitle);
    m_remainingLabel = new QLabel(QStringLiteral("--"), page);
    m_remainingLabel->setObjectName(QStringLiteral("remainingInvitesLabel"));
    m_remainingLabel->setStyleSheet(QString::fromLatin1(kValueStyle));
    membersRow->addWidget(m_remainingLabel);
    membersRow->addStretch();
    m_removeButton = new QPushButton(tr("移除成员"), page);
    m_removeButton->setObjectName(QStringLiteral("removeMembersButton"));
    m_removeButton->setMinimumWidth(84);
    m_removeButton->setFixedHeight(28);
    m_removeButton->setCursor(Qt::PointingHandCursor);
    m_removeButton->setEnabled(false);
    m_removeButton->setStyleSheet(compactButtonStyle(neutralButtonStyle()));
    membersRow->addWidget(m_removeButton);
    column->addLayout(membersRow);

    m_membersStack = new QStackedWidget(page);
    m_membersStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_membersStack->setFixedHeight(138);
    m_membersStack->setContentsMargins(0, 0, 0, 0);
    m_membersStack->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; border: none; }"));
    auto *placeholderPage = new QWidget(m_membersStack);
    auto *placeholderLayout = new QVBoxLayout(placeholderPage);
    placeholderLayout->setContentsMargins(18, 16, 18, 16);
    placeholderLayout->setSpacing(0);
    m_placeholderLabel = new QLabel(tr("创建团队后，团队成员会显示在这里。"), placeholderPage);
    m_placeholderLabel->setObjectName(QStringLiteral("membersPlaceholder"));
    m_placeholderLabel->setWordWrap(true);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 12px; color: #909399; background: transparent; }"));
    placeholderLayout->addWidget(m_placeholderLabel);
    m_membersStack->addWidget(placeholderPage);
    column->addWidget(m_membersStack);
    column->addStretch();

    connect(m_createButton, &QPushButton::clicked, this, &TeamOwnerTab::onCreateTeamClicked);
    connect(m_changePolicyButton, &QPushButton::clicked, this, &TeamOwnerTab::onChangePolicyClicked);
    connect(m_copyButton, &QPushButton::clicked, this, &TeamOwnerTab::onCopyInviteCodeClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &TeamOwnerTab::onRemoveMemberClicked);
    return page;
}

TeamOwnerTab::State TeamOwnerTab::computeState()
{
    CloudService *cloud = CloudService::instance();
    if (!cloud->isLoggedIn())
        return NotLoggedIn;
    const AccountContext context = cloud->accountContext();
    if (context.accountType != QLatin1String("team_owner"))
        return NotTeamOwner;
    return context.teamId < 1 ? OwnerNotCreated : OwnerActive;
}

const char *TeamOwnerTab::stateName(int state)
{
    static const char *const names[] = {"NotLoggedIn", "NotTeamOwner", "OwnerNotCreated", "OwnerActive"};
    return state >= 0 && state < 4 ? names[state] : "?";
}

QString TeamOwnerTab::policyText(const QString &policy) const
{
    if (policy == QLatin1String("team_only"))
        return tr("仅团队内容");
    if (policy == QLatin1String("both_visible"))
        return tr("团队 + 个人内容");
    return policy;
}

void TeamOwnerTab::refreshFromAccountContext()
{
    const State state = computeState();
    const AccountContext context = CloudService::instance()->accountContext();
    qInfo().noquote() << "[TeamOwnerTab] refreshFromAccountContext state=" << stateName(state)
                      << "teamId=" << context.teamId << "lastTeamId=" << m_lastTeamId;
    m_state = state;
    if (state == NotTeamOwner) {
        m_pages->setCurrentWidget(m_emptyPage);
    } else if (state == OwnerNotCreated || state == OwnerActive) {
        if (state == OwnerActive)
            ensureMembersTable();
        m_pages->setCurrentWidget(m_ownerPage);
    } else {
        m_pages->setCurrentWidget(m_signInPage);
    }
    updateActionButtons();

    if (state == OwnerNotCreated || state == OwnerActive) {
        if (context.teamId != m_lastTeamId) {
            resetTeamView();
            m_lastTeamId = context.teamId;
        }
        if (state == OwnerActive) {
            CloudService *cloud = CloudService::instance();
            cloud->fetchTeamInfo(false);
            cloud->fetchTeamMembers(false);
            cloud->fetchTeamInvites(false);
        }
    } else {
        resetTeamView();
        m_lastTeamId = 0;
    }
}

void TeamOwnerTab::refreshTeamData(bool force)
{
    CloudService *cloud = CloudService::instance();
    cloud->fetchTeamInfo(force);
    cloud->fetchTeamMembers(force);
    cloud->fetchTeamInvites(force);
}

void TeamOwnerTab::resetTeamView()
{
    m_teamInfo = QJsonObject();
    m_inviteCode.clear();
    m_contentPolicy = QStringLiteral("team_only");
    m_pendingRemovals.clear();
    if (m_membersModel)
        m_membersModel->removeRows(0, m_membersModel->rowCount());
    m_inviteBadge->setText(QStringLiteral("--------"));
    m_teamNameValue->setText(QStringLiteral("--"));
    m_policyValue->setText(policyText(m_contentPolicy));
    m_remainingLabel->setText(QStringLiteral("--"));
    m_copyButton->setEnabled(false);
    m_changePolicyButton->setEnabled(false);
    const bool noTeam = CloudService::instance()->accountContext().teamId < 1;
    m_createButton->setVisible(true);
    m_createButton->setEnabled(noTeam);
    m_createButton->setText(noTeam ? tr("创建团队") : tr("已创建团队"));
    m_removeButton->setText(tr("移除成员"));
    m_removeButton->setEnabled(false);
    m_removeButton->setStyleSheet(compactButtonStyle(neutralButtonStyle()));
    updateMembersArea();
    updateRemoveButton();
}

void TeamOwnerTab::applyTeamInfo(const QJsonObject &team)
{
    m_teamInfo = team;
    const QJsonValue name = team.value(QStringLiteral("name"));
    m_teamNameValue->setText(name.isString() ? name.toString() : tr("未命名团队"));
    const QJsonValue policy = team.value(QStringLiteral("member_content_policy"));
    m_contentPolicy = policy.isString() ? policy.toString() : QStringLiteral("team_only");
    m_policyValue->setText(policyText(m_contentPolicy));
    m_createButton->setVisible(true);
    m_createButton->setEnabled(false);
    m_createButton->setText(tr("已创建团队"));
    m_changePolicyButton->setEnabled(true);
    updateActionButtons();
    updateMembersArea();
    updateRemainingInvites();
}

void TeamOwnerTab::populateMembers(const QJsonArray &members)
{
    if (m_state == OwnerActive)
        ensureMembersTable();
    if (!m_membersModel)
        return;

    QList<QJsonObject> rows;
    for (const QJsonValue &entry : members) {
        if (entry.isObject())
            rows.append(entry.toObject());
    }
    auto isOwner = [](const QJsonObject &m) {
        return m.value(QStringLiteral("role")).toString(QStringLiteral("member")) == QLatin1String("owner");
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        if (isOwner(a) != isOwner(b))
            return isOwner(a);
        return TeamFormat::memberId(a.value(QStringLiteral("id"))) < TeamFormat::memberId(b.value(QStringLiteral("id")));
    });

    m_membersModel->removeRows(0, m_membersModel->rowCount());
    for (const QJsonObject &member : std::as_const(rows)) {
        const bool owner = isOwner(member);
        QString name = member.value(QStringLiteral("nickname")).toString();
        if (name.isEmpty())
            name = member.value(QStringLiteral("username")).toString();
        if (name.isEmpty())
            name = tr("(未设置)");
        const QString contact = TeamFormat::maskedContact(member);
        const QString joined = TeamFormat::joinDate(member.value(QStringLiteral("joined_at")));

        auto *check = new QStandardItem;
        check->setFlags(owner ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        if (!owner)
            check->setCheckState(Qt::Unchecked);
        check->setTextAlignment(Qt::AlignCenter);
        auto *nameItem = new QStandardItem(name);
        nameItem->setToolTip(name);
        nameItem->setData(TeamFormat::memberId(member.value(QStringLiteral("id"))), kMemberIdRole);
        nameItem->setData(owner, kIsOwnerRole);
        auto *contactItem = new QStandardItem(contact.isEmpty() ? QStringLiteral("--") : contact);
        if (!contact.isEmpty())
            contactItem->setToolTip(contact);
        auto *dateItem = new QStandardItem(joined.isEmpty() ? QStringLiteral("--") : joined);
        auto *roleItem = new QStandardItem(owner ? tr("团队所有者") : tr("成员"));
        for (QStandardItem *item : {nameItem, contactItem, dateItem, roleItem}) {
            item->setFlags(Qt::ItemIsEnabled);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        m_membersModel->appendRow({check, nameItem, contactItem, dateItem, roleItem});
    }
    if (m_membersTable) {
        m_membersTable->selectionModel()->clearCurrentIndex();
        fitMemberColumns();
        m_membersTable->viewport()->update();
    }
    updateMembersArea();
    updateRemainingInvites();
    updateRemoveButton();
}

void TeamOwnerTab::updateMembersArea()
{
    if (!m_membersStack)
        return;
    if (m_membersModel && m_membersModel->rowCount() > 0 && !m_teamInfo.isEmpty() && m_membersTable) {
        m_membersStack->setCurrentWidget(m_membersTable);
        return;
    }
    m_placeholderLabel->setText(m_teamInfo.isEmpty() ? tr("创建团队后，团队成员会显示在这里。")
                                                     : tr("暂无团队成员，邀请同事加入后会显示在这里。"));
    m_membersStack->setCurrentIndex(0);
}

void TeamOwnerTab::updateRemainingInvites()
{
    const QJsonValue max = m_teamInfo.value(QStringLiteral("max_members"));
    const int maxMembers = max.isDouble() ? max.toInt() : -1;
    if (maxMembers < 0) {
        m_remainingLabel->setText(QStringLiteral("--"));
        return;
    }
    const int rows = m_membersModel ? m_membersModel->rowCount() : 0;
    m_remainingLabel->setText(tr("还可以邀请 %1 名团队成员").arg(qMax(0, maxMembers - rows)));
}

void TeamOwnerTab::updateActionButtons()
{
    m_copyButton->setEnabled(!m_teamInfo.isEmpty() && !m_inviteCode.isEmpty());
    m_copyButton->setToolTip(QString());
    m_changePolicyButton->setEnabled(!m_teamInfo.isEmpty());
    m_createButton->setVisible(true);
    const bool creatable = m_state == OwnerNotCreated && m_teamInfo.isEmpty();
    m_createButton->setEnabled(creatable);
    m_createButton->setText(creatable ? tr("创建团队") : tr("已创建团队"));
    updateRemoveButton();
}

bool TeamOwnerTab::isRowMarked(int row) const
{
    const QStandardItem *check = m_membersModel->item(row, 0);
    const QStandardItem *name = m_membersModel->item(row, 1);
    return check && name && (check->flags() & Qt::ItemIsUserCheckable) && check->checkState() == Qt::Checked
           && !name->data(kIsOwnerRole).toBool() && name->data(kMemberIdRole).toInt() >= 1;
}

int TeamOwnerTab::markedRowCount() const
{
    int count = 0;
    for (int row = 0; m_membersModel && row < m_membersModel->rowCount(); ++row)
        count += isRowMarked(row) ? 1 : 0;
    return count;
}

void TeamOwnerTab::updateRemoveButton()
{
    if (!m_removeButton || !m_membersModel)
        return;
    if (!m_pendingRemovals.isEmpty())
        return;  // a removal runs: the button stays disabled until it ends
    if (markedRowCount() > 0) {
        m_removeButton->setEnabled(true);
        m_removeButton->setToolTip(QString());
        m_removeButton->setStyleSheet(compactButtonStyle(primaryButtonStyle()));
    } else {
        m_removeButton->setEnabled(false);
        m_removeButton->setToolTip(tr("请先勾选要移出团队的成员。"));
        m_removeButton->setStyleSheet(compactButtonStyle(neutralButtonStyle()));
    }
}

void TeamOwnerTab::onMembersModelItemChanged(QStandardItem *item)
{
    if (item && item->column() == 0 && (item->flags() & Qt::ItemIsUserCheckable))
        updateRemoveButton();
}

void TeamOwnerTab::ensureMembersTable()
{
    if (m_membersTable || !m_membersStack)
        return;
    m_membersModel = new QStandardItemModel(0, 5, this);
    m_membersModel->setHorizontalHeaderLabels(
        {QStringLiteral("☑"), tr("用户名"), tr("手机号/邮箱"), tr("加入时间"), tr("角色")});

    m_membersTable = new QTableView(m_membersStack);
    m_membersTable->setObjectName(QStringLiteral("teamMembersTable"));
    m_membersTable->setModel(m_membersModel);
    m_membersTable->verticalHeader()->hide();
    m_membersTable->verticalHeader()->setDefaultSectionSize(28);
    m_membersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_membersTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_membersTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_membersTable->setShowGrid(false);
    m_membersTable->setFocusPolicy(Qt::NoFocus);
    m_membersTable->viewport()->setFocusPolicy(Qt::NoFocus);
    m_membersTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_membersTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView *header = m_membersTable->horizontalHeader();
    header->setFixedHeight(24);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    for (int column = 0; column < 5; ++column) {
        if (column == 1) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, kMemberColumnWidths[column]);
        }
    }
    m_membersTable->setStyleSheet(QStringLiteral(
        "QTableView#teamMembersTable { background: white; color: #2B3140; border: 1px solid #E9EBF1;"
        " gridline-color: transparent; font-size: 12px; outline: none; }"
        "QTableView#teamMembersTable::item { padding: 2px 4px; border: none; }"
        "QTableView#teamMembersTable::item:selected, QTableView#teamMembersTable::item:focus,"
        " QTableView#teamMembersTable::item:hover { background: white; color: #2B3140; }"
        "QTableView#teamMembersTable QHeaderView::section { background: #F5F5F5; color: #4A5160;"
        " font-weight: 600; font-size: 12px; padding: 2px 6px; border: none; border-bottom: 1px solid #EFF1F6; }"));
    m_membersStack->addWidget(m_membersTable);
    connect(m_membersModel, &QStandardItemModel::itemChanged, this, &TeamOwnerTab::onMembersModelItemChanged);
    connect(m_membersTable, &QTableView::clicked, this,
            [this] { m_membersTable->selectionModel()->clearCurrentIndex(); });
}

// The fixed columns take the width of their header and cells (a translated
// role, a long masked e-mail address show whole); the name column takes what
// is left, and a name cut there shows whole in its tooltip.
void TeamOwnerTab::fitMemberColumns()
{
    m_membersTable->ensurePolished();
    QHeaderView *header = m_membersTable->horizontalHeader();
    const QAbstractItemView *view = m_membersTable;
    for (int column : {2, 3, 4})
        header->resizeSection(column, std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column)));
}

void TeamOwnerTab::onCreateTeamClicked()
{
    CreateTeamDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_createButton->setEnabled(false);
    m_createButton->setText(tr("创建中..."));
    CloudService::instance()->createTeam(dialog.teamName(), dialog.teamDescription(), dialog.contentPolicy());
}

void TeamOwnerTab::onTeamCreated(bool success, const QJsonObject &team, const QString &message)
{
    m_createButton->setEnabled(true);
    m_createButton->setText(tr("创建团队"));
    if (!success) {
        CustomMessageBox::warning(this, tr("创建失败"), message.isEmpty() ? tr("创建团队失败，请稍后重试。") : message);
        return;
    }
    if (!team.isEmpty())
        applyTeamInfo(team);
    m_createButton->setEnabled(false);
    m_createButton->setText(tr("已创建团队"));
    showFloatingTip(this, tr("团队创建成功，正在刷新账号..."), kTipMs);
    emit teamScopeMaybeChanged();
}

void TeamOwnerTab::onChangePolicyClicked()
{
    ChangeContentPolicyDialog dialog(m_contentPolicy, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_changePolicyButton->setEnabled(false);
    m_changePolicyButton->setText(tr("修改中..."));
    CloudService::instance()->updateTeamContentPolicy(dialog.selectedPolicy());
}

void TeamOwnerTab::onTeamContentPolicyUpdated(bool success, const QString &policy, const QString &message)
{
    m_changePolicyButton->setEnabled(!m_teamInfo.isEmpty());
    m_changePolicyButton->setText(tr("修改策略"));
    if (!success) {
        CustomMessageBox::warning(this, tr("修改失败"),
                                  message.isEmpty() ? tr("修改内容策略失败，请稍后重试。") : message);
        return;
    }
    m_contentPolicy = policy;
    m_policyValue->setText(policyText(policy));
    showFloatingTip(this, tr("内容策略已更新"), kTipMs);
    emit teamScopeMaybeChanged();
}

void TeamOwnerTab::onCopyInviteCodeClicked()
{
    if (m_inviteCode.isEmpty())
        return;
    ClipboardManager::beginInternalWrite();
    ClipboardManager::rememberInternalWrite(m_inviteCode);
    QApplication::clipboard()->setText(m_inviteCode);
    ClipboardManager::endInternalWrite();
    showFloatingTip(this, tr("邀请码已复制到剪贴板"), kTipMs);
}

void TeamOwnerTab::onRemoveMemberClicked()
{
    if (!m_membersModel || !m_pendingRemovals.isEmpty())
        return;
    QList<int> ids;
    QStringList names;
    for (int row = 0; row < m_membersModel->rowCount(); ++row) {
        if (!isRowMarked(row))
            continue;
        ids.append(m_membersModel->item(row, 1)->data(kMemberIdRole).toInt());
        names.append(m_membersModel->item(row, 1)->text());
    }
    if (ids.isEmpty())
        return;
    const QString text =
        ids.size() == 1
            ? tr("确定要把成员「%1」移出团队吗？\n移除后该成员将失去团队话术访问权限，且其个人话术会重新可见。")
                  .arg(names.first())
            : tr("确定要移除选中的 %1 名成员吗？\n移除后这些成员将失去团队话术访问权限，且其个人话术会重新可见。")
                  .arg(ids.size());
    if (CustomMessageBox::question(this, tr("确认移除"), text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_removeButton->setEnabled(false);
    m_removeButton->setText(tr("移除中..."));
    m_removeButton->setStyleSheet(compactButtonStyle(neutralButtonStyle()));
    m_pendingRemovals = ids;
    CloudService::instance()->removeTeamMember(m_pendingRemovals.first());
}

void TeamOwnerTab::onTeamMemberRemoved(bool success, int memberId, const QString &message)
{
    // Only answers to this tab's own removals count, and only for the member
    // asked last: any other answer would advance or stop the wrong queue.
    if (m_pendingRemovals.isEmpty() || m_pendingRemovals.first() != memberId)
        return;
    m_removeButton->setText(tr("移除成员"));
    if (!success) {
        m_pendingRemovals.clear();
        updateRemoveButton();
        CustomMessageBox::warning(this, tr("移除失败"), message.isEmpty() ? tr("移除成员失败，请稍后重试。") : message);
        // Members removed before the failure leave the list now, not later.
        CloudService::instance()->fetchTeamMembers(true);
        return;
    }
    m_pendingRemovals.removeFirst();
    if (!m_pendingRemovals.isEmpty()) {
        CloudService::instance()->removeTeamMember(m_pendingRemovals.first());
        return;
    }
    updateRemoveButton();
    showFloatingTip(this, message.isEmpty() ? tr("成员已移除") : message, kTipMs);
    CloudService::instance()->fetchTeamMembers(true);
}

void TeamOwnerTab::onTeamInfoFetched(bool success, const QJsonObject &team, const QString &message)
{
    if (m_state != OwnerActive)
        return;
    if (!success) {
        qWarning().noquote() << "[TeamOwnerTab] fetchTeamInfo failed:" << message;
        showFloatingTip(this,
                        (message.isEmpty() ? tr("获取团队信息失败，请检查网络连接") : message)
                            + tr("，可点击右上角“刷新”重试"),
                        kTipMs);
        return;
    }
    if (team.isEmpty()) {
        qWarning().noquote() << "[TeamOwnerTab] fetchTeamInfo empty payload, msg=" << message;
        return;
    }
    applyTeamInfo(team);
}

void TeamOwnerTab::onTeamMembersFetched(bool success, const QJsonArray &members, const QString &message)
{
    if (m_state != OwnerActive)
        return;
    if (!success) {
        qWarning().noquote() << "[TeamOwnerTab] fetchTeamMembers failed:" << message;
        return;
    }
    populateMembers(members);
}

void TeamOwnerTab::onTeamInvitesFetched(bool success, const QJsonArray &invites, const QString &message)
{
    if (m_state != OwnerActive)
        return;
    if (!success) {
        qWarning().noquote() << "[TeamOwnerTab] fetchTeamInvites failed:" << message;
        return;
    }
    m_inviteCode = TeamFormat::chooseInviteCode(invites);
    m_inviteBadge->setText(m_inviteCode.isEmpty() ? QStringLiteral("--------") : m_inviteCode);
    updateActionButtons();
}
