#pragma once

#include "platform/Types.h"

#include <QObject>
#include <QString>

// One running instance per executable path. A second start finds the running
// instance, asks it to bring its main window back and ends; a start with
// "--restart" waits up to 5 s for the previous instance to end.
//
// Windows: the named mutex "Global\Tivra_Main_Instance_<lower-case path>" and
// the registered window message "Tivra_ActivateInstance", answered by the main
// window's native event handler. Linux: a per-user lock and a local socket,
// answered by whatever the main window passes to
// tivra::platform::current().system().serveActivation(...).
class SingleInstanceManager : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstanceManager(QObject *parent = nullptr);
    ~SingleInstanceManager() override;

    // True when another instance runs and this process must end.
    bool tryAcquire(bool restartMode);
    // Brings the running instance's main window to the front; false when none was found.
    bool activateRunningInstance();

    bool isPrimaryInstance() const { return m_ownsMutex; }
    tivra::platform::WindowId findRunningInstanceWindow();
    QString lowerCaseExecutablePath() const { return m_executablePath; }

    static QString mutexName(const QString &lowerCasePath);
    static QString activationMessageName();  // "Tivra_ActivateInstance"
    // The executable name whose windows count as the program's: "tivra.exe" on
    // Windows, the running program's own file name elsewhere.
    static QString instanceExecutableName();

private:
    quintptr m_mutexHandle = 0;
    QString m_executablePath;
    bool m_ownsMutex = false;
    quint32 m_ownerProcess = 0;  // holder of the name, where the system tells
};

// The start-up step: outside dock mode, guards this start; when another
// instance runs and took over, logs, stops the logger and ends the process
// with code 0 at once. Returns only when start-up goes on.
void enforceSingleInstance(QObject *application, bool dockMode, bool restartMode);
