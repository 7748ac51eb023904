// The input hook thread on the fake desktop: keys typed by the "user" pass
// the real hook loop; the tests read what was held back, what reached the
// chat window, in which order, and what the thread reported. Times run on
// the virtual clock.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "dock/ScriptHotkeyPopup.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QSignalSpy>
#include <QWidget>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
namespace desk = tivra::testing::desk;
namespace w32 = tivra::platform::w32;
using Verdict = FakePlatform::HookVerdict;

Q_DECLARE_METATYPE(Verdict)

namespace {

struct Rig
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient chat;
    WindowManager *windows = nullptr;
    QWidget window;
    GlobalHotkeyManager *manager = nullptr;
    QSignalSpy *triggers = nullptr;
    QList<QPair<int, WindowId>> sent;

    explicit Rig(const QStringList &hotkeys)
    {
        AppSettings::instance().setHotkeyGlobalEnabled(true);
        chat = desk::addClient(fake, desk::Client::WeChat);
        fake.setForeground(chat.window);
        windows = new WindowManager();
        QList<Script> scripts;
        int id = 1;
        for (const QString &h : hotkeys) {
            Script s;
            s.id = id++;
            s.hotkey = h;
            s.title = h;
            scripts.append(s);
        }
        GlobalHotkeyManager::Host host;
        host.scriptsWithHotkeys = [scripts] { return scripts; };
        host.windowManager = windows;
        manager = new GlobalHotkeyManager(host, &window);
        triggers = new QSignalSpy(InputHookThread::instance(), &InputHookThread::scriptHotkeyTriggered);
    }
    ~Rig()
    {
        delete triggers;
        delete manager;
        InputHookThread::destroyInstance();
        delete windows;
    }
    // What reached the chat window as key presses, in order ("g", "x").
    QStringList typed() const
    {
        QStringList out;
        for (const QString &line : chat.chat->eventLines())
            if (line.contains(QLatin1String(" key ")))
                out << line.section(QLatin1String(" key "), 1).toLower();
        return out;
    }
    Verdict down(quint32 vk) { return fake.typeKey(vk, true); }
    Verdict up(quint32 vk) { return fake.typeKey(vk, false); }
};

} // namespace

class TestInputHook : public QObject
{
    Q_OBJECT

private slots:
    void chordFiresOnceOnTheLastRelease_data()
    {
        QTest::addColumn<QList<int>>("sequence");  // positive = down, negative = up
        QTest::newRow("G,3 release trail first") << QList<int>{'G', '3', -'3', -'G'};
        QTest::newRow("G,3 release lead first") << QList<int>{'G', '3', -'G', -'3'};
        QTest::newRow("3,G reversed") << QList<int>{'3', 'G', -'G', -'3'};
        QTest::newRow("lead auto-repeat") << QList<int>{'G', 'G', 'G', '3', -'3', -'G'};
        QTest::newRow("trail auto-repeat") << QList<int>{'G', '3', '3', '3', -'3', -'G'};
    }
    void chordFiresOnceOnTheLastRelease()
    {
        QFETCH(QList<int>, sequence);
        Rig rig({QStringLiteral("G+3")});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        QSignalSpy dispatch(rig.manager, &GlobalHotkeyManager::hotkeyDispatchRequested);
        for (int i = 0; i < sequence.size(); ++i) {
            const int k = sequence.at(i);
            const Verdict v = k > 0 ? rig.down(k) : rig.up(-k);
            QCOMPARE(v, Verdict::Swallowed);
            if (i < sequence.size() - 1)
                QCOMPARE(rig.triggers->count(), 0);
        }
        QCOMPARE(rig.triggers->count(), 1);
        QCOMPARE(rig.triggers->at(0).at(0).toString(), QStringLiteral("G+3"));
        QCOMPARE(rig.triggers->at(0).at(1).value<WindowId>(), rig.chat.window);
        QTRY_COMPARE(dispatch.count(), 1);
        QCOMPARE(dispatch.at(0).at(1).value<QList<int>>(), QList<int>{1});
        QCOMPARE(rig.typed(), QStringList());
    }

    void heldBackKeysAreReplayedInTypedOrder_data()
    {
        QTest::addColumn<QList<int>>("sequence");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("lead alone") << QList<int>{'G', -'G'} << QStringList{"g"};
        QTest::newRow("lead then other key") << QList<int>{'G', 'X', -'X', -'G'} << QStringList{"g", "x"};
        QTest::newRow("after firing, other key") << QList<int>{'G', '3', -'3', 'X', -'X', -'G'}
                                                  << QStringList{"g", "x"};
        QTest::newRow("unrelated keys") << QList<int>{'A', -'A', 'B', -'B'} << QStringList{"a", "b"};
    }
    void heldBackKeysAreReplayedInTypedOrder()
    {
        QFETCH(QList<int>, sequence);
        QFETCH(QStringList, typed);
        Rig rig({QStringLiteral("G+3")});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        for (int k : sequence)
            k > 0 ? rig.down(k) : rig.up(-k);
        // Replays are queued behind the key in hand; they are through once
        // the loop answers the next key.
        rig.fake.typeKey(w32::VK_F1 + 10, true);
        rig.fake.typeKey(w32::VK_F1 + 10, false);
        QStringList got = rig.typed();
        got.removeAll(QStringLiteral("f11"));
        QCOMPARE(got, typed);
    }

    void chordKeysPassOutsideTheChatContext()
    {
        Rig rig({QStringLiteral("G+3")});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        const desk::ChatClient notepad = desk::addClient(rig.fake, desk::Client::Notepad);
        rig.fake.setForeground(notepad.window);
        rig.fake.advance(600);  // the context cache expires; the re-evaluation removes the hook
        QTRY_VERIFY(!rig.fake.isKeyboardHookInstalled());
        QCOMPARE(rig.down('G'), Verdict::NotHooked);
        QCOMPARE(rig.down('3'), Verdict::NotHooked);
        QCOMPARE(rig.triggers->count(), 0);
    }

    // A bound lone modifier fires on a clean tap only: nothing pressed, clicked
    // or wheeled between its down and up, and a short hold. Its key-down
    // passes, so Shift and Ctrl keep working for typing and clicking.
    void loneModifierFiresOnlyOnACleanTap_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QStringList>("between");  // "key A", "click", "right", "wheel", "wait <ms>"
        QTest::addColumn<bool>("fires");
        const QString wait = QStringLiteral("wait %1");
        QTest::newRow("tap") << QStringLiteral("LSHIFT") << QStringList() << true;
        QTest::newRow("short hold") << QStringLiteral("LCONTROL")
                                    << QStringList{wait.arg(InputHookThread::kModifierTapMs - 1)} << true;
        QTest::newRow("held too long") << QStringLiteral("LCONTROL")
                                       << QStringList{wait.arg(InputHookThread::kModifierTapMs)} << false;
        QTest::newRow("Shift+A") << QStringLiteral("LSHIFT") << QStringList{QStringLiteral("key A")} << false;
        QTest::newRow("Ctrl+click") << QStringLiteral("LCONTROL") << QStringList{QStringLiteral("click")} << false;
        QTest::newRow("Ctrl+wheel") << QStringLiteral("LCONTROL") << QStringList{QStringLiteral("wheel")} << false;
        QTest::newRow("Shift+click") << QStringLiteral("LSHIFT") << QStringList{QStringLiteral("click")} << false;
        QTest::newRow("RShift+wheel") << QStringLiteral("RSHIFT") << QStringList{QStringLiteral("wheel")} << false;
    }
    void loneModifierFiresOnlyOnACleanTap()
    {
        QFETCH(QString, hotkey);
        QFETCH(QStringList, between);
        QFETCH(bool, fires);
        const quint32 vk = hotkey == QLatin1String("LSHIFT")     ? w32::VK_LSHIFT
                           : hotkey == QLatin1String("RSHIFT")   ? w32::VK_RSHIFT
                           : hotkey == QLatin1String("LCONTROL") ? w32::VK_LCONTROL
                                                                 : w32::VK_RCONTROL;
        Rig rig({hotkey});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        QTRY_VERIFY(rig.fake.isMouseHookInstalled());
        const QPoint inChat(400, 400);
        const auto press = [&] {
            QCOMPARE(rig.down(vk), Verdict::Passed);
            for (const QString &step : between) {
                if (step.startsWith(QLatin1String("key "))) {
                    const quint32 key = step.at(4).unicode();
                    rig.down(key);
                    rig.up(key);
                } else if (step == QLatin1String("click")) {
                    rig.fake.userClick(inChat);
                } else if (step == QLatin1String("wheel")) {
                    rig.fake.userWheel(inChat, -120);
                } else if (step.startsWith(QLatin1String("wait "))) {
                    rig.fake.advance(step.mid(5).toInt());
                }
            }
            QCOMPARE(rig.up(vk), Verdict::Passed);
        };
        press();
        QCOMPARE(rig.triggers->count(), fires ? 1 : 0);
        if (fires)
            QCOMPARE(rig.triggers->at(0).at(0).toString(), hotkey);
        // A clean tap after it fires as ever.
        rig.fake.advance(InputHookThread::kThrottleMs);
        between.clear();
        press();
        QCOMPARE(rig.triggers->count(), fires ? 2 : 1);
    }

    void throttleDropsARepeatWithin250ms()
    {
        Rig rig({QStringLiteral("RCONTROL")});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        rig.down(w32::VK_RCONTROL);
        rig.up(w32::VK_RCONTROL);
        rig.fake.advance(249);
        rig.down(w32::VK_RCONTROL);
        rig.up(w32::VK_RCONTROL);
        QCOMPARE(rig.triggers->count(), 1);
        rig.fake.advance(1);
        rig.down(w32::VK_RCONTROL);
        rig.up(w32::VK_RCONTROL);
        QCOMPARE(rig.triggers->count(), 2);
    }

    void captureReportsCapturableKeys()
    {
        Rig rig({QStringLiteral("G+3")});
        InputHookThread *hook = InputHookThread::instance();
        QSignalSpy captured(hook, &InputHookThread::captureKey);
        hook->beginKeyCapture();
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        QCOMPARE(rig.down('K'), Verdict::Swallowed);
        QCOMPARE(rig.up('K'), Verdict::Passed);
        QCOMPARE(rig.down(w32::VK_SPACE), Verdict::Passed);
        QCOMPARE(rig.down('G'), Verdict::Swallowed);  // reported, not taken as a chord start
        QCOMPARE(rig.up('G'), Verdict::Passed);
        QCOMPARE(rig.down(w32::VK_F1 + 11), Verdict::Swallowed);
        QCOMPARE(captured.count(), 3);
        QCOMPARE(captured.at(0).at(0).toInt(), int('K'));
        QCOMPARE(captured.at(2).at(0).toInt(), int(w32::VK_F1 + 11));
        QCOMPARE(rig.triggers->count(), 0);
        hook->endKeyCapture();
        hook->endKeyCapture();  // never below zero
        hook->beginKeyCapture();
        QCOMPARE(rig.down('Q'), Verdict::Swallowed);
        hook->endKeyCapture();
    }

    void popupKeysReachThePopup()
    {
        Rig rig({QStringLiteral("Ctrl+Shift+1"), QStringLiteral("Ctrl+Shift+1"), QStringLiteral("Ctrl+Shift+1")});
        QList<int> sentIds;
        ScriptHotkeyPopup popup(
            [&sentIds](const Script &s, WindowId) {
                sentIds.append(s.id);
                return true;
            },
            rig.manager);
        QList<Script> scripts;
        for (int i = 1; i <= 3; ++i) {
            Script s;
            s.id = i;
            s.title = QStringLiteral("s%1").arg(i);
            scripts.append(s);
        }
        popup.showPopup(QStringLiteral("Ctrl+Shift+1"), scripts, rig.chat.window, 0);
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        QTRY_VERIFY(rig.fake.isMouseHookInstalled());
        QCOMPARE(rig.down('5'), Verdict::Swallowed);  // reported, no such row
        QCOMPARE(rig.down(w32::VK_DOWN), Verdict::Swallowed);
        QTRY_COMPARE(popup.currentIndex(), 1);
        QCOMPARE(rig.down('X'), Verdict::Passed);
        QCOMPARE(rig.down('3'), Verdict::Swallowed);
        QTRY_COMPARE(sentIds, QList<int>{3});
        QVERIFY(!popup.isVisible());
        QTRY_VERIFY(!rig.fake.isMouseHookInstalled());

        // Esc closes without sending; a press outside closes too.
        popup.showPopup(QStringLiteral("Ctrl+Shift+1"), scripts, rig.chat.window, 0);
        QTRY_VERIFY(rig.fake.isMouseHookInstalled());
        QCOMPARE(rig.down(w32::VK_ESCAPE), Verdict::Swallowed);
        QTRY_VERIFY(!popup.isVisible());
        QCOMPARE(sentIds, QList<int>{3});
        popup.showPopup(QStringLiteral("Ctrl+Shift+1"), scripts, rig.chat.window, 0);
        QTRY_VERIFY(rig.fake.isMouseHookInstalled());
        rig.fake.userClick(QPoint(1900, 1000));
        QTRY_VERIFY(!popup.isVisible());
    }

    void threadStopsCleanly()
    {
        Rig rig({QStringLiteral("G+3")});
        QTRY_VERIFY(rig.fake.isKeyboardHookInstalled());
        QPointer<InputHookThread> hook = InputHookThread::instance();
        QVERIFY(rig.fake.isHookLoopRunning());
        delete rig.manager;
        rig.manager = nullptr;
        delete rig.triggers;
        rig.triggers = nullptr;
        InputHookThread::destroyInstance();
        QVERIFY(hook.isNull());
        QVERIFY(!rig.fake.isHookLoopRunning());
    }
};

TIVRA_TEST_MAIN(TestInputHook)
#include "tst_inputhook.moc"
