// A script with text and a picture sent for real into a chat page of
// Debian's chromium on the test's own X server: the send strategy routes the
// browser window to the Chromium sender, which pastes the text, drops the
// picture file and presses Enter. The page (served by the test) reports what
// its contenteditable chat box holds when Enter sends it. Before that, the
// program's first send meets a reply an earlier run left unsent in the box.

#include "support/CannotRun.h"
#include "support/EndWithTest.h"
#include "support/ForeignClipboard.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/UserHands.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Global.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"
#include "sending/PasteTaken.h"
#include "sending/SendLeftover.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <memory>

#include <unistd.h>

using namespace tivra::platform;

namespace {

// The chat page: a contenteditable box that takes pasted picture files as a
// chat page does (read into an <img>), and posts a report of its content for
// every paste and for Enter (which sends and empties the box), and when the
// box loses the focus.
const char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>客服聊天</title>
<style>body{margin:0}#box{width:700px;height:300px;border:1px solid #888;font-size:16px}</style></head>
<body><div id="box" contenteditable="true"></div>
<script>
const box = document.getElementById('box');
function post(o) { fetch('/report', {method: 'POST', body: JSON.stringify(o)}); }
function report(kind) {
  const images = [...box.querySelectorAll('img')].map(i => ({w: i.naturalWidth, h: i.naturalHeight}));
  post({kind: kind, text: box.innerText.trim(), images: images});
}
box.addEventListener('paste', e => {
  const files = [...e.clipboardData.files].filter(f => f.type.startsWith('image/'));
  if (!files.length) { setTimeout(() => report('paste'), 0); return; }
  e.preventDefault();
  for (const f of files) {
    const reader = new FileReader();
    reader.onload = () => {
      const img = new Image();
      img.onload = () => { box.appendChild(img); report('paste'); };
      img.src = reader.result;
    };
    reader.readAsDataURL(f);
  }
});
// A draft the test puts in the box (as a reply left there earlier), the
// caret after it.
let shown = '';
setInterval(async () => {
  const draft = await (await fetch('/draft')).text();
  if (!draft || draft === shown) return;
  shown = draft;
  box.textContent = draft;
  const range = document.createRange();
  range.selectNodeContents(box);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  report('draft');
}, 100);
box.addEventListener('keydown', e => {
  if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); report('message'); box.innerHTML = ''; }
});
box.addEventListener('blur', () => post({kind: 'blur'}));
window.addEventListener('load', () => { box.focus(); post({kind: 'ready'}); });
<!--follow-->
</script></body></html>)HTML";

// A chat page whose box is a plain <textarea>, above the conversation's
// messages: the user may click into the messages, and the keyboard focus is
// then on the page. On the test's word it reports the page's selection.
const char kListPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>客服聊天</title>
<style>body{margin:0}#box{width:700px;height:120px;font-size:16px}#log{height:480px;font-size:16px}</style></head>
<body><textarea id="box"></textarea>
<div id="log">客户：在吗？<br>客服：在的，请问有什么可以帮您？<br>客户：这件有现货吗？</div>
<script>
const box = document.getElementById('box');
function post(o) { fetch('/report', {method: 'POST', body: JSON.stringify(o)}); }
box.addEventListener('keydown', e => {
  if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); post({kind: 'message', text: box.value}); box.value = ''; }
});
let asked = '';
setInterval(async () => {
  const ask = await (await fetch('/ask')).text();
  if (!ask || ask === asked) return;
  asked = ask;
  post({kind: 'selection', ask: ask, text: getSelection().toString(), box: box.value,
        focus: document.activeElement === box ? 'box' : 'page'});
}, 100);
window.addEventListener('load', () => { box.focus(); post({kind: 'ready', page: 'list'}); });
<!--follow-->
</script></body></html>)HTML";

// Both pages go where the test sends them.
const char kFollow[] = R"JS(setInterval(async () => {
  const to = await (await fetch('/go')).text();
  if (to && to !== location.pathname) location.href = to;
}, 100);)JS";

// Serves the page and collects the page's reports.
class PageServer : public QObject
{
    Q_OBJECT

public:
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QList<QJsonObject> reports;
    QString draft;  // what the page puts in its box
    QString go = QStringLiteral("/");  // the page the browser is sent to
    QString ask;  // a new word makes the list page report its selection

    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // The last report of a kind, or an empty object.
    QJsonObject last(const QString &kind) const
    {
        for (int i = reports.size() - 1; i >= 0; --i) {
            if (reports.at(i).value(QStringLiteral("kind")).toString() == kind)
                return reports.at(i);
        }
        return {};
    }

    // Every report so far, as one line (for a failure's message).
    QString dump() const
    {
        QJsonArray all;
        for (const QJsonObject &o : reports)
            all.append(o);
        return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = buffer.left(headerEnd);
        int length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        QByteArray reply;
        QByteArray type = "text/plain";
        if (head.startsWith("GET / ") || head.startsWith("GET /list ")) {
            reply = QByteArray(head.startsWith("GET / ") ? kPage : kListPage).replace("<!--follow-->", kFollow);
            type = "text/html; charset=utf-8";
        } else if (head.startsWith("GET /go ")) {
            reply = go.toUtf8();
        } else if (head.startsWith("GET /ask ")) {
            reply = ask.toUtf8();
        } else if (head.startsWith("GET /draft ")) {
            reply = draft.toUtf8();
            type = "text/plain; charset=utf-8";
        } else if (head.startsWith("POST /report")) {
            reports << QJsonDocument::fromJson(body).object();
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                      + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The top-level window of the browser process browser showing the page.
WindowId findPageWindow(qint64 browser)
{
    Windows &windows = current().windows();
    for (WindowId w : windows.topLevelWindows()) {
        if (windows.isVisible(w) && qint64(windows.threadProcess(w).pid) == browser
            && WindowManager::getWindowTitle(w).contains(QStringLiteral("客服聊天")))
            return w;
    }
    return 0;
}

// A script of a text followed by a stored picture (no picture when it
// cannot be stored).
Script textAndPicture(const QString &text, QSize size, QRgb color)
{
    Script s;
    s.plainContent = text;
    const QString picture = tivra::test::storeImage(size, color);
    if (picture.isEmpty())
        return s;
    s.imageFiles = picture;
    s.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"%1\"},{\"type\":2,\"value\":\"%2\"}]").arg(text, picture);
    return s;
}

// The renderer processes of the browser started as root (its descendants
// with --type=renderer).
QList<pid_t> rendererProcesses(pid_t root)
{
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[pid_t(fields.at(1).toInt())].append(pid);
    }
    QList<pid_t> renderers;
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        for (pid_t child : children.value(todo.takeLast())) {
            todo.append(child);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=renderer"))
                renderers.append(child);
        }
    }
    return renderers;
}

// A busy machine stopping the page's renderer for a while after the
// browser's first read of a format on the clipboard (the renderer asks, the
// browser reads, and the page's paste handler runs between such reads):
// the browser reads the rest of that paste only after the stop. A text's
// paste is first read as UTF8_STRING, a picture file's as text/plain.
class RendererStall : public QAbstractNativeEventFilter
{
public:
    RendererStall(pid_t browser, int stopMs, const QByteArray &format = QByteArrayLiteral("UTF8_STRING"))
        : m_browser(browser)
        , m_stopMs(stopMs)
    {
        xcb_connection_t *c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, quint16(format.size()), format.constData()), nullptr);
        m_format = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RendererStall() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        resume();
    }
    int stops = 0;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (stops > 0 || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST
            || static_cast<const xcb_selection_request_event_t *>(message)->target != m_format)
            return false;
        m_stopped = rendererProcesses(m_browser);
        for (pid_t pid : std::as_const(m_stopped))
            ::kill(pid, SIGSTOP);
        stops = int(!m_stopped.isEmpty());
        QTimer::singleShot(m_stopMs, [this, alive = std::weak_ptr<char>(m_alive)] {
            if (!alive.expired())
                resume();
        });
        return false;
    }

private:
    void resume()
    {
        for (pid_t pid : std::exchange(m_stopped, {}))
            ::kill(pid, SIGCONT);
    }
    pid_t m_browser;
    xcb_atom_t m_format = XCB_ATOM_NONE;
    int m_stopMs;
    QList<pid_t> m_stopped;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestBrowserSendXvfb : public QObject
{
    Q_OBJECT

    QProcess m_windowManager;
    QProcess m_browser;
    QTemporaryDir m_profile;
    PageServer m_page;
    WindowId m_window = 0;

    // An auto-reply turn of text into the page's window: whether it
    // completed, and its success in sent.
    bool replyTurn(tivra::test::StrategySend &send, const QString &text, bool *sent)
    {
        Script s;
        s.plainContent = text;
        send.done.clear();
        SendLeftover::beginTurn(m_window, QString());
        const bool completed = send.strategy.sendScriptByWindowType(s, m_window) && send.done.wait(30000);
        SendLeftover::endTurn(m_window);
        if (completed)
            *sent = send.done.first().first().toBool();
        return completed;
    }

    // The browser on the test's page at path, loaded and ready.
    bool showPage(const QString &path)
    {
        m_page.reports.clear();
        m_page.go = path;
        const QString name = path == QLatin1String("/list") ? QStringLiteral("list") : QString();
        return QTest::qWaitFor([&] {
            const QJsonObject ready = m_page.last(QStringLiteral("ready"));
            return !ready.isEmpty() && ready.value(QStringLiteral("page")).toString() == name;
        }, 20000);
    }

    // The list page for one test, and the chat page again after it for the
    // tests after this one, however this one ends.
    struct OnTheListPage
    {
        explicit OnTheListPage(TestBrowserSendXvfb &t) : test(t), shown(t.showPage(QStringLiteral("/list"))) {}
        OnTheListPage(const OnTheListPage &) = delete;
        OnTheListPage &operator=(const OnTheListPage &) = delete;
        TestBrowserSendXvfb &test;
        const bool shown;
        ~OnTheListPage()
        {
            test.m_page.draft.clear();
            test.showPage(QStringLiteral("/"));
        }
    };

    // What the list page reports of its selection and focus now (empty when
    // it does not answer).
    QJsonObject pageSelection()
    {
        const QString word = QString::number(++m_asks);
        m_page.ask = word;
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            found = m_page.last(QStringLiteral("selection"));
            return found.value(QStringLiteral("ask")).toString() == word;
        }, 10000);
        return found;
    }
    int m_asks = 0;

    // Starts the browser on the test's page as users start it: with its
    // own window class, or with the class ownClass an app's launcher gives
    // it. Any browser the test ran before is ended first. What went wrong,
    // empty once the page's window is known (m_window).
    QString startBrowser(const QString &ownClass)
    {
        stopProcess(m_browser);
        m_window = 0;
        m_browserClass = ownClass;
        m_page.reports.clear();
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // A profile of its own for every start: the one before may still be
        // locked by the browser that just ended.
        const QString profile = m_profile.path() + QStringLiteral("/p%1").arg(++m_starts);
        QStringList args{QStringLiteral("--user-data-dir=") + profile,
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--no-default-browser-check"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--ozone-platform=x11"),
                         QStringLiteral("--password-store=basic"),
                         QStringLiteral("--disable-features=Translate"),
                         QStringLiteral("--window-position=40,40"),
                         QStringLiteral("--window-size=900,700"),
                         QStringLiteral("--app=") + m_page.url()};
        if (!ownClass.isEmpty())
            args.prepend(QStringLiteral("--class=") + ownClass);
        if (::geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        // The browser's own complaints (no session bus, no GPU) are not the test's.
        m_browser.setStandardOutputFile(QProcess::nullDevice());
        m_browser.setStandardErrorFile(QProcess::nullDevice());
        tivra::test::endWithTest(m_browser);
        m_browser.start(chromium, args);
        if (!m_browser.waitForStarted(10000))
            return QStringLiteral("chromium cannot start: ") + m_browser.errorString();
        // The page is up and its box has the focus once it reports "ready".
        const bool ready = QTest::qWaitFor(
            [&] { return !m_page.last(QStringLiteral("ready")).isEmpty() || m_browser.state() == QProcess::NotRunning; },
            90000);
        if (!ready || m_browser.state() == QProcess::NotRunning)
            return QStringLiteral("chromium did not start or did not load the local page");
        const qint64 pid = m_browser.processId();
        if (!QTest::qWaitFor([&] { return (m_window = findPageWindow(pid)) != 0; }, 20000))
            return QStringLiteral("the page's window did not come up");
        return QString();
    }
    QString m_browserClass;
    int m_starts = 0;

    // The user types an x and Enter into the box: the message the page
    // sends (empty when none came).
    QString userTypesXAndSends(tivra::test::UserHands &hands)
    {
        const int reports = int(m_page.reports.size());
        hands.type(QStringLiteral("x\n"));
        if (!QTest::qWaitFor([&] { return m_page.reports.size() > reports
                                          && !m_page.last(QStringLiteral("message")).isEmpty(); },
                             20000))
            qWarning().noquote() << m_page.dump();
        return m_page.last(QStringLiteral("message")).value(QStringLiteral("text")).toString();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        ImageFileManager::instance()->setCurrentUser(32, QStringLiteral("browsersend"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        QVERIFY(m_page.start());

        TIVRA_REQUIRE_PROGRAM("chromium");
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // The browser takes the keyboard focus only under a window manager.
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!openbox.isEmpty()) {
            tivra::test::endWithTest(m_windowManager);
            m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
            m_windowManager.waitForStarted(5000);
        }
        const QString failed = startBrowser(QString());
        if (!failed.isEmpty())
            TIVRA_CANNOT_RUN(failed.toUtf8());
        QVERIFY(m_window);
    }

    void cleanupTestCase()
    {
        AppSettings::instance().autoSendOverrideActive = false;
        stopProcess(m_browser);
        stopProcess(m_windowManager);
    }

    // An earlier run of the program left a reply unsent in the page's box
    // and recorded it. The first send of this run (the program's own
    // platform, as a start has it) reads the box and finds the leftover's
    // text: it may be the user's by now, so the send asks and types nothing;
    // on the user's word the next send removes it and sends the script
    // alone. It must be the program's first send: the records are read at
    // the first use of them in a run.
    void leftoverOfAnEarlierRunIsRemovedOnTheUsersWord()
    {
        Windows &windows = current().windows();
        const WindowId root = WindowManager::getRootWindow(m_window) ? WindowManager::getRootWindow(m_window) : m_window;
        const QString leftover = QStringLiteral("left over");
        QFile file(Global::getAppDataPath() + QStringLiteral("/send_leftovers.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("window"), QString::number(root)},
                                                        {QStringLiteral("pid"), double(windows.threadProcess(root).pid)},
                                                        {QStringLiteral("class"), windows.className(root)},
                                                        {QStringLiteral("conversation"), QString()},
                                                        {QStringLiteral("text"), leftover},
                                                        {QStringLiteral("objects"), 0}}})
                       .toJson(QJsonDocument::Compact));
        file.close();

        m_page.draft = leftover;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_page.last(QStringLiteral("draft")).value(QStringLiteral("text")).toString() == leftover; },
                     20000),
                 qPrintable(m_page.dump()));

        Script s;
        s.plainContent = QStringLiteral("您好，在的");
        {
            tivra::test::StrategySend asked(true);
            QVERIFY(asked.strategy.sendScriptByWindowType(s, m_window));
            QVERIFY(asked.done.wait(30000));
            QCOMPARE(asked.done.first().first().toBool(), false);
        }
        QVERIFY(SendLeftover::unsure(m_window));
        QCOMPARE(m_page.last(QStringLiteral("draft")).value(QStringLiteral("text")).toString(), leftover);
        SendLeftover::confirmUnreadable(m_window, false);
        tivra::test::StrategySend send(true);
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_window));
        QVERIFY(send.done.wait(30000));
        QCOMPARE(send.done.first().first().toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000));
        QCOMPARE(m_page.last(QStringLiteral("message")).value(QStringLiteral("text")).toString(), s.plainContent);
        m_page.draft.clear();
        m_page.reports.clear();
    }

    void textAndPictureArrive()
    {
        tivra::test::StrategySend send(true);

        const Script s = textAndPicture(QStringLiteral("您好，这是报价截图"), {64, 24}, qRgb(200, 60, 30));
        QVERIFY(!s.imageFiles.isEmpty());
        QCOMPARE(send.strategy.routeFor(s, m_window), SendStrategyManager::Route::Chromium);
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_window));
        QVERIFY(send.done.wait(30000));
        QCOMPARE(send.done.size(), 1);
        QCOMPARE(send.done.first().first().toBool(), true);

        QVERIFY2(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000),
                 qPrintable(m_page.dump()));
        const QJsonObject message = m_page.last(QStringLiteral("message"));
        QCOMPARE(message.value(QStringLiteral("text")).toString(), s.plainContent);
        const QJsonArray images = message.value(QStringLiteral("images")).toArray();
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.at(0).toObject().value(QStringLiteral("w")).toInt(), 64);
        QCOMPARE(images.at(0).toObject().value(QStringLiteral("h")).toInt(), 24);
    }

    // The user clicked into the page beside the chat box: the keys of an
    // auto-reply turn reach no input. Its read copies nothing, and so does
    // the read back of its paste: the turn holds, says the input cannot be
    // read, and reports no success for a reply that never arrived. On the
    // user's word the next turn goes without the read: its keys reach no
    // input either, and it says that its arrival is not known.
    void turnWithTheFocusOffTheBoxHolds()
    {
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        const int messages = int(m_page.reports.size());
        hands.click(QPoint(rect->left + 820, rect->top + 600));  // the page below the box
        QVERIFY(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("blur")).isEmpty(); }, 10000));
        tivra::test::StrategySend send(true);
        bool success = true;
        QVERIFY(replyTurn(send, QStringLiteral("亲，在的"), &success));
        QVERIFY(!success);
        QVERIFY(SendLeftover::unreadable(m_window));
        QCOMPARE(SendLeftover::uncheckedMessage(m_window), QString());
        const auto sent = [&] {
            for (qsizetype i = messages; i < m_page.reports.size(); ++i) {
                if (m_page.reports.at(i).value(QStringLiteral("kind")).toString() == QLatin1String("message"))
                    return true;
            }
            return false;
        };
        QVERIFY(!sent());

        SendLeftover::confirmUnreadable(m_window, true);
        QVERIFY(replyTurn(send, QStringLiteral("亲，在的"), &success));
        QVERIFY(!sent());
        QVERIFY(!success || !SendLeftover::uncheckedMessage(m_window).isEmpty());
    }

    // The read selects the whole box to copy it. A read the user takes over
    // (the sender's check says no the moment the copy came) leaves the
    // user's draft unselected with the caret at its end: the key the user
    // types next is added to the draft, which goes out whole.
    void interruptedReadLeavesTheDraftWhole()
    {
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        hands.click(QPoint(rect->left + 200, rect->top + 150));  // into the box
        const QString draft = QStringLiteral("own note");
        m_page.draft = draft;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_page.last(QStringLiteral("draft")).value(QStringLiteral("text")).toString() == draft; },
                     20000),
                 qPrintable(m_page.dump()));
        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(tivra::test::ForeignClipboard::clipboardOwner(), 0u);
        // The user takes over when the box's copy is announced, before the
        // read has looked at it.
        bool tookOver = false;
        QObject watch;
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watch,
                [&] { tookOver = tookOver || tivra::test::ForeignClipboard::clipboardOwner() != 0; });

        ClipboardManager clipboard;
        QObject context;
        std::optional<InputReader::Content> read;
        InputReader::read(&clipboard, &context, [&] { return !tookOver; },
                          [&](const InputReader::Content &content) { read = content; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
        QVERIFY(tookOver);
        QVERIFY(read->interrupted);

        QCOMPARE(userTypesXAndSends(hands), draft + QLatin1Char('x'));
        m_page.draft.clear();
    }

    // The box holds a long line, a line break and a short line of the
    // user's; the caret where the user left it: at the start of the second
    // line, right after the break; at the end of the first, right before
    // it; or at the end. The read that keeps the caret finds the draft
    // whole and leaves the caret there, nothing selected: the letter the
    // user types next lands there, and the draft goes out with it.
    void readKeepsTheCaretInTheBox_data()
    {
        QTest::addColumn<QString>("keys");  // what the user presses after typing the second line
        QTest::addColumn<int>("caret");     // where the letter lands, from the start of the second line
        QTest::newRow("the start of the second line") << QStringLiteral("Home") << 0;
        QTest::newRow("the end of the first line") << QStringLiteral("Home Left") << -1;
        QTest::newRow("the end") << QString() << 4;
    }
    void readKeepsTheCaretInTheBox()
    {
        QFETCH(QString, keys);
        QFETCH(int, caret);
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        hands.click(QPoint(rect->left + 200, rect->top + 150));  // into the box
        QString first;
        for (int i = 0; i < 1000; ++i)
            first += QChar(u'a' + i % 23);  // no x, y, z
        first += QString::number(caret + 1);  // a draft of its own in each row: the page puts in only a new one
        m_page.draft = first;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_page.last(QStringLiteral("draft")).value(QStringLiteral("text")).toString() == first; },
                     20000),
                 qPrintable(m_page.dump()));
        hands.typeHolding("Shift_L", QStringLiteral("\n"));
        hands.type(QStringLiteral("tail"));
        for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            hands.press(key.toLatin1().constData());
        const QString draft = first + QStringLiteral("\ntail");
        QGuiApplication::clipboard()->clear();

        ClipboardManager clipboard;
        const std::optional<InputReader::Content> read = tivra::test::readKeepingCaretInFront(clipboard);
        QVERIFY(read.has_value());
        QVERIFY(read->copied && !read->unknown && !read->interrupted);
        QCOMPARE(read->text.trimmed(), draft);

        QString expected = draft;
        expected.insert(first.size() + 1 + caret, QLatin1Char('x'));
        QCOMPARE(userTypesXAndSends(hands), expected);
        m_page.draft.clear();
    }

    // The user clicked into the messages of a page whose box is a textarea:
    // the read's Ctrl+A selects the page's text, which neither Ctrl+End nor
    // Right takes away there. The turn holds (what it copied is not its own)
    // and leaves nothing of the page selected.
    void readLeavesThePageUnselected()
    {
        OnTheListPage list(*this);
        QVERIFY2(list.shown, qPrintable(m_page.dump()));
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        QVERIFY2(!pageSelection().isEmpty(), qPrintable(m_page.dump()));  // the page is laid out and answers
        hands.click(QPoint(rect->left + 820, rect->top + 600));  // the messages, beside their text
        QTRY_COMPARE_WITH_TIMEOUT(pageSelection().value(QStringLiteral("focus")).toString(), QStringLiteral("page"), 10000);
        QCOMPARE(pageSelection().value(QStringLiteral("text")).toString(), QString());

        tivra::test::StrategySend send(true);
        bool success = true;
        QVERIFY(replyTurn(send, QStringLiteral("亲，在的"), &success));
        QVERIFY(!success);
        QVERIFY(!SendLeftover::withheldMessage(m_window).isEmpty());  // the user is told why
        const QJsonObject after = pageSelection();
        QVERIFY2(!after.isEmpty(), qPrintable(m_page.dump()));
        QCOMPARE(after.value(QStringLiteral("text")).toString(), QString());
        QCOMPARE(after.value(QStringLiteral("box")).toString(), QString());
        QVERIFY2(m_page.last(QStringLiteral("message")).isEmpty(), qPrintable(m_page.dump()));
    }

    // A script sent by hand into the page. Where the user clicked into its
    // messages, the keys reach no input: whatever the messages say (the
    // script's very words among them), the send is not reported sent, the
    // user is told, and nothing arrives. Where the box holds a draft of the
    // user's, the script goes after it and the message is sent whole.
    void manualSendIntoThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");  // what the page sends; none: the send is told
        QTest::newRow("focus on the messages, words they do not hold")
            << QStringLiteral("/list") << QString() << QStringLiteral("亲，今天下单明天发货") << QString();
        QTest::newRow("focus on the messages, words they hold")
            << QStringLiteral("/list") << QString() << QStringLiteral("在的，请问有什么可以帮您？") << QString();
        QTest::newRow("a draft of the user's in the box")
            << QStringLiteral("/") << QStringLiteral("您好，") << QStringLiteral("这件有现货")
            << QStringLiteral("您好，这件有现货");
    }
    void manualSendIntoThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, draft);
        QFETCH(QString, text);
        QFETCH(QString, message);
        m_page.reports.clear();
        std::optional<OnTheListPage> list;
        if (page == QLatin1String("/list")) {
            list.emplace(*this);
            QVERIFY2(list->shown, qPrintable(m_page.dump()));
        }
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        if (draft.isEmpty()) {
            QVERIFY2(!pageSelection().isEmpty(), qPrintable(m_page.dump()));  // the page is laid out and answers
            hands.click(QPoint(rect->left + 820, rect->top + 600));  // the messages, beside their text
            QTRY_COMPARE_WITH_TIMEOUT(pageSelection().value(QStringLiteral("focus")).toString(), QStringLiteral("page"),
                                      10000);
        } else {
            hands.click(QPoint(rect->left + 200, rect->top + 150));  // into the box
            m_page.draft = draft;
            QVERIFY2(QTest::qWaitFor([&] { return m_page.last(QStringLiteral("draft")).value(QStringLiteral("text"))
                                                  == draft; }, 20000),
                     qPrintable(m_page.dump()));
        }

        tivra::test::StrategySend send(true);
        Script s;
        s.plainContent = text;
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_window));
        QVERIFY(send.done.wait(30000));
        if (message.isEmpty()) {
            QCOMPARE(send.done.first().first().toBool(), false);
            QVERIFY(!PasteTaken::shortfallMessage(m_window).isEmpty());
            // No Enter went: a message would have come by the time the
            // page answers the next question.
            QVERIFY2(!pageSelection().isEmpty(), qPrintable(m_page.dump()));
            QVERIFY2(m_page.last(QStringLiteral("message")).isEmpty(), qPrintable(m_page.dump()));
        } else {
            QVERIFY2(send.done.first().first().toBool(),
                     qPrintable(PasteTaken::shortfallMessage(m_window) + SendLeftover::withheldMessage(m_window)));
            QVERIFY2(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000),
                     qPrintable(m_page.dump()));
            QCOMPARE(m_page.last(QStringLiteral("message")).value(QStringLiteral("text")).toString(), message);
        }
        m_page.draft.clear();
        m_page.reports.clear();
    }

    // The renderer stops for a second right after the browser's first read
    // of the picture's paste (its text form), before the read of the file:
    // the picture arrives late, and the send waits for it and sends text
    // and picture together instead of saying the picture was refused.
    void pictureReadAfterAStallIsSent()
    {
        m_page.reports.clear();
        tivra::test::StrategySend send(true);
        const Script s = textAndPicture(QStringLiteral("这是刚才说的图"), {48, 20}, qRgb(40, 90, 200));
        QVERIFY(!s.imageFiles.isEmpty());
        RendererStall stall(pid_t(m_browser.processId()), 1000, QByteArrayLiteral("text/plain"));
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_window));
        QVERIFY(send.done.wait(30000));
        QCOMPARE(stall.stops, 1);  // the stop came where it is meant to
        QVERIFY2(send.done.first().first().toBool(), qPrintable(PasteTaken::shortfallMessage(m_window)));
        QVERIFY2(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000),
                 qPrintable(m_page.dump()));
        const QJsonObject message = m_page.last(QStringLiteral("message"));
        QCOMPARE(message.value(QStringLiteral("text")).toString(), s.plainContent);
        QCOMPARE(message.value(QStringLiteral("images")).toArray().size(), 1);
    }

    // The page's renderer stops for a while right after the browser's
    // first read of the text's paste (a busy machine): the page puts the
    // text in its box only when it runs again. The picture goes on the
    // clipboard only once the box shows the text (its read-back leaves the
    // paste on the clipboard meanwhile), and the message arrives whole.
    void busyPageGetsTheTextAndThePictureWhole_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<QString>("ownClass");  // the class an app's launcher gives the browser
        QTest::newRow("a quarter of a second") << 250 << QString();
        QTest::newRow("0.7 s") << 700 << QString();
        QTest::newRow("2 s") << 2000 << QString();
        QTest::newRow("an app's own class, 0.7 s") << 700 << QStringLiteral("KefuDesk");
        QTest::newRow("an app's own class, 2 s") << 2000 << QStringLiteral("KefuDesk");
    }
    void busyPageGetsTheTextAndThePictureWhole()
    {
        QFETCH(int, stallMs);
        QFETCH(QString, ownClass);
        // A page window of its own for each row: what the reads of the rows
        // and tests before it left with the program for that window (a read
        // whose copy may still come) is not this row's.
        const QString failed = startBrowser(ownClass);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(WindowManager::getWindowClassName(m_window).contains(QLatin1String("Chrome_WidgetWin")), false);
        m_page.reports.clear();
        // Into the box, the caret at the end of what it holds.
        const std::optional<WinRect> rect = current().windows().windowRect(m_window);
        QVERIFY(rect);
        tivra::test::UserHands hands;
        QVERIFY(hands.ok());
        hands.click(QPoint(rect->left + 200, rect->top + 150));
        const QString clean = QStringLiteral("clean%1").arg(stallMs);  // a draft the page has not shown yet
        m_page.draft = clean;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_page.last(QStringLiteral("draft")).value(QStringLiteral("text")).toString() == clean; },
                     20000),
                 qPrintable(m_page.dump()));
        hands.type(QStringLiteral("\n"));  // the box is empty again
        QVERIFY(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000));
        m_page.draft.clear();
        m_page.reports.clear();

        tivra::test::StrategySend send(true);
        const Script s = textAndPicture(QStringLiteral("请看这张截图"), {40, 30}, qRgb(30, 160, 60));
        QVERIFY(!s.imageFiles.isEmpty());
        RendererStall stall(pid_t(m_browser.processId()), stallMs);
        QVERIFY(send.strategy.sendScriptByWindowType(s, m_window));
        QVERIFY(send.done.wait(30000));
        QCOMPARE(stall.stops, 1);  // the stop came where it is meant to
        QVERIFY2(send.done.first().first().toBool(),
                 qPrintable(PasteTaken::shortfallMessage(m_window) + SendLeftover::withheldMessage(m_window)
                            + m_page.dump()));
        QVERIFY2(QTest::qWaitFor([&] { return !m_page.last(QStringLiteral("message")).isEmpty(); }, 20000),
                 qPrintable(m_page.dump()));
        const QJsonObject message = m_page.last(QStringLiteral("message"));
        QCOMPARE(message.value(QStringLiteral("text")).toString(), s.plainContent);
        QCOMPARE(message.value(QStringLiteral("images")).toArray().size(), 1);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestBrowserSendXvfb, QGuiApplication)
#include "tst_browsersend_xvfb.moc"
