// Auto-reply scanning on a real X server with nothing to answer, the way the
// program spends most of a day, under openbox when it is installed:
//
// 1. WeChat (a desk probe dressed as WeChat, 1600x1000): every scan brings
//    the client forward, captures it, has the vision service (a stand-in on
//    the thread pool that takes 300 ms and finds nothing) look at it, and
//    looks for WeChat's green row on a second capture. The cool-down between
//    two scans is skipped, so a scan follows every check (0.5 s).
// 2. Pinduoduo with no reminder popup on screen: every check looks for one
//    among the desktop's windows.
//
// Printed per phase: the longest hold of the GUI thread's event loop within
// one scan (the longest gap of a 2 ms timer, less the interval), as the
// median and the maximum over the scans; the same meter on a thread that does
// nothing else in the same run (what the machine's load alone costs); and
// for WeChat where the captures ran and how long the longest one took.
// "--load N" spins N threads meanwhile (a loaded machine); "--scans N" sets
// the number of scans (20). Nothing is asserted.

#include "BenchHoldMeter.h"
#include "platform/X11TestServer.h"
#include "support/DeskProbe.h"
#include "support/OpenboxReady.h"
#include "support/TestEnvironment.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/ListClientHandler.h"
#include "autoreply/PopupClientHandlers.h"
#include "autoreply/VisionReplyChain.h"
#include "core/AppSettings.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace tivra::platform;
using tivra::test::DeskProbe;
using tivra::bench::HoldMeter;
using tivra::bench::IdleMeter;

namespace {

struct Figures
{
    QList<double> gui;
    QList<double> idle;
};

void print(const char *phase, Figures f)
{
    if (f.gui.isEmpty()) {
        std::printf("%s: no scan completed\n", phase);
        return;
    }
    std::sort(f.gui.begin(), f.gui.end());
    std::sort(f.idle.begin(), f.idle.end());
    std::printf("%s: %d scans; longest GUI-thread hold per scan: median %.1f ms, max %.1f ms; "
                "idle thread of the same run: median %.1f ms, max %.1f ms\n",
                phase, int(f.gui.size()), f.gui.at(f.gui.size() / 2), f.gui.last(), f.idle.at(f.idle.size() / 2),
                f.idle.last());
}

// Captures as the program makes them, noting where they ran and how long
// the longest took.
struct CaptureLog
{
    std::mutex lock;
    int onGui = 0;
    int elsewhere = 0;
    double longestMs = 0;

    QImage capture(WindowId window)
    {
        QElapsedTimer timer;
        timer.start();
        const QImage image = ScreenCaptureManager().captureWindow(window);
        const double ms = timer.nsecsElapsed() / 1e6;
        std::lock_guard<std::mutex> hold(lock);
        (QThread::currentThread() == qApp->thread() ? onGui : elsewhere) += 1;
        longestMs = std::max(longestMs, ms);
        return image;
    }
};

void configure(AutoReplyManager &m, const QString &key)
{
    AutoReplyManager::ScriptSource source;
    source.scriptsOfCategory = [](int) { return QList<Script>(); };
    source.categoryExists = [](int id) { return id == 7; };
    m.setScriptSource(source);
    m.setAddRandomEmoji(false);
    m.setIdleTimeEnabled(false);
    m.setCheckInterval(500);
    m.setPlatformReplyMode(key, 0);
    m.setPlatformCategoryId(key, 7);
    m.setPlatformEnabled(key, true);
}

void benchWeChat(int scans)
{
    DeskProbe::Options o;
    o.processName = QStringLiteral("Weixin.exe");
    o.title = QStringLiteral("微信");
    o.geometry = QRect(100, 40, 1600, 1000);
    o.paint = QStringLiteral("#f0f0f0");  // no green row
    o.noInput = true;
    DeskProbe probe;
    if (!probe.start(o)) {
        std::printf("wechat: the desk probe did not start: %s\n", qPrintable(probe.errorString()));
        return;
    }
    WindowManager windows;
    ClipboardManager clipboard;
    AutoReplyManager m(&clipboard, &windows, nullptr, nullptr);
    auto *handler = new ListClientHandler(autoreply::weChatProfile(), &clipboard, &windows);
    m.setHandler(QStringLiteral("wechat"), handler);
    CaptureLog captures;
    VisionReplyChain::Hooks hooks;
    hooks.capture = [&captures](WindowId w) { return captures.capture(w); };
    std::atomic<int> detected{0};
    hooks.detect = [&detected](const QImage &, const QString &, const QStringList &,
                               const VisionReplyChain::CancelToken *, qint64) {
        QThread::msleep(300);
        ++detected;
        return QList<VisionReplyChain::Candidate>();
    };
    new VisionReplyChain(m, QStringLiteral("wechat"), hooks);
    configure(m, QStringLiteral("wechat"));

    HoldMeter gui;
    IdleMeter idle;
    Figures figures;
    gui.start();
    bool locked = false;
    QTimer watch;
    // A scan ends when the session lock is given back.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool now = !m.sessionLockPlatform().isEmpty();
        if (locked && !now) {
            figures.gui << gui.take();
            figures.idle << idle.take();
            handler->clearCooldown();
        }
        locked = now;
    });
    watch.start(1);
    m.enable();
    QElapsedTimer limit;
    limit.start();
    // The first scan raises the client: it is not counted.
    while (figures.gui.size() < scans + 1 && limit.elapsed() < 60000 + scans * 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    m.disable();
    watch.stop();
    gui.stop();
    // What a visit still asks the X server on the GUI thread before it
    // takes the turn, timed one by one.
    QList<double> probes, searches;
    for (int i = 0; i < scans; ++i) {
        QElapsedTimer t;
        t.start();
        current().windows().keyboardRoute();
        probes << t.nsecsElapsed() / 1e6;
        t.restart();
        handler->findMainWindow();
        WindowManager::isForegroundInWindowTree(handler->rememberedMainWindow());
        searches << t.nsecsElapsed() / 1e6;
    }
    std::sort(probes.begin(), probes.end());
    std::sort(searches.begin(), searches.end());
    std::printf("wechat: keyboard probe median %.1f ms, max %.1f ms; window look-up median %.1f ms, max %.1f ms\n",
                probes.at(probes.size() / 2), probes.last(), searches.at(searches.size() / 2), searches.last());
    if (!figures.gui.isEmpty()) {
        figures.gui.removeFirst();
        figures.idle.removeFirst();
    }
    print("wechat, nothing new", figures);
    std::printf("wechat: %d captures on the GUI thread, %d on other threads, the longest %.1f ms; %d vision reads\n",
                captures.onGui, captures.elsewhere, captures.longestMs, detected.load());
}

void benchPinduoduo(int scans)
{
    WindowManager windows;
    ClipboardManager clipboard;
    AutoReplyManager m(&clipboard, &windows, nullptr, nullptr);
    m.setHandler(QStringLiteral("pinduoduo"), new PinduoduoAutoReplyHandler(&clipboard, &windows));
    configure(m, QStringLiteral("pinduoduo"));
    HoldMeter gui;
    IdleMeter idle;
    Figures figures;
    gui.start();
    QObject::connect(&m, &AutoReplyManager::detectionStatus, [&](const QString &key, const QString &) {
        if (key == QLatin1String("pinduoduo")) {
            figures.gui << gui.take();
            figures.idle << idle.take();
        }
    });
    m.enable();
    QElapsedTimer limit;
    limit.start();
    while (figures.gui.size() < scans && limit.elapsed() < 60000 + scans * 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    m.disable();
    gui.stop();
    print("pinduoduo, no popup", figures);
}

} // namespace

int main(int argc, char **argv)
{
    int load = 0;
    int scans = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--load") == 0)
            load = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--scans") == 0)
            scans = qMax(1, QByteArray(argv[i + 1]).toInt());
    }
    tivra::test::X11TestServer server;
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !server.start()) {
        std::printf("skipped: no X server\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    tivra::test::prepareIsolatedEnvironment("bench_autoreply_scan");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).clear();

    QProcess openbox;
    if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        openbox.setStandardOutputFile(QProcess::nullDevice());
        openbox.setStandardErrorFile(QProcess::nullDevice());
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        const bool ready = openbox.waitForStarted(10000) && tivra::test::openboxFramesNewWindows(QByteArray());
        std::printf("window manager: %s\n", ready ? "openbox" : "openbox did not start, none");
    } else {
        std::printf("window manager: none (openbox is not installed)\n");
    }
    // Other programs' windows on the desktop, as the searches meet them.
    std::vector<std::unique_ptr<DeskProbe>> others;
    for (int i = 0; i < 4; ++i) {
        DeskProbe::Options o;
        o.title = QStringLiteral("记事本 %1").arg(i);
        o.geometry = QRect(1200 + 40 * i, 200 + 40 * i, 400, 300);
        o.noInput = true;
        others.push_back(std::make_unique<DeskProbe>());
        others.back()->start(o);
    }

    std::atomic<bool> spinning{load > 0};
    std::vector<std::thread> spinners;
    for (int i = 0; i < load; ++i) {
        spinners.emplace_back([&spinning] {
            volatile quint64 n = 0;
            while (spinning.load(std::memory_order_relaxed))
                n = n + 1;
        });
    }
    std::printf("load: %d spinning threads on %u cores\n", load, std::thread::hardware_concurrency());
    benchWeChat(scans);
    benchPinduoduo(scans);
    spinning = false;
    for (std::thread &t : spinners)
        t.join();
    others.clear();
    if (openbox.state() != QProcess::NotRunning) {
        openbox.terminate();
        openbox.waitForFinished(10000);
    }
    return 0;
}
