#include "sending/ManualSendLock.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QHash>

namespace {

qint64 nowMs()
{
    return tivra::platform::current().clock().wallMs();
}

} // namespace

ManualSendLock::ManualSendLock(QObject *parent)
    : QObject(parent)
{
}

ManualSendLock::~ManualSendLock()
{
    if (m_active)
        release();
}

qint32 ManualSendLock::contentDedupeKey(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const quint32 h = quint32(qHash(text, 0)) & 0x7fffffffu;
    if (h == 0)
        return -1;
    return qint32(quint32(-1000000) - h);
}

qint32 ManualSendLock::dedupeKey(const Script &script, int hint)
{
    if (script.id > 0)
        return script.id;
    if (hint > 0)
        return -hint;
    return contentDedupeKey(script.plainContent);
}

quint64 ManualSendLock::tryBegin(qint32 key)
{
    if (m_busy && m_busy()) {
        qInfo().noquote() << "ScriptController::tryBeginManualSend - 飞鸽附件拖放进行中，忽略新触发，incomingDedupeKey =" << key;
        return 0;
    }
    const qint64 now = nowMs();
    if (m_active) {
        const quint64 elapsed = quint64(now - m_startedAt);
        if (elapsed < quint64(kWatchdogMs)) {
            qInfo().noquote() << "ScriptController::tryBeginManualSend - 手动发送仍在进行，忽略重复触发，activeDedupeKey ="
                              << m_activeKey << ", incomingDedupeKey =" << key << ", elapsedMs =" << elapsed;
            return 0;
        }
        qWarning().noquote() << "ScriptController::tryBeginManualSend - 手动发送锁超时，强制释放，activeDedupeKey ="
                             << m_activeKey << ", elapsedMs =" << elapsed;
        const quint64 stale = m_token;
        release();
        emit expired(stale);
    }
    if (key != 0 && key == m_lastKey && quint64(now - m_lastTime) < quint64(kDedupeWindowMs)) {
        qInfo().noquote() << "ScriptController::tryBeginManualSend - 忽略短时间重复发送，dedupeKey =" << key;
        return 0;
    }
    m_lastKey = key;
    m_lastTime = now;
    m_active = true;
    m_activeKey = key;
    m_startedAt = now;
    m_token = ++m_nextToken;
    const quint64 token = m_token;
    tivra::platform::current().clock().singleShot(kWatchdogMs, this, [this, token, key] {
        if (m_active && m_token == token) {
            qWarning().noquote() << "ScriptController::tryBeginManualSend - 手动发送锁等待完成信号超时，自动释放，dedupeKey ="
                                 << key;
            release();
            emit expired(token);
        }
    });
    return token;
}

bool ManualSendLock::end(quint64 token)
{
    if (!m_active || token == 0 || token != m_token)
        return false;
    release();
    return true;
}

bool ManualSendLock::setAutoSendOverride(quint64 token, bool value)
{
    if (!m_active || token == 0 || token != m_token)
        return false;
    AppSettings &settings = AppSettings::instance();
    settings.autoSendOverrideValue = value;
    settings.autoSendOverrideActive = true;
    m_overrideHeld = true;
    return true;
}

void ManualSendLock::release()
{
    m_active = false;
    m_activeKey = 0;
    m_startedAt = 0;
    // The override was the holder's; nobody else's is touched.
    if (m_overrideHeld) {
        AppSettings::instance().autoSendOverrideActive = false;
        m_overrideHeld = false;
    }
}
