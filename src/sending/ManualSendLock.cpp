#include "sending/ManualSendLock.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QWindow>
#include <QDebug>
#include <QHash>
#include <QInputEvent>
#include <QPointer>

namespace {

qint64 nowMs()
{
    return tivra::platform::current().clock().wallMs();
}

// The user's input event the GUI thread is handling: each press or release
// of a button or a key that reaches one of the program's objects is noted
// before its handlers run, and forgotten once the event loop turns again.
// A send started by a handler of that event was asked for at its time.
class InputBeingHandled : public QObject
{
public:
    static InputBeingHandled *watch()
    {
        static QPointer<InputBeingHandled> instance;
        QCoreApplication *app = QCoreApplication::instance();
        if (!instance && app) {
            instance = new InputBeingHandled(app);
            app->installEventFilter(instance);
        }
        return instance;
    }

    std::optional<quint64> timestamp() const { return m_timestamp; }
    // The presses of the input being handled stamped with its time or the
    // millisecond before (as the platform's watch counts the presses alike),
    // of the last two the window system sent: two for a double-click whose
    // presses it stamped so, else one.
    int ownPresses() const
    {
        if (!m_timestamp)
            return 1;
        const auto alike = [this](const std::optional<quint64> &press) {
            return press && *press <= *m_timestamp && *m_timestamp - *press <= 1;
        };
        return alike(m_lastPress) && alike(m_pressBefore) ? 2 : 1;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            m_timestamp = static_cast<const QInputEvent *>(event)->timestamp();
            // Each press of the window system's once: as its window gets it
            // (a widget gets its own copy after, a double-click its own event).
            if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
                && qobject_cast<QWindow *>(watched)) {
                m_pressBefore = m_lastPress;
                m_lastPress = m_timestamp;
            }
            if (!m_forgetPosted) {
                m_forgetPosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_forgetPosted = false;
                        m_timestamp.reset();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit InputBeingHandled(QObject *parent)
        : QObject(parent)
    {
    }

    std::optional<quint64> m_timestamp;
    std::optional<quint64> m_lastPress;    // the stamp of the window system's last press
    std::optional<quint64> m_pressBefore;  // and of the one before it
    bool m_forgetPosted = false;
};

} // namespace

namespace {
std::optional<quint64> g_askingPress;
} // namespace

ManualSendLock::AskingPress::AskingPress(std::optional<quint32> eventTime)
    : m_outer(g_askingPress)
{
    if (eventTime)
        g_askingPress = *eventTime;
}

ManualSendLock::AskingPress::~AskingPress()
{
    g_askingPress = m_outer;
}

ManualSendLock::ManualSendLock(QObject *parent)
    : QObject(parent)
{
    InputBeingHandled::watch();
}

std::optional<ManualSendLock::HandledInput> ManualSendLock::inputBeingHandled()
{
    const InputBeingHandled *watch = InputBeingHandled::watch();
    const std::optional<quint64> timestamp = g_askingPress ? g_askingPress
        : watch                                            ? watch->timestamp()
                                                           : std::nullopt;
    if (!timestamp)
        return std::nullopt;
    auto &clock = tivra::platform::current().clock();
    const std::optional<quint32> tick = clock.tickOfEventTime(*timestamp);
    if (!tick)
        return std::nullopt;
    // Never after now; an event stamped in another base than the clock's
    // (one from the future, or older than a GUI thread is ever late) is not
    // known.
    const quint32 now = clock.tickCount();
    const qint32 ago = qint32(now - *tick);
    if (ago < 0 || ago > kLateInputMs)
        return std::nullopt;
    const int own = !g_askingPress && watch ? watch->ownPresses() : 1;
    return HandledInput{*tick, quint32(*timestamp), own};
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
    const std::optional<HandledInput> asking = inputBeingHandled();
    m_askedAt = asking ? asking->tick : tivra::platform::current().clock().tickCount();
    m_askedEventTime = asking ? std::optional<quint32>(asking->eventTime) : std::nullopt;
    m_askedOwnPresses = asking ? asking->ownPresses : 1;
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
