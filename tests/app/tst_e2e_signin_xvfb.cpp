// The program's start, sign-in, session end and manual sync, end to end
// under Xvfb against the real devserver: the real main window, login panel,
// start-up flow, sync and library widgets in this process, driven through
// their widgets.

#include "support/TestPaths.h"
#include "app/Application.h"
#include "app/E2eSupport.h"
#include "app/MainWindow.h"
#include "app/MainWindowOverlayController.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "sending/ScriptController.h"
#include "ui/panels/InternalSidebar.h"
#include "ui/panels/MainWindowFrequentPhrasePanel.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "cloud/sync/SyncService.h"
#include "core/DeviceIdManager.h"
#include "core/ServerConfig.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "storage/DatabaseManager.h"
#include "support/DeskProbe.h"
#include "support/OpenboxProcess.h"
#include "support/DevServerProcess.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "support/TestEnvironment.h"
#include "translation/TranslationDialog.h"
#include "translation/TranslationManager.h"
#include "ui/account/AuthPanel.h"
#include <QMenu>

#include <QApplication>
#include <QScrollArea>
#include <QSettings>
#include "library/ScriptListItem.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

using namespace tivra::test;
using e2e::kDemoPassword;

namespace {

// Counts the receivers of a signal (for "no connection was added twice").
// QObject::receivers() is protected: reached through a member pointer that a
// derived class may form, and called on the object as the QObject it is.
struct SignalPeek : QObject {
    static int count(QObject *object, const char *signal)
    {
        const auto receivers = &SignalPeek::receivers;  // int (QObject::*)(const char *) const
        return (object->*receivers)(signal);
    }
};
int receiverCount(QObject *object, const char *signal)
{
    return SignalPeek::count(object, signal);
}

} // namespace

class TestEndToEndSignIn : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    MainWindow *m_window = nullptr;
    ApplicationShell *m_shell = nullptr;
    QStringList m_notices;
    QElapsedTimer m_elapsed;

    void startProgram(const StartupOptions &options = StartupOptions())
    {
        m_elapsed.start();
        m_window = new MainWindow(DatabaseManager::instance());
        m_shell = new ApplicationShell(options, m_window, CloudService::instance(), DatabaseManager::instance(),
                                       m_elapsed);
        m_shell->begin();
    }

    void stopProgram()
    {
        delete m_shell;
        m_shell = nullptr;
        delete m_window;
        m_window = nullptr;
        // The database manager stays: the process keeps one for its life.
    }

    AuthPanel *panel() const { return m_window->authPanelWidget(); }

    bool signInThroughTheForm(const QString &user, const QString &password, bool rememberPassword = false)
    {
        AuthPanel *p = panel();
        if (!p || !p->isVisible())
            return false;
        auto *account = p->findChild<QLineEdit *>(QStringLiteral("accountEdit"));
        auto *secret = p->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *remember = p->findChild<QCheckBox *>(QStringLiteral("rememberBox"));
        auto *button = p->findChild<QPushButton *>(QStringLiteral("loginButton"));
        if (!account || !secret || !button || !account->isVisible())
            return false;
        account->clear();
        QTest::keyClicks(account, user);
        secret->clear();
        QTest::keyClicks(secret, password);
        // Without a remembered password an ended session comes back to the form.
        if (remember && remember->isChecked() != rememberPassword)
            remember->setChecked(rememberPassword);
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // The first category's rows are on screen and the overlay is gone.
    bool libraryShown() const
    {
        if (!m_window || m_window->isAuthOverlayVisible() || !m_window->scriptManager()
            || !m_window->categoryManager())
            return false;
        const QList<Category> shown = m_window->categoryManager()->displayedCategories();
        return !shown.isEmpty() && m_window->currentCategoryId() > 0
            && !m_window->scriptManager()->scriptItems().isEmpty();
    }

private slots:
    void initTestCase()
    {
        e2e::startDemoServer(m_server, QStringLiteral("e2e-signin-device"), QStringLiteral("e2e-probe"));
        if (QTest::currentTestFailed())
            return;
        qRegisterMetaType<AuthPanel *>();
        MainWindow::setNoticeHandler(
            [this](const QString &title, const QString &text) { m_notices << title + QLatin1Char('|') + text; });
        QDir().mkpath((::tivra::test::binaryDir() + QStringLiteral("/screenshots")));
    }

    void cleanupTestCase() { stopProgram(); }

    // (1) No stored session: the full form waits; a sign-in shows the first
    // category's rows.
    void coldStartSignsInThroughTheForm()
    {
        QVERIFY(!CloudService::instance()->hasStoredToken());
        startProgram();
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isAuthOverlayVisible());
        QVERIFY(!panel()->isStatusOnlyMode());
        QVERIFY(!panel()->isLoginLoading());
        QVERIFY(!m_window->uiManager());   // no workspace before the sign-in
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(m_window->grab().save((::tivra::test::binaryDir() + QStringLiteral("/screenshots/mainwindow_sign_in.png"))));

        QSignalSpy ready(m_window, &MainWindow::uiReadyToShow);
        QVERIFY(signInThroughTheForm(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword)));
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(m_shell->flowStarts(), 1);
        QVERIFY(m_window->isFirstShowCompleted());
        // The first tab is the current one and shows its own rows.
        const QList<Category> shown = m_window->categoryManager()->displayedCategories();
        QCOMPARE(m_window->currentCategoryId(), shown.first().id);
        QCOMPARE(m_window->scriptManager()->currentCategoryId(), shown.first().id);
        QVERIFY(m_window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(m_window->uiManager()->scriptScrollArea()->isVisible());
        QTRY_VERIFY(m_window->scriptManager()->scriptItems().first()->isVisible());

        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(m_window->grab().save((::tivra::test::binaryDir() + QStringLiteral("/screenshots/mainwindow_signed_in.png"))));
    }

    // The signed-in window with the attachment sidebar and the phrase strip
    // open, saved as screenshots/mainwindow_sidebar_phrasestrip_signed_in.png
    // for a look by eye.
    void signedInWindowWithSidebarAndPhraseStrip()
    {
        QVERIFY(libraryShown());
        for (const char *text : {"您好，在的", "稍等，我帮您查一下", "感谢您的耐心等待"})
            QVERIFY(m_window->scriptController()->addFrequentPhrase(QString::fromUtf8(text)));
        if (!AppSettings::instance().mainFrequentPhrasesPanelEnabled())
            m_window->findChild<QPushButton *>(QStringLiteral("phrasePanelButton"))->click();
        if (!m_window->isInternalSidebarExpanded())
            m_window->toggleInternalSidebar();
        MainWindowFrequentPhrasePanel *strip = m_window->uiManager()->getMainFrequentPhrasePanel();
        QVERIFY(strip);
        QTRY_VERIFY(m_window->internalSidebar() && m_window->internalSidebar()->isVisible()
                    && m_window->internalSidebar()->width() > 0 && strip->isVisible() && strip->height() > 0);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        const QString file = (::tivra::test::binaryDir() + QStringLiteral("/screenshots/mainwindow_sidebar_phrasestrip_signed_in.png"));
        QVERIFY(m_window->grab().save(file));
        QVERIFY(QFileInfo(file).size() > 0);

        // The later starts begin with the sidebar closed, as before.
        m_window->toggleInternalSidebar();
        QVERIFY(!m_window->isInternalSidebarExpanded());
    }

    // (2) A start with the stored session goes straight to the library: the
    // compact status view, never the form.
    void restartWithStoredTokenGoesStraightToTheLibrary_data()
    {
        QTest::addColumn<bool>("autostart");
        QTest::newRow("ordinary start") << false;
        // At log-on: shown without taking focus, the panel never takes it.
        QTest::newRow("started at log-on") << true;
    }

    void restartWithStoredTokenGoesStraightToTheLibrary()
    {
        QFETCH(bool, autostart);
        stopProgram();
        QVERIFY(CloudService::instance()->hasStoredToken());
        StartupOptions options;
        options.autostart = autostart;
        startProgram(options);
        QVERIFY(m_window->isAuthOverlayVisible());
        QVERIFY(panel()->isStatusOnlyMode());
        QCOMPARE(panel()->autoFocusEnabled, !autostart);
        QCOMPARE(m_window->testAttribute(Qt::WA_ShowWithoutActivating), autostart);
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QCOMPARE(m_shell->flowStarts(), 1);
    }

    // (3) The server ends the session (another device, then an expiry): the
    // form comes back and nothing of the old session is left; the next
    // sign-in builds on the same managers without doubling a connection.
    void sessionEndsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notice");
        QTest::newRow("signed in on another device")
            << QStringLiteral("device_kicked")
            << QStringLiteral("提示|账号已在新电脑登录，本机已退出。\n每个账号最多支持 2 台电脑同时登录。");
        QTest::newRow("expired") << QStringLiteral("status") << QStringLiteral("提示|登录状态已过期，请重新登录");
    }

    void sessionEndsLeaveNothingBehind()
    {
        QFETCH(QString, action);
        QFETCH(QString, notice);
        QVERIFY(libraryShown());
        m_notices.clear();
        CloudService *cloud = CloudService::instance();
        const int expiryReceivers = receiverCount(cloud, SIGNAL(loginExpired(QString)));
        const int refreshReceivers = receiverCount(m_window->uiManager(), SIGNAL(refreshRequested()));
        const int starts = m_shell->flowStarts();
        QPointer<QObject> oldScope = m_window->sessionScope();
        QPointer<CategoryManager> categories = m_window->categoryManager();

        QJsonObject options{{QStringLiteral("count"), 1}};
        if (action == QLatin1String("status"))
            options.insert(QStringLiteral("status"), 401);
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/syncs/incremental"), action, options));
        QTest::mouseClick(m_window->uiManager()->refreshButton(), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(m_window->isAuthOverlayVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_notices, QStringList{notice}, 5000);
        QVERIFY(!panel()->isStatusOnlyMode());
        QVERIFY(oldScope.isNull());
        QVERIFY(m_window->sessionScope()->children().isEmpty());
        QVERIFY(m_window->scriptManager()->scriptItems().isEmpty());
        QVERIFY(m_window->categoryManager()->displayedCategories().isEmpty());
        QCOMPARE(m_window->pendingCategoryIdAfterSync(), -1);
        QVERIFY(!m_window->isFirstShowCompleted());
        QCOMPARE(qApp->property("authLoggingOut").toBool(), false);

        QVERIFY(signInThroughTheForm(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword)));
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QCOMPARE(m_shell->flowStarts(), starts + 1);
        QCOMPARE(m_window->categoryManager(), categories.data());
        QCOMPARE(m_window->findChildren<CategoryManager *>().size(), 1);
        QCOMPARE(m_window->findChildren<ScriptManager *>().size(), 1);
        QCOMPARE(receiverCount(cloud, SIGNAL(loginExpired(QString))), expiryReceivers);
        QCOMPARE(receiverCount(m_window->uiManager(), SIGNAL(refreshRequested())), refreshReceivers);
        m_server.clearFaults();
    }

    // (4) A manual sync against a slow server: the loading overlay is up at
    // its first loading message and the tabs come back to the category that
    // was open when the sync began.
    void manualSyncReturnsToTheCategory()
    {
        QVERIFY(libraryShown());
        const QList<Category> shown = m_window->categoryManager()->displayedCategories();
        QVERIFY(shown.size() >= 2);
        const int second = shown.at(1).id;
        QVERIFY(m_window->categoryManager()->switchToCategoryById(second));
        QTRY_COMPARE(m_window->scriptManager()->currentCategoryId(), second);

        // Changes waiting on the server, and a slow answer.
        QVERIFY(m_server.request("POST", QStringLiteral("/__test/library/churn"),
                                 session::toJson(QJsonObject{{QStringLiteral("username"), QStringLiteral("demo")},
                                                             {QStringLiteral("updates"), 2}}))
                    .status
                == 200);
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/syncs/incremental"), QStringLiteral("delay"),
                                     QJsonObject{{QStringLiteral("delay_ms"), 1500}}));

        MainWindowOverlayController *overlay = m_window->overlayController();
        QVERIFY(overlay);
        QVERIFY(!overlay->isLoadingVisible());
        SyncService *service = m_window->syncManager()->syncService();
        QSignalSpy completed(service, &SyncService::fullSyncCompleted);
        // Whether the overlay was up as each progress text arrived (the
        // controller, connected first, has reacted by then).
        QList<bool> overlayAtProgress;
        QStringList progressTexts;
        QMetaObject::Connection watch = connect(service, &SyncService::fullSyncProgress, this,
                                                [&](const QString &text) {
                                                    progressTexts << text;
                                                    overlayAtProgress << overlay->isLoadingVisible();
                                                });
        QTest::mouseClick(m_window->uiManager()->refreshButton(), Qt::LeftButton);
        QCOMPARE(m_window->pendingCategoryIdAfterSync(), second);

        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 20000);
        disconnect(watch);
        int firstLoading = -1;
        for (int i = 0; i < progressTexts.size() && firstLoading < 0; ++i) {
            if (MainWindowOverlayController::isLoadingMessage(progressTexts.at(i)))
                firstLoading = i;
        }
        QVERIFY2(firstLoading >= 0, qPrintable(progressTexts.join(QLatin1Char('|'))));
        QVERIFY(overlayAtProgress.at(firstLoading));
        for (int i = 0; i < firstLoading; ++i)
            QVERIFY(!overlayAtProgress.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->pendingCategoryIdAfterSync(), -1, 5000);
        QCOMPARE(m_window->currentCategoryId(), second);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isLoadingVisible(), 5000);
        QTRY_COMPARE(m_window->scriptManager()->currentCategoryId(), second);
        m_server.clearFaults();
    }

    // The tab strip's "一键翻译" on a tab that is not the current one: that
    // category becomes current, the dialog translates it through the
    // devserver, and its rows show the translated texts (saved as
    // screenshots/mainwindow_translated_category.png). The other category
    // keeps its texts.
    void translateCategoryFromTheTabMenu()
    {
        QVERIFY(libraryShown());
        const QList<Category> shown = m_window->categoryManager()->displayedCategories();
        QVERIFY(shown.size() >= 2);
        QVERIFY(m_window->categoryManager()->switchToCategoryById(shown.at(0).id));
        QTRY_COMPARE(m_window->scriptManager()->currentCategoryId(), shown.at(0).id);
        const QStringList firstTexts = [&] {
            QStringList texts;
            for (ScriptListItem *item : m_window->scriptManager()->scriptItems())
                texts << item->script().plainContent;
            return texts;
        }();

        // The dialog runs modally: drive it from the event loop.
        QStringList boxes;
        bool started = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<TranslationDialog *>(modal)) {
                if (!started && !dialog->selectedService().isEmpty() && dialog->okButton()->isEnabled()) {
                    started = true;
                    QVERIFY(dialog->grab().save(::tivra::test::binaryDir()
                                                + QStringLiteral("/screenshots/translation_dialog.png")));
                    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
                }
            } else if (auto *box = qobject_cast<QDialog *>(modal)) {
                boxes << box->windowTitle();
                box->reject();
            }
        });
        driver.start(50);
        QSignalSpy done(m_window->translationManager(), &TranslationManager::translationCompleted);
        std::unique_ptr<QMenu> menu = m_window->categoryManager()->buildCategoryContextMenu(1);
        QAction *translate = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("一键翻译"))
                translate = action;
        QVERIFY(translate && translate->isEnabled());
        translate->trigger();
        driver.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toString(), QStringLiteral("翻译完成！成功翻译了 2 条话术"));

        QCOMPARE(m_window->currentCategoryId(), shown.at(1).id);
        QTRY_COMPARE(m_window->scriptManager()->currentCategoryId(), shown.at(1).id);
        QTRY_VERIFY(!m_window->scriptManager()->scriptItems().isEmpty()
                    && m_window->scriptManager()->scriptItems().first()->displayedContentText().contains(
                        QStringLiteral("‹")));
        QStringList rows;
        for (ScriptListItem *item : m_window->scriptManager()->scriptItems())
            rows << item->displayedContentText();
        QVERIFY2(rows.join(QLatin1Char('|')).contains(QStringLiteral("please keep the goods intact")),
                 qPrintable(rows.join(QLatin1Char('|'))));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(m_window->grab().save(::tivra::test::binaryDir()
                                      + QStringLiteral("/screenshots/mainwindow_translated_category.png")));

        QVERIFY(m_window->categoryManager()->switchToCategoryById(shown.at(0).id));
        QTRY_COMPARE(m_window->scriptManager()->currentCategoryId(), shown.at(0).id);
        QStringList firstAfter;
        for (ScriptListItem *item : m_window->scriptManager()->scriptItems())
            firstAfter << item->script().plainContent;
        QCOMPARE(firstAfter, firstTexts);
    }

    // A plain expiry with a remembered password signs in again on its own:
    // no box, no form to fill, one more run of the start-up flow.
    void expiryWithRememberedPasswordSignsInSilently()
    {
        QVERIFY(libraryShown());
        m_window->handleUserLogout();
        QVERIFY(m_window->isAuthOverlayVisible());
        QVERIFY(signInThroughTheForm(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword), true));
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QVERIFY(CloudService::instance()->canAutoLogin());

        m_notices.clear();
        const int starts = m_shell->flowStarts();
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/syncs/incremental"), QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 401}}));
        QTest::mouseClick(m_window->uiManager()->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_shell->flowStarts(), starts + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QVERIFY(m_notices.isEmpty());
        QCOMPARE(m_shell->flowStarts(), starts + 1);
        m_server.clearFaults();
    }

    // A stored session that cannot be read: the full form, and no login with
    // the remembered password either.
    void unreadableStoredSessionShowsTheForm()
    {
        stopProgram();
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                               QStringLiteral("settings"));
            settings.setValue(QStringLiteral("cloud/token"), QStringLiteral("not-a-stored-token"));
            settings.sync();
        }
        CloudService::instance()->settings()->sync();
        QVERIFY(CloudService::instance()->hasStoredToken());
        startProgram();
        QVERIFY(m_window->isAuthOverlayVisible());
        QVERIFY(!panel()->isStatusOnlyMode());
        QVERIFY(!panel()->isLoginLoading());   // no login was started
        QCOMPARE(m_shell->flowStarts(), 0);
    }

    // The window hotkey, held by another program when it was set up, is
    // taken once that program lets it go and the user comes back to the
    // window.
    void heldWindowHotkeyIsTakenWhenTheWindowIsActivated()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        if (!m_window)
            startProgram();
        tivra::test::DeskProbe holder;
        tivra::test::DeskProbe::Options options;
        options.grab = QStringLiteral("Ctrl+Alt+K");
        QVERIFY2(holder.start(options), qPrintable(holder.errorString()));
        QCOMPARE(holder.grabReport().value(QStringLiteral("error")).toInt(), 0);
        AppSettings::instance().setHotkeyGlobalEnabled(true);
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+Alt+K"));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Under a window manager, as a user has it.
        tivra::test::OpenboxProcess openbox;
        openbox.start(static_cast<tivra::platform::WindowId>(m_window->winId()));
        if (QTest::currentTestFailed())
            return;
        if (!m_window->hotkeyManager())
            m_window->initHotkeySystem();
        m_window->refreshDockSearchBarHotkey();   // the function hotkeys again, with the new chord
        QVERIFY(m_window->hotkeyManager());
        QVERIFY(!GlobalHotkeyManager::windowToggleHotkey().isEmpty());

        holder.stop();
        QWidget elsewhere;
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        for (int round = 0; round < 2; ++round) {
            elsewhere.activateWindow();
            QTRY_VERIFY(elsewhere.isActiveWindow());
            m_window->activateWindow();
            QTRY_VERIFY(m_window->isActiveWindow());
        }
        QTRY_VERIFY(GlobalHotkeyManager::windowToggleHotkey().isEmpty());
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        m_window->refreshDockSearchBarHotkey();
    }

    // As a user meets it on X: another program holds the window hotkey
    // (Ctrl+Q) before the program starts, so the start reports it; the other
    // program lets it go; the user clicks another program's window and then
    // the main window's title bar, twice; Ctrl+Q typed on the keyboard then
    // toggles the window.
    void windowHotkeyHeldAtStartWorksOnceFreed()
    {
        namespace p = tivra::platform;
        namespace w32 = tivra::platform::w32;
        TIVRA_REQUIRE_PROGRAM("openbox");
        stopProgram();
        AppSettings::instance().setHotkeyGlobalEnabled(true);
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        tivra::test::DeskProbe holder;
        tivra::test::DeskProbe::Options grab;
        grab.grab = QStringLiteral("Ctrl+Q");
        QVERIFY2(holder.start(grab), qPrintable(holder.errorString()));
        QCOMPARE(holder.grabReport().value(QStringLiteral("error")).toInt(), 0);

        startProgram();
        // With the stored session, or through the form.
        const auto formShown = [this] { return panel() && panel()->isVisible() && !panel()->isStatusOnlyMode(); };
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown() || formShown(), 30000);
        if (formShown())
            QVERIFY(signInThroughTheForm(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword)));
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        QTRY_VERIFY(m_window->hotkeyManager());
        QVERIFY(!GlobalHotkeyManager::windowToggleHotkey().isEmpty());
        tivra::test::OpenboxProcess openbox;
        openbox.start(static_cast<p::WindowId>(m_window->winId()));
        if (QTest::currentTestFailed())
            return;
        holder.stop();

        tivra::test::DeskProbe other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        p::Input &input = p::current().input();
        const auto mouse = [](quint32 flags) {
            p::InputRecord r;
            r.type = p::InputRecord::Mouse;
            r.mouse.flags = flags;
            return r;
        };
        const auto key = [&input](quint32 vk, bool up) {
            p::InputRecord r;
            r.type = p::InputRecord::Keyboard;
            r.key.vk = quint16(vk);
            r.key.scan = quint16(input.mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
            r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
            return r;
        };
        for (int round = 0; round < 2; ++round) {
            QVERIFY(other.focus());
            QTRY_VERIFY(!m_window->isActiveWindow());
            // The middle of the title bar the window manager draws.
            const auto frame = [this] {
                return p::current().windows().frameBounds(static_cast<p::WindowId>(m_window->winId())).value_or(p::WinRect{});
            };
            const int clientTop = m_window->mapToGlobal(QPoint(0, 0)).y();
            QTRY_VERIFY(frame().top < clientTop);
            QVERIFY(input.setCursorPos(QPoint((frame().left + frame().right) / 2, (frame().top + clientTop) / 2)));
            input.sendInput({mouse(w32::MOUSEEVENTF_LEFTDOWN), mouse(w32::MOUSEEVENTF_LEFTUP)});
            QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 10000);
        }
        QTRY_VERIFY(GlobalHotkeyManager::windowToggleHotkey().isEmpty());
        QSignalSpy toggled(m_window->hotkeyManager(), &GlobalHotkeyManager::windowToggleRequested);
        input.sendInput({key(w32::VK_CONTROL, false), key('Q', false), key('Q', true), key(w32::VK_CONTROL, true)});
        QTRY_COMPARE_WITH_TIMEOUT(toggled.count(), 1, 10000);

        // Signed out again: the last test signs in through the form.
        openbox.stop();
        m_window->show();
        m_window->handleUserLogout();
        QTRY_VERIFY(panel() && panel()->isVisible() && !panel()->isStatusOnlyMode());
    }

    // Must stay last: the store is shut down for good. A quit right after a
    // sync closes the store completely, background work included: SQLite
    // removes the -wal and -shm files with the last connection.
    void quitRightAfterASyncLeavesNoWal()
    {
        if (!m_window || !panel() || !panel()->isVisible() || panel()->isStatusOnlyMode()) {
            stopProgram();
            startProgram();
        }
        QVERIFY(signInThroughTheForm(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword)));
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        SyncService *service = m_window->syncManager()->syncService();
        QSignalSpy completed(service, &SyncService::fullSyncCompleted);
        QTest::mouseClick(m_window->uiManager()->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 20000);
        const QString path = DatabaseManager::instance()->database().databaseName();
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));

        stopProgram();
        QVERIFY(DatabaseManager::shutDown(15000));
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(path + QStringLiteral("-shm")));
    }
};

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("TestEndToEndSignIn");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    prepareApplicationObject(app);
    TestEndToEndSignIn tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_e2e_signin_xvfb.moc"

