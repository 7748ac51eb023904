#include "dock/EdgeAutoHideManager.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

namespace w32 = tivra::platform::w32;

EdgeAutoHideManager::EdgeAutoHideManager(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_pollTimer.setInterval(kPollMs);
    m_pollTimer.setSingleShot(false);
    m_leaveTimer.setInterval(kLeaveMs);
    m_leaveTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &EdgeAutoHideManager::onPollTick);
    connect(&m_leaveTimer, &QTimer::timeout, this, &EdgeAutoHideManager::onLeaveDebounceTimeout);
}

EdgeAutoHideManager::~EdgeAutoHideManager()
{
    m_pollTimer.stop();
    m_leaveTimer.stop();
    if (m_indicator)
        m_indicator->deleteLater();
}

// ------------------------------------------------------------------ geometry

QScreen *EdgeAutoHideManager::targetScreen() const
{
    if (!m_window)
        return QGuiApplication::primaryScreen();
    const QPoint centre = m_window->frameGeometry().center();
    if (QScreen *s = QGuiApplication::screenAt(centre))
        return s;
    if (QScreen *s = m_window->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

QRect EdgeAutoHideManager::availableScreenGeometry() const
{
    if (QScreen *s = targetScreen())
        return s->availableGeometry();
    return QRect(0, 0, 800, 600);
}

int EdgeAutoHideManager::shownLeft() const
{
    const QRect a = availableScreenGeometry();
    const QRect f = m_window->frameGeometry();
    const int left = m_shownGeometry.isValid() ? m_shownGeometry.left() : f.left();
    const int upper = a.left() + a.width() - f.width();
    if (upper <= a.left())
        return a.left();
    return qBound(a.left(), left, upper);
}

int EdgeAutoHideManager::hiddenTop() const
{
    return availableScreenGeometry().top() - m_window->frameGeometry().height() + kVisibleSliver;
}

bool EdgeAutoHideManager::isPointerInTriggerZone() const
{
    const QRect a = availableScreenGeometry();
    const QRect zone(QPoint(a.left(), a.top()), QPoint(a.right(), a.top() + kTriggerRows - 1));
    return zone.contains(QCursor::pos());
}

bool EdgeAutoHideManager::windowUsable() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void EdgeAutoHideManager::moveFrameTopLeftTo(int x, int y)
{
    if (!m_window)
        return;
    const QPoint delta = QPoint(x, y) - m_window->frameGeometry().topLeft();
    if (delta.isNull())
        return;
    m_window->move(m_window->pos() + delta);
}

// ------------------------------------------------------------------ placing

void EdgeAutoHideManager::stopAnimation()
{
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    m_animating = false;
}

void EdgeAutoHideManager::applyShownPosition()
{
    if (!m_window)
        return;
    stopAnimation();
    hideIndicator();
    moveFrameTopLeftTo(shownLeft(), availableScreenGeometry().top());
    m_hidden = false;
}

void EdgeAutoHideManager::applyHiddenPosition()
{
    if (!m_window)
        return;
    stopAnimation();
    moveFrameTopLeftTo(m_window->frameGeometry().left(), hiddenTop());
    m_hidden = true;
    showIndicator();
    m_pointerWasInTriggerZone = isPointerInTriggerZone();
}

void EdgeAutoHideManager::animateTo(int top, bool hiddenAfter)
{
    if (!m_window)
        return;
    const QRect f = m_window->frameGeometry();
    if (f.top() == top) {
        m_hidden = hiddenAfter;
        if (m_hidden) {
            showIndicator();
            m_pointerWasInTriggerZone = isPointerInTriggerZone();
        } else {
            hideIndicator();
        }
        return;
    }
    stopAnimation();
    m_animating = true;
    if (!hiddenAfter)
        hideIndicator();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kSlideMs);
    animation->setStartValue(f.top());
    animation->setEndValue(top);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    const int left = f.left();
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, left](const QVariant &value) { moveFrameTopLeftTo(left, value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, animation, hiddenAfter] {
        m_animating = false;
        m_animation = nullptr;
        m_hidden = hiddenAfter;
        if (m_hidden) {
            showIndicator();
            m_pointerWasInTriggerZone = isPointerInTriggerZone();
        } else {
            hideIndicator();
        }
        animation->deleteLater();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::KeepWhenStopped);
}

// ------------------------------------------------------------------ strip

void EdgeAutoHideManager::ensureIndicator()
{
    if (m_indicator)
        return;
    auto *strip = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    strip->setAttribute(Qt::WA_ShowWithoutActivating);
    strip->setAttribute(Qt::WA_TranslucentBackground);
    strip->setStyleSheet(QStringLiteral("background: rgba(77, 107, 254, 0.55);"));
    strip->setFixedHeight(kVisibleSliver);
    m_indicator = strip;
}

void EdgeAutoHideManager::showIndicator()
{
    ensureIndicator();
    const QRect a = availableScreenGeometry();
    m_indicator->setGeometry(QRect(QPoint(a.left(), a.top()), QPoint(a.right(), a.top() + kVisibleSliver - 1)));
    m_indicator->show();
    const auto id = static_cast<tivra::platform::WindowId>(m_indicator->winId());
    if (id)
        tivra::platform::current().control().setWindowPos(
            id, static_cast<tivra::platform::WindowId>(w32::HWND_TOPMOST), {},
            w32::SWP_NOSIZE | w32::SWP_NOMOVE | w32::SWP_NOACTIVATE | w32::SWP_SHOWWINDOW);
}

void EdgeAutoHideManager::updateIndicatorGeometry()
{
    if (!m_indicator)
        return;
    const QRect a = availableScreenGeometry();
    m_indicator->setGeometry(QRect(QPoint(a.left(), a.top()), QPoint(a.right(), a.top() + kVisibleSliver - 1)));
}

void EdgeAutoHideManager::hideIndicator()
{
    if (m_indicator)
        m_indicator->hide();
}

// ------------------------------------------------------------------ state

void EdgeAutoHideManager::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    applyEnabled(on);
}

void EdgeAutoHideManager::applyEnabled(bool on)
{
    m_enabled = on;
    m_suspended = false;
    m_leaveTimer.stop();
    if (m_window) {
        if (on) {
            const QRect f = m_window->frameGeometry();
            if (f.isValid())
                m_shownGeometry = f.translated(0, availableScreenGeometry().top() - f.top());
            if (!m_pollTimer.isActive())
                m_pollTimer.start();
            applyHiddenPosition();
        } else {
            m_pollTimer.stop();
            m_leaveTimer.stop();
            hideIndicator();
            stopAnimation();
            const bool wasHidden = m_hidden;
            m_hidden = false;
            m_animating = false;
            if (wasHidden)
                applyShownPosition();
        }
    }
    emit enabledChanged(m_enabled);
}

void EdgeAutoHideManager::syncGeometry()
{
    if (!m_window)
        return;
    m_suspended = false;
    if (!m_enabled) {
        applyEnabled(true);
        return;
    }
    const QRect f = m_window->frameGeometry();
    m_shownGeometry = f.translated(0, availableScreenGeometry().top() - f.top());
    applyHiddenPosition();
}

void EdgeAutoHideManager::handleWindowMoved(const QRect &frame)
{
    if (!m_window || m_suspended || m_animating || (m_enabled && m_hidden))
        return;
    const int t = frame.isValid() ? frame.top() : m_window->frameGeometry().top();
    const int top = availableScreenGeometry().top();
    if (t >= top - 60 && t <= top + 12)
        syncGeometry();
    else if (m_enabled)
        applyEnabled(false);
}

void EdgeAutoHideManager::onPollTick()
{
    if (!m_enabled || m_suspended || m_animating || !windowUsable())
        return;
    const QPoint p = QCursor::pos();
    const QRect a = availableScreenGeometry();
    const QRect zone(QPoint(a.left(), a.top()), QPoint(a.right(), a.top() + kTriggerRows - 1));
    if (m_hidden) {
        m_leaveTimer.stop();
        const bool in = zone.contains(p);
        if (in && !m_pointerWasInTriggerZone)
            animateTo(a.top(), false);
        else
            updateIndicatorGeometry();
        m_pointerWasInTriggerZone = in;
        return;
    }
    const QRect keep = m_window->frameGeometry().adjusted(-4, -4, 4, 4);
    if (!keep.contains(p) && !zone.contains(p)) {
        if (!m_leaveTimer.isActive())
            m_leaveTimer.start();
    } else {
        m_leaveTimer.stop();
    }
}

void EdgeAutoHideManager::onLeaveDebounceTimeout()
{
    if (!m_enabled || m_suspended || m_animating || m_hidden || !windowUsable())
        return;
    const QPoint p = QCursor::pos();
    const QRect a = availableScreenGeometry();
    const QRect zone(QPoint(a.left(), a.top()), QPoint(a.right(), a.top() + kTriggerRows - 1));
    const QRect keep = m_window->frameGeometry().adjusted(-4, -4, 4, 4);
    if (keep.contains(p) || zone.contains(p))
        return;
    const QRect f = m_window->frameGeometry();
    m_shownGeometry = f.translated(0, a.top() - f.top());
    animateTo(hiddenTop(), true);
}

void EdgeAutoHideManager::reveal()
{
    if (!m_enabled || !m_hidden || !m_window)
        return;
    m_leaveTimer.stop();
    applyShownPosition();
}

void EdgeAutoHideManager::suspend()
{
    if (!m_enabled)
        return;
    m_suspended = true;
    m_leaveTimer.stop();
    hideIndicator();
    if (m_hidden)
        applyShownPosition();
}

void EdgeAutoHideManager::resume()
{
    if (!m_enabled || !m_window)
        return;
    m_suspended = false;
    applyShownPosition();
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
}
