// The main window's placement switches and window events on the fake
// desktop: docking with its refusals, deferred enable and saved state, the
// top-edge hide switch, the restore after sign-in, the pin, the tool-row
// toggles with the sidebar's widening, the native messages (session end,
// single-instance activation) and the close to the tray.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "app/FileBrowserSettings.h"
#include "app/MainWindow.h"
#include "app/TrayController.h"
#include "app/UIManager.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/ServerConfig.h"
#include "dock/DockManager.h"
#include "dock/EdgeAutoHideManager.h"
#include "dock/InputHookThread.h"
#include "platform/Win32Constants.h"
#include "storage/DatabaseManager.h"
#include "ui/panels/InternalSidebar.h"
#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
namespace desk = tivra::testing::desk;
namespace w32 = tivra::platform::w32;

namespace {

struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<MainWindow> window;
    QPushButton *dock = nullptr;
    QPushButton *edge = nullptr;

    explicit Desk(bool workspace = true)
    {
        window = std::make_unique<MainWindow>(DatabaseManager::instance());
        if (workspace)
            window->ensureWorkspaceManagers();
        window->buildStatusBarTools();
        dock = window->findChild<QPushButton *>(QStringLiteral("dockButton"));
        edge = window->findChild<QPushButton *>(QStringLiteral("topEdgeHideButton"));
    }
    ~Desk()
    {
        window.reset();
        InputHookThread::destroyInstance();
    }
};

void dockSettings(const QString &side, bool searchBar, bool qqEnabled)
{
    AppSettings &s = AppSettings::instance();
    s.setDockSide(side);
    s.setDockSearchbarEnabled(searchBar);
    for (const QString &key : AppSettings::dockAppKeys())
        s.setDockAppEnabled(key, false);
    s.setDockAppEnabled(QStringLiteral("qq"), qqEnabled);
}

} // namespace

class TestMainWindowDock : public QObject
{
    Q_OBJECT

    QStringList m_boxes;
    bool m_answerGoToSettings = false;
    bool m_trayAvailable = true;

private slots:
    void initTestCase()
    {
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
        ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        MainWindow::setNoticeHandler([](const QString &, const QString &) {});
        TrayController::setAvailabilityCheck([this] { return m_trayAvailable; });
        TrayController::setMessageSupportCheck([] { return true; });
        qApp->setQuitOnLastWindowClosed(false);
        MainWindow::setChoiceHandler([this](const QString &title, const QString &text) {
            m_boxes << title + QLatin1Char('|') + text;
            return m_answerGoToSettings;
        });
    }

    void init()
    {
        m_boxes.clear();
        m_answerGoToSettings = false;
        m_trayAvailable = true;
        AppSettings::instance().setDockLastActive(false);
        AppSettings::instance().setTopEdgeAutoHideLastActive(false);
        dockSettings(QStringLiteral("right"), true, true);
        qApp->setProperty("forceQuit", false);
    }

    // Nothing to dock, or no chat client enabled: the switch turns itself
    // off, saves off and offers the dock settings page.
    void refusals_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<bool>("searchBar");
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("goToSettings");
        QTest::addColumn<QString>("text");
        QTest::newRow("no side and no search bar")
            << QStringLiteral("off") << false << true << true
            << QStringLiteral("当前侧边吸附和底部搜索栏均处于“关闭”状态，请先在设置中开启其中一个再使用吸附功能。");
        QTest::newRow("an unknown side counts as none")
            << QStringLiteral("Right") << false << true << false
            << QStringLiteral("当前侧边吸附和底部搜索栏均处于“关闭”状态，请先在设置中开启其中一个再使用吸附功能。");
        QTest::newRow("no chat client enabled")
            << QStringLiteral("right") << true << false << false
            << QStringLiteral("请先在吸附设置中勾选支持的应用（如 QQ、微信等），才能开启吸附。");
    }

    void refusals()
    {
        QFETCH(QString, side);
        QFETCH(bool, searchBar);
        QFETCH(bool, client);
        QFETCH(bool, goToSettings);
        QFETCH(QString, text);
        dockSettings(side, searchBar, client);
        m_answerGoToSettings = goToSettings;
        Desk d;
        QSignalSpy pages(d.window->uiManager(), &UIManager::settingsWindowRequested);
        d.dock->setChecked(true);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("吸附|") + text});
        QVERIFY(!d.dock->isChecked());
        QVERIFY(!d.window->isDockActive());
        QVERIFY(!AppSettings::instance().dockLastActive());
        QVERIFY(d.edge->isEnabled());
        QCOMPARE(pages.size(), goToSettings ? 1 : 0);
        if (goToSettings)
            QCOMPARE(pages.first().first().toInt(), 4);
        QCoreApplication::processEvents();
        QVERIFY(!d.window->dockManager()->isEnabled());
    }

    // Switching on and off again before the event loop runs never enables
    // the dock: the deferred enable sees a newer generation.
    void switchOnAndOffInOneTurnNeverEnables()
    {
        Desk d;
        QSignalSpy states(d.window.get(), &MainWindow::dockActiveStateChanged);
        d.dock->setChecked(true);
        QVERIFY(AppSettings::instance().dockLastActive());
        QVERIFY(!d.edge->isEnabled());
        QCOMPARE(d.edge->toolTip(), QStringLiteral("吸附状态下不可使用贴顶隐藏"));
        d.dock->setChecked(false);
        QCoreApplication::processEvents();
        QVERIFY(!d.window->dockManager()->isEnabled());
        QVERIFY(!AppSettings::instance().dockLastActive());
        QCOMPARE(states.size(), 2);
        QVERIFY(d.edge->isEnabled());

        // Left alone, the deferred enable does its work.
        d.dock->setChecked(true);
        QTRY_VERIFY(d.window->dockManager()->isEnabled());
        QCOMPARE(d.window->dockManager()->side(), DockManager::Right);
        d.dock->setChecked(false);
        QVERIFY(!d.window->dockManager()->isEnabled());
    }

    // Docking switches top-edge hide off and saves that; a top-edge switch
    // while docked is refused without saving.
    void dockAndTopEdgeExcludeEachOther()
    {
        Desk d;
        d.window->show();
        d.edge->setChecked(true);
        QVERIFY(d.window->isTopEdgeAutoHideActive());
        QVERIFY(AppSettings::instance().topEdgeAutoHideLastActive());
        QVERIFY(d.window->edgeAutoHideManager()->isEnabled());

        d.dock->setChecked(true);
        QVERIFY(!d.edge->isChecked());
        QVERIFY(!d.window->isTopEdgeAutoHideActive());
        QVERIFY(!AppSettings::instance().topEdgeAutoHideLastActive());
        QVERIFY(!d.window->edgeAutoHideManager()->isEnabled());

        // The disabled button cannot be clicked; a programmatic check is
        // still refused and nothing is saved.
        d.edge->setEnabled(true);
        d.edge->setChecked(true);
        QVERIFY(!d.edge->isChecked());
        QVERIFY(!d.window->isTopEdgeAutoHideActive());
        QVERIFY(!AppSettings::instance().topEdgeAutoHideLastActive());
        QVERIFY(!d.edge->isEnabled());
        d.dock->setChecked(false);
    }

    void restoreAfterSignIn_data()
    {
        QTest::addColumn<bool>("dockSaved");
        QTest::addColumn<bool>("edgeSaved");
        QTest::newRow("both saved on: docking wins") << true << true;
        QTest::newRow("top edge only") << false << true;
        QTest::newRow("dock only") << true << false;
    }

    void restoreAfterSignIn()
    {
        QFETCH(bool, dockSaved);
        QFETCH(bool, edgeSaved);
        AppSettings::instance().setDockLastActive(dockSaved);
        AppSettings::instance().setTopEdgeAutoHideLastActive(edgeSaved);
        Desk d;
        d.window->show();
        d.window->restoreDockingButtons();
        QCOMPARE(d.dock->isChecked(), dockSaved);
        QCOMPARE(d.window->isDockActive(), dockSaved);
        QCOMPARE(d.edge->isChecked(), !dockSaved && edgeSaved);
        d.dock->setChecked(false);
        d.edge->setChecked(false);
    }

    // A detachment switches docking off only when nothing is left to dock
    // ("off" compared exactly) or no chat client is enabled.
    void detachmentKeepsOrEndsTheSwitch()
    {
        Desk d;
        d.dock->setChecked(true);
        QVERIFY(d.window->isDockActive());
        dockSettings(QStringLiteral("somewhere"), false, true);
        d.window->onDockDetached();
        QVERIFY(d.window->isDockActive());
        QVERIFY(d.dock->isChecked());

        dockSettings(QStringLiteral("off"), false, true);
        d.window->onDockDetached();
        QVERIFY(!d.window->isDockActive());
        QVERIFY(!d.dock->isChecked());
        QVERIFY(!AppSettings::instance().dockLastActive());
    }

    // A language change retitles every main window and redraws the tool row.
    void languageChangeRetitlesEveryWindow()
    {
        Desk a;
        MainWindow b(DatabaseManager::instance());
        a.window->setWindowTitle(QStringLiteral("x"));
        b.setWindowTitle(QStringLiteral("y"));
        a.dock->setToolTip(QString());
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(qApp, &change);
        QTRY_COMPARE(a.window->windowTitle(), QStringLiteral("MiolanAI·客服聊天助手"));
        QTRY_COMPARE(b.windowTitle(), QStringLiteral("MiolanAI·客服聊天助手"));
        QCOMPARE(a.dock->toolTip(), QStringLiteral("开启吸附"));
    }

    // Two clicks leave the window unpinned; a jump of more than half the
    // size right after the switch is undone, a smaller one kept.
    void pinOnTop_data()
    {
        QTest::addColumn<int>("grownWidth");
        QTest::addColumn<int>("expectedWidth");
        QTest::newRow("1300 of 800 is undone") << 1300 << 800;
        QTest::newRow("1100 of 800 stays") << 1100 << 1100;
    }

    void pinOnTop()
    {
        QFETCH(int, grownWidth);
        QFETCH(int, expectedWidth);
        Desk d(false);
        d.window->resize(800, 600);
        d.window->show();
        auto *pin = d.window->findChild<QPushButton *>(QStringLiteral("pinButton"));
        pin->click();
        QVERIFY(d.window->isPinnedOnTop());
        QCOMPARE(pin->toolTip(), QStringLiteral("取消置顶"));
        QVERIFY(d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        d.window->resize(grownWidth, 600);
        if (grownWidth > 1.5 * 800)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^置顶操作导致尺寸异常，从")));
        d.fake.advance(50);
        QCOMPARE(d.window->width(), expectedWidth);

        pin->click();
        QVERIFY(!d.window->isPinnedOnTop());
        QCOMPARE(pin->toolTip(), QStringLiteral("开启置顶"));
        QVERIFY(!d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        // A change later than the check is not looked at.
        d.fake.advance(60);
        d.window->resize(1300, 600);
        d.fake.advance(60);
        QCOMPARE(d.window->width(), 1300);
    }

    // The pin outlives the sign-in overlay after an expiry or a kick (which
    // changes the window's flags) and any re-creation of the native window.
    void pinSurvivesWindowRecreation()
    {
        Desk d(false);
        d.window->show();
        auto *pin = d.window->findChild<QPushButton *>(QStringLiteral("pinButton"));
        pin->click();
        QVERIFY(d.window->isPinnedOnTop());
        QVERIFY(d.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const WId id = d.window->winId();
        d.window->showAuthPanel(true, false);
        // The overlay takes the maximize button away without a new native
        // window: whoever holds the window's id still holds a valid one.
        QCOMPARE(d.window->winId(), id);
        QVERIFY(!d.window->windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(d.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        d.window->hideAuthPanel();
        QCOMPARE(d.window->winId(), id);
        QVERIFY(d.window->windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(d.window->isVisible());

        // A window re-created from its flags (a docked instance becoming the
        // ordinary window) is top-most again.
        d.window->setWindowFlags(d.window->windowFlags());
        d.window->show();
        QVERIFY(d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

        pin->click();
        d.window->showAuthPanel(true, false);
        QVERIFY(!d.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!d.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        d.window->hideAuthPanel();
    }

    // The sidebar widens a narrow window by what the list needs and gives
    // the width back when it closes; a wide window keeps its width.
    void sidebarWidening_data()
    {
        QTest::addColumn<int>("startWidth");
        QTest::addColumn<bool>("widens");
        QTest::newRow("narrow window widens") << 450 << true;
        QTest::newRow("wide window keeps its width") << 800 << false;
    }

    void sidebarWidening()
    {
        QFETCH(int, startWidth);
        QFETCH(bool, widens);
        FileBrowserSettings::instance()->setEnabled(false);
        Desk d;
        d.window->resize(startWidth, 720);
        d.window->show();
        QVERIFY(!d.window->internalSidebar());
        d.window->toggleInternalSidebar();   // F4: built and opened at once
        InternalSidebar *sidebar = d.window->internalSidebar();
        QVERIFY(sidebar);
        QVERIFY(d.window->isInternalSidebarExpanded());
        QVERIFY(FileBrowserSettings::instance()->isEnabled());
        const int expected = widens ? sidebar->width() + 400 : startWidth;
        QCOMPARE(d.window->width(), expected);
        auto *button = d.window->findChild<QPushButton *>(QStringLiteral("sidebarButton"));
        QCOMPARE(button->toolTip(), QStringLiteral("关闭附件库 (F4)"));

        d.window->toggleInternalSidebar();
        QVERIFY(!d.window->isInternalSidebarExpanded());
        QVERIFY(!FileBrowserSettings::instance()->isEnabled());
        QCOMPARE(d.window->width(), startWidth);
        QCOMPARE(button->toolTip(), QStringLiteral("打开附件库 (F4)"));
        QCOMPARE(d.window->internalSidebar(), sidebar);   // built once
    }

    // Two clicks on the assistant button leave the mode; entering and
    // leaving through the slots do nothing when already there; F3 forgets
    // the saved category.
    void assistantMode()
    {
        Desk d;
        auto *assistant = d.window->findChild<QPushButton *>(QStringLiteral("assistantButton"));
        QVERIFY(d.window->uiManager()->hasAssistantView());
        QVERIFY(!assistant->isHidden());
        QCOMPARE(assistant->toolTip(), QStringLiteral("进入AI助手"));
        assistant->click();
        QVERIFY(d.window->isAssistantViewActive());
        QVERIFY(d.window->uiManager()->isAIAssistantViewActive());
        QCOMPARE(assistant->toolTip(), QStringLiteral("退出AI助手"));
        d.window->enterAiAssistantMode();
        QVERIFY(d.window->isAssistantViewActive());
        assistant->click();
        QVERIFY(!d.window->isAssistantViewActive());
        QVERIFY(!d.window->uiManager()->isAIAssistantViewActive());
        QCOMPARE(assistant->toolTip(), QStringLiteral("进入AI助手"));
        d.window->exitAiAssistantMode();
        QVERIFY(!d.window->isAssistantViewActive());

        d.window->showAIAssistant();
        d.window->focusSearchShortcut();
        QVERIFY(!d.window->isAssistantViewActive());
        QCOMPARE(d.window->categoryBeforeAssistant(), -1);
        QVERIFY(!d.window->uiManager()->isAIAssistantViewActive());
    }

    // The eye button flips the stored phrase-strip switch; the strip follows.
    void phraseStripButton()
    {
        AppSettings::instance().setMainFrequentPhrasesPanelEnabled(true);
        Desk d;
        auto *button = d.window->findChild<QPushButton *>(QStringLiteral("phrasePanelButton"));
        QCOMPARE(button->toolTip(), QStringLiteral("隐藏常用短语/剪贴板区"));
        button->click();
        QVERIFY(!AppSettings::instance().mainFrequentPhrasesPanelEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("显示常用短语/剪贴板区"));
        QVERIFY(d.window->uiManager()->getMainFrequentPhrasePanel()->isHidden());
        button->click();
        QVERIFY(AppSettings::instance().mainFrequentPhrasesPanelEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("隐藏常用短语/剪贴板区"));
    }

    // A settings change refreshes only the groups whose signature changed;
    // a general change reaches every main window.
    void settingsChangeClassification()
    {
        Desk d;
        MainWindow other(DatabaseManager::instance());
        other.ensureWorkspaceManagers();
        UIManager *ui = d.window->uiManager();
        QSignalSpy mine(ui, &UIManager::settingsApplied);
        QSignalSpy theirs(other.uiManager(), &UIManager::settingsApplied);
        AppSettings &s = AppSettings::instance();

        const QString dock = ui->dockConfigSignature();
        const QString hotkeys = ui->dockHotkeyConfigSignature();
        const QString general = ui->generalConfigSignature();
        s.setDockSide(QStringLiteral("left"));
        ui->onSettingsChanged();
        QVERIFY(ui->dockConfigSignature() != dock);
        QCOMPARE(ui->dockHotkeyConfigSignature(), hotkeys);
        QCOMPARE(ui->generalConfigSignature(), general);
        QCOMPARE(mine.size(), 0);

        // Every client with a dock switch counts, the last one too.
        const QString before = ui->dockConfigSignature();
        s.setDockAppEnabled(AppSettings::dockAppKeys().last(), !s.isDockAppEnabled(AppSettings::dockAppKeys().last()));
        ui->onSettingsChanged();
        QVERIFY(ui->dockConfigSignature() != before);

        s.setDockSearchbarEnabled(!s.dockSearchbarEnabled());
        ui->onSettingsChanged();
        QVERIFY(ui->dockHotkeyConfigSignature() != hotkeys);
        QCOMPARE(mine.size(), 0);

        s.setListFontSize(s.listFontSize() == 13 ? 14 : 13);
        ui->onSettingsChanged();
        QCOMPARE(mine.size(), 1);
        QCOMPARE(theirs.size(), 1);

        // Nothing changed: nothing runs.
        ui->onSettingsChanged();
        QCOMPARE(mine.size(), 1);
        QCOMPARE(theirs.size(), 1);
    }

    // After a session-end query a close request ends the program, its tray
    // icon hidden first; an end message that says "not ending" only clears
    // the query.
    void sessionEndMessages()
    {
        Desk d;
        d.window->show();
        d.window->setupTrayIcon();
        QSystemTrayIcon *icon = d.window->trayController()->trayIcon();
        QVERIFY(icon && icon->isVisible());
        WindowControl::NativeMessage m;
        qintptr result = -1;
        m.message = w32::WM_ENDSESSION;
        m.wParam = 0;
        QVERIFY(d.window->handleNativeMessage(m, &result));
        QCOMPARE(result, qintptr(0));
        m.message = w32::WM_CLOSE;
        QVERIFY(!d.window->handleNativeMessage(m, &result));   // the normal close path
        QVERIFY(!qApp->property("forceQuit").toBool());

        m.message = w32::WM_QUERYENDSESSION;
        QVERIFY(d.window->handleNativeMessage(m, &result));
        QCOMPARE(result, qintptr(1));
        m.message = w32::WM_CLOSE;
        QVERIFY(d.window->handleNativeMessage(m, &result));
        QVERIFY(qApp->property("forceQuit").toBool());
        QVERIFY(!d.window->isVisible());
        QVERIFY(!icon->isVisible());
        // A second request finds the program ending and says nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        m.message = w32::WM_ENDSESSION;
        m.wParam = 1;
        QVERIFY(d.window->handleNativeMessage(m, &result));
    }

    // A caption drag of the undocked window runs the top-edge check once,
    // after the move loop; while docked the drag is left to the system.
    void captionDragChecksTheTopEdgeAfterTheLoop()
    {
        Desk d;
        d.window->show();
        int managersDuringLoop = -1;
        d.fake.setDefWindowProc([&](const WindowControl::NativeMessage &m) -> qintptr {
            if (m.message != w32::WM_NCLBUTTONDOWN)
                return 0;
            WindowControl::NativeMessage step;
            step.message = w32::WM_ENTERSIZEMOVE;
            d.window->handleNativeMessage(step, nullptr);
            step.message = w32::WM_EXITSIZEMOVE;
            d.window->handleNativeMessage(step, nullptr);
            managersDuringLoop = d.window->edgeAutoHideManager() ? 1 : 0;
            return 7;
        });
        WindowControl::NativeMessage down;
        down.message = w32::WM_NCLBUTTONDOWN;
        down.wParam = w32::HTCAPTION;
        qintptr result = 0;
        QVERIFY(d.window->handleNativeMessage(down, &result));
        QCOMPARE(result, qintptr(7));
        QCOMPARE(managersDuringLoop, 0);
        QVERIFY(d.window->edgeAutoHideManager());

        d.dock->setChecked(true);
        QVERIFY(!d.window->handleNativeMessage(down, &result));
        d.dock->setChecked(false);
    }

    // The activation message of a second start brings the window back and
    // takes the foreground from the program that had it.
    void activationMessageRestores_data()
    {
        QTest::addColumn<bool>("workspace");
        QTest::newRow("before sign-in") << false;
        QTest::newRow("signed in") << true;
    }

    void activationMessageRestores()
    {
        QFETCH(bool, workspace);
        Desk d(workspace);
        d.window->showMinimized();
        const desk::ChatClient other = desk::addClient(d.fake, desk::Client::Notepad);
        d.fake.setForeground(other.window);
        WindowControl::NativeMessage m;
        m.message = current().system().registeredMessage(QStringLiteral("Tivra_ActivateInstance"));
        qintptr result = 0;
        QVERIFY(d.window->handleNativeMessage(m, &result));
        QCOMPARE(result, qintptr(1));
        QVERIFY(d.window->isVisible());
        QVERIFY(!d.window->isMinimized());
        d.fake.runUntilIdle(2000);
        QCOMPARE(d.fake.windows().foregroundWindow(), WindowId(d.window->winId()));
        d.window->hide();
        QCOMPARE(d.window->activateFromAnotherInstance(), qintptr(1));
        QVERIFY(d.window->isVisible());
    }

    // Closing hides the window to the tray while a user may be signed in;
    // without a tray, or on the sign-in screen with nobody signed in, it ends
    // the program (and leaves no icon behind).
    void closeHidesOrEnds_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray: hidden") << true;
        QTest::newRow("no tray: the program ends") << false;
    }

    void closeHidesOrEnds()
    {
        QFETCH(bool, tray);
        Desk d;
        d.window->show();
        d.window->setupTrayIcon();
        QPointer<QSystemTrayIcon> icon = d.window->trayController()->trayIcon();
        m_trayAvailable = tray;
        QCloseEvent close;
        QCoreApplication::sendEvent(d.window.get(), &close);
        QCOMPARE(close.isAccepted(), !tray);
        QVERIFY(!d.window->isVisible());
        QCOMPARE(qApp->property("forceQuit").toBool(), !tray);
        QVERIFY(icon);
        QCOMPARE(icon->isVisible(), tray);
        if (!tray)
            return;

        d.window->show();
        d.window->showAuthPanel(false, false);
        QCloseEvent endClose;
        QCoreApplication::sendEvent(d.window.get(), &endClose);
        QVERIFY(endClose.isAccepted());
        QVERIFY(qApp->property("forceQuit").toBool());
    }
};

TIVRA_TEST_MAIN(TestMainWindowDock)

#include "tst_mainwindow_dock.moc"
