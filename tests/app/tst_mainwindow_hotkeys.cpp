// The main window's hotkey set-up on the fake desktop, whose hotkey registry
// refuses chosen chords as if another program held them: the corner notice
// that names what failed, the dock hotkeys that follow the attachment, and
// what the function hotkeys do.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "app/widgets/CornerNoticePopup.h"
#include "cloud/ApiManager.h"
#include "core/AppSettings.h"
#include "core/ServerConfig.h"
#include "dock/DockManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "dock/ScriptHotkeyPopup.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptFixtures.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
namespace desk = tivra::testing::desk;
namespace w32 = tivra::platform::w32;

namespace {

constexpr int kUserId = 9129;
constexpr quint32 kCtrl = w32::MOD_CONTROL | w32::MOD_NOREPEAT;
constexpr quint32 kCtrlAlt = w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT;
constexpr quint32 kCtrlShift = w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT;

const QString kFunctionHint = QStringLiteral("全局功能快捷键：请到 设置 → 快捷按键 更换。");
const QString kScriptHint = QStringLiteral("话术快捷键：在对应话术上右键 → 设置快捷键 更换。");

// One main window on a fresh fake desktop.
struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<MainWindow> window;

    Desk()
    {
        AppSettings &s = AppSettings::instance();
        s.setHotkeyGlobalEnabled(true);
        s.setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        s.setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Shift+H"));
        s.setDockSearchBarActivateHotkey(QStringLiteral("Ctrl+Shift+Z"));
        s.setDockAiRecommendHotkey(QStringLiteral("Ctrl+Shift+A"));
        s.setDockSearchbarEnabled(true);
        window = std::make_unique<MainWindow>(DatabaseManager::instance());
    }
    ~Desk()
    {
        window.reset();
        InputHookThread::destroyInstance();
        if (CornerNoticePopup *notice = CornerNoticePopup::liveNotice())
            delete notice;
    }
};

CornerNoticePopup *notice()
{
    return CornerNoticePopup::liveNotice();
}

void closeNotice()
{
    delete CornerNoticePopup::liveNotice();
}

} // namespace

class TestMainWindowHotkeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        scripttest::openFreshAccount(kUserId);
        // Nothing here may reach a real server.
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
        ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        MainWindow::setNoticeHandler([](const QString &, const QString &) {});
    }

    void init()
    {
        scripttest::exec(QStringLiteral("DELETE FROM scripts"));
        closeNotice();
    }

    // Ctrl+Q held elsewhere at start-up: one notice with the single-entry
    // title, the hotkey and its name, an empty line and the function hint.
    void heldWindowHotkeyGivesOneSingleEntryNotice()
    {
        Desk d;
        d.fake.holdHotkeyElsewhere(kCtrl, 'Q');
        d.window->initHotkeySystem();
        GlobalHotkeyManager *manager = d.window->hotkeyManager();
        QVERIFY(manager);
        QVERIFY(d.window->hotkeyPopup());
        QVERIFY(notice());
        QCOMPARE(notice()->titleLabel()->text(), QStringLiteral("1 个快捷键未能启用"));
        QCOMPARE(notice()->bodyLabel()->text(),
                 QStringLiteral("· Ctrl+Q · 显示/隐藏主界面\n\n") + kFunctionHint);
        // The top-edge hotkey got through; the dock hotkeys wait for a dock.
        QVERIFY(GlobalHotkeyManager::topEdgeAutoHideHotkey().isEmpty());

        // Once per process: a second call builds nothing and tells nothing.
        closeNotice();
        d.window->initHotkeySystem();
        QCOMPARE(d.window->hotkeyManager(), manager);
        QVERIFY(!notice());
    }

    // A function hotkey another program held at start is taken as soon as
    // that program lets it go and the user comes back to the window.
    void heldFunctionHotkeyIsTakenOnActivation()
    {
        Desk d;
        d.fake.holdHotkeyElsewhere(kCtrl, 'Q');
        d.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.window.get()));
        d.window->initHotkeySystem();
        QVERIFY(!GlobalHotkeyManager::windowToggleHotkey().isEmpty());
        closeNotice();
        d.fake.releaseHotkeyElsewhere(kCtrl, 'Q');
        QVERIFY(!d.fake.pressHotkey(kCtrl, 'Q'));

        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        for (int round = 0; round < 2 && !GlobalHotkeyManager::windowToggleHotkey().isEmpty(); ++round) {
            QApplication::setActiveWindow(&other);
            QApplication::setActiveWindow(d.window.get());
            QTRY_VERIFY(d.window->isActiveWindow());
        }
        QVERIFY(GlobalHotkeyManager::windowToggleHotkey().isEmpty());
        QVERIFY(d.fake.pressHotkey(kCtrl, 'Q'));
    }

    void everythingRegisteredShowsNothing()
    {
        Desk d;
        d.window->initHotkeySystem();
        QVERIFY(d.window->hotkeyManager());
        QVERIFY(!notice());
    }

    // Eight script hotkeys held elsewhere: the counted title, six bullets,
    // the rest counted, an empty line and the script hint. Titles stay
    // readable: an empty one is named, a long one cut.
    void eightScriptFailuresAreCountedAfterSix()
    {
        const int category = scripttest::addCategory(QStringLiteral("问候"));
        Desk d;
        for (int i = 1; i <= 8; ++i) {
            scripttest::Row row;
            row.categoryId = category;
            row.sortOrder = i;
            row.hotkey = QStringLiteral("Ctrl+Alt+%1").arg(i);
            row.title = i == 1 ? QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")
                : i == 2       ? QStringLiteral("   ")
                               : QStringLiteral("话术%1").arg(i);
            scripttest::addRow(row);
            d.fake.holdHotkeyElsewhere(kCtrlAlt, '0' + i);
        }
        d.window->initHotkeySystem();
        QCOMPARE(d.window->hotkeyManager()->failedScriptHotkeyCount(), 8);
        QVERIFY(notice());
        QCOMPARE(notice()->titleLabel()->text(), QStringLiteral("8 个快捷键未能启用"));
        const QStringList lines = notice()->bodyLabel()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 9);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("· Ctrl+Alt+")), qPrintable(lines.at(i)));
        QCOMPARE(lines.at(6), QStringLiteral("等其余 2 条"));
        QCOMPARE(lines.at(7), QString());
        QCOMPARE(lines.at(8), kScriptHint);
        const QString body = notice()->bodyLabel()->text();
        QVERIFY(body.contains(QStringLiteral("「一二三四五六七八九十一二三四五六七八九十一二三…」")));
        QVERIFY(body.contains(QStringLiteral("「未命名话术」")));
    }

    void noticeComposition_data()
    {
        QTest::addColumn<QStringList>("scriptTitles");
        QTest::addColumn<int>("functions");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QString title24 = QString(24, QChar(u'长'));
        QTest::newRow("24 characters stay whole")
            << QStringList{title24} << 0 << QStringLiteral("1 个快捷键未能启用")
            << QStringLiteral("· F1 · 「%1」\n\n").arg(title24) + kScriptHint;
        QTest::newRow("25 characters are cut to 23 and an ellipsis")
            << QStringList{QString(25, QChar(u'长'))} << 0 << QStringLiteral("1 个快捷键未能启用")
            << QStringLiteral("· F1 · 「%1…」\n\n").arg(QString(23, QChar(u'长'))) + kScriptHint;
        QTest::newRow("both kinds give both hints")
            << QStringList{QStringLiteral(" 问候 ")} << 1 << QStringLiteral("2 个快捷键未能启用")
            << QStringLiteral("· F1 · 「问候」\n· Ctrl+Q · 显示/隐藏主界面\n\n") + kScriptHint + QLatin1Char('\n')
                + kFunctionHint;
        QTest::newRow("nothing failed") << QStringList{} << 0 << QString() << QString();
    }

    void noticeComposition()
    {
        QFETCH(QStringList, scriptTitles);
        QFETCH(int, functions);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QList<QPair<QString, QString>> scripts;
        for (const QString &t : scriptTitles)
            scripts.append({QStringLiteral("F1"), t});
        QList<QPair<QString, QString>> functionList;
        if (functions)
            functionList.append({QStringLiteral("Ctrl+Q"), QStringLiteral("显示/隐藏主界面")});
        const MainWindow::HotkeyFailureNotice n = MainWindow::composeHotkeyFailureNotice(scripts, functionList);
        QCOMPARE(n.title, title);
        QCOMPARE(n.body, body);
    }

    // The dock hotkeys follow the attachment; a failure already told is not
    // told again on the next attachment, a new one is.
    void dockHotkeyFailureIsToldOncePerCause()
    {
        Desk d;
        d.fake.holdHotkeyElsewhere(kCtrlShift, 'Z');
        d.window->initHotkeySystem();
        QVERIFY(!notice());   // no dock: the dock hotkeys are not tried

        d.window->onDockAttached();
        QVERIFY(notice());
        QCOMPARE(notice()->bodyLabel()->text(),
                 QStringLiteral("· Ctrl+Shift+Z · 激活吸附底部搜索栏\n\n") + kFunctionHint);
        closeNotice();

        d.window->onDockDetached();
        d.window->onDockAttached();
        QVERIFY(!notice());

        // Another program takes the AI hotkey: that is new.
        d.window->onDockDetached();
        d.fake.holdHotkeyElsewhere(kCtrlShift, 'A');
        d.window->onDockAttached();
        QVERIFY(notice());
        QCOMPARE(notice()->titleLabel()->text(), QStringLiteral("2 个快捷键未能启用"));
    }

    // With the search bar switched off in the settings the dock hotkeys are
    // let go; the window hotkeys are re-applied either way.
    void settingsChangeReappliesTheFunctionHotkeys()
    {
        Desk d;
        d.window->initHotkeySystem();
        d.window->onDockAttached();
        const auto held = [&d](quint32 mods, quint32 vk) {
            int n = 0;
            for (const auto &r : d.fake.registeredHotkeys())
                n += (r.modifiers == (mods & 0xF) && r.vk == vk) ? 1 : 0;
            return n;
        };
        QCOMPARE(held(kCtrlShift, 'Z'), 1);
        AppSettings::instance().setDockSearchbarEnabled(false);
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+Alt+Q"));
        d.window->refreshDockSearchBarHotkey();
        QCOMPARE(held(kCtrlShift, 'Z'), 0);
        QCOMPARE(held(kCtrlShift, 'A'), 0);
        QCOMPARE(held(kCtrl, 'Q'), 0);
        QCOMPARE(held(kCtrlAlt, 'Q'), 1);
        AppSettings::instance().setDockSearchbarEnabled(true);
    }

    // The window hotkey hides a shown window and brings a hidden one back
    // into the foreground; the top-edge hotkey flips the button unless
    // docking is on.
    void functionHotkeyActions()
    {
        Desk d;
        d.window->ensureWorkspaceManagers();
        d.window->buildStatusBarTools();
        d.window->initHotkeySystem();
        GlobalHotkeyManager *manager = d.window->hotkeyManager();
        d.window->show();
        emit manager->windowToggleRequested();
        QVERIFY(!d.window->isVisible());
        const desk::ChatClient other = desk::addClient(d.fake, desk::Client::Notepad);
        d.fake.setForeground(other.window);
        emit manager->windowToggleRequested();
        QVERIFY(d.window->isVisible());
        d.fake.runUntilIdle(2000);
        QCOMPARE(d.fake.windows().foregroundWindow(), WindowId(d.window->winId()));

        auto *edge = d.window->findChild<QPushButton *>(QStringLiteral("topEdgeHideButton"));
        QVERIFY(edge);
        emit manager->topEdgeAutoHideToggleRequested();
        QVERIFY(edge->isChecked());
        QVERIFY(d.window->isTopEdgeAutoHideActive());
        emit manager->topEdgeAutoHideToggleRequested();
        QVERIFY(!edge->isChecked());
        QVERIFY(!d.window->isTopEdgeAutoHideActive());
    }

    // A hotkey bound to several scripts opens the pick-list popup.
    void sharedHotkeyOpensThePopup()
    {
        Desk d;
        d.window->initHotkeySystem();
        Script a;
        a.id = 1;
        a.title = QStringLiteral("甲");
        Script b = a;
        b.id = 2;
        b.title = QStringLiteral("乙");
        emit d.window->scriptController()->multiScriptHotkeyTriggered(QStringLiteral("F7"), {a, b}, 0);
        QVERIFY(d.window->hotkeyPopup()->isVisible());
        QCOMPARE(d.window->hotkeyPopup()->rowCount(), 2);
        d.window->hotkeyPopup()->hidePopup();
    }

    // System-wide hotkeys off: a chord typed in the window sends its script
    // into the editor the agent used last, and the window takes the
    // foreground back once the send engine reports the send done.
    void localHotkeySendGivesTheForegroundBack()
    {
        scripttest::Row row;
        row.categoryId = scripttest::addCategory(QStringLiteral("快捷"));
        row.title = row.plain = QStringLiteral("欢迎光临");
        row.hotkey = QStringLiteral("A+S");
        scripttest::addRow(row);
        Desk d;
        AppSettings::instance().setHotkeyGlobalEnabled(false);
        const desk::ChatClient editor = desk::addClient(d.fake, desk::Client::Notepad);
        d.fake.setForeground(editor.window);
        d.fake.advance(600);  // the window manager's poll notes the editor
        d.window->show();
        const auto own = WindowId(d.window->winId());
        d.fake.setForeground(own);
        d.fake.advance(600);
        d.window->initHotkeySystem();
        QSignalSpy done(d.window->scriptController(), &ScriptController::sendCompleted);

        QTest::keyPress(d.window.get(), Qt::Key_A);
        QTest::keyPress(d.window.get(), Qt::Key_S);
        QTest::keyRelease(d.window.get(), Qt::Key_S);
        QTest::keyRelease(d.window.get(), Qt::Key_A);
        QVERIFY(d.fake.runUntil([&] { return done.size() == 1; }, 20000));
        QCOMPARE(editor.chat->draft().value(0).text, QStringLiteral("欢迎光临"));  // pasted, not sent
        QCOMPARE(current().windows().foregroundWindow(), own);
        d.fake.advance(1000);
        QCOMPARE(current().windows().foregroundWindow(), own);
        AppSettings::instance().setHotkeyGlobalEnabled(true);
    }

    // The input hook thread goes with the window's hotkeys: closing the
    // window ends its hook loop and joins it.
    void closingTheWindowStopsTheHookThread()
    {
        Desk d;
        d.window->initHotkeySystem();
        QVERIFY(d.fake.isHookLoopRunning());
        d.window.reset();
        QVERIFY(!d.fake.isHookLoopRunning());
    }

    // An expired session takes the account's script hotkeys and the dock
    // with it; the next sign-in loads the hotkeys again and keeps the saved
    // dock switch for its restore.
    void sessionEndReleasesScriptHotkeysAndDock()
    {
        const int category = scripttest::addCategory(QStringLiteral("快捷"));
        scripttest::Row row;
        row.categoryId = category;
        row.hotkey = QStringLiteral("Ctrl+Alt+J");
        const int id = scripttest::addRow(row);
        AppSettings::instance().setDockSide(QStringLiteral("right"));
        AppSettings::instance().setDockAppEnabled(QStringLiteral("qq"), true);
        Desk d;
        d.window->ensureWorkspaceManagers();
        d.window->buildStatusBarTools();
        d.window->initHotkeySystem();
        QCOMPARE(d.window->hotkeyManager()->scriptHotkeyBindings().value(id), row.hotkey);
        auto *dock = d.window->findChild<QPushButton *>(QStringLiteral("dockButton"));
        dock->setChecked(true);
        QVERIFY(d.window->isDockActive());

        d.window->onLoginExpired();
        QVERIFY(d.window->hotkeyManager()->scriptHotkeyBindings().isEmpty());
        QVERIFY(!d.window->isDockActive());
        QVERIFY(!dock->isChecked());
        QVERIFY(AppSettings::instance().dockLastActive());
        QCoreApplication::processEvents();
        QVERIFY(!d.window->dockManager()->isEnabled());

        d.window->completeFirstShow();
        QCOMPARE(d.window->hotkeyManager()->scriptHotkeyBindings().value(id), row.hotkey);
        d.window->restoreDockingButtons();
        QVERIFY(d.window->isDockActive());
        dock->setChecked(false);
    }

    // Before the set-up the slots only say that the manager is missing;
    // afterwards a script hotkey change reloads the bindings.
    void hotkeySlotsForwardOnceTheManagerExists()
    {
        Desk d;
        QTest::ignoreMessage(QtWarningMsg, "【主窗口】❌ m_hotkeyManager 为空！");
        d.window->onHotkeyChanged(1, QStringLiteral("F8"));
        d.window->initHotkeySystem();
        const int category = scripttest::addCategory(QStringLiteral("快捷"));
        scripttest::Row row;
        row.categoryId = category;
        row.hotkey = QStringLiteral("Ctrl+Alt+K");
        const int id = scripttest::addRow(row);
        d.window->onHotkeyChanged(id, row.hotkey);
        QCOMPARE(d.window->hotkeyManager()->scriptHotkeyBindings().value(id), row.hotkey);
        d.window->onGlobalHotkeyEnabledChanged(false);
        QVERIFY(!d.window->hotkeyManager()->isGlobalHotkeysEnabled());
    }
};

TIVRA_TEST_MAIN(TestMainWindowHotkeys)

#include "tst_mainwindow_hotkeys.moc"
