#include "autoreply/ShellHookFlashBridge.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QDebug>
#include <QPointer>

namespace p = tivra::platform;

ShellHookFlashBridge::ShellHookFlashBridge(QObject *parent)
    : QObject(parent)
{
}

ShellHookFlashBridge::~ShellHookFlashBridge()
{
    stop();
}

bool ShellHookFlashBridge::start()
{
    if (m_registered)
        return true;
    QPointer<ShellHookFlashBridge> self(this);
    const p::WinEvents::ShellStart started = p::current().events().startShellHook(
        QStringLiteral("TarnexShellHookFlashBridgeMsgWnd"), [self](int code, p::WindowId window) {
            if (self)
                self->onShellEvent(code, window);
        });
    if (!started.ok) {
        qWarning().noquote() << "[ShellHookFlashBridge] RegisterShellHookWindow 失败 err=" << started.error;
        return false;
    }
    m_messageWindow = started.messageWindow;
    m_registered = true;
    qInfo().noquote() << "[ShellHookFlashBridge] 已启动 target=\"" + m_target + "\" debounceMs=" << m_debounceMs
                      << QStringLiteral("hwnd=0x%1").arg(m_messageWindow, 0, 16);
    return true;
}

void ShellHookFlashBridge::stop()
{
    if (m_registered) {
        p::current().events().stopShellHook();
        m_registered = false;
        m_messageWindow = 0;
        qInfo().noquote() << "[ShellHookFlashBridge] 已停止";
    }
    m_lastSignalMs = -1;
}

void ShellHookFlashBridge::onShellEvent(int code, p::WindowId window)
{
    if (code != p::w32::HSHELL_FLASH || !window || window == m_messageWindow || !m_registered)
        return;
    p::Platform &platform = p::current();
    const p::ProcessId pid = platform.windows().threadProcess(window).pid;
    QString name;
    if (pid) {
        const p::TextResult image = platform.system().processImage(pid, p::System::ImageQuery::FullImageName, 260);
        if (image.ok()) {
            const int cut = qMax(image.text.lastIndexOf(QLatin1Char('\\')), image.text.lastIndexOf(QLatin1Char('/')));
            name = image.text.mid(cut + 1);
        }
    }
    if (name.compare(m_target, Qt::CaseInsensitive) != 0)
        return;
    const qint64 now = platform.clock().monotonicMs();
    if (m_debounceMs > 0 && m_lastSignalMs >= 0 && now - m_lastSignalMs < m_debounceMs)
        return;
    m_lastSignalMs = now;
    emit flashDetected();
}
