// The main window without a signed-in user (offscreen): the shell, the
// sign-in overlay, the once-only builders, and what a sign-out or an expired
// session leaves behind.

#include "app/MainWindow.h"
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
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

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
        window->onFileBrowserFileDoubleClicked(QStringLiteral("/tmp/a.txt"));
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
};

TIVRA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
