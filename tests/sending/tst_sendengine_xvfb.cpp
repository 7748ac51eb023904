// Stored scripts sent for real through the send strategy into a desk probe
// on an X server: text, pictures (their size), the messages of a segmented
// script, Enter, and an attachment as a file list. Then the send entries
// with two probes, the chat window and a window the agent used before it:
// everything of a send lands in the chat probe only.

#include "support/ClipboardManagerProcess.h"
#include "support/DeskInput.h"
#include "support/DeskProbe.h"
#include "support/ForeignClipboard.h"
#include "support/GuiSleepCount.h"
#include "support/LogCapture.h"
#include "support/OpenboxProcess.h"
#include "support/SavingClipboardManager.h"
#include "support/SendTestSupport.h"
#include "support/TestChildProcess.h"
#include "support/EndWithTest.h"
#include "support/TestEnvironment.h"
#include "support/UserHands.h"
#include "support/WineNotepad.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/x11/X11Clipboard.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"
#include "sending/LeftoverBook.h"
#include "sending/PasteTaken.h"
#include "sending/ScriptController.h"
#include "sending/SendLeftover.h"
#include "sending/senders/ChatSenderFrame.h"
#include "sending/senders/MerchantClientSenders.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/types.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

using namespace tivra::platform;
using tivra::test::ClipboardManagerProcess;
using tivra::test::DeskProbe;
using tivra::test::renderMessage;
using Sender = tivra::test::StrategySend;
using Route = SendStrategyManager::Route;
using tivra::test::AutoSendScope;
using tivra::test::UserHands;
using tivra::test::pointerFree;

namespace {

QString storeImage(QSize size)
{
    return tivra::test::storeImage(size, qRgb(30, 120, 200));
}

// A clipboard manager, as most desktops run one: another X client (a thread
// with a connection of its own) that reads every new content of CLIPBOARD at
// once, its text and its picture, and counts its reads.
class ClipboardManagerClient
{
public:
    ClipboardManagerClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return;
        const auto atomOf = [this](const char *name) {
            xcb_intern_atom_reply_t *r =
                xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            std::free(r);
            return a;
        };
        m_clipboard = atomOf("CLIPBOARD");
        m_formats = {atomOf("UTF8_STRING"), atomOf("image/png")};
        m_property = atomOf("_MANAGER_COPY");
        std::free(xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 5, 0), nullptr));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_xfixes_select_selection_input(m_c, m_window, m_clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(m_c);
        const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(m_c, &xcb_xfixes_id);
        m_fixesEvent = fixes && fixes->present ? fixes->first_event : 0;
        m_thread = std::thread([this] { run(); });
    }
    ~ClipboardManagerClient()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool ok() const { return m_fixesEvent != 0; }
    int reads() const { return m_reads.load(); }

private:
    void run()
    {
        std::vector<xcb_atom_t> queue;  // the formats still to read of the newest content
        bool waiting = false;
        while (!m_stop) {
            if (!waiting && !queue.empty()) {
                xcb_convert_selection(m_c, m_window, m_clipboard, queue.front(), m_property, XCB_CURRENT_TIME);
                xcb_flush(m_c);
                queue.erase(queue.begin());
                waiting = true;
            }
            xcb_generic_event_t *e = xcb_poll_for_event(m_c);
            if (!e) {
                pollfd ready{xcb_get_file_descriptor(m_c), POLLIN, 0};
                ::poll(&ready, 1, 20);
                continue;
            }
            const int type = e->response_type & 0x7f;
            if (type == m_fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                queue = m_formats;  // a new content: read it whole
            } else if (type == XCB_SELECTION_NOTIFY) {
                waiting = false;
                ++m_reads;
                xcb_delete_property(m_c, m_window, m_property);
                xcb_flush(m_c);
            }
            std::free(e);
        }
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_property = 0;
    std::vector<xcb_atom_t> m_formats;
    int m_fixesEvent = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reads{0};
    std::thread m_thread;
};

// A probe dressed as a customer-chat program no client sender claims.
DeskProbe::Options chatProbe(const QString &process, const QString &title, QRect geometry)
{
    DeskProbe::Options o;
    o.processName = process;
    o.resClass = QStringLiteral("ShopChatFrame");
    o.title = title;
    o.geometry = geometry;
    return o;
}

QStringList messageLines(const DeskProbe &probe)
{
    QStringList out;
    for (const QJsonObject &m : probe.events(QStringLiteral("message")))
        out << renderMessage(m);
    return out;
}

// Chat A (张三) on the left and chat B (李四) on the right of the screen, of
// one customer-chat program. Failures go through QTest.
void startChat(DeskProbe &chat, bool b)
{
    QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), b ? QStringLiteral("客服对话 - 李四") : QStringLiteral("客服对话 - 张三"),
                                  {b ? 620 : 60, 100, 520, 380})),
             qPrintable(chat.errorString()));
}

// The manual send of script ended (done) with the script arrived in B, and
// nothing of it in A and no tip. Failures go through QTest.
void arrivedInBAlone(const QSignalSpy &done, DeskProbe &chatA, DeskProbe &chatB, const Script &script,
                     const QStringList &tips)
{
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(renderMessage(chatB.waitFor(QStringLiteral("message"))), QStringLiteral("text:") + script.plainContent);
    QCOMPARE(messageLines(chatA), QStringList());
    QVERIFY(chatA.events(QStringLiteral("paste")).isEmpty());
    QVERIFY(chatA.events(QStringLiteral("key")).isEmpty());
    QCOMPARE(chatA.draft(), QJsonArray());
    QCOMPARE(tips, QStringList());
}

// Takes away the stamp of its user's last input that the probe's toolkit
// keeps for window (_NET_WM_USER_TIME, on the window that
// _NET_WM_USER_TIME_WINDOW names): the toolkit goes on stamping that other
// window, which no longer speaks for window, as a client that keeps no stamp
// (many do). Failures go through QTest.
void keepNoInputStamp(WindowId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(c && !xcb_connection_has_error(c));
    for (const char *name : {"_NET_WM_USER_TIME_WINDOW", "_NET_WM_USER_TIME"}) {
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (atom)
            xcb_delete_property(c, xcb_window_t(window), atom->atom);
        std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    QCOMPARE(tivra::platform::current().windows().userTime(window), std::nullopt);
}

// The pointer goes to at, as a hand moves it, without a click.
void movePointer(QPoint at)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(c && !xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, int16_t(at.x()), int16_t(at.y()));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// openbox's own settings (empty where they are not installed).
QByteArray openboxSettings()
{
    QFile stock(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    return stock.open(QIODevice::ReadOnly) ? stock.readAll() : QByteArray();
}

// While it lives, an openbox started now gives the focus to the window the
// pointer enters, its settings otherwise rc (openboxSettings). Failures go
// through QTest.
class FollowMouseSettings
{
public:
    explicit FollowMouseSettings(QByteArray rc)
        : m_before(qgetenv("XDG_CONFIG_HOME"))
        , m_hadBefore(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        QVERIFY(rc.contains("<followMouse>no</followMouse>"));
        rc.replace("<followMouse>no</followMouse>", "<followMouse>yes</followMouse>");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("openbox")));
        QFile mine(m_dir.filePath(QStringLiteral("openbox/rc.xml")));
        QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write(rc) == rc.size());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~FollowMouseSettings()
    {
        if (m_hadBefore)
            qputenv("XDG_CONFIG_HOME", m_before);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
    bool m_hadBefore = false;
};

// A chat window and the program's own window, under openbox. start()
// reports failures through QTest; the caller checks QTest::currentTestFailed().
struct ChatUnderOpenbox
{
    DeskProbe chat;
    QWindow own;
    tivra::test::OpenboxProcess openbox;  // stops first

    void start()
    {
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
                 qPrintable(chat.errorString()));
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1200, 500, 300, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        openbox.start(chat.windowId());
    }
};

// Stops the window manager's process for ms; sample runs (on a helper
// thread) just before it goes on, to show what the busy manager held back.
class BusyManager
{
public:
    BusyManager(qint64 pid, int ms, std::function<void()> sample)
        : m_pid(pid_t(pid))
    {
        m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
        if (m_stopped) {
            m_thread = std::thread([this, ms, sample = std::move(sample)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                sample();
                ::kill(m_pid, SIGCONT);
            });
        }
    }
    ~BusyManager() { join(); }
    bool stopped() const { return m_stopped; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
    std::thread m_thread;
};

// The focus coming into a window from the moment it is made: the server's
// own reports, in its order, however briefly the window held the focus (the
// program's samples of the front may miss that, its probe's reports may tell
// of earlier moments late).
class FocusWatch
{
public:
    explicit FocusWatch(quint32 window)
        : m_c(xcb_connect(nullptr, nullptr))
        , m_window(window)
    {
        if (xcb_connection_has_error(m_c))
            return;
        const quint32 mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));  // selected from here on
    }
    ~FocusWatch() { xcb_disconnect(m_c); }
    FocusWatch(const FocusWatch &) = delete;
    FocusWatch &operator=(const FocusWatch &) = delete;

    // Whether the window took the focus since the watch began (a keyboard
    // grab's end handing it back is no taking).
    bool tookFocus()
    {
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));  // all reports so far are in
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_FOCUS_IN) {
                const auto *f = reinterpret_cast<const xcb_focus_in_event_t *>(e);
                if (f->event == m_window && f->detail != XCB_NOTIFY_DETAIL_POINTER
                    && (f->mode == XCB_NOTIFY_MODE_NORMAL || f->mode == XCB_NOTIFY_MODE_WHILE_GRABBED))
                    m_took = true;
            }
            std::free(e);
        }
        return m_took;
    }

private:
    xcb_connection_t *m_c;
    quint32 m_window;
    bool m_took = false;
};

// The letters a probe received as key presses: the user's typing (the
// program's own chords carry control characters).
QString typedLetters(const DeskProbe &probe)
{
    QString out;
    for (const QJsonObject &key : probe.events(QStringLiteral("key"))) {
        if (!key.value(QStringLiteral("press")).toBool())
            continue;
        const QString text = key.value(QStringLiteral("text")).toString();
        if (text.size() == 1 && (text.at(0).isLetter() || text.at(0) == QLatin1Char(' ')))
            out += text;
    }
    return out;
}

using tivra::test::ForeignClipboard;

// What another program offers under a target's name: a picture in PNG (in
// parts: larger than one property), some bytes for any other picture
// encoding, a text in each of its forms.
ForeignClipboard::Target offeredAs(const QString &name)
{
    static const QByteArray png = [] {
        QImage image(700, 500, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    const QByteArray n = name.toLatin1();
    if (n == "image/png")
        return {n, png, {}};
    if (n.startsWith("image/") || n == "application/x-qt-image" || n == "PIXMAP")
        return {n, QByteArray(300000, 'x'), {}};
    if (n == "STRING")
        return {n, QByteArray("caf\xe9 au lait"), {}};
    if (n == "text/html")
        return {n, QStringLiteral("<b>另一个程序</b>").toUtf8(), {}};
    if (n == "text/uri-list")
        return {n, "file:///tmp/a.txt\r\n", {}};
    return {n, QStringLiteral("另一个程序复制的文字").toUtf8(), n.startsWith("text/") ? QByteArray("UTF8_STRING") : QByteArray()};
}

QString digestLine(const QString &format, const QByteArray &bytes)
{
    return format + QLatin1Char(' ') + QString::number(bytes.size()) + QLatin1Char(' ')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// What a client that asks the clipboard now is offered in the formats
// named (Qt offers more forms of some of them), a line each as line makes it.
QStringList offeredLines(const QStringList &named, QString (*line)(const QString &format, const QByteArray &bytes))
{
    auto fetch = std::async(std::launch::async, [] {
        return tivra::platform::x11::fetchClipboard({}, 5000, 256 << 20);
    });
    // This program may be the owner: its event loop answers.
    if (!QTest::qWaitFor([&] { return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000))
        return {QStringLiteral("no answer")};
    const tivra::platform::KeptClipboard kept = fetch.get();
    if (!kept.ok())
        return {QStringLiteral("failed: ") + kept.error};
    QStringList out;
    for (const auto &format : kept.formats) {
        if (named.contains(format.first))
            out << line(format.first, format.second);
    }
    return out;
}

// The same, with their bytes.
QStringList offeredNow(const QStringList &named)
{
    return offeredLines(named, [](const QString &format, const QByteArray &bytes) {
        return format + QLatin1Char(' ') + QString::fromLatin1(bytes.toBase64());
    });
}

// The same, each as its name, size and MD5 (pictures are large), sorted.
QStringList offeredDigestsNow(const QStringList &named)
{
    QStringList out = offeredLines(named, &digestLine);
    out.sort();
    return out;
}

// A picture whose PNG is large (in parts when it goes from one program to
// another), and that PNG.
QImage patterned(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 7) ^ (y * 3), (x + y) & 0xff, (x * y) >> 5);
    }
    return picture;
}

QByteArray pngOf(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", 90);
    return png;
}

// The user's clipboard as a read kept it: a picture whose PNG is several
// parts of a transfer, its text and its HTML.
tivra::platform::KeptClipboard usersPictureKept()
{
    const QByteArray png = pngOf(patterned({1920, 1080}));
    tivra::platform::KeptClipboard kept;
    kept.state = tivra::platform::KeptClipboard::State::Kept;
    kept.formats = {{QStringLiteral("text/plain"), QStringLiteral("用户复制的图片").toUtf8()},
                    {QStringLiteral("text/html"), QByteArray("<img src=\"data:,\"><i>user</i>")},
                    {QStringLiteral("image/png"), png}};
    return kept;
}

// Of the user's copy whose picture never answers: the forms that answer,
// as the clipboard offers them, and their bytes.
QStringList slowFormsOthers()
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/html")};
}
QStringList slowFormsOthersOffered()
{
    return {QStringLiteral("text/plain ") + QString::fromLatin1(offeredAs(QStringLiteral("UTF8_STRING")).bytes.toBase64()),
            QStringLiteral("text/html ") + QString::fromLatin1(offeredAs(QStringLiteral("text/html")).bytes.toBase64())};
}

// Runs this test program's function half in a copy of it (the child's
// half of a test), which must end normally with 0.
void runHalfInChild(const char *half)
{
    QProcess child;
    tivra::test::endWithTest(child);
    child.setProcessEnvironment(tivra::test::childEnvironment());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(half)});
    QVERIFY(child.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// A probe's report of the read's Ctrl+C reaching its input.
bool isCtrlC(const QJsonObject &e)
{
    return e.value(QLatin1String("event")).toString() == QLatin1String("key") && e.value(QLatin1String("press")).toBool()
        && e.value(QLatin1String("keysym")).toInteger() == 'c'
        && e.value(QLatin1String("modifiers")).toArray().contains(QLatin1String("ctrl"));
}

// The read of the chat input in front, nothing stopping it: what it found,
// or nothing when it has not ended within timeoutMs.
std::optional<InputReader::Content> readInFront(ClipboardManager &clipboard, QObject *context, int timeoutMs)
{
    auto read = std::make_shared<std::optional<InputReader::Content>>();
    InputReader::read(&clipboard, context, [] { return true; },
                      [read](const InputReader::Content &content) { *read = content; });
    if (!QTest::qWaitFor([&] { return read->has_value(); }, timeoutMs))
        return std::nullopt;
    return *read;
}

// The chat window in front, the user's draft "my draft" in its input.
// Failures are reported through QTest.
void startChatWithDraft(DeskProbe &chat)
{
    QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
             qPrintable(chat.errorString()));
    QVERIFY(chat.focus());
    UserHands hands;
    QVERIFY(hands.ok());
    hands.type(QStringLiteral("my draft"));
    QTRY_VERIFY_WITH_TIMEOUT(!chat.draft().isEmpty(), 10000);
}

// An auto-reply turn's read of the chat input with a picture of a Qt
// program's (a second probe, which makes each encoding only when asked) on
// the clipboard, the user's draft in the input or none; afterwards the
// clipboard offers the same PNG. Failures are reported through QTest.
void readAndFindThePicture(QSize size, bool draft)
{
    DeskProbe viewer;
    QVERIFY2(viewer.start(chatProbe(QStringLiteral("viewer"), QStringLiteral("图片"), {100, 600, 300, 200})),
             qPrintable(viewer.errorString()));
    DeskProbe chat;
    if (draft) {
        startChatWithDraft(chat);
    } else {
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
                 qPrintable(chat.errorString()));
        QVERIFY(chat.focus());
    }
    if (QTest::currentTestFailed())
        return;
    const quint32 window = chat.windowId();
    QVERIFY(viewer.copyImage(size.width(), size.height(), QStringLiteral("#3080c0")));
    QTRY_VERIFY(ForeignClipboard::clipboardOwner() != 0);
    const QStringList before = offeredNow({QStringLiteral("image/png")});
    QCOMPARE(before.size(), 1);
    QVERIFY(before.first().size() > 20);

    ClipboardManager clipboard;
    QObject context;
    SendLeftover::beginTurn(window, QString());
    SendLeftover read;
    read.begin(window);
    std::optional<bool> result;
    read.verify(&clipboard, &context, [] { return true; }, [&](bool mayGoOn) { result = mayGoOn; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    if (draft && *result)
        read.pastedText(QStringLiteral("x"));  // the draft's copy came late: see readLeavesTheUserClipboard
    QVERIFY(draft || *result);  // the empty input found empty
    read.end(true);
    SendLeftover::endTurn(window);
    if (draft)
        QCOMPARE(chat.draft().size(), 1);  // the draft, whole
    else
        QTRY_VERIFY(chat.draft().isEmpty());  // the probe taken out again
    QTRY_COMPARE_WITH_TIMEOUT(offeredNow({QStringLiteral("image/png")}), before, 20000);
}

// An auto-reply turn's read of the chat input in front, held by the user's
// draft there (startChatWithDraft): the draft stays whole. Failures are
// reported through QTest.
// The platform in use, installed anew for one test row: what the program
// keeps of an earlier row's desktop goes with it. A read at the end of a
// draft typed a Ctrl+C that copied nothing, and the clipboard is watched for
// its late copy for a while after the turn: the next row's other program
// taking the clipboard meanwhile is the user copying then, which the watch
// keeps (asks its owner for), and the row's asks would count that too.
ScopedPlatform freshDesk()
{
    return ScopedPlatform(current());
}

void readHeldByTheDraft(ClipboardManager &clipboard, DeskProbe &chat)
{
    const quint32 window = chat.windowId();
    QObject context;
    SendLeftover::beginTurn(window, QString());
    SendLeftover read;
    read.begin(window);
    std::optional<bool> result;
    read.verify(&clipboard, &context, [] { return true; }, [&](bool mayGoOn) { result = mayGoOn; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    if (*result) {
        // The draft's copy came later than the read waits (a loaded
        // machine): no copy is no empty input, so what the turn pastes
        // would be read back before its Enter; the late copy gives way to
        // the user's clipboard.
        read.pastedText(QStringLiteral("x"));
        QVERIFY(read.needsReadBack());
    } else {
        QVERIFY(!SendLeftover::holdMessage(window).isEmpty());  // the user's draft holds the turn
    }
    read.end(true);
    SendLeftover::endTurn(window);
    QCOMPARE(chat.draft().size(), 1);  // the draft, whole
}

// The chat window and a window of the user's own beside it.
void startChatAndNotes(DeskProbe &chat, DeskProbe &notes)
{
    QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {100, 100, 600, 420})),
             qPrintable(chat.errorString()));
    QVERIFY2(notes.start(chatProbe(QStringLiteral("notes.exe"), QStringLiteral("我的笔记"), {1000, 150, 500, 400})),
             qPrintable(notes.errorString()));
}

// The chat window and the user's notes under openbox, the user in the
// window inside (a click of theirs there: into the chat's input, its lower
// part), in front. Failures are reported through QTest; the caller checks
// QTest::currentTestFailed().
void userInWindowUnderOpenbox(DeskProbe &chat, DeskProbe &notes, tivra::test::OpenboxProcess &openbox, UserHands &hands,
                              DeskProbe &inside)
{
    startChatAndNotes(chat, notes);
    if (QTest::currentTestFailed())
        return;
    openbox.start(inside.windowId());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(hands.ok());
    const QRect box = inside.geometry();
    const QPoint at = &inside == &chat ? QPoint(box.center().x(), box.bottom() - box.height() / 6) : box.center();
    hands.clickInto(inside.windowId(), at);
    QTRY_COMPARE_WITH_TIMEOUT(tivra::platform::current().windows().foregroundWindow(), WindowId(inside.windowId()), 10000);
}

// A window of the program's in which a double-click asks for a send.
class SendOnDoubleClick : public QWindow
{
public:
    explicit SendOnDoubleClick(std::function<void()> send)
        : m_send(std::move(send))
    {
    }

    // The server's stamp of the press that made the last double-click.
    quint32 askingStamp() const { return m_stamp; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        m_stamp = quint32(event->timestamp());
        m_send();
    }

private:
    std::function<void()> m_send;
    quint32 m_stamp = 0;
};

// A manual send asked for in the program's window under openbox: the chat
// and the user's notes, the program's window (a double-click there sends
// the script into the chat), the agent's stay in the chat and then their
// click into the program's window; fronts records each window that came to
// the front once sampler runs.
struct AskedUnderOpenbox
{
    DeskProbe chat;
    DeskProbe notes;
    ScriptController controller;
    Script script;
    SendOnDoubleClick own{[this] { controller.sendScriptToWindow(script, chat.windowId()); }};
    tivra::test::OpenboxProcess openbox;  // stops first
    QList<WindowId> fronts;
    QTimer sampler;

    void start(UserHands &hands, qint64 id)
    {
        script.id = id;
        script.plainContent = QStringLiteral("您好，欢迎光临本店");
        startChatAndNotes(chat, notes);
        if (QTest::currentTestFailed())
            return;
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1100, 650, 300, 250);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        openbox.start(chat.windowId(), {WindowId(own.winId()), notes.windowId()});
        if (QTest::currentTestFailed())
            return;
        auto &desk = tivra::platform::current();
        // The agent worked in the chat window, then came to the program.
        QVERIFY(controller.windowManager()->bringWindowToForeground(chat.windowId()));
        // Far from where the double-click comes: the pointer's move between
        // them keeps Qt from pairing this click with the double-click's first
        // (its second would then be a press of the user's after the ask).
        hands.click(own.geometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(own.winId()), 10000);
        // Qt activates a window on a press it handles while another one is
        // active: with the presses handled late that would take the front
        // from the user's window, whatever the send does.
        own.setFlag(Qt::WindowDoesNotAcceptFocus);
        chat.clearEvents();
        notes.clearEvents();
        QObject::connect(&sampler, &QTimer::timeout, [this, &desk] {
            const WindowId w = desk.windows().foregroundWindow();
            if (fronts.isEmpty() || fronts.last() != w)
                fronts << w;
        });
    }
};

} // namespace

Q_DECLARE_METATYPE(tivra::test::UserHands::Device)

class TestSendEngineXvfb : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeskProbe> m_editor;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        ImageFileManager::instance()->setCurrentUser(31, QStringLiteral("x11send"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        if (!tivra::test::childHome().isEmpty())
            return;  // a copy started by a test, for its half of that test
        DeskProbe::Options o;
        o.processName = QStringLiteral("notepad++.exe");
        o.resClass = QStringLiteral("Notepad++");
        o.title = QStringLiteral("new 1 - Notepad++");
        m_editor = std::make_unique<DeskProbe>();
        QVERIFY2(m_editor->start(o), qPrintable(m_editor->errorString()));
        QVERIFY(m_editor->focus());
    }

    void storedScriptArrives()
    {
        Sender send(true);
        const QString first = storeImage({40, 30});
        const QString second = storeImage({24, 64});
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        Script s;
        s.plainContent = QStringLiteral("您好，图片如下");
        s.imageFiles = first + QLatin1Char('|') + second;
        m_editor->clearEvents();
        QCOMPARE(send.strategy.routeFor(s, m_editor->windowId()), Route::Default);
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_editor->windowId()));
        QVERIFY(send.done.wait(20000));
        QCOMPARE(send.done.first().first().toBool(), true);
        QCOMPARE(renderMessage(m_editor->waitFor(QStringLiteral("message"))),
                 QStringLiteral("text:您好，图片如下\n|image:40x30|text:\n|image:24x64"));
    }

    // A read of the chat input that ends without a paste (an auto-reply turn
    // held by the user's draft) leaves the clipboard as the user left it: an
    // empty one empty, another program's content offered again byte for
    // byte. Of that program's content it asked for its formats and then only
    // what the content needs, each once: one form of the text, one encoding
    // of the picture (last: an owner that answers in turn gives the rest
    // first), never a target of the protocol itself.
    void readLeavesTheUserClipboard_data()
    {
        QTest::addColumn<QStringList>("offered");  // in the owner's order; none: an empty clipboard
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("kept");  // as the clipboard offers them after the read
        QTest::addColumn<bool>("slowOwner");  // it answers only once this program's event loop ran meanwhile
        const QStringList protocol = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                      QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                      QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"),
                                      QStringLiteral("INSERT_PROPERTY")};
        const QStringList picture = protocol
            + QStringList{"application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "image/tiff",
                          "image/x-portable-pixmap", "PIXMAP"};
        QTest::newRow("empty") << QStringList() << QStringList() << QStringList() << false;
        QTest::newRow("picture in many encodings")
            << picture << QStringList{"TARGETS", "image/png"} << QStringList{"image/png"} << false;
        QTest::newRow("picture, its owner slow to answer")
            << picture << QStringList{"TARGETS", "image/png"} << QStringList{"image/png"} << true;
        QTest::newRow("picture and its HTML, as a browser copies a picture")
            << protocol + QStringList{"image/png", "text/html"} << QStringList{"TARGETS", "text/html", "image/png"}
            << QStringList{"text/html", "image/png"} << false;
        QTest::newRow("text in every form, and its HTML")
            << protocol + QStringList{"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain",
                                      "text/plain;charset=utf-8", "text/html"}
            << QStringList{"TARGETS", "text/plain;charset=utf-8", "text/html"}
            << QStringList{"text/plain:text/plain;charset=utf-8", "text/html"} << false;
        QTest::newRow("files and a format of the program's own")
            << QStringList{"TIMESTAMP", "TARGETS", "text/uri-list", "UTF8_STRING", "application/x-shop-order"}
            << QStringList{"TARGETS", "UTF8_STRING", "text/uri-list", "application/x-shop-order"}
            << QStringList{"text/plain:UTF8_STRING", "text/uri-list", "application/x-shop-order"} << false;
        QTest::newRow("Latin-1 text only") << QStringList{"TARGETS", "STRING"} << QStringList{"TARGETS", "STRING"}
                                           << QStringList{"text/plain:STRING"} << false;
    }

    void readLeavesTheUserClipboard()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, kept);
        QFETCH(bool, slowOwner);
        const ScopedPlatform desk = freshDesk();
        DeskProbe chat;
        startChatWithDraft(chat);
        if (QTest::currentTestFailed())
            return;
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        ForeignClipboard other;
        // A slow owner answers once this program's event loop turned while
        // it held its answer: the read does not wait for it on the GUI thread.
        std::atomic<bool> turned{false};
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] { turned = turned || other.holding(); });
        if (slowOwner) {
            other.holdAnswersUntil([&turned] { return turned.load(); });
            turns.start(5);
        }
        QList<ForeignClipboard::Target> targets;
        for (const QString &name : offered)
            targets << offeredAs(name);
        if (!offered.isEmpty())
            QVERIFY(other.take(targets));
        // What the clipboard offers, as it should be offered after the read.
        QStringList expected;
        QStringList named;
        for (const QString &format : kept) {
            const QString as = format.section(QLatin1Char(':'), 0, 0);
            named << as;
            const QString from = format.contains(QLatin1Char(':')) ? format.section(QLatin1Char(':'), 1) : as;
            QByteArray bytes = offeredAs(from).bytes;
            if (from == QLatin1String("STRING"))
                bytes = QString::fromLatin1(bytes).toUtf8();
            expected << as + QLatin1Char(' ') + QString::fromLatin1(bytes.toBase64());
        }

        ClipboardManager clipboard;  // what comes late goes back through it
        readHeldByTheDraft(clipboard, chat);
        if (QTest::currentTestFailed())
            return;

        if (kept.isEmpty())
            QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        else
            QTRY_COMPARE(offeredNow(named), expected);
        QCOMPARE(other.requested(), asked);
        QCOMPARE(turned.load(), slowOwner);
        QVERIFY(m_editor->focus());
    }

    // A picture the user copied in another Qt program (a second probe, which
    // makes each encoding of it only when asked) is still on the clipboard
    // after an auto-reply turn that only read the input, held by the user's
    // draft: the same PNG, byte for byte, from whichever program offers it.
    void readLeavesTheUsersPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("4000x3000") << QSize(4000, 3000);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void readLeavesTheUsersPicture()
    {
        QFETCH(QSize, size);
        readAndFindThePicture(size, true);
        QVERIFY(m_editor->focus());
    }

    // A held read gives back another program's clipboard in every form that
    // answers within the bound: a picture offered in twenty forms, each made
    // on request, of which one is never answered, comes back whole (its PNG
    // byte for byte, in parts: larger than one property) with its text and
    // HTML; so does a picture and HTML whose owner never answers a format of
    // its own. Of the picture only one form is asked for.
    void heldReadGivesTheClipboardBackWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("offered");  // besides the picture's PNG
        QTest::addColumn<QByteArray>("silent");    // the form never answered
        QTest::addColumn<QStringList>("back");     // offered again after the read
        const QStringList protocol = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                      QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS")};
        QStringList forms;
        for (const char *form : {"image/bmp", "image/jpeg", "image/tiff", "image/tif", "image/gif", "image/webp",
                                 "image/x-icon", "image/vnd.microsoft.icon", "image/x-portable-pixmap",
                                 "image/x-portable-graymap", "image/x-portable-bitmap", "image/x-xpixmap",
                                 "image/x-xbitmap", "image/x-tga", "image/x-icns", "image/jp2", "image/avif",
                                 "image/heic", "image/x-exr"})
            forms << QString::fromLatin1(form);
        const QStringList textAndHtml = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                         QStringLiteral("text/html")};
        QTest::newRow("4000x3000 in twenty forms, its TIFF never answered")
            << QSize(4000, 3000) << protocol + forms + textAndHtml << QByteArray("image/tif")
            << QStringList{"image/png", "text/plain", "text/html"};
        QTest::newRow("1920x1080 in twenty forms, its TIFF never answered")
            << QSize(1920, 1080) << protocol + forms + textAndHtml << QByteArray("image/tif")
            << QStringList{"image/png", "text/plain", "text/html"};
        QTest::newRow("picture and HTML, a format of the owner's own never answered")
            << QSize(1200, 900)
            << protocol + QStringList{"text/html", "chromium/x-web-custom-data"}
            << QByteArray("chromium/x-web-custom-data") << QStringList{"image/png", "text/html"};
    }

    void heldReadGivesTheClipboardBackWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QStringList, offered);
        QFETCH(QByteArray, silent);
        QFETCH(QStringList, back);
        const QImage picture = patterned(size);
        const QByteArray png = pngOf(picture);
        QVERIFY(png.size() > 256 * 1024);  // several parts of a transfer
        const QByteArray text = QStringLiteral("另一个程序的图片说明").toUtf8();
        const QByteArray html = "<img src=\"data:,\"><b>" + text + "</b>";
        QList<ForeignClipboard::Target> targets = {{"image/png", png, {}}};
        for (const QString &name : offered) {
            const QByteArray n = name.toLatin1();
            if (n == "UTF8_STRING" || n.startsWith("text/plain"))
                targets.append({n, text, {}});
            else if (n == "text/html")
                targets.append({n, html, {}});
            else
                targets.append({n, QByteArray(n.startsWith("image/") ? 1 << 20 : 64, 'x'), {}});
        }
        QStringList expected;
        for (const QString &format : back) {
            expected << digestLine(format, format == QLatin1String("image/png")  ? png
                                           : format == QLatin1String("text/html") ? html
                                                                                  : text);
        }
        expected.sort();

        const ScopedPlatform desk = freshDesk();
        DeskProbe chat;
        startChatWithDraft(chat);
        if (QTest::currentTestFailed())
            return;
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        ForeignClipboard other;
        other.neverAnswer(silent);
        QVERIFY(other.take(targets));

        tivra::platform::x11::setKeptAnswerMs(1500);  // the form never answered is not waited for 15 s
        const auto bound = qScopeGuard([] { tivra::platform::x11::setKeptAnswerMs(15000); });
        ClipboardManager clipboard;  // what comes late goes back through it
        readHeldByTheDraft(clipboard, chat);
        if (QTest::currentTestFailed())
            return;

        // The owner was asked for the form it never answers only where that
        // is the one form of the picture's kind asked; of the picture only
        // the PNG was asked.
        QTRY_COMPARE_WITH_TIMEOUT(offeredDigestsNow(back), expected, 30000);
        const QStringList asked = other.requested();
        QCOMPARE(asked.count(QStringLiteral("image/png")), 1);
        for (const QString &form : asked)
            QVERIFY2(form == QLatin1String("image/png") || !form.startsWith(QLatin1String("image/")), qPrintable(form));
        QCOMPARE(asked.contains(QString::fromLatin1(silent)), !silent.startsWith("image/"));  // the fault fired
        // The PNG that came back is the whole picture.
        QClipboard *system = QGuiApplication::clipboard();
        QVERIFY(system->ownsClipboard());
        const QImage backImage = QImage::fromData(system->mimeData()->data(QStringLiteral("image/png")), "PNG");
        QCOMPARE(backImage.size(), size);
        QCOMPARE(backImage.convertToFormat(QImage::Format_RGB32), picture);
        QVERIFY(m_editor->focus());
    }

    // What the program holds on the clipboard when it quits (the user's
    // content put back after a read) is handed to the clipboard manager:
    // the manager fetches it when asked to save it, and the user's picture,
    // text and HTML are on the clipboard after the program has gone. A copy
    // of this program holds it and quits as the program does.
    void clipboardOutlivesTheProgramThroughTheManager()
    {
        if (!tivra::test::childHome().isEmpty())
            QSKIP("the child's half runs in holdTheUsersClipboardAndQuit");
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        tivra::test::SavingClipboardManager manager;
        QVERIFY(manager.ok());
        runHalfInChild("holdTheUsersClipboardAndQuit");  // it holds the content and quits
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manager.saves(), 1);
        QVERIFY(ForeignClipboard::clipboardOwner() != 0);
        QStringList expected;
        QStringList named;
        for (const auto &[format, bytes] : usersPictureKept().formats) {
            named << format;
            expected << digestLine(format, bytes);
        }
        expected.sort();
        QCOMPARE(offeredDigestsNow(named), expected);
    }

    // The child's half of the test above.
    void holdTheUsersClipboardAndQuit()
    {
        if (tivra::test::childHome().isEmpty())
            QSKIP("started by clipboardOutlivesTheProgramThroughTheManager");
        ClipboardManager clipboard;
        QVERIFY(clipboard.restoreUserClipboard(
            std::make_shared<const tivra::platform::KeptClipboard>(usersPictureKept())));
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // As the program ends: no destructors.
        current().system().quickExit(0);
    }

    // The user's copy offers a text, its HTML and a picture whose encoder
    // hangs (its PNG never answered). After a read the clipboard offers the
    // text and the HTML at once, not nothing until the picture's bound; a
    // quit in that time hands them to the clipboard manager, and the log
    // names the picture as lost. A copy of this program reads and quits.
    void slowFormLeavesTheOthersOnTheClipboard()
    {
        if (!tivra::test::childHome().isEmpty())
            QSKIP("the child's half runs in readPastASlowFormAndQuit");
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        tivra::test::SavingClipboardManager manager;
        QVERIFY(manager.ok());
        ForeignClipboard other;
        other.neverAnswer("image/png");
        QList<ForeignClipboard::Target> targets;
        for (const char *name : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/html", "image/png"})
            targets << offeredAs(QString::fromLatin1(name));
        QVERIFY(other.take(targets));
        runHalfInChild("readPastASlowFormAndQuit");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(other.requested().contains(QStringLiteral("image/png")));  // the picture was asked for
        QCOMPARE(manager.saves(), 1);
        QCOMPARE(offeredNow(slowFormsOthers()), slowFormsOthersOffered());
        QVERIFY(m_editor->focus());
    }

    // The child's half of the test above.
    void readPastASlowFormAndQuit()
    {
        if (tivra::test::childHome().isEmpty())
            QSKIP("started by slowFormLeavesTheOthersOnTheClipboard");
        tivra::test::LogCapture log;
        DeskProbe chat;
        startChatWithDraft(chat);
        if (QTest::currentTestFailed())
            return;
        ClipboardManager clipboard;
        readHeldByTheDraft(clipboard, chat);
        if (QTest::currentTestFailed())
            return;
        // Long before the picture's 15 s bound.
        QTRY_COMPARE_WITH_TIMEOUT(offeredNow(slowFormsOthers()), slowFormsOthersOffered(), 5000);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        const QStringList lines = log.lines();
        const bool told = std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
            return line.startsWith(QLatin1String("X11Clipboard")) && line.contains(QLatin1String("image/png"));
        });
        QVERIFY2(told, qPrintable(lines.join(QLatin1Char('\n'))));
        current().system().quickExit(0);
    }

    // Another client took the clipboard an instant ago (a chat input's copy
    // of the read's Ctrl+C), and Qt's loop has not yet heard of it: a write
    // of the program's right then is stamped with Qt's older time and the
    // server ignores it, so the clipboard would keep the copy instead of the
    // user's content put back. Through whenWritesCurrent the write takes
    // the copy's place.
    void writeTakesThePlaceOfAJustMadeCopy()
    {
        QClipboard *system = QGuiApplication::clipboard();
        auto ours = [] {
            auto *data = new QMimeData;
            data->setText(QStringLiteral("用户原来复制的文字"));
            return data;
        };
        const QString users = QStringLiteral("text/plain ") + QString::fromLatin1(QStringLiteral("用户原来复制的文字").toUtf8().toBase64());
        ForeignClipboard copy;
        // The fault fires where the server's clock has moved past Qt's
        // latest event time: mostly at once, certainly within a few takes.
        bool refused = false;
        for (int i = 0; i < 50 && !refused; ++i) {
            QVERIFY(copy.take({offeredAs(QStringLiteral("UTF8_STRING"))}));
            const quint32 theirs = ForeignClipboard::clipboardOwner();
            system->setMimeData(ours());  // no turn of the loop since the take
            refused = ForeignClipboard::clipboardOwner() == theirs;
            if (!refused)
                QTRY_VERIFY(!copy.owns());
        }
        QVERIFY2(refused, "a write right after another client's take was never refused");
        QVERIFY(copy.take({offeredAs(QStringLiteral("UTF8_STRING"))}));
        const quint32 theirs = ForeignClipboard::clipboardOwner();
        QObject context;
        bool written = false;
        tivra::platform::current().clipboard().whenWritesCurrent(&context, [&] {
            system->setMimeData(ours());
            written = true;
        });
        QTRY_VERIFY(written);
        QVERIFY(ForeignClipboard::clipboardOwner() != theirs);
        QCOMPARE(offeredNow({QStringLiteral("text/plain")}), QStringList{users});
        QTRY_VERIFY(!copy.owns());
        system->clear();
    }

    // The same for the read's emptying of the clipboard before its keys:
    // another program copied an instant before the read began. Were the
    // emptying ignored, the read would take that program's text for what the
    // empty input copied (an empty input copies nothing). Each read finds
    // the input empty, and the other program's text is back afterwards.
    void readEmptiesAJustMadeCopy()
    {
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
                 qPrintable(chat.errorString()));
        QVERIFY(chat.focus());
        const QString theirs = QStringLiteral("另一个程序复制的文字");
        ForeignClipboard copy;
        ClipboardManager clipboard;
        for (int i = 0; i < 10; ++i) {
            QVERIFY(copy.take({offeredAs(QStringLiteral("TARGETS")), offeredAs(QStringLiteral("UTF8_STRING"))}));
            QObject context;
            const std::optional<InputReader::Content> read = readInFront(clipboard, &context, 20000);
            QVERIFY(read.has_value());
            QVERIFY2(read->text.isEmpty(), qPrintable(QStringLiteral("read %1: \"%2\"").arg(i).arg(read->text)));
            QVERIFY(!read->unknown && !read->interrupted);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), theirs);
        }
        QCOMPARE(chat.draft(), QJsonArray());
        QGuiApplication::clipboard()->clear();
        QVERIFY(m_editor->focus());
    }

    // The read does not wait for another program to make the picture it
    // holds on the clipboard before the keys: an owner that answers only once
    // the input has seen the read's Ctrl+C (a program that makes a large
    // picture's encoding meanwhile) is read past, and its picture is put
    // back byte for byte once it came, also after the send that read ended.
    void readDoesNotWaitForThePicture()
    {
        DeskProbe chat;
        startChatWithDraft(chat);
        if (QTest::currentTestFailed())
            return;
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        std::atomic<bool> keysSeen{false};
        QObject watching;
        connect(&chat, &DeskProbe::eventReceived, &watching, [&](const QJsonObject &e) {
            if (isCtrlC(e))
                keysSeen = true;
        });
        ForeignClipboard other;
        other.holdAnswersUntil([&keysSeen] { return keysSeen.load(); });
        const QStringList offered = {"TARGETS", "TIMESTAMP", "MULTIPLE", "application/x-qt-image", "image/png",
                                     "image/bmp", "text/html"};
        QList<ForeignClipboard::Target> targets;
        for (const QString &name : offered)
            targets << offeredAs(name);
        QVERIFY(other.take(targets));

        ClipboardManager clipboard;
        auto context = std::make_unique<QObject>();
        const std::optional<InputReader::Content> read = readInFront(clipboard, context.get(), 30000);
        QVERIFY(read.has_value());
        context.reset();  // the send that read is over; the picture comes back all the same
        QVERIFY(keysSeen.load());
        QVERIFY(!read->unknown);
        QCOMPARE(chat.draft().size(), 1);  // the draft, whole
        QStringList expected;
        for (const QString &format : {QStringLiteral("text/html"), QStringLiteral("image/png")})
            expected << format + QLatin1Char(' ') + QString::fromLatin1(offeredAs(format).bytes.toBase64());
        QTRY_COMPARE_WITH_TIMEOUT(offeredNow({QStringLiteral("image/png"), QStringLiteral("text/html")}), expected,
                                  20000);
        QCOMPARE(other.requested(), (QStringList{"TARGETS", "text/html", "image/png"}));  // the picture last
        QVERIFY(m_editor->focus());
    }

    // The read's look at what the input copied: only what the read compares
    // is asked for (one form of the text, the HTML for its pictures, the URL
    // list), a bare picture is counted by the format it offers, and no
    // picture's data is ever taken, however many encodings the copy offers.
    // The look runs off the GUI thread: a copying program that answers only
    // once this program's event loop turned is read all the same, and one
    // that never answers leaves the input unknown, not empty. The copy is
    // played by another client that takes the clipboard when the chat input
    // (empty, so it copies nothing itself) sees the read's Ctrl+C.
    void readTakesOnlyWhatItCompares_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("objects");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("owner");  // it answers "at once", "slowly" (see above) or "never"
        const QStringList picture = {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8",
                                     "text/html", "application/x-qt-image", "image/png", "image/bmp", "PIXMAP"};
        const QByteArray html = QStringLiteral("<p>看这张图</p><img src=\"file:///tmp/p.png\">").toUtf8();
        const QString text = offeredAs(QStringLiteral("UTF8_STRING")).bytes;
        const QStringList asked = {"TARGETS", "text/plain;charset=utf-8", "text/html"};
        const QString atOnce = QStringLiteral("at once");
        QTest::newRow("text and a picture") << picture << html << text << 1 << asked << atOnce;
        QTest::newRow("text and a picture, its owner slow to answer")
            << picture << html << text << 1 << asked << QStringLiteral("slowly");
        QTest::newRow("a bare picture") << QStringList{"TARGETS", "image/png", "image/bmp", "application/x-qt-image"}
                                        << QByteArray() << QString() << 1 << QStringList{"TARGETS"} << atOnce;
        QTest::newRow("a file") << QStringList{"TARGETS", "text/uri-list", "UTF8_STRING"} << QByteArray() << text << 1
                                << QStringList{"TARGETS", "UTF8_STRING", "text/uri-list"} << atOnce;
        QTest::newRow("text and a picture, its owner never answers")
            << picture << html << QString() << 0 << QStringList{"TARGETS", "text/plain;charset=utf-8"}
            << QStringLiteral("never");
    }

    void readTakesOnlyWhatItCompares()
    {
        QFETCH(QStringList, offered);
        QFETCH(QByteArray, html);
        QFETCH(QString, text);
        QFETCH(int, objects);
        QFETCH(QStringList, asked);
        QFETCH(QString, owner);
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
                 qPrintable(chat.errorString()));
        QVERIFY(chat.focus());
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(ForeignClipboard::clipboardOwner(), 0u);
        ForeignClipboard input;
        QList<ForeignClipboard::Target> copy;
        for (const QString &name : offered) {
            copy << offeredAs(name);
            if (name == QLatin1String("text/html"))
                copy.last().bytes = html;
        }
        // The probe reports its last events when it stops, at the end of this
        // function: the copy is taken only while the input and its targets live.
        QObject copying;
        connect(&chat, &DeskProbe::eventReceived, &copying, [&](const QJsonObject &e) {
            if (isCtrlC(e))
                input.take(copy);
        });
        std::atomic<bool> turned{false};
        std::atomic<bool> over{false};
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] { turned = turned || input.holding(); });
        if (owner == QLatin1String("slowly")) {
            input.holdAnswersUntil([&turned] { return turned.load(); });
            turns.start(5);
        } else if (owner == QLatin1String("never")) {
            input.holdAnswersUntil([&over] { return over.load(); });  // let go once the read is over
        }

        ClipboardManager clipboard;
        QObject context;
        const std::optional<InputReader::Content> read = readInFront(clipboard, &context, 30000);
        QVERIFY(read.has_value());
        over = true;
        QVERIFY(read->copied);
        QCOMPARE(read->unknown, owner == QLatin1String("never"));
        QVERIFY(!read->interrupted);
        QCOMPARE(read->text, text);
        QCOMPARE(read->objects, objects);
        QCOMPARE(input.requested(), asked);
        QCOMPARE(turned.load(), owner == QLatin1String("slowly"));
        QVERIFY(m_editor->focus());
    }

    // The same picture after a turn that found the input empty: a read that
    // copied nothing, the probe and a second read, all before the picture's
    // first encoding came. (After the tests that count what an owner was
    // asked for: a read that copied nothing leaves the late-copy guard
    // watching a while, and the guard keeps what another program puts on
    // the clipboard meanwhile.)
    void readOfAnEmptyInputLeavesTheUsersPicture()
    {
        readAndFindThePicture(QSize(4000, 3000), false);
        QVERIFY(m_editor->focus());
    }

    // The read selects the whole input to copy it. A user who clicks into a
    // window of their own the moment the program lets go of the read's C
    // (from a thread of its own) and later comes back to the chat through
    // the window manager finds the draft unselected, the caret at its end:
    // the key they type there is added to it.
    void userWhoLeavesDuringTheReadFindsTheDraftWhole()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        DeskProbe chat;
        DeskProbe notes;
        tivra::test::OpenboxProcess openbox;
        UserHands hands;
        userInWindowUnderOpenbox(chat, notes, openbox, hands, chat);
        if (QTest::currentTestFailed())
            return;
        auto &desk = tivra::platform::current();
        hands.type(QStringLiteral("note"));
        QTRY_COMPARE_WITH_TIMEOUT(chat.draft(), QJsonArray({QJsonObject{{"type", "text"}, {"text", "note"}}}), 10000);

        tivra::test::ProgramKeyWatch withTheCopy(0x63 /* c */, [&] {
            hands.clickInto(notes.windowId(), notes.geometry().center());
        });
        QVERIFY(withTheCopy.ok());
        ClipboardManager clipboard;
        QObject context;
        std::optional<InputReader::Content> read;
        InputReader::read(&clipboard, &context,
                          [&] { return desk.windows().foregroundWindow() == WindowId(chat.windowId()); },
                          [&](const InputReader::Content &content) { read = content; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
        QVERIFY(withTheCopy.fired());
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(notes.windowId()), 10000);

        hands.activate(chat.windowId());
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(chat.windowId()), 10000);
        hands.type(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(chat.draft(), QJsonArray({QJsonObject{{"type", "text"}, {"text", "notex"}}}), 10000);
        QVERIFY(m_editor->focus());
    }

    // An auto-reply turn into an empty chat input probes it (nothing copied
    // out before the caret); the user clicks into a window of their own the
    // moment the program lets go of the probe's key, and types on there.
    // The probe went out within its own batch, before the click: nothing of
    // the send's goes anywhere after it, the user's keys are all in their
    // window, the chat input is empty and nothing is recorded, and the next
    // turn replies once.
    void userWhoLeavesAtTheProbeKeepsTheirKeys()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        DeskProbe chat;
        DeskProbe notes;
        tivra::test::OpenboxProcess openbox;
        UserHands hands;
        userInWindowUnderOpenbox(chat, notes, openbox, hands, chat);
        if (QTest::currentTestFailed())
            return;
        auto &desk = tivra::platform::current();
        QVERIFY(chat.draft().isEmpty());
        chat.clearEvents();
        notes.clearEvents();
        tivra::test::ProgramKeyWatch withTheProbe(0x31 /* 1 */, [&] {
            hands.clickInto(notes.windowId(), notes.geometry().center());
        });
        QVERIFY(withTheProbe.ok());
        Sender send(true);
        const WindowId w = chat.windowId();
        SendLeftover::beginTurn(w, QStringLiteral("客户甲"));
        Script s;
        s.plainContent = QStringLiteral("您好，这是回复");
        QVERIFY(send.strategy.sendScriptByWindowType(s, w));
        QTRY_VERIFY_WITH_TIMEOUT(!send.done.isEmpty(), 20000);
        SendLeftover::endTurn(w);
        QVERIFY(withTheProbe.fired());
        QCOMPARE(send.done.first().first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(notes.windowId()), 10000);
        hands.type(QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(typedLetters(notes), QStringLiteral("abc"), 10000);
        QCOMPARE(chat.draft(), QJsonArray());
        QCOMPARE(messageLines(chat), QStringList());
        QVERIFY(!SendLeftover::hasLeftover(w));

        hands.activate(chat.windowId());
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), w, 10000);
        send.done.clear();
        SendLeftover::beginTurn(w, QStringLiteral("客户甲"));
        QVERIFY(send.strategy.sendScriptByWindowType(s, w));
        QTRY_VERIFY_WITH_TIMEOUT(!send.done.isEmpty(), 20000);
        SendLeftover::endTurn(w);
        QCOMPARE(send.done.first().first().toBool(), true);
        QVERIFY(!SendLeftover::unsure(w));
        QTRY_COMPARE_WITH_TIMEOUT(messageLines(chat), QStringList{QStringLiteral("text:您好，这是回复")}, 10000);
        QCOMPARE(chat.draft(), QJsonArray());
        QCOMPARE(messageLines(notes), QStringList());
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // However the input takes Ctrl+End (the caret to the end, or a client's
    // own key to scroll its message log, which leaves the selection
    // standing, or the caret where Ctrl+Shift+Home put it), the read leaves
    // the draft unselected with the caret at its end, where the user typed
    // last: the user's next key adds to it.
    void readLeavesNoSelection_data()
    {
        QTest::addColumn<QString>("ctrlEnd");
        QTest::newRow("Ctrl+End moves the caret") << QString();
        QTest::newRow("Ctrl+Home and Ctrl+End scroll the log") << QStringLiteral("--ctrl-end-scrolls");
        QTest::newRow("Ctrl+End alone scrolls the log") << QStringLiteral("--ctrl-end-alone-scrolls");
    }
    void readLeavesNoSelection()
    {
        QFETCH(QString, ctrlEnd);
        TIVRA_REQUIRE_PROGRAM("openbox");
        DeskProbe chat;
        DeskProbe::Options o = chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380});
        if (!ctrlEnd.isEmpty())
            o.extraArgs << ctrlEnd;
        QVERIFY2(chat.start(o), qPrintable(chat.errorString()));
        tivra::test::OpenboxProcess openbox;
        openbox.start(chat.windowId());
        if (QTest::currentTestFailed())
            return;
        UserHands hands;
        QVERIFY(hands.ok());
        auto &desk = tivra::platform::current();
        const QRect box = chat.geometry();
        hands.clickInto(chat.windowId(), QPoint(box.center().x(), box.bottom() - box.height() / 6));
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(chat.windowId()), 10000);
        hands.type(QStringLiteral("note"));
        QTRY_COMPARE_WITH_TIMEOUT(chat.draft(), QJsonArray({QJsonObject{{"type", "text"}, {"text", "note"}}}), 10000);

        ClipboardManager clipboard;
        QObject context;
        const std::optional<InputReader::Content> read = readInFront(clipboard, &context, 20000);
        QVERIFY(read.has_value());
        QVERIFY(!read->unknown && !read->interrupted);
        if (read->copied)
            QCOMPARE(read->text, QStringLiteral("note"));
        hands.type(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(chat.draft(), QJsonArray({QJsonObject{{"type", "text"}, {"text", "notex"}}}), 10000);
        QVERIFY(m_editor->focus());
    }

    // A 2,000-character draft in a rich-text edit, the caret where the user
    // left it (near the start, in the middle, at the end): the read that
    // keeps the caret finds the whole draft and leaves the caret exactly
    // there, nothing selected - the letter the user types next lands there.
    // (The draft comes as the user's two pastes: the part after the caret,
    // then Ctrl+A and Left to the start, then the part before it.)
    void readKeepsTheCaretInALongDraft_data()
    {
        QTest::addColumn<int>("caret");
        QTest::newRow("near the start") << 10;
        QTest::newRow("in the middle") << 1000;
        QTest::newRow("at the end") << 2000;
    }
    void readKeepsTheCaretInALongDraft()
    {
        QFETCH(int, caret);
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 120, 520, 380})),
                 qPrintable(chat.errorString()));
        QVERIFY(chat.focus());
        UserHands hands;
        QVERIFY(hands.ok());
        QString draft;
        for (int i = 0; i < 2000; ++i)
            draft += QChar(u'a' + i % 23);  // no x: the user's letter is the only one; the halves differ
        const auto text = [&chat] {
            QString t;
            for (const QJsonValue &part : chat.draft())
                t += part.toObject().value(QStringLiteral("text")).toString();
            return t;
        };
        const auto userPastes = [&](const QString &part) {
            QVERIFY(chat.copyText(part));
            hands.typeHolding("Control_L", QStringLiteral("v"));
        };
        if (caret < draft.size()) {
            userPastes(draft.mid(caret));
            QTRY_COMPARE_WITH_TIMEOUT(text(), draft.mid(caret), 10000);
            hands.typeHolding("Control_L", QStringLiteral("a"));
            hands.press("Left");
        }
        userPastes(draft.left(caret));
        QTRY_COMPARE_WITH_TIMEOUT(text(), draft, 10000);
        QGuiApplication::clipboard()->clear();

        ClipboardManager clipboard;
        const std::optional<InputReader::Content> read = tivra::test::readKeepingCaretInFront(clipboard);
        QVERIFY(read.has_value());
        QVERIFY(read->copied && !read->unknown && !read->interrupted);
        QCOMPARE(read->text, draft);
        hands.type(QStringLiteral("x"));
        QString expected = draft;
        expected.insert(caret, QLatin1Char('x'));
        QTRY_COMPARE_WITH_TIMEOUT(text(), expected, 10000);
        QVERIFY(m_editor->focus());
    }

    // A chat client under load answers the read's Ctrl+C only after the
    // read gave up waiting (the probe stopped while the keys reach it): its
    // copy then takes CLIPBOARD, owned by a hidden window of the client's.
    // It is told by its owner's process, gives way to what the user had on
    // the clipboard, and the window's input counts as copying too late. A
    // copy made in another program after it stands.
    void lateCopyGivesWayToTheUserClipboard()
    {
        DeskProbe chat;
        startChatWithDraft(chat);
        if (QTest::currentTestFailed())
            return;
        const quint32 window = chat.windowId();
        QClipboard *system = QGuiApplication::clipboard();
        const QString users = QStringLiteral("另一个程序复制的文字");
        ForeignClipboard other;
        QVERIFY(other.take({offeredAs(QStringLiteral("TARGETS")), offeredAs(QStringLiteral("UTF8_STRING"))}));
        QTRY_COMPARE(system->text(), users);
        QSignalSpy changes(system, &QClipboard::dataChanged);

        ClipboardManager clipboard;
        QObject context;
        SendLeftover::beginTurn(window, QString());
        SendLeftover read;
        read.begin(window);
        std::optional<bool> result;
        QVERIFY(::kill(pid_t(chat.pid()), SIGSTOP) == 0);  // busy: the keys wait in its queue
        read.verify(&clipboard, &context, [] { return true; }, [&](bool mayGoOn) { result = mayGoOn; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        read.end(false);  // nothing pasted
        SendLeftover::endTurn(window);
        const int beforeLate = changes.size();
        // The late copy is taken for the read's, and counts against the
        // input (one late copy decides its send; a second send in a row
        // with one makes the client one that copies late).
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("LateCopyGuard - 读取输入框的复制迟到.*按复制太晚处理")));
        QVERIFY(::kill(pid_t(chat.pid()), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() > beforeLate, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(system->text(), users, 10000);
        QCOMPARE(chat.draft().size(), 1);  // the draft, whole

        ForeignClipboard later;
        const int beforeUser = changes.size();
        QVERIFY(later.take({offeredAs(QStringLiteral("TARGETS")), {"UTF8_STRING", QByteArray("copied after it"), {}}}));
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() > beforeUser, 10000);
        QCOMPARE(system->ownsClipboard(), false);
        QCOMPARE(system->text(), QStringLiteral("copied after it"));
        QVERIFY(m_editor->focus());
    }

    // Another program's window in front of the editor: the route the strategy
    // picks for it and the messages the window receives, in order.
    // The window manager's answer to a request is matched to that request:
    // one left unanswered (a manager stopped with it pending, then replaced
    // by a new one) costs its own wait, and every later wait is answered.
    void lostManagerAnswerCostsOneWait()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服"), {300, 200, 500, 400})),
                 qPrintable(chat.errorString()));
        std::optional<tivra::test::OpenboxProcess> openbox(std::in_place);
        openbox->start(chat.windowId());
        if (QTest::currentTestFailed())
            return;
        WinEvents &events = current().events();
        QVERIFY(events.watchForeground());
        QVERIFY(events.awaitManager(5000));
        const pid_t first = pid_t(openbox->processId());
        QVERIFY(::kill(first, SIGSTOP) == 0);
        QVERIFY(!events.awaitManager(300));  // the request is pending with a manager that will never answer it
        QVERIFY(::kill(first, SIGKILL) == 0);
        openbox->stop();
        // A window that came while no manager ran: the new one frames it.
        DeskProbe later;
        QVERIFY2(later.start(chatProbe(QStringLiteral("crm.exe"), QStringLiteral("客户资料"), {900, 200, 400, 300})),
                 qPrintable(later.errorString()));
        openbox.emplace();
        openbox->start(later.windowId());
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 3; ++i)
            QVERIFY2(events.awaitManager(5000), qPrintable(QStringLiteral("wait %1 after the lost answer").arg(i + 1)));
        later.stop();
        chat.stop();
    }

    void otherProgramGetsItsSender_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("picture"); // empty: no picture
        QTest::addColumn<bool>("autoSend");
        QTest::addColumn<bool>("forceEnter");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QStringList>("messages"); // "<picture>": the picture's stored name
        QTest::addColumn<int>("readDelayMs");      // the program reads each paste this long after its keys
        QTest::addColumn<bool>("clipboardManager"); // another client reads every new clipboard content
        QTest::addColumn<bool>("textOnly");         // the input asks only for the clipboard's text

        // A program no client test claims: the default sender, which sends
        // each part as its own message (a text editor would get the plain
        // text in one paste). Forced Enter: both parts go out although
        // auto-send is off.
        QTest::newRow("segments arrive as messages")
            << QStringLiteral("shopchat.exe") << QStringLiteral("ShopChatFrame") << QStringLiteral("客服")
            << QRect(300, 200, 500, 400) << QStringLiteral("第一条#分段#第二条") << QSize() << false << true
            << Route::Default << QStringList{QStringLiteral("text:第一条"), QStringLiteral("text:第二条")} << 0 << false
            << false;
        // A window dressed as a Chrome tab goes to the Chromium sender: the
        // picture travels as a one-file drop.
        QTest::newRow("browser window gets file drops")
            << QStringLiteral("chrome.exe") << QStringLiteral("Chrome_WidgetWin_1")
            << QStringLiteral("客服工作台 - Google Chrome") << QRect(250, 150, 600, 450) << QStringLiteral("请看截图")
            << QSize(52, 20) << true << false << Route::Chromium
            << QStringList{QStringLiteral("text:请看截图|file:<picture>")} << 0 << false << false;
        // A busy program gets to each paste long after its keys, later than
        // any wait between two steps: each paste still finds its own content
        // (the text is not replaced by the picture before it was read).
        QTest::newRow("busy browser window reads each paste late")
            << QStringLiteral("chrome.exe") << QStringLiteral("Chrome_WidgetWin_1")
            << QStringLiteral("客服工作台 - Google Chrome") << QRect(250, 150, 600, 450) << QStringLiteral("请看截图")
            << QSize(52, 20) << true << false << Route::Chromium
            << QStringList{QStringLiteral("text:请看截图|file:<picture>")} << 700 << false << false;
        QTest::newRow("busy program reads each paste late")
            << QStringLiteral("shopchat.exe") << QStringLiteral("ShopChatFrame") << QStringLiteral("客服")
            << QRect(300, 200, 500, 400) << QStringLiteral("请看截图") << QSize(52, 20) << true << false
            << Route::Default << QStringList{QStringLiteral("text:请看截图\n|image:52x20")} << 700 << false << false;
        // A clipboard manager reads each paste's content at once: only the
        // busy program's own read lets the send go on to the picture.
        QTest::newRow("busy program under a clipboard manager")
            << QStringLiteral("shopchat.exe") << QStringLiteral("ShopChatFrame") << QStringLiteral("客服")
            << QRect(300, 200, 500, 400) << QStringLiteral("请看截图") << QSize(52, 20) << true << false
            << Route::Default << QStringList{QStringLiteral("text:请看截图\n|image:52x20")} << 700 << true << false;
        // An input that asks only for text gets the text; the picture it
        // refuses ends the send without its Enter, the picture named (no
        // messages: nothing went out).
        QTest::newRow("text-only input refuses the picture")
            << QStringLiteral("shopchat.exe") << QStringLiteral("ShopChatFrame") << QStringLiteral("客服")
            << QRect(300, 200, 500, 400) << QStringLiteral("请看图片：") << QSize(52, 20) << true << false
            << Route::Default << QStringList() << 0 << true << true;
        // The picture goes to a browser as a copied file: an input that asks
        // only for text gets no text of it (not the file's local URL), and
        // the picture is told as not taken.
        QTest::newRow("text-only browser input gets no file URL")
            << QStringLiteral("chrome.exe") << QStringLiteral("Chrome_WidgetWin_1")
            << QStringLiteral("客服工作台 - Google Chrome") << QRect(250, 150, 600, 450) << QStringLiteral("请看图片：")
            << QSize(52, 20) << true << false << Route::Chromium << QStringList() << 0 << false << true;
    }

    void otherProgramGetsItsSender()
    {
        QFETCH(QString, process);
        QFETCH(QString, windowClass);
        QFETCH(QString, title);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QSize, picture);
        QFETCH(bool, autoSend);
        QFETCH(bool, forceEnter);
        QFETCH(Route, route);
        QFETCH(QStringList, messages);
        QFETCH(int, readDelayMs);
        QFETCH(bool, clipboardManager);
        QFETCH(bool, textOnly);

        std::optional<ClipboardManagerClient> manager;
        if (clipboardManager) {
            manager.emplace();
            QVERIFY(manager->ok());
        }
        Sender send(autoSend);
        DeskProbe::Options o;
        o.processName = process;
        o.resClass = windowClass;
        o.title = title;
        o.geometry = geometry;
        if (readDelayMs > 0)
            o.extraArgs << QStringLiteral("--paste-read-delay") << QString::number(readDelayMs);
        if (textOnly)
            o.extraArgs << QStringLiteral("--text-only");
        DeskProbe window;
        QVERIFY2(window.start(o), qPrintable(window.errorString()));
        QVERIFY(window.focus());
        Script s;
        s.plainContent = text;
        if (!picture.isEmpty()) {
            s.imageFiles = storeImage(picture);
            QVERIFY(!s.imageFiles.isEmpty());
        }
        QCOMPARE(send.strategy.routeFor(s, window.windowId()), route);
        QVERIFY(send.strategy.sendScriptByWindowType(s, window.windowId(), forceEnter));
        QVERIFY(send.done.wait(20000));
        QCOMPARE(send.done.first().first().toBool(), !messages.isEmpty());
        for (QString expected : messages)
            QCOMPARE(renderMessage(window.waitFor(QStringLiteral("message"))),
                     expected.replace(QStringLiteral("<picture>"), s.imageFiles));
        if (messages.isEmpty()) {
            // The text went in, the picture was refused and is named.
            QVERIFY(window.waitFor(QStringLiteral("paste")).value(QStringLiteral("text")).toString().startsWith(
                QStringLiteral("请看图片：")));
            // A browser reads a picture in more than one read: one that took
            // only the text did not take the picture in time.
            QCOMPARE(PasteTaken::shortfall(window.windowId()), route == Route::Chromium
                                                                   ? PasteTaken::Outcome::NotTaken
                                                                   : PasteTaken::Outcome::PictureRefused);
            QVERIFY(PasteTaken::shortfallMessage(window.windowId()).contains(QStringLiteral("图片")));
            // Nothing of the picture went in as text.
            const QJsonArray draft = window.draft();
            QCOMPARE(draft.size(), 1);
            QCOMPARE(draft.at(0).toObject().value(QStringLiteral("text")).toString().trimmed(), text);
            for (const QJsonObject &paste : window.events(QStringLiteral("paste")))
                QVERIFY2(!paste.value(QStringLiteral("text")).toString().contains(QStringLiteral("file:")),
                         qPrintable(paste.value(QStringLiteral("text")).toString()));
        }
        if (manager)
            QVERIFY(manager->reads() > 0);  // the manager did read what the send offered
        window.stop();
        QVERIFY(m_editor->focus());
    }

    // The chat's read of a paste is heard beside clipboard managers of their
    // own processes: one that looks at the clipboard every 20 ms (its
    // TARGETS and its text: each look would have started the wait for the
    // end of the reads anew), one that takes each content over with a copy
    // (a chat that reads after that reads the manager's copy, and its input
    // read back shows the paste). A chat that stops 300 ms between its requests, the
    // first for HTML a plain text does not offer, is judged by all of them.
    // Each send arrives exactly and says so.
    void chatReadHeardBesideClipboardManagers_data()
    {
        using Kind = ClipboardManagerProcess::Kind;
        QTest::addColumn<int>("manager");  // -1: none, else a Kind
        QTest::addColumn<int>("requestStallMs");
        QTest::addColumn<int>("readDelayMs");  // the chat reads each paste this long after its keys
        QTest::newRow("manager looks every 20 ms") << int(Kind::Poll) << 0 << 0;
        QTest::newRow("manager takes the clipboard over") << int(Kind::Keep) << 0 << 0;
        QTest::newRow("manager took the clipboard over, chat reads late") << int(Kind::Keep) << 0 << 400;
        QTest::newRow("chat stalls between its requests") << -1 << 300 << 0;
        QTest::newRow("chat stalls, manager looks every 20 ms") << int(Kind::Poll) << 300 << 0;
        QTest::newRow("chat stalls, manager took the clipboard over") << int(Kind::Keep) << 300 << 400;
    }

    void chatReadHeardBesideClipboardManagers()
    {
        QFETCH(int, manager);
        QFETCH(int, requestStallMs);
        QFETCH(int, readDelayMs);
        std::optional<ClipboardManagerProcess> other;
        if (manager >= 0) {
            other.emplace(ClipboardManagerProcess::Kind(manager));
            QVERIFY(other->ok());
        }
        Sender send(true);
        DeskProbe::Options o = chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服"), {300, 200, 500, 400});
        if (requestStallMs > 0)
            o.extraArgs << QStringLiteral("--text-only") << QStringLiteral("--request-stall")
                        << QString::number(requestStallMs);
        if (readDelayMs > 0)
            o.extraArgs << QStringLiteral("--paste-read-delay") << QString::number(readDelayMs);
        DeskProbe window;
        QVERIFY2(window.start(o), qPrintable(window.errorString()));
        QVERIFY(window.focus());
        for (const QString &text : {QStringLiteral("您好，请稍等"), QStringLiteral("已为您查询到订单")}) {
            Script s;
            s.plainContent = text;
            send.done.clear();
            QVERIFY(send.strategy.sendScriptByWindowType(s, window.windowId(), false));
            QVERIFY(send.done.wait(20000));
            QCOMPARE(renderMessage(window.waitFor(QStringLiteral("message"))), QStringLiteral("text:") + text);
            QCOMPARE(send.done.first().first().toBool(), true);
            QCOMPARE(PasteTaken::shortfall(window.windowId()), PasteTaken::Outcome::Taken);
        }
        QVERIFY(window.draft().isEmpty());
        if (other) {
            QVERIFY(other->count(QStringLiteral("read")) > 0);  // it did read what the sends offered
            if (manager == int(ClipboardManagerProcess::Kind::Keep))
                QVERIFY(other->count(QStringLiteral("owner")) > 0);  // and took it over
        }
        // The chat that read the manager's copy had its input read back.
        if (manager == int(ClipboardManagerProcess::Kind::Keep) && readDelayMs > 0) {
            const QList<QJsonObject> keys = window.events(QStringLiteral("key"));
            QVERIFY(std::any_of(keys.begin(), keys.end(), isCtrlC));
        }
        window.stop();
        QVERIFY(m_editor->focus());
    }

    // A Windows program under Wine: Wine serves its clipboard reads from its
    // desktop process (explorer.exe of the same prefix), not from the
    // program's. That read counts for the program once its input, read back,
    // holds the paste: the send into Wine's notepad arrives and says so.
    void wineProgramReceivesTheSend()
    {
        tivra::test::WineNotepad notepad;
        QVERIFY2(notepad.start(), qPrintable(notepad.errorString()));
        const WindowId window = notepad.windowId();
        QVERIFY(current().control().setForegroundWindow(window));
        QTRY_VERIFY_WITH_TIMEOUT(WindowManager::isForegroundInWindowTree(WindowManager::getRootWindow(window)), 10000);
        Sender send(false);
        Script s;
        s.plainContent = QStringLiteral("Hello from the desk 42");
        QVERIFY(send.strategy.sendScriptByWindowType(s, window, false));
        QVERIFY(send.done.wait(20000));
        QCOMPARE(send.done.first().first().toBool(), true);
        QCOMPARE(PasteTaken::shortfall(window), PasteTaken::Outcome::Taken);
        QObject context;
        const std::optional<InputReader::Content> input = readInFront(send.clipboard, &context, 10000);
        QVERIFY(input.has_value());
        QCOMPARE(input->text.trimmed(), s.plainContent);
        notepad.stop();
        QVERIFY(m_editor->focus());
    }

    // The send entries on a real desktop. The agent used another program's
    // window, then the chat window: a script with an attachment sent to the
    // chat window (as a hotkey does, the chat window in front) arrives there
    // whole, text, file and Enter, and the other window receives nothing.
    // Then, with the program's own window in front, a file send followed at
    // once by a script send: one send at a time, both into the chat window,
    // never mixed into one message.
    void sendsLandOnlyInTheChatWindow()
    {
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        const QString attachment =
            QDir(ImageFileManager::instance()->getAttachmentsDirectory()).filePath(QStringLiteral("价目表.pdf"));
        QFile f(attachment);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();

        DeskProbe other;
        QVERIFY2(other.start(chatProbe(QStringLiteral("crm.exe"), QStringLiteral("客户资料"), {60, 80, 420, 320})),
                 qPrintable(other.errorString()));
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 80, 520, 380})),
                 qPrintable(chat.errorString()));
        ScriptController controller;
        WindowManager *windows = controller.windowManager();
        // The agent works in the customer's record, then in the chat.
        UserHands hands;
        QVERIFY(hands.ok());
        hands.clickInto(other.windowId(), other.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(windows->recentWindows().value(0) == other.windowId(), 10000);
        hands.clickInto(chat.windowId(), chat.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(windows->recentWindows().value(0) == chat.windowId(), 10000);
        other.clearEvents();
        chat.clearEvents();
        m_editor->clearEvents();

        Script s;
        s.id = 4301;
        s.plainContent = QStringLiteral("您好，报价单请查收");
        s.attachmentFile = QStringLiteral("价目表.pdf");  // a bare name, as the cloud keeps it
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 30000);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:您好，报价单请查收"));
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("file:价目表.pdf"));
        QCOMPARE(tips, QStringList());

        // The program's own window in front, the chat window the last one used.
        QWindow own;
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1200, 500, 300, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        own.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(windows->isOwnProcessWindow(tivra::platform::current().windows().foregroundWindow()),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.getLastTargetWindow(), WindowId(chat.windowId()), 10000);
        chat.clearEvents();
        QVERIFY(controller.sendFileByWindowType(attachment));
        QVERIFY(!controller.sendScript(s));  // refused while the file goes
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 30000);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("file:价目表.pdf"));
        own.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(windows->isOwnProcessWindow(tivra::platform::current().windows().foregroundWindow()),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.getLastTargetWindow(), WindowId(chat.windowId()), 10000);
        s.id = 4302;
        s.attachmentFile.clear();
        QVERIFY(controller.sendScript(s));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 30000);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:您好，报价单请查收"));

        // Nothing reached the other windows, not even a draft.
        QCOMPARE(messageLines(other), QStringList());
        QCOMPARE(other.draft(), QJsonArray());
        QCOMPARE(messageLines(*m_editor), QStringList());
        QVERIFY(other.events(QStringLiteral("key")).isEmpty());
        ScriptController::setTipHandler({});
        own.hide();
        QVERIFY(m_editor->focus());
    }

    // Another program holds the whole keyboard (a screen locker, an open
    // menu) while a script goes to the chat window: the send fails with a tip
    // that says why, and neither the chat window nor the holder gets a key.
    // Once the keyboard is free again the same send arrives.
    void heldKeyboardStopsTheSend()
    {
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        DeskProbe chat;
        QVERIFY2(chat.start(chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("客服对话"), {560, 80, 520, 380})),
                 qPrintable(chat.errorString()));
        DeskProbe locker;
        QVERIFY2(locker.start(chatProbe(QStringLiteral("xlocker"), QStringLiteral("Locker"), {40, 600, 300, 200})),
                 qPrintable(locker.errorString()));
        QVERIFY(chat.focus());
        QVERIFY(locker.grabKeyboard());
        ScriptController controller;
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        Script s;
        s.id = 4500;
        s.plainContent = QStringLiteral("您好，这是回复");
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.first(), ClipboardManager::tr("键盘正被占用（如锁屏或打开的菜单），未发送"));
        QCOMPARE(chat.draft(), QJsonArray());
        QCOMPARE(messageLines(chat), QStringList());
        QVERIFY(chat.events(QStringLiteral("key")).isEmpty());
        QVERIFY(locker.events(QStringLiteral("grab-key")).isEmpty());
        QVERIFY(locker.events(QStringLiteral("key")).isEmpty());

        QVERIFY(locker.ungrabKeyboard());
        done.clear();
        tips.clear();
        s.id = 4501;  // a new send, not a repeat of the one just refused
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:您好，这是回复"));
        QCOMPARE(tips, QStringList());
        QVERIFY(locker.events(QStringLiteral("key")).isEmpty());
        ScriptController::setTipHandler({});
        QVERIFY(m_editor->focus());
    }

    // Under a window manager: the agent clicks the chat window, then the
    // program's window, and sends. The first send already lands in the chat
    // window (the activation settles before the first paste).
    void firstSendUnderAWindowManager()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        ChatUnderOpenbox scene;
        scene.start();
        if (QTest::currentTestFailed())
            return;
        DeskProbe &chat = scene.chat;
        QWindow &own = scene.own;
        tivra::test::OpenboxProcess &openbox = scene.openbox;
        ScriptController controller;
        auto &windows = tivra::platform::current().windows();
        UserHands hands;
        QVERIFY(hands.ok());
        for (int round = 0; round < 3; ++round) {
            const QRect box = chat.geometry();
            // The agent's click on the chat window. A window manager that has
            // just framed it may not take the very first click yet: the
            // agent clicks again, as a person would.
            for (int click = 0; click < 10; ++click) {
                hands.click(box.center());
                if (QTest::qWaitFor([&] { return controller.windowManager()->isWindowForeground(chat.windowId()); },
                                    1000))
                    break;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(controller.windowManager()->isWindowForeground(chat.windowId()),
                                      qPrintable(QStringLiteral("round %1: chat %2, foreground %3, under the click %4")
                                                     .arg(round)
                                                     .arg(chat.windowId())
                                                     .arg(windows.foregroundWindow())
                                                     .arg(windows.windowFromPoint(box.center()))),
                                      10000);
            QTRY_VERIFY_WITH_TIMEOUT(controller.windowManager()->recentWindows().value(0) == chat.windowId(), 10000);
            hands.click(own.geometry().center());
            QTRY_VERIFY_WITH_TIMEOUT(controller.windowManager()->isOwnProcessWindow(windows.foregroundWindow()), 10000);
            chat.clearEvents();
            Script s;
            s.id = 4400 + round;
            s.plainContent = QStringLiteral("第%1次发送").arg(round + 1);
            QSignalSpy done(&controller, &ScriptController::sendCompleted);
            QStringList seen;
            QTimer sampler;
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                const QString w = QString::number(windows.foregroundWindow());
                if (seen.isEmpty() || seen.last() != w)
                    seen << w;
            });
            sampler.start(5);
            QVERIFY(controller.sendScript(s));
            QVERIFY(done.wait(20000));
            QVERIFY2(done.first().first().toBool(), qPrintable(QStringLiteral("chat %1 own %2 seen %3").arg(chat.windowId()).arg(own.winId()).arg(seen.join(QLatin1Char(' ')))));
            QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), s.plainContent.prepend(QStringLiteral("text:")));
        }
        QCOMPARE(tips, QStringList());
        ScriptController::setTipHandler({});
        openbox.stop();
    }

    // Under a window manager that is busy when a send starts (it answers
    // the activation a third of a second late): the send waits for it on
    // timers, and the GUI thread never sleeps meanwhile (the count of its
    // sleeps, not a wall-clock meter, which the machine's load alone trips).
    void busyWindowManagerHoldsNoStep()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        ChatUnderOpenbox scene;
        scene.start();
        if (QTest::currentTestFailed())
            return;
        DeskProbe &chat = scene.chat;
        QWindow &own = scene.own;
        tivra::test::OpenboxProcess &openbox = scene.openbox;
        Sender send(true);
        auto &desk = tivra::platform::current();
        QVERIFY(send.windows.bringWindowToForeground(WindowId(own.winId())));
        chat.clearEvents();

        std::atomic<bool> chatBehindWhileBusy{false};
        BusyManager resume(openbox.processId(), 330,
                           [&] { chatBehindWhileBusy = desk.windows().foregroundWindow() != chat.windowId(); });
        QVERIFY(resume.stopped());
        Script s;
        s.plainContent = QStringLiteral("忙时发送");
        int guiSleeps = 0;
        qint64 guiSleptMs = 0;
        {
            tivra::test::GuiSleepCount count;
            const bool started = send.strategy.sendScriptByWindowType(s, chat.windowId());
            const bool done = started && send.done.wait(20000);
            guiSleeps = count.sleeps();
            guiSleptMs = count.sleptMs();
            resume.join();
            QVERIFY(started);
            QVERIFY(done);
        }
        QVERIFY(chatBehindWhileBusy);  // the manager was busy: the activation had to wait for it
        QCOMPARE(send.done.first().first().toBool(), true);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:忙时发送"));
        QVERIFY2(guiSleeps == 0, qPrintable(QStringLiteral("the GUI thread slept %1 times, %2 ms in all")
                                                .arg(guiSleeps)
                                                .arg(guiSleptMs)));
        openbox.stop();
    }

    // A workbench reply with pictures under a window manager: the user
    // clicks into a window of their own right after the text went in, and
    // types there. The workbench is not brought back: the send stops there,
    // reports the failure, presses no Enter, and every key of the user
    // reaches the user's window.
    void userWhoClicksAwayKeepsTheirKeys()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        UserHands hands;
        QVERIFY(hands.ok());
        DeskProbe workbench;
        DeskProbe::Options o;
        o.processName = QStringLiteral("PddWorkbench.exe");
        o.resClass = QStringLiteral("PddWorkbenchFrame");
        o.title = QStringLiteral("拼多多工作台");
        o.geometry = QRect(100, 100, 700, 600);
        QVERIFY2(workbench.start(o), qPrintable(workbench.errorString()));
        DeskProbe notes;
        QVERIFY2(notes.start(chatProbe(QStringLiteral("notes.exe"), QStringLiteral("我的笔记"), {1000, 150, 500, 400})),
                 qPrintable(notes.errorString()));
        tivra::test::OpenboxProcess openbox;
        openbox.start(workbench.windowId());
        if (QTest::currentTestFailed())
            return;
        Sender send(true);
        installMerchantClientSenders(&send.strategy, &send.clipboard, &send.windows);
        auto &desk = tivra::platform::current();
        QVERIFY(send.windows.bringWindowToForeground(workbench.windowId()));
        workbench.clearEvents();
        notes.clearEvents();

        Script s;
        s.plainContent = QStringLiteral("您好，图片如下");
        s.imageFiles = storeImage({40, 30}) + QLatin1Char('|') + storeImage({24, 64});
        QCOMPARE(send.strategy.routeFor(s, workbench.windowId()), Route::Pinduoduo);
        QVERIFY(send.strategy.sendScriptByWindowType(s, workbench.windowId(), true));
        workbench.waitFor(QStringLiteral("paste"));
        const QRect box = notes.geometry();
        hands.click(box.center());
        QTRY_VERIFY_WITH_TIMEOUT(desk.windows().foregroundWindow() == notes.windowId(), 10000);
        const auto letters = typedLetters;
        const QString typed = QStringLiteral("the quick brown fox jumps");
        QString sofar;
        for (const QString &word : typed.split(QLatin1Char(' '))) {
            hands.type(word + QLatin1Char(' '));
            sofar += word + QLatin1Char(' ');
            // The user's word has reached a window (the send's steps run meanwhile).
            QTRY_VERIFY_WITH_TIMEOUT(letters(notes).size() + letters(workbench).size() >= sofar.size(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!send.done.isEmpty(), 20000);  // it may have ended while the user typed
        QCOMPARE(send.done.first().first().toBool(), false);
        // The sender has ended: no step of it is left to run.
        ScriptSender *sender = send.strategy.clientSender(Route::Pinduoduo);
        QVERIFY(sender);
        QVERIFY(!sender->isRunning());
        QCOMPARE(send.done.size(), 1);
        QVERIFY2(messageLines(workbench).isEmpty(), qPrintable(messageLines(workbench).join(QLatin1Char('\n'))));
        QCOMPARE(letters(workbench), QString());
        QCOMPARE(letters(notes), typed + QLatin1Char(' '));
        QVERIFY(desk.windows().foregroundWindow() == notes.windowId());
        openbox.stop();
    }

    // Under a window manager the agent sends a reply to the chat window and
    // clicks into a window of their own at the very moment the paste went
    // in (on the program's own key, before any step after it), then goes on
    // typing there. The user is told by the device the input came from, not
    // by how close to the program's input it came: the user's window keeps
    // the front, the chat window is not raised over it, no Enter is pressed,
    // and every key of the user lands in the user's window. The user's hands
    // are another device (a master pair of their own), or the XTest devices
    // the program injects through, outside its injections (as another XTest
    // client's input comes).
    void userWhoClicksWithThePasteKeepsTheirWindow_data()
    {
        QTest::addColumn<UserHands::Device>("device");
        QTest::newRow("a device of the user's") << UserHands::Device::OwnMaster;
        QTest::newRow("another XTest client") << UserHands::Device::CoreXTest;
    }
    void userWhoClicksWithThePasteKeepsTheirWindow()
    {
        QFETCH(UserHands::Device, device);
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        DeskProbe chat;
        DeskProbe notes;
        tivra::test::OpenboxProcess openbox;
        UserHands hands(device);
        userInWindowUnderOpenbox(chat, notes, openbox, hands, notes);
        if (QTest::currentTestFailed())
            return;
        ScriptController controller;
        auto &desk = tivra::platform::current();
        chat.clearEvents();
        notes.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);

        // The user's click comes on the program's own release of V (its
        // paste), from a thread of its own.
        const QPoint inNotes = notes.geometry().center();
        tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] {
            hands.clickInto(notes.windowId(), inNotes);
        });
        QVERIFY(withThePaste.ok());
        // The foreground once the user clicked, as often as the event loop runs.
        QList<WindowId> fronts;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (!withThePaste.fired())
                return;
            const WindowId w = desk.windows().foregroundWindow();
            if (fronts.isEmpty() || fronts.last() != w)
                fronts << w;
        });
        sampler.start(2);
        Script s;
        s.id = 4800 + int(device);
        s.plainContent = QStringLiteral("您好，这是回复");
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(withThePaste.fired(), 20000);
        // The user's next input comes only once the send has had its look
        // (the click alone must stop it), then they go on typing.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        const QString typed = QStringLiteral("the quick brown fox jumps");
        QString sofar;
        for (const QString &word : typed.split(QLatin1Char(' '))) {
            hands.type(word + QLatin1Char(' '));
            sofar += word + QLatin1Char(' ');
            // The user's word has reached a window.
            QTRY_VERIFY_WITH_TIMEOUT(typedLetters(notes).size() + typedLetters(chat).size() >= sofar.size(), 10000);
        }
        sampler.stop();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        // Once the user's window was in front, the chat window never came back over it.
        const qsizetype userFront = fronts.indexOf(WindowId(notes.windowId()));
        QVERIFY(userFront >= 0);
        QVERIFY2(!fronts.mid(userFront).contains(WindowId(chat.windowId())),
                 "the chat window was raised over the user's window");
        QCOMPARE(desk.windows().foregroundWindow(), WindowId(notes.windowId()));
        QCOMPARE(messageLines(chat), QStringList());
        QCOMPARE(typedLetters(chat), QString());
        QCOMPARE(typedLetters(notes), typed + QLatin1Char(' '));
        QCOMPARE(messageLines(notes), QStringList());
        QCOMPARE(tips.size(), 1);
        QVERIFY2(tips.first().startsWith(ScriptController::tr("你已切换到其他窗口，发送已中断")), qPrintable(tips.first()));
        ScriptController::setTipHandler({});
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // A manual send interrupted by the user's click into their own window
    // at its paste leaves its reply in the chat input; the user comes back
    // with a click into that input (the natural way back) and sends again.
    // A click changes no text: the reply is exactly the program's own, which
    // the second send removes; the customer gets the second reply once, and
    // the user is asked nothing.
    void clickBackIntoTheChatSendsOnceWithoutAQuestion()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList questions;
        ScriptController::setQuestionHandler(
            [&questions](const QString &text, std::function<void(bool)>) { questions << text; });
        ScriptController::setTipHandler([](const QString &, int) {});
        DeskProbe chat;
        DeskProbe notes;
        tivra::test::OpenboxProcess openbox;
        UserHands hands;
        userInWindowUnderOpenbox(chat, notes, openbox, hands, notes);
        if (QTest::currentTestFailed())
            return;
        ScriptController controller;
        auto &desk = tivra::platform::current();
        chat.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        const QPoint inNotes = notes.geometry().center();
        tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] {
            hands.clickInto(notes.windowId(), inNotes);
        });
        QVERIFY(withThePaste.ok());
        Script first;
        first.id = 4900;
        first.plainContent = QStringLiteral("下单后48小时内发货");
        QVERIFY(controller.sendScriptToWindow(first, chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(chat.draft().size(), 1, 10000);
        QCOMPARE(messageLines(chat), QStringList());

        // Back into the chat input with a click, then the next send.
        hands.clickInto(chat.windowId(), chat.geometry().center());
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(chat.windowId()), 10000);
        hands.clickInto(notes.windowId(), inNotes);  // and to the program's side, as a double-click there
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(notes.windowId()), 10000);
        done.clear();
        Script second;
        second.id = 4901;
        second.plainContent = QStringLiteral("您好，这是回复");
        QVERIFY(controller.sendScriptToWindow(second, chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QVERIFY2(done.first().first().toBool(), qPrintable(SendLeftover::withheldMessage(chat.windowId())));
        QTRY_COMPARE_WITH_TIMEOUT(messageLines(chat), QStringList{QStringLiteral("text:您好，这是回复")}, 10000);
        QCOMPARE(chat.draft().size(), 0);
        QCOMPARE(questions, QStringList());
        QVERIFY(!SendLeftover::hasLeftover(chat.windowId()));
        ScriptController::setQuestionHandler({});
        ScriptController::setTipHandler({});
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // A chat window titled "微信" whatever chat it shows, with two chats on
    // its list, each keeping its draft apart. A send into chat A stops with
    // the user's click on chat B's row right with its paste; a send into B
    // stops the same way with the click back on A's row. The next send into
    // A, and then one into B, each find that chat's leftover, the program's
    // own untouched text: it goes without a question, and each reply goes
    // alone into its chat. Nothing is glued, nothing asked.
    void twoChatsOfAWindowNamingNone_data()
    {
        QTest::addColumn<int>("run");
        for (int run = 1; run <= 3; ++run)
            QTest::addRow("run %d", run) << run;
    }
    void twoChatsOfAWindowNamingNone()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList questions;
        ScriptController::setQuestionHandler(
            [&questions](const QString &text, std::function<void(bool)>) { questions << text; });
        ScriptController::setTipHandler([](const QString &, int) {});
        DeskProbe chat;
        DeskProbe notes;
        DeskProbe::Options chatOptions = chatProbe(QStringLiteral("shopchat.exe"), QStringLiteral("微信"), {100, 100, 600, 420});
        chatOptions.paint = QStringLiteral("list:0");
        chatOptions.extraArgs << QStringLiteral("--chats");
        QVERIFY2(chat.start(chatOptions), qPrintable(chat.errorString()));
        QVERIFY2(notes.start(chatProbe(QStringLiteral("notes.exe"), QStringLiteral("我的笔记"), {1000, 150, 500, 400})),
                 qPrintable(notes.errorString()));
        tivra::test::OpenboxProcess openbox;
        openbox.start(chat.windowId());
        if (QTest::currentTestFailed())
            return;
        UserHands hands;
        QVERIFY(hands.ok());
        auto &desk = tivra::platform::current();
        const WindowId w = chat.windowId();
        auto rowOf = [&](int row) { return chat.geometry().topLeft() + QPoint(200, 112 + row * 64); };
        auto chatOpen = [&] {
            const QList<QJsonObject> opened = chat.events(QStringLiteral("chat"));
            return opened.isEmpty() ? -1 : opened.last().value(QStringLiteral("chat")).toString().toInt();
        };
        auto sentTo = [&](int row) {
            QStringList out;
            for (const QJsonObject &m : chat.events(QStringLiteral("message"))) {
                if (m.value(QStringLiteral("chat")).toString() == QString::number(row))
                    out << tivra::test::renderMessage(m);
            }
            return out;
        };
        hands.clickInto(w, rowOf(0));
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), w, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(chatOpen(), 0, 10000);
        const QPoint inNotes = notes.geometry().center();
        ScriptController controller;
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        // A send from the program's side, stopped with the click on the
        // other chat's row right with its paste.
        auto leave = [&](const QString &text, int other) {
            hands.clickInto(notes.windowId(), inNotes);
            QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(notes.windowId()), 10000);
            done.clear();
            tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] { hands.clickInto(w, rowOf(other)); });
            QVERIFY(withThePaste.ok());
            Script script;
            script.id = 4950 + other;
            script.plainContent = text;
            QVERIFY(controller.sendScriptToWindow(script, w));
            QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
            QCOMPARE(done.first().first().toBool(), false);
            QTRY_COMPARE_WITH_TIMEOUT(chatOpen(), other, 10000);
        };
        auto sendInto = [&](const QString &text) {
            hands.clickInto(notes.windowId(), inNotes);
            QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), WindowId(notes.windowId()), 10000);
            done.clear();
            Script script;
            script.id = 4960;
            script.plainContent = text;
            QVERIFY(controller.sendScriptToWindow(script, w));
            QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
            QVERIFY2(done.first().first().toBool(), qPrintable(SendLeftover::withheldMessage(w)));
        };
        const QString inA = QStringLiteral("下单后48小时内发货，节假日顺延。");
        const QString inB = QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？");
        leave(inA, 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(chat.draft(), QJsonArray());  // B's input, empty
        leave(inB, 0);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(chat.draft(), QJsonArray({QJsonObject{{"type", "text"}, {"text", inA}}}));
        QVERIFY(SendLeftover::hasLeftover(w));

        sendInto(QStringLiteral("第二条"));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(sentTo(0), QStringList{QStringLiteral("text:第二条")}, 10000);
        QCOMPARE(chat.draft(), QJsonArray());
        hands.clickInto(w, rowOf(1));
        QTRY_COMPARE_WITH_TIMEOUT(chatOpen(), 1, 10000);
        sendInto(QStringLiteral("第三条"));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(sentTo(1), QStringList{QStringLiteral("text:第三条")}, 10000);
        QCOMPARE(chat.draft(), QJsonArray());
        QCOMPARE(sentTo(0), QStringList{QStringLiteral("text:第二条")});
        QCOMPARE(questions, QStringList());
        QVERIFY(!SendLeftover::hasLeftover(w));
        ScriptController::setQuestionHandler({});
        ScriptController::setTipHandler({});
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // The keyboard focus moves between the chat window and another one as
    // fast as a client can move it (a window manager carrying out the user's
    // clicks), while a send pastes into the chat: each paste is looked at
    // where it lands as it lands, so the other window never receives one,
    // however close to the send's look the focus moved.
    void pasteNeverLandsWhereTheFocusJustWent()
    {
        DeskProbe chat;
        DeskProbe notes;
        startChatAndNotes(chat, notes);
        if (QTest::currentTestFailed())
            return;
        Sender send(true);
        auto &desk = tivra::platform::current();
        QVERIFY(send.windows.bringWindowToForeground(chat.windowId()));
        QVERIFY(send.clipboard.setText(QStringLiteral("您好")));
        chat.clearEvents();
        notes.clearEvents();
        const WindowManager::SendId hold = WindowManager::beginSend(chat.windowId());
        std::atomic<bool> stop{false};
        std::atomic<int> flips{0};
        std::thread flipper([&] {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            const xcb_window_t windows[2] = {xcb_window_t(notes.windowId()), xcb_window_t(chat.windowId())};
            while (!stop && !xcb_connection_has_error(c)) {
                const int n = flips++;
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, windows[n % 2], XCB_CURRENT_TIME);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                // The chat keeps the focus for 0 to 3.5 ms before it goes
                // again, so that a look and its paste can fall inside one
                // such stay; the focus always leaves again at once.
                if (n % 2 == 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(500 * (n / 2 % 8)));
            }
            xcb_disconnect(c);
        });
        // Until a few pastes went and the focus moved a good many times: on
        // a loaded machine most tries find the focus moved between the
        // looks, and send nothing.
        int pasted = 0;
        for (int i = 0; i < 600 && (pasted < 5 || flips < 200); ++i) {
            if (send.windows.holdsForeground(hold) && send.clipboard.simulatePaste())
                ++pasted;
        }
        stop = true;
        flipper.join();
        QVERIFY(flips > 120);  // the focus moved all along
        QVERIFY(desk.windows().isWindow(chat.windowId()));
        WindowManager::endSend(hold);
        // Every paste that went out has been seen by one of the two windows.
        QTRY_VERIFY_WITH_TIMEOUT(chat.events(QStringLiteral("paste")).size() + notes.events(QStringLiteral("paste")).size()
                                     >= pasted,
                                 10000);
        QVERIFY(pasted > 0);
        QCOMPARE(notes.events(QStringLiteral("paste")).size(), 0);
        QCOMPARE(notes.events(QStringLiteral("key")).size(), 0);
        QVERIFY(chat.focus());
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent sends a reply to the chat window and,
    // right as the paste goes in (on the program's own key), types into the
    // chat's input themselves, through another XTest client: a line break
    // and a word, or a lone line break. None of it goes to the customer with
    // the reply: no Enter is pressed, the send fails, and the tip says why.
    void usersKeysAfterThePasteStopTheEnter_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("Shift+Enter and a word") << QStringLiteral("ok");
        QTest::newRow("a lone Shift+Enter") << QString();
    }
    void usersKeysAfterThePasteStopTheEnter()
    {
        QFETCH(QString, word);
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        DeskProbe chat;
        DeskProbe notes;
        startChatAndNotes(chat, notes);
        if (QTest::currentTestFailed())
            return;
        tivra::test::OpenboxProcess openbox;
        openbox.start(notes.windowId());
        if (QTest::currentTestFailed())
            return;
        UserHands hands(UserHands::Device::CoreXTest);
        QVERIFY(hands.ok());
        ScriptController controller;
        QVERIFY(controller.windowManager()->bringWindowToForeground(notes.windowId()));
        chat.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] {
            hands.typeHolding("Shift_L", QStringLiteral("\n"));
            if (!word.isEmpty())
                hands.type(word);
        });
        QVERIFY(withThePaste.ok());
        Script s;
        s.id = 5100 + int(word.size());
        s.plainContent = QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？");
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(withThePaste.fired(), 20000);
        QVERIFY(done.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        QCOMPARE(done.first().first().toBool(), false);
        // The user's keys reached the chat's input, and nothing went out.
        QTRY_COMPARE_WITH_TIMEOUT(typedLetters(chat), word, 10000);
        QCOMPARE(messageLines(chat), QStringList());
        QCOMPARE(tips.size(), 1);
        QVERIFY2(tips.first().startsWith(ScriptController::tr("你在聊天窗口中有输入，发送已中断")), qPrintable(tips.first()));
        ScriptController::setTipHandler({});
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent double-clicks a script in the
    // program's window and, in the first milliseconds, before the program
    // has asked for the chat window, clicks into a window of their own,
    // through another XTest client (as a remote desktop or an on-screen
    // keyboard delivers it); the program's GUI thread is busy for a moment
    // when the double-click comes, as a real one is, or free, so that the
    // program gets to the double-click at once and looks at the user's
    // presses right as the click comes, before the manager has carried it
    // out (a press after the asking one is the user's, however soon after
    // it came). The manager makes the
    // user's window active, and the program's request for the chat comes
    // right after: the user left, so the chat window is never raised over
    // their window, nothing is typed there, and the send says it was
    // interrupted. The same when the manager is busy at the user's click and
    // gets to it only after the program has asked for the chat window: the
    // program learns where the user went before it asks. A key of the
    // user's right after the double-click stops the send as well, though it
    // moves no window. A user who only double-clicks gets the send, however
    // late the program gets to it.
    void userWhoLeavesBeforeTheChatCameUpIsNotRaisedOver_data()
    {
        QTest::addColumn<int>("clickAfterMs");
        QTest::addColumn<bool>("managerLate");  // the manager handles the click after the program asked
        QTest::addColumn<bool>("programBusy");  // the GUI thread runs no event loop until the click is out
        QTest::newRow("at once") << 0 << false << true;
        QTest::newRow("at once, the program free") << 0 << false << false;
        QTest::newRow("7 ms") << 7 << false << true;
        QTest::newRow("20 ms") << 20 << false << true;
        QTest::newRow("38 ms") << 38 << false << true;
        QTest::newRow("7 ms, the manager handles it late") << 7 << true << true;
        QTest::newRow("the user does nothing else") << -1 << false << true;
        QTest::newRow("the user does nothing else, the program free") << -1 << false << false;
        // The user was in their window right before the double-click: its
        // arrival, read only after the program got to the ask, is no move.
        QTest::newRow("the user asks from another window") << -2 << false << true;
        // A key of the user's right after the ask moves no window: only the
        // press tells that the user is at work.
        QTest::newRow("a key at once") << -3 << false << true;
        QTest::newRow("a key at once, the program free") << -3 << false << false;
    }
    void userWhoLeavesBeforeTheChatCameUpIsNotRaisedOver()
    {
        QFETCH(int, clickAfterMs);
        QFETCH(bool, managerLate);
        QFETCH(bool, programBusy);
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        UserHands hands;
        QVERIFY(hands.ok());
        AskedUnderOpenbox scene;
        scene.start(hands, 4900 + clickAfterMs);
        if (QTest::currentTestFailed())
            return;
        DeskProbe &chat = scene.chat;
        DeskProbe &notes = scene.notes;
        ScriptController &controller = scene.controller;
        const Script &s = scene.script;
        SendOnDoubleClick &own = scene.own;
        tivra::test::OpenboxProcess &openbox = scene.openbox;
        QList<WindowId> &fronts = scene.fronts;
        QTimer &sampler = scene.sampler;
        auto &desk = tivra::platform::current();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);

        // The user's hands, on a thread of their own, double-click and then
        // click into their window clickAfterMs after the double-click. A late
        // manager is stopped from just before that click until a while after
        // the program got to the double-click; the click alone moves the
        // front then, as a real one does.
        FocusWatch chatFocus(chat.windowId());
        std::atomic<bool> clicked{false};
        std::atomic<bool> notesBehindWhileBusy{false};
        std::atomic<bool> managerStopped{false};
        std::atomic<bool> cameFromNotes{false};
        std::unique_ptr<BusyManager> busy;
        std::unique_ptr<BusyManager> notesBusy;
        const QPoint inOwn = own.geometry().center();
        const QPoint inNotes = notes.geometry().center();
        sampler.start(2);
        // A hand's double-click: its clicks a moment apart.
        std::thread user([&] {
            if (clickAfterMs == -2) {
                hands.clickInto(notes.windowId(), inNotes);
                cameFromNotes = tivra::test::untilInFront(
                    [&] { return desk.windows().foregroundWindow() == notes.windowId(); }, 10000);
            }
            hands.click(inOwn);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            hands.click(inOwn);
            // At once: the next millisecond of the server's clock (the very
            // millisecond of the asking press is the next test's).
            std::this_thread::sleep_for(
                std::chrono::milliseconds(clickAfterMs >= 0 ? qMax(clickAfterMs, 1) : clickAfterMs == -3 ? 1 : 40));
            if (clickAfterMs == -3)
                hands.type(QStringLiteral("k"));
            if (managerLate && pointerFree(10000)) {
                busy = std::make_unique<BusyManager>(openbox.processId(), 250, [&] {
                    notesBehindWhileBusy = desk.windows().foregroundWindow() != notes.windowId();
                });
                // The user's window, a client that takes the focus on a
                // click itself, is as busy.
                notesBusy = std::make_unique<BusyManager>(notes.pid(), 250, [] {});
                managerStopped = busy->stopped() && notesBusy->stopped();
                hands.click(inNotes);
            } else if (clickAfterMs >= 0) {
                hands.clickInto(notes.windowId(), inNotes);
            }
            clicked = true;
        });
        // A stand-in for the program's own work on the GUI thread: it does
        // not run its event loop until the user's click is out.
        if (programBusy) {
            while (!clicked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return clicked.load(); }, 20000));
        }
        user.join();
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        if (managerLate) {
            QVERIFY(managerStopped);
            busy->join();
            notesBusy->join();
            QVERIFY(notesBehindWhileBusy);  // the manager got to the click only after the program had asked
        }
        if (clickAfterMs == -2)
            QVERIFY(cameFromNotes);  // in front before the ask, and read only after it
        if (clickAfterMs == -3) {
            sampler.stop();
            QCOMPARE(done.size(), 1);
            QCOMPARE(done.first().first().toBool(), false);
            QVERIFY2(!fronts.contains(WindowId(chat.windowId())), "the chat window was raised after the user's key");
            QVERIFY(chat.events(QStringLiteral("paste")).isEmpty());
            QCOMPARE(messageLines(chat), QStringList());
            QCOMPARE(tips, QStringList{ScriptController::tr("你在聊天窗口中有输入，发送已中断，未按回车")});
            ScriptController::setTipHandler({});
            own.hide();
            openbox.stop();
            QVERIFY(m_editor->focus());
            return;
        }
        if (clickAfterMs < 0) {
            QCOMPARE(done.first().first().toBool(), true);
            QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:") + s.plainContent);
            QCOMPARE(tips, QStringList());
            ScriptController::setTipHandler({});
            own.hide();
            openbox.stop();
            QVERIFY(m_editor->focus());
            return;
        }
        const QString typed = QStringLiteral("the quick brown fox");
        QString sofar;
        for (const QString &word : typed.split(QLatin1Char(' '))) {
            hands.type(word + QLatin1Char(' '));
            sofar += word + QLatin1Char(' ');
            QTRY_VERIFY2_WITH_TIMEOUT(typedLetters(notes).size() + typedLetters(chat).size() >= sofar.size(),
                                      qPrintable(QStringLiteral("front %1, notes %2, chat %3, own %4")
                                                     .arg(desk.windows().foregroundWindow())
                                                     .arg(notes.windowId())
                                                     .arg(chat.windowId())
                                                     .arg(own.winId())),
                                      10000);
        }
        sampler.stop();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY2(!fronts.contains(WindowId(chat.windowId())), "the chat window was raised over the user's window");
        QVERIFY2(!chatFocus.tookFocus(), "the chat window took the focus from the user's window, however briefly");
        QCOMPARE(desk.windows().foregroundWindow(), WindowId(notes.windowId()));
        QCOMPARE(messageLines(chat), QStringList());
        QCOMPARE(typedLetters(chat), QString());
        QVERIFY(chat.events(QStringLiteral("paste")).isEmpty());
        QCOMPARE(typedLetters(notes), typed + QLatin1Char(' '));
        QCOMPARE(tips, QStringList{ScriptController::tr("你已切换到其他窗口，发送已中断")});
        ScriptController::setTipHandler({});
        own.hide();
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent double-clicks a script in the
    // program's window and clicks into a window of their own right behind
    // it, so fast that the server stamps that click in the very millisecond
    // of the double-click's press (the program's GUI thread is busy
    // meanwhile). That click is another press than the one that asked: the
    // chat window is never raised over the user's window, nothing is typed
    // there, and the send says the user left. A hand's two clicks land in
    // one millisecond most of the time only: a run where the server stamped
    // them apart shows nothing, and the scene is played again.
    void clickInTheDoubleClicksMillisecondKeepsTheChatDown()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        UserHands hands;
        QVERIFY(hands.ok());
        auto &desk = tivra::platform::current();
        bool alike = false;
        const auto play = [&](int run) {
            QStringList tips;
            ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
            AskedUnderOpenbox scene;
            scene.start(hands, 5600 + run);
            if (QTest::currentTestFailed())
                return;
            DeskProbe &chat = scene.chat;
            DeskProbe &notes = scene.notes;
            ScriptController &controller = scene.controller;
            SendOnDoubleClick &own = scene.own;
            tivra::test::OpenboxProcess &openbox = scene.openbox;
            QList<WindowId> &fronts = scene.fronts;
            QTimer &sampler = scene.sampler;
            QSignalSpy done(&controller, &ScriptController::sendCompleted);
            sampler.start(2);
            const QPoint inOwn = own.geometry().center();
            const QPoint inNotes = notes.geometry().center();
            std::atomic<bool> clicked{false};
            std::thread user([&] {
                hands.click(inOwn);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                hands.clickThenClickInto(inOwn, notes.windowId(), inNotes);
                clicked = true;
            });
            while (!clicked)  // the program's GUI thread at work
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            user.join();
            QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
            const std::optional<Input::PressStamp> last = desk.input().lastUserPress();
            QVERIFY(last && last->eventTime);
            alike = *last->eventTime == own.askingStamp();
            if (alike) {
                const QString words = QStringLiteral("my notes");
                hands.type(words);
                QTRY_COMPARE_WITH_TIMEOUT(typedLetters(notes).size() + typedLetters(chat).size(), words.size(), 10000);
                sampler.stop();
                QCOMPARE(done.size(), 1);
                QCOMPARE(done.first().first().toBool(), false);
                QVERIFY2(!fronts.contains(WindowId(chat.windowId())), "the chat window was raised over the user's window");
                QCOMPARE(desk.windows().foregroundWindow(), WindowId(notes.windowId()));
                QVERIFY(chat.events(QStringLiteral("paste")).isEmpty());
                QCOMPARE(messageLines(chat), QStringList());
                QCOMPARE(typedLetters(chat), QString());
                QCOMPARE(typedLetters(notes), words);
                QCOMPARE(tips, QStringList{ScriptController::tr("你已切换到其他窗口，发送已中断")});
            }
            ScriptController::setTipHandler({});
            own.hide();
            openbox.stop();
        };
        for (int run = 0; run < 8 && !alike && !QTest::currentTestFailed(); ++run)
            play(run);
        ScriptController::setTipHandler({});
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(alike, "the server never stamped the user's click in the double-click's millisecond");
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent works in chat A, clicks into chat B,
    // stays there for a moment only (a quick look, a click through) and
    // turns to the program's window, where a double-click sends a script to
    // the chat they came from: the reply arrives in B, and nothing at all in
    // A. The program may be busy while the agent moves (it reads the window
    // manager's notices of the moves only afterwards) or free, and B may
    // have opened after the program started.
    void sendGoesToTheChatOfABriefStay_data()
    {
        QTest::addColumn<int>("stayMs");
        QTest::addColumn<bool>("programBusy");
        QTest::addColumn<bool>("openedLater");
        QTest::newRow("100 ms") << 100 << false << false;
        QTest::newRow("150 ms") << 150 << false << false;
        QTest::newRow("200 ms") << 200 << false << false;
        QTest::newRow("300 ms") << 300 << false << false;
        QTest::newRow("200 ms, the program busy") << 200 << true << false;
        QTest::newRow("200 ms, the program busy, B opened later") << 200 << true << true;
    }
    void sendGoesToTheChatOfABriefStay()
    {
        QFETCH(int, stayMs);
        QFETCH(bool, programBusy);
        QFETCH(bool, openedLater);
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        UserHands hands;
        QVERIFY(hands.ok());
        DeskProbe chatA;
        startChat(chatA, false);
        DeskProbe chatB;
        const auto startB = [&chatB] { startChat(chatB, true); };
        if (!openedLater)
            startB();
        if (QTest::currentTestFailed())
            return;
        ScriptController controller;
        Script s;
        s.id = 5300 + stayMs + int(programBusy) + 2 * int(openedLater);
        s.plainContent = QStringLiteral("您好，您的订单已发货");
        SendOnDoubleClick own([&] { controller.sendScript(s); });
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1200, 600, 300, 250);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        tivra::test::OpenboxProcess openbox;
        openbox.start(chatA.windowId(), openedLater ? QList<WindowId>{WindowId(own.winId())}
                                                    : QList<WindowId>{WindowId(own.winId()), chatB.windowId()});
        if (QTest::currentTestFailed())
            return;
        auto &desk = tivra::platform::current();
        const auto inFront = [&desk](WindowId w) { return desk.windows().foregroundWindow() == w; };
        if (openedLater) {
            startB();
            if (QTest::currentTestFailed())
                return;
            // The agent opens it and looks in; a manager that is just framing
            // it may not take the very first click yet: they click again.
            for (int click = 0; click < 10 && !inFront(chatB.windowId()); ++click) {
                hands.clickInto(chatB.windowId(), chatB.geometry().center());
                if (QTest::qWaitFor([&] { return inFront(chatB.windowId()); }, 1000))
                    break;
            }
            QVERIFY(inFront(chatB.windowId()));
        }
        hands.clickInto(chatA.windowId(), chatA.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(inFront(chatA.windowId()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.windowManager()->recentWindows().value(0), WindowId(chatA.windowId()), 10000);
        chatA.clearEvents();
        chatB.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);

        // The agent's hands: into B, a moment there, then the program's
        // window, where they read the list for a while and double-click a
        // script (far from the click that brought the window up, so that
        // Qt does not pair the two).
        std::atomic<bool> wasInB{false};
        std::atomic<bool> handsDone{false};
        const QPoint inB = chatB.geometry().center();
        const QPoint ownCorner = own.geometry().topLeft() + QPoint(20, 20);
        const QPoint ownMiddle = own.geometry().center();
        const WindowId ownId = WindowId(own.winId());
        std::thread user([&] {
            hands.clickInto(chatB.windowId(), inB);
            wasInB = tivra::test::untilInFront([&] { return inFront(chatB.windowId()); }, 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
            hands.click(ownCorner);
            tivra::test::untilInFront([&] { return inFront(ownId); }, 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            hands.click(ownMiddle);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            hands.click(ownMiddle);
            handsDone = true;
        });
        if (programBusy) {
            // The program's GUI thread runs no event loop while the agent moves.
            while (!handsDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return handsDone.load(); }, 20000));
        }
        user.join();
        QVERIFY(wasInB);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        arrivedInBAlone(done, chatA, chatB, s, tips);
        if (QTest::currentTestFailed())
            return;
        ScriptController::setTipHandler({});
        own.hide();
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent works in chat B; a window of another
    // program comes up by itself and takes the focus (a notice), before the
    // agent turns to the program's window or over it after their click
    // there; or, with the focus following the mouse, the pointer crosses
    // another program's window on its way to the program. The agent
    // double-clicks a script: it arrives in B, the window they gave their
    // clicks and keys to, and the other window gets nothing, whether the
    // windows keep a stamp of their user's last input or not.
    void windowThatTookTheFocusByItselfIsNoTarget_data()
    {
        QTest::addColumn<bool>("afterTheTurn");
        QTest::addColumn<bool>("crossed");
        QTest::addColumn<bool>("stamps");
        QTest::newRow("up before the turn to the program") << false << false << true;
        QTest::newRow("up over the program after the click there") << true << false << true;
        QTest::newRow("up before the turn, no window keeps a stamp") << false << false << false;
        QTest::newRow("up over the program after the click there, no stamps") << true << false << false;
        QTest::newRow("crossed by the pointer, focus following the mouse, no stamps") << false << true << false;
    }
    void windowThatTookTheFocusByItselfIsNoTarget()
    {
        QFETCH(bool, afterTheTurn);
        QFETCH(bool, crossed);
        QFETCH(bool, stamps);
        TIVRA_REQUIRE_PROGRAM("openbox");
        std::optional<FollowMouseSettings> followMouse;
        if (crossed) {
            const QByteArray rc = openboxSettings();
            if (rc.isEmpty())
                TIVRA_CANNOT_RUN("openbox's own settings are not in /etc/xdg/openbox/rc.xml");
            followMouse.emplace(rc);
            if (QTest::currentTestFailed())
                return;
        }
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        UserHands hands;
        QVERIFY(hands.ok());
        DeskProbe chatA;
        startChat(chatA, false);
        DeskProbe chatB;
        startChat(chatB, true);
        if (QTest::currentTestFailed())
            return;
        ScriptController controller;
        Script s;
        s.id = 5400 + int(afterTheTurn) + 2 * int(crossed) + 4 * int(stamps);
        s.plainContent = QStringLiteral("您好，您的订单已发货");
        SendOnDoubleClick own([&] { controller.sendScript(s); });
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1200, 600, 300, 250);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        // Another program's window: a notice that comes up later, or one
        // that is up from the start where the pointer will cross it.
        DeskProbe other;
        DeskProbe::Options o;
        o.processName = QStringLiteral("notifier");
        o.resClass = QStringLiteral("Notifier");
        o.resName = QStringLiteral("notifier");
        o.title = QStringLiteral("1 new update");
        o.geometry = {700, 560, 360, 160};
        if (crossed)
            QVERIFY2(other.start(o), qPrintable(other.errorString()));
        tivra::test::OpenboxProcess openbox;
        openbox.start(chatA.windowId(), crossed ? QList<WindowId>{WindowId(own.winId()), chatB.windowId(), other.windowId()}
                                                : QList<WindowId>{WindowId(own.winId()), chatB.windowId()});
        followMouse.reset();
        if (QTest::currentTestFailed())
            return;
        auto &desk = tivra::platform::current();
        const auto inFront = [&desk](WindowId w) { return desk.windows().foregroundWindow() == w; };
        const WindowId ownId = WindowId(own.winId());

        // The agent in B: a click into its input and a line sent there.
        hands.clickInto(chatB.windowId(), chatB.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(inFront(chatB.windowId()), 10000);
        hands.type(QStringLiteral("ok\n"));
        QTRY_COMPARE_WITH_TIMEOUT(messageLines(chatB), QStringList{QStringLiteral("text:ok")}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.windowManager()->recentWindows().value(0), chatB.windowId(), 10000);
        // Another program's window takes the focus: it maps itself and asks
        // for it, or the pointer enters it.
        const auto comeUp = [&] {
            if (crossed) {
                movePointer(other.geometry().center());
            } else {
                QVERIFY2(other.start(o), qPrintable(other.errorString()));
                QVERIFY(other.focus());  // the program asks for its window to be active
            }
            QTRY_VERIFY_WITH_TIMEOUT(inFront(other.windowId()), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(controller.windowManager()->recentWindows().value(0), other.windowId(), 10000);
        };
        const QPoint ownCorner = own.geometry().topLeft() + QPoint(20, 20);
        const QPoint ownMiddle = own.geometry().center();
        if (!afterTheTurn) {
            comeUp();
            if (QTest::currentTestFailed())
                return;
        }
        hands.click(ownCorner);
        QTRY_VERIFY_WITH_TIMEOUT(inFront(ownId), 10000);
        if (afterTheTurn) {
            comeUp();
            if (QTest::currentTestFailed())
                return;
        }
        if (!stamps) {
            for (const WindowId w : {chatA.windowId(), chatB.windowId(), other.windowId()})
                keepNoInputStamp(w);
            if (QTest::currentTestFailed())
                return;
        }
        chatA.clearEvents();
        chatB.clearEvents();
        other.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        // A double-click far from the click that brought the window up (Qt
        // does not pair the two).
        hands.click(ownMiddle);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        hands.click(ownMiddle);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        QVERIFY(other.events(QStringLiteral("paste")).isEmpty());
        QVERIFY(other.events(QStringLiteral("key")).isEmpty());
        QCOMPARE(messageLines(other), QStringList());
        arrivedInBAlone(done, chatA, chatB, s, tips);
        if (QTest::currentTestFailed())
            return;
        ScriptController::setTipHandler({});
        own.hide();
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    // Under a window manager the agent, working in a window of their own
    // (another program's, or this program's own), sends a script to the
    // chat window (as a hotkey does). The manager is busy at the start: it
    // brings the chat window up only after every look of the start, and the
    // user clicks back into their window before any step of the send has
    // looked again. The chat window is not raised again, nothing is typed
    // there, no Enter is pressed, and the send says it was interrupted.
    void userWhoClicksBackAfterTheStartIsNotRaisedOver_data()
    {
        QTest::addColumn<bool>("ownWindow");
        QTest::newRow("another program's window") << false;
        QTest::newRow("this program's own window") << true;
    }
    void userWhoClicksBackAfterTheStartIsNotRaisedOver()
    {
        QFETCH(bool, ownWindow);
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        UserHands hands;
        QVERIFY(hands.ok());
        DeskProbe chat;
        DeskProbe notes;
        startChatAndNotes(chat, notes);
        if (QTest::currentTestFailed())
            return;
        QWindow own;
        own.setTitle(QStringLiteral("Tivra"));
        own.setGeometry(1100, 650, 300, 250);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        tivra::test::OpenboxProcess openbox;
        openbox.start(notes.windowId());
        if (QTest::currentTestFailed())
            return;
        const WindowId back = ownWindow ? WindowId(own.winId()) : WindowId(notes.windowId());
        const QPoint backPoint = ownWindow ? own.geometry().center() : notes.geometry().center();
        ScriptController controller;
        auto &desk = tivra::platform::current();
        QVERIFY(controller.windowManager()->bringWindowToForeground(back));
        chat.clearEvents();
        notes.clearEvents();
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        // The foreground from here on, as often as the event loop runs.
        QList<WindowId> fronts;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const WindowId w = desk.windows().foregroundWindow();
            if (fronts.isEmpty() || fronts.last() != w)
                fronts << w;
        });

        Script s;
        s.id = ownWindow ? 4701 : 4700;
        s.plainContent = QStringLiteral("您好，这是回复");
        std::atomic<bool> chatBehindWhileBusy{false};
        BusyManager resume(openbox.processId(), 100,
                           [&] { chatBehindWhileBusy = desk.windows().foregroundWindow() != chat.windowId(); });
        QVERIFY(resume.stopped());
        QVERIFY(controller.sendScriptToWindow(s, chat.windowId()));
        // No event of this program runs until the click: the manager raises
        // the chat window, the user clicks back, the manager gives the front
        // to the user's window.
        const auto waitForFront = [&desk](WindowId w) {
            return tivra::test::untilInFront([&] { return desk.windows().foregroundWindow() == w; }, 10000);
        };
        QVERIFY(waitForFront(chat.windowId()));
        resume.join();
        QVERIFY(chatBehindWhileBusy);  // the manager was busy: every look of the start missed the chat window
        hands.click(backPoint);
        if (ownWindow)
            hands.focus(quint32(back));
        QVERIFY(waitForFront(back));
        sampler.start(5);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isSending(), 10000);
        QCOMPARE(tips, QStringList{ScriptController::tr("你已切换到其他窗口，发送已中断")});
        QVERIFY2(!fronts.contains(WindowId(chat.windowId())), "the chat window was raised over the user's window");
        QTRY_COMPARE_WITH_TIMEOUT(desk.windows().foregroundWindow(), back, 10000);
        QCOMPARE(chat.draft(), QJsonArray());
        QCOMPARE(messageLines(chat), QStringList());
        QVERIFY(chat.events(QStringLiteral("key")).isEmpty());
        QVERIFY(notes.events(QStringLiteral("key")).isEmpty());
        QVERIFY(notes.events(QStringLiteral("paste")).isEmpty());
        ScriptController::setTipHandler({});
        own.hide();
        openbox.stop();
        QVERIFY(m_editor->focus());
    }

    void attachmentArrivesAsFileList()
    {
        Sender send(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("报价单.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        m_editor->clearEvents();
        QVERIFY(send.strategy.sendFilesByWindowType({path}, m_editor->windowId()));
        QVERIFY(send.done.wait(20000));
        QCOMPARE(send.done.first().first().toBool(), true);
        QCOMPARE(renderMessage(m_editor->waitFor(QStringLiteral("message"))), QStringLiteral("file:报价单.pdf"));
    }

    // Last (the editor goes): under a window manager the chat window the
    // agent used last was minimised and no other window is at hand. The send
    // restores it, waits until it is back, and types the script into it
    // once, with no tip.
    void minimisedChatWindowIsRestoredUnderAWindowManager()
    {
        TIVRA_REQUIRE_PROGRAM("openbox");
        AutoSendScope autoSend(true);
        QStringList tips;
        ScriptController::setTipHandler([&tips](const QString &text, int) { tips << text; });
        m_editor->stop();
        ChatUnderOpenbox scene;
        scene.start();
        if (QTest::currentTestFailed())
            return;
        DeskProbe &chat = scene.chat;
        QWindow &own = scene.own;
        tivra::test::OpenboxProcess &openbox = scene.openbox;
        ScriptController controller;
        WindowManager *windows = controller.windowManager();
        auto &desk = tivra::platform::current();
        QVERIFY(windows->bringWindowToForeground(chat.windowId()));
        QTRY_VERIFY_WITH_TIMEOUT(windows->recentWindows().value(0) == chat.windowId(), 10000);
        desk.control().showWindow(chat.windowId(), tivra::platform::w32::SW_MINIMIZE);
        QTRY_VERIFY_WITH_TIMEOUT(desk.windows().isIconic(chat.windowId()), 10000);
        QVERIFY(ChatSenderFrame::clickScreenPoint(own.geometry().center()));
        QTRY_VERIFY_WITH_TIMEOUT(windows->isOwnProcessWindow(desk.windows().foregroundWindow()), 10000);
        chat.clearEvents();

        // The window manager is busy when the send asks for the restore: it
        // carries the request out a quarter of a second later.
        std::atomic<bool> iconicWhileBusy{false};
        BusyManager resume(openbox.processId(), 250, [&] { iconicWhileBusy = desk.windows().isIconic(chat.windowId()); });
        QVERIFY(resume.stopped());
        Script s;
        s.id = 4600;
        s.plainContent = QStringLiteral("还原后发送");
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        const bool started = controller.sendScript(s);
        resume.join();
        QVERIFY(iconicWhileBusy);  // the restore had to wait for the manager
        QVERIFY(started);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(renderMessage(chat.waitFor(QStringLiteral("message"))), QStringLiteral("text:还原后发送"));
        QVERIFY(!desk.windows().isIconic(chat.windowId()));
        chat.draft();  // everything typed has been read
        QCOMPARE(messageLines(chat), QStringList{QStringLiteral("text:还原后发送")});
        QCOMPARE(tips, QStringList());
        ScriptController::setTipHandler({});
        openbox.stop();
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestSendEngineXvfb, QGuiApplication)
#include "tst_sendengine_xvfb.moc"
