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
// 3b. The same read where the input's copy itself carries that picture and a
//    text, as a chat client's copy of a draft with a picture does: played by
//    another client that takes the clipboard when the probe sees the read's
//    Ctrl+C, its picture offered in several encodings, its HTML naming the
//    picture or holding it inline (a data URL), answered at once or each
//    answer 40 ms late (a client under load). The GUI thread's longest hold
//    during the read (also less its waits for a processor, beside an idle
//    thread's longest gap: the machine's load), the read's time and what the
//    input's copy was asked for. Skipped without an X display.
// 4. The read of the input before the paste: the time from the request of a
//    one-line reply to its paste, for an auto-reply turn (it reads the empty
//    input first) and for a manual send into a window with nothing recorded
//    (no read), into a chat client's window; on the fake desktop in virtual
//    ms (the waits), through the x11 backend into the desk probe in wall ms.
// 3c. The read with a Qt program's 4000x3000 and 1920x1080 picture on the
//    clipboard, which it encodes only on request: the read's time, its hold,
//    and whether the picture is on the clipboard afterwards.
// Arguments name the parts to run: send (1 and 2), hold (3), copy (3b), qtpicture (3c),
// timing (4); none: all. Nothing is asserted.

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
#include "platform/x11/X11Clipboard.h"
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
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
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

// A customer-chat probe in front with the user's draft "my draft" in its input.
bool startProbeWithDraft(tivra::test::DeskProbe &probe, const char *what)
{
    if (!startProbe(probe, QStringLiteral("shopchat.exe"), QStringLiteral("ShopChatFrame"), QStringLiteral("客服对话"),
                    what))
        return false;
    {
        tivra::test::UserHands hands;
        hands.type(QStringLiteral("my draft"));
    }
    QElapsedTimer typed;
    typed.start();
    while (probe.draft().isEmpty() && typed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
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

// The other program's picture, 4000x3000, in the encodings a toolkit offers.
struct Picture
{
    QByteArray png, bmp, jpeg;
};

const Picture &largePicture()
{
    static const Picture picture = [] {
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
        Picture p{encoded(image, "PNG"), encoded(image, "BMP"), encoded(image, "JPEG")};
        std::printf("x11 read: the picture 4000x3000: PNG %.1f MB, BMP %.1f MB, JPEG %.1f MB "
                    "(encoded in %lld ms, before the reads)\n",
                    p.png.size() / 1048576.0, p.bmp.size() / 1048576.0, p.jpeg.size() / 1048576.0,
                    static_cast<long long>(encoding.elapsed()));
        return p;
    }();
    return picture;
}

// The picture as another program offers it on the clipboard.
QList<tivra::test::ForeignClipboard::Target> pictureTargets()
{
    const Picture &p = largePicture();
    return {{"TARGETS", {}, {}},      {"MULTIPLE", {}, {}},           {"TIMESTAMP", {}, {}},
            {"SAVE_TARGETS", {}, {}}, {"application/x-qt-image", p.png, "image/png"},
            {"image/png", p.png, {}}, {"image/bmp", p.bmp, {}},          {"image/jpeg", p.jpeg, {}}};
}

// The other program takes the clipboard, and the application has seen it,
// as when the user copied a while before.
bool otherCopies(tivra::test::ForeignClipboard &other, const QList<tivra::test::ForeignClipboard::Target> &offered)
{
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
}

// The GUI thread's longest hold while start(finish) runs with the event loop
// running until finish is called (2 minutes at most), that hold less the GUI
// thread's waits for a processor within it and the longest gap of a thread
// that does nothing meanwhile (what the machine's load alone takes), and the
// time taken.
struct Measured
{
    double hold = 0;
    double own = 0;  // the hold less the GUI thread's waits for a processor
    double idle = 0;
    qint64 ms = 0;
};

Measured measured(const std::function<void(std::function<void()>)> &start)
{
    tivra::bench::HoldMeter meter;
    tivra::bench::IdleMeter idle;
    meter.measureOwnHolds(true);
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    Measured out;
    QElapsedTimer timer;
    meter.start();
    timer.start();
    meter.take();
    meter.takeOwn();
    idle.take();
    start([&] {
        out.ms = timer.elapsed();
        // A hold in the step that finished is counted at the meter's next
        // tick: the loop runs on until it came.
        QTimer::singleShot(3 * tivra::bench::kTickMs, &loop, &QEventLoop::quit);
    });
    loop.exec();
    out.hold = meter.take();
    out.own = meter.takeOwn();
    out.idle = idle.take();
    return out;
}

// An auto-reply turn's read of the probe's input: whether it went on, the
// GUI thread's longest hold and the time taken.
struct TurnRead : Measured
{
    std::optional<bool> result;
};

TurnRead readTurn(quint32 window, ClipboardManager *manager = nullptr)
{
    ClipboardManager own;
    ClipboardManager &clipboard = manager ? *manager : own;
    QObject context;
    SendLeftover::beginTurn(window, QString());
    SendLeftover read;
    read.begin(window);
    TurnRead out;
    std::optional<bool> result;
    static_cast<Measured &>(out) = measured([&](std::function<void()> finish) {
        read.verify(&clipboard, &context, [] { return true; }, [&result, finish](bool mayGoOn) {
            result = mayGoOn;
            finish();
        });
    });
    out.result = result;
    read.end(true);
    SendLeftover::endTurn(window);
    return out;
}

const char *outcome(const std::optional<bool> &result)
{
    return !result ? "no answer" : *result ? "went on" : "held";
}

void benchReadHold()
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11 read: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    if (!startProbeWithDraft(probe, "x11 read"))
        return;

    tivra::test::ForeignClipboard other;
    const QList<tivra::test::ForeignClipboard::Target> offered = pictureTargets();

    const quint32 window = probe.windowId();
    for (int i = 0; i < 3; ++i) {
        if (!otherCopies(other, offered))
            return;
        const double before = residentMb();
        const TurnRead turn = readTurn(window);
        const double after = residentMb();
        std::printf("x11 read %d: %s after %lld ms; GUI thread's longest hold %.1f ms (%.1f ms less its "
                    "waits for a processor; an idle thread's %.1f ms); the other program was asked for [%s], handed "
                    "out %.1f MB; resident memory %+.0f MB (%.0f MB)\n",
                    i, outcome(turn.result), static_cast<long long>(turn.ms), turn.hold, turn.own, turn.idle,
                    qPrintable(other.requested().join(QLatin1String(", "))), other.bytesServed() / 1048576.0,
                    after - before, after);
        QGuiApplication::clipboard()->clear();
    }

    // The keeping and putting back of that clipboard alone, as the read does
    // it around its copy.
    for (int i = 0; i < 3; ++i) {
        if (!otherCopies(other, offered))
            return;
        ClipboardManager clipboard;
        QObject context;
        std::optional<bool> restored;
        const Measured m = measured([&](std::function<void()> finish) {
            clipboard.saveUserClipboard(&context, [&clipboard, &restored, finish](ClipboardManager::SavedClipboard saved) {
                clipboard.clear();
                restored = clipboard.restoreUserClipboard(saved);
                finish();
            });
        });
        std::printf("x11 keep and put back %d: %s after %lld ms; GUI thread's longest hold %.1f ms (%.1f "
                    "ms less its waits for a processor; an idle thread's %.1f ms); asked for [%s], %.1f MB\n",
                    i, !restored ? "no answer" : *restored ? "put back whole" : "NOT put back",
                    static_cast<long long>(m.ms), m.hold, m.own, m.idle, qPrintable(other.requested().join(QLatin1String(", "))),
                    other.bytesServed() / 1048576.0);
        QGuiApplication::clipboard()->clear();
    }
}

// 3c. The same read with the picture held by a Qt program (a second probe),
// which makes each encoding only when it is asked for it: the read's time,
// the GUI thread's longest hold, and whether the clipboard offers the same
// PNG afterwards.
void benchReadQtPicture()
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11 read with a Qt program's picture: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe probe;
    if (!startProbeWithDraft(probe, "x11 read with a Qt program's picture"))
        return;
    tivra::test::DeskProbe viewer;
    tivra::test::DeskProbe::Options o;
    o.processName = QStringLiteral("viewer");
    o.geometry = QRect(1100, 100, 300, 200);
    if (!viewer.start(o)) {
        std::printf("x11 read with a Qt program's picture: the viewer did not start\n");
        return;
    }
    ClipboardManager clipboard;  // the program's, which outlives each read
    auto png = [] {
        const KeptClipboard kept = tivra::platform::x11::fetchClipboard({}, 10000, 256 << 20);
        for (const auto &format : kept.formats) {
            if (format.first == QLatin1String("image/png"))
                return format.second;
        }
        return QByteArray();
    };
    for (const QSize size : {QSize(4000, 3000), QSize(1920, 1080)}) {
        for (int i = 0; i < 3; ++i) {
            if (!viewer.copyImage(size.width(), size.height(), QStringLiteral("#3080c0")))
                return;
            QElapsedTimer seen;
            seen.start();
            while (QGuiApplication::clipboard()->ownsClipboard() && seen.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const TurnRead turn = readTurn(probe.windowId(), &clipboard);
            // The picture comes back once its owner made it.
            QElapsedTimer back;
            back.start();
            while (back.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::promise<QByteArray> after;
            std::thread fetch([&] { after.set_value(png()); });
            auto future = after.get_future();
            while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            fetch.join();
            const QByteArray bytes = future.get();
            std::printf("x11 read with a Qt program's %dx%d picture %d: %s after %lld ms; GUI thread's longest hold "
                        "%.1f ms (%.1f ms less its waits for a processor; an idle thread's %.1f ms); afterwards the "
                        "clipboard offers %s\n",
                        size.width(), size.height(), i, outcome(turn.result), static_cast<long long>(turn.ms), turn.hold,
                        turn.own, turn.idle,
                        bytes.isEmpty() ? "NO picture"
                                        : qPrintable(QStringLiteral("a PNG of %1 bytes").arg(bytes.size())));
        }
    }
}

void benchReadOfAPictureCopy()
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11 read of a picture copy: skipped (no X display)\n");
        return;
    }
    // An empty input of its own (it copies nothing itself): the copy comes
    // from the client below, as soon as the probe sees the read's Ctrl+C.
    tivra::test::DeskProbe probe;
    if (!startProbe(probe, QStringLiteral("shopchat.exe"), QStringLiteral("ShopChatFrame"), QStringLiteral("客服对话"),
                    "x11 read of a picture copy"))
        return;
    tivra::test::ForeignClipboard user;
    tivra::test::ForeignClipboard input;
    QList<tivra::test::ForeignClipboard::Target> copy;
    QObject::connect(&probe, &tivra::test::DeskProbe::eventReceived, &probe, [&](const QJsonObject &e) {
        if (e.value(QLatin1String("event")).toString() == QLatin1String("key") && e.value(QLatin1String("press")).toBool()
            && e.value(QLatin1String("keysym")).toInteger() == 'c'
            && e.value(QLatin1String("modifiers")).toArray().contains(QLatin1String("ctrl")) && !copy.isEmpty())
            input.take(copy);
    });
    const Picture &p = largePicture();
    const QByteArray text = QStringLiteral("您看这张图，是这个颜色吗？").toUtf8();
    auto copyWith = [&](const QByteArray &html) {
        return QList<tivra::test::ForeignClipboard::Target>{
            {"TARGETS", {}, {}},   {"TIMESTAMP", {}, {}},          {"MULTIPLE", {}, {}},
            {"text/html", html, {}}, {"UTF8_STRING", text, {}},    {"text/plain;charset=utf-8", text, {}},
            {"application/x-qt-image", p.png, "image/png"},
            {"image/png", p.png, {}}, {"image/bmp", p.bmp, {}},    {"image/jpeg", p.jpeg, {}}};
    };
    const QByteArray picture = "<img src=\"file:///tmp/chat-cache/4000x3000.png\">";
    const QByteArray inline_ = "<img src=\"data:image/png;base64," + p.png.toBase64() + "\">";
    const struct
    {
        const char *name;
        QList<tivra::test::ForeignClipboard::Target> copy;
        int lateMs;  // each answer with content this late, as from a client under load
    } rows[] = {
        {"text, the picture named in its HTML", copyWith("<p>" + text + "</p>" + picture), 0},
        {"text, the picture inline in its HTML", copyWith("<p>" + text + "</p>" + inline_), 0},
        {"text, the picture named in its HTML, each answer 40 ms late", copyWith("<p>" + text + "</p>" + picture),
         40},
    };
    // Asked on the client's own thread while an answer waits.
    std::atomic<int> lateMs{0};
    std::optional<QElapsedTimer> holding;
    input.holdAnswersUntil([&lateMs, &holding] {
        if (!holding) {
            holding.emplace();
            holding->start();
        }
        if (holding->elapsed() < lateMs.load())
            return false;
        holding.reset();
        return true;
    });
    const quint32 window = probe.windowId();
    for (const auto &row : rows) {
        lateMs = row.lateMs;
        for (int i = 0; i < 5; ++i) {
            if (!otherCopies(user, pictureTargets()))
                return;
            copy = row.copy;
            input.clearLog();
            const TurnRead turn = readTurn(window);
            copy.clear();
            std::printf("x11 read of a picture copy (%s) %d: %s after %lld ms; GUI thread's longest hold %.1f ms "
                        "(%.1f ms less its waits for a processor; an idle thread's %.1f ms); the input's copy was "
                        "asked for [%s], %.1f MB\n",
                        row.name, i, outcome(turn.result), static_cast<long long>(turn.ms), turn.hold, turn.own,
                        turn.idle,
                        qPrintable(input.requested().join(QLatin1String(", "))), input.bytesServed() / 1048576.0);
            QGuiApplication::clipboard()->clear();
        }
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
    // Arguments name the parts to run (default: all).
    const QStringList parts = app.arguments().mid(1);
    auto runs = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (runs("send")) {
        const Script script = benchScript();
        benchFakeDesktop(script);
        benchX11(script);
    }
    if (runs("hold"))
        benchReadHold();
    if (runs("copy"))
        benchReadOfAPictureCopy();
    if (runs("qtpicture"))
        benchReadQtPicture();
    if (runs("timing")) {
        benchReadFake();
        benchReadX11();
    }
    return 0;
}
