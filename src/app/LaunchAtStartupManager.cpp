#include "app/LaunchAtStartupManager.h"

#include "core/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRecursiveMutex>

namespace p = tivra::platform;

namespace {

QRecursiveMutex &taskMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

const QString &taskName()
{
    static const QString name = QString::fromLatin1(LaunchAtStartupManager::kTaskName);
    return name;
}

void warnNoTool()
{
    qWarning().noquote() << "LaunchAtStartupManager: 未找到 schtasks.exe";
}

} // namespace

bool LaunchAtStartupManager::isSupported()
{
    return true;
}

QString LaunchAtStartupManager::schtasksPath()
{
    return p::current().logon().toolPath();
}

QString LaunchAtStartupManager::taskCommandFor(const QString &programPath)
{
    if (programPath.isEmpty() || !QFileInfo::exists(programPath))
        return {};
    return QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QStringLiteral("\" --autostart");
}

QString LaunchAtStartupManager::taskCommand()
{
    return taskCommandFor(QCoreApplication::applicationFilePath());
}

bool LaunchAtStartupManager::isEnabled()
{
    QMutexLocker lock(&taskMutex());
    if (schtasksPath().isEmpty()) {
        warnNoTool();
        return false;
    }
    return isEnabledLocked();
}

bool LaunchAtStartupManager::isEnabledLocked()
{
    const SchtasksRunResult run = p::current().logon().query(taskName(), false);
    return run.started && run.exitCode == 0;
}

bool LaunchAtStartupManager::setEnabled(bool enable)
{
    QMutexLocker lock(&taskMutex());
    if (schtasksPath().isEmpty()) {
        warnNoTool();
        return false;
    }
    return setEnabledLocked(enable);
}

bool LaunchAtStartupManager::setEnabledLocked(bool enable)
{
    p::LogonTask &logon = p::current().logon();
    if (enable) {
        const QString command = taskCommand();
        if (command.isEmpty()) {
            qWarning().noquote() << "LaunchAtStartupManager: 启动命令为空，无法启用开机启动";
            return false;
        }
        const SchtasksRunResult run = logon.createOnLogon(taskName(), command, QString::fromLatin1(kDelay),
                                                          QString::fromLatin1(kRunLevel));
        if (run.started && run.exitCode == 0)
            return isEnabledLocked();
        qWarning().noquote() << "LaunchAtStartupManager: 创建计划任务失败, exitCode =" << run.exitCode
                             << ", stdout =" << run.stdOut << ", stderr =" << run.stdErr;
        return false;
    }

    const SchtasksRunResult run = logon.remove(taskName());
    if (!run.started) {
        qWarning().noquote() << "LaunchAtStartupManager: 删除计划任务失败, stderr =" << run.stdErr;
        return false;
    }
    if (run.exitCode == 0 || !isEnabledLocked())
        return !isEnabledLocked();
    qWarning().noquote() << "LaunchAtStartupManager: 删除计划任务失败, exitCode =" << run.exitCode
                         << ", stdout =" << run.stdOut << ", stderr =" << run.stdErr;
    return false;
}

bool LaunchAtStartupManager::syncWithSettings()
{
    QMutexLocker lock(&taskMutex());
    const bool wanted = AppSettings::instance().launchAtStartup();
    if (schtasksPath().isEmpty()) {
        warnNoTool();
        return false;
    }
    const bool present = isEnabledLocked();
    if (present != wanted)
        return setEnabledLocked(wanted);
    if (!wanted)
        return true;

    const QString command = taskCommand();
    const SchtasksRunResult definition = p::current().logon().query(taskName(), true);
    const bool current = definition.started && definition.exitCode == 0 && !command.isEmpty()
        && definition.stdOut.contains(command, Qt::CaseSensitive);
    if (current)
        return true;
    qInfo().noquote() << "LaunchAtStartupManager: 已有计划任务命令过期，使用当前启动参数重新写入";
    return setEnabledLocked(true);
}
