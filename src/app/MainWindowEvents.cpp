// How the main window reacts to the events that reach it: closing to the
// tray, geometry tracking, state, activation and language changes, the
// native messages (single-instance activation, session end, the frame
// messages of docking and top-edge hide), the application-wide right-click
// diagnostics with the preview's context-menu forwarding, and the repair of
// a window that lies mostly off-screen.

#include "app/MainWindow.h"

#include "app/TrayController.h"
#include "app/UIManager.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/WindowPlacement.h"
#include "dock/DockManager.h"
#include "dock/EdgeAutoHideManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "ui/account/AuthPanel.h"
#include "core/LogSetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// Hit-test answers of the frame edges (WM_NCHITTEST).
constexpr qintptr kHitRight = 11, kHitTop = 12, kHitTopLeft = 13, kHitTopRight = 14, kHitBottom = 15,
                  kHitBottomLeft = 16, kHitBottomRight = 17;

// Set while the system asked whether the session may end.
bool g_sessionEnding = false;

// The registered activation message, looked up once per platform.
quint32 activationMessage()
{
    static QMutex mutex;
    static const void *platform = nullptr;
    static quint32 message = 0;
    QMutexLocker lock(&mutex);
    if (platform != &p::current()) {
        platform = &p::current();
        message = p::current().system().registeredMessage(QStringLiteral("Tivra_ActivateInstance"));
    }
    return message;
}

ScriptListItem *rowOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *row = qobject_cast<ScriptListItem *>(w))
            return row;
    }
    return nullptr;
}

bool isInside(QWidget *widget, QWidget *container)
{
    return container && widget && (widget == container || container->isAncestorOf(widget));
}


// Delivers a context-menu request to a row, as if made on it.
void forwardContextMenu(ScriptListItem *row, const QPoint &globalPos)
{
    qInfo().noquote() << "[CtxMenu] forward preview ContextMenu to scriptId=" << row->scriptId();
    QContextMenuEvent forwarded(QContextMenuEvent::Mouse, row->mapFromGlobal(globalPos), globalPos);
    QCoreApplication::sendEvent(row, &forwarded);
}

} // namespace

// ------------------------------------------------------------- closing --

void MainWindow::closeEvent(QCloseEvent *event)
{
    const CloudService *cloud = CloudService::instance();
    if (m_authOverlayActive && !(cloud && cloud->isLoggedIn())) {
        qApp->setProperty("forceQuit", true);
        if (m_scriptController)
            m_scriptController->removeTemporaryAiCategory();
        event->accept();
        return;
    }
    if (!qApp->property("forceQuit").toBool()) {
        if (TrayController::canHideToTray()) {
            if (m_uiManager)
                m_uiManager->hideWindow();
            else
                hide();
            event->ignore();
            return;
        }
        // Without a tray a hidden window could not be brought back: the close
        // ends the program the way its quit command does.
        qInfo().noquote() << "[Tray] 系统没有托盘，关闭窗口即退出程序";
        quitApplication();
    }
    if (m_scriptController)
        m_scriptController->removeTemporaryAiCategory();
    event->accept();
}

// ----------------------------------------------------- move, resize, show --

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    rememberNormalFrameGeometry();
    if (m_previewManager && m_previewManager->isOpen())
        m_previewManager->closeScriptPreview();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    rememberNormalFrameGeometry();
    relayoutAuthOverlay();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_captionColorApplied) {
        m_captionColorApplied = true;
        if (const p::WindowId handle = static_cast<p::WindowId>(internalWinId())) {
            // A light grey caption (COLORREF 0x00F0F0F0); where the system has
            // no caption colours the call fails and that is fine.
            constexpr int kCaptionColorAttribute = 35;
            p::current().control().setDwmAttribute(handle, kCaptionColorAttribute, 0x00F0F0F0);
        }
    }
    relayoutAuthOverlay();
    if (m_authOverlay && m_authOverlay->isVisible()) {
        m_authOverlay->raise();
        if (m_authPanel)
            m_authPanel->raise();
    }
    rememberNormalFrameGeometry();
}

// ---------------------------------------------------------- state changes --

void MainWindow::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if (change->oldState().testFlag(Qt::WindowMinimized) && !isMinimized() && m_dockManager)
            m_dockManager->onMainWindowRestored();
        if (isMinimized() && m_previewManager)
            m_previewManager->closeScriptPreview();
        // The sign-in screen has no maximised state; a window manager may
        // maximise it anyway (title double-click, keys) although the
        // maximise box is off there.
        if (m_authOverlayActive && isMaximized()) {
            QTimer::singleShot(0, this, [this] {
                if (m_authOverlayActive && isMaximized())
                    showNormal();
            });
        }
        break;
    }
    case QEvent::ActivationChange:
        if (!isActiveWindow()) {
            if (m_previewManager)
                m_previewManager->closeScriptPreview();
        } else if (m_hotkeyManager) {
            m_hotkeyManager->registerMissingFunctionHotkeys();
        }
        break;
    case QEvent::LanguageChange:
        retranslateUi();
        break;
    default:
        break;
    }
    QMainWindow::changeEvent(event);
}

// -------------------------------------------------------- native messages --

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (const auto decoded = p::current().control().decodeMessage(eventType, message)) {
        if (handleNativeMessage(*decoded, result))
            return true;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

bool MainWindow::handleNativeMessage(const p::WindowControl::NativeMessage &message, qintptr *result)
{
    const auto answer = [result](qintptr value) {
        if (result)
            *result = value;
        return true;
    };

    switch (message.message) {
    case w32::WM_QUERYENDSESSION:
        g_sessionEnding = true;
        return answer(1);
    case w32::WM_ENDSESSION:
        g_sessionEnding = false;
        if (message.wParam != 0)
            handleSystemQuitRequest();
        return answer(0);
    case w32::WM_CLOSE:
        if (!g_sessionEnding)
            return false;
        handleSystemQuitRequest();
        return answer(0);
    case w32::WM_NCHITTEST: {
        if (!result || !isSideDockAttached())
            return false;
        qintptr hit = p::current().control().defWindowProc(message);
        if (m_dockManager->side() == DockManager::Right) {
            if (hit == w32::HTLEFT)
                hit = w32::HTCLIENT;
            else if (hit == kHitTopLeft)
                hit = kHitTop;
            else if (hit == kHitBottomLeft)
                hit = kHitBottom;
        } else {
            if (hit == kHitRight)
                hit = w32::HTCLIENT;
            else if (hit == kHitTopRight)
                hit = kHitTop;
            else if (hit == kHitBottomRight)
                hit = kHitBottom;
        }
        return answer(hit);
    }
    case w32::WM_NCLBUTTONDOWN: {
        if (message.wParam != quintptr(w32::HTCAPTION) || isMaximized() || m_dockActive || isSideDockAttached())
            return false;
        m_inCaptionDrag = true;
        m_edgeCheckPending = false;
        setMaximizeBoxSuppressed(false);
        const qintptr loopResult = p::current().control().defWindowProc(message);   // the modal move loop
        m_inCaptionDrag = false;
        setMaximizeBoxSuppressed(true);
        if (m_edgeCheckPending) {
            m_edgeCheckPending = false;
            handleTopEdgeWindowMoved(nativeFrameGeometry());
        }
        return answer(loopResult);
    }
    case w32::WM_ENTERSIZEMOVE:
        m_inSizeMove = true;
        if (m_dockManager)
            m_dockManager->setHostMoveSizeActive(true);
        if (!m_dockActive && !isSideDockAttached())
            setMaximizeBoxSuppressed(false);
        return false;
    case w32::WM_EXITSIZEMOVE:
        m_inSizeMove = false;
        if (m_dockManager)
            m_dockManager->setHostMoveSizeActive(false);
        if (isSideDockAttached())
            m_dockManager->setSidePanelWidth(nativeFrameGeometry().width());
        setMaximizeBoxSuppressed(true);
        if (!m_dockActive && !isSideDockAttached()) {
            if (m_inCaptionDrag)
                m_edgeCheckPending = true;
            else
                handleTopEdgeWindowMoved(nativeFrameGeometry());
        }
        return false;
    default:
        break;
    }

    if (message.message != 0 && message.message == activationMessage())
        return answer(activateFromAnotherInstance());
    return false;
}

qintptr MainWindow::activateFromAnotherInstance()
{
    qInfo().noquote() << "MainWindow: 收到单例激活消息，恢复窗口";
    showInForeground();
    QCoreApplication::processEvents();
    return 1;
}

void MainWindow::handleSystemQuitRequest()
{
    if (qApp->property("forceQuit").toBool())
        return;
    qInfo().noquote() << "MainWindow: 收到系统/安装程序退出请求，正在退出MiolanAI";
    quitApplication();
}

// ------------------------------------------------------ application filter --

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The panel is recognised by its type first: one under destruction is
    // no AuthPanel any more and is never cast to one.
    if (type == QEvent::Resize && qobject_cast<AuthPanel *>(watched) && watched == m_authPanel.data()) {
        // The panel changes its height between the compact status view and
        // the form (a stored session that fails later brings the form back):
        // it is centred again each time.
        relayoutAuthOverlay();
        return QMainWindow::eventFilter(watched, event);
    }
    if ((type != QEvent::MouseButtonPress && type != QEvent::ContextMenu) || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
        return QMainWindow::eventFilter(watched, event);

    auto *widget = static_cast<QWidget *>(watched);
    ScriptListItem *row = rowOf(widget);
    QWidget *popup = m_previewManager ? m_previewManager->popup() : nullptr;
    const bool previewVisible = popup && popup->isVisible();
    const bool hitPreview = previewVisible && isInside(widget, popup);
    if (!row && !previewVisible)
        return QMainWindow::eventFilter(watched, event);

    if (type == QEvent::ContextMenu) {
        const QPoint globalPos = static_cast<QContextMenuEvent *>(event)->globalPos();
        qInfo() << "[CtxMenu] MainWindow ContextMenu"
                << "class=" << widget->metaObject()->className() << "globalPos=" << globalPos
                << "previewVisible=" << boolText(previewVisible) << "hitPreview=" << boolText(hitPreview)
                << "itemId=" << (row ? row->scriptId() : -1);
        if (!row && hitPreview) {
            if (ScriptListItem *previewRow = m_previewManager->previewItem()) {
                forwardContextMenu(previewRow, globalPos);
                return true;
            }
            // A search result's preview has no row: the result list's menu
            // for that script opens instead.
            if (m_scriptManager
                && m_scriptManager->showSearchContextMenuForScriptId(m_previewManager->previewScriptId(), globalPos))
                return true;
            QWidget *under = QApplication::widgetAt(globalPos);
            if (under && !isInside(under, popup)) {
                if (ScriptListItem *underRow = rowOf(under)) {
                    forwardContextMenu(underRow, globalPos);
                    return true;
                }
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }

    const auto *press = static_cast<QMouseEvent *>(event);
    const ScriptListItem *cached = m_previewManager ? m_previewManager->previewItem() : nullptr;
    qInfo() << "[CtxMenu] MainWindow MouseButtonPress"
            << "class=" << widget->metaObject()->className() << "globalPos=" << press->globalPosition().toPoint()
            << "previewVisible=" << boolText(previewVisible) << "hitPreview=" << boolText(hitPreview)
            << "itemId=" << (row ? row->scriptId() : -1) << "cachedPreviewItemId=" << (cached ? cached->scriptId() : -1);
    return QMainWindow::eventFilter(watched, event);
}

// -------------------------------------------------------- off-screen repair --

void MainWindow::ensureFrameGeometryOnVisibleScreen()
{
    if (m_edgeAutoHideManager && m_edgeAutoHideManager->isEnabled() && m_edgeAutoHideManager->isHidden())
        return;
    if (isMaximized() || isMinimized())
        return;
    if (m_dockManager && m_dockManager->targetWindow() != 0)
        return;
    const QRect frame = frameGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (QScreen *screen : screens)
        areas << screen->availableGeometry();
    const int primary = screens.indexOf(QGuiApplication::primaryScreen());
    // The frame's size stands for the window everywhere here, so that a
    // window brought back keeps its size with its decoration.
    const OffscreenRepair repair = repairOffscreenFrame(frame, frame.size(), areas, primary);
    if (!repair.move)
        return;
    qInfo() << "[MainWindow] ensureFrameGeometryOnVisibleScreen - 窗口大部分在屏外，重新定位"
            << "from=" << frame << "to=" << repair.target << "screen=" << screens.at(repair.screen)->name();
    setGeometry(clientRectForFrame(repair.target, frame, geometry()));
    rememberNormalFrameGeometry();
}

void MainWindow::prepareForTrayRestore()
{
    if (AppSettings::instance().dockLastActive() || (m_dockButton && m_dockButton->isChecked()))
        ensureDockManager();
    if (!m_dockManager) {
        ensureFrameGeometryOnVisibleScreen();
        return;
    }
    m_dockManager->onMainWindowRestored();
    if (isSideDockAttached())
        m_dockManager->realignSideDockHostForTrayRestore();
    else
        ensureFrameGeometryOnVisibleScreen();
}
