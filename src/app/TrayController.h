#pragma once

#include "platform/Types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
#include <QMenu>
class QPushButton;
class QWidget;
class WindowManager;

// What the tray needs of an update check: a check the user asked for and its
// three outcomes. The update service of the program provides one and installs
// it with TrayController::setUpdateCheck; without one the tray offers no
// update check.
class TrayUpdateCheck : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // recordCheckTime: whether a successful reply counts as the daily check
    // (the tray passes false).
    virtual void checkForUpdates(bool recordCheckTime) = 0;

signals:
    // A newer version exists; the update service tells the user itself.
    void updateAvailable();
    void noUpdate();
    // The check could not be made: no answer, or an answer that says nothing.
    void checkFailed(const QString &error);
};

// The notification-area icon of a main window: its menu (show, hide, check
// for updates, quit), its clicks, its balloon messages and the update check
// the user asks for from it. The window's own visibility operations (show,
// hide, quit) come in as hooks (the chrome's), and after a show the window is
// brought to the foreground here.
//
// Whether the desktop has a tray is asked through an injectable check (the
// system's answer by default), so the menu and activation logic run without a
// tray host. No icon exists in dock mode (application property "dockMode").
// A window hidden without a tray could not be brought back, so while the
// desktop has no tray a close of the watched window ends the program instead
// of hiding it (watchCloseRequests).
//
// GUI thread only.
class TrayController : public QObject
{
    Q_OBJECT

public:
    struct WindowHooks
    {
        std::function<void()> showWindow;  // show, restore, raise, activate
        std::function<void()> hideWindow;
        std::function<void()> quitApp;     // sets "forceQuit", hides the window, ends the event loop
        std::function<bool()> isSideDockAttached;
        // The window manager that brings the window to the foreground after
        // the event loop's next turn; null: one direct attempt here.
        std::function<WindowManager *()> windowManager;
        std::function<void()> refreshContent;        // the window's refreshUI
        std::function<void()> dropCachesAndRefresh;  // caches dropped, then a full refresh
        std::function<void()> showSignIn;            // the sign-in panel, focus requested
    };

    // Process-wide seams: whether the desktop has a tray and whether it shows
    // balloon messages (the system's answers when not set).
    using Check = std::function<bool()>;
    static void setAvailabilityCheck(Check check);
    static void setMessageSupportCheck(Check check);
    static bool isTrayAvailable();
    static bool trayShowsMessages();

    // The update check the tray's menu uses (not owned; null: none).
    static void setUpdateCheck(TrayUpdateCheck *check);
    static TrayUpdateCheck *updateCheck();

    explicit TrayController(QWidget *window, QObject *parent = nullptr);
    ~TrayController() override;

    void setWindowHooks(WindowHooks hooks);

    // (Re)builds the tray icon and its menu; removes it in dock mode; does
    // nothing when the desktop has no tray.
    void setupTrayIcon();

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *trayMenu() const { return m_trayMenu; }
    QAction *showAction() const { return m_showAction; }
    QAction *hideAction() const { return m_hideAction; }
    QAction *checkUpdateAction() const { return m_checkUpdateAction; }
    QAction *quitAction() const { return m_quitAction; }
    bool isUpdateCheckPending() const { return m_pendingUpdateCheck != nullptr; }

    // From now on a close of the window while the desktop has no tray
    // sets "forceQuit" before the window's own close handling runs, so the
    // close ends the program instead of hiding the window for good.
    void watchCloseRequests();
    // Whether a close may hide the window: a tray exists to bring it back.
    static bool canHideToTray();

    // Brings the shown window to the foreground (through the window manager
    // when there is one); nothing for a window without a native handle.
    void bringWindowToForeground();

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showWindow();
    void hideWindow();
    void quitApp();
    void refreshWindow();
    void forceRefreshFromHidden();
    void showTrayMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                         int durationMs);
    void openLogin();
    void checkForUpdatesFromTray();

signals:
    // A balloon message went to the tray icon.
    void trayMessageShown(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                          int durationMs);

private:
    void removeTray();
    void endPendingUpdateCheck();

    QPointer<QWidget> m_window;
    WindowHooks m_hooks;
    QPointer<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_trayMenu;
    QAction *m_showAction = nullptr;
    QAction *m_hideAction = nullptr;
    QAction *m_updateSeparator = nullptr;
    QAction *m_checkUpdateAction = nullptr;
    QAction *m_quitAction = nullptr;
    bool m_trayActivationInProgress = false;
    bool m_refreshing = false;
    // The update check this tray waits for, with its three connections.
    QPointer<TrayUpdateCheck> m_pendingUpdateCheck;
    QList<QMetaObject::Connection> m_updateConnections;
};
