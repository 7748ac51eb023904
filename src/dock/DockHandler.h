#pragma once

// One chat client the dock can attach to: its display name, its settings
// key ("dock/apps/" + client key), its window test and the user's switch for
// it. The dock asks every handler, in its own order, whether docking is on
// for the client and whether a window is the client's.
//
// ClientDockHandler answers all four from configured values (client key,
// name, window test); each client's class only supplies those values. The
// window test never looks at the switch and the switch never at a window.
// Every client's window test has a form of the window alone (the probe
// test), which the dock's background probe uses: it holds no window manager,
// so the manager may go away while a probe runs.

#include "platform/Types.h"

#include <QObject>
#include <QPointer>
#include <QString>

class WindowManager;

class DockHandler : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    DockHandler(WindowManager *windowManager, QObject *parent);

    virtual QString displayName() const = 0;
    virtual QString settingsKey() const = 0;
    virtual bool matchesWindow(WindowId window) const = 0;
    virtual bool isEnabled() const = 0;
    // For an enabled client's window: its root (GA_ROOT, or the window
    // itself) and true. Otherwise neither output is written.
    virtual void resolveTarget(WindowId window, WindowId *outRoot, bool *outAccepted);

protected:
    // Null once the manager is gone: then no window matches.
    const QPointer<WindowManager> windowManager;
};

class ClientDockHandler : public DockHandler
{
    Q_OBJECT

public:
    // A client's window test of the window alone: false for a null window.
    // Reads only; any thread.
    using ProbeTest = bool (*)(tivra::platform::WindowId window);
    // A test that uses the manager's own state (the Jingdong answer cache).
    using WindowTest = bool (*)(WindowManager *manager, tivra::platform::WindowId window);

    QString displayName() const override { return m_displayName; }
    QString settingsKey() const override { return QStringLiteral("dock/apps/") + m_clientKey; }
    bool matchesWindow(WindowId window) const override;
    bool isEnabled() const override;

    QString clientKey() const { return m_clientKey; }
    ProbeTest probeTest() const { return m_probe; }

protected:
    // matchesWindow uses managerTest where given, else the probe test.
    ClientDockHandler(WindowManager *windowManager, QObject *parent, const char *clientKey, const char *displayName,
                      ProbeTest probe, WindowTest managerTest = nullptr);

private:
    const QString m_clientKey;
    const QString m_displayName;
    const ProbeTest m_probe;
    const WindowTest m_managerTest;
};

// The clients whose window test is one of the window manager's client tests.
class WhatsAppDesktopDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    WhatsAppDesktopDockHandler(WindowManager *windowManager, QObject *parent);
};

class WhatsAppWebDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    WhatsAppWebDockHandler(WindowManager *windowManager, QObject *parent);
};

class ChromeDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    ChromeDockHandler(WindowManager *windowManager, QObject *parent);
};

class TelegramDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    TelegramDockHandler(WindowManager *windowManager, QObject *parent);
};

class Alibaba1688DockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    Alibaba1688DockHandler(WindowManager *windowManager, QObject *parent);
};

class QianniuDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    QianniuDockHandler(WindowManager *windowManager, QObject *parent);
};

class AgisoPddDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    AgisoPddDockHandler(WindowManager *windowManager, QObject *parent);
};

class PinduoduoDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    PinduoduoDockHandler(WindowManager *windowManager, QObject *parent);
};

class JingdongDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    JingdongDockHandler(WindowManager *windowManager, QObject *parent);
};

class DingTalkDockHandler : public ClientDockHandler
{
    Q_OBJECT
public:
    DingTalkDockHandler(WindowManager *windowManager, QObject *parent);
};
