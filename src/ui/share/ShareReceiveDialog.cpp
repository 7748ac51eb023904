#include "ui/share/ShareReceiveDialog.h"

#include "core/StyleHelpers.h"
#include "core/Translations.h"
#include "core/WindowPlacement.h"
#include "ui/share/ShareDialogParts.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

using ShareDialogParts::kCodeLength;

ShareReceiveDialog::ShareReceiveDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ShareReceiveDialog"));
    ShareDialogParts::setUpFrame(this, QStringLiteral(":/icons/share_to_me.svg"), QString(), 400, kBaseHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    auto *prompt = new QLabel(this);
    prompt->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    prompt->setStyleSheet(QStringLiteral("font-size: 12px; color: #333333; margin-bottom: 10px;"));
    layout->addWidget(prompt);

    auto *codeRow = new QHBoxLayout;
    m_codeBoxes = ShareDialogParts::addCodeBoxes(this, codeRow, QStringLiteral("white"));
    const QRegularExpression digit(QStringLiteral("[0-9]"));
    for (QLineEdit *box : std::as_const(m_codeBoxes)) {
        box->setValidator(new QRegularExpressionValidator(digit, box));
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this] { onCodeInputChanged(); });
    }
    layout->addLayout(codeRow);

    QLabel *hint = ShareDialogParts::makeHint(this, QString());
    layout->addWidget(hint);

    // Texts from the cloud and other users: shown as plain text.
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("shareErrorLabel"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("margin-top: 5px; margin-bottom: 5px; color: #F44336; font-size: 12px;"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_previewLabel = new QLabel(this);
    m_previewLabel->setObjectName(QStringLiteral("sharePreviewLabel"));
    m_previewLabel->setTextFormat(Qt::PlainText);
    m_previewLabel->setWordWrap(true);
    m_previewLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #333333; margin-top: 5px; margin-bottom: 5px;"));
    m_previewLabel->hide();
    layout->addWidget(m_previewLabel);

    m_categoryList = new QListWidget(this);
    m_categoryList->setObjectName(QStringLiteral("shareCategoryList"));
    m_categoryList->setFixedHeight(100);
    m_categoryList->hide();
    layout->addWidget(m_categoryList);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_confirmButton = new QPushButton(this);
    m_confirmButton->setObjectName(QStringLiteral("confirmShareCodeButton"));
    m_confirmButton->setMinimumSize(60, 26);
    m_confirmButton->setStyleSheet(primaryButtonStyle());
    m_importButton = new QPushButton(this);
    m_importButton->setObjectName(QStringLiteral("importShareButton"));
    m_importButton->setMinimumSize(60, 26);
    m_importButton->setStyleSheet(primaryButtonStyle());
    m_importButton->hide();
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelShareButton"));
    m_cancelButton->setMinimumSize(60, 26);
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(m_confirmButton);
    buttons->addWidget(m_importButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    connect(m_confirmButton, &QPushButton::clicked, this, &ShareReceiveDialog::onConfirmClicked);
    connect(m_importButton, &QPushButton::clicked, this, &ShareReceiveDialog::onImportClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &ShareReceiveDialog::onCancelClicked);
    keepTranslated(this, [this, prompt, hint] {
        setWindowTitle(tr("分享给我"));
        prompt->setText(tr("请输入分享码:"));
        hint->setText(tr("💡 输入6位数字分享码，或按Ctrl+V粘贴。"));
        m_confirmButton->setText(tr("确定"));
        m_importButton->setText(m_importButton->isEnabled() ? tr("导入") : tr("正在导入..."));
        m_cancelButton->setText(tr("取消"));
        if (m_categoriesShown)
            updatePreview();
    });

    m_busyOverlay = new QWidget(this);
    m_busyOverlay->setObjectName(QStringLiteral("shareBusyOverlay"));
    m_busyOverlay->setAttribute(Qt::WA_StyledBackground, true);
    m_busyOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 40);"));
    m_busyOverlay->hide();
}

QString ShareReceiveDialog::enteredCode() const
{
    QString code;
    for (const QLineEdit *box : m_codeBoxes)
        code += box->text();
    return code;
}

// ------------------------------------------------------------- code input --

void ShareReceiveDialog::onShareCodeChanged(const QString &)
{
}

void ShareReceiveDialog::onCodeInputChanged()
{
    if (m_categoriesShown)
        return;
    if (m_errorLabel->isVisible()) {
        m_errorLabel->clear();
        m_errorLabel->hide();
    }
    const QString code = enteredCode();
    m_confirmButton->setEnabled(!code.isEmpty());
    m_importButton->setEnabled(!code.isEmpty());
    if (code.isEmpty()) {
        resetToInput();
        return;
    }
    if (code != m_shareCode) {
        m_shareCode = code;
        if (code.size() == kCodeLength)
            emit shareCodeEntered(code);
    }
}

void ShareReceiveDialog::resetToInput()
{
    for (QLineEdit *box : std::as_const(m_codeBoxes)) {
        const QSignalBlocker blocker(box);
        box->clear();
        box->setReadOnly(false);
    }
    m_confirmButton->show();
    m_errorLabel->hide();
    m_previewLabel->hide();
    m_categoryList->hide();
    m_importButton->hide();
    fitHeightToContent();
}

void ShareReceiveDialog::applyPastedCode(const QString &text)
{
    m_errorLabel->hide();
    const QString code = text.trimmed();
    if (code.size() < kCodeLength)
        return;
    for (int k = 0; k < kCodeLength; ++k) {
        const QChar c = code.at(k);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            showError(tr("分享码必须为6位数字"));
            return;
        }
    }
    for (int k = 0; k < kCodeLength; ++k) {
        const QSignalBlocker blocker(m_codeBoxes.at(k));
        m_codeBoxes.at(k)->setText(code.at(k));
    }
    onCodeInputChanged();
}

bool ShareReceiveDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int index = m_codeBoxes.indexOf(qobject_cast<QLineEdit *>(watched));
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    if (m_importInProgress)
        return true;
    return handleBoxKey(index, static_cast<QKeyEvent *>(event));
}

bool ShareReceiveDialog::handleBoxKey(int index, QKeyEvent *event)
{
    // A shown look-up keeps its code: the read-only boxes change neither by
    // typing nor by pasting.
    if (m_codeBoxes.at(index)->isReadOnly())
        return true;
    if (event->matches(QKeySequence::Paste)) {
        const QString text = QGuiApplication::clipboard()->text().trimmed();
        bool number = false;
        const qlonglong value = text.left(kCodeLength).toLongLong(&number);
        if (text.size() >= kCodeLength && number && value >= 1) {
            applyPastedCode(text);
            return true;
        }
    }
    QLineEdit *box = m_codeBoxes.at(index);
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        box->setText(QString(QChar(u'0' + (key - Qt::Key_0))));
        if (index + 1 < m_codeBoxes.size())
            m_codeBoxes.at(index + 1)->setFocus();
    } else if (key == Qt::Key_Backspace) {
        if (box->text().isEmpty() && index > 0) {
            m_codeBoxes.at(index - 1)->setFocus();
            m_codeBoxes.at(index - 1)->clear();
        } else {
            box->clear();
        }
    } else if (key == Qt::Key_Left) {
        if (index > 0)
            m_codeBoxes.at(index - 1)->setFocus();
    } else if (key == Qt::Key_Right) {
        if (index + 1 < m_codeBoxes.size())
            m_codeBoxes.at(index + 1)->setFocus();
    } else if (key == Qt::Key_Delete) {
        box->clear();
    }
    // Every key press on a box ends here: spaces, letters, Tab, Enter and
    // Escape included.
    return true;
}

// ---------------------------------------------------------------- buttons --

void ShareReceiveDialog::onConfirmClicked()
{
    if (m_importInProgress)
        return;
    const QString code = enteredCode();
    if (code.size() == kCodeLength) {
        m_errorLabel->hide();
        if (!m_categoriesShown)
            emit shareCodeEntered(code);
    } else {
        showError(tr("请输入完整的6位数字分享码"));
    }
}

void ShareReceiveDialog::onImportClicked()
{
    if (m_importInProgress)
        return;
    if (m_shareCode.isEmpty()) {
        m_errorLabel->setText(tr("请输入分享码"));
        m_errorLabel->show();
        return;
    }
    m_importButton->setText(tr("正在导入..."));
    m_importButton->setEnabled(false);
    emit importConfirmed(m_shareCode);
}

void ShareReceiveDialog::onCancelClicked()
{
    if (m_importInProgress)
        return;
    reject();
}

// ----------------------------------------------------------- look-up shown --

void ShareReceiveDialog::showShareCategories(const QString &shareCode, const QJsonArray &categories,
                                             const QString &creatorUsername)
{
    if (!shareCode.isEmpty())
        m_shareCode = shareCode;
    m_categories = categories;
    m_creatorUsername = creatorUsername;
    m_errorLabel->hide();
    m_categoriesShown = true;
    applyPastedCode(shareCode);
    for (QLineEdit *box : std::as_const(m_codeBoxes))
        box->setReadOnly(true);
    updatePreview();
    m_confirmButton->hide();
    m_importButton->show();
    m_importButton->setEnabled(true);
}

void ShareReceiveDialog::updatePreview()
{
    const QString creator = m_creatorUsername.isEmpty() ? tr("未知") : m_creatorUsername;
    m_categoryList->clear();
    if (m_categories.isEmpty()) {
        m_previewLabel->clear();
        m_previewLabel->hide();
        m_categoryList->hide();
        fitHeightToContent();
        return;
    }
    if (m_categories.size() == 1) {
        const QJsonObject only = m_categories.first().toObject();
        m_previewLabel->setText(tr("来自用户: %1, %2 (%3 条话术)")
                                    .arg(creator, only.value(QStringLiteral("name")).toString())
                                    .arg(only.value(QStringLiteral("script_count")).toInt()));
        m_previewLabel->show();
        m_categoryList->hide();
        fitHeightToContent();
        return;
    }
    m_previewLabel->setText(tr("来自用户: %1").arg(creator));
    m_previewLabel->show();
    for (const QJsonValue &value : std::as_const(m_categories)) {
        const QJsonObject category = value.toObject();
        m_categoryList->addItem(tr("%1 (%2 条话术)")
                                    .arg(category.value(QStringLiteral("name")).toString())
                                    .arg(category.value(QStringLiteral("script_count")).toInt()));
    }
    m_categoryList->show();
    fitHeightToContent();
}

void ShareReceiveDialog::fitHeightToContent()
{
    // 300 pixels hold the input state; a preview with its category list and
    // an error line need more, and nothing may overlap the buttons.
    if (QLayout *box = layout()) {
        box->activate();
        int needed = box->totalMinimumSize().height();
        // Wrapped lines (a long error in English or Japanese) need their rows.
        if (box->hasHeightForWidth())
            needed = qMax(needed, box->totalHeightForWidth(width()));
        setFixedHeight(qMax(kBaseHeight, needed));
    }
}

void ShareReceiveDialog::showError(const QString &text)
{
    if (text.isEmpty()) {
        m_errorLabel->clear();
        m_errorLabel->hide();
        fitHeightToContent();
        return;
    }
    m_errorLabel->setText(text);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #f56c6c; font-size: 12px; margin-top: 4px;"));
    m_errorLabel->show();
    m_errorLabel->adjustSize();
    fitHeightToContent();
}

void ShareReceiveDialog::resetImportButton()
{
    m_importButton->setText(tr("导入"));
    m_importButton->setEnabled(true);
}

// -------------------------------------------------------------- busy state --

void ShareReceiveDialog::setImportInProgress(bool busy)
{
    m_importInProgress = busy;
    if (busy) {
        placeBusyOverlay();
        m_busyOverlay->show();
        m_busyOverlay->raise();
    } else {
        m_busyOverlay->hide();
    }
    m_cancelButton->setEnabled(!busy);
    m_confirmButton->setEnabled(!busy);
    for (QLineEdit *box : std::as_const(m_codeBoxes))
        box->setReadOnly(busy);
}

void ShareReceiveDialog::placeBusyOverlay()
{
    m_busyOverlay->setGeometry(rect());
}

void ShareReceiveDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
    if (m_importInProgress) {
        placeBusyOverlay();
        m_busyOverlay->raise();
    }
}

void ShareReceiveDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_importInProgress) {
        placeBusyOverlay();
        m_busyOverlay->raise();
    }
}

void ShareReceiveDialog::closeEvent(QCloseEvent *event)
{
    if (m_importInProgress) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ShareReceiveDialog::reject()
{
    if (m_importInProgress)
        return;
    QDialog::reject();
}

void ShareReceiveDialog::keyPressEvent(QKeyEvent *event)
{
    if (m_importInProgress && event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
