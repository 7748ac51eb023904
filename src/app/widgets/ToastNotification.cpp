#include "app/widgets/ToastNotification.h"

#include "platform/Timer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

ToastNotification::ToastNotification(QWidget *parent)
    : QWidget(parent)
{
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    // Messages may carry outside text: never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    layout->addWidget(m_label);

    m_hideTimer = new tivra::platform::Timer(this);
    m_hideTimer->setSingleShot(false);
    connect(m_hideTimer, &tivra::platform::Timer::timeout, this, &ToastNotification::onHideTimer);

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    hide();
}

ToastNotification::~ToastNotification()
{
    m_hideTimer->stop();
    delete m_hideTimer;
}

bool ToastNotification::isHideTimerActive() const
{
    return m_hideTimer->isActive();
}

QPoint ToastNotification::bottomCentre(const QRect &area, const QSize &size)
{
    return QPoint(area.left() + (area.width() - size.width()) / 2, area.bottom() - size.height() - 20);
}

void ToastNotification::showMessage(const QString &text, int kind, int durationMs, bool translucent)
{
    m_kind = kind;
    m_label->setText(text);
    applyKind(kind);

    adjustSize();
    if (width() > 400) {
        setFixedWidth(400);
        adjustSize();
    }

    QWidget *parent = parentWidget();
    if (parent && parent->isVisible()) {
        const QRect area = parent->isWindow() ? parent->geometry()
                                              : QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        move(bottomCentre(area, size()));
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        move(bottomCentre(screen->geometry(), size()));
    }

    setWindowOpacity(translucent ? 0.7 : 1.0);
    show();
    raise();
    activateWindow();
    restartHideTimer(durationMs);
}

void ToastNotification::restartHideTimer(int ms)
{
    if (m_hideTimer->isActive())
        m_hideTimer->stop();
    m_hideTimer->start(ms);
}

void ToastNotification::onHideTimer()
{
    m_hideTimer->stop();
    hide();
}

void ToastNotification::applyKind(int kind)
{
    switch (kind) {
    case int(ToastKind::Info): m_backgroundColor = QColor(50, 50, 50); m_textColor = Qt::white; break;
    case int(ToastKind::Warning): m_backgroundColor = QColor(255, 152, 0); m_textColor = Qt::white; break;
    case int(ToastKind::Error): m_backgroundColor = QColor(244, 67, 54); m_textColor = Qt::white; break;
    case int(ToastKind::Success): m_backgroundColor = QColor(76, 175, 80); m_textColor = Qt::white; break;
    default: break;
    }
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(m_textColor.name()));
    update();
}

void ToastNotification::enterEvent(QEnterEvent *event)
{
    if (m_hideTimer->isActive())
        m_hideTimer->stop();
    QWidget::enterEvent(event);
}

void ToastNotification::leaveEvent(QEvent *event)
{
    if (m_hideTimer->isActive())
        m_hideTimer->stop();
    m_hideTimer->start(1000);
    QWidget::leaveEvent(event);
}

void ToastNotification::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), m_backgroundColor);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_backgroundColor);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 8, 8, Qt::AbsoluteSize);
    painter.end();
    QWidget::paintEvent(event);
}
