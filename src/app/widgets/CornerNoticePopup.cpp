#include "app/widgets/CornerNoticePopup.h"

#include "core/Translations.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

CornerNoticePopup *s_live = nullptr;

} // namespace

CornerNoticePopup::CornerNoticePopup()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("CornerNoticePopup"));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(16, 16);
    const QPixmap icon = QIcon(QStringLiteral(":/icons/app.ico")).pixmap(16, 16, QIcon::Normal, QIcon::Off);
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon);

    m_appNameLabel = new QLabel(this);
    m_appNameLabel->setObjectName(QStringLiteral("cornerNoticeAppName"));
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("cornerNoticeTitle"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel = new QLabel(this);
    m_bodyLabel->setObjectName(QStringLiteral("cornerNoticeBody"));
    m_bodyLabel->setWordWrap(true);
    m_bodyLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_closeButton = new QPushButton(QString(QChar(0x00D7)), this);
    m_closeButton->setObjectName(QStringLiteral("cornerNoticeClose"));
    m_closeButton->setFixedSize(22, 22);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setFlat(true);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    keepTranslated(this, [this] {
        m_appNameLabel->setText(tr("MiolanAI"));
        m_closeButton->setToolTip(tr("关闭"));
    });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    header->addWidget(m_appNameLabel, 1, Qt::AlignVCenter);
    header->addWidget(m_closeButton, 0, Qt::AlignTop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 10, 12);
    layout->setSpacing(6);
    layout->addLayout(header);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_bodyLabel);

    setMinimumWidth(320);
    setMaximumWidth(420);
    setStyleSheet(QStringLiteral(
        "#CornerNoticePopup {  background-color: #FFF8F0;  border: 1px solid #E6A23C;  border-radius: 8px;}"
        "QLabel#cornerNoticeAppName {  color: #909399;  font-size: 12px;}"
        "QLabel#cornerNoticeTitle {  color: #333;  font-size: 13px;  font-weight: bold;}"
        "QLabel#cornerNoticeBody {  color: #555;  font-size: 12px;}"
        "QPushButton#cornerNoticeClose {  border: none;  background: transparent;  color: #909399;  "
        "font-size: 16px;  padding: 0 4px;}"
        "QPushButton#cornerNoticeClose:hover {  color: #2B3140;}"));
}

CornerNoticePopup::~CornerNoticePopup() = default;

CornerNoticePopup *CornerNoticePopup::liveNotice()
{
    return s_live;
}

void CornerNoticePopup::showNotice(QWidget *anchor, const QString &title, const QString &body)
{
    if (title.isEmpty() && body.isEmpty())
        return;
    QScreen *screen = screenFor(anchor);
    if (!s_live) {
        s_live = new CornerNoticePopup;
        QObject::connect(s_live, &QObject::destroyed, [] { s_live = nullptr; });
    }
    s_live->setTargetScreen(screen);
    s_live->setContent(title, body);
    s_live->placeAtCorner();
    s_live->show();
    s_live->raise();
}

void CornerNoticePopup::setContent(const QString &title, const QString &body)
{
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    m_bodyLabel->setText(body);
    m_bodyLabel->setVisible(!body.isEmpty());
    adjustSize();
}

void CornerNoticePopup::setTargetScreen(QScreen *screen)
{
    m_targetScreen = screen;
}

QScreen *CornerNoticePopup::screenFor(QWidget *anchor)
{
    if (anchor && anchor->screen())
        return anchor->screen();
    if (anchor && anchor->isVisible()) {
        const QPoint centre = anchor->mapToGlobal(QPoint((anchor->width() - 1) / 2, (anchor->height() - 1) / 2));
        if (QScreen *screen = QGuiApplication::screenAt(centre))
            return screen;
    }
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QPoint CornerNoticePopup::cornerPosition(const QRect &available, const QSize &size)
{
    return QPoint(available.right() - size.width() - 16, available.bottom() - size.height() - 16);
}

void CornerNoticePopup::placeAtCorner()
{
    QScreen *screen = m_targetScreen;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(cornerPosition(screen->availableGeometry(), size()));
}
