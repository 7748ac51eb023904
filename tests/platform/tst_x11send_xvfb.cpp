// Sending into another program's window on a real X server, the way the
// senders do: content on the clipboard, then Ctrl+V / Shift+Enter / Enter as
// XTest batches through the platform layer. The desk probe plays the chat
// window and reports what arrived. Also the clipboard read back from another
// program, posted clicks and the key and pointer state.

#include "support/DeskProbe.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/UserHands.h"
#include "X11TestServer.h"

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Input.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

using namespace tivra::platform;
using tivra::test::DeskProbe;
using tivra::test::UserHands;

Q_DECLARE_METATYPE(tivra::test::UserHands::Device)

namespace {

InputRecord key(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    return r;
}

// The batches of the senders.
const QVector<InputRecord> &ctrlV()
{
    static const QVector<InputRecord> b{key(w32::VK_CONTROL, false), key('V', false), key('V', true),
                                        key(w32::VK_CONTROL, true)};
    return b;
}
const QVector<InputRecord> &enter()
{
    static const QVector<InputRecord> b{key(w32::VK_RETURN, false), key(w32::VK_RETURN, true)};
    return b;
}
// A click of the first button at a point of the screen (1920 x 1080).
QVector<InputRecord> clickAt(QPoint at)
{
    InputRecord move;
    move.type = InputRecord::Mouse;
    move.mouse.dx = at.x() * 65535 / 1919;
    move.mouse.dy = at.y() * 65535 / 1079;
    move.mouse.flags = w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE;
    InputRecord down = move;
    down.mouse.flags = w32::MOUSEEVENTF_LEFTDOWN;
    InputRecord up = move;
    up.mouse.flags = w32::MOUSEEVENTF_LEFTUP;
    return {move, down, up};
}
const QVector<InputRecord> &shiftEnter()
{
    static const QVector<InputRecord> b{key(w32::VK_SHIFT, false), key(w32::VK_RETURN, false),
                                        key(w32::VK_RETURN, true), key(w32::VK_SHIFT, true)};
    return b;
}

QImage redImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

class TestX11Send : public QObject
{
    Q_OBJECT

private:
    DeskProbe m_probe;
    QTemporaryDir m_dir;
    QString m_file;
    // The program's input as it is where the server lacks XInput 2.2: on a
    // connection of its own, its watch forced to RECORD.
    std::unique_ptr<x11::X11Connection> m_recordedConnection;
    std::unique_ptr<x11::X11Input> m_recorded;

    // The input whose watch a row names: the platform's (XInput 2.2) or the
    // one forced to RECORD.
    Input &input(const QString &watch) { return watch == QLatin1String("RECORD") ? *m_recorded : current().input(); }

    void send(const QVector<InputRecord> &batch, Input &input = current().input())
    {
        const Input::SendResult r = input.sendInput(batch);
        QCOMPARE(r.inserted, quint32(batch.size()));
        QCOMPARE(r.error, quint32(0));
    }

    static QClipboard *clipboard() { return QGuiApplication::clipboard(); }

    static std::optional<quint32> lastUserEnterTick(Input &input = current().input())
    {
        const std::optional<Input::UserKeyPress> enter = input.lastUserEnter();
        return enter ? std::optional<quint32>(enter->tick) : std::nullopt;
    }

    // Waits until the clock has moved past tick, so that an input after it
    // tells by its tick.
    static bool pastTick(std::optional<quint32> tick)
    {
        return QTest::qWaitFor([&] { return !tick || qint32(current().clock().tickCount() - *tick) > 0; }, 2000);
    }

    // The user types keys; true once the input layer has seen them as the
    // user's. The clock first moves past the last input seen, so that the
    // new one tells by its tick.
    static bool typedAndSeen(UserHands &hands, const QString &keys, Input &input = current().input())
    {
        const std::optional<quint32> last = input.lastUserInputTick();
        if (!pastTick(last))
            return false;
        hands.type(keys);
        return QTest::qWaitFor([&] { return input.lastUserInputTick() && input.lastUserInputTick() != last; }, 2000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("报价 sheet.txt"));
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("attachment");
        f.close();
        DeskProbe::Options options;
        options.title = QStringLiteral("Plain editor");
        QVERIFY2(m_probe.start(options), qPrintable(m_probe.errorString()));
        QVERIFY(m_probe.focus());
        m_recordedConnection = std::make_unique<x11::X11Connection>();
        m_recorded = std::make_unique<x11::X11Input>(*m_recordedConnection, x11::X11InputSources::Watches::RecordOnly);
    }

    void cleanupTestCase()
    {
        m_recorded.reset();
        m_recordedConnection.reset();
    }

    void init()
    {
        // A draft left over from a failed row must not leak into the next.
        m_probe.clearEvents();
    }

    // The program's own keys, clicks and Enter are its own, whichever watch
    // tells the sources: the user's last input and last Enter stay where
    // they were; the user's key right after moves them on.
    void ownInputIsNotTheUsers_data()
    {
        QTest::addColumn<QString>("watch");
        QTest::newRow("XInput 2.2") << QStringLiteral("XInput 2.2");
        QTest::newRow("RECORD") << QStringLiteral("RECORD");
    }
    void ownInputIsNotTheUsers()
    {
        QFETCH(QString, watch);
        Input &program = input(watch);
        UserHands hands;
        QVERIFY(hands.ok());
        QVERIFY(m_probe.focus());
        const std::optional<quint32> last = program.lastUserInputTick();
        const std::optional<quint32> lastEnter = lastUserEnterTick(program);
        QVERIFY(pastTick(last));
        // Into the probe with an empty draft: nothing is sent.
        send({key(w32::VK_SHIFT, false), key(w32::VK_SHIFT, true)}, program);
        send(clickAt(QPoint(1800, 1000)), program);
        send(enter(), program);
        QCOMPARE(program.lastUserInputTick(), last);
        QCOMPARE(lastUserEnterTick(program), lastEnter);
        QVERIFY(typedAndSeen(hands, QStringLiteral("\n"), program));
        QVERIFY(lastUserEnterTick(program) && lastUserEnterTick(program) != lastEnter);
        // Every Enter of the user's is kept, not the last one alone.
        const std::optional<quint32> before = lastUserEnterTick(program);
        send(enter(), program);
        QVERIFY(typedAndSeen(hands, QStringLiteral("\n\n"), program));
        QTRY_COMPARE_WITH_TIMEOUT(program.userEntersSince(before).size(), 2, 5000);
    }

    // The user's last press of a key or a button is told as their input is,
    // whichever watch tells the sources: the program's own keys and clicks
    // leave it where it was, the user's key moves it on (into the probe's
    // empty draft, an Enter sends nothing).
    void usersPressIsTheirs_data()
    {
        QTest::addColumn<QString>("watch");
        QTest::newRow("XInput 2.2") << QStringLiteral("XInput 2.2");
        QTest::newRow("RECORD") << QStringLiteral("RECORD");
    }
    void usersPressIsTheirs()
    {
        QFETCH(QString, watch);
        Input &program = input(watch);
        UserHands hands;
        QVERIFY(hands.ok());
        QVERIFY(m_probe.focus());
        const std::optional<quint32> before = program.lastUserPressTick();
        QVERIFY(pastTick(before));
        send({key(w32::VK_SHIFT, false), key(w32::VK_SHIFT, true)}, program);
        send(clickAt(QPoint(1800, 1000)), program);
        QCOMPARE(program.lastUserPressTick(), before);
        hands.type(QStringLiteral("\n"));  // into an empty draft: nothing is sent
        QVERIFY(QTest::qWaitFor([&] { return program.lastUserPressTick() && program.lastUserPressTick() != before; }, 2000));
    }

    // Of the user's input, only what can change an input's text moves its
    // last text input on: a letter, the middle button (X11 pastes the primary
    // selection where it is clicked), a drag (it may drop). A plain click of
    // the first button and the caret keys are presses that change no text,
    // whichever watch tells the sources. And only what may change what a
    // window shows moves the last press that may switch a chat on: a click,
    // the caret keys, a key with Alt; not the keys that type and delete,
    // Control's editing keys neither.
    void usersTextInputIsTold_data()
    {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("switched");
        for (const char *watch : {"XInput 2.2", "RECORD"}) {
            const QString w = QString::fromLatin1(watch);
            QTest::addRow("%s: a click", watch) << w << QStringLiteral("click") << false << true;
            QTest::addRow("%s: caret keys", watch) << w << QStringLiteral("caret") << false << true;
            QTest::addRow("%s: a letter", watch) << w << QStringLiteral("letter") << true << false;
            QTest::addRow("%s: BackSpace", watch) << w << QStringLiteral("BackSpace") << true << false;
            QTest::addRow("%s: Ctrl+A", watch) << w << QStringLiteral("Ctrl+A") << true << false;
            QTest::addRow("%s: Alt+X", watch) << w << QStringLiteral("Alt+X") << true << true;
            QTest::addRow("%s: a middle click", watch) << w << QStringLiteral("middle") << true << true;
            QTest::addRow("%s: a drag", watch) << w << QStringLiteral("drag") << true << true;
        }
    }
    void usersTextInputIsTold()
    {
        QFETCH(QString, watch);
        QFETCH(QString, act);
        QFETCH(bool, text);
        QFETCH(bool, switched);
        Input &program = input(watch);
        UserHands hands;
        QVERIFY(hands.ok());
        QVERIFY(m_probe.focus());
        const std::optional<quint32> press = program.lastUserPressTick();
        const std::optional<quint32> typed = program.lastUserTextInputTick();
        const std::optional<quint32> switchedAt = program.lastUserSwitchTick();
        QVERIFY(pastTick(press));
        QVERIFY(pastTick(typed));
        QVERIFY(pastTick(switchedAt));
        if (act == QLatin1String("click")) {
            hands.click(QPoint(1800, 1000));
        } else if (act == QLatin1String("caret")) {
            for (const char *key : {"Left", "Right", "Home", "End", "Up", "Down"})
                hands.press(key);
        } else if (act == QLatin1String("letter")) {
            hands.type(QStringLiteral("a"));
        } else if (act == QLatin1String("BackSpace")) {
            hands.press("BackSpace");
        } else if (act == QLatin1String("Ctrl+A")) {
            hands.typeHolding("Control_L", QStringLiteral("a"));
        } else if (act == QLatin1String("Alt+X")) {
            hands.typeHolding("Alt_L", QStringLiteral("x"));
        } else if (act == QLatin1String("middle")) {
            hands.clickWith(QPoint(1800, 1000), 2);
        } else {
            hands.drag(QPoint(1700, 950), QPoint(1850, 1040));
        }
        QVERIFY(QTest::qWaitFor([&] { return program.lastUserPressTick() && program.lastUserPressTick() != press; }, 2000));
        QCOMPARE(program.lastUserTextInputTick() != typed, text);
        QCOMPARE(program.lastUserSwitchTick() != switchedAt, switched);
    }

    // Keys meant for one window go in only while that window takes the
    // keyboard's input as they are delivered: not while another window has
    // the focus, nor while another client holds the keyboard.
    void keysForAWindowGoOnlyThere()
    {
        DeskProbe other;
        DeskProbe::Options options;
        options.title = QStringLiteral("Notes");
        options.geometry = QRect(1200, 100, 400, 300);
        QVERIFY2(other.start(options), qPrintable(other.errorString()));
        QVERIFY(m_probe.focus());
        m_probe.clearEvents();
        other.clearEvents();
        Input &program = current().input();
        Input::SendResult r = program.sendInputInto({WindowId(other.windowId())}, enter());
        QCOMPARE(r.inserted, quint32(0));
        QCOMPARE(r.error, err::InvalidWindowHandle);
        xcb_connection_t *holder = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(holder)).data->root;
        xcb_grab_keyboard_reply_t *grab = xcb_grab_keyboard_reply(
            holder, xcb_grab_keyboard(holder, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        QVERIFY(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
        std::free(grab);
        r = program.sendInputInto({WindowId(m_probe.windowId())}, enter());
        xcb_ungrab_keyboard(holder, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
        xcb_disconnect(holder);
        QCOMPARE(r.inserted, quint32(0));
        QCOMPARE(r.error, err::InvalidWindowHandle);
        r = program.sendInputInto({WindowId(other.windowId()), WindowId(m_probe.windowId())}, enter());
        QCOMPARE(r.inserted, quint32(enter().size()));
        QTRY_VERIFY(!m_probe.events(QStringLiteral("key")).isEmpty());
        QCOMPARE(other.events(QStringLiteral("key")).size(), 0);
        QVERIFY(m_probe.focus());
    }

    // Where neither watch can be had, the program's own input is the user's
    // (the desktop's idle counter): the log says so, and the user's last
    // Enter is not known. An event's time still maps to a tick, so that the
    // moment the user asked for a send is known.
    void withoutAWatchItSaysSo()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("neither XInput 2.2 nor RECORD.*own keys")));
        x11::X11Connection connection;
        x11::X11Input blind(connection, x11::X11InputSources::Watches::Neither);
        QVERIFY(blind.lastUserInputTick());
        QVERIFY(!blind.lastUserEnter());
        const xcb_timestamp_t serverNow = connection.serverTime();
        QVERIFY(serverNow != 0);
        const std::optional<quint32> tick = blind.tickOfServerTime(serverNow);
        QVERIFY(tick);
        QVERIFY(qint32(current().clock().tickCount() - *tick) >= 0);
    }

    // The user's last Enter is told by where it came from: the program's own
    // Enter and the user's other keys leave it where it was; the user's
    // Enter (from a device of theirs, or from another XTest client) moves
    // it. With either watch.
    void usersEnterIsTheirs_data()
    {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<UserHands::Device>("device");
        // The probe's messages the row's Enters send: the user's own master
        // has its own focus, away from the probe.
        QTest::addColumn<int>("messages");
        for (const char *watch : {"XInput 2.2", "RECORD"}) {
            QTest::addRow("%s: a device of the user's", watch) << QString::fromLatin1(watch)
                                                                << UserHands::Device::OwnMaster << 0;
            QTest::addRow("%s: another XTest client", watch) << QString::fromLatin1(watch)
                                                              << UserHands::Device::CoreXTest << 2;
        }
    }
    void usersEnterIsTheirs()
    {
        QFETCH(QString, watch);
        QFETCH(UserHands::Device, device);
        QFETCH(int, messages);
        Input &program = input(watch);
        UserHands hands(device);
        QVERIFY(hands.ok());
        QVERIFY(m_probe.focus());
        const std::optional<quint32> before = lastUserEnterTick(program);
        // The user's own key is seen (their input moves on) and is no Enter.
        QVERIFY(typedAndSeen(hands, QStringLiteral("a"), program));
        QCOMPARE(lastUserEnterTick(program), before);
        // The program's Enter, then a key of the user's: once that key is
        // seen, the Enter before it was too (the server reports in order).
        send(enter(), program);
        QVERIFY(typedAndSeen(hands, QStringLiteral("b"), program));
        QCOMPARE(lastUserEnterTick(program), before);
        hands.type(QStringLiteral("\n"));
        QVERIFY(QTest::qWaitFor([&] { return lastUserEnterTick(program) && lastUserEnterTick(program) != before; }, 2000));
        // What the Enters sent has reached the probe: nothing of this row
        // arrives in the next one.
        QTRY_COMPARE(m_probe.events(QStringLiteral("message")).size(), messages);
    }

    // The user's last Enter carries the modifiers the user held with it, from
    // either kind of device: a plain Enter sends, Shift+Enter or Ctrl+Enter
    // breaks the line in most clients.
    void usersEnterCarriesItsModifiers_data()
    {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<UserHands::Device>("device");
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<quint32>("modifiers");
        for (const char *watch : {"XInput 2.2", "RECORD"}) {
            const QString w = QString::fromLatin1(watch);
            for (const auto &[name, device] : {std::pair{"another XTest client", UserHands::Device::CoreXTest},
                                               std::pair{"a device of the user's", UserHands::Device::OwnMaster}}) {
                QTest::addRow("%s: %s: plain", watch, name) << w << device << QString() << quint32(0);
                QTest::addRow("%s: %s: Shift", watch, name)
                    << w << device << QStringLiteral("Shift_L") << quint32(Input::ShiftHeld);
                QTest::addRow("%s: %s: Control", watch, name)
                    << w << device << QStringLiteral("Control_R") << quint32(Input::ControlHeld);
            }
        }
    }
    void usersEnterCarriesItsModifiers()
    {
        QFETCH(QString, watch);
        QFETCH(UserHands::Device, device);
        QFETCH(QString, modifier);
        QFETCH(quint32, modifiers);
        Input &program = input(watch);
        UserHands hands(device);
        QVERIFY(hands.ok());
        QVERIFY(m_probe.focus());
        const std::optional<quint32> before = lastUserEnterTick(program);
        QVERIFY(pastTick(before));
        if (modifier.isEmpty())
            hands.type(QStringLiteral("\n"));
        else
            hands.typeHolding(modifier.toLatin1().constData(), QStringLiteral("\n"));
        QVERIFY(QTest::qWaitFor([&] { return lastUserEnterTick(program) && lastUserEnterTick(program) != before; }, 2000));
        QCOMPARE(program.lastUserEnter()->modifiers, modifiers);
        // The line break that reached the probe goes out with a plain Enter:
        // nothing of this row is left in its draft for the next one.
        if (device == UserHands::Device::CoreXTest && !modifier.isEmpty()) {
            hands.type(QStringLiteral("\n"));
            QVERIFY(!m_probe.waitFor(QStringLiteral("message"), {}, 5000).isEmpty());
        }
    }

    // Each row is a sender's sequence of steps; the probe's messages are
    // compared at the end.
    void sendIntoTheProbe_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("plain text") << QStringList{"text:你好, world", "paste", "enter"}
                                    << QStringList{"text:你好, world"};
        QTest::newRow("text ending in a lone line break")
            << QStringList{"text:first line", "paste", "shift-enter", "text:second", "paste", "enter"}
            << QStringList{"text:first line\nsecond"};
        QTest::newRow("text then image")
            << QStringList{"text:look at this", "paste", "image", "paste", "enter"}
            << QStringList{"text:look at this|image:24x12"};
        QTest::newRow("two segments, each sent")
            << QStringList{"text:one", "paste", "enter", "text:two", "paste", "enter"}
            << QStringList{"text:one", "text:two"};
        QTest::newRow("a file") << QStringList{"file", "paste", "enter"}
                                << QStringList{"file:报价 sheet.txt"};
        QTest::newRow("html") << QStringList{"html:<p>bold <b>move</b></p>", "paste", "enter"}
                              << QStringList{"text:bold move"};
    }
    void sendIntoTheProbe()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, messages);
        int pastes = 0;
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("text:"))) {
                clipboard()->setText(step.mid(5));
            } else if (step == QLatin1String("image")) {
                clipboard()->setImage(redImage(24, 12));
            } else if (step == QLatin1String("file")) {
                QVERIFY(current().clipboard().writeFileDrop(0, m_file).ok());
                QVERIFY(current().clipboard().hasFileDrop());
            } else if (step.startsWith(QLatin1String("html:"))) {
                auto *data = new QMimeData;
                data->setText(QStringLiteral("bold move"));
                current().clipboard().setHtmlFormat(*data, "Version:0.9\r\n", step.mid(5));
                clipboard()->setMimeData(data);
            } else if (step == QLatin1String("paste")) {
                send(ctrlV());
                const QJsonObject paste = m_probe.waitFor(QStringLiteral("paste"));
                QVERIFY2(!paste.isEmpty(), "the probe saw no paste");
                // The probe reports a paste before it reads the clipboard
                // again for the draft: let it finish before the next write,
                // as a sender's delays do.
                m_probe.draft();
                ++pastes;
            } else if (step == QLatin1String("enter")) {
                send(enter());
            } else if (step == QLatin1String("shift-enter")) {
                send(shiftEnter());
            }
        }
        QStringList got;
        for (int i = 0; i < messages.size(); ++i) {
            const QJsonObject message = m_probe.waitFor(QStringLiteral("message"));
            QVERIFY2(!message.isEmpty(), qPrintable(QStringLiteral("message %1 missing, got %2").arg(i).arg(got.join(", "))));
            got << tivra::test::renderMessage(message);
        }
        QCOMPARE(got, messages);
        QCOMPARE(m_probe.events(QStringLiteral("paste")).size(), pastes);
    }

    void pastedFormats()
    {
        // What another program's paste is offered for a file list and for
        // the HTML format.
        QVERIFY(current().clipboard().writeFileDrop(0, m_file).ok());
        send(ctrlV());
        QJsonObject paste = m_probe.waitFor(QStringLiteral("paste"));
        m_probe.draft();
        const QStringList formats = paste.value(QStringLiteral("formats")).toVariant().toStringList();
        QVERIFY2(formats.contains(QStringLiteral("text/uri-list")), qPrintable(formats.join(',')));
        QVERIFY(formats.contains(QStringLiteral("x-special/gnome-copied-files")));
        QCOMPARE(paste.value(QStringLiteral("urls")).toArray().first().toString(),
                 QUrl::fromLocalFile(m_file).toString());

        auto *data = new QMimeData;
        current().clipboard().setHtmlFormat(*data, "Version:0.9\r\nStartHTML:0000000105\r\n",
                                            QStringLiteral("<b>报价</b>"));
        clipboard()->setMimeData(data);
        send(ctrlV());
        paste = m_probe.waitFor(QStringLiteral("paste"));
        // The bare fragment, never the Windows envelope's header.
        const QString html = paste.value(QStringLiteral("html")).toString();
        QVERIFY2(html.contains(QStringLiteral("<b>报价</b>")), qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("Version:")));
        send(enter());
        QVERIFY(!m_probe.waitFor(QStringLiteral("message")).isEmpty());
    }

    void badFileDropChangesNothing()
    {
        clipboard()->setText(QStringLiteral("kept"));
        const Clipboard::DropWrite w = current().clipboard().writeFileDrop(0, QString());
        QVERIFY(!w.ok());
        QCOMPARE(w.error, err::InvalidParameter);
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));
        QVERIFY(!current().clipboard().hasFileDrop());
        QVERIFY(current().clipboard().probeOpen().ok);
    }

    void imageCopiedByAnotherProgram_data()
    {
        QTest::addColumn<bool>("enumerateByName");
        QTest::newRow("registered format") << false;
        QTest::newRow("by name") << true;
    }
    void imageCopiedByAnotherProgram()
    {
        QFETCH(bool, enumerateByName);
        QVERIFY(m_probe.copyImage(40, 30, QStringLiteral("#00ff00")));
        const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        Clipboard::RawPng png;
        QTRY_VERIFY((png = current().clipboard().readRegisteredPng(0, enumerateByName)).bytes.startsWith(signature));
        QVERIFY(png.opened);
        const QImage image = QImage::fromData(png.bytes, "PNG");
        QCOMPARE(image.size(), QSize(40, 30));
        QCOMPARE(image.pixelColor(20, 15), QColor(0, 255, 0));
    }

    void ownImageReadsAsPng()
    {
        clipboard()->setImage(redImage(7, 5));
        const Clipboard::RawPng png = current().clipboard().readRegisteredPng(0, false);
        QVERIFY(png.opened);
        QCOMPARE(QImage::fromData(png.bytes, "PNG").size(), QSize(7, 5));
        clipboard()->setText(QStringLiteral("no image"));
        QVERIFY(current().clipboard().readRegisteredPng(0, true).bytes.isEmpty());
    }

    void postedClickArrivesAsSynthetic()
    {
        const qintptr lParam = (40 << 16) | 30;  // MAKELPARAM(30, 40)
        QVERIFY(current().input().postMessage(m_probe.windowId(), w32::WM_LBUTTONDOWN, w32::MK_LBUTTON, lParam));
        QVERIFY(current().input().postMessage(m_probe.windowId(), w32::WM_LBUTTONUP, 0, lParam));
        const QJsonObject click = m_probe.waitFor(QStringLiteral("click"), [](const QJsonObject &e) {
            return e.value(QStringLiteral("synthetic")).toBool();
        });
        QCOMPARE(click.value(QStringLiteral("x")).toInt(), 30);
        QCOMPARE(click.value(QStringLiteral("y")).toInt(), 40);
        QCOMPARE(click.value(QStringLiteral("button")).toString(), QStringLiteral("left"));
        // Messages with no X counterpart, and windows that do not exist.
        QVERIFY(!current().input().postMessage(m_probe.windowId(), w32::WM_CLOSE, 0, 0));
        QVERIFY(!current().input().postMessage(0, w32::WM_LBUTTONDOWN, 0, 0));
    }

    void keyAndPointerState()
    {
        Input &input = current().input();
        send({key(w32::VK_RSHIFT, false)});
        QVERIFY(input.asyncKeyState(w32::VK_RSHIFT) & 0x8000);
        QVERIFY(input.asyncKeyState(w32::VK_SHIFT) & 0x8000);
        QVERIFY(!(input.asyncKeyState(w32::VK_LSHIFT) & 0x8000));
        send({key(w32::VK_RSHIFT, true)});
        QCOMPARE(input.asyncKeyState(w32::VK_RSHIFT), qint16(0));

        QVERIFY(input.setCursorPos(QPoint(321, 123)));
        QCOMPARE(input.cursorPos(), std::optional<QPoint>(QPoint(321, 123)));
        // The cursor display count, as ShowCursor keeps it.
        QCOMPARE(input.showCursor(false), -1);
        QCOMPARE(input.showCursor(false), -2);
        QCOMPARE(input.showCursor(true), -1);
        QCOMPARE(input.showCursor(true), 0);

        // Qt key events on xcb carry the keysym as their native key; events
        // without one (QTest) fall back to the Qt key. Modifiers read unsided,
        // as in Windows key messages.
        QCOMPARE(input.virtualKeyForKeyEvent(0xffe2, 62, Qt::Key_Shift), w32::VK_SHIFT);
        QCOMPARE(input.virtualKeyForKeyEvent('g', 42, Qt::Key_G), quint32('G'));
        QCOMPARE(input.virtualKeyForKeyEvent(0xffc2, 73, Qt::Key_F5), w32::VK_F1 + 4);
        QCOMPARE(input.virtualKeyForKeyEvent(0, 0, Qt::Key_Return), w32::VK_RETURN);
        QCOMPARE(input.virtualKeyForKeyEvent(0, 0, Qt::Key_unknown), quint32(0));

        // A key the keymap cannot type stops the batch there.
        const Input::SendResult r = input.sendInput({key('A', false), key('A', true), key(0xFF, false)});
        QCOMPARE(r.inserted, quint32(2));
        QCOMPARE(r.error, err::InvalidParameter);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestX11Send, QGuiApplication)

#include "tst_x11send_xvfb.moc"
