// The main window without a signed-in user (offscreen): the shell, the
// sign-in overlay, the once-only builders, and what a sign-out or an expired
// session leaves behind. Auto-reply of a session on the fake desktop: the
// status-bar switch, the status line, the pause while the settings window is
// open, and its end with the session.

#include "app/AutoReplyStatusLine.h"
#include "app/AutoReplySwitch.h"
#include "app/MainWindow.h"
#include "app/widgets/ElidingLabel.h"
#include "autoreply/AutoReplyClients.h"
#include "autoreply/WeChatAutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/ShellHookFlashBridge.h"
#include "core/CustomMessageBox.h"
#include "dock/InputHookThread.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "support/FakeDesktopFixtures.h"
#include "ui/settings/AutoReplySettingsPage.h"
#include "ui/settings/SettingsDialog.h"
#include "core/Translations.h"
#include "support/TestPaths.h"
#include "app/MainWindowOverlayController.h"
#include "app/TrayController.h"
#include "app/UIManager.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/StartupFlowInterfaces.h"
#include "core/ServerConfig.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"
#include "ui/account/AuthPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QToolBar>
#include <QTranslator>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using tivra::platform::testing::FakePlatform;
using tivra::platform::ScopedPlatform;
namespace desk = tivra::testing::desk;

const QString kPdd = QStringLiteral("pinduoduo");
const QStringList kInputOps{QStringLiteral("SendInput"), QStringLiteral("SetCursorPos"),
                            QStringLiteral("PostMessage")};

// A window with its workspace, status-bar tools and session services on the
// fake desktop; the auto-reply settings start empty. The library of the
// manager holds category 7 only.
struct SessionDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<MainWindow> window;

    SessionDesk()
    {
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                      QStringLiteral("settings"));
        ini.remove(QStringLiteral("autoReply"));
        ini.sync();
        fake.advance(60000);  // the user has been away for a minute
        window = std::make_unique<MainWindow>(DatabaseManager::instance());
        window->ensureWorkspaceManagers();
        window->buildStatusBarTools();
        window->createSessionServices();
        useLibrary(manager());
    }
    ~SessionDesk()
    {
        window.reset();
        InputHookThread::destroyInstance();
    }

    static void useLibrary(AutoReplyManager *manager)
    {
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [](int) { return QList<Script>(); };
        source.categoryExists = [](int id) { return id == 7; };
        manager->setScriptSource(source);
    }
    AutoReplyManager *manager() const { return window->autoReplyManager(); }
    // Pinduoduo ticked (its step does nothing) and the window shown at its
    // default size.
    bool showWithPinduoduo()
    {
        AutoReplyManager *m = manager();
        m->setPlatformReplyMode(kPdd, 0);
        m->setPlatformCategoryId(kPdd, 7);
        m->setPlatformEnabled(kPdd, true);
        m->setPlatformStep(kPdd, [] {});
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    AutoReplySwitch *toggle() const { return window->uiManager()->autoReplySwitch(); }
    QPushButton *button() const { return window->findChild<QPushButton *>(QStringLiteral("autoReplyButton")); }
    QLabel *statusLabel() const
    {
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("检测一次新消息")))
                return label;
        }
        return nullptr;
    }
    // Pinduoduo on, random replies from category 7; with a client step that
    // types one key on every visit (a stand-in for a real client).
    void configure(AutoReplyManager *m)
    {
        m->setPlatformReplyMode(kPdd, 0);
        m->setPlatformCategoryId(kPdd, 7);
        m->setPlatformEnabled(kPdd, true);
        FakePlatform *f = &fake;
        m->setPlatformStep(kPdd, [f] { f->input().sendInput(desk::keyTap('A')); });
    }
    int inputsAfter(qint64 ms) const { return fake.journalSlice(kInputOps, ms).size(); }
};

// Closes the prompt a test does not answer itself.
void rejectModalBoxesSoon()
{
    QTimer::singleShot(0, qApp, [] {
        if (auto *box = qobject_cast<CustomMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    QStringList m_notices;
    // The window whose sign-in screen is looked at when a notice comes up.
    MainWindow *m_noticeWindow = nullptr;
    QList<bool> m_overlayAtNotice;

    static std::unique_ptr<MainWindow> newWindow()
    {
        return std::make_unique<MainWindow>(DatabaseManager::instance());
    }

private slots:
    void initTestCase()
    {
        // Nothing here may reach a real server: the cloud points at a closed port.
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
        ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(CloudService::instance());
        qRegisterMetaType<AuthPanel *>();
        MainWindow::setNoticeHandler(
            [this](const QString &title, const QString &text) {
                m_notices << title + QLatin1Char('|') + text;
                if (m_noticeWindow)
                    m_overlayAtNotice << m_noticeWindow->isAuthOverlayVisible();
            });
        TrayController::setAvailabilityCheck([] { return true; });
        TrayController::setMessageSupportCheck([] { return true; });
    }

    void init() { m_notices.clear(); }

    void shellBeforeSignIn()
    {
        auto window = newWindow();
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("MiolanAI·客服聊天助手"));
        QCOMPARE(window->minimumSize(), QSize(320, 480));
        QCOMPARE(window->size(), QSize(400, 720));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("mainCentralWidget"));
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("shellSurface")));
        QVERIFY(!window->uiManager());
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("dockButton")));

        QCOMPARE(window->currentCategoryId(), -1);
        QCOMPARE(window->currentCategory().id, 0);
        QVERIFY(window->currentCategoryScripts().isEmpty());
        QVERIFY(!window->startupHost()->syncManager());
        QVERIFY(!window->startupHost()->hasScriptManager());
    }

    // Before sign-in the slots only report what is missing, in fixed words.
    void slotsBeforeSignIn()
    {
        auto window = newWindow();
        QVERIFY(!DatabaseManager::instance()->isInitialized());
        QTest::ignoreMessage(QtWarningMsg, "[MainWindow] refreshUI - 数据库未初始化，无法刷新UI");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Category manager is null|Script manager is null")));
        window->refreshUI();
        QTest::ignoreMessage(QtWarningMsg, "SyncManager or SyncService not available");
        window->onSyncRequested();
        QTest::ignoreMessage(QtWarningMsg, "【主窗口】❌ m_hotkeyManager 为空！");
        window->onHotkeyChanged(1, QStringLiteral("Ctrl+1"));
        // The file goes to the window the agent used last; there is none here.
        QTest::ignoreMessage(QtWarningMsg, "ScriptController::sendFilesByWindowType - 未找到有效目标窗口");
        window->onFileBrowserFileDoubleClicked(tivra::test::isolatedHome() + QStringLiteral("/a.txt"));
        QCOMPARE(window->pendingCategoryIdAfterSync(), -1);
    }

    void languageChangeRetitles()
    {
        auto window = newWindow();
        window->setWindowTitle(QStringLiteral("x"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window.get(), &change);
        QCOMPARE(window->windowTitle(), QStringLiteral("MiolanAI·客服聊天助手"));
    }

    void overlayFollowsTheSignInState()
    {
        auto window = newWindow();
        window->show();
        AuthPanel *panel = window->showAuthPanel(false, false);
        QVERIFY(panel);
        QCOMPARE(window->showAuthPanel(), panel);   // one panel for the window's life
        QWidget *overlay = window->authOverlayWidget();
        QCOMPARE(overlay->objectName(), QStringLiteral("authOverlay"));
        QCOMPARE(overlay->geometry(), QRect(0, 0, window->width(), window->height()));
        QVERIFY(window->isAuthOverlayActive());
        QVERIFY(window->isAuthOverlayVisible());
        QVERIFY(!window->centralWidget()->isEnabled());
        QVERIFY(!window->statusBar()->isEnabled());
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Maximised anyway (a window manager's title double-click): back to normal.
        window->setWindowState(Qt::WindowMaximized);
        QTRY_VERIFY(!window->isMaximized());

        window->hideAuthPanel();
        QVERIFY(!window->isAuthOverlayActive());
        QVERIFY(!overlay->isVisible());
        QVERIFY(window->centralWidget()->isEnabled());
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window->isVisible());   // re-shown after its flags changed
    }

    // A stored session that fails after the start brings the form back in
    // place of the compact status view: the taller panel is centred again.
    void panelCentredWhenTheFormComesBack()
    {
        auto window = newWindow();
        window->resize(400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AuthPanel *panel = window->showAuthPanel(false, false);
        panel->setStatusOnlyMode(true);
        window->relayoutAuthOverlay();
        const int statusY = panel->y();
        panel->setStatusOnlyMode(false);
        const int expectedY = (window->authOverlayWidget()->height() - qMax(panel->height(), 560)) / 2;
        QVERIFY(expectedY != statusY);
        QTRY_COMPARE(panel->y(), expectedY);
        QCOMPARE(panel->x(), qMax(0, (window->authOverlayWidget()->width() - panel->width()) / 2));
    }

    void panelPlacement_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("statusOnly");
        QTest::addColumn<int>("expectedY");   // -1: half the free height
        QTest::newRow("tall window centres") << 900 << false << -1;
        QTest::newRow("less than 50 px to spare: 24 from the top") << 600 << false << 24;
        QTest::newRow("status view is placed by its own height") << 600 << true << -1;
    }

    void panelPlacement()
    {
        QFETCH(int, windowHeight);
        QFETCH(bool, statusOnly);
        QFETCH(int, expectedY);
        auto window = newWindow();
        window->resize(400, windowHeight);
        window->show();
        AuthPanel *panel = window->showAuthPanel(false, false);
        panel->setStatusOnlyMode(statusOnly);
        window->relayoutAuthOverlay();
        const int height = window->authOverlayWidget()->height();
        const int placement = statusOnly ? panel->height() : qMax(panel->height(), 560);
        if (expectedY < 0)
            expectedY = (height - placement) / 2;
        QVERIFY(height - placement >= 50 || expectedY == 24);
        QCOMPARE(panel->y(), expectedY);
        const int spare = window->authOverlayWidget()->width() - panel->width();
        QCOMPARE(panel->x(), spare > 1 ? spare / 2 : 0);
    }

    // The builders run once: a second call creates and connects nothing.
    void buildersAreIdempotent()
    {
        auto window = newWindow();
        window->buildStatusBarTools();
        window->buildStatusBarTools();
        QCOMPARE(window->findChildren<MainWindowOverlayController *>().size(), 1);
        QCOMPARE(window->findChildren<QPushButton *>(QStringLiteral("dockButton")).size(), 1);

        window->ensureWorkspaceManagers();
        window->ensureWorkspaceManagers();
        QCOMPARE(window->findChildren<UIManager *>().size(), 1);
        QCOMPARE(window->findChildren<CategoryManager *>().size(), 1);
        QCOMPARE(window->findChildren<ScriptManager *>().size(), 1);
        // One connection of the refresh button: one warning per request.
        QTest::ignoreMessage(QtWarningMsg, "SyncManager or SyncService not available");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^SyncManager or SyncService not available$")));
        emit window->uiManager()->refreshRequested();

        QSignalSpy ready(window.get(), &MainWindow::syncManagerReady);
        window->createSessionServices();
        window->createSessionServices();
        QCOMPARE(ready.count(), 1);
        QCOMPARE(window->findChildren<SyncManager *>().size(), 1);
        QVERIFY(window->startupHost()->syncManager());
    }

    void secondStartBringsTheWindowBack()
    {
        auto window = newWindow();
        window->showMinimized();
        QCOMPARE(window->activateFromAnotherInstance(), qintptr(1));
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
    }

    // A sign-out closes open dialogs, ends the session's deferred work, shows
    // the overlay and arms exactly one re-login, however often it runs.
    void signOutLeavesNothingOfTheSession()
    {
        auto window = newWindow();
        window->show();
        window->showAuthPanel(false, false);
        window->hideAuthPanel();

        auto *dialog = new QDialog(window.get());
        dialog->show();
        QPointer<QObject> oldScope = window->sessionScope();
        bool oldWorkRan = false;
        QTimer::singleShot(0, window->sessionScope(), [&oldWorkRan] { oldWorkRan = true; });

        QSignalSpy relogin(window.get(), &MainWindow::reloginPrepared);
        window->handleUserLogout();
        window->handleUserLogout();   // a second sign-out re-arms, never doubles
        QCOMPARE(qApp->property("authLoggingOut").toBool(), false);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(oldScope.isNull());
        QVERIFY(window->isAuthOverlayVisible());
        QCoreApplication::processEvents();
        QVERIFY(!oldWorkRan);

        AuthPanel *panel = window->authPanelWidget();
        emit panel->loginPrepared();
        emit panel->loginPrepared();   // single-shot: the second finds no connection
        QCOMPARE(relogin.count(), 1);
        QCOMPARE(relogin.first().first().value<AuthPanel *>(), panel);
    }

    // The hotkeys (and the other start-up work the first page does not need)
    // come up after the first page is announced, not before; if the sign-in
    // overlay stays up, they come up anyway a little later.
    void startupWorkFollowsTheFirstPage_data()
    {
        QTest::addColumn<bool>("overlayHidden");
        QTest::newRow("first page shown") << true;
        QTest::newRow("overlay stays up") << false;
    }

    void startupWorkFollowsTheFirstPage()
    {
        QFETCH(bool, overlayHidden);
        SessionDesk d;
        MainWindow *window = d.window.get();
        window->show();
        window->showAuthPanel(false, false);
        QList<bool> hotkeysAtFirstPage;
        connect(window, &MainWindow::firstPageShown, window,
                [window, &hotkeysAtFirstPage] { hotkeysAtFirstPage << (window->hotkeyManager() != nullptr); });

        window->preheatWorkspace({});
        window->completeFirstShow();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!window->hotkeyManager());

        if (overlayHidden) {
            window->hideAuthPanel();
            QCOMPARE(hotkeysAtFirstPage, QList<bool>{false});
            QTRY_VERIFY(window->hotkeyManager());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(window->hotkeyManager(), MainWindow::kFirstPageWaitMs + 5000);
            QVERIFY(hotkeysAtFirstPage.isEmpty());
        }
    }

    // A docked extra instance that is signed out becomes an ordinary window
    // carrying the sign-in screen, with a tray icon.
    void signOutDemotesADockedInstance()
    {
        auto window = newWindow();
        window->setWindowFlags((window->windowFlags() & ~Qt::CustomizeWindowHint) | Qt::Tool
                               | Qt::FramelessWindowHint);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        qApp->setProperty("dockMode", true);
        window->show();
        window->handleUserLogout();
        QCOMPARE(qApp->property("dockMode").toBool(), false);
        QVERIFY(!window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->isVisible());
        QVERIFY(window->isAuthOverlayVisible());
        QVERIFY(window->trayController());
        QVERIFY(window->trayController()->trayIcon());
        QVERIFY(window->trayController()->trayIcon()->isVisible());
    }

    // An expired or ended session: a tray message, a box, the sign-in screen
    // and one re-login.
    void expiry_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("trayText");
        QTest::newRow("expired") << QString() << QStringLiteral("提示|登录状态已过期，请重新登录")
                                 << QStringLiteral("登录状态已过期，请重新登录");
        QTest::newRow("signed in elsewhere")
            << QStringLiteral("kicked")
            << QStringLiteral("提示|账号已在新电脑登录，本机已退出。\n每个账号最多支持 2 台电脑同时登录。")
            << QStringLiteral("账号已在新电脑登录，本机已退出，请重新登录");
    }

    void expiry()
    {
        QFETCH(QString, reason);
        QFETCH(QString, notice);
        QFETCH(QString, trayText);
        auto window = newWindow();
        window->ensureWorkspaceManagers();
        window->buildStatusBarTools();
        window->setupTrayIcon();
        window->show();
        window->showAuthPanel(false, false);
        window->hideAuthPanel();

        QSignalSpy relogin(window.get(), &MainWindow::reloginPrepared);
        QSignalSpy trayMessages(window->trayController(), &TrayController::trayMessageShown);
        m_noticeWindow = window.get();
        m_overlayAtNotice.clear();
        window->onLoginExpired(reason);
        m_noticeWindow = nullptr;
        // The box comes up over the sign-in screen, not over the old workspace.
        QCOMPARE(m_overlayAtNotice, QList<bool>{true});
        QCOMPARE(trayMessages.size(), 1);
        QCOMPARE(trayMessages.first().at(0).toString(), QStringLiteral("提示"));
        QCOMPARE(trayMessages.first().at(1).toString(), trayText);
        QCOMPARE(trayMessages.first().at(2).value<QSystemTrayIcon::MessageIcon>(), QSystemTrayIcon::Warning);
        QCOMPARE(trayMessages.first().at(3).toInt(), 5000);
        QCOMPARE(m_notices, QStringList{notice});
        QVERIFY(window->isAuthOverlayVisible());
        QCOMPARE(qApp->property("authLoggingOut").toBool(), false);
        emit window->authPanelWidget()->loginPrepared();
        QCOMPARE(relogin.count(), 1);

        // Expiry while the sign-in screen is up: no box, no second connection.
        m_notices.clear();
        window->onLoginExpired(reason);
        QVERIFY(m_notices.isEmpty());
        emit window->authPanelWidget()->loginPrepared();
        QCOMPARE(relogin.count(), 1);
    }

    // The status-bar switch: it turns the session's manager on only with a
    // complete configuration, refusing with the check's message, and off
    // again; the status line and the flash watcher follow the manager.
    void autoReplySwitch_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("anyClient");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("turnsOn");
        QTest::newRow("random reply from category 7") << 0 << 7 << true << QString() << true;
        QTest::newRow("AI reply from category 7") << 1 << 7 << true << QString() << true;
        QTest::newRow("random category deleted")
            << 0 << 9 << true << QStringLiteral("请先为 拼多多 的“随机回复”选择一个有效的话术分类。") << false;
        QTest::newRow("no AI category") << 1 << -1 << true
                                        << QStringLiteral("请先为 拼多多 的“AI回复”选择一个有效的话术分类。") << false;
        QTest::newRow("no client ticked") << 0 << 7 << false << QString() << false;
    }

    void autoReplySwitch()
    {
        QFETCH(int, mode);
        QFETCH(int, category);
        QFETCH(bool, anyClient);
        QFETCH(QString, refusal);
        QFETCH(bool, turnsOn);
        SessionDesk d;
        AutoReplyManager *manager = d.manager();
        QVERIFY(manager);
        QCOMPARE(manager->parent(), d.window.get());
        QCOMPARE(d.window->autoReplyStatusLine()->manager(), manager);
        QCOMPARE(d.toggle()->manager(), manager);
        QVERIFY(d.window->statusBar()->isAncestorOf(d.button()));
        QVERIFY(d.button()->isEnabled());
        QVERIFY(!d.button()->isChecked());
        QVERIFY(!d.window->flashBridge()->isRegistered());

        manager->setPlatformReplyMode(kPdd, mode);
        if (mode == 1)
            manager->setPlatformAiReplyCategoryId(kPdd, category);
        else
            manager->setPlatformCategoryId(kPdd, category);
        manager->setPlatformEnabled(QStringLiteral("wechat"), false);
        if (anyClient) {
            // WeChat too, so that the flash watcher has a reason to run.
            manager->setPlatformReplyMode(QStringLiteral("wechat"), mode);
            if (mode == 1)
                manager->setPlatformAiReplyCategoryId(QStringLiteral("wechat"), 7);
            else
                manager->setPlatformCategoryId(QStringLiteral("wechat"), 7);
            manager->setPlatformEnabled(kPdd, true);
            manager->setPlatformEnabled(QStringLiteral("wechat"), true);
        }

        QStringList refusals;
        AutoReplySwitch::setMessageHandlerForTesting(
            [&refusals](QWidget *, const QString &title, const QString &text) { refusals << title + QLatin1Char('|') + text; });
        QSignalSpy prompts(d.toggle(), &AutoReplySwitch::noPlatformEnabled);
        if (!anyClient)
            rejectModalBoxesSoon();
        QTest::mouseClick(d.button(), Qt::LeftButton);
        AutoReplySwitch::setMessageHandlerForTesting({});

        QCOMPARE(manager->isEnabled(), turnsOn);
        QCOMPARE(manager->isMonitoring(), turnsOn);
        QCOMPARE(d.button()->isChecked(), turnsOn);
        QCOMPARE(refusals, refusal.isEmpty() ? QStringList() : QStringList{QStringLiteral("自动回复|") + refusal});
        QCOMPARE(prompts.count(), anyClient ? 0 : 1);
        QCOMPARE(d.window->flashBridge()->isRegistered(), turnsOn);
        QCOMPARE(d.statusLabel() != nullptr && !d.statusLabel()->isHidden(), turnsOn);
        if (!turnsOn)
            return;
        QVERIFY(d.statusLabel()->text().startsWith(QStringLiteral("拼多多、微信 · ")));
        // A flash of WeChat asks the session's manager for a WeChat check.
        emit d.window->flashBridge()->flashDetected();
        QVERIFY(manager->isWeChatImmediateCheckPending());

        // Switched off elsewhere (the manager itself): the button follows.
        manager->disable();
        QVERIFY(!d.button()->isChecked());
        manager->enable();
        QVERIFY(d.button()->isChecked());
        // Off by the button.
        QTest::mouseClick(d.button(), Qt::LeftButton);
        QVERIFY(!manager->isEnabled());
        QVERIFY(!manager->isMonitoring());
        QVERIFY(!d.button()->isChecked());
        QVERIFY(!d.window->flashBridge()->isRegistered());
        QVERIFY(!d.statusLabel());
    }

    // Auto-reply does not watch while the settings window is open; the
    // window's auto-reply page edits the session's manager; closing the
    // window starts monitoring again, or switches auto-reply off when there
    // is nothing left to watch.
    // At the window's default size the auto-reply status line keeps to its
    // place: its row neither grows nor moves as the line changes (off,
    // the idle line, a refused reply, a short outcome); the refusal shows
    // whole, and a text longer than its room (the idle line) is shortened
    // with the whole text in the tooltip.
    void statusLineKeepsItsPlace()
    {
        SessionDesk d;
        AutoReplyManager *m = d.manager();
        QVERIFY(d.showWithPinduoduo());
        const auto settle = [] {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
        };
        settle();
        auto *bar = d.window->findChild<QToolBar *>(QStringLiteral("autoReplyStatusRow"));
        QVERIFY(bar);
        const QRect place = bar->geometry();
        auto *line = d.window->findChild<ElidingLabel *>(QStringLiteral("autoReplyStatusLabel"));
        QVERIFY(line);
        m->enable();
        const QString refusal = QStringLiteral("键盘被占用，回复失败");
        for (const QString &status : {QString(), refusal, QStringLiteral("回复成功")}) {
            if (!status.isEmpty())
                emit m->detectionStatus(kPdd, status);
            settle();
            QVERIFY(line->isVisible());
            QCOMPARE(bar->geometry(), place);
            QVERIFY(line->geometry().bottom() < bar->height());
            if (status.isEmpty()) {  // the idle line: whole, or elided with the whole text as its tooltip
                line->repaint();
                QCOMPARE(line->toolTip(), line->isElided() ? line->text() : QString());
            } else {
                QVERIFY(!line->isElided());
                QVERIFY(line->shownText().remove(QLatin1Char('\n')).contains(status));
            }
        }
    }

    // Why a reply failed or is held reads whole at the window's default size
    // in the three languages, with the client's name, also for a client
    // whose line puts "AI" before the reason. A screenshot per
    // language goes to screenshots/ in the build tree.
    void failureReasonsReadWholeInThreeLanguages()
    {
        SessionDesk d;
        AutoReplyManager *m = d.manager();
        QVERIFY(d.showWithPinduoduo());
        auto *line = d.window->findChild<ElidingLabel *>(QStringLiteral("autoReplyStatusLabel"));
        QVERIFY(line);
        m->enable();
        const QString folder = ::tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // WeChat in AI mode: its line puts "AI" before the reason.
        m->setPlatformReplyMode(QStringLiteral("wechat"), 1);
        const char *const reasons[] = {"回复失败", "键盘被占用，回复失败", "聊天窗口被切走，回复失败",
                                       "回复中断，留在输入框未发出", "输入框里有未发出的内容，暂不回复",
                                       "无法读取输入框，确认后才会回复", "无法读取输入框，里面可能有未发出的回复，确认后会一起发出",
                                       "输入框里的内容和未发出的回复相同，确认后删除再回复",
                                       "防打扰：用户活跃中（%1/%2 秒）"};
        // The manual send's reasons, shown the same way.
        const char *const sendReasons[] = {"你已切换到其他窗口，发送已中断",
                                           "窗口管理器没有响应，无法确认你是否切换了窗口，发送已中断",
                                           "你在聊天窗口中有输入，发送已中断，未按回车",
                                           "「%1」的发送未完成，回复没有发出"};
        const char *const pasteReasons[] = {"「%1」没有接收图片或文件，发送未完成，已粘贴的文字留在输入框",
                                            "「%1」没有接收粘贴的内容，发送未完成",
                                            "「%1」没有及时取走粘贴的内容，发送未完成，回复可能稍后出现在输入框",
                                            "「%1」没有及时取走图片或文件，发送未完成，它可能稍后出现在输入框",
                                            "「%1」收到了文字，没有及时取走图片或文件，发送未完成，它可能稍后出现",
                                            "「%1」的输入框没有收到粘贴的文字，发送未完成，图片留在输入框"};
        // A send on the user's word whose arrival could not be read.
        const char *const uncheckedReasons[] = {"已按回车，但读不到「%1」的输入框，无法确认回复已发出"};
        const auto squeeze = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
        QStringList problems;
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            for (QTranslator *old : qApp->findChildren<QTranslator *>()) {
                QCoreApplication::removeTranslator(old);
                delete old;
            }
            QVERIFY(loadAppTranslator(qApp, language));
            const auto settle = [] {
                for (int i = 0; i < 5; ++i) {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    QCoreApplication::processEvents();
                }
            };
            settle();  // the window in the new language first
            QList<QPair<const char *, const char *>> texts;
            for (const char *reason : reasons)
                texts.append(qMakePair("AutoReplyManager", reason));
            for (const char *reason : sendReasons)
                texts.append(qMakePair("ScriptController", reason));
            // What the chat did not take of a send, named.
            for (const char *reason : pasteReasons)
                texts.append(qMakePair("PasteTaken", reason));
            for (const char *reason : uncheckedReasons)
                texts.append(qMakePair("SendLeftover", reason));
            for (const auto &[context, reason] : std::as_const(texts)) {
                QString status = QCoreApplication::translate(context, reason);
                if (language != QStringLiteral("zh_CN") && status == QString::fromUtf8(reason))
                    problems << QStringLiteral("%1: \"%2\" is not translated").arg(language, status);
                if (status.contains(QLatin1String("%1")))
                    status = status.arg(3).arg(15);
                if (qstrcmp(context, "AutoReplyManager") != 0) {
                    // A manual send's end goes to the line as it is, in red.
                    emit d.window->scriptController()->sendEndedShort(status);
                    settle();
                    if (squeeze(line->shownText()) != squeeze(status) || !line->styleSheet().contains(QLatin1String("#E53935")))
                        problems << QStringLiteral("%1: the send's end \"%2\" shows as \"%3\"").arg(language, status, line->shownText());
                }
                for (const QString &client : {kPdd, QStringLiteral("wechat")}) {
                    emit m->detectionStatus(client, status);
                    settle();
                    // The whole line shows: the reason and the client's name.
                    if (!squeeze(line->shownText()).contains(squeeze(status))
                        || squeeze(line->shownText()) != squeeze(line->text()))
                        problems << QStringLiteral("%1: \"%2\" shows as \"%3\"").arg(language, line->text(), QString(line->shownText()).replace(QLatin1Char('\n'), QLatin1Char('|')));
                    // "AI" stands apart from the reason.
                    if (client != kPdd && line->text().contains(QStringLiteral("AI") + status))
                        problems << QStringLiteral("%1: \"%2\" runs \"AI\" into the reason").arg(language, line->text());
                }
            }
            QVERIFY(d.window->grab().save(folder + QStringLiteral("/statusline_failure_%1.png").arg(language)));
        }
        for (QTranslator *old : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(old);
            delete old;
        }
        loadAppTranslator(qApp, QStringLiteral("zh_CN"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void settingsWindowPausesAutoReply_data()
    {
        QTest::addColumn<bool>("untickClient");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("settings changed, still watching") << false << true;
        QTest::newRow("last client unticked") << true << false;
    }

    void settingsWindowPausesAutoReply()
    {
        QFETCH(bool, untickClient);
        QFETCH(bool, resumes);
        SessionDesk d;
        AutoReplyManager *manager = d.manager();
        d.configure(manager);
        QTest::mouseClick(d.button(), Qt::LeftButton);
        QVERIFY(manager->isMonitoring());
        const qint64 opened = d.fake.now();

        d.window->uiManager()->openSettings(SettingsDialog::AutoReply);
        QPointer<SettingsDialog> dialog = d.window->uiManager()->settingsDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->stack()->currentIndex(), int(SettingsDialog::AutoReply));
        QVERIFY(!manager->isMonitoring());
        QVERIFY(manager->isEnabled());
        QVERIFY(!manager->isCheckScheduled());
        d.fake.advance(30000);
        QCOMPARE(d.inputsAfter(opened), 0);

        auto *page = qobject_cast<AutoReplySettingsPage *>(dialog->page(SettingsDialog::AutoReply));
        QVERIFY(page);
        page->intervalSpinBox()->setValue(12);
        QCOMPARE(manager->checkInterval(), 12000);
        if (untickClient) {
            AutoReplySettingsPage::setWarningHandlerForTesting([](QWidget *, const QString &, const QString &) {});
            for (int i = 0; i < page->tabCount(); ++i) {
                if (page->tabPlatform(i) == kPdd)
                    page->switchToTab(i);
            }
            QVERIFY(page->platformWidgets(kPdd));
            if (manager->isPlatformEnabled(kPdd))
                page->platformWidgets(kPdd)->enabledCheckBox->click();
            AutoReplySettingsPage::setWarningHandlerForTesting({});
        }
        QCOMPARE(manager->isPlatformEnabled(kPdd), !untickClient);

        dialog->close();
        QTRY_VERIFY(!dialog);
        QCOMPARE(manager->isMonitoring(), resumes);
        QCOMPARE(manager->isEnabled(), resumes);
        QCOMPARE(d.button()->isChecked(), resumes);
        const qint64 closed = d.fake.now();
        d.fake.advance(15000);
        QCOMPARE(d.inputsAfter(closed) > 0, resumes);
        // The next manager reads what the page stored.
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                           QStringLiteral("settings"))
                     .value(QStringLiteral("autoReply/checkInterval"))
                     .toInt(),
                 12000);
    }

    // A sign-out ends auto-reply at once: no input after it, the manager
    // and its timers gone, the switch and the status line let go. The next
    // sign-in gets a manager of its own, off, reading the stored settings.
    void signOutEndsAutoReply_data()
    {
        QTest::addColumn<bool>("expiry");
        QTest::addColumn<bool>("settingsOpen");
        QTest::newRow("sign-out") << false << false;
        QTest::newRow("sign-out with the settings window open") << false << true;
        QTest::newRow("expired session") << true << false;
    }

    void signOutEndsAutoReply()
    {
        QFETCH(bool, expiry);
        QFETCH(bool, settingsOpen);
        SessionDesk d;
        QPointer<AutoReplyManager> manager = d.manager();
        d.configure(manager);
        manager->setPlatformEnabled(QStringLiteral("wechat"), false);
        manager->setCheckInterval(1000);
        QTest::mouseClick(d.button(), Qt::LeftButton);
        QVERIFY(manager->isMonitoring());
        const qint64 started = d.fake.now();
        d.fake.advance(3000);
        QVERIFY(d.inputsAfter(started) > 0);  // the stand-in client is visited
        // An AI reply being worked out: the line counts the seconds.
        manager->setPlatformReplyMode(QStringLiteral("qq"), 1);
        manager->emitDetectionStatus(QStringLiteral("qq"), QStringLiteral("正在自动回复…"));
        QLabel *line = nullptr;
        for (QLabel *label : d.window->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("[QQ]")))
                line = label;
        }
        QVERIFY(line);
        d.fake.advance(2000);
        QCOMPARE(line->text(), QStringLiteral("[QQ] AI正在思考 2s"));
        if (settingsOpen) {
            d.window->uiManager()->openSettings(SettingsDialog::AutoReply);
            QVERIFY(d.window->uiManager()->settingsDialog());
        }

        const qint64 signedOut = d.fake.now();
        if (expiry)
            d.window->onLoginExpired();
        else
            d.window->handleUserLogout();
        QVERIFY(manager.isNull());
        QVERIFY(!d.window->autoReplyManager());
        QVERIFY(!d.window->autoReplyStatusLine()->manager());
        QVERIFY(!d.toggle()->manager());
        QVERIFY(!d.button()->isChecked());
        QVERIFY(!d.button()->isEnabled());
        QVERIFY(!d.window->flashBridge()->isRegistered());
        QVERIFY(!d.statusLabel());
        d.fake.advance(120000);
        QCoreApplication::processEvents();
        QCOMPARE(d.inputsAfter(signedOut), 0);
        QVERIFY(line->text().isEmpty());
        QVERIFY(line->isHidden());

        // The next sign-in.
        d.window->hideAuthPanel();
        d.window->preheatWorkspace({});
        AutoReplyManager *next = d.window->autoReplyManager();
        QVERIFY(next);
        QVERIFY(!next->isEnabled());
        QCOMPARE(next->checkInterval(), 1000);
        QVERIFY(next->isPlatformEnabled(kPdd));
        QCOMPARE(d.toggle()->manager(), next);
        QCOMPARE(d.window->autoReplyStatusLine()->manager(), next);
        QVERIFY(d.button()->isEnabled());
        const qint64 signedIn = d.fake.now();
        d.fake.advance(10000);
        QCOMPARE(d.inputsAfter(signedIn), 0);  // off until the user turns it on
    }

    // The client table installs each row once into the manager it is given;
    // rows of unknown keys are skipped.
    void clientTableInstallsItsRows()
    {
        SessionDesk d;
        QStringList calls;
        const QList<AutoReplyClientRow> table = {
            {kPdd, [&calls](AutoReplyManager &m, const AutoReplyClientServices &s) {
                 calls << QStringLiteral("pdd:%1").arg(s.windows != nullptr);
                 Q_UNUSED(m);
             }},
            {QStringLiteral("nosuchclient"), [&calls](AutoReplyManager &, const AutoReplyClientServices &) {
                 calls << QStringLiteral("unknown");
             }},
        };
        AutoReplyClientServices services;
        services.windows = d.window->scriptController()->windowManager();
        QTest::ignoreMessage(QtWarningMsg, "installAutoReplyClients - 未知的平台，跳过: nosuchclient");
        QCOMPARE(installAutoReplyClients(*d.manager(), services, table), QStringList{kPdd});
        QCOMPARE(calls, QStringList{QStringLiteral("pdd:1")});
    }

    // The signed-in session answers every client auto-reply lists: each one
    // has its handler, and the list and vision clients have their step.
    void sessionHasEveryClientsHandler()
    {
        SessionDesk d;
        for (const QString &key : AutoReplyManager::supportedPlatforms())
            QVERIFY2(d.manager()->handler(key) != nullptr, qPrintable(key));
        QVERIFY(qobject_cast<WeChatAutoReplyHandler *>(d.manager()->handler(QStringLiteral("wechat"))));
    }

    // Clients and category ids belong to one account's library: each
    // account keeps its own auto-reply settings, and an account switch
    // brings the next account's settings, not the previous one's.
    void eachAccountHasItsOwnAutoReplySettings()
    {
        {
            QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                          QStringLiteral("settings"));
            ini.remove(QStringLiteral("user_41"));
            ini.remove(QStringLiteral("user_42"));
        }
        QVERIFY(DatabaseManager::instance()->reopenForUser(41, QStringLiteral("first")));
        SessionDesk d;
        QCOMPARE(d.manager()->settingsScope(), QStringLiteral("user_41"));
        d.configure(d.manager());
        d.manager()->setCheckInterval(9000);
        const auto signInAs = [&d](int id) {
            d.window->handleUserLogout();
            QVERIFY(!d.window->autoReplyManager());
            QVERIFY(DatabaseManager::instance()->reopenForUser(id, QStringLiteral("other")));
            d.window->hideAuthPanel();
            d.window->preheatWorkspace({});
            QVERIFY(d.window->autoReplyManager());
        };

        signInAs(42);
        AutoReplyManager *second = d.manager();
        QCOMPARE(second->settingsScope(), QStringLiteral("user_42"));
        QVERIFY(!second->isPlatformEnabled(kPdd));
        QCOMPARE(second->platformCategoryId(kPdd), -1);
        QCOMPARE(second->checkInterval(), 5000);
        second->setCheckInterval(7000);

        signInAs(41);
        QVERIFY(d.manager()->isPlatformEnabled(kPdd));
        QCOMPARE(d.manager()->platformCategoryId(kPdd), 7);
        QCOMPARE(d.manager()->checkInterval(), 9000);

        QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                      QStringLiteral("settings"));
        QCOMPARE(ini.value(QStringLiteral("user_41/autoReply/checkInterval")).toInt(), 9000);
        QCOMPARE(ini.value(QStringLiteral("user_42/autoReply/checkInterval")).toInt(), 7000);
        QVERIFY(!ini.contains(QStringLiteral("autoReply/checkInterval")));
    }
};

TIVRA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
