// An undisturbed manual send: a one-line script double-clicked in the
// program's window, the chat the user came from empty, nothing recorded
// for it (so nothing is read), no clipboard manager, the user's hands off.
//
// 1. On the fake desktop with the virtual clock, through the controller and
//    the real senders, for a chat client with a sender of its own and for a
//    window the default sender types into (as a chat client the program has
//    no sender for is, on Linux): the time of each step from the
//    double-click's press (the program's own waits and nothing else), to the
//    message going out and the send's end; each with the client reading the
//    paste at once, and heard to read it 150 ms after the keys (as an X11
//    client's read is heard once its requests have been quiet that long).
//    Each line of the timeline is one journal entry of the desktop (the
//    window brought up, a batch of keys) or one event of the chat input (the
//    paste read, the message).
// 2. Through the x11 backend into a desk probe (a Qt program that reads the
//    clipboard as a chat client does) on a private Xvfb, the user's notes
//    in front before: from the send's call (the target chosen) to the
//    window in front, the Ctrl+V, the paste in the input, the Enter and the
//    send's end, wall ms, the median and the range of 10 sends. Skipped
//    without an X display.
// Nothing is asserted.

#include "platform/X11TestServer.h"
#include "support/AskingWindow.h"
#include "support/DeskProbe.h"
#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"
#include "sending/ScriptController.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

using tivra::test::AskingWindow;

Script oneLine()
{
    Script script;
    script.id = 41;
    script.plainContent = QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？");
    return script;
}

// pictures: a name that names no stored picture routes the script to the
// default sender, and adds no step of its own.
void timeline(desk::Client client, const char *name, int readAfterMs, const QString &pictures = QString())
{
    FakePlatform fake;
    ScopedPlatform use(fake);
    const desk::ChatClient chat = desk::addClient(fake, client);
    chat.chat->setPasteReadDelay(readAfterMs);
    fake.setForeground(chat.window);
    ScriptController controller;
    fake.advance(600);  // the window manager's poll records the chat
    const WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
    fake.setForeground(own);
    fake.advance(600);
    QSignalSpy done(&controller, &ScriptController::sendCompleted);

    Script script = oneLine();
    script.imageFiles = pictures;
    // The double-click's presses and releases as the input layer sees them;
    // the second press asks.
    constexpr quint32 kLeftButton = 0x01;
    const qint64 at = fake.now() + 200;
    fake.at(at - 90, [&] { fake.holdKey(kLeftButton, true); });
    fake.at(at - 80, [&] { fake.holdKey(kLeftButton, false); });
    fake.at(at, [&] { fake.holdKey(kLeftButton, true); });
    fake.at(at + 3, [&] { fake.holdKey(kLeftButton, false); });
    fake.advance(at - fake.now());
    const quint32 askedTick = fake.fakeClock().tickCount();
    fake.clearJournal();
    AskingWindow asking([&] { controller.sendScript(script); });
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    doubleClick.setTimestamp(askedTick);
    QCoreApplication::sendEvent(&asking, &doubleClick);
    if (!fake.runUntil([&] { return !done.isEmpty(); }, 60000)) {
        std::printf("%s: the send did not end\n", name);
        return;
    }
    const qint64 ended = fake.now();
    std::printf("%s, its read %d ms after the keys, from the double-click's press (virtual ms):\n", name,
                readAfterMs);
    qint64 message = -1;
    const QStringList steps = {QStringLiteral("SetForegroundWindow"), QStringLiteral("SendProcessActivation"),
                               QStringLiteral("SetFocus"),            QStringLiteral("SendInput"),
                               QStringLiteral("SendInputRefused"),    QStringLiteral("KeepClipboard"),
                               QStringLiteral("Sleep")};
    for (const JournalEntry &e : fake.journalSlice(steps, at)) {
        std::printf("  %5lld  %s(%s)\n", static_cast<long long>(e.ms - at), qPrintable(e.op),
                    qPrintable(e.args.left(60)));
    }
    for (const ChatEvent &e : chat.chat->events()) {
        if (e.ms < at || (e.event != QLatin1String("paste") && e.event != QLatin1String("message")))
            continue;
        std::printf("  %5lld  chat %s %s\n", static_cast<long long>(e.ms - at), qPrintable(e.event),
                    qPrintable(e.detail.left(40)));
        if (e.event == QLatin1String("message") && message < 0)
            message = e.ms - at;
    }
    std::printf("  %s, read after %d ms: message out at %lld ms, send ended at %lld ms, %s\n", name, readAfterMs,
                static_cast<long long>(message), static_cast<long long>(ended - at),
                done.first().first().toBool() ? "sent" : "NOT SENT");
}

// The time each of the probe's events named came, from timer's start.
struct Arrivals
{
    qint64 front = -1, ctrlV = -1, paste = -1, enter = -1, message = -1, ended = -1;
};

bool isKey(const QJsonObject &e, qint64 keysym, bool ctrl)
{
    return e.value(QLatin1String("press")).toBool() && e.value(QLatin1String("keysym")).toInteger() == keysym
        && e.value(QLatin1String("modifiers")).toArray().contains(QLatin1String("ctrl")) == ctrl;
}

void timelineX11()
{
    if (QByteArray(current().name()) != "x11") {
        std::printf("x11: skipped (no X display)\n");
        return;
    }
    tivra::test::DeskProbe chat;
    tivra::test::DeskProbe notes;
    tivra::test::DeskProbe::Options o;
    o.processName = QStringLiteral("xmppchat");  // a client the program has no sender for
    o.title = QStringLiteral("customer - Chat");
    o.geometry = QRect(100, 100, 700, 500);
    tivra::test::DeskProbe::Options n;
    n.processName = QStringLiteral("notes");
    n.title = QStringLiteral("notes");
    n.geometry = QRect(900, 100, 400, 300);
    if (!chat.start(o) || !notes.start(n)) {
        std::printf("x11: the desk probes did not start: %s %s\n", qPrintable(chat.errorString()),
                    qPrintable(notes.errorString()));
        return;
    }
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy(&windows, &clipboard);
    QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
    QList<Arrivals> runs;
    for (int i = 0; i < 10; ++i) {
        if (!notes.focus())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
        chat.clearEvents();
        const int before = int(done.size());
        QElapsedTimer timer;
        timer.start();
        if (!strategy.sendScriptByWindowType(oneLine(), chat.windowId())) {
            std::printf("x11: the send did not start\n");
            return;
        }
        Arrivals a;
        while (timer.elapsed() < 20000 && (a.message < 0 || done.size() == before)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 now = timer.elapsed();
            if (a.front < 0 && windows.isWindowForeground(chat.windowId()))
                a.front = now;
            for (const QJsonObject &e : chat.events(QStringLiteral("key"))) {
                if (a.ctrlV < 0 && isKey(e, 'v', true))
                    a.ctrlV = now;
                if (a.enter < 0 && isKey(e, 0xff0d, false))
                    a.enter = now;
            }
            if (a.paste < 0 && !chat.events(QStringLiteral("paste")).isEmpty())
                a.paste = now;
            if (a.message < 0 && !chat.events(QStringLiteral("message")).isEmpty())
                a.message = now;
            if (a.ended < 0 && done.size() > before)
                a.ended = now;
        }
        runs << a;
    }
    auto figure = [&](const char *what, qint64 Arrivals::*field) {
        QList<qint64> ms;
        for (const Arrivals &a : std::as_const(runs))
            ms << a.*field;
        std::sort(ms.begin(), ms.end());
        if (ms.isEmpty() || ms.first() < 0) {
            std::printf("  %-22s missing in some runs\n", what);
            return;
        }
        std::printf("  %-22s median %4lld ms, %lld-%lld\n", what, static_cast<long long>(ms.at(ms.size() / 2)),
                    static_cast<long long>(ms.first()), static_cast<long long>(ms.last()));
    };
    std::printf("x11 desk probe through the default sender, from the send's call (wall ms, %d sends):\n",
                int(runs.size()));
    figure("chat in front", &Arrivals::front);
    figure("Ctrl+V in the chat", &Arrivals::ctrlV);
    figure("paste in its input", &Arrivals::paste);
    figure("Enter in the chat", &Arrivals::enter);
    figure("message", &Arrivals::message);
    figure("send ended", &Arrivals::ended);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::X11TestServer server;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && server.start();
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    tivra::test::prepareIsolatedEnvironment("bench_manual_send");
    QGuiApplication app(argc, argv);
    ImageFileManager::instance()->setCurrentUser(52, QStringLiteral("benchmanual"));
    ImageFileManager::instance()->ensureImageDirectoryExists();
    AppSettings::instance().autoSendOverrideValue = true;  // Enter after the paste
    AppSettings::instance().autoSendOverrideActive = true;
    for (int readAfterMs : {0, 150}) {
        timeline(desk::Client::WeChat, "chat client with its own sender (WeChat.exe)", readAfterMs);
        timeline(desk::Client::Notepad, "window of the default sender (notepad.exe)", readAfterMs, QStringLiteral("x"));
    }
    timelineX11();
    return 0;
}
