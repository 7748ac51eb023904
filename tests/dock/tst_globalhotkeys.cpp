// The global hotkey manager over the fake desktop's hotkey registry: function
// hotkeys with their error texts and retry rules, the WM_HOTKEY filter, the
// script binding tables, reloads with failures, the global/local switch and
// the hook snapshot it publishes.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "dock/LocalHotkeyManager.h"
#include "dock/ScriptHotkeyPopup.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QSignalSpy>
#include <QWindow>
#include <QWidget>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::FakeHotkeyMessage;
namespace w32 = tivra::platform::w32;

namespace {

Script script(int id, const QString &hotkey, const QString &title = QString())
{
    Script s;
    s.id = id;
    s.hotkey = hotkey;
    s.title = title.isEmpty() ? QStringLiteral("script %1").arg(id) : title;
    return s;
}

// One manager on a fresh fake desktop; the hook thread goes with it.
struct Rig
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    QWidget window;
    QList<Script> scripts;
    QList<QPair<QString, WindowId>> dispatched;
    GlobalHotkeyManager *manager = nullptr;

    WindowManager *windows = nullptr;

    explicit Rig(const QList<Script> &initial = {}, bool globalEnabled = true)
        : scripts(initial)
    {
        windows = new WindowManager;
        AppSettings &s = AppSettings::instance();
        s.setHotkeyGlobalEnabled(globalEnabled);
        s.setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        s.setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Shift+H"));
        s.setDockSearchBarActivateHotkey(QStringLiteral("Ctrl+Shift+Z"));
        s.setDockAiRecommendHotkey(QStringLiteral("Ctrl+Shift+A"));
        GlobalHotkeyManager::Host host;
        host.scriptsWithHotkeys = [this] { return scripts; };
        host.dispatchHotkeyScripts = [this](const QString &h, WindowId w) { dispatched.append({h, w}); };
        host.windowManager = windows;
        manager = new GlobalHotkeyManager(host, &window);
    }
    ~Rig()
    {
        delete manager;
        InputHookThread::destroyInstance();
        delete windows;
    }
    QList<FakeHotkeyMessage> registered() const { return fake.registeredHotkeys(); }
    int countFor(quint32 mods, quint32 vk) const
    {
        int n = 0;
        for (const auto &r : fake.registeredHotkeys())
            if (r.modifiers == (mods & 0xF) && r.vk == vk)
                ++n;
        return n;
    }
};

} // namespace

class TestGlobalHotkeys : public QObject
{
    Q_OBJECT

private slots:
    void functionHotkeyPressEmitsOnceAfterTheFilter()
    {
        Rig rig;
        rig.manager->registerWindowToggleHotkey();
        QCOMPARE(rig.countFor(w32::MOD_CONTROL, 'Q'), 1);
        QCOMPARE(GlobalHotkeyManager::windowToggleHotkey(), QString());
        QSignalSpy toggles(rig.manager, &GlobalHotkeyManager::windowToggleRequested);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_NOREPEAT, 'Q'));
        QCOMPARE(toggles.count(), 0);  // deferred: never emitted inside the native event
        QTRY_COMPARE(toggles.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(toggles.count(), 1);
        // Registering again does nothing; re-applying an unchanged setting neither.
        rig.manager->registerWindowToggleHotkey();
        rig.manager->setWindowToggleHotkey();
        QCOMPARE(rig.countFor(w32::MOD_CONTROL, 'Q'), 1);
    }

    void occupiedFunctionHotkeyKeepsOneErrorPerText()
    {
        Rig rig;
        rig.fake.holdHotkeyElsewhere(w32::MOD_CONTROL | w32::MOD_NOREPEAT, 'Q');
        rig.fake.holdHotkeyElsewhere(w32::MOD_CONTROL | w32::MOD_NOREPEAT, 'W');
        QSignalSpy changes(rig.manager, &GlobalHotkeyManager::windowToggleHotkeyRegistrationChanged);
        rig.manager->registerWindowToggleHotkey();
        const QString expected = QStringLiteral(
            "快捷键 Ctrl+Q 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后再试。");
        QCOMPARE(GlobalHotkeyManager::windowToggleHotkey(), expected);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), false);
        QCOMPARE(changes.at(0).at(1).toString(), expected);
        rig.manager->registerWindowToggleHotkey();  // same text: no second signal
        QCOMPARE(changes.count(), 1);
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+W"));
        rig.manager->setWindowToggleHotkey();
        QCOMPARE(changes.count(), 2);
        QVERIFY(GlobalHotkeyManager::windowToggleHotkey().contains(QStringLiteral("Ctrl+W")));
        // The trial registration names the same cause.
        QString error;
        QVERIFY(!GlobalHotkeyManager::canRegisterSystemHotkey(w32::MOD_CONTROL, 'W', &error));
        QCOMPARE(error, QStringLiteral("该快捷键已被其他功能或程序占用。"));
        QVERIFY(!GlobalHotkeyManager::canRegisterSystemHotkey(w32::MOD_CONTROL, 'W', nullptr));
        QVERIFY(GlobalHotkeyManager::canRegisterSystemHotkey(w32::MOD_CONTROL | w32::MOD_ALT, 'K', &error));
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_ALT, 'K'), 0);
    }

    void registerMissingFunctionHotkeysRules()
    {
        Rig rig;
        rig.fake.holdHotkeyElsewhere(w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT, 'A');
        rig.manager->registerDockSearchBarHotkey();
        rig.manager->registerDockAiRecommendHotkey();  // refused
        QVERIFY(!GlobalHotkeyManager::dockAiRecommendHotkey().isEmpty());
        rig.manager->unregisterDockSearchBarHotkey();  // dock switched off
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, 'Z'), 0);

        rig.manager->registerMissingFunctionHotkeys();
        // Window toggle and top-edge hide always; the released dock hotkey stays released.
        QCOMPARE(rig.countFor(w32::MOD_CONTROL, 'Q'), 1);
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, 'H'), 1);
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, 'Z'), 0);
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, 'A'), 0);

        // The failed dock hotkey is retried once the other program lets go.
        rig.manager->unregisterWindowToggleHotkey();
        AppSettings::instance().setDockAiRecommendHotkey(QStringLiteral("Ctrl+Shift+B"));
        rig.manager->registerMissingFunctionHotkeys();
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, 'B'), 1);
        QCOMPARE(GlobalHotkeyManager::dockAiRecommendHotkey(), QString());
    }

    // The main window's native window re-created: every system hotkey
    // belongs to the new window afterwards, and still works. The docked
    // window becoming an ordinary one (a change of window type) keeps its id.
    void hotkeysMoveToAReCreatedWindow()
    {
        Rig rig({script(1, QStringLiteral("Ctrl+Shift+1"))});
        rig.window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        rig.window.show();
        rig.manager->registerWindowToggleHotkey();
        rig.manager->registerDockSearchBarHotkey();
        const WindowId before = static_cast<WindowId>(rig.window.winId());
        QCOMPARE(rig.registered().size(), 3);
        rig.window.setWindowFlags(Qt::Window);
        rig.window.show();
        QCOMPARE(static_cast<WindowId>(rig.window.winId()), before);
        QCOMPARE(rig.registered().size(), 3);

        rig.window.windowHandle()->destroy();
        rig.window.show();
        const WindowId after = static_cast<WindowId>(rig.window.winId());
        QVERIFY(after != before);
        QCOMPARE(rig.registered().size(), 3);
        for (const FakeHotkeyMessage &r : rig.registered())
            QCOMPARE(r.owner, after);
        QSignalSpy toggles(rig.manager, &GlobalHotkeyManager::windowToggleRequested);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_NOREPEAT, 'Q'));
        QTRY_COMPARE(toggles.count(), 1);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT, '1'));
        QTRY_COMPARE(rig.dispatched.size(), 1);
        QCOMPARE(GlobalHotkeyManager::windowToggleHotkey(), QString());
    }

    void secondInstanceStaysInert()
    {
        Rig rig;
        GlobalHotkeyManager::Host host;
        QWidget other;
        auto *second = new GlobalHotkeyManager(host, &other);
        QCOMPARE(GlobalHotkeyManager::instance(), rig.manager);
        second->registerWindowToggleHotkey();
        QCOMPARE(rig.countFor(w32::MOD_CONTROL, 'Q'), 0);
        delete second;
        QCOMPARE(GlobalHotkeyManager::instance(), rig.manager);
    }

    void sharedSystemHotkeyBindsOnce()
    {
        Rig rig;
        QVERIFY(rig.manager->registerScriptHotkey(1, QStringLiteral("Ctrl+Shift+1")));
        QVERIFY(rig.manager->registerScriptHotkey(2, QStringLiteral("Ctrl+Shift+1")));
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, '1'), 1);
        QCOMPARE(rig.manager->scriptIdsForHotkey(QStringLiteral("Ctrl+Shift+1")), (QList<int>{1, 2}));
        QVERIFY(rig.manager->isHotkeyInUse(QStringLiteral("Ctrl+Shift+1")));
        QVERIFY(!rig.manager->isHotkeyInUse(QStringLiteral("Shift+Ctrl+1")));

        // A press dispatches the text with the scripts bound to it.
        QSignalSpy dispatch(rig.manager, &GlobalHotkeyManager::hotkeyDispatchRequested);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT, '1'));
        QTRY_COMPARE(dispatch.count(), 1);
        QCOMPARE(dispatch.at(0).at(0).toString(), QStringLiteral("Ctrl+Shift+1"));
        QCOMPARE(dispatch.at(0).at(1).value<QList<int>>(), (QList<int>{1, 2}));
        QCOMPARE(rig.dispatched.size(), 1);

        rig.manager->unregisterScriptHotkey(1);
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, '1'), 1);
        rig.manager->unregisterScriptHotkey(2);
        QCOMPARE(rig.countFor(w32::MOD_CONTROL | w32::MOD_SHIFT, '1'), 0);
        QVERIFY(!rig.manager->isHotkeyInUse(QStringLiteral("Ctrl+Shift+1")));
    }

    void rebindingTheSameTextTakesANewId()
    {
        Rig rig;
        QVERIFY(rig.manager->registerScriptHotkey(7, QStringLiteral("Alt+F3")));
        const int first = rig.registered().constLast().id;
        QSignalSpy unregistered(rig.manager, &GlobalHotkeyManager::hotkeyUnregistered);
        QVERIFY(rig.manager->registerScriptHotkey(7, QStringLiteral("Alt+F3")));
        QCOMPARE(unregistered.count(), 1);
        QCOMPARE(rig.registered().size(), 1);
        QVERIFY(rig.registered().constLast().id != first);
    }

    void refusalsLeaveTheBindingAsItWas_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<bool>("conflictSignal");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid") << "Ctrl+G+3" << false << "";
        QTest::newRow("function hotkey") << "Ctrl+Q" << true << "快捷键已被「显示/隐藏主界面」占用";
        QTest::newRow("bare letter") << "K" << true
                                     << "单独的字母、数字或编辑键不能作为全局快捷键，请加上 Ctrl、Alt 或 Shift。";
    }
    void refusalsLeaveTheBindingAsItWas()
    {
        QFETCH(QString, hotkey);
        QFETCH(bool, conflictSignal);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.manager->registerScriptHotkey(3, QStringLiteral("Ctrl+F5")));
        QSignalSpy conflicts(rig.manager, &GlobalHotkeyManager::hotkeyConflict);
        QVERIFY(!rig.manager->registerScriptHotkey(3, hotkey));
        QCOMPARE(conflicts.count(), conflictSignal ? 1 : 0);
        if (conflictSignal)
            QCOMPARE(conflicts.at(0).at(2).toString(), message);
        QCOMPARE(rig.manager->scriptHotkeyBindings().value(3), QStringLiteral("Ctrl+F5"));
        QCOMPARE(rig.countFor(w32::MOD_CONTROL, w32::VK_F1 + 4), 1);
    }

    void systemRefusalLeavesTheScriptUnbound()
    {
        Rig rig;
        rig.fake.holdHotkeyElsewhere(w32::MOD_ALT | w32::MOD_NOREPEAT, w32::VK_F1 + 1);
        QVERIFY(rig.manager->registerScriptHotkey(4, QStringLiteral("Ctrl+F6")));
        QSignalSpy conflicts(rig.manager, &GlobalHotkeyManager::hotkeyConflict);
        QVERIFY(!rig.manager->registerScriptHotkey(4, QStringLiteral("Alt+F2")));
        QCOMPARE(conflicts.count(), 1);
        QCOMPARE(conflicts.at(0).at(2).toString(), QStringLiteral("该快捷键已被系统或其他程序占用，未启用。请更换快捷键。"));
        QVERIFY(!rig.manager->scriptHotkeyBindings().contains(4));
        QVERIFY(rig.registered().isEmpty());
    }

    void hookBindingsDriveTheSnapshot()
    {
        Rig rig;
        InputHookThread *hook = InputHookThread::instance();
        QVERIFY(rig.manager->registerScriptHotkey(1, QStringLiteral("LCONTROL")));
        QVERIFY(rig.registered().isEmpty());
        QCOMPARE(hook->snapshot()->singleModifiers.value(0xA2), QStringLiteral("LCONTROL"));
        QVERIFY(rig.manager->registerScriptHotkey(2, QStringLiteral("G+3")));
        QCOMPARE(hook->snapshot()->chords.size(), 1);
        QCOMPARE(hook->snapshot()->chords.at(0).lead, 0x47u);
        rig.manager->unregisterScriptHotkey(1);
        QVERIFY(hook->snapshot()->singleModifiers.isEmpty());
        rig.manager->unregisterScriptHotkey(2);
        QVERIFY(hook->snapshot()->chords.isEmpty());
        QVERIFY(!hook->snapshot()->popupActive);
    }

    void reloadCountsFailures()
    {
        Rig rig;
        rig.fake.holdHotkeyElsewhere(w32::MOD_ALT | w32::MOD_NOREPEAT, 'P');
        rig.scripts = {script(1, QStringLiteral("Ctrl+Shift+1")), script(2, QStringLiteral("Ctrl+Shift+1")),
                       script(3, QStringLiteral("G+3")), script(4, QStringLiteral("LSHIFT")),
                       script(5, QStringLiteral("Alt+P"), QStringLiteral("taken")),
                       script(6, QStringLiteral("Ctrl+Q"), QStringLiteral("function")), script(7, QString())};
        QSignalSpy finished(rig.manager, &GlobalHotkeyManager::hotkeysReloadFinished);
        rig.manager->reloadHotkeys();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 4);
        QCOMPARE(finished.at(0).at(1).toInt(), 2);
        QCOMPARE(rig.manager->failedScriptHotkeyCount(), 2);
        QCOMPARE(rig.manager->failedScriptHotkeys().at(0).title, QStringLiteral("taken"));
        QCOMPARE(rig.manager->failedScriptHotkeys().at(1).hotkey, QStringLiteral("Ctrl+Q"));
        QCOMPARE(rig.registered().size(), 1);  // the shared system hotkey
        QCOMPARE(rig.registered().at(0).id, 1);
    }

    void switchingGlobalOffMovesToLocal()
    {
        Rig rig({script(1, QStringLiteral("Ctrl+Shift+1")), script(2, QStringLiteral("A+S"))});
        QCOMPARE(rig.registered().size(), 1);
        QSignalSpy finished(rig.manager, &GlobalHotkeyManager::hotkeysReloadFinished);
        rig.manager->setGlobalHotkeysEnabled(false);
        QVERIFY(!AppSettings::instance().hotkeyGlobalEnabled());
        QVERIFY(rig.registered().isEmpty());
        QCOMPARE(rig.manager->localManager()->bindings().size(), 2);
        QVERIFY(!rig.manager->registerScriptHotkey(3, QStringLiteral("Ctrl+F7")));
        rig.manager->reloadHotkeys();
        QCOMPARE(finished.last().at(0).toInt(), 0);
        QCOMPARE(finished.last().at(1).toInt(), 0);
        QVERIFY(InputHookThread::instance()->snapshot()->chords.isEmpty());

        rig.manager->setGlobalHotkeysEnabled(true);
        QVERIFY(rig.manager->localManager()->bindings().isEmpty());
        QCOMPARE(rig.registered().size(), 1);
        QCOMPARE(InputHookThread::instance()->snapshot()->chords.size(), 1);
    }

    void pressTargetsTheWindowInFrontUnlessItIsOurs()
    {
        Rig rig({script(1, QStringLiteral("Ctrl+Shift+3"))});
        const tivra::testing::desk::ChatClient chat =
            tivra::testing::desk::addClient(rig.fake, tivra::testing::desk::Client::WeChat);
        rig.fake.setForeground(chat.window);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT, '3'));
        QTRY_COMPARE(rig.dispatched.size(), 1);
        QCOMPARE(rig.dispatched.at(0).second, chat.window);
        // Pressed over one of our own windows: the usual target resolution
        // decides, so the script is not pasted into the program itself.
        const WindowId own = tivra::testing::desk::addOwnWindow(rig.fake, QStringLiteral("editor"));
        rig.fake.setForeground(own);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT, '3'));
        QTRY_COMPARE(rig.dispatched.size(), 2);
        QCOMPARE(rig.dispatched.at(1).second, WindowId(0));
    }

    void pressesWhilePopupIsOpenAreDropped()
    {
        Rig rig({script(1, QStringLiteral("Ctrl+Shift+2"))});
        ScriptHotkeyPopup popup([](const Script &, WindowId) { return true; }, rig.manager);
        rig.manager->setActivePopup(&popup);
        QVERIFY(InputHookThread::instance()->snapshot()->popupActive);
        QSignalSpy dispatch(rig.manager, &GlobalHotkeyManager::hotkeyDispatchRequested);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT, '2'));
        QCoreApplication::processEvents();
        QCOMPARE(dispatch.count(), 0);
        rig.manager->setActivePopup(nullptr);
        QVERIFY(rig.fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_SHIFT | w32::MOD_NOREPEAT, '2'));
        QTRY_COMPARE(dispatch.count(), 1);
    }
};

TIVRA_TEST_MAIN(TestGlobalHotkeys)
#include "tst_globalhotkeys.moc"
