#include "sending/LateCopyGuard.h"

#include "platform/Platform.h"
#include "platform/helpers/KeptClipboard.h"
#include "sending/ClipboardManager.h"
#include "sending/LeftoverBook.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>

#include <algorithm>
#include <utility>

namespace p = tivra::platform;
using WindowId = LateCopyGuard::WindowId;

namespace {

QClipboard *systemClipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

quint32 processOf(WindowId window)
{
    return window ? p::current().windows().threadProcess(window).pid : 0;
}

} // namespace

LateCopyGuard &LateCopyGuard::instance()
{
    static LateCopyGuard *guard = new LateCopyGuard;  // lives as long as the program
    const quint64 install = p::installCount();
    if (guard->m_install != install) {
        // Another desktop (tests): its windows are not the earlier one's.
        guard->m_install = install;
        guard->m_watches.clear();
        QObject::disconnect(guard->m_changed);
        guard->m_changed = {};
        guard->m_before.reset();
        ++guard->m_keeps;
    }
    return *guard;
}

void LateCopyGuard::readWithoutCopy(WindowId root, ClipboardManager *clipboard, QObject *context,
                                    std::function<void()> late, bool markInput)
{
    QClipboard *system = systemClipboard();
    if (!root || !clipboard || !system)
        return;
    LateCopyGuard &g = instance();
    g.m_clipboard = clipboard;
    // What the read put back, the program's own data: shared, not copied.
    g.m_before = std::make_shared<const p::KeptClipboard>(p::keepInProcess(system->mimeData()));
    ++g.m_keeps;
    if (!g.m_changed)
        g.m_changed = QObject::connect(system, &QClipboard::dataChanged, &g, [&g] { g.changed(); });
    Watch watch;
    watch.root = root;
    watch.pid = processOf(root);
    watch.since = p::current().clock().tickCount();
    watch.context = context;
    watch.bound = context != nullptr;
    watch.late = std::move(late);
    watch.marks = markInput;
    for (Watch &w : g.m_watches) {
        if (w.root == root) {
            watch.paused = w.paused;
            if (markInput) {
                // Each read's word stands: the earlier one's copy may come too.
                watch.marks = watch.marks || w.marks;
                if (!watch.late) {
                    watch.late = std::move(w.late);
                    watch.context = w.context;
                    watch.bound = w.bound;
                }
            }
            w = std::move(watch);
            return;
        }
    }
    g.m_watches.append(std::move(watch));
}

void LateCopyGuard::pause(WindowId root)
{
    for (Watch &w : instance().m_watches) {
        if (w.root == root)
            ++w.paused;
    }
}

void LateCopyGuard::resume(WindowId root)
{
    LateCopyGuard &g = instance();
    for (Watch &w : g.m_watches) {
        if (w.root == root && w.paused > 0)
            --w.paused;
    }
    g.expire();
}

void LateCopyGuard::sendEnded(WindowId root)
{
    LateCopyGuard &g = instance();
    for (Watch &w : g.m_watches) {
        if (w.root != root || w.until >= 0)
            continue;
        w.until = p::current().clock().monotonicMs() + kAfterSendMs;
        w.late = nullptr;
        w.context = nullptr;
        p::current().clock().singleShot(kAfterSendMs, &g, [&g] { g.expire(); });
    }
}

void LateCopyGuard::expire()
{
    const qint64 now = p::current().clock().monotonicMs();
    // A read whose send went away without telling its end (its context is
    // gone, when is not known) watches no more.
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(),
                                   [now](const Watch &w) {
                                       return (w.until >= 0 && now >= w.until) || (w.until < 0 && w.bound && !w.context);
                                   }),
                    m_watches.end());
    if (m_watches.isEmpty()) {
        QObject::disconnect(m_changed);
        m_changed = {};
        m_before.reset();
        ++m_keeps;
    }
}

void LateCopyGuard::keepCurrent(WindowId owner)
{
    QClipboard *system = systemClipboard();
    const quint64 keep = ++m_keeps;
    if (!system) {
        m_before.reset();
        return;
    }
    if (!owner || processOf(owner) == quint32(QCoreApplication::applicationPid())) {
        // The program's own write, or an empty clipboard.
        m_before = std::make_shared<const p::KeptClipboard>(p::keepInProcess(system->mimeData()));
        return;
    }
    // Another program's content, kept off the GUI thread; until it is, a
    // late copy has nothing to give way to.
    m_before.reset();
    p::current().clipboard().keepContent(this, [this, keep](p::KeptClipboard kept) {
        if (keep == m_keeps && kept.ok())
            m_before = std::make_shared<const p::KeptClipboard>(std::move(kept));
    });
}

void LateCopyGuard::changed()
{
    if (m_restoring || &instance() != this || m_watches.isEmpty())
        return;
    expire();
    if (m_watches.isEmpty())
        return;
    p::Windows &windows = p::current().windows();
    const WindowId owner = p::current().clipboard().ownerWindow();
    const WindowId ownerRoot = owner ? LeftoverBook::rootOf(owner) : 0;
    const quint32 ownerPid = processOf(owner);
    int index = -1;
    for (int i = 0; owner && i < m_watches.size(); ++i) {
        const Watch &w = m_watches.at(i);
        if (ownerRoot == w.root || owner == w.root || (w.pid && ownerPid == w.pid))
            index = i;
    }
    if (index < 0) {
        keepCurrent(owner);
        return;
    }
    const Watch &w = m_watches.at(index);
    if (w.paused > 0) {
        // A read of that input is waiting for this very copy.
        return;
    }
    const WindowId root = w.root;
    const std::optional<quint32> user = p::ownInput::userInputTick();
    const WindowId front = windows.foregroundWindow();
    if (user && qint32(*user - w.since) >= 0 && front && LeftoverBook::rootOf(front) == root) {
        // The user works in that window since the read: the copy may be theirs.
        qInfo().noquote() << "LateCopyGuard - 目标窗口在前台且用户已有输入，无法判断剪贴板的新内容是否迟到的复制，保留不动 target="
                + hexHandle(root);
        m_watches.removeAt(index);
        keepCurrent(owner);
        expire();
        return;
    }
    if (w.marks)
        qWarning().noquote() << "LateCopyGuard - 读取输入框的复制迟到，放回剪贴板原来的内容，此输入框按复制太晚处理 target="
                + hexHandle(root);
    else
        qInfo().noquote() << "LateCopyGuard - 页面回读的复制迟到，放回剪贴板原来的内容 target=" + hexHandle(root);
    if (m_before && m_before->ok() && m_clipboard) {
        m_restoring = true;
        m_clipboard->restoreUserClipboard(m_before);
        m_restoring = false;
    } else {
        qWarning().noquote() << "LateCopyGuard - 剪贴板原来的内容未能保存，无法放回 target=" + hexHandle(root);
    }
    if (w.marks)
        LeftoverBook::current().noteCopy(root, LeftoverBook::CopyEvidence::Late);
    std::function<void()> late = w.context ? w.late : nullptr;
    if (late)
        late();
}
