// The desk probe itself, checked against the X server: the attributes it
// claims are on its window, typed keys and pastes reach its chat input, its
// clipboard is served to other programs. And what a test program starts (X
// servers, the window manager, probes, the stand-in cloud) ends with it.

#include "support/DeskProbe.h"
#include "support/DevServerProcess.h"
#include "support/EndWithTest.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/XcbKeycodes.h"
#include "X11TestDisplay.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QMimeData>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using tivra::test::DeskProbe;

namespace {

// Keysyms used below (X11/keysymdef.h).
constexpr xcb_keysym_t KeyReturn = 0xff0d;
constexpr xcb_keysym_t KeyShiftL = 0xffe1;
constexpr xcb_keysym_t KeyControlL = 0xffe3;
constexpr xcb_keysym_t KeyAltL = 0xffe9;

class X
{
public:
    X() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~X() { xcb_disconnect(m_c); }
    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }
    xcb_connection_t *c() const { return m_c; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    xcb_atom_t atom(const char *name) const
    {
        auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    QByteArray atomName(xcb_atom_t atom) const
    {
        auto *r = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr);
        QByteArray name = r ? QByteArray(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : QByteArray();
        free(r);
        return name;
    }

    // The property's raw bytes and type.
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t *type = nullptr) const
    {
        auto *r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536),
                                         nullptr);
        QByteArray bytes;
        if (r) {
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
            if (type)
                *type = r->type;
        }
        free(r);
        return bytes;
    }

    quint32 cardinal(xcb_window_t w, xcb_atom_t prop, int index = 0) const
    {
        const QByteArray bytes = property(w, prop);
        if (bytes.size() < 4 * (index + 1))
            return 0;
        quint32 v;
        memcpy(&v, bytes.constData() + 4 * index, 4);
        return v;
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const { return tivra::test::keycodeOf(m_c, keysym); }

    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0)
    {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root() : XCB_NONE, x,
                            y, XCB_NONE);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
    }
    void key(xcb_keysym_t keysym, bool press) { fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym)); }
    void tap(xcb_keysym_t keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }
    void chord(xcb_keysym_t modifier, xcb_keysym_t keysym)
    {
        key(modifier, true);
        tap(keysym);
        key(modifier, false);
    }
    void type(const QByteArray &ascii)
    {
        for (char ch : ascii)
            tap(xcb_keysym_t(uchar(ch)));
    }

private:
    xcb_connection_t *m_c;
};

QJsonObject waitForMessage(DeskProbe &probe)
{
    return probe.waitFor(QStringLiteral("message"));
}

QByteArray partsJson(const QJsonArray &parts)
{
    return QJsonDocument(parts).toJson(QJsonDocument::Compact);
}

QJsonObject textPart(const QString &text)
{
    return {{"type", "text"}, {"text", text}};
}

QJsonObject imagePart(int width, int height)
{
    return {{"type", "image"}, {"width", width}, {"height", height}};
}

QJsonObject filePart(const QString &url)
{
    return {{"type", "file"}, {"url", url}};
}

// A process as /proc shows it: its pid and its start time, so that a pid
// taken again by a later process is not mistaken for it.
struct ProcessSeen
{
    qint64 pid = 0;
    QByteArray name;
    QByteArray started;

    // Its fields after the name (which may hold spaces and brackets).
    static QList<QByteArray> statFields(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        return close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
    }

    // Still there and not merely waiting to be reaped.
    bool running() const
    {
        const QList<QByteArray> f = statFields(pid);
        return f.size() > 19 && f.at(19) == started && f.at(0) != "Z" && f.at(0) != "X";
    }

    static QList<ProcessSeen> childrenOf(qint64 parent)
    {
        QList<ProcessSeen> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            const QList<QByteArray> f = number ? statFields(pid) : QList<QByteArray>();
            if (f.size() > 19 && f.at(1).toLongLong() == parent) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                comm.open(QIODevice::ReadOnly);
                found.append({pid, comm.readAll().trimmed(), f.at(19)});
            }
        }
        return found;
    }
};

} // namespace

class TestDeskProbeXvfb : public QObject
{
    Q_OBJECT

private slots:
    // A copy of this program starts what tests start (its own Xvfb, an X
    // server with a window manager, a probe, the stand-in cloud) and is then
    // killed with SIGKILL, as a sanitizer's stop or a crash ends a program
    // without its destructors: none of them outlives it.
    void startedProcessesEndWithTheTestProgram()
    {
        if (!tivra::test::childHome().isEmpty())
            QSKIP("the parent's half");
        const QString ready = tivra::test::isolatedHome() + QStringLiteral("/children-started");
        QFile::remove(ready);
        QProcess child;
        tivra::test::endWithTest(child);
        child.setProcessEnvironment(tivra::test::childEnvironment());
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("startProcessesAsChild")});
        QVERIFY(child.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready) || child.state() == QProcess::NotRunning, 120000);
        QVERIFY2(QFile::exists(ready), "the child could not start its processes");
        const QList<ProcessSeen> started = ProcessSeen::childrenOf(child.processId());
        QStringList names;
        for (const ProcessSeen &p : started)
            names << QString::fromLatin1(p.name);
        // Two X servers, the probe and the cloud at least (openbox where installed).
        QVERIFY2(started.size() >= 4, qPrintable(names.join(QLatin1Char(' '))));

        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        for (const ProcessSeen &p : started)
            QTRY_VERIFY2_WITH_TIMEOUT(!p.running(), p.name.constData(), 20000);
    }

    // The child's half of the test above: starts them, says so, and waits
    // to be killed.
    void startProcessesAsChild()
    {
        if (tivra::test::childHome().isEmpty())
            QSKIP("runs only as a child process");
        tivra::test::DevServerProcess cloud;
        QVERIFY(cloud.start());
        tivra::test::X11TestDisplay display;
        QVERIFY2(display.start(tivra::test::X11TestDisplay::hasOpenbox()), qPrintable(display.error()));
        DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        QFile marker(tivra::test::childHome() + QStringLiteral("/children-started"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        (void)QTest::qWaitFor([] { return false; }, 600000);  // until killed
    }

    void windowCarriesTheGivenAttributes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("resClass");
        QTest::addColumn<QString>("resName");
        QTest::addColumn<QString>("type");
        QTest::newRow("editor") << "notes.txt - Editor" << "Editor" << "editor" << "normal";
        QTest::newRow("chinese utility") << QStringLiteral("企业微信") << "WeWorkWindow" << "wxwork" << "utility";
        QTest::newRow("dialog") << "Send file" << "Chrome_WidgetWin_1" << "chrome" << "dialog";
    }

    void windowCarriesTheGivenAttributes()
    {
        QFETCH(QString, title);
        QFETCH(QString, resClass);
        QFETCH(QString, resName);
        QFETCH(QString, type);
        DeskProbe::Options options;
        options.title = title;
        options.resClass = resClass;
        options.resName = resName;
        options.type = type;
        DeskProbe probe;
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        QVERIFY(probe.windowId() != 0);
        QVERIFY(probe.pid() > 0);

        X x;
        QVERIFY(x.ok());
        const xcb_window_t w = probe.windowId();
        QCOMPARE(x.property(w, XCB_ATOM_WM_CLASS), resName.toUtf8() + '\0' + resClass.toUtf8() + '\0');
        QCOMPARE(QString::fromUtf8(x.property(w, x.atom("_NET_WM_NAME"))), title);
        xcb_atom_t nameType = XCB_NONE;
        const QByteArray wmName = x.property(w, XCB_ATOM_WM_NAME, &nameType);
        QCOMPARE(nameType == XCB_ATOM_STRING ? QString::fromLatin1(wmName) : QString::fromUtf8(wmName), title);
        QCOMPARE(qint64(x.cardinal(w, x.atom("_NET_WM_PID"))), probe.pid());
        QCOMPARE(x.atomName(x.cardinal(w, x.atom("_NET_WM_WINDOW_TYPE"))),
                 "_NET_WM_WINDOW_TYPE_" + type.toUpper().toLatin1());
        QVERIFY(x.property(w, XCB_ATOM_WM_TRANSIENT_FOR).isEmpty());

        auto *attrs = xcb_get_window_attributes_reply(x.c(), xcb_get_window_attributes(x.c(), w), nullptr);
        QVERIFY(attrs);
        QCOMPARE(int(attrs->map_state), int(XCB_MAP_STATE_VIEWABLE));
        free(attrs);
    }

    void copyUnderAClientNameWithAnOwnerAndHidden()
    {
        DeskProbe owner;
        QVERIFY2(owner.start(), qPrintable(owner.errorString()));
        DeskProbe::Options options;
        options.processName = QStringLiteral("WXWork.exe");
        options.transientFor = owner.windowId();
        options.hidden = true;
        DeskProbe probe;
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));

        const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(probe.pid()));
        QCOMPARE(QFileInfo(exe.symLinkTarget()).fileName(), QStringLiteral("WXWork.exe"));
        X x;
        QCOMPARE(x.cardinal(probe.windowId(), XCB_ATOM_WM_TRANSIENT_FOR), owner.windowId());
        auto *attrs =
            xcb_get_window_attributes_reply(x.c(), xcb_get_window_attributes(x.c(), probe.windowId()), nullptr);
        QVERIFY(attrs);
        QCOMPARE(int(attrs->map_state), int(XCB_MAP_STATE_UNMAPPED));
        free(attrs);
    }

    void typedKeysBecomeOneMessage()
    {
        DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());
        QVERIFY(!probe.waitFor("focus", [](const QJsonObject &e) { return e.value("in").toBool(); }).isEmpty());

        X x;
        x.type("ab");
        x.chord(KeyShiftL, KeyReturn); // a line break, no message yet
        x.type("c");
        // Keys and commands travel separately: let the keys land first.
        QVERIFY(!probe.waitFor("key", [](const QJsonObject &e) {
                          return e.value("text") == "c" && !e.value("press").toBool();
                      }).isEmpty());
        QCOMPARE(partsJson(probe.draft()), partsJson({textPart("ab\nc")}));
        x.tap(KeyReturn);

        const QJsonObject message = waitForMessage(probe);
        QCOMPARE(partsJson(message.value("parts").toArray()), partsJson({textPart("ab\nc")}));
        QVERIFY(probe.events("message").size() == 1);

        const QJsonObject a = probe.waitFor("key", [](const QJsonObject &e) { return e.value("text") == "a"; });
        QCOMPARE(a.value("keysym").toInteger(), qint64(0x61));
        QCOMPARE(a.value("press").toBool(), true);
        const QJsonObject shiftReturn = probe.waitFor("key", [](const QJsonObject &e) {
            return e.value("keysym").toInteger() == KeyReturn && e.value("press").toBool();
        });
        QCOMPARE(shiftReturn.value("modifiers").toArray(), QJsonArray{"shift"});
        QVERIFY(probe.draft().isEmpty());
    }

    void pasteRecordsTheOfferedFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("formatOffered");
        QTest::addColumn<QByteArray>("parts");
        QTest::newRow("text") << "text" << "text/plain" << partsJson({textPart(QStringLiteral("你好 world"))});
        QTest::newRow("image") << "image" << "image/png" << partsJson({imagePart(30, 20)});
        QTest::newRow("files") << "files" << "text/uri-list"
                               << partsJson({filePart("file:///tmp/a b.txt"), filePart("file:///tmp/c.pdf")});
        QTest::newRow("html with image") << "html" << "text/html"
                                         << partsJson({textPart("hi "), imagePart(3, 2), textPart(" there")});
    }

    void pasteRecordsTheOfferedFormats()
    {
        QFETCH(QString, kind);
        QFETCH(QString, formatOffered);
        QFETCH(QByteArray, parts);
        DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());

        auto *data = new QMimeData;
        if (kind == "text") {
            data->setText(QStringLiteral("你好 world"));
        } else if (kind == "image") {
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(Qt::blue);
            data->setImageData(image);
        } else if (kind == "files") {
            data->setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/c.pdf")});
        } else {
            QImage image(3, 2, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            data->setHtml(QStringLiteral("hi <img src=\"data:image/png;base64,%1\"> there")
                              .arg(QString::fromLatin1(png.toBase64())));
            data->setText(QStringLiteral("hi  there"));
        }
        QGuiApplication::clipboard()->setMimeData(data);

        X x;
        x.chord(KeyControlL, 'v');
        const QJsonObject paste = probe.waitFor("paste");
        QVERIFY2(!paste.isEmpty(), "no paste reported");
        QVERIFY2(paste.value("formats").toArray().contains(formatOffered),
                 QJsonDocument(paste).toJson(QJsonDocument::Compact).constData());
        if (kind == "image")
            QCOMPARE(paste.value("image").toObject(), (QJsonObject{{"width", 30}, {"height", 20}}));
        if (kind == "files")
            QCOMPARE(paste.value("urls").toArray().size(), 2);
        x.tap(KeyReturn);
        QCOMPARE(partsJson(waitForMessage(probe).value("parts").toArray()), parts);
    }

    void copiedDataIsServedToOthers()
    {
        DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        QClipboard *clipboard = QGuiApplication::clipboard();

        QVERIFY(probe.copyText(QStringLiteral("第一行\nsecond line")));
        QTRY_COMPARE(clipboard->text(), QStringLiteral("第一行\nsecond line"));
        QVERIFY(!clipboard->ownsClipboard());

        QVERIFY(probe.copyImage(30, 20, QStringLiteral("#00ff00")));
        QTRY_VERIFY(clipboard->mimeData()->formats().contains(QStringLiteral("image/png")));
        const QImage image = clipboard->image();
        QCOMPARE(image.size(), QSize(30, 20));
        QCOMPARE(QColor(image.pixel(5, 5)), QColor(0, 255, 0));

        QVERIFY(probe.copyFiles({QStringLiteral("/tmp/x y.txt")}));
        QTRY_COMPARE(clipboard->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x y.txt"))});
    }

    void aGrabbedChordIsRefusedToTheNextGrabber()
    {
        DeskProbe::Options options;
        options.grab = QStringLiteral("Ctrl+Alt+K");
        DeskProbe first;
        QVERIFY2(first.start(options), qPrintable(first.errorString()));
        QCOMPARE(first.grabReport().value("ok").toBool(), true);
        DeskProbe second;
        QVERIFY2(second.start(options), qPrintable(second.errorString()));
        QCOMPARE(second.grabReport().value("ok").toBool(), false);
        QCOMPARE(second.grabReport().value("error").toInt(), 10); // BadAccess

        X x;
        x.key(KeyControlL, true);
        x.key(KeyAltL, true);
        x.tap('k');
        x.key(KeyAltL, false);
        x.key(KeyControlL, false);
        const QJsonObject hotkey = first.waitFor("hotkey");
        QCOMPARE(hotkey.value("keycode").toInt(), first.grabReport().value("keycode").toInt());
        QVERIFY(second.events("hotkey").isEmpty());
    }

    void urgencyHintFollowsTheProbe()
    {
        DeskProbe::Options options;
        options.urgentAfterMs = 50;
        options.urgentCount = 2;
        DeskProbe probe;
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        for (bool on : {true, false, true, false})
            QCOMPARE(probe.waitFor("urgent").value("on").toBool(), on);

        // The hints are read from the server until they show the change: the
        // probe's connection and ours are served in no fixed order.
        X x;
        const auto urgent = [&] { return (x.cardinal(probe.windowId(), XCB_ATOM_WM_HINTS) & 256u) != 0; };
        QVERIFY(probe.setUrgent(true));
        QTRY_VERIFY(urgent());
        QVERIFY(probe.setUrgent(false));
        QTRY_VERIFY(!urgent());
    }

    void clicksAreReportedRealOrSynthetic()
    {
        DeskProbe::Options options;
        options.noInput = true;
        options.geometry = QRect(200, 150, 300, 200);
        DeskProbe probe;
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        X x;
        x.fake(XCB_MOTION_NOTIFY, 0, 200 + 40, 150 + 30);
        x.fake(XCB_BUTTON_PRESS, 1);
        x.fake(XCB_BUTTON_RELEASE, 1);
        const QJsonObject real = probe.waitFor("click");
        QCOMPARE(real, (QJsonObject{{"event", "click"}, {"x", 40}, {"y", 30}, {"button", "left"},
                                    {"synthetic", false}}));

        xcb_button_press_event_t press{};
        press.response_type = XCB_BUTTON_PRESS;
        press.detail = 3;
        press.root = x.root();
        press.event = probe.windowId();
        press.event_x = 12;
        press.event_y = 34;
        press.same_screen = 1;
        xcb_send_event(x.c(), 0, probe.windowId(), XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char *>(&press));
        xcb_flush(x.c());
        const QJsonObject posted = probe.waitFor("click");
        QCOMPARE(posted, (QJsonObject{{"event", "click"}, {"x", 12}, {"y", 34}, {"button", "right"},
                                      {"synthetic", true}}));
    }

    void paintedColoursAreWhereTheProbeSays()
    {
        DeskProbe::Options options;
        options.noInput = true;
        options.paint = QStringLiteral("quadrants");
        DeskProbe probe;
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        QCOMPARE(probe.samples().size(), 4);
        X x;
        for (const QJsonValue &value : probe.samples()) {
            const QJsonObject sample = value.toObject();
            const QColor expected(sample.value("color").toString());
            // The first paint may follow the map; read until it is there.
            QTRY_COMPARE(pixel(x, probe.windowId(), sample.value("x").toInt(), sample.value("y").toInt()), expected);
        }
    }

private:
    static QColor pixel(X &x, xcb_window_t w, int px, int py)
    {
        auto *r = xcb_get_image_reply(
            x.c(), xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(px), int16_t(py), 1, 1, ~0u), nullptr);
        if (!r)
            return QColor();
        quint32 v = 0;
        memcpy(&v, xcb_get_image_data(r), qMin(4, xcb_get_image_data_length(r)));
        free(r);
        return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    }
};

// Focus, keyboard, pointer and clipboard are shared by every client of a
// display, and other desktop tests run at the same time on the test command's
// server: this test brings its own Xvfb (and falls back to $DISPLAY without).
class PrivateServer
{
public:
    // Display numbers well above the usual ones; a number taken meanwhile
    // makes that Xvfb exit at once and the next one is tried.
    bool start()
    {
        for (int n = 240; n < 300; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            if (startOn(n)) {
                qputenv("DISPLAY", ':' + QByteArray::number(n));
                return true;
            }
        }
        return false;
    }

    bool startOn(int display)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            tivra::test::endWithParent(parent);
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDERR_FILENO);
            const QByteArray name = ':' + QByteArray::number(display);
            const QByteArray fd = QByteArray::number(fds[1]);
            ::execlp("Xvfb", "Xvfb", name.constData(), "-displayfd", fd.constData(), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        char ch;
        while (m_pid > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (number.toInt() != display || number.isEmpty()) {
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    ~PrivateServer() { stop(); }

private:
    pid_t m_pid = -1;
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    PrivateServer server;
    if (!server.start())
        std::puts("no private Xvfb: using $DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestDeskProbeXvfb");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TestDeskProbeXvfb tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    return result;
}

#include "tst_deskprobe_xvfb.moc"
