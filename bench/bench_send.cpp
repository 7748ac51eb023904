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

void benchX11(const Script &script)
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    tivra::test::DeskProbe::Options o;
    o.processName = QStringLiteral("notepad++.exe");
    o.resClass = QStringLiteral("Notepad++");
    o.title = QStringLiteral("new 1 - Notepad++");
    o.geometry = QRect(100, 100, 900, 700);
    if (!probe.start(o) || !probe.focus()) {
        std::printf("x11: the desk probe did not start: %s\n", qPrintable(probe.errorString()));
        return;
    }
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
    return 0;
}
