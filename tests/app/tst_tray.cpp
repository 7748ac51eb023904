// The tray icon without a tray host (offscreen): the desktop's answer is
// injected. Menu order and actions, clicks, the window brought back from
// hidden or minimised, close-to-tray against quit, dock mode, the rebuild on
// a sign-out and the update check asked for from the menu.

#include "app/TrayController.h"
#include "core/Translations.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

namespace {

// Closes as the program's main window does while a user is signed in: hides
// unless the program is ending.
class SignedInWindow : public QMainWindow
{
public:
    int hiddenByClose = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!qApp->property("forceQuit").toBool()) {
            ++hiddenByClose;
            hide();
            event->ignore();
            return;
        }
        event->accept();
    }
};

class FakeUpdateCheck : public TrayUpdateCheck
{
public:
    QList<bool> requests;
    void checkForUpdates(bool recordCheckTime) override { requests << recordCheckTime; }
};

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private:
    SignedInWindow *m_window = nullptr;
    TrayController *m_tray = nullptr;
    QStringList m_calls;
    bool m_sideDocked = false;
    bool m_trayAvailable = true;
    bool m_clickDuringShow = false;

    void makeTray(bool withWindowHooks)
    {
        m_tray = new TrayController(m_window);
        if (!withWindowHooks)
            return;
        TrayController::WindowHooks hooks;
        hooks.showWindow = [this] {
            m_calls << QStringLiteral("show");
            // A click that arrives while this one is handled.
            if (m_clickDuringShow)
                m_tray->onTrayIconActivated(QSystemTrayIcon::Trigger);
        };
        hooks.hideWindow = [this] { m_calls << QStringLiteral("hide"); };
        hooks.quitApp = [this] {
            m_calls << QStringLiteral("quit");
            qApp->setProperty("forceQuit", true);
        };
        hooks.isSideDockAttached = [this] { return m_sideDocked; };
        hooks.windowManager = [] { return nullptr; };
        m_tray->setWindowHooks(hooks);
    }

    static QStringList menuLayout(QMenu *menu)
    {
        QStringList items;
        for (QAction *action : menu->actions()) {
            if (!action->isVisible())
                continue;
            items << (action->isSeparator() ? QStringLiteral("|") : action->text());
        }
        return items;
    }

    static int trayIconsOf(QObject *owner)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return owner->findChildren<QSystemTrayIcon *>().size();
    }

private slots:
    void initTestCase()
    {
        TrayController::setAvailabilityCheck([this] { return m_trayAvailable; });
        TrayController::setMessageSupportCheck([] { return true; });
        // A window closed here must not end the test's event loops.
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        qApp->setProperty("dockMode", false);
        qApp->setProperty("forceQuit", false);
        m_trayAvailable = true;
        m_sideDocked = false;
        m_clickDuringShow = false;
        m_calls.clear();
        m_window = new SignedInWindow;
        m_window->resize(300, 400);
    }

    void cleanup()
    {
        TrayController::setUpdateCheck(nullptr);
        delete m_tray;
        m_tray = nullptr;
        delete m_window;
        m_window = nullptr;
        qApp->setProperty("dockMode", false);
        qApp->setProperty("forceQuit", false);
    }

    // The menu reads show, hide, check for updates, quit; the update entry
    // is there only with an update service. Each entry does its one thing.
    void menuOrderAndActions_data()
    {
        QTest::addColumn<bool>("withUpdateCheck");
        QTest::newRow("with an update service") << true;
        QTest::newRow("without one") << false;
    }

    void menuOrderAndActions()
    {
        QFETCH(bool, withUpdateCheck);
        FakeUpdateCheck check;
        if (withUpdateCheck)
            TrayController::setUpdateCheck(&check);
        makeTray(true);
        m_tray->setupTrayIcon();
        QVERIFY(m_tray->trayIcon());
        QVERIFY(m_tray->trayIcon()->isVisible());
        QCOMPARE(m_tray->trayIcon()->contextMenu(), m_tray->trayMenu());
        QCOMPARE(m_tray->trayIcon()->toolTip(), QStringLiteral("MiolanAI·客服聊天助手"));
        QVERIFY(!m_tray->trayIcon()->icon().isNull());

        const QStringList expected = withUpdateCheck
            ? QStringList{"显示窗口", "隐藏窗口", "|", "检查更新", "|", "退出"}
            : QStringList{"显示窗口", "隐藏窗口", "|", "退出"};
        QCOMPARE(menuLayout(m_tray->trayMenu()), expected);

        m_tray->showAction()->trigger();
        m_tray->hideAction()->trigger();
        if (withUpdateCheck)
            m_tray->checkUpdateAction()->trigger();
        QCOMPARE(m_calls, (QStringList{"show", "hide"}));
        QCOMPARE(check.requests, withUpdateCheck ? QList<bool>{false} : QList<bool>{});

        // Quit hides the icon and ends once; a second quit does nothing.
        m_tray->quitAction()->trigger();
        QVERIFY(!m_tray->trayIcon()->isVisible());
        m_tray->quitApp();
        QCOMPARE(m_calls, (QStringList{"show", "hide", "quit"}));
    }

    // Left click and double click bring the window; the context-menu click
    // and the middle button do not. A click arriving while one is handled is
    // dropped.
    void clicks_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("right click") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << false;
    }

    void clicks()
    {
        QFETCH(int, reason);
        QFETCH(bool, shows);
        makeTray(true);
        m_clickDuringShow = true;
        m_tray->setupTrayIcon();
        if (shows)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Tray\\] onTrayIconActivated - 重入保护")));
        emit m_tray->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(m_calls, shows ? QStringList{"show"} : QStringList{});
        // The guard is released afterwards: the next click is handled.
        if (shows) {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Tray\\] onTrayIconActivated - 重入保护")));
            m_tray->onTrayIconActivated(QSystemTrayIcon::Trigger);
            QCOMPARE(m_calls.size(), 2);
        }
    }

    // Without the chrome's hooks the tray itself brings the window back: a
    // hidden one is shown, a minimised one restored, a shown one stays.
    void windowBroughtBack_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("shown") << "shown";
    }

    void windowBroughtBack()
    {
        QFETCH(QString, start);
        makeTray(false);
        m_tray->setupTrayIcon();
        if (start == QLatin1String("minimised"))
            m_window->showMinimized();
        else if (start == QLatin1String("shown"))
            m_window->show();
        QVERIFY(start == QLatin1String("hidden") ? m_window->isHidden() : m_window->isVisible());

        m_tray->onTrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());

        // Hide from the menu; the window goes without closing.
        m_tray->hideAction()->trigger();
        QVERIFY(m_window->isHidden());
        QCOMPARE(m_window->hiddenByClose, 0);
    }

    // A close hides the window to the tray while the desktop has a tray;
    // without one the close ends the program ("forceQuit" set first).
    void closeToTrayOrQuit_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    void closeToTrayOrQuit()
    {
        QFETCH(bool, available);
        m_trayAvailable = available;
        makeTray(true);
        m_tray->setupTrayIcon();
        m_tray->watchCloseRequests();
        m_window->show();
        QCOMPARE(bool(m_tray->trayIcon()), available);

        const bool closed = m_window->close();
        QCOMPARE(closed, !available);
        QCOMPARE(m_window->hiddenByClose, available ? 1 : 0);
        QCOMPARE(qApp->property("forceQuit").toBool(), !available);
        QVERIFY(m_window->isHidden());
    }

    // Dock mode and a desktop without a tray: no icon, and no message.
    void noIcon_data()
    {
        QTest::addColumn<bool>("dockMode");
        QTest::addColumn<bool>("available");
        QTest::newRow("dock mode") << true << true;
        QTest::newRow("no tray") << false << false;
        QTest::newRow("dock mode without a tray") << true << false;
    }

    void noIcon()
    {
        QFETCH(bool, dockMode);
        QFETCH(bool, available);
        qApp->setProperty("dockMode", dockMode);
        m_trayAvailable = available;
        makeTray(true);
        m_tray->setupTrayIcon();
        QVERIFY(!m_tray->trayIcon());
        QSignalSpy shown(m_tray, &TrayController::trayMessageShown);
        m_tray->showTrayMessage("t", "m", QSystemTrayIcon::Warning, 5000);
        QCOMPARE(shown.size(), 0);
    }

    // An instance that becomes a docked one loses its icon; a sign-out
    // rebuilds it: one icon, never two.
    void rebuiltNotDuplicated()
    {
        makeTray(true);
        m_tray->setupTrayIcon();
        QPointer<QSystemTrayIcon> first = m_tray->trayIcon();
        m_tray->setupTrayIcon();
        QVERIFY(m_tray->trayIcon() != first);
        QCOMPARE(trayIconsOf(m_window), 1);
        QVERIFY(!first);
        QCOMPARE(menuLayout(m_tray->trayMenu()).size(), 4);

        qApp->setProperty("dockMode", true);
        m_tray->setupTrayIcon();
        QVERIFY(!m_tray->trayIcon());
        QCOMPARE(trayIconsOf(m_window), 0);
    }

    // A language switch reaches the menu and the icon's tooltip, also those
    // of a tray rebuilt before it (the old menu is not deleted yet).
    void followsLanguageSwitch()
    {
        makeTray(true);
        m_tray->setupTrayIcon();
        m_tray->setupTrayIcon();
        QTranslator *english = loadAppTranslator(qApp, QStringLiteral("en_US"));
        QVERIFY(english);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_window, &change);
        QCoreApplication::removeTranslator(english);
        delete english;
        QCOMPARE(menuLayout(m_tray->trayMenu()), (QStringList{"Show window", "Hide window", "|", "Quit"}));
        QCOMPARE(m_tray->trayIcon()->toolTip(), QStringLiteral("MiolanAI · Customer Service Chat Assistant"));
    }

    // The update check asked for from the tray: one check at a time, and
    // each outcome told once — "up to date", a failure as a failure, a new
    // version by the update service itself. A later automatic check's answer
    // is not taken for the tray's.
    void updateCheck_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("up to date") << "none" << "当前已是最新版本" << int(QSystemTrayIcon::Information);
        QTest::newRow("failed") << "failed" << "检查更新失败，请稍后重试" << int(QSystemTrayIcon::Warning);
        QTest::newRow("new version") << "available" << QString() << 0;
    }

    void updateCheck()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(int, icon);
        FakeUpdateCheck check;
        TrayController::setUpdateCheck(&check);
        makeTray(true);
        m_tray->setupTrayIcon();
        QSignalSpy shown(m_tray, &TrayController::trayMessageShown);

        m_tray->checkUpdateAction()->trigger();
        m_tray->checkUpdateAction()->trigger();
        QCOMPARE(check.requests, QList<bool>{false});
        QVERIFY(m_tray->isUpdateCheckPending());

        if (outcome == QLatin1String("none"))
            emit check.noUpdate();
        else if (outcome == QLatin1String("failed"))
            emit check.checkFailed(QStringLiteral("network down"));
        else
            emit check.updateAvailable();
        QVERIFY(!m_tray->isUpdateCheckPending());
        if (message.isEmpty()) {
            QCOMPARE(shown.size(), 0);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().at(0).toString(), QStringLiteral("检查更新"));
            QCOMPARE(shown.first().at(1).toString(), message);
            QCOMPARE(shown.first().at(2).value<QSystemTrayIcon::MessageIcon>(), QSystemTrayIcon::MessageIcon(icon));
            QCOMPARE(shown.first().at(3).toInt(), 3000);
        }

        // Answers of checks the tray did not ask for change nothing.
        emit check.noUpdate();
        emit check.checkFailed(QString());
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);

        // The next click asks again.
        m_tray->checkUpdateAction()->trigger();
        QCOMPARE(check.requests.size(), 2);
    }

    // The chrome's refresh and sign-in operations reach the window.
    void refreshAndSignIn()
    {
        m_tray = new TrayController(m_window);
        TrayController::WindowHooks hooks;
        int refreshed = 0;
        hooks.refreshContent = [&] {
            ++refreshed;
            // A refresh asked for while one runs is not started inside it.
            m_tray->refreshWindow();
        };
        hooks.dropCachesAndRefresh = [this] { m_calls << QStringLiteral("full"); };
        hooks.showSignIn = [this] { m_calls << QStringLiteral("signIn"); };
        m_tray->setWindowHooks(hooks);

        m_tray->refreshWindow();
        QVERIFY(m_window->isVisible());
        QCOMPARE(refreshed, 1);
        m_window->hide();
        m_tray->forceRefreshFromHidden();
        m_tray->openLogin();
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_calls, (QStringList{"full", "signIn"}));
    }
};

TIVRA_TEST_MAIN(TestTray)
#include "tst_tray.moc"
