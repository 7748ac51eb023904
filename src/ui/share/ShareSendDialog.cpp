#include "ui/share/ShareSendDialog.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "ui/share/ShareDialogParts.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

ShareSendDialog::ShareSendDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ShareSendDialog"));
    ShareDialogParts::setUpFrame(this, QStringLiteral(":/icons/share_to_others.svg"), tr("分享给他"), 400, 260);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    m_infoLabel = new QLabel(tr("准备分享分类中..."), this);
    m_infoLabel->setObjectName(QStringLiteral("shareInfoLabel"));
    m_infoLabel->setTextFormat(Qt::RichText);
    m_infoLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_infoLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #333333; margin-bottom: 10px;"));
    layout->addWidget(m_infoLabel);

    auto *codeRow = new QHBoxLayout;
    m_codeBoxes = ShareDialogParts::addCodeBoxes(this, codeRow, QStringLiteral("#f5f5f5"));
    for (QLineEdit *box : std::as_const(m_codeBoxes))
        box->setReadOnly(true);
    layout->addLayout(codeRow);

    layout->addWidget(ShareDialogParts::makeHint(this, tr("💡 分享码 3 天内有效，仅可使用一次（好友成功导入后失效）。")));

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("shareErrorLabel"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #f56c6c; font-size: 12px;"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_createButton = new QPushButton(tr("创建分享码"), this);
    m_createButton->setObjectName(QStringLiteral("createShareButton"));
    m_createButton->setMinimumSize(80, 26);
    m_createButton->setStyleSheet(primaryButtonStyle());
    m_copyButton = new QPushButton(tr("复制分享码"), this);
    m_copyButton->setObjectName(QStringLiteral("copyShareButton"));
    m_copyButton->setMinimumSize(80, 26);
    m_copyButton->setStyleSheet(primaryButtonStyle());
    m_copyButton->hide();
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelShareButton"));
    m_cancelButton->setMinimumSize(60, 26);
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(m_createButton);
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    m_toast = new QLabel(this);
    m_toast->setObjectName(QStringLiteral("shareToast"));
    m_toast->setAlignment(Qt::AlignCenter);
    m_toast->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 204); color: white; border-radius: 6px;"
                                          " padding: 8px 16px; font-size: 12px;"));
    m_toast->hide();

    connect(m_createButton, &QPushButton::clicked, this, &ShareSendDialog::onCreateShareClicked);
    connect(m_copyButton, &QPushButton::clicked, this, &ShareSendDialog::onCopyShareCodeClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &ShareSendDialog::onCloseClicked);
}

QString ShareSendDialog::namedShareText(const QString &name)
{
    // Names come from other users and the cloud: shown as text, never as
    // mark-up of their own.
    return tr("分享分类：<b>%1</b>").arg(name.toHtmlEscaped());
}

void ShareSendDialog::setCategories(const QList<int> &categoryIds)
{
    m_categoryIds = categoryIds;
    updateInfoLabel();
}

void ShareSendDialog::setCategoryName(const QString &name)
{
    m_categoryName = name;
    updateInfoLabel();
}

void ShareSendDialog::updateInfoLabel()
{
    if (m_categoryIds.isEmpty())
        m_infoLabel->setText(tr("请选择要分享的分类"));
    else if (m_categoryIds.size() == 1)
        m_infoLabel->setText(m_categoryName.isEmpty() ? tr("分享当前分类") : namedShareText(m_categoryName));
    else
        m_infoLabel->setText(tr("准备分享 %1 个分类").arg(m_categoryIds.size()));
}

void ShareSendDialog::onCreateShareClicked()
{
    if (m_categoryIds.isEmpty())
        return;
    m_errorLabel->clear();
    m_errorLabel->hide();
    m_createButton->setEnabled(false);
    emit shareRequested();
}

void ShareSendDialog::showShareCode(const QString &shareCode, const QJsonArray &categories, int totalCount)
{
    m_shareCode = shareCode;
    for (int k = 0; k < m_codeBoxes.size() && k < shareCode.size(); ++k)
        m_codeBoxes.at(k)->setText(shareCode.at(k));

    if (totalCount == 1) {
        if (!m_categoryName.isEmpty())
            m_infoLabel->setText(namedShareText(m_categoryName));
        else if (categories.isEmpty())
            m_infoLabel->setText(tr("分享分类"));
        else
            m_infoLabel->setText(namedShareText(categories.first().toObject().value(QStringLiteral("name")).toString()));
    } else {
        m_infoLabel->setText(tr("分享 %1 个分类").arg(totalCount));
    }
    m_errorLabel->hide();
    m_createButton->hide();
    m_copyButton->show();
}

void ShareSendDialog::showShareFailed(const QString &error)
{
    // Only a request still waiting is answered; a code already shown stays.
    if (!m_shareCode.isEmpty() || m_createButton->isEnabled())
        return;
    m_errorLabel->setText(error.isEmpty() ? tr("创建分享码失败，请稍后重试") : error);
    m_errorLabel->show();
    m_createButton->setEnabled(true);
}

void ShareSendDialog::onCopyShareCodeClicked()
{
    if (m_shareCode.isEmpty())
        return;
    ClipboardManager::beginInternalWrite();
    ClipboardManager::rememberInternalWrite(m_shareCode);
    QGuiApplication::clipboard()->setText(m_shareCode);
    ClipboardManager::endInternalWrite();

    showToast(tr("已复制"));
    m_copyButton->setText(tr("已复制"));
    m_copyButton->setEnabled(false);
    tivra::platform::current().clock().singleShot(kCopyLockMs, this, [this] {
        m_copyButton->setText(tr("复制分享码"));
        m_copyButton->setEnabled(true);
    });
}

void ShareSendDialog::showToast(const QString &text)
{
    m_toast->setText(text);
    m_toast->adjustSize();
    m_toast->move((width() - m_toast->width()) / 2, height() / 2 - 50);
    auto *effect = new QGraphicsOpacityEffect(m_toast);
    m_toast->setGraphicsEffect(effect);
    m_toast->show();
    m_toast->raise();
    auto *fadeIn = new QPropertyAnimation(effect, "opacity", this);
    fadeIn->setDuration(300);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    QPointer<QGraphicsOpacityEffect> guard(effect);
    QTimer::singleShot(500, this, [this, guard] {
        if (!guard)
            return;
        auto *fadeOut = new QPropertyAnimation(guard.data(), "opacity", this);
        fadeOut->setDuration(300);
        fadeOut->setStartValue(1.0);
        fadeOut->setEndValue(0.0);
        connect(fadeOut, &QPropertyAnimation::finished, m_toast, &QWidget::hide);
        fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ShareSendDialog::onCloseClicked()
{
    accept();
}

void ShareSendDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
