#pragma once

// Process and system services on Linux, with or without a display.
//  - Named mutex: flock on a per-user lock file in the runtime folder; the
//    kernel drops the lock when the process ends, even through _exit.
//  - Activation: a local socket per process in the same private folder.
//  - Identity: the disk under "/" (udev data or sysfs) and /etc/machine-id.
//  - Secret key: a random key in a file only the user can read.
// Every path below /proc, /sys, /run and /etc is taken under a root folder,
// so tests feed fixture trees.

#include "platform/Platform.h"

#include <QHash>
#include <QMutex>

#include <functional>

class QLocalServer;

namespace tivra::platform {

class LinuxSystem : public System
{
public:
    explicit LinuxSystem(const QString &rootFolder = QStringLiteral("/"));
    ~LinuxSystem() override;

    // How a window maps to its process, for sendActivation; set by a desktop
    // backend that knows windows. Without it, sendActivation answers 0.
    void setWindowProcessResolver(std::function<ProcessId(WindowId)> resolver);

    // Folder of the lock files, activation sockets (runtime folder) and key file.
    static QString runtimeFolder();
    static QString secretKeyPath();

    ProcessId currentProcessId() override;
    ThreadId currentThreadId() override;
    TextResult processImage(ProcessId pid, ImageQuery query, int maxChars) override;
    bool isProcessAlive(ProcessId pid) override;
    QList<ProcessEntry> processList() override;
    MutexResult createNamedMutex(const QString &name) override;
    void closeHandle(quintptr handle) override;
    quint32 registeredMessage(const QString &name) override;
    qintptr sendActivation(WindowId target, quint32 message, int timeoutMs) override;
    qintptr sendProcessActivation(ProcessId target, quint32 message, int timeoutMs) override;
    Status serveActivation(std::function<qintptr()> handler) override;
    DiskSerial systemDiskSerial() override;
    MachineGuid machineGuid() override;
    SecretKey localSecretKey(bool create) override;
    void prepareProcess(const ProcessSetup &setup) override;
    void onSessionEnd(std::function<void()> handler) override;
    [[noreturn]] void quickExit(int code) override;

private:
    QString path(const QString &absolute) const;

    QString m_root;
    QMutex m_mutex;
    QHash<QString, quint32> m_messages;
    std::function<ProcessId(WindowId)> m_resolver;
    QLocalServer *m_server = nullptr;
    std::function<qintptr()> m_activationHandler;
    std::function<void()> m_sessionEndHandler;
    class SessionEndWatch;
    SessionEndWatch *m_sessionEndWatch = nullptr;
};

} // namespace tivra::platform
