#include "app/LoadingOverlay.h"

#include "core/Translations.h"

#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kFrameIntervalMs = 80;
} // namespace

const QStringList &LoadingOverlay::spinnerFrames()
{
    static const QStringList frames = {
        QStringLiteral("\u280B"), QStringLiteral("\u2819"), QStringLiteral("\u2839"), QStringLiteral("\u2838"),
        QStringLiteral("\u283C"), QStringLiteral("\u2834"), QStringLiteral("\u2826"), QStringLiteral("\u2827"),
    };
    return frames;
}

LoadingOverlay::LoadingOverlay(QWidget *parent)
    : QWidget(parent)
{
    m_container = new QWidget(this);
    m_container->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto *layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    layout->setAlignment(Qt::AlignCenter);

    m_spinnerLabel = new QLabel(spinnerFrames().first(), m_container);
    m_spinnerLabel->setStyleSheet(QStringLiteral(
        "QLabel { font-size: 40px; color: white; background: transparent; font-weight: bold; }"));
    m_spinnerLabel->setAlignment(Qt::AlignCenter);

    m_messageLabel = new QLabel(m_container);
    keepTranslated(m_messageLabel, [this] {
        if (m_defaultMessage)
            m_messageLabel->setText(tr("正在处理..."));
    });
    m_messageLabel->setStyleSheet(QStringLiteral(
        "QLabel { font-size: 15px; color: white; background: transparent; font-weight: 500; }"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setMaximumWidth(250);
    // Messages come from sync components and the share import: never markup.
    m_messageLabel->setTextFormat(Qt::PlainText);

    layout->addWidget(m_spinnerLabel);
    layout->addWidget(m_messageLabel);

    m_animationTimer = new QTimer(this);
    connect(m_animationTimer, &QTimer::timeout, this, &LoadingOverlay::updateAnimation);

    // Clicks inside the overlay must not reach the widgets below it; only
    // paintEvent paints.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground, true);

    m_animationTimer->setTimerType(Qt::PreciseTimer);
    m_animationTimer->start(kFrameIntervalMs);
    QWidget::hide();
}

LoadingOverlay::~LoadingOverlay()
{
    m_animationTimer->stop();
}

QString LoadingOverlay::message() const
{
    return m_messageLabel->text();
}

QString LoadingOverlay::spinnerText() const
{
    return m_spinnerLabel->text();
}

bool LoadingOverlay::isAnimationRunning() const
{
    return m_animationTimer->isActive();
}

void LoadingOverlay::show()
{
    m_active = true;
    m_frameIndex = 0;

    if (QWidget *host = parentWidget()) {
        if (auto *mainWindow = qobject_cast<QMainWindow *>(host)) {
            if (QWidget *central = mainWindow->centralWidget())
                setGeometry(central->geometry());
            else
                setGeometry(0, 0, host->width(), host->height() - 25);
        } else {
            resize(host->size());
            move(0, 0);
        }
    }

    centerContent();
    QWidget::show();
    raise();
    if (!m_animationTimer->isActive())
        m_animationTimer->start(kFrameIntervalMs);
}

void LoadingOverlay::show(const QString &message)
{
    m_defaultMessage = false;
    m_messageLabel->setText(message);
    centerContent();
    show();
}

void LoadingOverlay::hide()
{
    m_active = false;
    m_animationTimer->stop();
    QWidget::hide();
}

void LoadingOverlay::setMessage(const QString &message)
{
    m_defaultMessage = false;
    m_messageLabel->setText(message);
    centerContent();
}

void LoadingOverlay::updateAnimation()
{
    if (!m_active)
        return;
    const QStringList &frames = spinnerFrames();
    m_spinnerLabel->setText(frames.at(m_frameIndex % frames.size()));
    ++m_frameIndex;
    m_container->update();
    update();
}

void LoadingOverlay::centerContent()
{
    m_container->adjustSize();
    const QSize inner = m_container->size();
    m_container->move((width() - inner.width()) / 2, (height() - inner.height()) / 2);
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 120));
}

void LoadingOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    centerContent();
}
