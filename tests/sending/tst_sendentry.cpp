// The send entries end to end on the fake desktop: a stored script goes to
// the most recent external window, the lock refuses a second send while the
// first runs and is released by that send's completion only; an attachment
// follows (only from the attachments folder) once the script has been typed;
// hotkeys, paste entries, overrides and faults.

#include "support/AskingWindow.h"
#include "support/FakeDesktopFixtures.h"
#include "support/SendTestSupport.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Global.h"
#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Errors.h"
#include "platform/Win32Constants.h"
#include "sending/EditedLeftover.h"
#include "sending/ClientCopying.h"
#include "sending/LeftoverFile.h"
#include "sending/ManualSendLock.h"
#include "sending/PasteTaken.h"
#include "sending/ScriptController.h"
#include "sending/SendLeftover.h"
#include "sending/SendStrategyManager.h"
#include "sending/senders/ScriptSender.h"
#include "sending/senders/DefaultSender.h"
#include "sending/senders/ChromiumSender.h"
#include "sending/senders/ChatSenderFrame.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QThread>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <sys/stat.h>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace w32 = tivra::platform::w32;
namespace desk = tivra::testing::desk;
namespace sql = tivra::test::sql;

namespace {

// An editor the agent used last, the program's own window in front, and the
// controller that has seen both.
struct EntryDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
    WindowId own = 0;
    std::unique_ptr<ScriptController> controller;
    std::unique_ptr<QSignalSpy> done;

    explicit EntryDesk(DatabaseManager *db = nullptr)
    {
        fake.setForeground(editor.window);
        controller = std::make_unique<ScriptController>(db);
        fake.advance(600);  // the window manager's poll records the editor
        own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        fake.setForeground(own);
        fake.advance(600);
        done = std::make_unique<QSignalSpy>(controller.get(), &ScriptController::sendCompleted);
    }
    bool waitFor(int completions) { return fake.runUntil([&] { return done->size() >= completions; }, 20000); }
    int inputsAfter(qint64 ms) { return int(fake.journalSlice(QStringList{QStringLiteral("SendInput")}, ms + 1).size()); }
    bool lockHeld() const { return controller->manualSendLock()->isActive(); }
    // Makes window the one the agent used last, with the program in front again.
    void useLast(WindowId window)
    {
        fake.setForeground(window);
        fake.advance(600);
        fake.setForeground(own);
        fake.advance(600);
    }
};

using tivra::test::AskingWindow;

// A script the default sender types (a picture name that names no stored
// picture routes it there and adds no picture step).
Script typedScript(int id, const QString &text)
{
    Script s;
    s.id = id;
    s.plainContent = text;
    s.imageFiles = QStringLiteral("x");
    return s;
}

QString writeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("data");
    return path;
}

bool draftHasFile(const FakeChatInput &chat, const QString &name)
{
    for (const ChatPart &part : chat.draft()) {
        if (part.describe().contains(name))
            return true;
    }
    for (const ChatMessage &m : chat.messages()) {
        if (m.describe().contains(name))
            return true;
    }
    return false;
}

// The records file's rows, one line each.
QStringList describe(const QList<LeftoverRow> &rows)
{
    QStringList out;
    for (const LeftoverRow &r : rows)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6%7")
                   .arg(r.window)
                   .arg(r.pid)
                   .arg(r.windowClass, r.conversation, r.text)
                   .arg(r.objects)
                   .arg(r.titled ? QStringLiteral(" titled") : QString());
    return out;
}

LeftoverRow leftoverRow(const QString &text, quint64 window = 4194305)
{
    return LeftoverRow{window, 4242, QStringLiteral("Notepad"), QString(), text, 0, false};
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A row of the records file as the program writes it.
QByteArray leftoverJson(const QString &text, qint64 pid = 4242)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("window"), QStringLiteral("4194305")},
                                     {QStringLiteral("pid"), double(pid)},
                                     {QStringLiteral("class"), QStringLiteral("Notepad")},
                                     {QStringLiteral("conversation"), QString()},
                                     {QStringLiteral("text"), text},
                                     {QStringLiteral("objects"), 0}})
        .toJson(QJsonDocument::Compact);
}

// What one send of a script into a client's window came to, the client
// reading each paste's clipboard readDelayMs after the keys.
struct LateReadSend
{
    bool completed = false;
    bool success = false;
    QStringList messages;
    QStringList draft;
    int enters = 0;        // Enter keys that reached the client
    int inputsAfterEnd = 0;  // input batches after the completion
    QStringList endedShort;  // what the status line was told (ScriptController::sendEndedShort)
    bool leftover = false;   // what the send pasted is remembered as left in the input
    int managerReads = 0;
    int copies = 0;          // Ctrl+C keys that reached the client (the input's reads back)
    qint64 pasteToEnterMs = -1;  // the first Ctrl+V to the first Enter that reached the client
};

// Who else reads the clipboard, and what the client asks of it.
struct Readers
{
    bool clipboardManager = false;  // another process reads every new content at once
    bool textOnly = false;          // the client's input takes only text
    int readStallMs = 0;            // the client's first request takes nothing, its read comes this long after
    // The client reads through a go-between: a clipboard manager that took
    // each content over with a copy, or a process that reads on its behalf
    // (as Wine's desktop process does).
    // (KeeperUnseen: the client's reads of the manager's copy are not seen.)
    enum class Through { Itself, Keeper, KeeperUnseen, OnBehalf } through = Through::Itself;
};

LateReadSend sendReadLate(desk::Client client, int readDelayMs, const Script &script, Readers readers = {})
{
    LateReadSend out;
    EntryDesk d;
    const desk::ChatClient chat = desk::addClient(d.fake, client, {200, 100, 1200, 800});
    chat.chat->setPasteReadDelay(readDelayMs);
    chat.chat->setTakesOnlyText(readers.textOnly);
    chat.chat->setReadStall(readers.readStallMs);
    auto &fakeClipboard = static_cast<FakeClipboard &>(d.fake.clipboard());
    if (readers.through == Readers::Through::Keeper || readers.through == Readers::Through::KeeperUnseen)
        fakeClipboard.setContentKeeper(9100, readers.through == Readers::Through::Keeper);
    else if (readers.through == Readers::Through::OnBehalf)
        fakeClipboard.setReadsOnBehalfOf(9200, d.fake.windows().threadProcess(chat.window).pid);
    QMetaObject::Connection manager;
    QObject managerAlive;  // its reads end with this send
    if (readers.clipboardManager) {
        auto &clipboard = static_cast<FakeClipboard &>(d.fake.clipboard());
        // It reads each new content in its own time, format after format,
        // over the next 200 ms.
        manager = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
            for (int ms : {0, 60, 120, 200}) {
                current().clock().singleShot(ms, &managerAlive, [&clipboard, &out] {
                    ++out.managerReads;
                    clipboard.contentRead({9001, true, true});
                });
            }
        });
    }
    const auto unhook = qScopeGuard([&manager] { QObject::disconnect(manager); });
    QSignalSpy endedShort(d.controller.get(), &ScriptController::sendEndedShort);
    d.useLast(chat.window);
    if (!d.controller->sendScript(script))
        return out;
    out.completed = d.waitFor(1);
    if (!out.completed)
        return out;
    const qint64 endedAt = d.fake.now();
    out.success = d.done->first().first().toBool();
    // Whatever the client still reads comes in; nothing more is typed.
    d.fake.advance(readDelayMs + 1000);
    out.inputsAfterEnd = d.inputsAfter(endedAt);
    for (const QList<QVariant> &signal : std::as_const(endedShort))
        out.endedShort << signal.first().toString();
    out.leftover = SendLeftover::hasLeftover(chat.window);
    out.messages = chat.chat->messageTexts();
    for (const ChatPart &part : chat.chat->draft())
        out.draft << part.describe();
    qint64 pastedAt = -1;
    for (const ChatEvent &e : chat.chat->events()) {
        out.enters += e.event == QLatin1String("key") && e.detail == QLatin1String("Enter");
        out.copies += e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C");
        if (e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+V") && pastedAt < 0)
            pastedAt = e.ms;
        if (e.event == QLatin1String("key") && e.detail == QLatin1String("Enter") && pastedAt >= 0
            && out.pasteToEnterMs < 0)
            out.pasteToEnterMs = e.ms - pastedAt;
    }
    return out;
}

} // namespace

class TestSendEntry : public QObject
{
    Q_OBJECT

    QStringList m_tips;
    QStringList m_questions;
    std::function<void(bool)> m_answer;
    QString m_inside;

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(41, QStringLiteral("entry"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        m_inside = writeFile(QDir(ImageFileManager::instance()->getAttachmentsDirectory()).filePath(QStringLiteral("价目表.pdf")));
        QVERIFY(!m_inside.isEmpty());
        ScriptController::setTipHandler([this](const QString &text, int) { m_tips << text; });
        QVERIFY(DatabaseManager::instance()->initialize(41));
    }

    void init()
    {
        m_tips.clear();
        m_questions.clear();
        m_answer = nullptr;
        // A question box an earlier row left open goes.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CustomMessageBox *>(w))
                delete w;
        }
        ScriptController::setQuestionHandler([this](const QString &text, std::function<void(bool)> answer) {
            m_questions << text;
            m_answer = std::move(answer);
        });
        AppSettings::instance().autoSendOverrideActive = false;
        AppSettings::instance().setDoubleClickAutoSend(false);
    }

    void scriptToLastWindow()
    {
        EntryDesk d;
        const Script s = typedScript(77, QStringLiteral("欢迎光临"));
        QVERIFY(d.controller->sendScriptDirect(s, true));
        QVERIFY(d.lockHeld());
        // A second send while the first runs is refused.
        QVERIFY(!d.controller->sendScript(typedScript(78, QStringLiteral("另一条"))));
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.done->first().first().toBool(), true);
        QVERIFY(!d.lockHeld());
        QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:欢迎光临")});
        // The same script again within 500 ms of its start is refused; later it goes.
        d.fake.advance(600);
        QVERIFY(d.controller->sendScriptDirect(s, true));
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.editor.chat->messages().size(), 2);
    }

    // The controller routes each chat client with a sender of its own to it.
    void everyClientRouteHasItsSender()
    {
        EntryDesk d;
        using Route = SendStrategyManager::Route;
        SendStrategyManager *strategy = d.controller->sendStrategyManager();
        for (Route route : {Route::QQ, Route::Telegram, Route::WeCom, Route::WeChat, Route::DingTalk, Route::WhatsAppWeb,
                            Route::WhatsAppDesktop, Route::Qianniu, Route::Alibaba1688, Route::Pinduoduo, Route::AgisoPdd,
                            Route::Feige, Route::KwaishopMiolan, Route::Jingdong}) {
            ScriptSender *sender = strategy->clientSender(route);
            QVERIFY2(sender, QMetaEnum::fromType<Route>().valueToKey(int(route)));
            // The forced Enter reaches every sender through the one seam.
            strategy->applyForceAutoSend(true);
            auto *frame = dynamic_cast<ChatSenderFrame *>(sender);
            QVERIFY(frame && frame->forceAutoSend && !sender->isRunning());
        }
        strategy->clearForceAutoSend();
    }

    // One send at a time, whatever its kind and route: while a script runs in
    // a chat client's window (its own sender), a file send and a second script
    // are refused, and a completion of another sender frees nothing; a file
    // send in turn keeps a script out until the file has gone.
    void oneSendAtATime_data()
    {
        QTest::addColumn<int>("client");
        for (desk::Client c : {desk::Client::WeChat, desk::Client::QQ, desk::Client::WeCom, desk::Client::DingTalk,
                               desk::Client::Telegram, desk::Client::Qianniu, desk::Client::Pinduoduo,
                               desk::Client::Feige, desk::Client::Notepad})
            QTest::newRow(qPrintable(desk::clientName(c))) << int(c);
    }

    void oneSendAtATime()
    {
        QFETCH(int, client);
        EntryDesk d;
        const desk::ChatClient chat = desk::addClient(d.fake, desk::Client(client), {200, 100, 1200, 800});
        d.useLast(chat.window);
        SendStrategyManager *strategy = d.controller->sendStrategyManager();
        Script s = typedScript(300, QStringLiteral("第一条消息"));
        s.imageFiles.clear();
        QVERIFY(d.controller->sendScript(s));
        QVERIFY(strategy->isSendRunning());
        QVERIFY(!d.controller->sendFileByWindowType(m_inside));
        QVERIFY(!d.controller->sendScript(typedScript(301, QStringLiteral("第二条"))));
        QVERIFY(!strategy->sendFilesByWindowType({m_inside}, chat.window));
        // A stray completion of a sender that does not run this send.
        emit strategy->chromiumSender()->sendCompleted(true);
        emit strategy->defaultSender()->sendCompleted(true);
        QVERIFY(d.lockHeld());
        QVERIFY(strategy->isSendRunning());
        QCOMPARE(d.done->size(), 0);
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.done->first().first().toBool(), true);
        QVERIFY(!d.lockHeld());
        d.fake.advance(3000);
        QCOMPARE(d.done->size(), 1);
        for (const ChatEvent &e : chat.chat->events())
            QVERIFY2(!e.detail.contains(QLatin1String("价目表")) && !e.detail.contains(QLatin1String("第二条")),
                     qPrintable(e.line()));

        // A file first: the script waits for no clipboard of its own.
        d.useLast(chat.window);
        chat.chat->clear();
        QVERIFY(d.controller->sendFileByWindowType(m_inside));
        QVERIFY(d.lockHeld());
        QVERIFY(!d.controller->sendScript(typedScript(302, QStringLiteral("文件之后"))));
        QVERIFY(d.waitFor(2));
        QVERIFY(!d.lockHeld());
        for (const ChatEvent &e : chat.chat->events())
            QVERIFY2(!e.detail.contains(QLatin1String("文件之后")), qPrintable(e.line()));
    }

    // A busy client reads the clipboard only long after the paste's keys
    // (here 700 ms, longer than any wait between two steps): it still gets
    // each step's own content and the same message a prompt client gets, and
    // the send completes once it has. A client that never reads the paste
    // fails the send: no Enter, no message, nothing typed after it.
    void busyClientReadsThePasteLate_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<bool>("picture");
        for (desk::Client c : {desk::Client::Chrome, desk::Client::Notepad, desk::Client::WeChat, desk::Client::QQ,
                               desk::Client::Pinduoduo, desk::Client::Telegram})
            QTest::newRow(qPrintable(desk::clientName(c))) << int(c) << true;
        // Text alone into an editor: the strategy pastes it itself.
        QTest::newRow("Notepad, text only") << int(desk::Client::Notepad) << false;
    }

    void busyClientReadsThePasteLate()
    {
        QFETCH(int, client);
        QFETCH(bool, picture);
        AppSettings::instance().setDoubleClickAutoSend(true);
        Script s;
        s.id = 400;
        s.plainContent = QStringLiteral("请看截图");
        if (picture) {
            s.imageFiles = tivra::test::storeImage({24, 12}, qRgb(30, 90, 200));
            QVERIFY(!s.imageFiles.isEmpty());
        }

        const LateReadSend prompt = sendReadLate(desk::Client(client), 0, s);
        QVERIFY(prompt.completed && prompt.success);
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY2(prompt.messages.first().contains(QStringLiteral("text:请看截图")), qPrintable(prompt.messages.first()));

        const LateReadSend busy = sendReadLate(desk::Client(client), 700, s);
        QVERIFY(busy.completed);
        QCOMPARE(busy.messages, prompt.messages);
        QVERIFY2(busy.draft.isEmpty(), qPrintable(busy.draft.join(QLatin1Char('|'))));
        QVERIFY(busy.success);
        QCOMPARE(busy.inputsAfterEnd, 0);

        m_tips.clear();
        const LateReadSend never = sendReadLate(desk::Client(client), 60000, s);
        QVERIFY(never.completed);
        QCOMPARE(never.success, false);
        QCOMPARE(never.enters, 0);
        QVERIFY(never.messages.isEmpty());
        QCOMPARE(never.inputsAfterEnd, 0);
        // The user is told, in the tip and on the status line.
        QCOMPARE(never.endedShort.size(), 1);
        QVERIFY2(never.endedShort.first().contains(QStringLiteral("没有及时取走")), qPrintable(never.endedShort.first()));
        QVERIFY(m_tips.contains(never.endedShort.first()));

        // A client that takes the paste after the program gave up: the send
        // said so, and what it pasted is remembered as left in the input.
        m_tips.clear();
        const int late = PasteTaken::kBoundMs + 1000;
        const LateReadSend taken = sendReadLate(desk::Client(client), late, s);
        QVERIFY(taken.completed);
        QCOMPARE(taken.success, false);
        QCOMPARE(taken.enters, 0);
        QVERIFY(taken.messages.isEmpty());
        QVERIFY2(!taken.draft.isEmpty(), "the client took the paste late");
        QCOMPARE(taken.endedShort.size(), 1);
        QVERIFY(m_tips.contains(taken.endedShort.first()));
        // (A text alone into an editor is the strategy's own paste, which
        // keeps no record.)
        if (picture)
            QVERIFY(taken.leftover);
    }

    // A client heard to take a text's paste a moment after the keys (a real
    // client's read is heard once its requests have been quiet a while)
    // gets its Enter as long after the paste as a prompt client does, or
    // right after its read where that came later: the wait for its read is
    // part of the waits after the paste, not added to them.
    void pasteHeardLateIsNotWaitedForTwice_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<QString>("pictures");  // a name that names no stored picture routes it to the default sender
        for (desk::Client c : {desk::Client::Notepad, desk::Client::WeChat, desk::Client::WeChatChat,
                               desk::Client::Weixin, desk::Client::QQ, desk::Client::WeCom, desk::Client::DingTalk,
                               desk::Client::Telegram, desk::Client::WhatsAppDesktop,
                               desk::Client::Qianniu, desk::Client::Pinduoduo, desk::Client::Feige,
                               desk::Client::Chrome})
            QTest::newRow(qPrintable(desk::clientName(c))) << int(c) << QString();
        QTest::newRow("Notepad, through the default sender") << int(desk::Client::Notepad) << QStringLiteral("x");
    }
    void pasteHeardLateIsNotWaitedForTwice()
    {
        QFETCH(int, client);
        QFETCH(QString, pictures);
        AppSettings::instance().setDoubleClickAutoSend(true);
        Script s;
        s.id = 410;
        s.plainContent = QStringLiteral("好的，马上为您处理");
        s.imageFiles = pictures;
        const LateReadSend prompt = sendReadLate(desk::Client(client), 0, s);
        QVERIFY(prompt.completed && prompt.success);
        QCOMPARE(prompt.enters, 1);
        for (int readMs : {60, 150}) {
            const LateReadSend heard = sendReadLate(desk::Client(client), readMs, s);
            QVERIFY(heard.completed && heard.success);
            QCOMPARE(heard.messages, prompt.messages);
            const qint64 expected = std::max<qint64>(prompt.pasteToEnterMs, readMs);
            QVERIFY2(heard.pasteToEnterMs >= expected && heard.pasteToEnterMs <= expected + 10,
                     qPrintable(QStringLiteral("read after %1 ms: Enter %2 ms after the paste, a prompt client's %3")
                                    .arg(readMs).arg(heard.pasteToEnterMs).arg(prompt.pasteToEnterMs)));
        }
    }

    // Another process's read of the clipboard (a clipboard manager reads every
    // new content at once) is not the client's: a busy client still gets each
    // step's own content. A client whose input takes only text gets the
    // text, and the picture it did not take is named to the user; the send
    // does not press Enter or say it was sent. (A client Chromium draws may
    // read the picture after its text, late: it did not take it in time.)
    void onlyTheClientsOwnReadCounts_data()
    {
        QTest::addColumn<int>("client");
        for (desk::Client c : {desk::Client::Notepad, desk::Client::WeChat, desk::Client::QQ, desk::Client::Telegram})
            QTest::newRow(qPrintable(desk::clientName(c))) << int(c);
    }

    void onlyTheClientsOwnReadCounts()
    {
        QFETCH(int, client);
        AppSettings::instance().setDoubleClickAutoSend(true);
        Script s;
        s.id = 401;
        s.plainContent = QStringLiteral("请看图片：");
        s.imageFiles = tivra::test::storeImage({24, 12}, qRgb(30, 90, 200));
        QVERIFY(!s.imageFiles.isEmpty());
        const LateReadSend prompt = sendReadLate(desk::Client(client), 0, s);
        QVERIFY(prompt.completed && prompt.success);

        Readers manager;
        manager.clipboardManager = true;
        const LateReadSend busy = sendReadLate(desk::Client(client), 700, s, manager);
        QVERIFY(busy.managerReads > 0);
        QVERIFY(busy.completed && busy.success);
        QCOMPARE(busy.messages, prompt.messages);
        QVERIFY(busy.endedShort.isEmpty());

        m_tips.clear();
        Readers textOnly;
        textOnly.textOnly = true;
        const LateReadSend text = sendReadLate(desk::Client(client), 0, s, textOnly);
        QVERIFY(text.completed);
        QCOMPARE(text.success, false);
        QCOMPARE(text.enters, 0);
        QVERIFY(text.messages.isEmpty());
        QCOMPARE(text.endedShort.size(), 1);
        const QString named = desk::Client(client) == desk::Client::QQ ? QStringLiteral("没有及时取走图片")
                                                                        : QStringLiteral("没有接收图片");
        QVERIFY2(text.endedShort.first().contains(named), qPrintable(text.endedShort.first()));
        QVERIFY(m_tips.contains(text.endedShort.first()));
    }

    // A client's reads of one paste are judged together, however spread: a
    // first request for a format the content lacks, the read itself 300 ms
    // later, is a paste taken. A client that reads through a go-between the
    // platform names (a clipboard manager holding a copy, Wine's desktop
    // process) has the paste heard only once its input, read back, holds
    // it; one whose input did not take the picture is not sent.
    void readsJudgedWholeAndThroughGoBetweens_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("readStallMs");
        QTest::addColumn<int>("through");
        QTest::addColumn<bool>("textOnly");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("readBack");  // the input was read back before the Enter
        using T = Readers::Through;
        for (desk::Client c : {desk::Client::WeChat, desk::Client::Telegram}) {
            const QByteArray name = desk::clientName(c).toUtf8();
            QTest::newRow(name + ", stalled between requests")
                << int(c) << 300 << int(T::Itself) << false << true << false;
            QTest::newRow(name + ", a manager holds the copy")
                << int(c) << 0 << int(T::Keeper) << false << true << true;
            QTest::newRow(name + ", stalled, a manager holds the copy")
                << int(c) << 150 << int(T::Keeper) << false << true << true;
            QTest::newRow(name + ", a manager holds the copy, its readers unseen")
                << int(c) << 0 << int(T::KeeperUnseen) << false << true << true;
            QTest::newRow(name + ", read on its behalf") << int(c) << 0 << int(T::OnBehalf) << false << true << true;
            QTest::newRow(name + ", a manager holds the copy, picture not taken")
                << int(c) << 0 << int(T::Keeper) << true << false << true;
        }
    }

    void readsJudgedWholeAndThroughGoBetweens()
    {
        QFETCH(int, client);
        QFETCH(int, readStallMs);
        QFETCH(int, through);
        QFETCH(bool, textOnly);
        QFETCH(bool, sent);
        QFETCH(bool, readBack);
        AppSettings::instance().setDoubleClickAutoSend(true);
        Script s;
        s.id = 402;
        s.plainContent = QStringLiteral("请看图片：");
        s.imageFiles = tivra::test::storeImage({24, 12}, qRgb(30, 90, 200));
        QVERIFY(!s.imageFiles.isEmpty());
        const LateReadSend prompt = sendReadLate(desk::Client(client), 0, s);
        QVERIFY(prompt.completed && prompt.success);

        m_tips.clear();
        Readers readers;
        readers.readStallMs = readStallMs;
        readers.through = Readers::Through(through);
        readers.textOnly = textOnly;
        const LateReadSend send = sendReadLate(desk::Client(client), 0, s, readers);
        QVERIFY(send.completed);
        QCOMPARE(send.success, sent);
        QCOMPARE(send.inputsAfterEnd, 0);
        if (readBack)
            QVERIFY(send.copies >= 1);
        if (sent) {
            QCOMPARE(send.messages, prompt.messages);
            QVERIFY(send.endedShort.isEmpty());
        } else {
            QCOMPARE(send.enters, 0);
            QVERIFY(send.messages.isEmpty());
            QCOMPARE(send.endedShort.size(), 1);
            QVERIFY(m_tips.contains(send.endedShort.first()));
        }
    }

    void noTargetReleasesTheLock()
    {
        EntryDesk d;
        d.fake.destroyWindow(d.editor.window);
        QVERIFY(!d.controller->sendScript(typedScript(5, QStringLiteral("无处可去"))));
        QVERIFY(!d.lockHeld());
        QVERIFY(!d.controller->sendFileByWindowType(m_inside));
        // The agent is told, not only the log.
        QCOMPARE(m_tips, QStringList(2, QStringLiteral("未找到要发送的聊天窗口，请先点击一下聊天窗口")));
    }

    // The chat window the agent used last was minimised: it is restored and
    // gets the script (or the file) once it is back, at once as on Windows or
    // when a window manager restores it later. The wait runs on timers: no
    // step of the GUI thread blocks for more than 100 ms, and nothing is
    // typed before the window is back.
    void minimisedChatWindowIsRestored_data()
    {
        QTest::addColumn<int>("restoreDelayMs");
        QTest::addColumn<bool>("file");
        QTest::newRow("restored at once") << 0 << false;
        QTest::newRow("window manager restores after 300 ms") << 300 << false;
        QTest::newRow("window manager, a file send") << 300 << true;
        QTest::newRow("window manager restores after 900 ms") << 900 << false;
    }

    void minimisedChatWindowIsRestored()
    {
        QFETCH(int, restoreDelayMs);
        QFETCH(bool, file);
        EntryDesk d;
        d.fake.minimizeWindow(d.editor.window, true);
        d.fake.setRestoreDelay(restoreDelayMs);
        const qint64 start = d.fake.now();
        d.fake.fakeClock().resetLongestGuiBlock();
        QVERIFY(file ? d.controller->sendFileByWindowType(m_inside)
                     : d.controller->sendScript(typedScript(6, QStringLiteral("还原后发送"))));
        QVERIFY(d.lockHeld());
        QVERIFY(d.fake.runUntil([&] { return !d.fake.windows().isIconic(d.editor.window); }, 5000));
        const qint64 back = d.fake.now();
        QCOMPARE(back - start, qint64(restoreDelayMs));
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.done->first().first().toBool(), true);
        QCOMPARE(d.done->size(), 1);
        QVERIFY(!d.lockHeld());
        for (const JournalEntry &e : d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, start))
            QVERIFY2(e.ms >= back, qPrintable(e.line()));
        if (file)
            QVERIFY(draftHasFile(*d.editor.chat, QStringLiteral("价目表.pdf")));
        else
            QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:还原后发送"));
        QCOMPARE(m_tips, QStringList());
        const qint64 blocked = d.fake.fakeClock().longestGuiBlockMs();
        QVERIFY2(blocked <= 100, qPrintable(QStringLiteral("the GUI thread was blocked %1 ms").arg(blocked)));
    }

    // The minimised window does not come back within the wait, or is closed
    // meanwhile: the send ends with one failure and the tip, the lock is
    // free, and nothing is typed, also when the window comes back later.
    void minimisedChatWindowNotBack_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("not back within the wait") << false;
        QTest::newRow("closed while waiting") << true;
    }

    void minimisedChatWindowNotBack()
    {
        QFETCH(bool, closed);
        EntryDesk d;
        d.fake.minimizeWindow(d.editor.window, true);
        d.fake.setRestoreDelay(3000);
        const qint64 start = d.fake.now();
        if (closed)
            d.fake.at(start + 100, [&d] { d.fake.destroyWindow(d.editor.window); });
        QVERIFY(d.controller->sendScript(typedScript(7, QStringLiteral("不该出现"))));
        QVERIFY(m_tips.isEmpty());
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.done->first().first().toBool(), false);
        QVERIFY(d.fake.now() - start <= 1100);
        QVERIFY(!d.lockHeld());
        QCOMPARE(m_tips, QStringList{QStringLiteral("聊天窗口已最小化且无法还原，请先打开聊天窗口")});
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.inputsAfter(start), 0);
        QVERIFY(d.editor.chat->draft().isEmpty());
        if (!closed)
            QVERIFY(!d.fake.windows().isIconic(d.editor.window));
    }

    // The program stops (the controller goes) while the send waits for the
    // minimised window: nothing is typed when the window comes back.
    void stopWhileWaitingForTheWindowTypesNothing()
    {
        EntryDesk d;
        d.fake.minimizeWindow(d.editor.window, true);
        d.fake.setRestoreDelay(300);
        const qint64 start = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(8, QStringLiteral("停止后不发"))));
        d.fake.advance(100);
        QVERIFY(d.fake.windows().isIconic(d.editor.window));
        d.done.reset();
        d.controller.reset();
        d.fake.advance(3000);
        QVERIFY(!d.fake.windows().isIconic(d.editor.window));
        QCOMPARE(d.inputsAfter(start), 0);
        QVERIFY(d.editor.chat->draft().isEmpty());
        QCOMPARE(m_tips, QStringList());
    }

    void attachmentFollowsTheTypedScript()
    {
        EntryDesk d;
        QTemporaryDir elsewhere;
        const QString outside = writeFile(elsewhere.filePath(QStringLiteral("secret.txt")));
        QVERIFY(ScriptController::isSendableAttachment(m_inside));
        QVERIFY(!ScriptController::isSendableAttachment(outside));
        QVERIFY(!ScriptController::isSendableAttachment(
            QDir(ImageFileManager::instance()->getAttachmentsDirectory()).filePath(QStringLiteral("../../x"))));

        Script s = typedScript(90, QStringLiteral("附件如下"));
        s.attachmentFile = outside;
        QVERIFY(d.controller->sendScriptDirect(s, false));
        QCOMPARE(m_tips, QStringList{QStringLiteral("附件文件不存在，已跳过附件")});
        QVERIFY(d.waitFor(1));
        d.fake.advance(3000);
        QCOMPARE(d.done->size(), 1);  // no file from outside the folder
        QVERIFY(!draftHasFile(*d.editor.chat, QStringLiteral("secret.txt")));

        // A long script: the file waits until the text is typed, and the
        // lock holds until the file has gone.
        s.id = 91;
        s.plainContent = QStringLiteral("第一段#分段#第二段#分段#第三段");
        s.attachmentFile = m_inside;
        QVERIFY(d.controller->sendScriptDirect(s, false));
        QVERIFY(d.waitFor(2));
        QVERIFY(d.lockHeld());
        QVERIFY(d.waitFor(3));
        QVERIFY(!d.lockHeld());
        QVERIFY2(draftHasFile(*d.editor.chat, QStringLiteral("价目表.pdf")),
                 qPrintable(d.editor.chat->eventLines().join(QLatin1String(" | "))));
        // The file came after every text paste.
        const QList<ChatEvent> events = d.editor.chat->events();
        int lastText = -1, file = -1;
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].event == QLatin1String("paste"))
                (events[i].detail.contains(QLatin1String("file")) ? file : lastText) = i;
        }
        QVERIFY2(file > lastText, qPrintable(d.editor.chat->eventLines().join(QLatin1String(" | "))));
    }

    // The attachment goes into the window the script went to, also when
    // another external window was used before it (the follow-up does not
    // look for a target again); a forced send presses the file's Enter too.
    void attachmentKeepsTheScriptsWindow_data()
    {
        QTest::addColumn<bool>("hotkey");  // the window given, as a hotkey send does
        QTest::addColumn<bool>("forced");
        QTest::newRow("last window") << false << false;
        QTest::newRow("hotkey window") << true << false;
        QTest::newRow("send directly") << false << true;
    }

    void attachmentKeepsTheScriptsWindow()
    {
        QFETCH(bool, hotkey);
        QFETCH(bool, forced);
        EntryDesk d;
        const desk::ChatClient chat = desk::addClient(d.fake, desk::Client::Notepad, {300, 200, 1100, 900}, 7001);
        d.useLast(hotkey ? d.editor.window : chat.window);
        if (hotkey)
            d.useLast(chat.window), d.useLast(d.editor.window);
        d.editor.chat->clear();
        Script s = typedScript(95, QStringLiteral("请查收附件"));
        s.attachmentFile = m_inside;
        QVERIFY(hotkey ? d.controller->sendScriptToWindow(s, chat.window) : d.controller->sendScriptDirect(s, forced));
        QVERIFY(d.waitFor(2));
        QVERIFY(!d.lockHeld());
        const QString where = chat.chat->eventLines().join(QLatin1String(" | "));
        QVERIFY2(draftHasFile(*chat.chat, QStringLiteral("价目表.pdf")), qPrintable(where));
        for (const ChatEvent &e : d.editor.chat->events())
            QVERIFY2(e.event != QLatin1String("paste") && e.event != QLatin1String("key"), qPrintable(e.line()));
        if (forced) {
            // Both the text and the file went out with their Enter.
            QVERIFY2(chat.chat->draft().isEmpty(), qPrintable(where));
            QVERIFY2(chat.chat->messages().size() == 2, qPrintable(where));
        }
    }

    // A script from the cloud names its attachment by file name only: every
    // route finds it in the attachments folder, and no route calls it missing.
    void bareAttachmentName_data()
    {
        QTest::addColumn<int>("client");
        QTest::newRow("follow-up of the entries") << int(desk::Client::Notepad);
        QTest::newRow("a client's own sender") << int(desk::Client::WeChat);
    }

    void bareAttachmentName()
    {
        QFETCH(int, client);
        EntryDesk d;
        const desk::ChatClient chat = desk::addClient(d.fake, desk::Client(client), {300, 200, 1100, 900});
        d.useLast(chat.window);
        Script s = typedScript(96, QStringLiteral("报价"));
        s.attachmentFile = QStringLiteral("价目表.pdf");
        QVERIFY(d.controller->sendScriptDirect(s, true));
        QVERIFY(d.fake.runUntil([&] { return !d.lockHeld(); }, 20000));
        QVERIFY(!d.done->isEmpty());
        QCOMPARE(d.done->last().first().toBool(), true);
        QCOMPARE(m_tips, QStringList());
        QVERIFY2(draftHasFile(*chat.chat, QStringLiteral("价目表.pdf")),
                 qPrintable(chat.chat->eventLines().join(QLatin1String(" | "))));
    }

    // A clipboard-history picture entry made of copied picture files holds no
    // stored picture: nothing would be typed, so the send fails with a tip and
    // not even the auto-send Enter is pressed.
    void nothingToSendPressesNothing()
    {
        EntryDesk d;
        QTemporaryDir copied;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString file = copied.filePath(QStringLiteral("截图.png"));
        QVERIFY(picture.save(file));
        Script s;
        s.appendImageBlock(file);
        s.isTemporary = true;
        const qint64 start = d.fake.now();
        QVERIFY(!d.controller->sendScriptWithAutoSend(s, 1));
        QVERIFY(!d.lockHeld());
        QCOMPARE(m_tips, QStringList{QStringLiteral("没有可发送的内容，已取消发送")});
        QVERIFY(!d.controller->sendStrategyManager()->sendScriptByWindowType(s, d.editor.window, true));
        d.fake.advance(3000);
        QCOMPARE(d.inputsAfter(start), 0);
        QCOMPARE(d.done->size(), 0);
        QVERIFY(d.editor.chat->messages().isEmpty());
    }

    // Every fault ends the manual send with one failure, no further input,
    // no attachment, and a free lock.
    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("clipboard refused") << 0;
        QTest::newRow("synthetic input partly inserted") << 1;
        QTest::newRow("window gone mid-send") << 2;
        QTest::newRow("user clicks away before the first paste") << 3;
        QTest::newRow("user clicks away between paste and Enter") << 4;
    }

    void faults()
    {
        QFETCH(int, fault);
        EntryDesk d;
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/other.exe"), 77)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        Script s = typedScript(120, QStringLiteral("第一段#分段#第二段"));
        s.attachmentFile = m_inside;
        AppSettings::instance().setDoubleClickAutoSend(true);
        const qint64 start = d.fake.now();
        switch (fault) {
        case 0: d.fake.setFault(Fault::ClipboardBusy); break;
        case 1: d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, 1, FaultWhen::once()); break;
        case 2: d.fake.at(start + 250, [&] { d.fake.destroyWindow(d.editor.window); }); break;
        // Before the first paste, the user clicks into another program.
        case 3: d.fake.at(start + 60, [&] { d.fake.userClick({1650, 350}); }); break;
        }
        QVERIFY(d.controller->sendScript(s));
        if (fault == 4) {
            // The first part is pasted and waits for its Enter: the user
            // clicks into another program. The chat window is not taken back.
            QVERIFY(d.fake.runUntil([&] { return !d.editor.chat->draft().isEmpty(); }, 5000));
            d.fake.advance(60);
            d.fake.userClick({1650, 350});
        }
        QVERIFY(d.waitFor(1));
        const qint64 endedAt = d.fake.now();
        QCOMPARE(d.done->first().first().toBool(), false);
        if (fault == 4) {
            QVERIFY(d.editor.chat->messages().isEmpty());
            QCOMPARE(d.fake.windows().foregroundWindow(), other);
            // Told at once that the first part waits in the editor's input.
            QVERIFY2(m_tips.contains(ScriptController::tr("你已切换到其他窗口，发送已中断，回复留在「%1」输入框")
                                         .arg(QStringLiteral("无标题 - 记事本"))),
                     qPrintable(m_tips.join(QLatin1Char('|'))));
        }
        QVERIFY(!d.lockHeld());
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.inputsAfter(endedAt), 0);
        QVERIFY(!draftHasFile(*d.editor.chat, QStringLiteral("价目表.pdf")));
        QVERIFY(d.fake.chatInput(other).messages().isEmpty());
        d.fake.clearFaults();
        // The next send is not blocked. The user clicks back into the
        // editor (a window in front without a press of theirs would be no
        // target: the one they clicked last is).
        if (fault != 2) {
            d.fake.userClick({700, 500});
            QCOMPARE(d.fake.windows().foregroundWindow(), d.editor.window);
            d.fake.advance(600);
            d.fake.setForeground(d.own);
            d.fake.advance(600);
            QVERIFY(d.controller->sendScript(typedScript(121, QStringLiteral("再来"))));
            QVERIFY(d.waitFor(2));
            QCOMPARE(d.done->last().first().toBool(), true);
            if (fault == 4) {
                // The first part was still in the input exactly as the send
                // left it (the user only clicked elsewhere): this send read
                // it, removed it and sent its own reply alone; so does the
                // next one into the same window.
                QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:再来")});
                d.useLast(d.editor.window);
                QVERIFY(d.controller->sendScript(typedScript(122, QStringLiteral("第三条"))));
                QVERIFY(d.waitFor(3));
                QCOMPARE(d.done->last().first().toBool(), true);
                QCOMPARE(d.editor.chat->messageTexts(),
                         (QStringList{QStringLiteral("text:再来"), QStringLiteral("text:第三条")}));
                QVERIFY(d.editor.chat->draft().isEmpty());
            }
        }
    }

    // The agent asks for a reply and, still in the chat window, types there
    // (a line break and a word, a lone line break) or clicks into its input,
    // after the reply was pasted or before. Nothing of theirs goes out with
    // the reply: no Enter is pressed, nothing more is typed, the send ends
    // unsuccessful and the tip says why (and where a pasted reply is, which
    // the next send then finds recorded).
    void usersInputDuringTheSendStopsIt_data()
    {
        QTest::addColumn<QString>("word");  // typed after Shift+Enter; "click": a click into the input instead
        QTest::addColumn<bool>("pasted");   // the reply was pasted first
        QTest::newRow("Shift+Enter and a word") << QStringLiteral("ok") << true;
        QTest::newRow("a lone Shift+Enter") << QString() << true;
        QTest::newRow("a click into the input") << QStringLiteral("click") << true;
        QTest::newRow("Shift+Enter and a word before the paste") << QStringLiteral("ok") << false;
    }
    void usersInputDuringTheSendStopsIt()
    {
        QFETCH(QString, word);
        QFETCH(bool, pasted);
        EntryDesk d;
        AppSettings::instance().setDoubleClickAutoSend(true);
        d.useLast(d.editor.window);
        QVERIFY(d.controller->sendScript(typedScript(130, QStringLiteral("您好，欢迎光临本店"))));
        if (pasted)
            QVERIFY(d.fake.runUntil([&] { return !d.editor.chat->draft().isEmpty(); }, 5000));
        else
            QVERIFY(d.fake.runUntil([&] { return d.fake.windows().foregroundWindow() == d.editor.window; }, 5000));
        QCOMPARE(d.editor.chat->draft().isEmpty(), !pasted);
        d.fake.advance(20);
        const auto tap = [&](quint32 vk) {
            d.fake.typeKey(vk, true);
            d.fake.typeKey(vk, false);
        };
        if (word == QLatin1String("click")) {
            const WinRect r = *d.fake.windows().windowRect(d.editor.window);
            d.fake.userClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        } else {
            d.fake.typeKey(w32::VK_SHIFT, true);
            tap(w32::VK_RETURN);
            d.fake.typeKey(w32::VK_SHIFT, false);
            for (const QChar c : word)
                tap(c.toUpper().unicode());
        }
        QVERIFY(d.waitFor(1));
        const qint64 endedAt = d.fake.now();
        QCOMPARE(d.done->first().first().toBool(), false);
        QVERIFY2(d.editor.chat->messages().isEmpty(), qPrintable(d.editor.chat->messageTexts().join(QLatin1Char('|'))));
        QCOMPARE(m_tips.size(), 1);
        QCOMPARE(m_tips.first(), pasted ? ScriptController::tr("你在聊天窗口中有输入，发送已中断，回复留在「%1」输入框")
                                              .arg(QStringLiteral("无标题 - 记事本"))
                                        : ScriptController::tr("你在聊天窗口中有输入，发送已中断，未按回车"));
        QVERIFY(!d.lockHeld());
        d.fake.advance(3000);
        QCOMPARE(d.inputsAfter(endedAt), 0);
        QVERIFY(d.editor.chat->messages().isEmpty());
        // What the paste left is on record: the next send into the window
        // does not send it along unasked.
        QCOMPARE(SendLeftover::leftInput(d.editor.window), pasted);
    }

    // The agent clicks into another program at the very moment the paste
    // goes out: the desktop moves the front to it after the send's last
    // look, as the keys are delivered. The keys are looked at where they
    // land, as they land: the other program's input gets nothing, the
    // chat is not brought back, and the send says the user left.
    void keysGoOnlyWhereTheSendTypes()
    {
        EntryDesk d;
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/other.exe"), 77)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        AppSettings::instance().setDoubleClickAutoSend(true);
        d.useLast(d.editor.window);
        bool moved = false;
        d.fake.onOperation(QStringLiteral("SendInput"), [&](const JournalEntry &entry) {
            if (moved || !entry.args.contains(QLatin1String("+V")))
                return;
            moved = true;
            d.fake.userClick({1650, 350});
        });
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("您好"))));
        QVERIFY(d.waitFor(1));
        d.fake.onOperation(QStringLiteral("SendInput"), {});
        QVERIFY(moved);  // the click came with the paste's keys
        QCOMPARE(d.done->first().first().toBool(), false);
        QCOMPARE(d.fake.windows().foregroundWindow(), other);
        QVERIFY(d.fake.chatInput(other).draft().isEmpty());
        QVERIFY(d.fake.chatInput(other).messages().isEmpty());
        for (const ChatEvent &e : d.fake.chatInput(other).events())
            QVERIFY2(e.event != QLatin1String("key") && e.event != QLatin1String("paste"), qPrintable(e.detail));
        QVERIFY(d.editor.chat->messages().isEmpty());
        QCOMPARE(m_tips, QStringList{ScriptController::tr("你已切换到其他窗口，发送已中断")});
        d.fake.advance(3000);
        QCOMPARE(d.fake.windows().foregroundWindow(), other);
    }

    // A manual send is stopped between its paste and its Enter (another
    // program takes the keyboard), and the user then edits the text in the
    // editor: adds to it, writes inside it, deletes characters of it, or
    // writes over it.
    //  - Edited (words after it or inside it, characters of it deleted):
    //    the program's text is still there, edited. The next send into the
    //    editor only reads the input and types nothing: the draft stays as
    //    it is, the caret where the user left it, and the tip names the
    //    window that holds the unsent text.
    //  - Written over: the unsent text is no longer in the input, what is
    //    there is the user's; the next send pastes behind it, as into any
    //    draft of the user's, and the record is over.
    // A double-click send of text (script 130) stopped after its paste (the
    // keyboard taken elsewhere): its leftover stays in the editor, which is
    // in front again.
    static bool stoppedAfterItsPaste(EntryDesk &d, const QString &text)
    {
        AppSettings::instance().setDoubleClickAutoSend(true);
        if (!d.controller->sendScript(typedScript(130, text))
            || !d.fake.runUntil([&] { return !d.editor.chat->draft().isEmpty(); }, 5000))
            return false;
        d.fake.holdKeyboardElsewhere(true);
        const bool stopped = d.waitFor(1) && !d.done->first().first().toBool();
        d.fake.holdKeyboardElsewhere(false);
        d.fake.setForeground(d.editor.window);
        return stopped;
    }

    void sendIntoAnEarlierUnsentPasteIsWithheld_data()
    {
        QTest::addColumn<QString>("text");
        // The user's keys: a letter types it, '<' is Left, '#' BackSpace,
        // '*' Ctrl+A.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("withheld");
        QTest::newRow("the user added to it") << QStringLiteral("第一段") << QStringLiteral("b")
                                              << QStringLiteral("第一段b") << true;
        QTest::newRow("the user added to it and went back")
            << QStringLiteral("第一段") << QStringLiteral("b<<") << QStringLiteral("第一段b") << true;
        QTest::newRow("the user wrote inside it")
            << QStringLiteral("第一段回复") << QStringLiteral("<<<b") << QStringLiteral("第一b段回复") << true;
        QTest::newRow("the user deleted inside it")
            << QStringLiteral("第一段回复") << QStringLiteral("<<#") << QStringLiteral("第一回复") << true;
        QTest::newRow("a part of it") << QStringLiteral("第一段") << QStringLiteral("#") << QStringLiteral("第一")
                                      << true;
        QTest::newRow("the user wrote over it")
            << QStringLiteral("第一段") << QStringLiteral("*b") << QStringLiteral("b") << false;
    }
    void sendIntoAnEarlierUnsentPasteIsWithheld()
    {
        QFETCH(QString, text);
        QFETCH(QString, keys);
        QFETCH(QString, input);
        QFETCH(bool, withheld);
        EntryDesk d;
        QVERIFY(stoppedAfterItsPaste(d, text));
        for (const QChar c : keys) {
            if (c == QLatin1Char('*'))
                d.fake.holdKey(w32::VK_CONTROL, true);
            const quint32 vk = c == QLatin1Char('<') ? quint32(w32::VK_LEFT)
                : c == QLatin1Char('#')              ? quint32(w32::VK_BACK)
                : c == QLatin1Char('*')              ? quint32('A')
                                                     : quint32(c.toUpper().unicode());
            d.fake.typeKey(vk, true);
            d.fake.typeKey(vk, false);
            if (c == QLatin1Char('*'))
                d.fake.holdKey(w32::VK_CONTROL, false);
        }
        const QList<ChatPart> draft = d.editor.chat->draft();
        QCOMPARE(draft.size(), 1);
        QCOMPARE(draft.first().text, input);
        const int caret = d.editor.chat->caret();
        d.fake.advance(600);
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        m_tips.clear();
        const qint64 again = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        if (!withheld) {
            QCOMPARE(d.done->last().first().toBool(), true);
            QCOMPARE(d.editor.chat->messageTexts(), QStringList{QStringLiteral("text:") + input + QStringLiteral("再来")});
            QVERIFY(!SendLeftover::hasLeftover(d.editor.window));
            return;
        }
        QCOMPARE(d.done->last().first().toBool(), false);
        QCOMPARE(d.editor.chat->draft(), draft);
        QVERIFY(d.editor.chat->messages().isEmpty());
        // It only read the input: what stands before the caret, then what
        // stands after it, each batch ending with the caret where the user
        // left it; at the end of the input (nothing copied after the caret)
        // the whole input twice, which leaves the caret there. No key steps
        // the caret back.
        QStringList typed;
        for (const ChatEvent &e : d.editor.chat->events()) {
            if (e.ms > again && e.event == QLatin1String("key"))
                typed << e.detail;
        }
        const QStringList read{QStringLiteral("Ctrl+Shift+Home"), QStringLiteral("Ctrl+C"),
                               QStringLiteral("Right"),           QStringLiteral("Ctrl+Shift+End"),
                               QStringLiteral("Ctrl+C"),          QStringLiteral("Ctrl+Shift+Home"),
                               QStringLiteral("Right")};
        const QStringList whole{QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+C"), QStringLiteral("Right")};
        QCOMPARE(typed, caret == int(input.size()) ? read + whole + whole : read);
        QCOMPARE(d.editor.chat->caret(), caret);
        QVERIFY2(m_tips.size() == 1 && m_tips.first().contains(QStringLiteral("「无标题 - 记事本」")),
                 qPrintable(m_tips.join(QLatin1Char('|'))));
        QVERIFY(SendLeftover::hasLeftover(d.editor.window));
        QVERIFY(!d.lockHeld());
    }

    // What a read found is the leftover as the user edited it where more
    // than half of its text stands there in order, in pieces of two or more
    // characters; a word or single characters it shares are the user's own
    // text. Long texts count what they share at both ends.
    void editedLeftoverIsToldFromTheUsersOwnText_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("edited");
        const QString reply = QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？");
        QTest::newRow("words inside") << reply << QStringLiteral("您好，欢迎光临本店， plus mine请问有什么可以帮您？") << true;
        QTest::newRow("characters deleted inside") << reply << QStringLiteral("您好，欢迎本店，请问有什么可以帮您？") << true;
        QTest::newRow("words in two places") << reply << QStringLiteral("您好呀，欢迎光临本店，请问您有什么可以帮您？") << true;
        QTest::newRow("the end deleted") << QStringLiteral("第一段") << QStringLiteral("第一") << true;
        QTest::newRow("a word the reply begins with") << QStringLiteral("ok thanks a lot") << QStringLiteral("ok") << false;
        QTest::newRow("a word of it in the user's own text")
            << QStringLiteral("下单后48小时内发货") << QStringLiteral("什么时候发货呢") << false;
        QTest::newRow("most of it deleted") << reply << QStringLiteral("您好，请稍等") << false;
        QString longReply;
        for (int i = 0; i < 3000; ++i)
            longReply += QChar(u'a' + i % 26);
        QString longEdited = longReply;
        longEdited.insert(1500, QStringLiteral("MINE"));
        QTest::newRow("a long reply, words inside") << longReply << longEdited << true;
        QTest::newRow("a long reply, other text") << longReply << QString(3000, QLatin1Char('x')) << false;
    }
    void editedLeftoverIsToldFromTheUsersOwnText()
    {
        QFETCH(QString, leftover);
        QFETCH(QString, found);
        QFETCH(bool, edited);
        QCOMPARE(EditedLeftover::holdsEdited(leftover, found), edited);
    }

    // The leftover and words of the user's after it (`length` characters
    // in all), the caret where the user clicked it: the send that holds
    // over them puts the caret back there in the batch that reads what
    // stands after it, also far from both ends of a long draft, right after
    // a line break, or right after a picture (one the input copies as its
    // <img> alone, or with U+FFFC in the text too); and the read knows the
    // input (the send does not hold it as unreadable). A key of the user's
    // that comes right after the read's first key batch that moves the
    // caret back lands where the user left the caret.
    // (The user's words come as their paste: `shape` says of what - letters,
    // lines of 40 letters, or letters with a picture at 10 and one right
    // before the caret.)
    void caretComesBackWhereTheUserLeftIt_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("userKey");
        QTest::addColumn<QString>("shape");
        QTest::newRow("2,000 characters, the caret near the start") << 2000 << 10 << false << "letters";
        QTest::newRow("2,000 characters, the caret in the middle") << 2000 << 1000 << false << "letters";
        QTest::newRow("2,000 characters, the caret near the end") << 2000 << 1990 << false << "letters";
        QTest::newRow("2,000 characters, the caret at the end") << 2000 << 2000 << false << "letters";
        QTest::newRow("12,000 characters, the caret in the middle") << 12000 << 6000 << false << "letters";
        QTest::newRow("40 characters, the user types as the caret comes back") << 40 << 20 << true << "letters";
        QTest::newRow("40 characters, the user steps the caret back after the first read")
            << 40 << 20 << true << "letters, a Left between the reads";
        QTest::newRow("lines, the caret right after a line break") << 400 << 208 << false << "lines";
        QTest::newRow("lines, the caret at the end of a line") << 400 << 207 << false << "lines";
        QTest::newRow("a picture right before the caret") << 60 << 30 << false << "pictures";
        QTest::newRow("a picture right before the caret, copied with its mark") << 60 << 30 << false
                                                                              << "marked pictures";
        QTest::newRow("a picture right before the caret, the caret at the end") << 30 << 30 << false << "pictures";
    }
    void caretComesBackWhereTheUserLeftIt()
    {
        QFETCH(int, length);
        QFETCH(int, caret);
        QFETCH(bool, userKey);
        QFETCH(QString, shape);
        EntryDesk d;
        const QString leftover = QStringLiteral("第一段");
        QVERIFY(stoppedAfterItsPaste(d, leftover));
        FakeChatInput &chat = *d.editor.chat;
        chat.setCopiesObjectMarks(shape == QLatin1String("marked pictures"));
        const bool pictures = shape.endsWith(QLatin1String("pictures"));
        QString words;
        for (int i = 0; words.size() + leftover.size() + (pictures ? 2 : 0) < length; ++i)
            words += shape == QLatin1String("lines") && i % 41 == 40 ? QChar(u'\n') : QChar(u'a' + i % 26);
        auto userPastes = [&](QMimeData *data) {
            QGuiApplication::clipboard()->setMimeData(data);
            d.fake.holdKey(w32::VK_CONTROL, true);
            d.fake.typeKey('V', true);
            d.fake.typeKey('V', false);
            d.fake.holdKey(w32::VK_CONTROL, false);
        };
        auto text = [](const QString &t) {
            auto *data = new QMimeData;
            data->setText(t);
            return data;
        };
        auto picture = [] {
            auto *data = new QMimeData;
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            data->setImageData(image);
            return data;
        };
        if (!pictures) {
            userPastes(text(words));
        } else {
            // Units 0-2 the leftover: a picture at 10 and one at caret - 1.
            const int first = 10 - int(leftover.size());
            const int second = caret - 1 - int(leftover.size()) - 1;
            userPastes(text(words.left(first)));
            userPastes(picture());
            userPastes(text(words.mid(first, second - first)));
            userPastes(picture());
            userPastes(text(words.mid(second)));
        }
        QGuiApplication::clipboard()->clear();
        QCOMPARE(chat.draftText(), leftover + words);
        chat.setCaret(caret);  // a click into the text
        QCOMPARE(chat.caret(), caret);
        const QList<ChatPart> draft = chat.draft();
        if (pictures)  // the caret right after the second picture
            QCOMPARE(draft.at(draft.size() - (caret == length ? 1 : 2)).type, QStringLiteral("image"));
        if (shape == QLatin1String("lines"))  // the caret right after a line break, or right before it
            QVERIFY(chat.draftText().at(caret - 1) == QLatin1Char('\n') || chat.draftText().at(caret) == QLatin1Char('\n'));
        d.fake.advance(600);
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        bool stepped = false;
        bool typed = false;
        if (shape.endsWith(QLatin1String("between the reads"))) {
            // The user's Left as the copy of what stands before the caret
            // comes: nothing of the read's follows it.
            const QString before = chat.draftText().left(caret);
            QObject watch;
            connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watch, [&] {
                if (typed || QGuiApplication::clipboard()->text() != before)
                    return;
                typed = true;
                d.fake.setForeground(d.editor.window);
                d.fake.typeKey(w32::VK_LEFT, true);
                d.fake.typeKey(w32::VK_LEFT, false);
            });
            const qint64 again = d.fake.now();
            QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
            QVERIFY(d.waitFor(2));
            QVERIFY(typed);
            QCOMPARE(d.done->last().first().toBool(), false);
            QVERIFY(chat.messages().isEmpty());
            QCOMPARE(chat.draft(), draft);
            QCOMPARE(chat.caret(), caret - 1);
            QStringList keys;
            for (const ChatEvent &e : chat.events()) {
                if (e.ms > again && e.event == QLatin1String("key"))
                    keys << e.detail;
            }
            QCOMPARE(keys, QStringList({QStringLiteral("Ctrl+Shift+Home"), QStringLiteral("Ctrl+C"),
                                        QStringLiteral("Right"), QStringLiteral("Left")}));
            return;
        }
        if (userKey) {
            d.fake.onOperation(QStringLiteral("SendInput"), [&](const JournalEntry &e) {
                if (typed || !d.editor.chat || d.fake.windows().foregroundWindow() != d.editor.window)
                    return;
                if (stepped) {
                    typed = true;
                    d.fake.typeKey('X', true);
                    d.fake.typeKey('X', false);
                    return;
                }
                stepped = e.args.contains(QLatin1String("+End"));
            });
        }
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        d.fake.onOperation(QStringLiteral("SendInput"), {});
        QCOMPARE(d.done->last().first().toBool(), false);
        QVERIFY(chat.messages().isEmpty());
        if (!userKey) {
            QCOMPARE(chat.draft(), draft);
            QCOMPARE(chat.caret(), caret);
            QVERIFY2(!SendLeftover::unreadable(d.editor.window), qPrintable(SendLeftover::holdMessage(d.editor.window)));
            return;
        }
        QVERIFY(stepped);
        if (!typed) {  // the caret came back in one batch: the user types after it
            d.fake.setForeground(d.editor.window);
            d.fake.typeKey('X', true);
            d.fake.typeKey('X', false);
        }
        QString expected = leftover + words;
        expected.insert(caret, QLatin1Char('x'));
        QCOMPARE(chat.draftText(), expected);
    }

    // The leftover taken out by hand, then the user's own words (none, or
    // a draft with the caret at its start, in it or at its end): the next
    // send reads the input, and an empty input's read waits for no more
    // than the one copy that cannot come (nothing before the caret): the
    // whole input is read with the probe at its end, whose copy comes as
    // soon as the client copies. The paste lands where the user left the
    // caret, nothing of the probe stays, and no key of the read's follows
    // the paste's.
    void readIntoAnEmptyInputWaitsOnce_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("copyDelay");  // the client's answer to a copy, virtual ms
        QTest::newRow("empty, the copy at once") << QString() << 0 << 0;
        QTest::newRow("empty, the copy after 40 ms") << QString() << 0 << 40;
        QTest::newRow("a draft, the caret at the start") << QStringLiteral("abcd") << 0 << 0;
        QTest::newRow("a draft, the caret in it") << QStringLiteral("abcd") << 2 << 0;
        QTest::newRow("a draft, the caret at the end") << QStringLiteral("abcd") << 4 << 0;
        QTest::newRow("a draft of ones, the caret in it") << QStringLiteral("1a11") << 2 << 0;
    }
    void readIntoAnEmptyInputWaitsOnce()
    {
        QFETCH(QString, draft);
        QFETCH(int, caret);
        QFETCH(int, copyDelay);
        EntryDesk d;
        QVERIFY(stoppedAfterItsPaste(d, QStringLiteral("第一段")));
        FakeChatInput &chat = *d.editor.chat;
        d.fake.holdKey(w32::VK_CONTROL, true);
        d.fake.typeKey('A', true);
        d.fake.typeKey('A', false);
        d.fake.holdKey(w32::VK_CONTROL, false);
        d.fake.typeKey(w32::VK_BACK, true);
        d.fake.typeKey(w32::VK_BACK, false);
        for (const QChar c : std::as_const(draft)) {
            d.fake.typeKey(c.toUpper().unicode(), true);
            d.fake.typeKey(c.toUpper().unicode(), false);
        }
        QCOMPARE(chat.draftText(), draft);
        chat.setCaret(caret);
        chat.setCopyDelay(copyDelay);
        d.useLast(d.editor.window);
        const qint64 again = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.done->last().first().toBool(), true);
        QString sent = draft;
        sent.insert(caret, QStringLiteral("再来"));
        QCOMPARE(chat.messageTexts(), QStringList{QStringLiteral("text:") + sent});
        QVERIFY(!SendLeftover::hasLeftover(d.editor.window));
        QStringList typed;
        qint64 readAt = -1;
        qint64 pasteAt = -1;
        for (const ChatEvent &e : chat.events()) {
            if (e.ms <= again || e.event != QLatin1String("key"))
                continue;
            typed << e.detail;
            if (readAt < 0)
                readAt = e.ms;
            if (pasteAt < 0 && e.detail == QLatin1String("Ctrl+V"))
                pasteAt = e.ms;
        }
        QVERIFY2(readAt >= 0 && pasteAt >= 0, qPrintable(typed.join(QLatin1Char(' '))));
        const QStringList pasteOn = typed.mid(typed.indexOf(QStringLiteral("Ctrl+V")));
        QVERIFY2(pasteOn == QStringList({QStringLiteral("Ctrl+V"), QStringLiteral("Enter")}),
                 qPrintable(typed.join(QLatin1Char(' '))));
        if (!draft.isEmpty())
            return;
        // On the virtual clock: the one wait for the copy that cannot come,
        // and the probe's copy, answered when the client answers it.
        QVERIFY2(pasteAt - readAt <= 120 + copyDelay, qPrintable(QString::number(pasteAt - readAt)));
        // What stands before the caret (nothing: its copy never comes),
        // then the whole input with the probe at its end and taken back.
        const QStringList read{QStringLiteral("Ctrl+Shift+Home"), QStringLiteral("Ctrl+C"), QStringLiteral("Right"),
                               QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+Shift+Home"), QStringLiteral("Ctrl+End"),
                               QStringLiteral("Right"), QStringLiteral("End"), QStringLiteral("1"),
                               QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+Shift+Home"),
                               QStringLiteral("Ctrl+End"), QStringLiteral("Right"), QStringLiteral("End"),
                               QStringLiteral("Backspace")};
        QCOMPARE(typed.mid(0, read.size()), read);
    }

    // A client that copies later than a read waits: the copy of what stands
    // before the caret (the leftover, the caret stepped back behind it)
    // comes during the read of the whole input. Taken for the input, it
    // would be exactly the leftover; the whole input is read again, the two
    // reads differ, and the send holds as into an input that cannot be read:
    // nothing removed or pasted, the user's letter still there.
    void lateCopyOfTheTextBeforeTheCaretIsNotTheInput()
    {
        EntryDesk d;
        QVERIFY(stoppedAfterItsPaste(d, QStringLiteral("第一段")));
        d.fake.typeKey('B', true);
        d.fake.typeKey('B', false);
        d.fake.typeKey(w32::VK_LEFT, true);
        d.fake.typeKey(w32::VK_LEFT, false);
        QCOMPARE(d.editor.chat->caret(), 3);
        d.editor.chat->setCopyDelay(150);
        d.fake.advance(600);
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        const qint64 again = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.done->last().first().toBool(), false);
        int copies = 0;
        for (const ChatEvent &e : d.editor.chat->events())
            copies += e.ms > again && e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C");
        QCOMPARE(copies, 3);  // before the caret, the whole input, the whole input again
        QCOMPARE(d.editor.chat->draftText(), QStringLiteral("第一段b"));
        QVERIFY(d.editor.chat->messages().isEmpty());
        QVERIFY(SendLeftover::unreadable(d.editor.window));
        QVERIFY(!SendLeftover::unsure(d.editor.window));
    }

    // An input that keeps Ctrl+Shift+Home for itself, the user's word
    // selected in it (the letters the user added after the leftover), and
    // a client that copies much later than a read waits at first, then at
    // once, then later again: the read's first Ctrl+C copies the user's
    // selection, which comes only after the whole read (with the probe) and
    // the look from the end (nothing copies there: the key is the
    // client's), during the whole input's second read. The two whole reads
    // differ (all of it, then the selection), and the send holds as into an
    // input that cannot be read - nothing removed or pasted, the user's
    // words still there. Taken as it came, the selection would be the
    // user's own text, and the reply pasted behind it and sent.
    void secondWholeReadMustAgree()
    {
        EntryDesk d;
        QVERIFY(stoppedAfterItsPaste(d, QStringLiteral("第一段")));
        FakeChatInput &chat = *d.editor.chat;
        chat.setKeepsSelectToStart(true);
        for (const quint32 key : {quint32('B'), quint32('C')}) {
            d.fake.typeKey(key, true);
            d.fake.typeKey(key, false);
        }
        chat.setCaret(3);  // a click behind the leftover, then Shift+End: the user's letters selected
        d.fake.holdKey(w32::VK_SHIFT, true);
        d.fake.typeKey(w32::VK_END, true);
        d.fake.typeKey(w32::VK_END, false);
        d.fake.holdKey(w32::VK_SHIFT, false);
        QCOMPARE(chat.draftText(), QStringLiteral("第一段bc"));
        chat.setCopyDelay(300);
        d.fake.advance(600);
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        int wholeReads = 0;
        d.fake.onOperation(QStringLiteral("SendInput"), [&](const JournalEntry &e) {
            if (wholeReads < 2 && e.args.contains(QLatin1String("+A")))
                chat.setCopyDelay(++wholeReads == 1 ? 10 : 100);
        });
        const qint64 again = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        d.fake.onOperation(QStringLiteral("SendInput"), {});
        QCOMPARE(wholeReads, 2);
        QCOMPARE(d.done->last().first().toBool(), false);
        int copies = 0;
        for (const ChatEvent &e : chat.events())
            copies += e.ms > again && e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C");
        QCOMPARE(copies, 4);  // before the caret, the whole input with the probe, from the end, the whole input again
        QCOMPARE(chat.draftText(), QStringLiteral("第一段bc"));
        QVERIFY(chat.messages().isEmpty());
        QVERIFY2(SendLeftover::unreadable(d.editor.window), qPrintable(SendLeftover::holdMessage(d.editor.window)));
    }

    // The user's paste of the leftover once more behind it, the caret
    // between the two (what stands after the caret is what stands before
    // it), and a client that copies later than a read waits from the read
    // of what stands after the caret on: that copy comes during the first
    // read of the whole input, and is what stands before the caret. Taken
    // for the whole input, the caret at its end, it would be the leftover
    // alone: removed, the user's paste would go with it. The second whole
    // read finds the first one's copy (all of it): the two differ, and the
    // send holds as into an input that cannot be read, the draft whole (not
    // asking the user whether the input is the leftover alone, which an
    // answer of yes would remove the user's paste with).
    void lateCopyAfterTheCaretOfASymmetricDraftIsNotTheInput()
    {
        EntryDesk d;
        const QString leftover = QStringLiteral("第一段");
        QVERIFY(stoppedAfterItsPaste(d, leftover));
        FakeChatInput &chat = *d.editor.chat;
        auto *data = new QMimeData;
        data->setText(leftover);
        QGuiApplication::clipboard()->setMimeData(data);
        d.fake.holdKey(w32::VK_CONTROL, true);
        d.fake.typeKey('V', true);
        d.fake.typeKey('V', false);
        d.fake.holdKey(w32::VK_CONTROL, false);
        QGuiApplication::clipboard()->clear();
        QCOMPARE(chat.draftText(), leftover + leftover);
        chat.setCaret(int(leftover.size()));
        d.fake.advance(600);
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        bool late = false;
        d.fake.onOperation(QStringLiteral("SendInput"), [&](const JournalEntry &e) {
            if (!late && e.args.contains(QLatin1String("+End")) && e.args.contains(QLatin1String("+C"))
                && !e.args.contains(QLatin1String("+A"))) {
                late = true;  // the read of what stands after the caret
                chat.setCopyDelay(150);
            }
        });
        const qint64 again = d.fake.now();
        QVERIFY(d.controller->sendScript(typedScript(131, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        d.fake.onOperation(QStringLiteral("SendInput"), {});
        QVERIFY(late);
        QCOMPARE(d.done->last().first().toBool(), false);
        QCOMPARE(chat.draftText(), leftover + leftover);
        QVERIFY(chat.messages().isEmpty());
        QVERIFY2(SendLeftover::unreadable(d.editor.window), qPrintable(SendLeftover::holdMessage(d.editor.window)));
        QVERIFY(!SendLeftover::unsure(d.editor.window));  // not asked whether the input is the leftover
        int copies = 0;
        for (const ChatEvent &e : chat.events())
            copies += e.ms > again && e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C");
        QCOMPARE(copies, 4);  // before the caret, after it, the whole input twice
    }

    void hotkeys()
    {
        QVERIFY(sql::exec("reset", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(sql::exec("category", QStringLiteral("INSERT INTO categories (id, name) VALUES (500, '快捷')")));
        const auto add = [](int id, const QString &hotkey, const QString &createdAt) {
            return sql::exec("script",
                             QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, image_files, "
                                            "hotkey, created_at) VALUES (?, 500, ?, ?, 'x', ?, ?)"),
                             {id, QStringLiteral("话术%1").arg(id), QStringLiteral("内容%1").arg(id), hotkey, createdAt});
        };
        QVERIFY(add(601, QStringLiteral("Ctrl+1"), QStringLiteral("2024-01-01 00:00:00")));
        QVERIFY(add(603, QStringLiteral("Ctrl+2"), QStringLiteral("2024-01-03 00:00:00")));
        QVERIFY(add(602, QStringLiteral("Ctrl+2"), QStringLiteral("2024-01-02 00:00:00")));
        QVERIFY(add(604, QStringLiteral("Ctrl+2"), QStringLiteral("2024-01-02 00:00:00")));

        EntryDesk d(DatabaseManager::instance());
        QSignalSpy several(d.controller.get(), &ScriptController::multiScriptHotkeyTriggered);
        d.controller->dispatchHotkeyScripts(QStringLiteral("Ctrl+9"), d.editor.window);
        QVERIFY(!d.lockHeld());
        QCOMPARE(several.size(), 0);

        d.controller->dispatchHotkeyScripts(QStringLiteral("Ctrl+2"), d.editor.window);
        QCOMPARE(several.size(), 1);
        QVERIFY(!d.lockHeld());
        QList<int> ids;
        for (const Script &s : several.first().at(1).value<QList<Script>>())
            ids << s.id;
        QCOMPARE(ids, (QList<int>{602, 604, 603}));
        QCOMPARE(several.first().at(2).value<quintptr>(), quintptr(d.editor.window));

        d.controller->dispatchHotkeyScripts(QStringLiteral("Ctrl+1"), d.editor.window);
        QVERIFY(d.lockHeld());
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->draft().size(), 1);
        QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:内容601"));

        // The window was minimised: several scripts are offered once a window
        // manager has brought it back, not before.
        d.fake.advance(600);
        several.clear();
        d.fake.minimizeWindow(d.editor.window, true);
        d.fake.setRestoreDelay(300);
        d.controller->dispatchHotkeyScripts(QStringLiteral("Ctrl+2"), d.editor.window);
        QCOMPARE(several.size(), 0);
        QVERIFY(d.fake.runUntil([&] { return several.size() == 1; }, 2000));
        QVERIFY(!d.fake.windows().isIconic(d.editor.window));
        QCOMPARE(several.first().at(2).value<quintptr>(), quintptr(d.editor.window));
    }

    // The auto-send override of a send belongs to that send: a refused send
    // does not change it, and it ends with the send.
    void overrides()
    {
        EntryDesk d;
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(!d.controller->sendTextContent(QString(), 3, 0));
        QVERIFY(!AppSettings::instance().autoSendOverrideActive);

        QVERIFY(d.controller->sendScriptWithAutoSend(typedScript(30, QStringLiteral("不回车")), 0));
        QVERIFY(!AppSettings::instance().effectiveAutoSend());
        // Refused while the first runs, and leaves its override alone.
        QVERIFY(!d.controller->sendTextContent(QStringLiteral("回车"), 7, 1));
        QVERIFY(!AppSettings::instance().effectiveAutoSend());
        QVERIFY(d.waitFor(1));
        QCOMPARE(d.editor.chat->messages().size(), 0);
        QCOMPARE(d.editor.chat->draft().size(), 1);
        QVERIFY(AppSettings::instance().effectiveAutoSend());
    }

    void filesAndTheirEnter()
    {
        EntryDesk d;
        QVERIFY(!d.controller->sendFilesByWindowType({}));
        // A file send may not cut into a manual send.
        QVERIFY(d.controller->sendScript(typedScript(40, QStringLiteral("先发这条"))));
        QVERIFY(!d.controller->sendFilesByWindowType({m_inside}, 1));
        QVERIFY(d.waitFor(1));
        d.editor.chat->clear();
        // Its own Enter choice, for itself only.
        QVERIFY(d.controller->sendFilesByWindowType({m_inside}, 1));
        QVERIFY(!AppSettings::instance().autoSendOverrideActive);
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.done->last().first().toBool(), true);
        QCOMPARE(d.editor.chat->messages().size(), 1);
        QVERIFY(d.editor.chat->messages().first().describe().contains(QStringLiteral("价目表.pdf")));
    }

    void pasteIntoTheWindowInFront()
    {
        EntryDesk d;
        // One of the program's own windows is in front: nothing is pasted.
        QVERIFY(!d.controller->pasteTextToForegroundWindow(QStringLiteral("不要粘到自己")));
        QVERIFY(!d.lockHeld());
        d.fake.setForeground(d.editor.window);
        QVERIFY(d.controller->pasteTextToForegroundWindow(QStringLiteral("贴进去")));
        QVERIFY(!d.lockHeld());
        QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:贴进去"));

        // The last window behind the program's own: the paste follows on the
        // clock, the GUI thread is not held meanwhile.
        d.editor.chat->clear();
        d.fake.setForeground(d.own);
        d.fake.advance(600);
        QList<bool> pasted;
        const auto record = [&pasted](bool ok) { pasted << ok; };
        const qint64 asked = d.fake.now();
        QVERIFY(d.controller->pasteTextToLastTargetWindow(QStringLiteral("上一个窗口"), record));
        QCOMPARE(d.fake.now(), asked);
        QVERIFY(d.fake.runUntil([&] { return !pasted.isEmpty(); }, 5000));
        QCOMPARE(pasted, QList<bool>{true});
        QVERIFY(!d.lockHeld());
        QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:上一个窗口"));
        // The same window already in front is refused.
        QVERIFY(!d.controller->pasteTextToLastTargetWindow(QStringLiteral("再一次")));
        QVERIFY(!d.lockHeld());
    }

    // The paste into the last window goes by the send rule: a notification
    // that takes the front meanwhile does not stop it (the window is brought
    // back), a user who clicks into another program does, and that program
    // is not raised over.
    void pasteIntoTheLastWindowFollowsTheUser_data()
    {
        QTest::addColumn<bool>("user");
        QTest::newRow("a notification takes the front") << false;
        QTest::newRow("the user clicks into another program") << true;
    }
    void pasteIntoTheLastWindowFollowsTheUser()
    {
        QFETCH(bool, user);
        EntryDesk d;
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/other.exe"), 77)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        d.fake.setForeground(d.own);
        QList<bool> pasted;
        QVERIFY(d.controller->pasteTextToLastTargetWindow(QStringLiteral("上一个窗口"), [&pasted](bool ok) { pasted << ok; }));
        QCOMPARE(d.fake.windows().foregroundWindow(), d.editor.window);
        d.fake.advance(60);
        const qsizetype raisesBefore = d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size();
        if (user)
            d.fake.userClick({1650, 350});
        else
            d.fake.setForeground(other);
        QCOMPARE(d.fake.windows().foregroundWindow(), other);
        QVERIFY(d.fake.runUntil([&] { return !pasted.isEmpty(); }, 5000));
        QCOMPARE(pasted, QList<bool>{!user});
        QVERIFY(!d.lockHeld());
        QVERIFY(d.fake.chatInput(other).draft().isEmpty());
        if (user) {
            QVERIFY(d.editor.chat->draft().isEmpty());
            QCOMPARE(d.fake.windows().foregroundWindow(), other);
            QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size(), raisesBefore);
        } else {
            QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:上一个窗口"));
        }
    }

    // A window that comes to the front between a send's paste and its Enter
    // without the user (a reminder of the chat program's own process,
    // another program's notification, no window at all while the focus
    // moves): the chat window is brought back and the reply goes out once.
    // The user's input since then stops the send, and the user is told:
    // typed or clicked, at the very moment of the paste as well (whose input
    // it is goes by where it came from, not by how close to the program's
    // own it came), and into another window of the chat program itself.
    void frontWithoutTheUser_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("user");  // "types", "clicks" (into front), or nothing
        QTest::addColumn<int>("afterPasteMs");
        QTest::newRow("a reminder of the chat program") << QStringLiteral("reminder") << QString() << 60;
        QTest::newRow("another program's notification") << QStringLiteral("notification") << QString() << 60;
        QTest::newRow("no window in front") << QStringLiteral("none") << QString() << 60;
        QTest::newRow("the notification, and the user types") << QStringLiteral("notification") << QStringLiteral("types") << 60;
        QTest::newRow("the user clicks into another program with the paste")
            << QStringLiteral("notification") << QStringLiteral("clicks") << 0;
        QTest::newRow("the user clicks into another window of the chat program")
            << QStringLiteral("reminder") << QStringLiteral("clicks") << 60;
    }
    void frontWithoutTheUser()
    {
        QFETCH(QString, front);
        QFETCH(QString, user);
        QFETCH(int, afterPasteMs);
        EntryDesk d;
        const WindowId reminder = d.fake.window().cls(QStringLiteral("Reminder")).process(
            desk::clientImage(desk::Client::Notepad), d.editor.pid).rect({1400, 700, 1700, 900}).add();
        const WindowId notification = d.fake.window().cls(QStringLiteral("Toast")).process(
            QStringLiteral("C:/x/notifier.exe"), 78).rect({1400, 100, 1900, 300}).add();
        d.fake.chatInput(notification);
        d.fake.chatInput(reminder);
        const WindowId frontWindow = front == QLatin1String("reminder") ? reminder
                                     : front == QLatin1String("none")   ? 0
                                                                        : notification;
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(d.controller->sendScript(typedScript(130, QStringLiteral("下单后48小时内发货"))));
        QVERIFY(d.fake.runUntil([&] { return !d.editor.chat->draft().isEmpty(); }, 5000));
        QVERIFY(d.editor.chat->messages().isEmpty());
        // A moment after the paste (or at its very tick), before the Enter.
        d.fake.at(d.fake.now() + afterPasteMs, [&] {
            if (user == QLatin1String("clicks")) {
                const WinRect r = *d.fake.windows().windowRect(frontWindow);
                d.fake.userClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                return;
            }
            d.fake.setForeground(frontWindow);
            if (user == QLatin1String("types")) {
                d.fake.typeKey('A', true);
                d.fake.typeKey('A', false);
            }
        });
        QVERIFY(d.waitFor(1));
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.done->first().first().toBool(), user.isEmpty());
        QVERIFY(d.fake.chatInput(notification).messages().isEmpty());
        QVERIFY(d.fake.chatInput(reminder).messages().isEmpty());
        if (!user.isEmpty()) {
            QVERIFY(d.editor.chat->messages().isEmpty());
            QCOMPARE(d.fake.windows().foregroundWindow(), frontWindow);
            // Told at once where the pasted reply waits, when it was pasted.
            const QString tip = d.editor.chat->draft().isEmpty()
                ? ScriptController::tr("你已切换到其他窗口，发送已中断")
                : ScriptController::tr("你已切换到其他窗口，发送已中断，回复留在「%1」输入框").arg(QStringLiteral("无标题 - 记事本"));
            QCOMPARE(m_tips, QStringList{tip});
        } else {
            QCOMPARE(d.editor.chat->messages().size(), 1);
            QCOMPARE(d.editor.chat->messages().first().describe(), QStringLiteral("text:下单后48小时内发货"));
            QCOMPARE(d.fake.windows().foregroundWindow(), d.editor.window);
            QCOMPARE(m_tips, QStringList());
        }
    }

    // The user double-clicks a script in the program's window and, before
    // the program gets to that double-click (its GUI thread is busy), clicks
    // into another program's window, or presses a key, however soon after
    // the double-click's press. The send counts from the moment the user
    // asked: the user left (or is at work), the chat window is never raised
    // over their window, nothing is typed, and the send says it was
    // interrupted. A click into that window before the double-click is where
    // the user came from, and the double-click's own presses and releases
    // are the ask: the send goes as asked.
    void userWhoLeavesBeforeTheProgramGetsToTheAsk_data()
    {
        QTest::addColumn<int>("clickAfterMs");   // after the double-click's press; none: the double-click alone
        QTest::addColumn<int>("handledAfterMs");  // when the program gets to it
        QTest::addColumn<bool>("key");           // a key pressed instead of the click
        QTest::addColumn<bool>("sent");
        QTest::newRow("7 ms after, handled at 19 ms") << 7 << 19 << false << false;
        // The user's click stamped alike with the press that asked: another press.
        QTest::newRow("in the double-click's own millisecond, handled at 10 ms") << 0 << 10 << false << false;
        QTest::newRow("38 ms after, handled at 104 ms") << 38 << 104 << false << false;
        QTest::newRow("a key 1 ms after, handled at 10 ms") << 1 << 10 << true << false;
        QTest::newRow("a key 4 ms after, handled at 10 ms") << 4 << 10 << true << false;
        QTest::newRow("20 ms before") << -20 << 40 << false << true;
        QTest::newRow("the double-click alone, handled at 10 ms") << std::numeric_limits<int>::min() << 10 << false
                                                                  << true;
    }
    void userWhoLeavesBeforeTheProgramGetsToTheAsk()
    {
        QFETCH(int, clickAfterMs);
        QFETCH(int, handledAfterMs);
        QFETCH(bool, key);
        QFETCH(bool, sent);
        EntryDesk d;
        const desk::ChatClient notes = desk::addClient(d.fake, desk::Client::Notepad, {1200, 100, 1800, 700}, 7011);
        d.useLast(d.editor.window);
        AppSettings::instance().setDoubleClickAutoSend(true);
        const QPoint inNotes(1500, 400);
        const qint64 at = d.fake.now() + 50;
        const bool alone = clickAfterMs == std::numeric_limits<int>::min();
        if (alone || clickAfterMs < 0)
            d.fake.at(at - 5, [&] { d.fake.setForeground(d.own); });  // back to the program for the double-click
        if (!alone) {
            d.fake.at(at + clickAfterMs, [&] {
                if (key)
                    d.fake.typeKey('K', true);
                else
                    d.fake.userClick(inNotes);
            });
        }
        // The double-click's presses and releases, as the input layer sees
        // them: the second press is the one that asks.
        constexpr quint32 kLeftButton = 0x01;
        d.fake.at(at - 90, [&] { d.fake.holdKey(kLeftButton, true); });
        d.fake.at(at - 80, [&] { d.fake.holdKey(kLeftButton, false); });
        d.fake.at(at, [&] { d.fake.holdKey(kLeftButton, true); });
        d.fake.at(at + 3, [&] { d.fake.holdKey(kLeftButton, false); });
        d.fake.advance(at - d.fake.now());
        const quint32 askedTick = d.fake.fakeClock().tickCount();
        d.fake.advance(handledAfterMs);
        // The double-click, stamped when it came, handled only now.
        AskingWindow asking([&] { QVERIFY(d.controller->sendScript(typedScript(150, QStringLiteral("您好，欢迎光临本店")))); });
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        doubleClick.setTimestamp(askedTick);
        QCoreApplication::sendEvent(&asking, &doubleClick);
        QVERIFY(asking.asked());
        QVERIFY(d.waitFor(1));
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.done->first().first().toBool(), sent);
        if (sent) {
            // Into the window the user came to the program from: a click
            // into notes before the double-click made it that window.
            const desk::ChatClient &cameFrom = alone ? d.editor : notes;
            QCOMPARE(cameFrom.chat->messages().size(), 1);
            QCOMPARE(m_tips, QStringList());
            return;
        }
        QCOMPARE(d.fake.windows().foregroundWindow(), key ? d.own : notes.window);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, at).size(), 0);
        QVERIFY(d.editor.chat->messages().isEmpty());
        QVERIFY(d.editor.chat->draft().isEmpty());
        QVERIFY(notes.chat->draft().isEmpty());
        QCOMPARE(d.inputsAfter(at), 0);
        QCOMPARE(m_tips, QStringList{key ? ScriptController::tr("你在聊天窗口中有输入，发送已中断，未按回车")
                                         : ScriptController::tr("你已切换到其他窗口，发送已中断")});
    }

    // The user presses a script's global hotkey in the chat and, before the
    // program gets to the press, clicks into another window or types on. The
    // press is stamped when it came: what the user did after it stops the
    // send, and nothing goes into the window the user went to.
    void hotkeyPressCountsFromItsStamp_data()
    {
        QTest::addColumn<int>("afterMs");  // the user's input after the press; negative: none
        QTest::addColumn<bool>("key");     // a key in the chat instead of the click
        QTest::newRow("a click into another window 3 ms after") << 3 << false;
        QTest::newRow("a key in the chat 2 ms after") << 2 << true;
        QTest::newRow("the press alone") << -1 << false;
    }
    void hotkeyPressCountsFromItsStamp()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, key);
        QVERIFY(sql::exec("reset", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(sql::exec("category", QStringLiteral("INSERT OR IGNORE INTO categories (id, name) VALUES (500, '快捷')")));
        QVERIFY(sql::exec("script",
                          QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, hotkey, created_at) "
                                         "VALUES (610, 500, '话术610', '您好，欢迎光临本店', 'Ctrl+7', '2024-01-01 00:00:00')")));
        EntryDesk d(DatabaseManager::instance());
        const desk::ChatClient notes = desk::addClient(d.fake, desk::Client::Notepad, {1200, 100, 1800, 700}, 7012);
        AppSettings::instance().setHotkeyGlobalEnabled(true);
        GlobalHotkeyManager::Host host;
        host.scriptsWithHotkeys = [&d] { return d.controller->getScriptsWithHotkeys(); };
        host.dispatchHotkeyScripts = [&d](const QString &hotkey, WindowId window) {
            d.controller->dispatchHotkeyScripts(hotkey, window);
        };
        host.windowManager = d.controller->windowManager();
        QWidget owner;
        GlobalHotkeyManager hotkeys(host, &owner);
        hotkeys.reloadHotkeys();
        FakeHotkeyMessage press;
        for (const FakeHotkeyMessage &r : d.fake.registeredHotkeys()) {
            if (r.modifiers == w32::MOD_CONTROL && r.vk == '7')
                press = r;
        }
        QVERIFY(press.id != 0);
        d.fake.setForeground(d.editor.window);
        d.fake.advance(600);
        press.time = d.fake.fakeClock().tickCount();
        if (afterMs >= 0) {
            d.fake.advance(afterMs);
            if (key)
                d.fake.typeKey('K', true);
            else
                d.fake.userClick(QPoint(1500, 400));
        }
        d.fake.advance(10);
        const qint64 handled = d.fake.now();
        // The press, read only now.
        qintptr result = 0;
        QVERIFY(hotkeys.nativeEventFilter(QByteArrayLiteral("tivra-fake-hotkey"), &press, &result));
        QVERIFY(d.fake.runUntil([&] { return !d.done->isEmpty(); }, 20000));
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.done->first().first().toBool(), afterMs < 0);
        if (afterMs < 0) {
            QCOMPARE(d.editor.chat->draft().size(), 1);
            QCOMPARE(d.editor.chat->draft().first().describe(), QStringLiteral("text:您好，欢迎光临本店"));
            return;
        }
        QVERIFY(d.editor.chat->messages().isEmpty());
        QVERIFY(notes.chat->draft().isEmpty());
        QVERIFY(notes.chat->messages().isEmpty());
        QCOMPARE(d.inputsAfter(handled), 0);
        QCOMPARE(d.fake.windows().foregroundWindow(), key ? d.editor.window : notes.window);
    }

    // The user double-clicks a script and moves on (here the mouse only)
    // before the program gets to the double-click. Before it asks for the
    // chat window, the program asks the window manager to be done with the
    // user's input: one that answers lets the send go; one that does not
    // leaves it unknown where the user went, and nothing is raised or typed.
    void startWaitsForTheManagerAfterTheUsersInput_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("the manager answers") << true;
        QTest::newRow("the manager is silent") << false;
    }
    void startWaitsForTheManagerAfterTheUsersInput()
    {
        QFETCH(bool, answers);
        EntryDesk d;
        d.useLast(d.editor.window);
        AppSettings::instance().setDoubleClickAutoSend(true);
        if (!answers)
            d.fake.setFault(Fault::ManagerSilent);
        const qint64 at = d.fake.now() + 50;
        d.fake.at(at - 5, [&] { d.fake.setForeground(d.own); });
        d.fake.at(at + 7, [&] { d.fake.userMove({700, 450}); });
        d.fake.advance(at - d.fake.now());
        const quint32 askedTick = d.fake.fakeClock().tickCount();
        d.fake.advance(19);
        AskingWindow asking([&] { QVERIFY(d.controller->sendScript(typedScript(151, QStringLiteral("您好，欢迎光临本店")))); });
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        doubleClick.setTimestamp(askedTick);
        QCoreApplication::sendEvent(&asking, &doubleClick);
        QVERIFY(asking.asked());
        QVERIFY(d.waitFor(1));
        d.fake.advance(5000);
        const auto asked = d.fake.journalSlice(QStringList{QStringLiteral("AwaitManager")}, at);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().result, answers ? QStringLiteral("answered") : QStringLiteral("silent"));
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.done->first().first().toBool(), answers);
        if (answers) {
            QCOMPARE(d.editor.chat->messages().size(), 1);
            return;
        }
        QCOMPARE(d.fake.windows().foregroundWindow(), d.own);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, at).size(), 0);
        QCOMPARE(d.inputsAfter(at), 0);
        QVERIFY(d.editor.chat->messages().isEmpty());
        QVERIFY(d.editor.chat->draft().isEmpty());
        // The reason is the manager's silence, not a move of the user's.
        QCOMPARE(m_tips, QStringList(QStringLiteral("窗口管理器没有响应，无法确认你是否切换了窗口，发送已中断")));
    }

    // The user goes to another window of the program the reply goes to
    // (another window of the same browser, another chat window of the same
    // client) between the paste and the Enter: that window is the user's,
    // the chat window is not raised over it, and no reply goes anywhere.
    void userInAnotherWindowOfTheSameProgram_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("second");
        QTest::newRow("another browser window") << int(desk::Client::Chrome) << int(desk::Client::Chrome);
        QTest::newRow("another chat window of the client") << int(desk::Client::WeChat) << int(desk::Client::WeChatChat);
    }
    void userInAnotherWindowOfTheSameProgram()
    {
        QFETCH(int, client);
        QFETCH(int, second);
        EntryDesk d;
        const desk::ChatClient chat = desk::addClient(d.fake, desk::Client(client), {100, 100, 1100, 800});
        const desk::ChatClient other =
            desk::addClient(d.fake, desk::Client(second), {1200, 150, 1800, 750}, chat.pid);
        QCOMPARE(other.pid, chat.pid);
        d.useLast(chat.window);
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(d.controller->sendScript(typedScript(140, QStringLiteral("您好，请问还有什么可以帮您"))));
        QVERIFY(d.fake.runUntil([&] { return !chat.chat->draft().isEmpty(); }, 5000));
        const qsizetype raises = d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size();
        d.fake.at(d.fake.now() + 60, [&] { d.fake.userClick({1500, 450}); });
        QVERIFY(d.waitFor(1));
        d.fake.advance(5000);
        QCOMPARE(d.done->size(), 1);
        QCOMPARE(d.done->first().first().toBool(), false);
        QCOMPARE(d.fake.windows().foregroundWindow(), other.window);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size(), raises);
        QVERIFY(chat.chat->messages().isEmpty());
        QVERIFY(other.chat->messages().isEmpty());
        QVERIFY(other.chat->draft().isEmpty());
        // Told at once where the pasted reply waits.
        QCOMPARE(m_tips, QStringList{ScriptController::tr("你已切换到其他窗口，发送已中断，回复留在「%1」输入框")
                                         .arg(SendLeftover::windowName(chat.window))});
        QVERIFY(!chat.chat->draft().isEmpty());
    }

    // A manual send into a window whose input cannot be read (it reads first:
    // an earlier reply waits there unsent) types nothing and asks whether to
    // send there anyway. No: nothing more, and the next send there asks
    // again without a read. Yes: the same reply goes once into that window,
    // without the read, also when the user has used another window since; a
    // window closed meanwhile gets nothing, and the user is told. On the
    // screen the question is a box whose Enter (one meant for the chat)
    // answers no.
    void unreadableInputAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("box");
        QTest::newRow("no") << QStringLiteral("no") << false;
        QTest::newRow("yes") << QStringLiteral("yes") << false;
        QTest::newRow("yes, its read back copies nothing") << QStringLiteral("yes, copies nothing") << false;
        QTest::newRow("yes, another window used since") << QStringLiteral("yes, elsewhere") << false;
        QTest::newRow("yes, the window closed meanwhile") << QStringLiteral("yes, closed") << false;
        QTest::newRow("the box: Enter") << QStringLiteral("no") << true;
        QTest::newRow("the box: its yes button") << QStringLiteral("yes") << true;
    }
    void unreadableInputAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, box);
        EntryDesk d;
        const desk::ChatClient other = desk::addClient(d.fake, desk::Client::Notepad, {1200, 100, 1800, 700}, 7003);
        FakeChatInput &chat = *d.editor.chat;
        auto keysSince = [&chat](qint64 ms) {
            QStringList out;
            for (const ChatEvent &e : chat.events()) {
                if (e.ms > ms && e.event == QLatin1String("key"))
                    out << e.detail;
            }
            return out;
        };
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(d.controller->sendScript(typedScript(150, QStringLiteral("第一条"))));
        QVERIFY(d.fake.runUntil([&] { return !chat.draft().isEmpty(); }, 5000));
        d.fake.holdKeyboardElsewhere(true);  // its Enter is not taken
        QVERIFY(d.waitFor(1));
        d.fake.holdKeyboardElsewhere(false);
        QVERIFY(SendLeftover::hasLeftover(d.editor.window));
        const QList<ChatPart> left = chat.draft();
        if (answer == QLatin1String("yes, copies nothing"))
            chat.setCopiesNothing(true);
        else
            chat.setCopiesOwnForm(true);
        d.useLast(d.editor.window);
        m_tips.clear();

        const QString name = SendLeftover::windowName(d.editor.window);
        const QString why =
            QCoreApplication::translate("SendLeftover", "未发送：无法读取「%1」的输入框，在你确认或在此自己发出消息之前不会在此输入").arg(name);
        // On the screen: the box is the question, its buttons the answer.
        QPointer<CustomMessageBox> shown;
        if (box) {
            ScriptController::setQuestionHandler({});
            connect(
                d.controller.get(), &ScriptController::sendCompleted, this,
                [&] {
                    CustomMessageBox *found = nullptr;
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        if (auto *b = qobject_cast<CustomMessageBox *>(w); b && b->isVisible())
                            found = b;
                    }
                    if (found) {
                        shown = found;
                        m_questions << shown->text();
                        m_answer = [&shown](bool yes) {
                            if (!yes) {
                                QTest::keyClick(shown.data(), Qt::Key_Return);
                                return;
                            }
                            for (QPushButton *b : shown->findChildren<QPushButton *>()) {
                                if (b->text() == ScriptController::tr("仍然发送"))
                                    b->click();
                            }
                        };
                    }
                },
                Qt::QueuedConnection);
        }
        QVERIFY(d.controller->sendScript(typedScript(151, QStringLiteral("第二条"))));
        QVERIFY(d.waitFor(2));
        QCoreApplication::processEvents();
        QCOMPARE(d.done->last().first().toBool(), false);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions.first().startsWith(why), qPrintable(m_questions.first()));
        QVERIFY(m_questions.first().contains(name));
        // The earlier unsent reply is still in the input: "仍然发送" sends it
        // along, and the question says so.
        QVERIFY2(m_questions.first().contains(
                     ScriptController::tr("上次未发出的回复可能还在输入框里，确认后会和这次的内容一起发出")),
                 qPrintable(m_questions.first()));
        QVERIFY(m_tips.isEmpty());
        QCOMPARE(chat.draft(), left);
        QVERIFY(chat.messages().isEmpty());
        QVERIFY(!d.lockHeld());

        // The user answers a while later.
        if (answer == QLatin1String("yes, elsewhere"))
            d.useLast(other.window);
        else if (answer == QLatin1String("yes, closed"))
            d.fake.destroyWindow(d.editor.window);
        d.fake.advance(2000);
        const qint64 answered = d.fake.now();
        QVERIFY(m_answer);
        m_answer(answer != QLatin1String("no"));
        if (box) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!shown);  // answered, the box is gone
        }
        d.fake.advance(5000);
        QVERIFY(other.chat->messages().isEmpty());
        QVERIFY(other.chat->draft().isEmpty());
        if (answer == QLatin1String("no")) {
            QCOMPARE(d.inputsAfter(answered), 0);
            QCOMPARE(chat.draft(), left);
            // Asked again at the next send there, and nothing is read.
            QVERIFY(d.controller->sendScriptToWindow(typedScript(152, QStringLiteral("第三条")), d.editor.window));
            QVERIFY(d.waitFor(3));
            QCOMPARE(d.done->last().first().toBool(), false);
            QCOMPARE(m_questions.size(), 2);
            QCOMPARE(keysSince(answered), QStringList());
            QVERIFY(chat.messages().isEmpty());
        } else if (answer == QLatin1String("yes, closed")) {
            QCOMPARE(d.inputsAfter(answered), 0);
            QCOMPARE(d.done->size(), 2);
            QCOMPARE(m_tips, QStringList{ScriptController::tr("「%1」已关闭或最小化，未发送").arg(name)});
        } else {
            QVERIFY(d.waitFor(3));
            QCOMPARE(d.done->last().first().toBool(), true);
            // No read before the paste; what arrived is read back before the Enter.
            const QStringList keys = keysSince(answered);
            const qsizetype pasted = keys.indexOf(QStringLiteral("Ctrl+V"));
            QVERIFY2(pasted >= 0 && !keys.mid(0, pasted).contains(QStringLiteral("Ctrl+C")), qPrintable(keys.join(' ')));
            QCOMPARE(chat.messageTexts(), QStringList{QStringLiteral("text:第一条第二条")});
            // Sent on the user's word; the read back could not read the
            // input either (a form of its own, or nothing copied): whether
            // it arrived is not known, and the user hears so.
            const QString unchecked = QCoreApplication::translate(
                "SendLeftover", "已按回车，但读不到「%1」的输入框，无法确认回复已发出").arg(name);
            if (answer != QLatin1String("yes, elsewhere"))
                QCOMPARE(m_tips, QStringList{unchecked});
            // The send carried the leftover: the next send there asks nothing.
            QVERIFY(!SendLeftover::hasLeftover(d.editor.window));
            d.fake.advance(2000);
            d.useLast(d.editor.window);
            QVERIFY(d.controller->sendScript(typedScript(153, QStringLiteral("第三条"))));
            QVERIFY(d.waitFor(4));
            QCOMPARE(d.done->last().first().toBool(), true);
            QCOMPARE(chat.messageTexts().last(), QStringLiteral("text:第三条"));
            QCOMPARE(m_questions.size(), 1);
        }
    }

    // ---- The file of what clients' inputs do with a copy ----

    // What was learned is what a later start knows: on time, late (two
    // sends in a row), never; a row out of its range is skipped and said,
    // the rows around it kept.
    void clientCopyingKeptAcrossARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("client_copies.json"));
        using C = ClientCopying;
        {
            C first(path);
            first.load();
            first.note(QStringLiteral("a.exe|A"), C::Evidence::OnTime);
            for (int send = 0; send < 2; ++send) {
                first.sendBegins(QStringLiteral("b.exe|B"));
                first.note(QStringLiteral("b.exe|B"), C::Evidence::Late);
                first.note(QStringLiteral("b.exe|B"), C::Evidence::Late);  // the same send: once
            }
            first.sendBegins(QStringLiteral("c.exe|C"));
            first.note(QStringLiteral("c.exe|C"), C::Evidence::Nothing);
            first.sendBegins(QStringLiteral("d.exe|D"));
            first.note(QStringLiteral("d.exe|D"), C::Evidence::Late);
            first.note(QStringLiteral("d.exe|D"), C::Evidence::Late);
        }
        C second(path);
        second.load();
        QCOMPARE(second.copies(QStringLiteral("a.exe|A")), C::Copies::OnTime);
        QCOMPARE(second.copies(QStringLiteral("b.exe|B")), C::Copies::Late);
        QCOMPARE(second.copies(QStringLiteral("c.exe|C")), C::Copies::Never);
        QCOMPARE(second.copies(QStringLiteral("d.exe|D")), C::Copies::Unknown);  // one send's late copies
        second.sendBegins(QStringLiteral("d.exe|D"));
        second.note(QStringLiteral("d.exe|D"), C::Evidence::Late);
        QCOMPARE(second.copies(QStringLiteral("d.exe|D")), C::Copies::Late);  // the second send in a row

        const QByteArray bad[] = {"{\"client\":\"x|X\",\"copies\":\"sometimes\"}",
                                  "{\"client\":\"x|X\",\"copies\":\"late\",\"lateSends\":3}",
                                  "{\"client\":\"\",\"copies\":\"late\"}", "5"};
        for (const QByteArray &row : bad) {
            QVERIFY(writeBytes(path, "[{\"client\":\"before|B\",\"copies\":\"never\"}," + row
                                         + ",{\"client\":\"after|A\",\"copies\":\"on time\"}]"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("跳过客户端复制情况记录第 2 条")));
            C c(path);
            c.load();
            QCOMPARE(c.copies(QStringLiteral("before|B")), C::Copies::Never);
            QCOMPARE(c.copies(QStringLiteral("after|A")), C::Copies::OnTime);
            QCOMPARE(c.copies(QStringLiteral("x|X")), C::Copies::Unknown);
        }
    }

    // A file that is not one of clients is renamed beside it and the log
    // says why; nothing is read from it, and the next save leaves it as it
    // was. Its read is bounded: a larger file is not read, a FIFO not waited on.
    void damagedClientCopyingFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray row = "{\"client\":\"a|A\",\"copies\":\"never\"}";
        QTest::newRow("not JSON") << QByteArray("[{\"client\":") << QStringLiteral("不是 JSON");
        QTest::newRow("not an array") << row << QStringLiteral("不是列表");
        QByteArray many = "[";
        for (int i = 0; i <= ClientCopying::kMaxClients; ++i)
            many += (i ? "," : "") + row;
        QTest::newRow("more rows than the bound")
            << many + "]" << QStringLiteral("%1 条，超过上限 %2").arg(ClientCopying::kMaxClients + 1).arg(ClientCopying::kMaxClients);
        QByteArray large = "[" + row + "]";
        large += QByteArray(ClientCopying::kMaxFileBytes + 1 - large.size(), ' ');
        QTest::newRow("larger than the bound")
            << large << QStringLiteral("%1 字节，超过上限 %2").arg(large.size()).arg(ClientCopying::kMaxFileBytes);
        // Put in the file's place: nothing waits for a writer.
        QTest::newRow("FIFO without a writer") << QByteArray("<fifo>") << QStringLiteral("不是普通文件（FIFO）");
    }
    void damagedClientCopyingFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("client_copies.json"));
        if (content == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(writeBytes(path, content));
        ClientCopying c(path);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("无法读取客户端复制情况记录: .*") + QRegularExpression::escape(reason)
                                                + QStringLiteral(".*已移到 .*client_copies\\.json\\.damaged-")));
        c.load();
        QCOMPARE(c.copies(QStringLiteral("a|A")), ClientCopying::Copies::Unknown);
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("client_copies.json.damaged-*")},
                                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        const bool special = content.startsWith('<');
        QVERIFY(special || readBytes(dir.filePath(aside.first())) == content);
        c.note(QStringLiteral("b|B"), ClientCopying::Evidence::OnTime);
        ClientCopying later(path);
        later.load();
        QCOMPARE(later.copies(QStringLiteral("b|B")), ClientCopying::Copies::OnTime);
        QVERIFY(special || readBytes(dir.filePath(aside.first())) == content);
    }

    // ---- The file of unsent pastes (what a restart finds) ----

    // Rows saved are what a later start loads, a file of the earlier
    // versions included; an object that has not loaded the file writes
    // nothing over it.
    void leftoverFileKeepsItsRowsAcrossARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("send_leftovers.json"));
        QVERIFY(writeBytes(path, "[" + leftoverJson(QStringLiteral("abc")) + "]"));
        const QStringList earlier{QStringLiteral("4194305 4242 Notepad  abc 0")};
        {
            LeftoverFile notLoaded(path);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("未发出内容记录未保存.*尚未读取原文件")));
            notLoaded.save({leftoverRow(QStringLiteral("new"))});
            notLoaded.flush();
        }
        LeftoverFile first(path);
        QList<LeftoverRow> rows = first.load();
        QCOMPARE(describe(rows), earlier);
        rows << LeftoverRow{0x1234567890ULL, 4294967295u, QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("客户甲"),
                            QStringLiteral("您好\n第二行 \"引号\""), 2, true};
        first.save(rows);
        first.flush();
        LeftoverFile second(path);
        QCOMPARE(describe(second.load()), describe(rows));
    }

    // A file that is not one of records is renamed beside it and the log
    // says why; nothing is read from it, and the next save leaves it as it was.
    void damagedLeftoverFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("[{\"window\":\"4194305\",\"pid\":42") << QStringLiteral("不是 JSON");
        QTest::newRow("not an array") << leftoverJson(QStringLiteral("abc")) << QStringLiteral("不是记录列表");
        QByteArray many = "[";
        for (int i = 0; i <= LeftoverFile::kMaxRows; ++i)
            many += (i ? "," : "") + leftoverJson(QStringLiteral("row %1").arg(i));
        QTest::newRow("more rows than the bound")
            << many + "]" << QStringLiteral("%1 条记录，超过上限 %2").arg(LeftoverFile::kMaxRows + 1).arg(LeftoverFile::kMaxRows);
        // Valid records, and larger than any file the program writes: not read.
        QByteArray large = "[" + leftoverJson(QStringLiteral("abc")) + "]";
        large += QByteArray(LeftoverFile::kMaxFileBytes + 1 - large.size(), ' ');
        QTest::newRow("larger than the bound")
            << large << QStringLiteral("%1 字节，超过上限 %2").arg(large.size()).arg(LeftoverFile::kMaxFileBytes);
        // Put in the file's place: nothing is read, nothing waits.
        QTest::newRow("symlink to /dev/zero") << QByteArray("<dev-zero>") << QStringLiteral("不是普通文件（字符设备）");
        QTest::newRow("FIFO without a writer") << QByteArray("<fifo>") << QStringLiteral("不是普通文件（FIFO）");
        QTest::newRow("folder") << QByteArray("<folder>") << QStringLiteral("不是普通文件（文件夹）");
    }
    void damagedLeftoverFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("send_leftovers.json"));
        if (content == "<dev-zero>")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (content == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (content == "<folder>")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(writeBytes(path, content));
        LeftoverFile file(path);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("无法读取未发出内容记录: .*") + QRegularExpression::escape(reason)
                                                + QStringLiteral(".*已移到 .*send_leftovers\\.json\\.damaged-")));
        QCOMPARE(file.load().size(), 0);
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("send_leftovers.json.damaged-*")},
                                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());

        file.save({leftoverRow(QStringLiteral("later"))});
        file.flush();
        QVERIFY(content.startsWith('<') || readBytes(dir.filePath(aside.first())) == content);
        QCOMPARE(describe(LeftoverFile(path).load()), describe({leftoverRow(QStringLiteral("later"))}));
    }

    // A row whose values are out of their range is skipped, and said; the
    // rows around it are kept.
    void leftoverRowsOutOfRangeAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("kept");
        const auto with = [](const char *key, const QJsonValue &value) {
            QJsonObject o = QJsonDocument::fromJson(leftoverJson(QStringLiteral("x"))).object();
            if (value.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), value);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("pid 0") << with("pid", 0) << true;
        QTest::newRow("pid 2^32-1") << with("pid", 4294967295.0) << true;
        QTest::newRow("pid -1") << with("pid", -1) << false;
        QTest::newRow("pid 2^32") << with("pid", 4294967296.0) << false;
        QTest::newRow("pid 1e20") << with("pid", 1e20) << false;
        QTest::newRow("pid 1.5") << with("pid", 1.5) << false;
        QTest::newRow("pid as text") << with("pid", QStringLiteral("4242")) << false;
        QTest::newRow("no pid") << with("pid", QJsonValue::Undefined) << false;
        QTest::newRow("window 0") << with("window", QStringLiteral("0")) << false;
        QTest::newRow("window -5") << with("window", QStringLiteral("-5")) << false;
        QTest::newRow("window 0x10") << with("window", QStringLiteral("0x10")) << false;
        QTest::newRow("window a number") << with("window", 16) << false;
        QTest::newRow("window 2^64") << with("window", QStringLiteral("18446744073709551616")) << false;
        QTest::newRow("objects -1") << with("objects", -1) << false;
        QTest::newRow("objects over the bound") << with("objects", LeftoverFile::kMaxObjects + 1) << false;
        QTest::newRow("text over the bound")
            << with("text", QString(LeftoverFile::kMaxTextChars + 1, QLatin1Char('a'))) << false;
        QTest::newRow("class over the bound")
            << with("class", QString(LeftoverFile::kMaxNameChars + 1, QLatin1Char('a'))) << false;
        QTest::newRow("conversation not text") << with("conversation", 5) << false;
        QTest::newRow("titled") << with("titled", true) << true;
        QTest::newRow("titled not true or false") << with("titled", 1) << false;
        QTest::newRow("nothing pasted") << with("text", QString()) << false;
        QTest::newRow("not an object") << QByteArray("\"abc\"") << false;
    }
    void leftoverRowsOutOfRangeAreSkipped()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("send_leftovers.json"));
        QVERIFY(writeBytes(path, "[" + leftoverJson(QStringLiteral("before")) + "," + row + ","
                                     + leftoverJson(QStringLiteral("after")) + "]"));
        if (!kept)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("跳过未发出内容记录第 2 条")));
        const QList<LeftoverRow> rows = LeftoverFile(path).load();
        QCOMPARE(rows.size(), kept ? 3 : 2);
        QCOMPARE(rows.first().text, QStringLiteral("before"));
        QCOMPARE(rows.last().text, QStringLiteral("after"));
        if (kept)
            QCOMPARE(double(rows.at(1).pid), QJsonDocument::fromJson(row).object().value(QStringLiteral("pid")).toDouble());
    }

    // save() hands the rows to a pool thread and returns while it writes;
    // rows handed over meanwhile replace each other, and the latest are what
    // the file holds.
    void leftoverFileIsWrittenOffTheGuiThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("send_leftovers.json"));
        LeftoverFile file(path);
        QVERIFY(file.load().isEmpty());
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        QList<QThread *> writers;
        std::atomic<int> writes{0};
        LeftoverFile::setWriteHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            writers << QThread::currentThread();
            ++writes;
            // The first write waits for the test (never on the GUI thread: it would wait for itself).
            if (writers.size() == 1 && QThread::currentThread() != qApp->thread())
                released.wait(lock, [&] { return release; });
        });
        const auto noHook = qScopeGuard([] { LeftoverFile::setWriteHook({}); });
        file.save({leftoverRow(QStringLiteral("第一条"))});
        QTRY_COMPARE(writes.load(), 1);
        // The first write is held: these return at once.
        file.save({leftoverRow(QStringLiteral("第二条"))});
        file.save({leftoverRow(QStringLiteral("第三条"))});
        QCOMPARE(writes.load(), 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
        file.flush();
        QCOMPARE(writes.load(), 2);  // the first, then the latest
        for (QThread *writer : std::as_const(writers))
            QVERIFY(writer != qApp->thread());
        QCOMPARE(describe(LeftoverFile(path).load()), describe({leftoverRow(QStringLiteral("第三条"))}));
    }

    // In the program: a manual send stopped after its paste leaves its record
    // in the file; a start finds it, a read that changes no record writes
    // nothing, and the send after the user took back their own letter removes
    // the leftover and sends the script alone. Every write is off the GUI
    // thread.
    // The records file is damaged at a start: set aside, with every record
    // it held. The leftover still waits in the input; the first send of the
    // run into that window reads it first, finds text it cannot tell for
    // the user's or its own, and asks: nothing is glued to the reply, and
    // nothing deleted. On the user's word it goes, and the reply goes alone.
    void damagedRecordsFileMakesTheFirstSendRead()
    {
        const QString path = Global::getAppDataPath() + QStringLiteral("/send_leftovers.json");
        EntryDesk d;
        FakeChatInput &chat = *d.editor.chat;
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(d.controller->sendScript(typedScript(170, QStringLiteral("abc"))));
        QVERIFY(d.fake.runUntil([&] { return !chat.draft().isEmpty(); }, 5000));
        d.fake.holdKeyboardElsewhere(true);
        QVERIFY(d.waitFor(1));
        d.fake.holdKeyboardElsewhere(false);
        SendLeftover::flushRecords();
        QVERIFY(writeBytes(path, QByteArray("[{\"window\": \"12")));  // cut off
        SendLeftover::reload();
        QVERIFY(!SendLeftover::hasLeftover(d.editor.window));
        QCOMPARE(chat.draftText(), QStringLiteral("abc"));

        d.fake.advance(2000);
        d.useLast(d.editor.window);
        QVERIFY(d.controller->sendScript(typedScript(171, QStringLiteral("您好"))));
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.done->last().first().toBool(), false);
        QVERIFY(chat.messages().isEmpty());
        QCOMPARE(chat.draftText(), QStringLiteral("abc"));
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_answer);
        d.fake.advance(2000);
        m_answer(true);
        QVERIFY(d.waitFor(3));
        QCOMPARE(d.done->last().first().toBool(), true);
        QCOMPARE(chat.messageTexts(), QStringList{QStringLiteral("text:您好")});
        // Read once: the next send into that window goes as any.
        d.fake.advance(2000);
        d.useLast(d.editor.window);
        QVERIFY(d.controller->sendScript(typedScript(172, QStringLiteral("再见"))));
        QVERIFY(d.waitFor(4));
        QCOMPARE(d.done->last().first().toBool(), true);
        QCOMPARE(m_questions.size(), 1);
    }

    // The window manager names the chat active before the keyboard's focus
    // is there, in the instant of the paste's keys (the step's look at the
    // front came first). The step waits for the focus and types then: the
    // reply arrives once and the user hears of no refusal. A focus that
    // never follows fails the send, and the user is told why once.
    void keyboardFocusLateAtThePaste_data()
    {
        QTest::addColumn<int>("followsAfterMs");
        QTest::newRow("follows 200 ms later") << 200;
        QTest::newRow("never follows") << -1;
    }
    void keyboardFocusLateAtThePaste()
    {
        QFETCH(int, followsAfterMs);
        EntryDesk d;
        FakeChatInput &chat = *d.editor.chat;
        AppSettings::instance().setDoubleClickAutoSend(true);
        QObject alive;
        bool behind = false;
        d.fake.onOperation(QStringLiteral("OpenClipboard"), [&](const JournalEntry &) {
            if (behind)
                return;
            behind = true;
            d.fake.setKeyboardFocusBehind(true);
            if (followsAfterMs >= 0)
                current().clock().singleShot(followsAfterMs, &alive, [&] { d.fake.setKeyboardFocusBehind(false); });
        });
        const auto unhook = qScopeGuard([&] { d.fake.onOperation(QStringLiteral("OpenClipboard"), {}); });
        m_tips.clear();
        QVERIFY(d.controller->sendScript(typedScript(175, QStringLiteral("马上为您处理"))));
        QVERIFY(d.waitFor(1));
        QVERIFY(behind);
        QVERIFY(!d.fake.journalSlice(QStringList{QStringLiteral("KeyboardFocus")}, 0).isEmpty());
        if (followsAfterMs >= 0) {
            QCOMPARE(d.done->first().first().toBool(), true);
            QCOMPARE(chat.messageTexts(), QStringList{QStringLiteral("text:马上为您处理")});
            QCOMPARE(m_tips, QStringList());
            return;
        }
        QCOMPARE(d.done->first().first().toBool(), false);
        QVERIFY(chat.messages().isEmpty());
        QCOMPARE(chat.draftText(), QString());
        QCOMPARE(m_tips, QStringList{ClipboardManager::tr("键盘焦点不在聊天窗口，未发送")});
    }

    void unsentPasteIsKeptInTheFile()
    {
        const QString path = Global::getAppDataPath() + QStringLiteral("/send_leftovers.json");
        QList<QThread *> writers;
        std::mutex mutex;
        LeftoverFile::setWriteHook([&] {
            std::lock_guard<std::mutex> lock(mutex);
            writers << QThread::currentThread();
        });
        const auto noHook = qScopeGuard([] { LeftoverFile::setWriteHook({}); });
        EntryDesk d;
        FakeChatInput &chat = *d.editor.chat;
        AppSettings::instance().setDoubleClickAutoSend(true);
        QVERIFY(d.controller->sendScript(typedScript(160, QStringLiteral("第一段"))));
        QVERIFY(d.fake.runUntil([&] { return !chat.draft().isEmpty(); }, 5000));
        d.fake.holdKeyboardElsewhere(true);
        QVERIFY(d.waitFor(1));
        d.fake.holdKeyboardElsewhere(false);
        SendLeftover::flushRecords();
        QCOMPARE(LeftoverFile(path).load().size(), 1);

        // The program ends and starts again: the file as it is read, in
        // another layout, so that a write of the same records shows.
        const QByteArray layout = QJsonDocument::fromJson(readBytes(path)).toJson(QJsonDocument::Indented);
        QVERIFY(writeBytes(path, layout));
        SendLeftover::reload();
        QVERIFY(SendLeftover::hasLeftover(d.editor.window));

        d.fake.setForeground(d.editor.window);
        d.fake.typeKey('B', true);
        d.fake.typeKey('B', false);
        d.useLast(d.editor.window);
        QVERIFY(d.controller->sendScript(typedScript(161, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(2));
        QCOMPARE(d.done->last().first().toBool(), false);  // the input holds the leftover and the user's letter
        SendLeftover::flushRecords();
        QVERIFY(readBytes(path) == layout);

        d.fake.setForeground(d.editor.window);
        d.fake.typeKey(0x08, true);
        d.fake.typeKey(0x08, false);
        d.useLast(d.editor.window);
        QVERIFY(d.controller->sendScript(typedScript(162, QStringLiteral("再来"))));
        QVERIFY(d.waitFor(3));
        // A record of an earlier run: the text may be the user's now, and is
        // removed only on the user's word.
        QCOMPARE(d.done->last().first().toBool(), false);
        QCOMPARE(chat.draftText(), QStringLiteral("第一段"));
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions.first().contains(ScriptController::tr("确认后先删除输入框里的这段内容，再发送到「%1」")
                                                  .arg(SendLeftover::windowName(d.editor.window))),
                 qPrintable(m_questions.first()));
        QVERIFY2(m_questions.first().contains(QStringLiteral("「第一段」")), qPrintable(m_questions.first()));  // what it found
        QVERIFY(m_answer);
        d.fake.advance(2000);  // the user answers a while later
        m_answer(true);
        QVERIFY(d.waitFor(4));
        QCOMPARE(d.done->last().first().toBool(), true);
        QCOMPARE(chat.messageTexts(), QStringList{QStringLiteral("text:再来")});
        SendLeftover::flushRecords();
        QVERIFY(LeftoverFile(path).load().isEmpty());
        QVERIFY(!writers.isEmpty());
        for (QThread *writer : std::as_const(writers))
            QVERIFY(writer != qApp->thread());
    }
};

TIVRA_TEST_MAIN(TestSendEntry)
#include "tst_sendentry.moc"
