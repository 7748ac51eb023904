#include "core/SingleInstanceManager.h"

#include "core/AsyncConsoleLogger.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace p = tivra::platform;
using namespace tivra::platform::w32;

SingleInstanceManager::SingleInstanceManager(QObject *parent)
    : QObject(parent)
    , m_executablePath(QCoreApplication::applicationFilePath().toLower())
{
}

SingleInstanceManager::~SingleInstanceManager()
{
    if (m_mutexHandle)
        p::current().system().closeHandle(m_mutexHandle);
}

QString SingleInstanceManager::mutexName(const QString &lowerCasePath)
{
    return QStringLiteral("Global\\Tivra_Main_Instance_%1").arg(lowerCasePath);
}

QString SingleInstanceManager::activationMessageName()
{
    return QStringLiteral("Tivra_ActivateInstance");
}

QString SingleInstanceManager::instanceExecutableName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("tivra.exe");
#else
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
#endif
}

bool SingleInstanceManager::tryAcquire(bool restartMode)
{
    p::System &system = p::current().system();
    const QString name = mutexName(m_executablePath);

    p::System::MutexResult created = system.createNamedMutex(name);
    m_mutexHandle = created.handle;
    if (!created.handle) {
        qWarning() << "SingleInstanceManager: 无法创建互斥量，错误代码:" << created.error;
        return false;
    }
    if (!created.alreadyExisted) {
        m_ownsMutex = true;
        return false;
    }
    m_ownerProcess = created.owner;

    if (restartMode) {
        system.closeHandle(m_mutexHandle);
        m_mutexHandle = 0;
        for (int attempt = 1; attempt <= 50; ++attempt) {
            p::current().clock().sleepMs(100);
            created = system.createNamedMutex(name);
            if (!created.handle) {
                qWarning().noquote() << "SingleInstanceManager: 重试创建互斥量失败";
                return true;
            }
            if (!created.alreadyExisted) {
                m_mutexHandle = created.handle;
                m_ownsMutex = true;
                return false;
            }
            system.closeHandle(created.handle);
        }
        qWarning().noquote() << "SingleInstanceManager: 等待旧实例退出超时(5秒)";
        return true;
    }

    if (!activateRunningInstance()) {
        qWarning().noquote() << "SingleInstanceManager: 未能激活现有窗口，当前实例继续运行";
        return false;
    }
    return true;
}

bool SingleInstanceManager::activateRunningInstance()
{
    p::Platform &platform = p::current();
    p::System &system = platform.system();
    const p::WindowId target = findRunningInstanceWindow();
    if (target) {
        platform.control().allowSetForegroundWindow(platform.windows().threadProcess(target).pid);
        if (const quint32 message = system.registeredMessage(activationMessageName())) {
            if (system.sendActivation(target, message, 1500) != 0)
                return true;
        }
        platform.control().showWindow(target, platform.windows().isIconic(target) ? SW_RESTORE : SW_SHOWNORMAL);
        platform.control().setForegroundWindow(target);
        return true;
    }
    // Where the running instance's windows cannot be seen (a Linux session
    // without a display) the holder of the lock is asked directly.
    if (m_ownerProcess != 0) {
        platform.control().allowSetForegroundWindow(m_ownerProcess);
        if (const quint32 message = system.registeredMessage(activationMessageName())) {
            if (system.sendProcessActivation(m_ownerProcess, message, 1500) != 0)
                return true;
        }
    }
    qWarning().noquote() << "SingleInstanceManager: 未找到现有窗口";
    return false;
}

p::WindowId SingleInstanceManager::findRunningInstanceWindow()
{
    p::Platform &platform = p::current();
    p::Windows &windows = platform.windows();
    const p::ProcessId self = platform.system().currentProcessId();
    const QString exeName = instanceExecutableName();
    p::WindowId bestMatch = 0;
    p::WindowId fallbackWindow = 0;

    for (const p::WindowId window : windows.topLevelWindows()) {
        const p::ProcessId pid = windows.threadProcess(window).pid;
        if (pid == self)
            continue;
        const p::TextResult image = platform.system().processImage(pid, p::System::ImageQuery::ModuleFileName, 260);
        if (!image.ok() || !image.text.endsWith(exeName, Qt::CaseInsensitive))
            continue;
        const QString title = windows.windowText(window, 256);
        if (title.startsWith(QLatin1String("TivraDock-")))
            continue;
        const bool titleMatches = title.contains(QLatin1String("MiolanAI"))
            || title.contains(QLatin1String("Tivra"), Qt::CaseInsensitive);
        const bool candidate = windows.isWindow(window) && windows.related(window, p::Windows::Relation::Owner) == 0
            && !(windows.windowLong(window, GWL_STYLE) & WS_CHILD)
            && !(windows.windowLong(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        if (!candidate)
            continue;
        if (titleMatches) {
            bestMatch = window;
            break;
        }
        if (!fallbackWindow)
            fallbackWindow = window;
    }
    return bestMatch ? bestMatch : fallbackWindow;
}

void enforceSingleInstance(QObject *application, bool dockMode, bool restartMode)
{
    if (dockMode) {
        qInfo().noquote() << "Main: Dock 模式，跳过单例检查";
        return;
    }
    // Lives as long as the application: the guard holds the name until the process ends.
    auto *guard = new SingleInstanceManager(application);
    if (guard->tryAcquire(restartMode)) {
        qWarning().noquote() << "Main: 已有实例在运行，退出";
        AsyncConsoleLogger::instance().stop(500);
        p::current().system().quickExit(0);
    }
    qInfo().noquote() << "Main: 单例检查通过，继续启动";
}
