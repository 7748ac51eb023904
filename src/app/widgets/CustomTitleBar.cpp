#include "app/widgets/CustomTitleBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

const char *const kPlainButtonSheet =
    "QPushButton {    background-color: transparent;    border: none;    font-size: 12px;    color: #5B6472;    "
    "border-radius: 6px;}QPushButton:hover {    background-color: rgba(0, 0, 0, 0.06);    color: #2B3140;}"
    "QPushButton:pressed {    background-color: rgba(0, 0, 0, 0.12);}";
const char *const kPinnedButtonSheet =
    "QPushButton {    background-color: rgba(77, 107, 254, 0.2);    border: none;    font-size: 12px;    "
    "color: #4D6BFE;    border-radius: 6px;}QPushButton:hover {    background-color: rgba(77, 107, 254, 0.3);    "
    "color: #2F47D1;}QPushButton:pressed {    background-color: rgba(77, 107, 254, 0.4);}";
const char *const kCloseButtonSheet =
    "QPushButton {    background-color: transparent;    border: none;    font-size: 12px;    color: #5B6472;    "
    "border-radius: 6px;}QPushButton:hover {    background-color: #e74c3c;    color: white;}"
    "QPushButton:pressed {    background-color: #c0392b;}";

} // namespace

CustomTitleBar::CustomTitleBar(QWidget *parent, bool showPinButton)
    : QWidget(parent)
    , m_showPinButton(showPinButton)
{
    setFixedHeight(30);
    setAttribute(Qt::WA_StyledBackground, true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_layout->setSpacing(0);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(16, 16);
    m_iconLabel->setScaledContents(true);
    QIcon icon(QStringLiteral(":/icons/app.ico"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/icons/app.png"));
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon.pixmap(16, 16));

    m_titleLabel = new QLabel(tr("MiolanAI·客服聊天助手"), this);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_fileBrowserButton = new QPushButton(this);
    m_fileBrowserButton->setIcon(QIcon(QStringLiteral(":/icons/folder.svg")));
    m_fileBrowserButton->setFixedSize(30, 24);
    m_fileBrowserButton->setToolTip(tr("附件库 (F4)"));
    connect(m_fileBrowserButton, &QPushButton::clicked, this, &CustomTitleBar::onFileBrowserClicked);

    if (m_showPinButton) {
        m_pinButton = new QPushButton(this);
        m_pinButton->setIcon(QIcon(QStringLiteral(":/icons/pin.svg")));
        m_pinButton->setFixedSize(30, 24);
        m_pinButton->setToolTip(tr("置顶窗口"));
        connect(m_pinButton, &QPushButton::clicked, this, &CustomTitleBar::onPinClicked);
    }

    m_closeButton = new QPushButton(QString(QChar(0x2715)), this);
    m_closeButton->setFixedSize(30, 24);
    m_closeButton->setToolTip(tr("关闭"));
    connect(m_closeButton, &QPushButton::clicked, this, &CustomTitleBar::onCloseClicked);

    m_layout->addWidget(m_iconLabel);
    m_layout->addSpacing(6);
    m_layout->addWidget(m_titleLabel, 1);
    m_layout->addWidget(m_fileBrowserButton);
    if (m_pinButton)
        m_layout->addWidget(m_pinButton);
    m_layout->addWidget(m_closeButton);

    setStyleSheet(QStringLiteral("CustomTitleBar {    background-color: #FFFFFF;    border-bottom: 1px solid #EFF1F6;}"));
    m_titleLabel->setStyleSheet(QStringLiteral(
        "QLabel {    color: #2B3140;    font-size: 13px;    font-weight: 600;    background: transparent;}"));
    m_fileBrowserButton->setStyleSheet(QString::fromLatin1(kPlainButtonSheet));
    if (m_pinButton)
        m_pinButton->setStyleSheet(QString::fromLatin1(kPlainButtonSheet));
    m_closeButton->setStyleSheet(QString::fromLatin1(kCloseButtonSheet));
}

CustomTitleBar::~CustomTitleBar() = default;

void CustomTitleBar::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

void CustomTitleBar::setPinned(bool pinned)
{
    m_pinned = pinned;
    if (!m_pinButton)
        return;
    m_pinButton->setStyleSheet(QString::fromLatin1(pinned ? kPinnedButtonSheet : kPlainButtonSheet));
    m_pinButton->setToolTip(pinned ? tr("取消置顶") : tr("置顶窗口"));
}

void CustomTitleBar::onCloseClicked()
{
    emit closeRequested();
}

void CustomTitleBar::onPinClicked()
{
    emit pinToggleRequested();
}

void CustomTitleBar::onFileBrowserClicked()
{
    emit fileBrowserToggleRequested();
}

void CustomTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastGlobalPos = event->globalPosition().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint now = event->globalPosition().toPoint();
        emit windowMoveRequested(now - m_lastGlobalPos);
        m_lastGlobalPos = now;
    }
    QWidget::mouseMoveEvent(event);
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Neither maximises nor reaches the base class.
    event->accept();
}
