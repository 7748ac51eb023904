#include "ui/team/TeamDialogs.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char kDialogStyle[] = "QDialog { background-color: #ffffff; border: 1px solid #E2E5EB; border-radius: 8px; }";
const char kTitleStyle[] = "QLabel { font-size: 16px; font-weight: bold; color: #2B3140; }";
const char kIntroStyle[] = "QLabel { font-size: 12px; color: #4A5160; }";
const char kSectionStyle[] =
    "QLabel { font-size: 13px; font-weight: bold; color: #333333; margin-top: 6px; }";

// Icon, title-bar flags and style common to both forms.
void prepareTeamDialog(QDialog *dialog, const QString &title, int width, int height)
{
    dialog->setWindowIcon(QIcon(QStringLiteral(":/icons/team.svg")));
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(width, height);
    dialog->setStyleSheet(QString::fromLatin1(kDialogStyle));
}

QLabel *styledLabel(const QString &text, const char *style, QWidget *parent, bool wrap = false)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromLatin1(style));
    label->setWordWrap(wrap);
    return label;
}

QPushButton *dialogButton(const QString &text, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(primary ? 96 : 72, 30);
    button->setStyleSheet(primary ? primaryButtonStyle() : secondaryButtonStyle());
    return button;
}

// The two content-policy choices as one group, in the given style.
void addPolicyChoices(QDialog *dialog, QVBoxLayout *layout, const QString &style, QRadioButton *teamOnly,
                      QRadioButton *bothVisible)
{
    auto *group = new QButtonGroup(dialog);
    for (QRadioButton *radio : {teamOnly, bothVisible}) {
        radio->setStyleSheet(style);
        group->addButton(radio);
        layout->addWidget(radio);
    }
}

// The closing row below a stretch: cancel, which rejects, and the primary
// button (returned), at the right.
QPushButton *addClosingButtons(QDialog *dialog, QVBoxLayout *layout, const QString &cancelText,
                               const QString &primaryText, const QString &primaryName, QPushButton **cancel)
{
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    *cancel = dialogButton(cancelText, false, dialog);
    QPushButton *primary = dialogButton(primaryText, true, dialog);
    primary->setObjectName(primaryName);
    buttons->addWidget(*cancel);
    buttons->addWidget(primary);
    layout->addLayout(buttons);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return primary;
}

} // namespace

CreateTeamDialog::CreateTeamDialog(QWidget *parent) : QDialog(parent)
{
    prepareTeamDialog(this, tr("创建团队"), 480, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    layout->addWidget(styledLabel(tr("创建团队"), kTitleStyle, this));
    layout->addWidget(
        styledLabel(tr("创建后您将成为团队所有者，可邀请成员加入并管理团队话术。"), kIntroStyle, this, true));

    layout->addWidget(styledLabel(tr("团队名称"), kSectionStyle, this));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("teamNameEdit"));
    m_nameEdit->setPlaceholderText(tr("请输入团队名称（不超过 %1 个字符）").arg(kMaxNameLength));
    m_nameEdit->setMaxLength(kMaxNameLength);
    m_nameEdit->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px 10px; font-size: 13px; color: "
        "#2B3140; background-color: white; }QLineEdit:focus { border-color: #4D6BFE; }"));
    layout->addWidget(m_nameEdit);

    layout->addWidget(styledLabel(tr("团队描述（可选）"), kSectionStyle, this));
    m_descriptionEdit = new QPlainTextEdit(this);
    m_descriptionEdit->setObjectName(QStringLiteral("teamDescriptionEdit"));
    m_descriptionEdit->setPlaceholderText(tr("简单介绍下你的团队（不超过 %1 个字符）").arg(kMaxDescriptionLength));
    m_descriptionEdit->setFixedHeight(80);
    m_descriptionEdit->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 6px 8px; font-size: 13px; color: "
        "#2B3140; background-color: white; }QPlainTextEdit:focus { border: 1px solid #4D6BFE; }"));
    layout->addWidget(m_descriptionEdit);

    layout->addWidget(styledLabel(tr("成员内容策略"), kSectionStyle, this));
    const QString radioStyle = QStringLiteral("QRadioButton { font-size: 13px; color: #2B3140; padding: 4px 0; }");
    m_teamOnlyRadio = new QRadioButton(
        tr("仅团队内容（推荐）：\n成员加入后只能看到团队话术，自己原有的个人话术会被隐藏"), this);
    m_bothVisibleRadio = new QRadioButton(tr("团队 + 个人内容：\n成员同时可见团队话术和自己的个人话术"), this);
    addPolicyChoices(this, layout, radioStyle, m_teamOnlyRadio, m_bothVisibleRadio);
    m_teamOnlyRadio->setChecked(true);

    m_errorLabel = styledLabel(QString(),
                               "QLabel { color: #F56C6C; font-size: 12px; padding: 6px 8px; background-color: "
                               "#FEF0F0; border: 1px solid #FBC4C4; border-radius: 4px; }",
                               this, true);
    m_errorLabel->setObjectName(QStringLiteral("createTeamError"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    m_createButton =
        addClosingButtons(this, layout, tr("取消"), tr("创建团队"), QStringLiteral("createTeamButton"), &m_cancelButton);
    connect(m_createButton, &QPushButton::clicked, this, &CreateTeamDialog::onAccept);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &CreateTeamDialog::onInputChanged);
    connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this, &CreateTeamDialog::onInputChanged);
    onInputChanged();
}

QString CreateTeamDialog::teamName() const
{
    return m_nameEdit->text().trimmed();
}

QString CreateTeamDialog::teamDescription() const
{
    return m_descriptionEdit->toPlainText().trimmed();
}

QString CreateTeamDialog::contentPolicy() const
{
    return m_bothVisibleRadio->isChecked() ? QStringLiteral("both_visible") : QStringLiteral("team_only");
}

void CreateTeamDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}

void CreateTeamDialog::showError(const QString &text)
{
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(true);
}

void CreateTeamDialog::onInputChanged()
{
    if (m_errorLabel->isVisibleTo(this)) {
        m_errorLabel->clear();
        m_errorLabel->hide();
    }
    m_createButton->setEnabled(!teamName().isEmpty());
}

void CreateTeamDialog::onAccept()
{
    if (teamName().isEmpty()) {
        showError(tr("团队名称不能为空"));
        m_nameEdit->setFocus();
        return;
    }
    if (teamName().size() > kMaxNameLength) {
        showError(tr("团队名称不能超过 %1 个字符").arg(kMaxNameLength));
        return;
    }
    if (teamDescription().size() > kMaxDescriptionLength) {
        showError(tr("团队描述不能超过 %1 个字符").arg(kMaxDescriptionLength));
        return;
    }
    accept();
}

ChangeContentPolicyDialog::ChangeContentPolicyDialog(const QString &currentPolicy, QWidget *parent)
    : QDialog(parent),
      m_currentPolicy(currentPolicy == QLatin1String("both_visible") ? QStringLiteral("both_visible")
                                                                       : QStringLiteral("team_only"))
{
    prepareTeamDialog(this, tr("修改成员内容策略"), 480, 440);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    layout->addWidget(styledLabel(tr("修改成员内容策略"), kTitleStyle, this));
    layout->addWidget(styledLabel(tr("内容策略决定团队成员登录客户端后看到哪些话术。修改后将立即对所有成员生效。"),
                                  kIntroStyle, this, true));

    const QString radioStyle = QStringLiteral("QRadioButton { font-size: 13px; color: #2B3140; padding: 6px 0; }");
    m_teamOnlyRadio = new QRadioButton(tr("仅团队内容：\n成员只能看到团队话术，自己原有的个人话术会被隐藏"), this);
    m_bothVisibleRadio = new QRadioButton(tr("团队 + 个人内容：\n成员同时可见团队话术和自己的个人话术"), this);
    addPolicyChoices(this, layout, radioStyle, m_teamOnlyRadio, m_bothVisibleRadio);
    (m_currentPolicy == QLatin1String("both_visible") ? m_bothVisibleRadio : m_teamOnlyRadio)->setChecked(true);

    m_noteLabel = styledLabel(tr("提示：从\"团队 + 个人\"切换到\"仅团队\"时，成员的个人话术会被隐藏（不会被删除）；"
                                 "反向切换可重新看到原有的个人话术。"),
                              "QLabel { color: #E6A23C; font-size: 12px; padding: 6px 8px; background-color: "
                              "#FDF6EC; border: 1px solid #FAECD8; border-radius: 4px; }",
                              this, true);
    layout->addWidget(m_noteLabel);
    m_saveButton =
        addClosingButtons(this, layout, tr("取消"), tr("保存修改"), QStringLiteral("savePolicyButton"), &m_cancelButton);
    connect(m_saveButton, &QPushButton::clicked, this, &ChangeContentPolicyDialog::onAccept);
}

QString ChangeContentPolicyDialog::selectedPolicy() const
{
    return m_bothVisibleRadio->isChecked() ? QStringLiteral("both_visible") : QStringLiteral("team_only");
}

void ChangeContentPolicyDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}

void ChangeContentPolicyDialog::onAccept()
{
    if (selectedPolicy() == m_currentPolicy)
        reject();
    else
        accept();
}
