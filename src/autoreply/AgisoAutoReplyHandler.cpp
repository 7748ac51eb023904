#include "autoreply/AgisoAutoReplyHandler.h"

#include "autoreply/ListClientHandler.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"

#include <QDebug>
#include <QRegularExpression>

namespace p = tivra::platform;

namespace {

const char *const kTag = "[AgisoAutoReply]";

p::WindowId rootOf(p::WindowId window)
{
    const p::WindowId root = p::current().windows().related(window, p::Windows::Relation::Root);
    return root ? root : window;
}

} // namespace

AgisoAutoReplyHandler::AgisoAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                             ScriptSender *sender, QObject *parent)
    : VisionListHandler(QStringLiteral("agiso_pdd"), parent)
{
    m_sender = sender ? sender : new AgisoPddSender(clipboard, windows, this);
    if (auto *object = dynamic_cast<QObject *>(m_sender)) {
        object->setParent(this);
        m_senderObject = object;
    }
    m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

AgisoAutoReplyHandler::~AgisoAutoReplyHandler()
{
    if (!m_senderObject)
        delete m_sender;
}

p::WindowId AgisoAutoReplyHandler::findMainWindow()
{
    p::Windows &w = p::current().windows();
    m_window = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (w.isVisible(id) && WindowManager::isAgisoPddWindow(id)) {
            m_window = id;
            break;
        }
    }
    return m_window;
}

void AgisoAutoReplyHandler::activateWindow(WindowId window, Proceed proceed, Done done)
{
    if (!window || !p::current().windows().isWindow(window) || (proceed && !proceed())) {
        done(false);
        return;
    }
    p::current().control().setForegroundWindow(window);
    done(WindowManager::isForegroundInWindowTree(window));
}

void AgisoAutoReplyHandler::clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done)
{
    p::Platform &platform = p::current();
    const std::optional<p::WinRect> r =
        window && platform.windows().isWindow(window) ? platform.windows().windowRect(window) : std::nullopt;
    if (!r || (proceed && !proceed())) {
        done(false);
        return;
    }
    platform.control().setForegroundWindow(window);
    const std::optional<QPoint> screen =
        ListClientHandler::screenPoint(QRect(r->left, r->top, r->width(), r->height()), point);
    if (!screen) {
        done(false);
        return;
    }
    const QPoint at = *screen;
    autoreply::after(
        this, kFrontWaitMs, proceed,
        [this, window, at, proceed, done] { autoreply::clickAt(this, window, at, kTag, "conversation", proceed, done); },
        done);
}

QList<AgisoPendingSession> AgisoAutoReplyHandler::scanPendingSessions(WindowId, bool *ok)
{
    if (ok)
        *ok = false;
    return {};
}

AssistChatMessage AgisoAutoReplyHandler::readChatContext(WindowId)
{
    return {};
}

QPoint AgisoAutoReplyHandler::sessionClickPoint(const AgisoPendingSession &s)
{
    const int w = s.right - s.left + 1;
    const int h = s.bottom - s.top + 1;
    const int x = s.left + (w < 75 ? 24 : w / 3);
    const int y = s.top + (h < 22 ? 10 : h / 2);
    if (x == 0 && y == 0)
        return QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2);
    return QPoint(x, y);
}

void AgisoAutoReplyHandler::clickSession(WindowId window, const AgisoPendingSession &session, Proceed proceed,
                                         Done done)
{
    if (!window || !p::current().windows().isWindow(window) || session.right < session.left
        || session.bottom < session.top) {
        done(false);
        return;
    }
    autoreply::clickAt(this, window, sessionClickPoint(session), kTag, "session", std::move(proceed), std::move(done));
}

// ---- session memory

QString AgisoAutoReplyHandler::sessionKey(const AgisoPendingSession &s)
{
    const QString id = s.elementId.trimmed();
    if (!id.isEmpty())
        return QStringLiteral("uia:") + id;
    const QString nick = s.nickname.trimmed();
    const QString preview = s.preview.trimmed();
    if (!nick.isEmpty() && !preview.isEmpty())
        return nick + QLatin1Char('|') + preview;
    if (!nick.isEmpty() || !preview.isEmpty())
        return nick.isEmpty() ? preview : nick;
    return QStringLiteral("rect:%1,%2,%3,%4")
        .arg(s.left)
        .arg(s.top)
        .arg(s.right - s.left + 1)
        .arg(s.bottom - s.top + 1);
}

QString AgisoAutoReplyHandler::normalizeSessionText(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString t = text.trimmed();
    return t.isEmpty() ? t : QString(t).replace(spaces, QStringLiteral(" "));
}

bool AgisoAutoReplyHandler::textsMatch(const QString &a, const QString &b)
{
    const QString x = normalizeSessionText(a);
    const QString y = normalizeSessionText(b);
    if (x.isEmpty() || y.isEmpty())
        return false;
    return x.contains(y, Qt::CaseInsensitive) || y.contains(x, Qt::CaseInsensitive);
}

bool AgisoAutoReplyHandler::verifySessionSwitch(const AgisoPendingSession &session, const AssistChatMessage &chat)
{
    const QString n = normalizeSessionText(session.nickname);
    const QString p = normalizeSessionText(session.preview);
    if (n.isEmpty() && p.isEmpty())
        return true;
    int score = 0;
    for (const QString &raw : chat.rawTexts) {
        if (!p.isEmpty() && textsMatch(raw, p))
            score += 2;
        if (!n.isEmpty() && textsMatch(raw, n))
            score += 1;
    }
    if (!p.isEmpty()) {
        for (const QString &message : chat.customerMessages) {
            if (textsMatch(message, p))
                return true;
        }
    }
    return score >= (p.isEmpty() ? 1 : 2);
}

QString AgisoAutoReplyHandler::contextFingerprint(const AssistChatMessage &chat)
{
    QStringList parts;
    for (const QString &message : chat.customerMessages) {
        const QString n = normalizeSessionText(message);
        if (!n.isEmpty())
            parts << n;
    }
    return parts.isEmpty() ? normalizeSessionText(chat.contextText) : parts.join(QLatin1Char('\n'));
}

void AgisoAutoReplyHandler::purge(qint64 now)
{
    for (auto it = m_handled.begin(); it != m_handled.end();) {
        if (now - it.value() > kForgetAfterMs) {
            m_lastContext.remove(it.key());
            it = m_handled.erase(it);
        } else {
            ++it;
        }
    }
}

bool AgisoAutoReplyHandler::shouldReplySession(const QString &key, const QString &contextKey)
{
    if (key.isEmpty())
        return false;
    const qint64 now = p::current().clock().wallMs();
    purge(now);
    const auto it = m_handled.constFind(key);
    if (it == m_handled.constEnd())
        return true;
    const QString context = normalizeSessionText(contextKey);
    const QString last = m_lastContext.value(key);
    if (!context.isEmpty() && !last.isEmpty() && last == context)
        return false;
    return now - it.value() >= kRepeatGuardMs;
}

void AgisoAutoReplyHandler::markSessionHandled(const QString &key, const QString &contextKey)
{
    if (key.isEmpty())
        return;
    const qint64 now = p::current().clock().wallMs();
    m_handled[key] = now;
    const QString context = normalizeSessionText(contextKey);
    if (!context.isEmpty())
        m_lastContext[key] = context;
    purge(now);
}

// ---- sending

void AgisoAutoReplyHandler::sendScript(const Script &script, WindowId window)
{
    const auto refuse = [this](const char *warning) {
        qWarning().noquote() << kTag << warning;
        emit sendCompleted(false);
    };
    if (script.plainContent.isEmpty() && !script.hasImages())
        return refuse("话术为空");
    if (!window || !p::current().windows().isWindow(window))
        return refuse("窗口无效");
    // Only the bound assistant window itself.
    const WindowId root = rootOf(window);
    if (!WindowManager::isAgisoPddWindow(root))
        return refuse("目标不是拼多多自动发货助手窗口");
    p::current().control().setForegroundWindow(root);
    m_sender->setForceAutoSend(true);
    if (!m_sender->sendScript(script, root))
        emit sendCompleted(false);
}

void AgisoAutoReplyHandler::abortSend()
{
    m_sender->abandon();
}
