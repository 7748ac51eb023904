#include "ui/team/TeamInviteCodeDialog.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TeamInviteCodeDialog::TeamInviteCodeDialog(QWidget *parent) : QDialog(parent)
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/team.svg")));
    setWindowTitle(tr("加入团队"));
    setFixedSize(440, 300);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("QDialog { background-color: white; border: 1px solid #E2E5EB; border-radius: 8px; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    m_promptLabel = new QLabel(tr("请输入团队管理员提供的邀请码"), this);
    m_promptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_promptLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; color: #2B3140; margin-bottom: 10px; }"));
    layout->addWidget(m_promptLabel);

    auto *cells = new QHBoxLayout;
    cells->setSpacing(5);
    cells->addStretch();
    const QRegularExpression allowed(QStringLiteral("[A-Za-z0-9]"));
    for (int i = 0; i < kCodeLength; ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("inviteCell%1").arg(i));
        edit->setFixedWidth(42);
        edit->setMaxLength(1);
        edit->setAlignment(Qt::AlignCenter);
        edit->setTextMargins(0, 0, 0, 0);
        edit->setValidator(new QRegularExpressionValidator(allowed, edit));
        edit->setStyleSheet(QStringLiteral(
            "QLineEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px 12px; font-size: 13px;"
            " font-weight: 600; color: #2B3140; background-color: white; qproperty-alignment: AlignCenter; }"
            "QLineEdit:focus { border-color: #4D6BFE; }"));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, &TeamInviteCodeDialog::onInputChanged);
        cells->addWidget(edit);
        m_cells.append(edit);
    }
    cells->addStretch();
    layout->addLayout(cells);

    m_hintLabel = new QLabel(tr("仅支持 8 位字母和数字，支持直接粘贴。"), this);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(QStringLiteral(
        "QLabel { margin-top: 10px; padding: 8px; background-color: #FFF3CD; border: 1px solid #FFEAA7;"
        " border-radius: 4px; color: #856404; font-size: 13px; }"));
    layout->addWidget(m_hintLabel);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("inviteCodeError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("QLabel { margin: 5px 0; color: #F44336; font-size: 13px; }"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_confirmButton = new QPushButton(tr("确定"), this);
    m_confirmButton->setMinimumSize(72, 30);
    m_confirmButton->setEnabled(false);
    m_confirmButton->setStyleSheet(primaryButtonStyle());
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setMinimumSize(72, 30);
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(m_confirmButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    connect(m_confirmButton, &QPushButton::clicked, this, &TeamInviteCodeDialog::onConfirmClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &TeamInviteCodeDialog::onCancelClicked);
    m_cells.first()->setFocus();
}

QString TeamInviteCodeDialog::normalizeCode(const QString &text)
{
    static const QRegularExpression disallowed(QStringLiteral("[^A-Z0-9]"));
    QString code = text.trimmed().toUpper();
    code.remove(disallowed);
    return code.left(kCodeLength);
}

QString TeamInviteCodeDialog::code() const
{
    QString joined;
    for (const QLineEdit *edit : m_cells)
        joined += edit->text();
    return joined;
}

void TeamInviteCodeDialog::setSubmitting(bool on)
{
    m_submitting = on;
    for (QLineEdit *edit : std::as_const(m_cells))
        edit->setEnabled(!on);
    m_cancelButton->setEnabled(!on);
    m_confirmButton->setText(on ? tr("加入中...") : tr("确定"));
    m_confirmButton->setEnabled(!on && isComplete());
}

void TeamInviteCodeDialog::showError(const QString &message)
{
    setSubmitting(false);
    for (QLineEdit *edit : std::as_const(m_cells))
        edit->clear();
    m_errorLabel->setText(message.isEmpty() ? tr("邀请码无效，请重新输入。") : message);
    m_errorLabel->show();
    focusFirstCell();
}

void TeamInviteCodeDialog::focusFirstCell()
{
    focusCell(0);
}

void TeamInviteCodeDialog::focusCell(int index)
{
    QLineEdit *edit = m_cells.value(index);
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void TeamInviteCodeDialog::pasteCode()
{
    const QString pasted = normalizeCode(QApplication::clipboard()->text());
    // One pass of the input-changed steps at the end, not one per cell.
    for (int i = 0; i < kCodeLength; ++i) {
        const QSignalBlocker cellGuard(m_cells.at(i));
        m_cells.at(i)->setText(i < pasted.size() ? QString(pasted.at(i)) : QString());
    }
    // The button is enabled first: a disabled one takes no focus.
    onInputChanged();
    if (pasted.size() == kCodeLength)
        m_confirmButton->setFocus(Qt::OtherFocusReason);
    else
        focusCell(pasted.size());
}

void TeamInviteCodeDialog::onInputChanged()
{
    if (m_submitting)
        return;
    if (!m_errorLabel->isHidden()) {
        m_errorLabel->clear();
        m_errorLabel->hide();
    }
    for (QLineEdit *edit : std::as_const(m_cells)) {
        const QString normal = normalizeCode(edit->text());
        if (normal != edit->text())
            edit->setText(normal);
    }
    m_confirmButton->setEnabled(isComplete());
}

void TeamInviteCodeDialog::onConfirmClicked()
{
    if (!isComplete()) {
        m_errorLabel->setText(tr("请输入完整的 8 位邀请码"));
        m_errorLabel->show();
        return;
    }
    setSubmitting(true);
    emit submitRequested(code());
}

void TeamInviteCodeDialog::onCancelClicked()
{
    if (m_submitting)
        return;
    reject();
}

bool TeamInviteCodeDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    const int index = edit ? m_cells.indexOf(edit) : -1;
    if (index < 0 || event->type() != QEvent::KeyPress || m_submitting)
        return QDialog::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
        pasteCode();
        return true;
    }
    const int k = key->key();
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) {
        QString typed = normalizeCode(key->text());
        if (typed.isEmpty())  // a key without text of its own (a modifier combination)
            typed = QString(QChar(k));
        edit->setText(typed.left(1));
        if (index < kCodeLength - 1)
            focusCell(index + 1);
        return true;
    }
    switch (k) {
    case Qt::Key_Backspace:
        if (edit->text().isEmpty() && index > 0) {
            focusCell(index - 1);
            m_cells.at(index - 1)->clear();
        } else {
            edit->clear();
        }
        return true;
    case Qt::Key_Delete:
        edit->clear();
        return true;
    case Qt::Key_Left:
        if (index > 0)
            focusCell(index - 1);
        return true;
    case Qt::Key_Right:
        if (index < kCodeLength - 1)
            focusCell(index + 1);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Home:
    case Qt::Key_End:
        return QDialog::eventFilter(watched, event);
    default:
        return true;
    }
}

void TeamInviteCodeDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
