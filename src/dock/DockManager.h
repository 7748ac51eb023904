#pragma once

// Docking beside a chat window. While docking is on and a window of a
// supported, enabled chat client is in front, that window is the dock's
// target: the side host (the main window, this object's Qt parent) stands as
// a panel at the target's left or right edge with its height, and the
// search bar (a DockSearchBar this object owns) sits directly below it. The
// dock follows the target's moves, hides while the target is minimised or
// hidden or the user stays in an unrelated application, switches to another
// supported chat window in front and re-attaches after the target closes.
//
// Everything runs on the GUI thread except the short background probe that
// tests the foreground window while re-attaching; probe results carry the
// generation they were started with and are dropped when it moved on. The
// probe runs the clients' window tests of the window alone and holds no
// window manager; a result that arrives after the manager went away is
// dropped.
// Timers run on the platform clock; window events come through the
// platform's WinEvents.

#include "dock/DockGeometry.h"
#include "platform/Types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DockHandler;
class DockLibrary;
#include "dock/DockSearchBar.h"
class ScriptController;
class WindowManager;
class QThread;
class QWidget;

namespace tivra::platform {
class Timer;
}

class DockManager : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using WinRect = tivra::platform::WinRect;

    enum DockSide { Left = 0, Right = 1, Bottom = 2, Off = 3 };
    Q_ENUM(DockSide)

    DockManager(ScriptController *controller, QObject *parent);
    ~DockManager() override;

    void enable(DockSide side, int gap);
    void disable(bool emitDetached);
    void reloadSettings();
    bool hasEnabledHandler() const;

    WindowId targetWindow() const { return m_target; }
    DockSide side() const { return m_side; }
    bool isEnabled() const { return m_enabled; }
    // 0 none, 1 Active, 2 Away.
    int foregroundState() const { return m_foregroundState; }
    bool isDockShown() const { return m_dockShown; }
    DockSearchBar *searchBar() const { return m_searchBar; }
    const QList<DockHandler *> &handlers() const { return m_handlers; }
    // The newest re-attach probe's thread until it has finished and gone (tests wait on it).
    QThread *probeThread() const { return m_probeThread; }
    int sidePanelWidth() const { return m_sidePanelWidth; }

    bool attachToWindowWithHandler(WindowId window, DockHandler *handler, DockSide side, int gap);
    DockHandler *findHandlerForWindow(WindowId window, WindowId *target) const;

    void onMainWindowRestored();
    void refreshSearchBarFrequentPhrases();
    void requestAiRecommend();
    void activateSearchBar();

    // Placement.
    void setHostMoveSizeActive(bool active) { m_hostMoveSizeActive = active; }
    bool isHostMoveSizeActive() const { return m_hostMoveSizeActive; }
    void setSidePanelWidth(int logical);
    void realignSideDockHostForTrayRestore();

    // Re-attachment.
    void validateTarget();

    // Where the search bar reads the library from (passed on to the bar);
    // the controller's library unless replaced.
    void setLibrary(DockLibrary *library);

    // The main window's remembered normal frame geometry, used to put it back
    // when docking ends (the main window keeps it while nothing is docked).
    void setRememberedGeometryProvider(std::function<std::optional<QRect>()> provider)
    {
        m_rememberedGeometry = std::move(provider);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void attached(quintptr hwnd);
    void detached();
    void sideChanged(DockManager::DockSide side);

private slots:
    void onMoveFollowTick();
    void onForegroundLossDebounced();
    void onTargetVisibilityRetry();
    void onReattachTimeout();
    void onHookHealthCheck();
    void handleForegroundChanged(WindowId foreground);

private:
    // A client's window test of the window alone (ClientDockHandler::ProbeTest).
    using ProbeTest = bool (*)(WindowId window);
    struct ProbeCandidate
    {
        ProbeTest test = nullptr;
        int index = -1;
    };

    QWidget *host() const;
    WindowId hostWindow() const;
    WindowId rootOf(WindowId window) const;
    bool sameRoot(WindowId a, WindowId b) const;
    bool visualRect(WindowId window, WinRect *out) const;
    bool isValid(WindowId window) const;
    bool isShown(WindowId window) const;  // valid, visible and not minimised
    void showWindowWithoutAnimation(WindowId window, int command);
    bool isShellWindow(WindowId window) const;
    bool isTopmostOverlay(WindowId window) const;
    bool isLossDebounceClass(WindowId window) const;
    bool isRelatedToDock(WindowId window) const;

    void initializeHandlers();
    DockHandler *handlerByKey(const QString &settingsKey) const;
    void refreshSettingCopies();
    void setTarget(WindowId window);
    void clearTarget();
    void ensureSearchBar();
    void destroySearchBar();
    void showDockWindows();
    void hideDockWindows(bool minimizeHost);
    void minimizeMainWithTarget();
    void restoreMainWindow(bool activateTarget);
    void restoreMainGeometry();
    void onTargetActivated();
    // The search bar shown for a dock hotkey; false when the hotkey does nothing.
    bool showSearchBarForHotkey();
    void onTargetRefocused();

    // Placement.
    int mainWindowScale() const;
    int sidePanelPhysicalWidth() const;
    int searchBarPhysicalHeight() const;
    int gapPhysical() const;
    int currentMaxSidePanelWidth() const;
    void applySidePanelWidth(int logical);
    void saveSidePanelWidth();
    void setSearchBarHeight(int logical);
    void clearPlacementCache() { m_lastPlacedRect = WinRect{}; }
    void repositionDock();
    // One placement against the target's visual rectangle as read now;
    // false when nothing was placed (no target, hidden, or nothing changed).
    bool placeDock(WinRect *placedAgainst);
    // The search bar has stood off where the dock placed it for a moment:
    // something else moved or resized it. True at most a few times per
    // placement; while it waits to see whether the offset stays, it keeps
    // the follow ticks running.
    bool searchBarMovedOff();
    // The bar was seen at bar (before at before): notes which of its left,
    // top and width the window system has shown to report, by standing at
    // its place or by changing.
    void noteSearchBarAt(const WinRect &bar, const WinRect &before);
    // Keeps the follow ticks running for a while from now.
    void followTarget();
    void forceReposition();
    void placeSearchBar(int x, int y, int width, int height, int dpi);
    void syncHostWidgetGeometry(const WinRect &placed);
    QVector<dockgeom::Segment> collectObstacles(const WinRect &band) const;
    bool isDockZOrderIntact() const;
    void repairZOrder();
    void onTargetLocationChange(WindowId window, qint32 idObject, qint32 idChild);

    // Re-attachment.
    void scheduleReattach(int delayMs);
    void cancelReattach();
    void attachToLastChatWindowAsync(DockSide side, int gap);
    void probeResult(WindowId foreground, int index, DockSide side, int gap, int generation);
    void onTargetDestroyed(WindowId destroyed);

    // Window events.
    bool installForegroundHook();
    void uninstallForegroundHook();
    bool installTargetHooks();
    void uninstallTargetHooks();
    void updateHealthTimer();
    void onForegroundEvent(quint32 event, WindowId window);
    void onTargetEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild);
    void onTargetWinEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild);
    bool tryAttachNow(WindowId window);
    void startForegroundLossDebounce();
    void startVisibilityRetryFor(WindowId window, int delayMs);
    void kickVisibilityRetry(int delayMs);
    bool tryAttachVisibilityCandidate();
    void retargetToForegroundClient();
    void restoreIfForegroundReturned();
    void takeOrSwitchTarget(WindowId target, bool switching);

    QPointer<ScriptController> m_controller;
    QPointer<DockSearchBar> m_searchBar;
    QPointer<DockLibrary> m_library;
    WindowId m_searchBarWindow = 0;
    bool m_dockShown = false;
    bool m_enabled = false;
    bool m_destroying = false;
    QPointer<WindowManager> m_windowManager;
    QList<DockHandler *> m_handlers;
    QList<ProbeTest> m_probeTests;  // by handler index
    QPointer<QThread> m_probeThread;
    WindowId m_target = 0;

    WinRect m_lastPlacedRect;
    WinRect m_lastLoggedRect;
    bool m_hasLoggedRect = false;
    int m_lastPlacedSide = Off;
    int m_lastPlacedGap = -1;
    qint64 m_followDeadline = 0;
    qint64 m_watchDeadline = 0;  // after following: looked at less often until then
    // Where the search bar was last placed (physical), where it was last
    // seen, which of its left, top and width are compared with their place,
    // since when it has stood off it, and how often it was put back.
    WinRect m_placedBarRect;
    std::optional<WinRect> m_barSeen;
    std::array<bool, 3> m_barWatched{};
    int m_placedBarLogicalWidth = 0;
    qint64 m_barOffSince = 0;
    int m_barCorrections = 0;

    DockSide m_side = Off;
    int m_sidePanelWidth = 400;
    int m_searchBarHeight = 48;
    int m_gap = 0;

    tivra::platform::Timer *m_followTimer = nullptr;
    tivra::platform::Timer *m_lossTimer = nullptr;
    tivra::platform::Timer *m_visibilityTimer = nullptr;
    tivra::platform::Timer *m_reattachTimer = nullptr;
    tivra::platform::Timer *m_healthTimer = nullptr;

    bool m_lossPending = false;
    int m_foregroundState = 0;
    bool m_searchBarEnabled = true;
    bool m_followTargetVisibility = false;
    qint64 m_reattachDeadline = 0;
    int m_reattachInterval = 100;
    WindowId m_visibilityCandidate = 0;
    int m_candidateAttempts = 0;
    int m_hiddenTargetAttempts = 0;
    bool m_hostMoveSizeActive = false;
    bool m_hostMovedByDock = false;
    // The host's geometry was last set through Qt (restoreMainGeometry), not
    // by the dock's placement; see syncHostWidgetGeometry().
    bool m_hostGeometryRequested = false;
    bool m_hostMinimizedByDock = false;
    bool m_userRestoredHost = false;
    Qt::WindowStates m_savedHostState;

    quintptr m_foregroundHook = 0;
    quintptr m_targetHooks[3] = {0, 0, 0};
    tivra::platform::ThreadId m_targetHookThread = 0;

    std::shared_ptr<std::atomic<int>> m_generation;
    std::function<std::optional<QRect>()> m_rememberedGeometry;
};
