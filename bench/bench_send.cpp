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
// 3. A read of the chat input through the x11 backend (an auto-reply turn
//    into the probe, held by the user's draft) with another program's
//    4000x3000 picture on the clipboard, offered in several encodings: the
//    GUI thread's longest hold during the read, the read's time, what the
//    other program was asked for and handed out, and the growth of the
//    resident memory; then the keeping and putting back of that clipboard
//    alone (ClipboardManager's save and restore). Skipped without an X
//    display.
// 4. The read of the input before the paste: the time from the request of a
//    one-line reply to its paste, for an auto-reply turn (it reads the empty
//    input first) and for a manual send into a window with nothing recorded
//    (no read), into a chat client's window; on the fake desktop in virtual
//    ms (the waits), through the x11 backend into the desk probe in wall ms.
// Nothing is asserted.

#include "BenchHoldMeter.h"
#include "platform/X11TestServer.h"
#include "support/ForeignClipboard.h"
#include "support/UserHands.h"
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
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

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

// A desk probe dressed as the given program, in front; false (and said) when it did not start.
bool startProbe(tivra::test::DeskProbe &probe, const QString &process, const QString &resClass, const QString &title,
                const char *what)
{
    tivra::test::DeskProbe::Options o;
    o.processName = process;
    if (!resClass.isEmpty())
        o.resClass = resClass;
    o.title = title;
    o.geometry = QRect(100, 100, 900, 700);
    if (probe.start(o) && probe.focus())
        return true;
    std::printf("%s: the desk probe did not start: %s\n", what, qPrintable(probe.errorString()));
    return false;
}

void benchX11(const Script &script)
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    if (!startProbe(probe, QStringLiteral("notepad++.exe"), QStringLiteral("Notepad++"),
                    QStringLiteral("new 1 - Notepad++"), "x11"))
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

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void benchReadHold()
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11 read: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    if (!startProbe(probe, QStringLiteral("shopchat.exe"), QStringLiteral("ShopChatFrame"), QStringLiteral("客服对话"),
                    "x11 read"))
        return;
    {
        tivra::test::UserHands hands;
        hands.type(QStringLiteral("my draft"));
    }
    QElapsedTimer typed;
    typed.start();
    while (probe.draft().isEmpty() && typed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // A screenshot-like picture: flat areas, gradients and a noisy photo.
    QImage image(4000, 3000, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (x > 2400 && y > 1200)
                line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
            else
                line[x] = qRgb(x % 256, y % 256, (x / 16 + y / 16) % 256);
        }
    }
    QElapsedTimer encoding;
    encoding.start();
    const QByteArray png = encoded(image, "PNG");
    const QByteArray bmp = encoded(image, "BMP");
    const QByteArray jpeg = encoded(image, "JPEG");
    std::printf("x11 read: the other program's picture 4000x3000: PNG %.1f MB, BMP %.1f MB, JPEG %.1f MB "
                "(encoded in %lld ms, before the reads)\n",
                png.size() / 1048576.0, bmp.size() / 1048576.0, jpeg.size() / 1048576.0,
                static_cast<long long>(encoding.elapsed()));
    image = QImage();
    tivra::test::ForeignClipboard other;
    const QList<tivra::test::ForeignClipboard::Target> offered = {
        {"TARGETS", {}, {}},      {"MULTIPLE", {}, {}},        {"TIMESTAMP", {}, {}},
        {"SAVE_TARGETS", {}, {}}, {"application/x-qt-image", png, "image/png"},
        {"image/png", png, {}},   {"image/bmp", bmp, {}},      {"image/jpeg", jpeg, {}}};

    // The other program takes the clipboard, and the application has seen
    // it, as when the user copied a while before.
    auto otherCopies = [&] {
        if (!other.take(offered)) {
            std::printf("x11 read: the other program did not get the clipboard\n");
            return false;
        }
        QElapsedTimer seen;
        seen.start();
        while (QGuiApplication::clipboard()->ownsClipboard() && seen.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        other.clearLog();
        return true;
    };
    // Runs start(finish) with the event loop running until finish is called
    // (2 minutes at most): the GUI thread's longest hold and the time taken.
    auto measured = [](const std::function<void(std::function<void()>)> &start) {
        tivra::bench::HoldMeter meter;
        QEventLoop loop;
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        bool finished = false;
        QElapsedTimer timer;
        meter.start();
        timer.start();
        meter.take();
        start([&] {
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
        return std::make_pair(meter.take(), timer.elapsed());
    };

    const quint32 window = probe.windowId();
    for (int i = 0; i < 3; ++i) {
        if (!otherCopies())
            return;
        ClipboardManager clipboard;
        QObject context;
        const double before = residentMb();
        SendLeftover::beginTurn(window, QString());
        SendLeftover read;
        read.begin(window);
        std::optional<bool> result;
        const auto [hold, ms] = measured([&](std::function<void()> finish) {
            read.verify(&clipboard, &context, [] { return true; }, [&result, finish](bool mayGoOn) {
                result = mayGoOn;
                finish();
            });
        });
        read.end(true);
        SendLeftover::endTurn(window);
        const double after = residentMb();
        std::printf("x11 read %d: %s after %lld ms; GUI thread's longest hold %.1f ms; the other program was asked "
                    "for [%s], handed out %.1f MB; resident memory %+.0f MB (%.0f MB)\n",
                    i, !result ? "no answer" : *result ? "went on" : "held", static_cast<long long>(ms), hold,
                    qPrintable(other.requested().join(QLatin1String(", "))), other.bytesServed() / 1048576.0,
                    after - before, after);
        QGuiApplication::clipboard()->clear();
    }

    // The keeping and putting back of that clipboard alone, as the read does
    // it around its copy.
    for (int i = 0; i < 3; ++i) {
        if (!otherCopies())
            return;
        ClipboardManager clipboard;
        QObject context;
        std::optional<bool> restored;
        const auto [hold, ms] = measured([&](std::function<void()> finish) {
            clipboard.saveUserClipboard(&context, [&clipboard, &restored, finish](ClipboardManager::SavedClipboard saved) {
                clipboard.clear();
                restored = clipboard.restoreUserClipboard(saved);
                finish();
            });
        });
        std::printf("x11 keep and put back %d: %s after %lld ms; GUI thread's longest hold %.1f ms; asked for [%s], "
                    "%.1f MB\n",
                    i, !restored ? "no answer" : *restored ? "put back whole" : "NOT put back",
                    static_cast<long long>(ms), hold, qPrintable(other.requested().join(QLatin1String(", "))),
                    other.bytesServed() / 1048576.0);
        QGuiApplication::clipboard()->clear();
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
    if (!startProbe(probe, QStringLiteral("Weixin.exe"), QString(), QStringLiteral("微信"), "x11 read timing"))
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
    benchReadHold();
    benchReadFake();
    benchReadX11();
    return 0;
}
