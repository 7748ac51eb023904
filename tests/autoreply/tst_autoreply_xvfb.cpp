// Auto-reply on a real X server with desk probes: a probe dressed as a
// popup client (workbench and reminder popup of one process) is answered
// when the user is idle, user input through XTest defers the cycle,
// switching off mid-cycle leaves the probes alone, and a probe raising its
// urgency hint brings WeChat's check forward at most once per 3 s.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "support/XcbKeycodes.h"
#include "../platform/X11TestServer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

#include "autoreply/AutoReplyManager.h"
#include "autoreply/ShellHookFlashBridge.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

using namespace tivra::platform;
using tivra::test::DeskProbe;

namespace {

const QString kPdd = QStringLiteral("pinduoduo");

// A popup client's handler over the platform layer: the popup is the first
// visible top-level window of a class, clicked at its centre through XTest;
// a send is recorded and completes at once.
class ClassPopupHandler : public AutoReplyHandler
{
public:
    ClassPopupHandler(const QString &key, const QString &popupClass)
        : AutoReplyHandler(key)
        , m_popupClass(popupClass)
    {
    }

    bool detectPopup() override
    {
        Windows &w = current().windows();
        m_popup = 0;
        for (WindowId id : w.topLevelWindows()) {
            if (w.isVisible(id) && w.className(id) == m_popupClass) {
                m_popup = id;
                break;
            }
        }
        return m_popup != 0;
    }
    WindowId popupWindow() override { return m_popup; }
    void clickPopup(autoreply::Proceed proceed, autoreply::ClickDone done) override
    {
        const std::optional<WinRect> r = current().windows().windowRect(m_popup);
        if (!r || !proceed()) {
            done(false);
            return;
        }
        clickPoints << QPoint((r->left + r->right) / 2, (r->top + r->bottom) / 2);
        current().input().setCursorPos(clickPoints.last());
        done(current().input().sendInput(autoreply::leftClick()).inserted == 2);
    }
    void sendScript(const Script &script, WindowId window) override
    {
        sent << qMakePair(script.plainContent, window);
        QTimer::singleShot(0, this, [this] { emit sendCompleted(true); });
    }
    void abortSend() override {}

    QList<QPoint> clickPoints;
    QList<QPair<QString, WindowId>> sent;

private:
    QString m_popupClass;
    WindowId m_popup = 0;
};

std::unique_ptr<AutoReplyManager> makeManager(ClassPopupHandler **handler)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).clear();
    auto m = std::make_unique<AutoReplyManager>(nullptr, nullptr, nullptr, nullptr);
    *handler = new ClassPopupHandler(kPdd, QStringLiteral("MsgRemindDlg"));
    m->setHandler(kPdd, *handler);
    AutoReplyManager::ScriptSource source;
    source.scriptsOfCategory = [](int id) {
        Script s;
        s.id = 1;
        s.categoryId = id;
        s.plainContent = QStringLiteral("亲，在的");
        return QList<Script>{s};
    };
    source.categoryExists = [](int id) { return id == 7; };
    m->setScriptSource(source);
    m->setAddRandomEmoji(false);
    m->setCheckInterval(500);
    m->setIdleTimeSeconds(5);
    m->setPostClickWaitMs(kPdd, 500);
    m->setPlatformReplyMode(kPdd, 0);
    m->setPlatformCategoryId(kPdd, 7);
    m->setPlatformEnabled(kPdd, true);
    return m;
}

// The workbench and its reminder popup, one process.
bool startShop(DeskProbe &probe, WindowId *popup)
{
    DeskProbe::Options options;
    options.title = QStringLiteral("拼多多工作台");
    options.resClass = QStringLiteral("PddWorkbench");
    options.geometry = QRect(100, 100, 800, 600);
    options.extraArgs = {QStringLiteral("--popup"), QStringLiteral("MsgRemindDlg|新消息|300x120+1500+900")};
    if (!probe.start(options))
        return false;
    *popup = WindowId(probe.events(QStringLiteral("ready")).first().value(QStringLiteral("popup")).toInteger());
    return *popup != 0;
}

int inputEvents(const DeskProbe &probe)
{
    return probe.events(QStringLiteral("key")).size() + probe.events(QStringLiteral("click")).size();
}

// Milliseconds since the server's last input of any kind.
qint64 serverIdleMs()
{
    Clock &clock = current().clock();
    const std::optional<quint32> last = clock.lastInputTick();
    return last ? qint64(clock.tickCount() - *last) : -1;
}

// The user's key, played through XTest on a connection of its own, outside
// every injection of the program: the user's input, as a real key would be.
void userTapsShift()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_keycode_t shift = tivra::test::keycodeOf(c, 0xffe1);  // Shift_L
    xcb_test_fake_input(c, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // processed
    xcb_disconnect(c);
}

} // namespace

class TestAutoReplyXvfb : public QObject
{
    Q_OBJECT

private slots:
    void idleUserGetsThePopupAnswered()
    {
        DeskProbe probe;
        WindowId popup = 0;
        QVERIFY2(startShop(probe, &popup), qPrintable(probe.errorString()));
        ClassPopupHandler *handler = nullptr;
        auto m = makeManager(&handler);
        QTRY_VERIFY_WITH_TIMEOUT(m->userIdleSeconds() >= 5, 15000);
        QSignalSpy replied(m.get(), &AutoReplyManager::autoReplySent);
        m->enable();
        QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, 15000);
        QCOMPARE(replied.first().at(1).toBool(), true);
        // One click, inside the popup; the reply went to the popup's own workbench.
        QCOMPARE(handler->clickPoints.size(), 1);
        const std::optional<WinRect> r = current().windows().windowRect(popup);
        QVERIFY(r && r->contains(handler->clickPoints.first().x(), handler->clickPoints.first().y()));
        QCOMPARE(handler->sent.size(), 1);
        QCOMPARE(handler->sent.first().second, WindowId(probe.windowId()));
        QCOMPARE(current().windows().foregroundWindow(), WindowId(probe.windowId()));
        // The program's own click did not make the user look active.
        QVERIFY(m->userIdleSeconds() >= 5);
    }

    void userInputDefersTheCycle()
    {
        DeskProbe probe;
        WindowId popup = 0;
        QVERIFY2(startShop(probe, &popup), qPrintable(probe.errorString()));
        ClassPopupHandler *handler = nullptr;
        auto m = makeManager(&handler);
        QSignalSpy status(m.get(), &AutoReplyManager::detectionStatus);
        userTapsShift();
        QTRY_VERIFY(m->userIdleSeconds() < 5);
        m->enable();
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 5000);
        QVERIFY(status.first().at(1).toString().startsWith(QStringLiteral("防打扰：用户活跃中（")));
        QCOMPARE(handler->clickPoints.size(), 0);
        // Once the user has been idle for the threshold, the popup is taken.
        QTRY_COMPARE_WITH_TIMEOUT(handler->clickPoints.size(), 1, 20000);
        QVERIFY(m->userIdleSeconds() >= 5);
    }

    // Another program holds the keyboard (an active grab, as a screen
    // locker or an open menu): the popup is not clicked and the status says
    // why; once the grab ends, the popup is answered.
    void keyboardHeldByAnotherProgram()
    {
        DeskProbe probe;
        WindowId popup = 0;
        QVERIFY2(startShop(probe, &popup), qPrintable(probe.errorString()));
        ClassPopupHandler *handler = nullptr;
        auto m = makeManager(&handler);
        QSignalSpy status(m.get(), &AutoReplyManager::detectionStatus);
        QVERIFY(probe.grabKeyboard());
        QTRY_VERIFY_WITH_TIMEOUT(m->userIdleSeconds() >= 5, 15000);
        m->enable();
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(1).toString() == QStringLiteral("键盘被占用，回复失败"),
                                 15000);
        QCOMPARE(handler->clickPoints.size(), 0);
        QVERIFY(probe.ungrabKeyboard());
        QTRY_COMPARE_WITH_TIMEOUT(handler->clickPoints.size(), 1, 20000);
    }

    void switchingOffMidCycleLeavesTheProbesAlone()
    {
        DeskProbe probe;
        WindowId popup = 0;
        QVERIFY2(startShop(probe, &popup), qPrintable(probe.errorString()));
        ClassPopupHandler *handler = nullptr;
        auto m = makeManager(&handler);
        m->setPostClickWaitMs(kPdd, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(m->userIdleSeconds() >= 5, 15000);
        m->enable();
        // Clicked and bound: the reply waits for the post-click time.
        QTRY_VERIFY_WITH_TIMEOUT(m->isSending(), 15000);
        m->disable();
        const int eventsAtStop = inputEvents(probe);
        QVERIFY(!m->isSending());
        QVERIFY(m->sessionLockPlatform().isEmpty());

        // The server sees no input for longer than the post-click wait: the
        // stopped chain neither typed nor handed anything to the sender.
        QTRY_VERIFY_WITH_TIMEOUT(serverIdleMs() >= 4000, 20000);
        QCOMPARE(inputEvents(probe), eventsAtStop);
        QCOMPARE(handler->sent.size(), 0);

        // Switched on again, the old chain stays dead: the only reply is the
        // one of a fresh click.
        handler->clickPoints.clear();
        QSignalSpy replied(m.get(), &AutoReplyManager::autoReplySent);
        m->setPostClickWaitMs(kPdd, 500);
        handler->resetPopupTracking();  // the popup counts as new for the next run
        m->enable();
        QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, 20000);
        QCOMPARE(handler->clickPoints.size(), 1);
        QCOMPARE(handler->sent.size(), 1);
    }

    void urgencyHintBringsWeChatForward()
    {
        DeskProbe::Options options;
        options.title = QStringLiteral("微信");
        options.processName = QStringLiteral("Weixin.exe");
        options.urgentAfterMs = 600;
        options.urgentCount = 8;  // rising edges 0.6 s apart for 4.8 s
        DeskProbe weixin;
        ShellHookFlashBridge bridge;
        QSignalSpy flashed(&bridge, &ShellHookFlashBridge::flashDetected);
        QList<qint64> flashedAt;  // on the clock the bridge debounces by
        connect(&bridge, &ShellHookFlashBridge::flashDetected, this,
                [&flashedAt] { flashedAt.append(tivra::platform::current().clock().monotonicMs()); });
        QVERIFY(bridge.start());

        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"))
            .clear();
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        m.setCheckInterval(600000);  // no regular tick during the test
        int weChatVisits = 0;
        m.setPlatformStep(QStringLiteral("wechat"), [&weChatVisits] { ++weChatVisits; });
        m.setPlatformEnabled(QStringLiteral("wechat"), true);
        connect(&bridge, &ShellHookFlashBridge::flashDetected, &m, &AutoReplyManager::triggerWeChatImmediateCheck);
        m.enable();

        QVERIFY2(weixin.start(options), qPrintable(weixin.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(weixin.events(QStringLiteral("urgent")).size(), 16, 20000);
        QTRY_COMPARE(weChatVisits, flashed.count());
        // Eight raises over 4.8 s: the first one, then none until 3 s have
        // passed. A loaded machine may read the raises late and bunched, so
        // the second one is not certain; more than two, or two closer than
        // the debounce, would be the fault.
        QVERIFY2(flashed.count() >= 1 && flashed.count() <= 2, qPrintable(QString::number(flashed.count())));
        for (int i = 1; i < flashedAt.size(); ++i)
            QVERIFY2(flashedAt.at(i) - flashedAt.at(i - 1) >= 3000, qPrintable(QString::number(flashedAt.at(i) - flashedAt.at(i - 1))));
        QCOMPARE(weChatVisits, flashed.count());
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestAutoReplyXvfb, QGuiApplication)
#include "tst_autoreply_xvfb.moc"
