// The send engine's window work on a real X server: desk probes disguised as
// chat clients (process name, window class, title) are recognised by the
// window readers and detectors, brought to the front by WindowManager and
// typed into with ClipboardManager's Ctrl+V, Enter and Shift+Enter, also
// while a Shift key is held down through XTest.

#include "support/DeskProbe.h"
#include "support/OpenboxProcess.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace tivra::platform;
using tivra::test::DeskProbe;

namespace {

std::unique_ptr<DeskProbe> startProbe(const QString &process, const QString &cls, const QString &title,
                                      const QRect &geometry = QRect(100, 100, 640, 480))
{
    DeskProbe::Options o;
    o.processName = process;
    o.resClass = cls;
    o.title = title;
    o.geometry = geometry;
    auto probe = std::make_unique<DeskProbe>();
    if (!probe->start(o))
        qWarning("desk probe: %s", qPrintable(probe->errorString()));
    return probe;
}

// A message's parts in one line: "text:…|image:WxH".
QString render(const QJsonObject &message)
{
    QStringList out;
    for (const QJsonValue &v : message.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        if (part.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            out << QStringLiteral("text:") + part.value(QStringLiteral("text")).toString();
        else
            out << part.value(QStringLiteral("type")).toString();
    }
    return out.join(QLatin1Char('|'));
}

bool sendKey(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    return current().input().sendInput({r}).inserted == 1;
}

// Root window properties written on a connection of the test's own, as a
// window manager writes them.
class RootProperties
{
public:
    RootProperties() : m_conn(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~RootProperties()
    {
        for (xcb_atom_t property : std::as_const(m_written))
            xcb_delete_property(m_conn, m_root, property);
        if (m_window)
            xcb_destroy_window(m_conn, m_window);
        sync();
        xcb_disconnect(m_conn);
    }
    RootProperties(const RootProperties &) = delete;
    RootProperties &operator=(const RootProperties &) = delete;

    // A live _NET_SUPPORTING_WM_CHECK window that names itself: a manager runs.
    void pretendWindowManager()
    {
        m_window = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, check, XCB_ATOM_WINDOW, 32, 1, &m_window);
        setWindow(check, m_window);
    }
    void setWindow(xcb_atom_t property, xcb_window_t value)
    {
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_root, property, XCB_ATOM_WINDOW, 32, 1, &value);
        if (!m_written.contains(property))
            m_written << property;
        sync();
    }
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    xcb_connection_t *m_conn;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    QList<xcb_atom_t> m_written;
};

bool isDown(quint32 vk)
{
    return static_cast<quint16>(current().input().asyncKeyState(vk)) & 0x8000u;
}

} // namespace

class TestSendWindowsXvfb : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeskProbe> m_chat;   // disguised as WeCom
    std::unique_ptr<DeskProbe> m_other;  // a plain window that takes the focus away

    // Pastes the text into the focused probe and waits until its draft holds it.
    void paste(ClipboardManager &clipboard, DeskProbe &probe, const QString &text)
    {
        QVERIFY(clipboard.setText(text));
        QVERIFY(clipboard.simulatePaste());
        QVERIFY2(!probe.waitFor(QStringLiteral("paste")).isEmpty(), "the probe saw no paste");
        probe.draft();  // the probe has finished reading the clipboard
    }

    QString nextMessage(DeskProbe &probe)
    {
        return render(probe.waitFor(QStringLiteral("message")));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        m_chat = startProbe(QStringLiteral("WXWork.exe"), QStringLiteral("WeWorkWindow"), QStringLiteral("企业微信"));
        QVERIFY(m_chat->isRunning());
        m_other = startProbe(QString(), QStringLiteral("DeskProbe"), QStringLiteral("Another program"),
                             QRect(800, 100, 500, 400));
        QVERIFY(m_other->isRunning());
        // Make the probe's input box the focus widget of its window.
        QVERIFY(m_chat->focus());
    }

    void init()
    {
        m_chat->clearEvents();
        m_other->clearEvents();
    }

    void disguisedProbesAreRecognised_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detector");
        QTest::addColumn<bool>("supported");
        QTest::newRow("WeCom") << QStringLiteral("WXWork.exe") << QStringLiteral("WeWorkWindow")
                               << QStringLiteral("企业微信") << QStringLiteral("WeComMain") << true;
        QTest::newRow("WeChat") << QStringLiteral("WeChat.exe") << QStringLiteral("WeChatMainWndForPC")
                                << QStringLiteral("微信") << QStringLiteral("WeChat") << true;
        QTest::newRow("QQ") << QStringLiteral("QQ.exe") << QStringLiteral("Chrome_WidgetWin_1") << QStringLiteral("张三")
                            << QStringLiteral("QQChat") << true;
        QTest::newRow("Telegram") << QStringLiteral("Telegram.exe") << QStringLiteral("Qt5QWindowIcon")
                                  << QStringLiteral("Telegram") << QStringLiteral("Telegram") << true;
        QTest::newRow("Telegram title only") << QStringLiteral("Other.exe") << QStringLiteral("Qt5QWindowIcon")
                                             << QStringLiteral("Telegram") << QStringLiteral("Telegram") << false;
        QTest::newRow("Chrome") << QStringLiteral("chrome.exe") << QStringLiteral("Chrome_WidgetWin_1")
                                << QStringLiteral("新标签页 - Google Chrome") << QStringLiteral("Chromium") << false;
        QTest::newRow("Notepad") << QStringLiteral("notepad.exe") << QStringLiteral("Notepad")
                                 << QStringLiteral("a.txt - 记事本") << QStringLiteral("TextEditor") << false;
    }
    void disguisedProbesAreRecognised()
    {
        QFETCH(QString, process);
        QFETCH(QString, cls);
        QFETCH(QString, title);
        QFETCH(QString, detector);
        QFETCH(bool, supported);
        std::unique_ptr<DeskProbe> probe = startProbe(process, cls, title);
        QVERIFY(probe->isRunning());
        WindowManager manager;
        const WindowId w = probe->windowId();
        const WindowInfo info = WindowManager::getWindowInfo(w);
        QVERIFY(info.valid);
        QCOMPARE(info.processName, process);
        QCOMPARE(info.className, cls);
        QCOMPARE(info.title, title);
        QCOMPARE(info.processId, ProcessId(probe->pid()));
        const QHash<QString, std::function<bool()>> detectors{
            {"WeComMain", [&] { return WindowManager::isWeComMainWindow(w); }},
            {"WeChat", [&] { return WindowManager::isWeChatWindow(w); }},
            {"QQChat", [&] { return manager.isQQChatWindow(w); }},
            {"Telegram", [&] { return WindowManager::isTelegramWindow(w); }},
            {"Chromium", [&] { return WindowManager::isChromiumBrowserWindow(w); }},
            {"TextEditor", [&] { return WindowManager::classifyWindowKind(w) == 1; }},
        };
        QVERIFY(detectors.value(detector)());
        QCOMPARE(manager.isSupportedChatWindow(w), supported);
        QVERIFY(!manager.isOwnProcessWindow(w));
    }

    void activateAndType()
    {
        WindowManager manager;
        ClipboardManager clipboard;
        const WindowId chat = m_chat->windowId();
        QVERIFY(m_other->focus());
        QTRY_VERIFY(manager.isWindowForeground(m_other->windowId()));
        QVERIFY(!manager.isWindowForeground(chat));

        QVERIFY(manager.bringWindowToForeground(chat));
        QVERIFY(manager.isWindowForeground(chat));
        QCOMPARE(current().windows().foregroundWindow(), chat);

        paste(clipboard, *m_chat, QStringLiteral("你好，请问有什么可以帮您"));
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(nextMessage(*m_chat), QStringLiteral("text:你好，请问有什么可以帮您"));

        // Shift+Enter breaks the line inside the draft; a lone line break
        // handed to the writer becomes Shift+Enter at the next paste.
        paste(clipboard, *m_chat, QStringLiteral("first"));
        QVERIFY(clipboard.simulateShiftEnter());
        paste(clipboard, *m_chat, QStringLiteral("second"));
        clipboard.setText(QStringLiteral("\n"));
        QVERIFY(clipboard.simulatePaste());
        paste(clipboard, *m_chat, QStringLiteral("third"));
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(nextMessage(*m_chat), QStringLiteral("text:first\nsecond\nthird"));
        QVERIFY(m_other->events(QStringLiteral("message")).isEmpty());
    }

    void heldShiftIsLiftedAndPressedAgain()
    {
        WindowManager manager;
        ClipboardManager clipboard;
        QVERIFY(manager.bringWindowToForeground(m_chat->windowId()));
        QVERIFY(sendKey(w32::VK_LSHIFT, false));
        QVERIFY(isDown(w32::VK_LSHIFT));

        m_chat->clearEvents();
        paste(clipboard, *m_chat, QStringLiteral("held"));
        // The paste arrived as Ctrl+V, not Ctrl+Shift+V.
        bool sawV = false;
        for (const QJsonObject &key : m_chat->events(QStringLiteral("key"))) {
            if (key.value(QStringLiteral("press")).toBool() && (key.value(QStringLiteral("keysym")).toInt() == 'v'
                                                                || key.value(QStringLiteral("keysym")).toInt() == 'V')) {
                sawV = true;
                QCOMPARE(key.value(QStringLiteral("modifiers")).toArray(), QJsonArray{QStringLiteral("ctrl")});
            }
        }
        QVERIFY(sawV);
        QVERIFY(isDown(w32::VK_LSHIFT));
        // Enter reaches the chat bare and sends; Shift stays held afterwards.
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(nextMessage(*m_chat), QStringLiteral("text:held"));
        QVERIFY(isDown(w32::VK_LSHIFT));
        QVERIFY(sendKey(w32::VK_LSHIFT, true));
        QVERIFY(!isDown(w32::VK_LSHIFT));
    }

    // Another program writes the workbench's pid into its window, dresses as
    // the workbench and sits in front. The server says whose window it is:
    // the search for the workbench of that process finds the real one, and
    // what is typed there reaches the workbench only.
    void decoyWithTheClientsPidIsNotTheClient()
    {
        const QString title = QStringLiteral("拼多多工作台");
        std::unique_ptr<DeskProbe> workbench = startProbe(QStringLiteral("PddWorkbench.exe"),
                                                          QStringLiteral("PddWorkbenchFrame"), title,
                                                          QRect(60, 60, 700, 520));
        QVERIFY(workbench->isRunning());
        DeskProbe::Options o;
        o.processName = QStringLiteral("chrome");
        o.resClass = QStringLiteral("PddWorkbenchFrame");
        o.title = title;
        o.geometry = QRect(120, 90, 700, 520);
        o.claimedPid = workbench->pid();
        DeskProbe decoy;
        QVERIFY2(decoy.start(o), qPrintable(decoy.errorString()));
        QVERIFY(decoy.focus());
        WindowManager manager;
        QTRY_VERIFY(manager.isWindowForeground(decoy.windowId()));

        QCOMPARE(qint64(current().windows().threadProcess(decoy.windowId()).pid), decoy.pid());
        QCOMPARE(current().windows().snapshot(decoy.windowId()).tp.pid, ProcessId(decoy.pid()));
        QCOMPARE(WindowManager::getProcessName(decoy.windowId()), QStringLiteral("chrome"));
        const WindowId found = manager.findPinduoduoWindow(ProcessId(workbench->pid()));
        QCOMPARE(found, WindowId(workbench->windowId()));

        ClipboardManager clipboard;
        QVERIFY(manager.bringWindowToForeground(found));
        paste(clipboard, *workbench, QStringLiteral("您好，订单已发货"));
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(nextMessage(*workbench), QStringLiteral("text:您好，订单已发货"));
        QVERIFY(decoy.events(QStringLiteral("message")).isEmpty());
        QVERIFY(decoy.events(QStringLiteral("paste")).isEmpty());
        QCOMPARE(decoy.draft(), QJsonArray());
        workbench->stop();
        decoy.stop();
        QVERIFY(m_chat->focus());
    }

    // The manager names the chat window active, but the keyboard focus sits
    // in another program's window: neither Ctrl+V nor Enter is typed, the
    // reason is told, and nothing reaches either window.
    void keysNeedTheFocusInTheForegroundWindow()
    {
        WindowManager manager;
        ClipboardManager clipboard;
        QSignalSpy withheld(&clipboard, &ClipboardManager::keysWithheld);
        QVERIFY(manager.bringWindowToForeground(m_other->windowId()));
        QCOMPARE(current().windows().focusWindow(), WindowId(m_other->windowId()));
        {
            RootProperties root;
            root.pretendWindowManager();
            root.setWindow(root.atom("_NET_ACTIVE_WINDOW"), xcb_window_t(m_chat->windowId()));
            QVERIFY(manager.isWindowForeground(m_chat->windowId()));
            QCOMPARE(current().windows().keyboardRoute(), Windows::KeyboardRoute::FocusElsewhere);

            QVERIFY(clipboard.setText(QStringLiteral("不该出现")));
            QVERIFY(!clipboard.simulatePaste());
            QVERIFY(!clipboard.simulateEnter());
            QCOMPARE(withheld.size(), 2);
            QVERIFY(!withheld.first().first().toString().isEmpty());
        }
        // The real state again: the focus and the foreground agree.
        QVERIFY(manager.bringWindowToForeground(m_chat->windowId()));
        QCOMPARE(current().windows().keyboardRoute(), Windows::KeyboardRoute::Reaches);
        m_chat->draft();
        m_other->draft();
        for (DeskProbe *probe : {m_chat.get(), m_other.get()}) {
            QVERIFY(probe->events(QStringLiteral("paste")).isEmpty());
            QVERIFY(probe->events(QStringLiteral("key")).isEmpty());
            QVERIFY(probe->events(QStringLiteral("message")).isEmpty());
        }
    }

    void pollAndAsynchronousActivation()
    {
        WindowManager manager;
        const WindowId chat = m_chat->windowId();
        const WindowId other = m_other->windowId();
        QObject parent;
        manager.bringWindowToForegroundAsync(other, &parent, "test");
        QTRY_VERIFY(manager.isWindowForeground(other));
        QTRY_COMPARE(manager.recentWindows().value(0), other);
        manager.bringWindowToForegroundAsync(chat, &parent, "test");
        QTRY_VERIFY(manager.isWindowForeground(chat));
        QTRY_COMPARE(manager.recentWindows().mid(0, 2), (QList<WindowId>{chat, other}));
        QTRY_COMPARE(parent.children().size(), 0);
        // With the chat window in front, the other probe is the last external window.
        QCOMPARE(manager.getLastTargetWindow(), other);
    }

    // Last: the same activation and typing once a window manager runs, where
    // activation is a request that lands asynchronously.
    void underAWindowManager()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        const WindowId chat = m_chat->windowId();
        const WindowId other = m_other->windowId();
        tivra::test::OpenboxProcess openbox;
        openbox.start(chat);   // returns once the chat window is framed
        if (QTest::currentTestFailed())
            return;

        WindowManager manager;
        ClipboardManager clipboard;
        QVERIFY(manager.bringWindowToForeground(other));
        QVERIFY(manager.isWindowForeground(other));
        QVERIFY(manager.bringWindowToForeground(chat));
        QVERIFY(manager.isWindowForeground(chat));
        m_chat->clearEvents();
        paste(clipboard, *m_chat, QStringLiteral("managed"));
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(nextMessage(*m_chat), QStringLiteral("text:managed"));

        openbox.stop();
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestSendWindowsXvfb, QGuiApplication)

#include "tst_sendwindows_xvfb.moc"
