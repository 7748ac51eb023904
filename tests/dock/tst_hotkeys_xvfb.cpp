// Hotkeys on a real X server: function and script hotkeys grabbed through
// the x11 backend and pressed with XTest, a chord already grabbed by another
// client, a chord watched by the input hook thread in a chat-like window, and
// the popup for a hotkey shared by two scripts.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "dock/ScriptHotkeyPopup.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <cstdio>

using namespace tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// Keeps the last key press the application received (32 bytes of the xcb event).
class KeyPressRecorder : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t" && (static_cast<const quint8 *>(message)[0] & 0x7f) == 2)
            lastPress = QByteArray(static_cast<const char *>(message), 32);
        return false;
    }
    QByteArray lastPress;
};

InputRecord key(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    return r;
}

void tap(const QVector<quint32> &modifiers, quint32 vk)
{
    QVector<InputRecord> batch;
    for (quint32 m : modifiers)
        batch.append(key(m, false));
    batch.append(key(vk, false));
    batch.append(key(vk, true));
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        batch.append(key(*it, true));
    current().input().sendInput(batch);
}

// G down, 3 down, 3 up, G up.
void typeChord(quint32 lead, quint32 trail)
{
    current().input().sendInput({key(lead, false), key(trail, false), key(trail, true), key(lead, true)});
}

Script script(int id, const QString &hotkey)
{
    Script s;
    s.id = id;
    s.hotkey = hotkey;
    s.title = QStringLiteral("script %1").arg(id);
    return s;
}

} // namespace

class TestHotkeysX11 : public QObject
{
    Q_OBJECT

private:
    QWidget *m_window = nullptr;
    WindowManager *m_windows = nullptr;
    GlobalHotkeyManager *m_manager = nullptr;
    QList<Script> m_scripts;
    QList<QPair<QString, WindowId>> m_dispatched;
    KeyPressRecorder m_recorder;
    ScriptHotkeyPopup *m_popup = nullptr;
    QList<int> m_popupSent;

    // The scripts of a dispatched hotkey: one is "sent", several open the popup.
    void dispatch(const QString &hotkey, WindowId target)
    {
        m_dispatched.append({hotkey, target});
        QList<Script> bound;
        for (const Script &s : std::as_const(m_scripts))
            if (s.hotkey == hotkey)
                bound.append(s);
        if (bound.size() > 1)
            m_popup->showPopup(hotkey, bound, target, 0);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        AppSettings &s = AppSettings::instance();
        s.setHotkeyGlobalEnabled(true);
        s.setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        m_window = new QWidget;
        m_window->resize(300, 200);
        m_windows = new WindowManager;
        m_scripts = {script(5, QStringLiteral("Ctrl+Shift+F9")), script(6, QStringLiteral("G+3")),
                     script(7, QStringLiteral("Ctrl+Shift+F10")), script(8, QStringLiteral("Ctrl+Shift+F10"))};
        GlobalHotkeyManager::Host host;
        host.scriptsWithHotkeys = [this] { return m_scripts; };
        host.dispatchHotkeyScripts = [this](const QString &h, WindowId w) { dispatch(h, w); };
        host.windowManager = m_windows;
        m_manager = new GlobalHotkeyManager(host, m_window);
        m_popup = new ScriptHotkeyPopup(
            [this](const Script &s, WindowId) {
                m_popupSent.append(s.id);
                return true;
            },
            m_manager);
        QAbstractEventDispatcher::instance()->installNativeEventFilter(&m_recorder);
        QCOMPARE(m_manager->failedScriptHotkeyCount(), 0);
    }

    void cleanupTestCase()
    {
        QAbstractEventDispatcher::instance()->removeNativeEventFilter(&m_recorder);
        delete m_popup;
        delete m_manager;
        InputHookThread::destroyInstance();
        delete m_windows;
        delete m_window;
    }

    void windowToggleFiresOnce_data()
    {
        QTest::addColumn<bool>("numLock");
        QTest::newRow("plain") << false;
        QTest::newRow("Num Lock on") << true;
    }
    void windowToggleFiresOnce()
    {
        QFETCH(bool, numLock);
        m_manager->registerWindowToggleHotkey();
        QCOMPARE(GlobalHotkeyManager::windowToggleHotkey(), QString());
        QSignalSpy toggles(m_manager, &GlobalHotkeyManager::windowToggleRequested);
        if (numLock)
            current().input().sendInput({key(w32::VK_NUMLOCK, false), key(w32::VK_NUMLOCK, true)});
        // Held: the press arrives, then (as the server's auto-repeat would
        // bring it) the same press again before any release.
        current().input().sendInput({key(w32::VK_CONTROL, false), key('Q', false)});
        QTRY_COMPARE(toggles.count(), 1);
        // A copy: the recorder, a filter too, replaces lastPress while the
        // event is being filtered.
        QByteArray again = m_recorder.lastPress;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", again.data(), nullptr);
        current().input().sendInput({key('Q', true), key(w32::VK_CONTROL, true)});
        if (numLock)
            current().input().sendInput({key(w32::VK_NUMLOCK, false), key(w32::VK_NUMLOCK, true)});
        // A script hotkey pressed afterwards has come through once it
        // dispatches; by then every event of the toggle has been filtered.
        m_dispatched.clear();
        tap({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 8);
        QTRY_COMPARE(m_dispatched.size(), 1);
        QCOMPARE(toggles.count(), 1);
        m_manager->unregisterWindowToggleHotkey();
    }

    void scriptHotkeyDispatchesItsScript()
    {
        tivra::test::DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        probe.send(QStringLiteral("focus"));
        QSignalSpy dispatched(m_manager, &GlobalHotkeyManager::hotkeyDispatchRequested);
        tap({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 8);
        QTRY_COMPARE(dispatched.count(), 1);
        QCOMPARE(dispatched.at(0).at(0).toString(), QStringLiteral("Ctrl+Shift+F9"));
        QCOMPARE(dispatched.at(0).at(1).value<QList<int>>(), QList<int>{5});
    }

    void occupiedChordFailsWithTheUserText()
    {
        tivra::test::DeskProbe probe;
        tivra::test::DeskProbe::Options options;
        options.grab = QStringLiteral("Ctrl+Alt+K");
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        QCOMPARE(probe.grabReport().value(QStringLiteral("error")).toInt(), 0);
        AppSettings::instance().setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Alt+K"));
        QSignalSpy changes(m_manager, &GlobalHotkeyManager::topEdgeAutoHideHotkeyRegistrationChanged);
        m_manager->registerTopEdgeAutoHideHotkey();
        const QString expected = QStringLiteral(
            "快捷键 Ctrl+Alt+K 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后再试。");
        QCOMPARE(GlobalHotkeyManager::topEdgeAutoHideHotkey(), expected);
        QCOMPARE(changes.count(), 1);
        QString error;
        QVERIFY(!GlobalHotkeyManager::canRegisterSystemHotkey(w32::MOD_CONTROL | w32::MOD_ALT, 'K', &error));
        QCOMPARE(error, QStringLiteral("该快捷键已被其他功能或程序占用。"));
        // Once the other client lets go, the retry takes it.
        probe.stop();
        QTRY_VERIFY((m_manager->registerMissingFunctionHotkeys(), GlobalHotkeyManager::topEdgeAutoHideHotkey().isEmpty()));
        m_manager->unregisterTopEdgeAutoHideHotkey();
        m_manager->unregisterWindowToggleHotkey();
        AppSettings::instance().setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Shift+H"));
    }

    void chordInAChatWindowFiresThroughTheHook()
    {
        // A window dressed as a supported chat client, in front.
        tivra::test::DeskProbe probe;
        tivra::test::DeskProbe::Options options;
        options.resClass = QStringLiteral("WeWorkWindow");
        options.title = QStringLiteral("企业微信");
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        probe.send(QStringLiteral("focus"));
        QTRY_COMPARE(current().windows().foregroundWindow(), WindowId(probe.windowId()));
        QSignalSpy dispatched(m_manager, &GlobalHotkeyManager::hotkeyDispatchRequested);
        // The hook follows the foreground on its own thread; the chord is
        // typed again until the hook has seen it.
        // A wake makes it look at the foreground again, should the focus
        // change have reached it before the window was fully readable.
        InputHookThread *hook = InputHookThread::instance();
        QTRY_VERIFY_WITH_TIMEOUT((dispatched.isEmpty() ? (hook->setKeyboardHookWanted(true), typeChord('G', '3'))
                                                       : void(),
                                  dispatched.count() > 0),
                                 15000);
        QCOMPARE(dispatched.at(0).at(0).toString(), QStringLiteral("G+3"));
        QCOMPARE(dispatched.at(0).at(1).value<QList<int>>(), QList<int>{6});
        QCOMPARE(dispatched.at(0).at(2).value<WindowId>(), WindowId(probe.windowId()));
    }

    void sharedHotkeyOpensThePopupNearThePointer()
    {
        current().input().setCursorPos(QPoint(700, 600));
        QTRY_COMPARE(QCursor::pos(), QPoint(700, 600));
        m_popupSent.clear();
        tap({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 9);
        QTRY_VERIFY(m_popup->isVisible());
        QCOMPARE(m_popup->rowCount(), 2);
        // Placed with its bottom edge 8 px above the pointer (the layout may
        // still grow the card by a pixel or two once it is shown).
        QCOMPARE(m_popup->pos().x(), 700);
        QVERIFY2(qAbs(m_popup->pos().y() + m_popup->height() + 8 - 600) <= 4,
                 qPrintable(QStringLiteral("y %1 h %2").arg(m_popup->pos().y()).arg(m_popup->height())));
        QVERIFY(InputHookThread::instance()->snapshot()->popupActive);
        // Digits choose (the hook reports them; retyped until it listens).
        QTRY_VERIFY_WITH_TIMEOUT((m_popup->isVisible() ? tap({}, '2') : void(), !m_popup->isVisible()), 15000);
        QCOMPARE(m_popupSent, QList<int>{8});

        // Esc closes without sending.
        tap({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 9);
        QTRY_VERIFY(m_popup->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT((m_popup->isVisible() ? tap({}, w32::VK_ESCAPE) : void(), !m_popup->isVisible()),
                                 15000);
        QCOMPARE(m_popupSent, QList<int>{8});
        QVERIFY(!InputHookThread::instance()->snapshot()->popupActive);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestHotkeysX11, QApplication)

#include "tst_hotkeys_xvfb.moc"
