#pragma once

// The fixture the chat-client sender tests share: a fake desktop with one
// client window (and another program's window beside it), a sender of the
// class under test, stored pictures and attachment files, scripts of the
// usual shapes, and the two views a test compares with a sender's timeline:
//  - journal(): the fake desktop's journal slice of what reached the system
//    (Ctrl+V, Enter, Shift+Enter, clicks, activations, clipboard file drops),
//    one "<ms> <what>" line each, ms counted from the send's start;
//  - the chat input's events and messages.
//
//   SenderDesk<QQSender> d(desk::Client::QQ);
//   AutoSendScope autoSend(true);
//   QVERIFY(d.sender.sendScript(shapes.textAndImages(), d.client.window));
//   QVERIFY(d.run());
//   QCOMPARE(d.journal(), (QStringList{"200 Ctrl+V", ...}));

#include "support/FakeDesktopFixtures.h"
#include "support/SendTestSupport.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <functional>

namespace senders_test {

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

// A PNG of the given size stored in the user's images folder; its stored name.
inline QString storeImage(QSize size, QRgb color = qRgb(20, 90, 160))
{
    return tivra::test::storeImage(size, color);
}

// A desk probe's "message" event as "text:...|image:WxH|file:<name>".
inline QString renderProbeMessage(const QJsonObject &message)
{
    return tivra::test::renderMessage(message);
}

// A file in the user's attachments folder; its absolute path.
inline QString storeAttachment(const QString &name, const QByteArray &bytes = QByteArrayLiteral("report"))
{
    const QString path = QDir(ImageFileManager::instance()->getAttachmentsDirectory()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

// The effective auto-send choice for one test.
struct AutoSendScope
{
    explicit AutoSendScope(bool on)
    {
        AppSettings::instance().autoSendOverrideValue = on;
        AppSettings::instance().autoSendOverrideActive = true;
    }
    ~AutoSendScope() { AppSettings::instance().autoSendOverrideActive = false; }
};

// Stored pictures and an attachment for a test class; set up once in
// initTestCase (after the user was chosen).
struct Material
{
    QString small1;    // 8 x 8
    QString small2;    // 10 x 6
    QString attachment;  // "报价单.pdf" in the attachments folder

    bool prepare(int userId, const QString &userName)
    {
        ImageFileManager::instance()->setCurrentUser(userId, userName);
        if (!ImageFileManager::instance()->ensureImageDirectoryExists())
            return false;
        small1 = storeImage({8, 8}, qRgb(1, 2, 3));
        small2 = storeImage({10, 6}, qRgb(4, 5, 6));
        attachment = storeAttachment(QStringLiteral("报价单.pdf"));
        return !small1.isEmpty() && !small2.isEmpty() && !attachment.isEmpty();
    }

    // The usual script shapes by name, with plain content, picture list and
    // content items in agreement: "text", "images" (two pictures),
    // "text+images", "segments" (甲 #分段# 乙 and a picture #分段# 丙),
    // "attachment" (text and attachment), "attachment only", "empty".
    Script script(const QString &shape) const
    {
        Script s;
        if (shape == QLatin1String("text")) {
            s.plainContent = QStringLiteral("您好");
            s.appendTextBlock(s.plainContent);
        } else if (shape == QLatin1String("images")) {
            s.appendImageBlock(small1);
            s.appendImageBlock(small2);
        } else if (shape == QLatin1String("text+images")) {
            s.plainContent = QStringLiteral("您好");
            s.appendTextBlock(s.plainContent);
            s.appendImageBlock(small1);
            s.appendImageBlock(small2);
        } else if (shape == QLatin1String("segments")) {
            s.plainContent = QStringLiteral("甲#分段#乙#分段#丙");
            s.appendTextBlock(QStringLiteral("甲#分段#乙"));
            s.appendImageBlock(small1);
            s.appendTextBlock(QStringLiteral("#分段#丙"));
        } else if (shape == QLatin1String("attachment")) {
            s.plainContent = QStringLiteral("请查收");
            s.appendTextBlock(s.plainContent);
            s.attachmentFile = attachment;
        } else if (shape == QLatin1String("attachment only")) {
            s.attachmentFile = attachment;
        }
        return s;
    }
};

// Renders one journal entry: keys as their chord ("Ctrl+V", "Enter",
// "Shift+Enter"), a mouse batch as "click"; other operations as "op(args)";
// " -> result" follows when an operation failed or was partly taken.
inline QString renderEntry(const JournalEntry &e)
{
    if (e.op == QLatin1String("SendInput")) {
        if (e.args.startsWith(QLatin1String("mouse(")))
            return e.result.startsWith(QLatin1String("3/3")) ? QStringLiteral("click") : QStringLiteral("click -> ") + e.result;
        QStringList pressed;
        for (const QString &token : e.args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (token.startsWith(QLatin1Char('+')))
                pressed << token.mid(1);
        }
        QString out = pressed.join(QLatin1Char('+'));
        if (!e.result.isEmpty() && !e.result.startsWith(QStringLiteral("%1/").arg(e.args.count(QLatin1Char(' ')) + 1)))
            out += QStringLiteral(" -> ") + e.result;
        return out;
    }
    QString out = e.call();
    if (e.result == QLatin1String("false") || e.result.startsWith(QLatin1String("failed")) || e.result.startsWith(QLatin1String("busy")))
        out += QStringLiteral(" -> ") + e.result;
    return out;
}

template<class Sender>
struct SenderDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    ClipboardManager clipboard;
    WindowManager windows;
    Sender sender{&clipboard, &windows};
    QSignalSpy completions{&sender, &Sender::sendCompleted};
    desk::ChatClient client;
    WindowId other = 0;  // another program's window, with a chat input of its own
    qint64 start = 0;
    qint64 completedAt = -1;  // virtual time of the first completion

    explicit SenderDesk(desk::Client which, const WinRect &rect = {100, 100, 1300, 900})
    {
        other = fake.window()
                    .cls(QStringLiteral("OtherApp"))
                    .title(QStringLiteral("另一个程序"))
                    .process(QStringLiteral("C:/x/other.exe"), 77)
                    .rect({0, 0, 600, 400})
                    .add();
        fake.chatInput(other);
        client = desk::addClient(fake, which, rect);
        fake.setForeground(client.window);
        start = fake.now();
        QObject::connect(&sender, &Sender::sendCompleted, &sender, [this] {
            if (completedAt < 0)
                completedAt = fake.now();
        });
    }

    // Runs the clock until the send completed, then a while longer (the
    // window manager's poll keeps the clock from ever idling).
    bool run(qint64 limitMs = 30000)
    {
        const bool done = fake.runUntil([this] { return !completions.isEmpty(); }, limitMs);
        fake.advance(3000);
        return done;
    }
    bool succeeded() const { return completions.size() == 1 && completions.first().first().toBool(); }
    bool failedOnce() const { return completions.size() == 1 && !completions.first().first().toBool(); }

    // The journal slice of what reached the system, relative to the start.
    QStringList journal(const QStringList &ops = {QStringLiteral("SendInput"), QStringLiteral("SetForegroundWindow"),
                                                  QStringLiteral("WriteFileDrop"), QStringLiteral("PostMessage")}) const
    {
        QStringList out;
        for (const JournalEntry &e : fake.journalSlice(ops, start))
            out << QStringLiteral("%1 %2").arg(e.ms - start).arg(renderEntry(e));
        return out;
    }
    // The chat input's messages of a window (default: the client's).
    QStringList messages(WindowId window = 0) const
    {
        return const_cast<FakePlatform &>(fake).chatInput(window ? window : client.window).messageTexts();
    }
    QStringList draft() const
    {
        QStringList out;
        for (const ChatPart &part : client.chat->draft())
            out << part.describe();
        return out;
    }
    int pastes(WindowId window = 0) const
    {
        int n = 0;
        for (const ChatEvent &e : const_cast<FakePlatform &>(fake).chatInput(window ? window : client.window).events())
            n += e.event == QLatin1String("paste");
        return n;
    }
    // Synthetic input after a virtual time.
    int inputsAfter(qint64 ms) const
    {
        return int(fake.journalSlice(QStringList{QStringLiteral("SendInput")}, ms + 1).size());
    }
    QString hex(WindowId w) const { return QStringLiteral("0x%1").arg(w, 0, 16); }
};

// The outcome rows every sender shares: each fault ends the send with one
// sendCompleted(false), leaves the other program's input untouched and types
// nothing afterwards. Returns an empty string or what went wrong.
template<class Sender>
QString checkFailedCleanly(SenderDesk<Sender> &d)
{
    if (!d.failedOnce())
        return QStringLiteral("completions: %1").arg(d.completions.size())
            + (d.completions.isEmpty() ? QString() : QStringLiteral(" first=%1").arg(d.completions.first().first().toBool()));
    if (!d.messages(d.other).isEmpty() || d.pastes(d.other) != 0)
        return QStringLiteral("input reached the other program");
    d.fake.advance(10000);
    if (d.inputsAfter(d.completedAt) != 0 || d.completions.size() != 1)
        return QStringLiteral("input or a completion after the end");
    return QString();
}

// Fills the placeholders of expected lines: %W the client's window handle,
// %A the attachment's native path.
template<class Sender>
QStringList fillPlaceholders(const SenderDesk<Sender> &d, const Material &m, QStringList lines)
{
    for (QString &l : lines)
        l.replace(QLatin1String("%W"), d.hex(d.client.window)).replace(QLatin1String("%A"), QDir::toNativeSeparators(m.attachment));
    return lines;
}

// The columns of a shape table: the script shape (Material::script), the
// auto-send choice, and the expected journal slice, messages and draft.
inline void addShapeColumns()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("autoSend");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("draft");
}

// One row of a shape table: the send succeeds once, and the journal slice,
// the messages and the draft are the expected ones. prepare may add to the
// desk before the send (a pane, a dialog, flags on the sender).
template<class Sender>
void runShapeRow(desk::Client client, const Material &m, const std::function<void(SenderDesk<Sender> &)> &prepare = {})
{
    QFETCH(QString, shape);
    QFETCH(bool, autoSend);
    QFETCH(QStringList, journal);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, draft);
    SenderDesk<Sender> d(client);
    if (prepare)
        prepare(d);
    AutoSendScope scope(autoSend);
    QVERIFY(d.sender.sendScript(m.script(shape), d.client.window));
    QVERIFY(d.run());
    QVERIFY(d.succeeded());
    QCOMPARE(d.journal(), fillPlaceholders(d, m, journal));
    QCOMPARE(d.messages(), fillPlaceholders(d, m, messages));
    QCOMPARE(d.draft(), fillPlaceholders(d, m, draft));
}

// The columns of a fault table: the script shape, the fault ("busy
// clipboard" for good, "clipboard taken" (another program writes it right
// after each of ours), "window gone" or "user clicks away" (into the other
// program) at the given time after the start), the pastes the client's input saw before the failure and
// the clipboard attempts (-1: not counted).
inline void addFaultColumns()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<int>("pastes");
    QTest::addColumn<int>("attempts");
}

// One fault row, auto-send on: one sendCompleted(false), the expected pastes,
// nothing for the other program and no input after the failure.
template<class Sender>
void runFaultRow(desk::Client client, const Material &m, const std::function<void(SenderDesk<Sender> &)> &prepare = {})
{
    QFETCH(QString, shape);
    QFETCH(QString, fault);
    QFETCH(int, atMs);
    QFETCH(int, pastes);
    QFETCH(int, attempts);
    SenderDesk<Sender> d(client);
    if (prepare)
        prepare(d);
    AutoSendScope scope(true);
    if (fault == QLatin1String("busy clipboard"))
        d.fake.setFault(Fault::ClipboardBusy);
    else if (fault == QLatin1String("clipboard taken"))
        d.fake.setFault(Fault::ClipboardTakenAfterWrite);
    else if (fault == QLatin1String("window gone"))
        d.fake.at(d.start + atMs, [&d] { d.fake.destroyWindow(d.client.window); });
    else if (fault == QLatin1String("user clicks away"))
        d.fake.at(d.start + atMs, [&d] { d.fake.userClick({50, 50}); });  // into the other program
    else
        QFAIL("unknown fault");
    QVERIFY(d.sender.sendScript(m.script(shape), d.client.window));
    QVERIFY(d.run());
    const QString problem = checkFailedCleanly(d);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral("\n") + d.journal().join(QLatin1Char('\n'))));
    QCOMPARE(d.pastes(), pastes);
    if (fault.contains(QLatin1String("clipboard")))
        QVERIFY(d.messages().isEmpty());
    if (attempts >= 0) {
        const int seen = int(d.fake.journalSlice({QStringLiteral("OpenClipboard"), QStringLiteral("WriteFileDrop")}, d.start).size());
        QCOMPARE(seen, attempts);
    }
}

} // namespace senders_test

Q_DECLARE_METATYPE(tivra::platform::WinRect)
