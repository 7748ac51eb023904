// Sending one script (a text, three pictures and two segments, Enter on)
// through the default sender.
//
// 1. On the fake desktop with the virtual clock: the sender's own waits cost
//    no wall time, so the wall time from the send call to its completion is
//    the processing of the send (queue building, clipboard writes with their
//    picture signatures, synthetic keys, the chat input's pastes). Printed per
//    send, as the median and the maximum of 30 sends.
// 2. Through the x11 backend into a desk probe on a private Xvfb: the time
//    from the send call to the probe's last message event (the waits
//    included). Skipped without an X display.
// 3. The read of the input before the paste: the time from the request of a
//    one-line reply to its paste, for an auto-reply turn (it reads the empty
//    input first) and for a manual send into a window with nothing recorded
//    (no read), into a chat client's window; on the fake desktop in virtual
//    ms (the waits), through the x11 backend into the desk probe in wall ms.
// Nothing is asserted.

#include "platform/X11TestServer.h"
#include "support/DeskProbe.h"
#include "support/FakeDesktopFixtures.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendLeftover.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

using tivra::test::storeImage;

Script benchScript()
{
    const QString a = storeImage({640, 480}, qRgb(10, 20, 30));
    const QString b = storeImage({1280, 720}, qRgb(40, 50, 60));
    const QString c = storeImage({320, 240}, qRgb(70, 80, 90));
    Script s;
    s.id = 1;
    s.plainContent = QStringLiteral("您好，这是第一段的说明文字#分段#这是第二段，附上三张图片");
    s.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"您好，这是第一段的说明文字\"},{\"type\":2,\"value\":\"%1\"},"
                                "{\"type\":1,\"value\":\"#分段#这是第二段，附上三张图片\"},{\"type\":2,\"value\":\"%2\"},"
                                "{\"type\":2,\"value\":\"%3\"}]")
                     .arg(a, b, c);
    s.imageFiles = QStringList{a, b, c}.join(QLatin1Char('|'));
    return s;
}

void benchFakeDesktop(const Script &script)
{
    FakePlatform fake;
    ScopedPlatform use(fake);
    const desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
    fake.setForeground(editor.window);
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy(&windows, &clipboard);
    QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
    QList<double> ms;
    qint64 virtualMs = 0;
    for (int i = 0; i < 30; ++i) {
        const int before = int(done.size());
        const qint64 startVirtual = fake.now();
        QElapsedTimer timer;
        timer.start();
        if (!strategy.sendScriptByWindowType(script, editor.window)
            || !fake.runUntil([&] { return done.size() > before; }, 60000)) {
            std::printf("fake desktop: send %d did not complete\n", i);
            return;
        }
        ms << timer.nsecsElapsed() / 1e6;
        virtualMs = fake.now() - startVirtual;
        fake.advance(1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("fake desktop (virtual clock): processing per send median %.2f ms, max %.2f ms "
                "(the send's own waits: %lld ms of virtual time; %d messages)\n",
                ms.at(ms.size() / 2), ms.last(), static_cast<long long>(virtualMs),
                int(editor.chat->messages().size()));
}

// The desk probe dressed as a client's window, in front.
bool startProbe(tivra::test::DeskProbe &probe, const QString &process, const QString &resClass, const QString &title)
{
    tivra::test::DeskProbe::Options o;
    o.processName = process;
    if (!resClass.isEmpty())
        o.resClass = resClass;
    o.title = title;
    o.geometry = QRect(100, 100, 900, 700);
    if (probe.start(o) && probe.focus())
        return true;
    std::printf("x11: the desk probe did not start: %s\n", qPrintable(probe.errorString()));
    return false;
}

void benchX11(const Script &script)
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    if (!startProbe(probe, QStringLiteral("notepad++.exe"), QStringLiteral("Notepad++"), QStringLiteral("new 1 - Notepad++")))
        return;
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy(&windows, &clipboard);
    QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
    for (int i = 0; i < 3; ++i) {
        probe.clearEvents();
        const int before = int(done.size());
        QElapsedTimer timer;
        timer.start();
        if (!strategy.sendScriptByWindowType(script, probe.windowId())) {
            std::printf("x11: the send did not start\n");
            return;
        }
        // Two messages: one per segment.
        int messages = 0;
        qint64 lastInputMs = -1;
        while (messages < 2 && timer.elapsed() < 30000) {
            if (probe.waitFor(QStringLiteral("message"), [&](const QJsonObject &) { return true; }, 30000).isEmpty())
                break;
            ++messages;
            lastInputMs = timer.elapsed();
        }
        while (done.size() == before && timer.elapsed() < 30000)
            done.wait(100);
        std::printf("x11 desk probe: send %d, last input event after %lld ms, completion after %lld ms "
                    "(%d messages)\n",
                    i, static_cast<long long>(lastInputMs), static_cast<long long>(timer.elapsed()), messages);
    }
}

Script oneLine()
{
    Script s;
    s.id = 2;
    s.plainContent = QStringLiteral("您好，请问有什么可以帮您？");
    return s;
}

void printReadFigures(const char *where, const char *unit, QList<qint64> plain, QList<qint64> read)
{
    if (plain.isEmpty() || read.isEmpty()) {
        std::printf("%s: the read's figures are missing\n", where);
        return;
    }
    std::sort(plain.begin(), plain.end());
    std::sort(read.begin(), read.end());
    std::printf("%s: request to paste, manual send without a read: median %lld %s, max %lld; "
                "auto-reply turn with the read: median %lld %s, max %lld; the read adds %lld %s (median)\n",
                where, static_cast<long long>(plain.at(plain.size() / 2)), unit, static_cast<long long>(plain.last()),
                static_cast<long long>(read.at(read.size() / 2)), unit, static_cast<long long>(read.last()),
                static_cast<long long>(read.at(read.size() / 2) - plain.at(plain.size() / 2)), unit);
}

void benchReadFake()
{
    FakePlatform fake;
    ScopedPlatform use(fake);
    const desk::ChatClient editor = desk::addClient(fake, desk::Client::WeChat);
    fake.setForeground(editor.window);
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy(&windows, &clipboard);
    QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
    QList<qint64> plain, read;
    for (int i = 0; i < 20; ++i) {
        const bool turn = i % 2;
        if (turn)
            SendLeftover::beginTurn(editor.window, QString());
        const int before = int(done.size());
        const qint64 start = fake.now();
        const bool ok = strategy.sendScriptByWindowType(oneLine(), editor.window)
            && fake.runUntil([&] { return done.size() > before; }, 60000);
        if (turn)
            SendLeftover::endTurn(editor.window);
        if (!ok) {
            std::printf("fake desktop: read send %d did not complete\n", i);
            return;
        }
        for (const ChatEvent &e : editor.chat->events()) {
            if (e.ms >= start && e.event == QLatin1String("paste")) {
                (turn ? read : plain) << e.ms - start;
                break;
            }
        }
        fake.advance(1000);
    }
    printReadFigures("fake desktop (virtual clock)", "ms", plain, read);
}

void benchReadX11()
{
    if (QByteArray(current().name()) != "x11")
        return;
    tivra::test::DeskProbe probe;
    if (!startProbe(probe, QStringLiteral("Weixin.exe"), QString(), QStringLiteral("微信")))
        return;
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy(&windows, &clipboard);
    QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
    QList<qint64> plain, read;
    for (int i = 0; i < 10; ++i) {
        const bool turn = i % 2;
        probe.clearEvents();
        if (turn)
            SendLeftover::beginTurn(probe.windowId(), QString());
        const int before = int(done.size());
        QElapsedTimer timer;
        timer.start();
        if (!strategy.sendScriptByWindowType(oneLine(), probe.windowId())) {
            std::printf("x11 read: the send did not start\n");
            return;
        }
        const bool pasted = !probe.waitFor(QStringLiteral("paste"), [](const QJsonObject &) { return true; }, 10000).isEmpty();
        const qint64 ms = timer.elapsed();
        while (done.size() == before && timer.elapsed() < 30000)
            done.wait(100);
        if (turn)
            SendLeftover::endTurn(probe.windowId());
        if (pasted)
            (turn ? read : plain) << ms;
    }
    printReadFigures("x11 desk probe (wall clock)", "ms", plain, read);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::X11TestServer server;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && server.start();
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    tivra::test::prepareIsolatedEnvironment("bench_send");
    QGuiApplication app(argc, argv);
    ImageFileManager::instance()->setCurrentUser(51, QStringLiteral("benchsend"));
    ImageFileManager::instance()->ensureImageDirectoryExists();
    AppSettings::instance().autoSendOverrideValue = true;
    AppSettings::instance().autoSendOverrideActive = true;
    const Script script = benchScript();
    benchFakeDesktop(script);
    benchX11(script);
    benchReadFake();
    benchReadX11();
    return 0;
}
