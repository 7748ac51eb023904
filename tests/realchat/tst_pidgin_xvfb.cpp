// Sends into a real desktop chat client talking to a real chat server, and
// what the customer on the other side received, byte for byte. The server
// is Debian's prosody on the loopback (a port, a configuration and a data
// folder of the test's own, two accounts); the agent's window is Pidgin's
// conversation with the customer, under openbox on the test's X server, its
// profile in a temporary HOME; the customer is a script (customer.py, with
// slixmpp) that writes every message it receives on its standard output.
// Beside it, a buyer's chat of GTK's own (entry_chat.py): a window that is
// one single-line Gtk.Entry, a client the program knows nothing of, which
// writes what Enter sends from it on its standard output and tells what it
// holds when asked. Everything starts once for the whole program.
//
// The sends come the ways the program sends: a double-click on a script
// row, Enter on a search hit, a script hotkey pressed in the chat, a click
// on a phrase chip. After each case the test puts a marker message of its
// own through the chat input (which also empties it): whatever the customer
// (or the buyer's entry) got before the marker is all that case sent.

#include "support/CannotRun.h"
#include "support/ClipboardManagerProcess.h"
#include "support/DeskInput.h"
#include "support/DeskProbe.h"
#include "support/OpenboxReady.h"
#include "support/SendTestSupport.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "support/UserHands.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "sending/SendLeftover.h"
#include "sending/WindowManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "ui/panels/FrequentPhraseChip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tivra::platform;
using tivra::test::DeskProbe;
using tivra::test::UserHands;
namespace w32 = tivra::platform::w32;

namespace {

const QString kAgent = QStringLiteral("agent@localhost");
const QString kCustomer = QStringLiteral("customer@localhost");
const QString kAgentPassword = QStringLiteral("agent-secret");
const QString kCustomerPassword = QStringLiteral("customer-secret");
const QString kScriptHotkey = QStringLiteral("Ctrl+Shift+F9");
constexpr int kHotkeyScriptId = 701;

QString helper(const QString &name)
{
    return tivra::test::sourceDir() + QStringLiteral("/tests/realchat/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A TCP port on the loopback that nothing listens on right now.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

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

// A prosody account with its password and a roster entry for the other
// account, both ways subscribed, as the server's own files keep them.
bool writeAccount(const QString &data, const QString &user, const QString &password, const QString &buddy,
                  const QString &buddyName)
{
    const QString host = data + QStringLiteral("/localhost/");
    const QByteArray account = "return {\n\t[\"password\"] = \"" + password.toUtf8() + "\";\n};\n";
    const QByteArray roster = "return {\n\t[false] = { [\"version\"] = 1; };\n\t[\"" + buddy.toUtf8()
                              + "\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; [\"name\"] = \""
                              + buddyName.toUtf8() + "\"; };\n};\n";
    return writeAll(host + QStringLiteral("accounts/") + user + QStringLiteral(".dat"), account)
           && writeAll(host + QStringLiteral("roster/") + user + QStringLiteral(".dat"), roster);
}

// A script row of the program's list: a double-click on it sends its script
// as the list does.
class ScriptRow : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<bool()> onDoubleClick;
    int presses = 0;
    int doubleClicks = 0;
    bool started = false;  // what the last double-click's send request answered

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        ++doubleClicks;
        started = onDoubleClick && onDoubleClick();
    }
};

// A helper program that writes one JSON object a line on its standard
// output: those objects, in order.
class JsonLines : public QObject
{
public:
    QProcess process;
    QList<QJsonObject> records;

    JsonLines()
    {
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            while (process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(process.readLine()).object();
                if (!o.isEmpty())
                    records << o;
            }
        });
    }
};

// The customer: the script's output lines, in order.
class Customer : public JsonLines
{
public:

    bool has(const QString &event, const QString &from = QString()) const
    {
        for (const QJsonObject &o : records) {
            if (o.value(QStringLiteral("event")).toString() == event
                && (from.isEmpty() || o.value(QStringLiteral("from")).toString() == from))
                return true;
        }
        return false;
    }

    // The bodies of the agent's messages from record index `from` on.
    QStringList bodies(qsizetype from = 0) const
    {
        QStringList out;
        for (qsizetype i = from; i < records.size(); ++i) {
            const QJsonObject &o = records.at(i);
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("message")
                && o.value(QStringLiteral("from")).toString() == kAgent && o.contains(QStringLiteral("body")))
                out << o.value(QStringLiteral("body")).toString();
        }
        return out;
    }

    void say(const QString &text)
    {
        process.write(QJsonDocument(QJsonObject{{QStringLiteral("to"), kAgent}, {QStringLiteral("body"), text}})
                          .toJson(QJsonDocument::Compact)
                      + '\n');
    }

    QString dump() const
    {
        QStringList lines;
        for (const QJsonObject &o : records)
            lines << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        return lines.join(QLatin1Char('\n'));
    }
};

// The buyer's GTK entry (entry_chat.py): its output lines, in order, and
// what it holds when asked.
class Buyer : public JsonLines
{
public:

    // The last record of event, empty when none came.
    QJsonObject last(const QString &event) const
    {
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            if (records.at(i).value(QStringLiteral("event")).toString() == event)
                return records.at(i);
        }
        return {};
    }

    // What Enter sent from the entry, from record index `from` on.
    QStringList messages(qsizetype from = 0) const
    {
        QStringList out;
        for (qsizetype i = from; i < records.size(); ++i) {
            if (records.at(i).value(QStringLiteral("event")).toString() == QLatin1String("message"))
                out << records.at(i).value(QStringLiteral("text")).toString();
        }
        return out;
    }

    // What the entry holds now: text, cursor, selection. Empty when no
    // answer came.
    QJsonObject state()
    {
        const qsizetype before = records.size();
        process.write("state\n");
        const auto answered = [&] {
            for (qsizetype i = before; i < records.size(); ++i) {
                if (records.at(i).value(QStringLiteral("event")).toString() == QLatin1String("state"))
                    return true;
            }
            return false;
        };
        return QTest::qWaitFor(answered, 5000) ? last(QStringLiteral("state")) : QJsonObject();
    }

    QString text() { return state().value(QStringLiteral("text")).toString(); }
    int cursor() { return state().value(QStringLiteral("cursor")).toInt(-1); }
};

// Pidgin's window of the conversation with the customer.
WindowId findConversation()
{
    Windows &windows = current().windows();
    for (WindowId w : windows.topLevelWindows()) {
        const QString title = WindowManager::getWindowTitle(w);
        if (windows.isVisible(w) && WindowManager::getWindowClassName(w) == QLatin1String("Pidgin")
            && (title == QLatin1String("Customer") || title == kCustomer))
            return w;
    }
    return 0;
}

// The letters and spaces typed into a desk probe, in order.
QString typedLetters(const DeskProbe &probe)
{
    QString out;
    for (const QJsonObject &key : probe.events(QStringLiteral("key"))) {
        const QString text = key.value(QStringLiteral("text")).toString();
        if (key.value(QStringLiteral("press")).toBool() && text.size() == 1
            && (text.at(0).isLetter() || text.at(0) == QLatin1Char(' ')))
            out += text;
    }
    return out;
}

// A double-click: the second click once the window manager has handled
// the first (as a person's, some tens of milliseconds later).
void doubleClick(UserHands &hands, QPoint at)
{
    hands.click(at);
    tivra::test::pointerFree(2000);
    hands.click(at);
}

// Messages as one line of JSON, every character of them visible.
QString shown(const QStringList &messages)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(messages)).toJson(QJsonDocument::Compact));
}

// The ways the program sends: a double-click on a script row, Enter on a
// search hit, a script hotkey pressed in the chat, a click on a phrase chip.
enum class Way { DoubleClick, SearchHit, Hotkey, PhraseChip };

// The chats the agent sends into: Pidgin's conversation with the customer,
// the buyer's GTK entry.
enum class Chat { Pidgin, BuyerEntry };

// A 3,000-character reply: Chinese, Latin letters, digits and punctuation.
QString longReply()
{
    const QString sentence = QStringLiteral("亲，您的订单已发货，单号SF1234567890，预计2天内送达，请注意查收。Thanks! ");
    QString text;
    while (text.size() < 3000)
        text += sentence;
    text.truncate(3000);
    return text;
}

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Chat)

class TestPidginXvfb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    Customer m_customer;
    QProcess m_openbox;
    QProcess m_pidgin;
    QString m_python;
    WindowId m_chat = 0;
    Buyer m_buyer;
    WindowId m_entry = 0;  // the buyer's window, all of it the entry
    std::unique_ptr<UserHands> m_hands;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<GlobalHotkeyManager> m_hotkeys;
    std::unique_ptr<QWidget> m_own;
    ScriptRow *m_row = nullptr;
    QLineEdit *m_search = nullptr;
    FrequentPhraseChip *m_chip = nullptr;
    std::unique_ptr<DeskProbe> m_notes;
    Script m_script;  // what the row, the search hit and the hotkey send
    QStringList m_tips;
    // The program's questions before a send, and the answer the user gives.
    QStringList m_questions;
    bool m_answerYes = false;
    int m_markers = 0;
    bool m_clean = false;  // the marker went through since the case began
    WindowId m_caseChat = 0;  // the chat the case sends into, which its clean-up empties
    int m_scriptIds = 800;

    WindowManager *windows() const { return m_controller->windowManager(); }

    WindowId windowOf(Chat chat) const { return chat == Chat::BuyerEntry ? m_entry : m_chat; }

    // The rows of a case that runs in either chat.
    void bothChats()
    {
        QTest::addColumn<Chat>("chat");
        QTest::newRow("Pidgin") << Chat::Pidgin;
        QTest::newRow("GTK entry") << Chat::BuyerEntry;
    }

    // A point in the chat's input box: the lower part of Pidgin's
    // conversation; in the buyer's entry, its right end, past its text (a
    // click there leaves the caret at the end).
    QPoint inputPoint(WindowId chat) const
    {
        Windows &desk = current().windows();
        if (chat == m_entry) {
            const std::optional<WinRect> r = desk.clientRect(chat);
            return r ? desk.clientToScreen(chat, QPoint(r->right - 30, r->bottom / 2)).value_or(QPoint()) : QPoint();
        }
        const std::optional<WinRect> r = desk.windowRect(chat);
        return r ? QPoint((r->left + r->right) / 2, r->bottom - 40) : QPoint();
    }

    // How many records the other side of the chat has now (the customer's
    // for Pidgin, the buyer's own for the entry), and the messages it got
    // from such a count on.
    qsizetype receivedCount(WindowId chat) const
    {
        return chat == m_entry ? m_buyer.records.size() : m_customer.records.size();
    }
    QStringList received(WindowId chat, qsizetype from) const
    {
        return chat == m_entry ? m_buyer.messages(from) : m_customer.bodies(from);
    }

    QPoint centre(QWidget *w) const { return w->mapToGlobal(w->rect().center()); }

    // The agent clicks into the chat's input: the chat in front, the last
    // window the program saw the agent in.
    void intoTheChat(WindowId chat)
    {
        QVERIFY(tivra::test::pointerFree(10000));
        m_hands->clickInto(quint32(chat), inputPoint(chat));
        // Keys are not held back while the window manager holds the click:
        // the click would come after them.
        QVERIFY(tivra::test::pointerFree(10000));
        QTRY_COMPARE_WITH_TIMEOUT(current().windows().foregroundWindow(), chat, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windows()->recentWindows().value(0), chat, 10000);
        // The user types once the caret is there: the client takes the
        // keyboard's focus itself, after the manager named it active.
        QTRY_COMPARE_WITH_TIMEOUT(current().windows().focusWindow(), chat, 10000);
    }

    // ... and then into the program's window.
    void fromTheChatToTheProgram(WindowId chat)
    {
        intoTheChat(chat);
        if (QTest::currentTestFailed())
            return;
        intoTheProgram(chat);
    }

    // From the chat (in front) into the program's window.
    void intoTheProgram(WindowId chat)
    {
        QVERIFY(tivra::test::pointerFree(10000));
        m_hands->click(centre(m_search));
        QTRY_VERIFY_WITH_TIMEOUT(windows()->isOwnProcessWindow(current().windows().foregroundWindow()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(current().windows().focusWindow(), current().windows().foregroundWindow(), 10000);
        // Until the toolkit has taken the focus in, a press on the window
        // asks the manager to activate it, and a manager that carries such a
        // request out late would take the front from wherever the user went.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_own->windowHandle(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->getLastTargetWindow(), chat, 10000);
        QVERIFY(tivra::test::pointerFree(10000));
    }

    // The agent's own marker through the chat: everything in the input is
    // selected and the marker typed over it, then Enter. Returns the
    // messages the other side got from record `from` up to the marker.
    QStringList throughTheMarker(qsizetype from, WindowId chat)
    {
        intoTheChat(chat);
        if (QTest::currentTestFailed())
            return {};
        QString marker = QStringLiteral("marker");
        for (int n = ++m_markers; n > 0; n /= 26)
            marker += QChar(u'a' + n % 26);
        m_hands->typeHolding("Control_L", QStringLiteral("a"));
        m_hands->type(marker + QLatin1Char('\n'));
        // The marker alone, or in a message with whatever else the input held.
        const auto withTheMarker = [&] {
            for (const QString &body : received(chat, from)) {
                if (body.contains(marker))
                    return true;
            }
            return false;
        };
        const bool arrived = QTest::qWaitFor(withTheMarker, 20000);
        if (!arrived || !received(chat, from).contains(marker)) {
            QTest::qFail(qPrintable(QStringLiteral("the marker did not arrive alone: ") + shown(received(chat, from))),
                         __FILE__, __LINE__);
            return {};
        }
        QStringList got = received(chat, from);
        got.resize(got.indexOf(marker));
        m_clean = true;
        return got;
    }

    // Sends `text` the given way, from the chat, and waits for the send's end.
    // inTheProgram: the user is in the program's window already (not
    // clicking into the chat and back first).
    bool sendTheWay(Way way, const QString &text, QSignalSpy &done, WindowId chat, const QString &picture = QString(),
                    bool inTheProgram = false)
    {
        // A script of its own each time: the same one sent again at once is
        // taken for a repeat.
        m_script.id = way == Way::Hotkey ? kHotkeyScriptId : ++m_scriptIds;
        m_script.plainContent = text;
        m_script.imageFiles = picture;
        if (way == Way::Hotkey) {
            // The script's hotkey, pressed while the agent is in the chat.
            if (!setHotkeyScript(text))
                return false;
            intoTheChat(chat);
            tivra::test::tapKey({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 8);
        } else {
            if (!inTheProgram)
                fromTheChatToTheProgram(chat);
            if (way == Way::DoubleClick) {
                const int before = m_row->doubleClicks;
                doubleClick(*m_hands, centre(m_row));
                if (!QTest::qWaitFor([&] { return m_row->doubleClicks > before; }, 5000)) {
                    qWarning("the double-click did not come: %d presses", m_row->presses);
                    return false;
                }
            } else if (way == Way::SearchHit) {
                m_hands->click(centre(m_search));
                if (!tivra::test::pointerFree(10000))
                    return false;
                m_hands->type(QStringLiteral("\n"));
            } else {
                FrequentPhrase phrase = m_chip->phrase();
                phrase.content = text;
                m_chip->setPhrase(phrase);
                m_hands->click(centre(m_chip));
            }
        }
        return QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000);
    }

    // A double-click send of text into the chat that the user interrupts
    // the moment the program's paste key goes, with a click into their
    // notes. The entry, which the test can read, holds the reply then.
    void interruptedAtThePaste(const QString &text, QSignalSpy &done, WindowId chat)
    {
        const QPoint inNotes = m_notes->geometry().center();
        tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] { m_hands->clickInto(m_notes->windowId(), inNotes); });
        QVERIFY(withThePaste.ok());
        QVERIFY(sendTheWay(Way::DoubleClick, text, done, chat));
        QVERIFY(withThePaste.fired());
        if (chat == m_entry)
            QTRY_COMPARE_WITH_TIMEOUT(m_buyer.text(), text, 10000);
    }

    // The same, and then the user clicks back into the chat, where the
    // reply stands as the program's unsent leftover.
    void backToTheLeftover(const QString &text, QSignalSpy &done, WindowId chat)
    {
        interruptedAtThePaste(text, done, chat);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(SendLeftover::hasLeftover(chat));
        intoTheChat(chat);
    }

    bool setHotkeyScript(const QString &text)
    {
        return tivra::test::sql::exec("hotkey script", QStringLiteral("UPDATE scripts SET plain_content = ? WHERE id = ?"),
                                      {text, kHotkeyScriptId});
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        // The programs this test runs (the server, the client and the window
        // manager from PATH, the interpreter of the customer and of the
        // buyer's entry, with GTK for the latter). Without one the test
        // cannot say anything: in CI (CI=true) that fails it, elsewhere it
        // is skipped, and scripts/test.sh names the skip in its summary.
        const QString prosody = QStandardPaths::findExecutable(QStringLiteral("prosody"));
        const QString pidgin = QStandardPaths::findExecutable(QStringLiteral("pidgin"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        // (the system's interpreter, which has the system's slixmpp; one
        // earlier on PATH, a version manager's, may not)
        m_python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ? QStringLiteral("/usr/bin/python3")
                                                                                 : QString();
        QStringList missing;
        if (prosody.isEmpty())
            missing << QStringLiteral("prosody");
        if (pidgin.isEmpty())
            missing << QStringLiteral("pidgin");
        if (openbox.isEmpty())
            missing << QStringLiteral("openbox");
        if (m_python.isEmpty())
            missing << QStringLiteral("python3");
        else if (QProcess::execute(m_python, {QStringLiteral("-c"), QStringLiteral("import slixmpp")}) != 0)
            missing << QStringLiteral("python3-slixmpp");
        if (!m_python.isEmpty()
            && QProcess::execute(m_python, {QStringLiteral("-c"),
                                            QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); "
                                                           "from gi.repository import Gtk")})
                   != 0)
            missing << QStringLiteral("gir1.2-gtk-3.0");
        if (!missing.isEmpty()) {
            TIVRA_CANNOT_RUN("not installed: " + missing.join(QStringLiteral(", ")).toUtf8()
                             + " (scripts/install-deps.sh installs them)");
        }
        QVERIFY(m_dir.isValid());
        const QString root = m_dir.path();

        // The server.
        const quint16 port = freePort();
        QVERIFY(port);
        QByteArray config = readAll(helper(QStringLiteral("prosody.cfg.lua.in")));
        QVERIFY(!config.isEmpty());
        config.replace("@ROOT@", root.toUtf8()).replace("@PORT@", QByteArray::number(port));
        QVERIFY(writeAll(root + QStringLiteral("/prosody.cfg.lua"), config));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/certs")));
        QVERIFY(writeAccount(root + QStringLiteral("/data"), QStringLiteral("agent"), kAgentPassword, kCustomer,
                             QStringLiteral("Customer")));
        QVERIFY(writeAccount(root + QStringLiteral("/data"), QStringLiteral("customer"), kCustomerPassword, kAgent,
                             QStringLiteral("Agent")));
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(root + QStringLiteral("/prosody.out"));
        tivra::test::endWithTest(m_server);
        m_server.start(prosody, {QStringLiteral("-F"), QStringLiteral("--config"), root + QStringLiteral("/prosody.cfg.lua")});
        QVERIFY2(m_server.waitForStarted(10000), qPrintable(m_server.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return m_server.state() != QProcess::Running || portAccepts(port); }, 30000)
                     && m_server.state() == QProcess::Running,
                 readAll(root + QStringLiteral("/prosody.out")) + readAll(root + QStringLiteral("/prosody.log")));

        // The customer.
        m_customer.process.setStandardErrorFile(root + QStringLiteral("/customer.err"));
        tivra::test::endWithTest(m_customer.process);
        m_customer.process.start(m_python,
                                 {helper(QStringLiteral("customer.py")), kCustomer, kCustomerPassword,
                                  QStringLiteral("127.0.0.1"), QString::number(port)});
        QVERIFY(m_customer.process.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([&] { return m_customer.has(QStringLiteral("online"))
                                              || m_customer.process.state() != QProcess::Running; },
                                 30000)
                     && m_customer.has(QStringLiteral("online")),
                 readAll(root + QStringLiteral("/customer.err")) + m_customer.dump().toUtf8());

        // The window manager, then the agent's client, its account logging
        // in at start.
        m_openbox.setStandardOutputFile(QProcess::nullDevice());
        m_openbox.setStandardErrorFile(QProcess::nullDevice());
        tivra::test::endWithTest(m_openbox);
        m_openbox.start(openbox, {QStringLiteral("--sm-disable")});
        QVERIFY(m_openbox.waitForStarted(10000));
        QVERIFY2(tivra::test::openboxFramesNewWindows(QByteArray()), "openbox does not frame new windows");

        const QString home = root + QStringLiteral("/agent-home");
        const QString purple = home + QStringLiteral("/.purple");
        QByteArray accounts = readAll(helper(QStringLiteral("purple-accounts.xml.in")));
        QVERIFY(!accounts.isEmpty());
        accounts.replace("@PASSWORD@", kAgentPassword.toUtf8()).replace("@PORT@", QByteArray::number(port));
        QVERIFY(writeAll(purple + QStringLiteral("/accounts.xml"), accounts));
        QVERIFY(writeAll(purple + QStringLiteral("/prefs.xml"), readAll(helper(QStringLiteral("purple-prefs.xml")))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_pidgin.setProcessEnvironment(env);
        m_pidgin.setProcessChannelMode(QProcess::MergedChannels);
        m_pidgin.setStandardOutputFile(root + QStringLiteral("/pidgin.out"));
        tivra::test::endWithTest(m_pidgin);
        m_pidgin.start(pidgin, {QStringLiteral("--config=") + purple});
        QVERIFY(m_pidgin.waitForStarted(10000));
        // The agent is online once the customer sees it come.
        QVERIFY2(QTest::qWaitFor([&] { return m_customer.has(QStringLiteral("available"), kAgent)
                                              || m_pidgin.state() != QProcess::Running; },
                                 60000)
                     && m_customer.has(QStringLiteral("available"), kAgent),
                 readAll(root + QStringLiteral("/pidgin.out")) + readAll(root + QStringLiteral("/prosody.log")));
        // The customer writes first: the client opens the conversation.
        m_customer.say(QStringLiteral("您好，在吗？"));
        QVERIFY2(QTest::qWaitFor([&] { return (m_chat = findConversation()) != 0; }, 30000),
                 readAll(root + QStringLiteral("/pidgin.out")));

        // The program: its library with one script with a hotkey, its window
        // with a script row, a search box and a phrase chip, the user's hands
        // and a window of the user's own.
        ImageFileManager::instance()->setCurrentUser(57, QStringLiteral("realchat"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        QVERIFY(DatabaseManager::instance()->initialize(57));
        QVERIFY(tivra::test::sql::exec("category", QStringLiteral("INSERT INTO categories (id, name) VALUES (700, '售后')")));
        QVERIFY(tivra::test::sql::exec(
            "script", QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, hotkey, created_at) "
                                     "VALUES (?, 700, '发货', '', ?, '2024-01-01 00:00:00')"),
            {kHotkeyScriptId, kScriptHotkey}));
        AppSettings::instance().setDoubleClickAutoSend(true);
        AppSettings::instance().setFrequentPhraseAutoSend(true);
        AppSettings::instance().setHotkeyGlobalEnabled(true);
        ScriptController::setTipHandler([this](const QString &text, int) { m_tips << text; });
        ScriptController::setQuestionHandler([this](const QString &text, std::function<void(bool)> answer) {
            m_questions << text;
            QTimer::singleShot(0, m_controller.get(), [answer = std::move(answer), yes = m_answerYes] { answer(yes); });
        });
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());

        m_own = std::make_unique<QWidget>();
        m_own->setWindowTitle(QStringLiteral("Tivra"));
        auto *layout = new QVBoxLayout(m_own.get());
        m_search = new QLineEdit(m_own.get());
        layout->addWidget(m_search);
        connect(m_search, &QLineEdit::returnPressed, this,
                [this] { m_controller->sendTextContent(m_script.plainContent, 0, -1); });
        m_row = new ScriptRow(m_own.get());
        m_row->setMinimumSize(300, 60);
        m_row->setAutoFillBackground(true);
        m_row->onDoubleClick = [this] { return m_controller->sendScriptDirect(m_script, false); };
        layout->addWidget(m_row);
        FrequentPhrase phrase;
        phrase.id = 702;
        phrase.content = QStringLiteral("好的");
        m_chip = new FrequentPhraseChip(phrase, m_own.get());
        m_chip->onClicked = [this](const FrequentPhrase &p) {
            m_controller->sendTextContent(p.content, p.id, AppSettings::instance().frequentPhraseAutoSend() ? 1 : 0);
        };
        layout->addWidget(m_chip);
        m_own->setGeometry(1300, 100, 360, 260);
        m_own->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_own.get()));

        GlobalHotkeyManager::Host host;
        host.scriptsWithHotkeys = [this] { return m_controller->getScriptsWithHotkeys(); };
        host.dispatchHotkeyScripts = [this](const QString &hotkey, WindowId window) {
            m_controller->dispatchHotkeyScripts(hotkey, window);
        };
        host.windowManager = m_controller->windowManager();
        host.lastTargetWindow = [this] { return m_controller->windowManager()->getLastTargetWindow(); };
        m_hotkeys = std::make_unique<GlobalHotkeyManager>(host, m_own.get());
        QCOMPARE(m_hotkeys->failedScriptHotkeyCount(), 0);

        m_hands = std::make_unique<UserHands>();
        QVERIFY(m_hands->ok());
        m_notes = std::make_unique<DeskProbe>();
        DeskProbe::Options notes;
        notes.processName = QStringLiteral("notes");
        notes.resClass = QStringLiteral("Notes");
        notes.title = QStringLiteral("我的笔记");
        notes.geometry = QRect(200, 620, 450, 330);
        QVERIFY2(m_notes->start(notes), qPrintable(m_notes->errorString()));

        // The buyer's chat: a window of its own above Pidgin's conversation
        // and left of the program's window, with a temporary HOME.
        QProcessEnvironment buyerEnv = QProcessEnvironment::systemEnvironment();
        buyerEnv.insert(QStringLiteral("HOME"), root + QStringLiteral("/buyer-home"));
        buyerEnv.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        buyerEnv.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        buyerEnv.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_buyer.process.setProcessEnvironment(buyerEnv);
        m_buyer.process.setStandardErrorFile(root + QStringLiteral("/buyer.err"));
        tivra::test::endWithTest(m_buyer.process);
        m_buyer.process.start(m_python, {helper(QStringLiteral("entry_chat.py")), QStringLiteral("Buyer"),
                                         QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("600"),
                                         QStringLiteral("44")});
        QVERIFY(m_buyer.process.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([&] { return !m_buyer.last(QStringLiteral("ready")).isEmpty()
                                              || m_buyer.process.state() != QProcess::Running; },
                                 30000)
                     && m_buyer.process.state() == QProcess::Running,
                 readAll(root + QStringLiteral("/buyer.err")));
        m_entry = WindowId(m_buyer.last(QStringLiteral("ready")).value(QStringLiteral("window")).toInteger());
        QVERIFY(current().windows().isWindow(m_entry));

        // Each chat input is empty and sends what is typed into it.
        QCOMPARE(throughTheMarker(m_buyer.records.size(), m_entry), QStringList());
        QCOMPARE(throughTheMarker(m_customer.records.size(), m_chat), QStringList());
    }

    void init()
    {
        m_tips.clear();
        m_clean = false;
        m_caseChat = m_chat;
    }

    // A case that stopped before its marker may have left a message on its
    // way or text in the chat input: the marker takes both, so the next
    // case starts clean.
    void cleanup()
    {
        if (!m_clean)
            throughTheMarker(receivedCount(m_caseChat), m_caseChat);
    }

    void cleanupTestCase()
    {
        ScriptController::setTipHandler({});
        ScriptController::setQuestionHandler({});
        m_hotkeys.reset();
        m_notes.reset();
        m_buyer.process.closeWriteChannel();
        stopProcess(m_buyer.process);
        m_controller.reset();
        m_own.reset();
        stopProcess(m_pidgin);
        stopProcess(m_openbox);
        m_customer.process.closeWriteChannel();
        stopProcess(m_customer.process);
        stopProcess(m_server);
    }

    // Each way of sending, each kind of text: the customer gets the text
    // once, exactly as written.
    void replyArrivesExactlyOnce_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("text");
        QTest::newRow("double-click") << Way::DoubleClick << QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？");
        QTest::newRow("search hit") << Way::SearchHit << QStringLiteral("亲，已为您备注加急发货");
        QTest::newRow("hotkey") << Way::Hotkey << QStringLiteral("好的，马上为您处理");
        QTest::newRow("phrase chip") << Way::PhraseChip << QStringLiteral("感谢您的耐心等待");
        QTest::newRow("multi-line") << Way::DoubleClick << QStringLiteral("您好：\n1. 先拍下\n2. 再付款\n\n谢谢！");
        QTest::newRow("emoji") << Way::DoubleClick
                               << QStringLiteral("好的👍🏽 收到啦👨‍👩‍👧 🇨🇳 ❤️");
        QTest::newRow("3,000 characters") << Way::SearchHit << longReply();
    }
    void replyArrivesExactlyOnce()
    {
        QFETCH(Way, way);
        QFETCH(QString, text);
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = m_customer.records.size();
        QVERIFY(sendTheWay(way, text, done, m_chat));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(shown(throughTheMarker(from, m_chat)), shown({text}));
        QCOMPARE(m_tips, QStringList());
    }

    // A clipboard manager beside the chat: one that looks at the clipboard
    // every 20 ms (its reads never hide Pidgin's), one that takes each new
    // content over with a copy (Pidgin then reads the manager's copy). Each
    // send arrives exactly once and says so.
    void replyArrivesBesideAClipboardManager_data()
    {
        using Kind = tivra::test::ClipboardManagerProcess::Kind;
        QTest::addColumn<int>("manager");
        QTest::newRow("manager looks every 20 ms") << int(Kind::Poll);
        QTest::newRow("manager takes the clipboard over") << int(Kind::Keep);
    }
    void replyArrivesBesideAClipboardManager()
    {
        QFETCH(int, manager);
        tivra::test::ClipboardManagerProcess other{tivra::test::ClipboardManagerProcess::Kind(manager)};
        QVERIFY(other.ok());
        for (const QString &text : {QStringLiteral("您好，请稍等"), QStringLiteral("已为您查询到订单，今天发货")}) {
            QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
            const qsizetype from = m_customer.records.size();
            QVERIFY(sendTheWay(Way::DoubleClick, text, done, m_chat));
            QVERIFY2(done.first().first().toBool(), qPrintable(m_tips.join(QLatin1Char('|'))));
            QCOMPARE(shown(throughTheMarker(from, m_chat)), shown({text}));
            QCOMPARE(m_tips, QStringList());
        }
        QVERIFY(other.count(QStringLiteral("read")) > 0);  // it did read what the sends offered
        if (manager == int(tivra::test::ClipboardManagerProcess::Kind::Keep))
            QVERIFY(other.count(QStringLiteral("owner")) > 0);  // and took it over
    }

    // A script of text and a picture: the chat's input takes text only (it
    // asks the clipboard for text forms alone), so the picture never goes.
    // The send does not report success and says so, naming the chat; it
    // presses no Enter, so the customer gets no half of the reply.
    void pictureTheChatRefusesIsTold()
    {
        const QString picture = tivra::test::storeImage({48, 32}, qRgb(200, 60, 30));
        QVERIFY(!picture.isEmpty());
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = m_customer.records.size();
        QVERIFY(sendTheWay(Way::DoubleClick, QStringLiteral("请看图片："), done, m_chat, picture));
        const QStringList got = throughTheMarker(from, m_chat);
        QCOMPARE(shown(got), shown({}));
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(m_tips.size(), 1);
        QVERIFY2(m_tips.first().contains(QStringLiteral("Customer")), qPrintable(m_tips.first()));
    }

    // A send interrupted at its paste leaves its reply in the chat input;
    // the user empties the input by hand (Ctrl+A, BackSpace) and sends
    // again. The input copies nothing now, and the read's probe tells it
    // empty: the other side gets the second reply once, and the user is
    // asked nothing.
    void inputEmptiedByHandTakesTheNextSend_data() { bothChats(); }
    void inputEmptiedByHandTakesTheNextSend()
    {
        QFETCH(Chat, chat);
        const WindowId target = m_caseChat = windowOf(chat);
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = receivedCount(target);
        backToTheLeftover(QStringLiteral("第一条回复，被打断"), done, target);
        if (QTest::currentTestFailed())
            return;
        m_hands->typeHolding("Control_L", QStringLiteral("a"));
        m_hands->press("BackSpace");
        done.clear();
        m_tips.clear();
        m_questions.clear();
        const QString second = QStringLiteral("第二条回复，完整送达");
        QVERIFY(sendTheWay(Way::DoubleClick, second, done, target));
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(done.size(), 1);
        QVERIFY2(done.first().first().toBool(), qPrintable(SendLeftover::withheldMessage(target)));
        QCOMPARE(shown(throughTheMarker(from, target)), shown({second}));
        QCOMPARE(m_tips, QStringList());
        // (The window's title names no chat the program knows, and the click
        // back may have opened another chat's input: the record of the
        // emptied leftover stays, for the reads of later sends there.)
    }

    // The user clicks into a window of their own with the program's paste:
    // the send stops there, its reply left in the chat input. The next send
    // into the chat removes that leftover first: the other side gets the
    // second reply once, alone, the user is asked nothing, and the user's
    // window got nothing.
    void interruptedSendThenASecond_data() { bothChats(); }
    void interruptedSendThenASecond()
    {
        QFETCH(Chat, chat);
        const WindowId target = m_caseChat = windowOf(chat);
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = receivedCount(target);
        m_notes->clearEvents();
        interruptedAtThePaste(QStringLiteral("第一条回复，被打断"), done, target);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(m_tips.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(current().windows().foregroundWindow(), WindowId(m_notes->windowId()), 10000);
        done.clear();
        m_tips.clear();
        m_questions.clear();
        // The user goes back into the chat (a click into its input) before
        // asking again: a click changes no text, the text there is exactly
        // the program's own, and the send removes it without a question.
        const QString second = QStringLiteral("第二条回复，完整送达");
        QVERIFY(sendTheWay(Way::DoubleClick, second, done, target));
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(shown(throughTheMarker(from, target)), shown({second}));
        QCOMPARE(m_tips, QStringList());
        QVERIFY(m_notes->events(QStringLiteral("paste")).isEmpty());
        QCOMPARE(typedLetters(*m_notes), QString());
    }

    // A send interrupted at its paste leaves its reply in the buyer's
    // entry; the user clicks back into it and edits it: adds words of their
    // own at its end or inside it, or deletes characters inside it; may
    // step the caret back, and turns to the program. The next send reads
    // the entry, finds the reply edited, and is withheld: nothing pasted, no
    // Enter, the entry's text exactly the user's and the caret where the
    // user left it (a letter typed next lands there). The user is told why,
    // and asked nothing.
    void editedLeftoverStaysWithTheUser_data()
    {
        QTest::addColumn<QString>("edit");  // words after the reply, words inside it, characters deleted from it
        QTest::addColumn<int>("back");  // the user's Left presses after the edit (-1: Home)
        QTest::newRow("the caret at the end") << QStringLiteral("after") << 0;
        QTest::newRow("the caret stepped back into the words") << QStringLiteral("after") << 4;
        QTest::newRow("the caret at the start") << QStringLiteral("after") << -1;
        QTest::newRow("words inside it") << QStringLiteral("inside") << 0;
        QTest::newRow("characters deleted from it") << QStringLiteral("deleted") << 0;
    }
    void editedLeftoverStaysWithTheUser()
    {
        QFETCH(QString, edit);
        QFETCH(int, back);
        m_caseChat = m_entry;
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = receivedCount(m_entry);
        const QString reply = QStringLiteral("第一条回复，被打断");
        backToTheLeftover(reply, done, m_entry);
        if (QTest::currentTestFailed())
            return;
        m_hands->press("End");
        QString edited = reply;
        if (edit == QLatin1String("after")) {
            m_hands->type(QStringLiteral(" plus mine"));
            edited += QStringLiteral(" plus mine");
        } else {
            // Into the reply, behind "第一条回复".
            for (int i = 0; i < 4; ++i)
                m_hands->press("Left");
            if (edit == QLatin1String("inside")) {
                m_hands->type(QStringLiteral(" mine"));
                edited.insert(5, QStringLiteral(" mine"));
            } else {
                m_hands->press("BackSpace");
                m_hands->press("BackSpace");
                edited.remove(3, 2);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_buyer.text(), edited, 10000);
        const int edge = m_buyer.cursor();
        for (int i = 0; i < back; ++i)
            m_hands->press("Left");
        if (back < 0)
            m_hands->press("Home");
        const int caret = back < 0 ? 0 : edge - back;
        QTRY_COMPARE_WITH_TIMEOUT(m_buyer.cursor(), caret, 10000);
        intoTheProgram(m_entry);
        if (QTest::currentTestFailed())
            return;
        done.clear();
        m_tips.clear();
        m_questions.clear();
        QVERIFY(sendTheWay(Way::DoubleClick, QStringLiteral("第二条回复"), done, m_entry, QString(), true));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(m_tips, QStringList{SendLeftover::withheldMessage(m_entry)});
        QVERIFY2(m_tips.first().contains(QStringLiteral("Buyer")), qPrintable(m_tips.first()));
        // The user goes on typing where they are: after every key of the
        // send's, the letter shows what the send left there.
        QTRY_COMPARE_WITH_TIMEOUT(current().windows().focusWindow(), m_entry, 10000);
        m_hands->type(QStringLiteral("x"));
        QString expected = edited;
        expected.insert(caret, QLatin1Char('x'));
        QTRY_COMPARE_WITH_TIMEOUT(m_buyer.text(), expected, 10000);
        QCOMPARE(shown(throughTheMarker(from, m_entry)), shown({}));
    }

    // The user types into the chat right after the program's paste, before
    // its Enter: a line break of their own, a word. That is the user's work:
    // the send stops without its Enter and says so, and nothing of it (nor
    // of the reply) reaches the customer.
    void userKeysAfterThePasteStayWithTheUser_data()
    {
        QTest::addColumn<bool>("shiftEnter");
        QTest::addColumn<QString>("word");
        QTest::newRow("Shift+Enter and a word") << true << QStringLiteral("ok");
        QTest::newRow("a word") << false << QStringLiteral("yes");
        QTest::newRow("a lone Shift+Enter") << true << QString();
    }
    void userKeysAfterThePasteStayWithTheUser()
    {
        QFETCH(bool, shiftEnter);
        QFETCH(QString, word);
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = m_customer.records.size();
        std::atomic<bool> typed{false};
        {
            tivra::test::ProgramKeyWatch withThePaste(0x76 /* v */, [&] {
                if (shiftEnter)
                    m_hands->typeHolding("Shift_L", QStringLiteral("\n"));
                if (!word.isEmpty())
                    m_hands->type(word);
                typed = true;
            });
            QVERIFY(withThePaste.ok());
            QVERIFY(sendTheWay(Way::DoubleClick, QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？"), done, m_chat));
            QTRY_VERIFY_WITH_TIMEOUT(typed, 10000);
        }
        QCOMPARE(shown(throughTheMarker(from, m_chat)), shown({}));
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(m_tips.size(), 1);
    }

    // The user double-clicks a script and, within the first tens of
    // milliseconds, clicks into a window of their own and types there. The
    // user's window gets no paste and no key of the program's, the chat is
    // never brought back over it, and every key the user types lands there.
    // Nothing reaches the customer unless the send was through before the
    // click (then the reply arrived once).
    void earlyLeaveKeepsTheUsersWindow_data()
    {
        QTest::addColumn<int>("clickAfterMs");
        for (int ms : {0, 8, 16, 24, 40, 60, 100})
            QTest::addRow("%d ms", ms) << ms;
    }
    void earlyLeaveKeepsTheUsersWindow()
    {
        QFETCH(int, clickAfterMs);
        QSignalSpy done(m_controller.get(), &ScriptController::sendCompleted);
        const qsizetype from = m_customer.records.size();
        const QString text = QStringLiteral("您好，这单已经为您加急");
        m_script.id = ++m_scriptIds;
        m_script.plainContent = text;
        m_script.imageFiles.clear();
        fromTheChatToTheProgram(m_chat);
        if (QTest::currentTestFailed())
            return;
        m_notes->clearEvents();
        Windows &desk = current().windows();
        QList<WindowId> fronts;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const WindowId w = desk.foregroundWindow();
            if (fronts.isEmpty() || fronts.last() != w)
                fronts << w;
        });
        sampler.start(2);
        const QPoint inRow = centre(m_row);
        const QPoint inNotes = m_notes->geometry().center();
        const quint32 notes = m_notes->windowId();
        std::atomic<bool> clicked{false};
        std::thread user([&] {
            doubleClick(*m_hands, inRow);
            // At once: the next millisecond of the server's clock (a press in
            // the very millisecond of the asking one is taken for its own).
            std::this_thread::sleep_for(std::chrono::milliseconds(qMax(clickAfterMs, 1)));
            m_hands->clickInto(notes, inNotes);
            clicked = true;
        });
        const int asks = m_row->doubleClicks;
        const bool userDone = QTest::qWaitFor([&] { return clicked.load(); }, 10000);
        user.join();
        QVERIFY(userDone);
        QTRY_VERIFY2_WITH_TIMEOUT(m_row->doubleClicks > asks, qPrintable(QStringLiteral("%1 presses").arg(m_row->presses)),
                                  10000);
        // A send the program refused at its start (the user had left already)
        // has no completion; one it started ends.
        if (m_row->started)
            QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isSending(), 10000);
        // The user types once their window is in front, as a person who
        // looks does (a busy window manager carries the click out late).
        const bool userInFront = QTest::qWaitFor([&] { return desk.foregroundWindow() == notes; }, 10000);
        const QString words = QStringLiteral("still my notes");
        if (userInFront) {
            m_hands->type(words);
            QTRY_VERIFY_WITH_TIMEOUT(typedLetters(*m_notes).size() >= words.size() || desk.foregroundWindow() != notes,
                                     10000);
        }
        sampler.stop();
        const bool sent = !done.isEmpty() && done.first().first().toBool();
        QStringList frontNames;
        for (WindowId w : fronts)
            frontNames << (w == notes ? QStringLiteral("notes") : w == m_chat ? QStringLiteral("chat")
                                                               : QString::number(w, 16));
        const WindowId front = desk.foregroundWindow();
        const qsizetype pastes = m_notes->events(QStringLiteral("paste")).size();
        const QString notesGot = typedLetters(*m_notes);
        const QStringList customerGot = throughTheMarker(from, m_chat);
        qInfo().noquote() << QStringLiteral("early leave after %1 ms: %2; fronts %3; the user's window got %4 pastes "
                                            "and \"%5\"; the customer got %6; tips %7")
                                 .arg(clickAfterMs)
                                 .arg(QLatin1String(sent ? "sent" : m_row->started ? "stopped" : "refused at the start"),
                                      frontNames.join(QLatin1Char(' ')))
                                 .arg(pastes)
                                 .arg(notesGot, shown(customerGot), m_tips.join(QLatin1Char('|')));
        const qsizetype userFront = fronts.indexOf(WindowId(notes));
        QVERIFY2(userFront >= 0, "the user's window never came to the front");
        QVERIFY2(!fronts.mid(userFront).contains(m_chat), "the chat was brought back over the user's window");
        QCOMPARE(front, WindowId(notes));
        QCOMPARE(pastes, 0);
        QCOMPARE(notesGot, words);
        QCOMPARE(shown(customerGot), shown(sent ? QStringList{text} : QStringList()));
        QCOMPARE(m_tips.size(), sent ? 0 : 1);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestPidginXvfb, QApplication)
#include "tst_pidgin_xvfb.moc"
