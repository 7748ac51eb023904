#include "app/widgets/ScriptPreviewManager.h"

#include "app/widgets/ScriptPreviewPopup.h"
#include "library/ScriptListItem.h"
#include "platform/Platform.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

ScriptPreviewManager::ScriptPreviewManager(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    m_watchTimer = new tivra::platform::Timer(this);
    m_watchTimer->setSingleShot(false);
    m_watchTimer->setInterval(kWatchIntervalMs);
    connect(m_watchTimer, &tivra::platform::Timer::timeout, this, &ScriptPreviewManager::onWatchTick);
}

ScriptPreviewManager::~ScriptPreviewManager() = default;

void ScriptPreviewManager::setBusyCheck(std::function<bool()> check)
{
    m_busy = std::move(check);
}

void ScriptPreviewManager::setFallbackZone(std::function<bool(const QPoint &)> zone)
{
    m_fallbackZone = std::move(zone);
}

qint64 ScriptPreviewManager::nowMs() const
{
    return tivra::platform::current().clock().monotonicMs();
}

bool ScriptPreviewManager::isOpen() const
{
    return m_popup && m_popup->isVisible();
}

bool ScriptPreviewManager::isWatching() const
{
    return m_watchTimer->isActive();
}

QPoint ScriptPreviewManager::placePreview(const QPoint &pos, const QSize &size, const QRect &available,
                                          const QRect &anchor)
{
    int left = 0, top = 0, minX = 9, minY = 9, maxX = 1910, maxY = 1070;
    if (!available.isNull()) {
        left = available.left();
        top = available.top();
        minX = left + 9;
        minY = top + 9;
        maxX = available.right() - 9;
        maxY = available.bottom() - 9;
    }
    const int w = size.width();
    const int h = size.height();

    int x = pos.x() + 10;
    if (x + w >= maxX)
        x = pos.x() - w - 10;
    if (x <= minX)
        x = left + 10;

    int y = 0;
    if (!anchor.isNull()) {
        const int below = anchor.top() + anchor.height() + 5;
        y = below + h >= maxY ? anchor.top() - h - 6 : below;
    } else {
        y = pos.y() + 10 + h < maxY ? pos.y() + 10 : pos.y() - h - 10;
    }
    if (y <= minY)
        y = top + 10;
    return QPoint(x, y);
}

void ScriptPreviewManager::onScriptPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId,
                                                    ScriptListItem *item)
{
    onScriptPreviewRequested(html, globalPos, scriptId, item, nullptr);
}

void ScriptPreviewManager::onScriptPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId,
                                                    ScriptListItem *item, QWidget *anchorWidget)
{
    if (m_suppressedUntilMs > nowMs() || (m_busy && m_busy())) {
        closeScriptPreview();
        return;
    }
    if (!m_popup)
        m_popup = new ScriptPreviewPopup(m_window);

    m_item = item;
    m_scriptId = scriptId;
    m_anchor = anchorWidget ? anchorWidget : static_cast<QWidget *>(item);

    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_popup->setPreviewContent(html, screen);
    const QSize size = m_popup->geometry().size();

    QRect anchorRect;
    if (m_anchor)
        anchorRect = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QPoint at = placePreview(globalPos, size, screen ? screen->availableGeometry() : QRect(), anchorRect);
    m_popup->move(at);
    m_popup->show();
    m_popup->raise();
    m_shownAtMs = nowMs();
    m_outsideTicks = 0;
    if (!m_watchTimer->isActive())
        m_watchTimer->start();
}

void ScriptPreviewManager::onScriptPreviewClosed()
{
    closeScriptPreview();
}

void ScriptPreviewManager::suppressPreviewBriefly()
{
    suppressFor(1500);
}

void ScriptPreviewManager::suppressFor(int ms)
{
    m_suppressedUntilMs = nowMs() + ms;
}

void ScriptPreviewManager::closeScriptPreview()
{
    if (m_watchTimer->isActive())
        m_watchTimer->stop();
    if (m_popup && m_popup->isVisible())
        m_popup->hide();
    m_item = nullptr;
    m_anchor = nullptr;
    m_scriptId = 0;
    m_shownAtMs = 0;
    m_outsideTicks = 0;
}

void ScriptPreviewManager::onWatchTick()
{
    if (!m_popup || !m_popup->isVisible()) {
        m_watchTimer->stop();
        return;
    }
    if (m_shownAtMs > 0 && nowMs() - m_shownAtMs > kMaxShownMs) {
        closeScriptPreview();
        return;
    }
    if (pointerInPreviewZone()) {
        m_outsideTicks = 0;
        return;
    }
    if (++m_outsideTicks >= 2)
        closeScriptPreview();
}

bool ScriptPreviewManager::pointerInPreviewZone() const
{
    const QPoint cursor = QCursor::pos();
    QWidget *reference = m_anchor ? m_anchor.data() : static_cast<QWidget *>(m_item.data());
    if (reference) {
        if (!reference->isVisible())
            return false;
        return QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size()).contains(cursor);
    }
    return m_fallbackZone && m_fallbackZone(cursor);
}

bool ScriptPreviewManager::isOverSearchResultList(const QPoint &globalPos)
{
    for (QWidget *w = QApplication::widgetAt(globalPos); w; w = w->parentWidget()) {
        if (w->inherits("ScriptSearchResultList"))
            return true;
    }
    return false;
}
