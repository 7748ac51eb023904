// The auto-reply engine on the fake desktop's virtual clock: settings file
// and migration, the emoji and script helpers, the jittered loop and its
// visiting order, the idle test, turn-taking and the session lock, both
// watchdogs, the popup-client cycle with its binding, stopping at every step
// of a chain, and the flash bridge. Reply selection and matching run on a
// real account database with the cloud's answers scripted.

#include "ai/AiTestSupport.h"
#include "support/FakeDesktopFixtures.h"
#include "support/LogCapture.h"
#include "support/PopupHandlers.h"
#include "support/TestEnvironment.h"

#include "app/AutoReplyStatusLine.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/AutoReplyMatcher.h"
#include "autoreply/AutoReplySelector.h"
#include "autoreply/PopupClientHandlers.h"
#include "autoreply/WeChatAutoReplyHandler.h"
#include "autoreply/VisionReplyChain.h"
#include "autoreply/ShellHookFlashBridge.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"
#include "sending/senders/WeChatSender.h"
#include "storage/DatabaseManager.h"
#include "support/SqlFixtures.h"

#include <QFile>
#include <QLabel>
#include <QJsonObject>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

using namespace tivra::platform;
using namespace tivra::platform::testing;
using tivra::test::LogCapture;
namespace desk = tivra::testing::desk;

namespace {

const QStringList kInputOps{QStringLiteral("SendInput"), QStringLiteral("SetCursorPos"),
                            QStringLiteral("PostMessage")};

QSettings *iniFile()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

void resetIni(const QVariantMap &values = {})
{
    std::unique_ptr<QSettings> s(iniFile());
    s->clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        s->setValue(it.key(), it.value());
    s->sync();
}

// A client's handler on the fake desktop: the popup is the first visible
// window of a class; the click and each typed character are real input of
// the fake; a send types three characters 100 ms apart and completes.
class FakeClientHandler : public AutoReplyHandler
{
public:
    FakeClientHandler(const QString &key, FakePlatform &fake, const QString &popupClass = QStringLiteral("MsgRemindDlg"))
        : AutoReplyHandler(key)
        , m_fake(fake)
        , m_popupClass(popupClass)
    {
    }

    bool detectPopup() override
    {
        m_popup = 0;
        for (WindowId w : m_fake.windows().topLevelWindows()) {
            if (m_fake.windows().isVisible(w) && m_fake.windows().className(w) == m_popupClass) {
                m_popup = w;
                break;
            }
        }
        return m_popup != 0;
    }
    WindowId popupWindow() override { return m_popup; }
    bool shouldHandlePopup(WindowId popup) override { return popup && popup != m_handled; }
    void clickPopup(autoreply::Proceed proceed, autoreply::ClickDone done) override
    {
        const std::optional<WinRect> r = m_fake.windows().windowRect(m_popup);
        if (!r || !proceed()) {
            done(false);
            return;
        }
        ++clicks;
        m_fake.input().setCursorPos(QPoint((r->left + r->right) / 2, (r->top + r->bottom) / 2));
        done(m_fake.input().sendInput(autoreply::leftClick()).inserted == 2);
    }
    void markPopupHandled(WindowId popup) override { m_handled = popup; }
    void markPopupClickFailed(WindowId popup) override { failed << popup; }
    void markPopupAnswered() override { ++answered; }
    void resetPopupTracking() override { m_handled = 0; }
    void sendScript(const Script &script, WindowId window) override
    {
        sent << qMakePair(script.plainContent, window);
        sentAt << m_fake.now();
        const bool ok = succeeds && sent.size() != failAtSend;
        const quint64 gen = ++m_generation;
        for (int i = 1; i <= 3; ++i) {
            m_fake.clock().singleShot(100 * i, this, [this, gen, i, ok] {
                if (gen != m_generation)
                    return;
                m_fake.input().sendInput(desk::keyTap('A'));
                ++typed;
                if (i == 3 && completes)
                    emit sendCompleted(ok);
            });
        }
    }
    void abortSend() override
    {
        ++m_generation;
        ++aborts;
    }

    int clicks = 0;
    int typed = 0;
    int aborts = 0;
    bool completes = true;
    bool succeeds = true;
    int failAtSend = -1;  // this send (counted from 1) reports a failure
    QList<WindowId> failed;  // popups marked as failed clicks or bindings
    int answered = 0;        // completions that kept the popup's hold-off
    QList<QPair<QString, WindowId>> sent;
    QList<qint64> sentAt;

private:
    FakePlatform &m_fake;
    QString m_popupClass;
    WindowId m_popup = 0;
    WindowId m_handled = 0;
    quint64 m_generation = 0;
};

// The same, but the reply is typed by the Pinduoduo workbench's own sender.
class WorkbenchSenderHandler : public FakeClientHandler
{
public:
    explicit WorkbenchSenderHandler(FakePlatform &fake)
        : FakeClientHandler(QStringLiteral("pinduoduo"), fake)
        , m_sender(&m_clipboard, &m_windows, this)
    {
        QObject::connect(&m_sender, &ChatSenderFrame::sendCompleted, this,
                         [this](bool ok) { emit sendCompleted(ok); });
    }
    void sendScript(const Script &script, WindowId window) override
    {
        sent << qMakePair(script.plainContent, window);
        m_sender.setForceAutoSend(true);
        if (!m_sender.sendScript(script, window))
            emit sendCompleted(false);
    }
    void abortSend() override
    {
        ++aborts;
        m_sender.abandon();
    }

private:
    ClipboardManager m_clipboard;
    WindowManager m_windows;
    PinduoduoSender m_sender;
};

// The popup clients as their handlers meet them: the workbench's main
// window (its process, class and title) and the class of the reminder it
// raises from the same process.
struct PopupClient
{
    const char *key;
    desk::Client workbench;
    const char *reminderClass;
};

const QList<PopupClient> &popupClients()
{
    static const QList<PopupClient> clients = {
        {"pinduoduo", desk::Client::Pinduoduo, "MsgRemindDlg"},
        {"jingdong", desk::Client::Jingmai, "QWindowToolSaveBits"},
        {"qianniu", desk::Client::Qianniu, "QWindowToolSaveBits"},
        {"doudian", desk::Client::DoudianWorkbench, "Chrome_WidgetWin_1"},
        {"xiaohongshu", desk::Client::Qianfan, "Chrome_WidgetWin_1"},
        {"wechatstore", desk::Client::WeChatStore, "Chrome_WidgetWin_1"},
    };
    return clients;
}

const PopupClient &popupClient(const QString &key)
{
    for (const PopupClient &c : popupClients()) {
        if (key == QLatin1String(c.key))
            return c;
    }
    return popupClients().first();
}

// The titles each popup client's reminder takes, by form: where the client
// puts the buyer, a count or the message into the title, and where it puts
// only its own words there and draws the rest. first: a buyer's reminder;
// next: that buyer's next one.
struct ReminderForm
{
    const char *form;
    const char *first;
    const char *next;
};

QList<ReminderForm> reminderForms(const QString &key)
{
    if (key == QLatin1String("pinduoduo"))
        return {{"with a count", "买家小王", "买家小王 (2)"},
                {"with a count in words", "买家小王 1条新消息", "买家小王 2条新消息"},
                {"with the message text", "买家小王：在吗", "买家小王：还在吗？"},
                {"names nobody", "新消息", "新消息"},
                {"generic", "有新的买家咨询", "有新的买家咨询"}};
    if (key == QLatin1String("jingdong"))
        return {{"with a count", "待回复顾客(1)", "待回复顾客(2)"},
                {"names nobody", "待回复顾客", "待回复顾客"},
                {"generic", "咚咚 新消息提醒", "咚咚 新消息提醒"},
                {"generic, with a count", "融合工作台 新消息提醒 (1)", "融合工作台 新消息提醒 (2)"}};
    if (key == QLatin1String("qianniu"))
        return {{"names nobody (buyer, count and message drawn)", "消息提醒", "消息提醒"}};
    if (key == QLatin1String("doudian"))
        return {{"names nobody (buyer, count and message drawn)", "商家消息窗口", "商家消息窗口"},
                {"untitled", "", ""}};
    if (key == QLatin1String("xiaohongshu"))
        return {{"with a count", "待回复 1", "待回复 2"},
                {"with a count in words", "1条新消息", "2条新消息"},
                {"names nobody", "新消息", "新消息"},
                {"generic", "待处理会话", "待处理会话"}};
    return {{"with a count", "待回复(1)", "待回复(2)"},
            {"with a count in words", "1条新消息", "2条新消息"},
            {"names nobody", "新进线", "新进线"},
            {"generic", "客服会话", "客服会话"},
            {"untitled render surface", "Chrome Legacy Window", "Chrome Legacy Window"}};
}

// A shop on the fake desktop (Pinduoduo's unless told): the workbench and
// its reminder popup (same process), the user idle for a minute, a manager
// with one category.
struct Shop
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    QString key;
    desk::ChatClient workbench;
    WindowId popup = 0;
    std::unique_ptr<ClipboardManager> clipboardManager;  // the client's own handler's (useClientHandler)
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<AutoReplyManager> manager;
    FakeClientHandler *handler = nullptr;
    AutoReplySelector *selector = nullptr;  // set by useSelector
    bool categoryDeleted = false;           // category 7 taken out of the library

    explicit Shop(bool withPopup = true, const QString &client = QStringLiteral("pinduoduo"))
        : key(client)
    {
        resetIni();
        workbench = desk::addClient(fake, popupClient(key).workbench);
        if (withPopup)
            popup = addPopup(workbench.pid);
        fake.advance(60000);  // the user has been away for a minute
        manager = std::make_unique<AutoReplyManager>(nullptr, nullptr, nullptr, nullptr);
        handler = new FakeClientHandler(key, fake);
        manager->setHandler(key, handler);
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [this](int id) {
            QList<Script> scripts;
            if (id == 7 && !categoryDeleted) {
                Script s;
                s.id = 1;
                s.categoryId = 7;
                s.plainContent = QStringLiteral("亲，在的");
                scripts << s;
            }
            return scripts;
        };
        source.categoryExists = [this](int id) { return id == 7 && !categoryDeleted; };
        manager->setScriptSource(source);
        manager->setAddRandomEmoji(false);
        manager->setIdleTimeSeconds(15);
        manager->setPlatformReplyMode(key, 0);
        manager->setPlatformCategoryId(key, 7);
        manager->setPlatformEnabled(key, true);
    }

    WindowId addPopup(ProcessId pid, const QString &title = QStringLiteral("新消息"),
                      const WinRect &rect = {1600, 800, 1900, 1000})
    {
        const PopupClient &client = popupClient(key);
        return fake.window()
            .cls(QString::fromUtf8(client.reminderClass))
            .title(title)
            .process(desk::clientImage(client.workbench), pid)
            .rect(rect)
            .add();
    }

    // The reminders behave as the clients' own do: a click on one opens its
    // buyer's chat (chatAt names it by the reminder clicked; none: the chat
    // shown stays), closes the reminder and brings the workbench to the
    // front.
    void remindersOpenTheirChat(std::function<QString(WindowId)> chatAt = {})
    {
        fake.onOperation(QStringLiteral("SendInput"), [this, chatAt](const JournalEntry &e) {
            if (!e.args.contains(QLatin1String("ldown")))
                return;
            const std::optional<QPoint> at = fake.input().cursorPos();
            const WindowId under = at ? fake.windows().windowFromPoint(*at) : 0;
            if (!under || under == workbench.window || fake.windows().threadProcess(under).pid != workbench.pid)
                return;
            if (chatAt) {
                const QString chat = chatAt(under);
                if (!chat.isEmpty())
                    workbench.chat->setConversation(chat);
            }
            fake.at(fake.now() + 20, [this, under] {
                if (fake.windows().isWindow(under))
                    fake.destroyWindow(under);
                fake.setForeground(workbench.window);
            });
        });
    }

    // The reminder shown now goes (read or clicked).
    void dropPopup()
    {
        if (popup && fake.windows().isWindow(popup))
            fake.destroyWindow(popup);
        popup = 0;
    }

    // Two buyers, "A" and "B", one chat each in the workbench: each buyer's
    // reminder shows at a place of its own, and a click on it opens that
    // buyer's chat.
    QHash<WindowId, QString> buyerOf;
    void remindersOfTwoBuyers()
    {
        remindersOpenTheirChat([this](WindowId reminder) { return buyerOf.value(reminder); });
    }
    // A minute after the last reminder went (the user away), buyer's reminder.
    void remind(const QString &title, const QString &buyer)
    {
        dropPopup();
        fake.advance(60000);
        const WinRect rectA{1600, 800, 1900, 1000}, rectB{1600, 580, 1900, 780};
        popup = addPopup(workbench.pid, title, buyer == QLatin1String("A") ? rectA : rectB);
        buyerOf.insert(popup, buyer);
    }
    // The messages one buyer got.
    QStringList sentTo(const QString &conversation) const
    {
        QStringList out;
        for (const ChatMessage &message : workbench.chat->messages()) {
            if (message.conversation == conversation)
                out << message.describe();
        }
        return out;
    }

    // Runs the virtual clock until cond holds; pool-thread results (the
    // binding) are waited for on their signal, not on time.
    bool runUntil(const std::function<bool()> &cond, qint64 limitMs = 60000)
    {
        const qint64 end = fake.now() + limitMs;
        while (!cond()) {
            if (selector && selector->hasPendingTask()) {
                if (!QTest::qWaitFor([&] { return !selector->hasPendingTask(); }, 5000))
                    return false;
                continue;
            }
            if (manager && manager->pendingBindCount() > 0) {
                if (!QTest::qWaitFor([&] { return manager->pendingBindCount() == 0; }, 5000))
                    return false;
                continue;
            }
            if (fake.now() >= end)
                return false;
            fake.advance(10);
        }
        return true;
    }

    QList<JournalEntry> inputAfter(qint64 ms) const { return fake.journalSlice(kInputOps, ms); }

    // The reply typed by the workbench's own sender instead of the stand-in.
    WorkbenchSenderHandler *useWorkbenchSender()
    {
        auto *h = new WorkbenchSenderHandler(fake);
        manager->setHandler(QStringLiteral("pinduoduo"), h);
        handler = h;
        return h;
    }

    // The client's own handler (popup search and click) and sender.
    PopupClientHandler *useClientHandler()
    {
        clipboardManager = std::make_unique<ClipboardManager>();
        windowManager = std::make_unique<WindowManager>();
        PopupClientHandler *h = tivra::test::makePopupHandler(key, clipboardManager.get(), windowManager.get());
        manager->setHandler(key, h);
        handler = nullptr;
        return h;
    }

    // The turn's reply stops after its paste: the user is back a moment
    // after it with a click into notes (another program's window), and the
    // turn ends with the reply left in the input.
    bool userReturnsAfterThePaste(const desk::ChatClient &notes)
    {
        const qsizetype sent = workbench.chat->messages().size();  // the user's own, before
        if (!runUntil([&] { return pastes() == 1; }))
            return false;
        const std::optional<WinRect> r = fake.windows().windowRect(notes.window);
        if (!r)
            return false;
        fake.advance(100);
        fake.userClick(QPoint((r->left + r->right) / 2, (r->top + r->bottom) / 2));
        return fake.windows().foregroundWindow() == notes.window
            && runUntil([&] { return manager->sessionLockPlatform().isEmpty(); }, 20000)
            && workbench.chat->messages().size() == sent;
    }

    // The pastes the workbench's chat input has taken.
    int pastes() const
    {
        int n = 0;
        for (const ChatEvent &e : workbench.chat->events())
            n += e.event == QLatin1String("paste");
        return n;
    }

    // Matching mode on category 7 of the account database, the screenshot
    // read by hooks.
    void useSelector(AutoReplyMatcher::Hooks hooks)
    {
        auto owned = std::make_unique<AutoReplySelector>(*manager, std::move(hooks));
        selector = owned.get();
        manager->setReplyPath(std::move(owned));
        manager->setMainConnectionName(DatabaseManager::instance()->database().connectionName());
        manager->setPlatformReplyMode(QStringLiteral("pinduoduo"), 1);
        manager->setPlatformAiReplyCategoryId(QStringLiteral("pinduoduo"), 7);
    }
};


// A reply path that takes the first hand-over and never calls back (a lost
// step); later hand-overs send the category's script at once.
class LosingReplyPath : public AutoReplyReplyPath
{
public:
    explicit LosingReplyPath(AutoReplyManager &manager)
        : m_manager(manager)
    {
    }
    void selectAndSendAsync(const QString &key, WindowId, SendFunction send, const QStringList &,
                            const QString &) override
    {
        if (handOvers++ == 0) {
            lostSend = std::move(send);
            return;
        }
        send(m_manager.pickRandomScript(m_manager.platformCategoryId(key)));
    }
    bool continueScriptQueue(const QString &, bool) override { return false; }
    void clear() override {}

    int handOvers = 0;
    SendFunction lostSend;

private:
    AutoReplyManager &m_manager;
};

// WeChat on the fake desktop: clicks are recorded (and are real input of
// the fake), a send types three characters 100 ms apart.
class FakeWeChatHandler : public WeChatAutoReplyHandler
{
public:
    FakeWeChatHandler(FakePlatform &fake, WindowId window)
        : m_fake(fake)
        , m_window(window)
    {
    }
    WindowId findMainWindow() override { return m_fake.windows().isWindow(m_window) ? m_window : 0; }
    WindowId rememberedMainWindow() const override { return m_window; }
    void activateWindow(WindowId window, Proceed proceed, Done done) override
    {
        if (proceed && !proceed())
            return done(false);
        m_fake.setForeground(window);
        done(true);
    }
    void clickAtWindowPoint(WindowId, QPoint point, Proceed proceed, Done done) override
    {
        if (proceed && !proceed())
            return done(false);
        clicks << point;
        m_fake.input().sendInput(desk::keyTap('C'));
        done(true);
    }
    void clickFirstConversation(WindowId, Proceed proceed, Done done) override
    {
        if (proceed && !proceed())
            return done(false);
        clicks << QPoint(-1, -1);
        done(true);
    }
    void clickHighlightedRow(WindowId, const QImage &, Proceed proceed, Done done) override
    {
        if (proceed && !proceed())
            return done(false);
        ++highlightedClicks;
        done(true);
    }
    QRect chatListArea(WindowId window) override
    {
        return listArea.isValid() ? listArea : WeChatAutoReplyHandler::chatListArea(window);
    }
    void sendScript(const Script &script, WindowId window) override
    {
        sent << qMakePair(script.plainContent, window);
        const quint64 gen = ++m_generation;
        for (int i = 1; i <= 3; ++i) {
            m_fake.clock().singleShot(100 * i, this, [this, gen, i] {
                if (gen != m_generation)
                    return;
                m_fake.input().sendInput(desk::keyTap('A'));
                if (i == 3)
                    emit sendCompleted(true);
            });
        }
    }
    void abortSend() override { ++m_generation; }

    QList<QPoint> clicks;
    int highlightedClicks = 0;
    QList<QPair<QString, WindowId>> sent;
    QRect listArea;  // invalid: the whole window

private:
    FakePlatform &m_fake;
    WindowId m_window;
    quint64 m_generation = 0;
};

// The WeChat handler whose replies go through the WeChat sender itself, its
// read of the input included.
class WeChatSenderHandler : public FakeWeChatHandler
{
public:
    WeChatSenderHandler(FakePlatform &fake, WindowId window)
        : FakeWeChatHandler(fake, window)
        , m_sender(&m_clipboard, &m_windows, this)
    {
        QObject::connect(&m_sender, &ChatSenderFrame::sendCompleted, this, [this](bool ok) { emit sendCompleted(ok); });
    }
    void sendScript(const Script &script, WindowId window) override
    {
        sent << qMakePair(script.plainContent, window);
        m_sender.setForceAutoSend(true);
        if (!m_sender.sendScript(script, window))
            emit sendCompleted(false);
    }
    void abortSend() override { m_sender.abandon(); }

private:
    ClipboardManager m_clipboard;
    WindowManager m_windows;
    WeChatSender m_sender;
};

VisionExtractClient::UnreadSessionCandidate candidate(const QString &title, const QString &badge,
                                                      QPointF norm = QPointF(), QPoint pixel = QPoint(-1, -1),
                                                      bool system = false)
{
    VisionExtractClient::UnreadSessionCandidate c;
    c.title = title;
    c.unreadCountText = badge;
    c.clickPointNorm = norm;
    c.clickPoint = pixel;
    c.isSystemSession = system;
    return c;
}

// WeChat on the fake desktop, idle for a minute, random replies of category
// 7; the first scan finds a system conversation, one without a badge and
// one worth answering at (0.5, 0.25) of an 800 x 600 capture.
struct WeChatDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient weixin;
    std::unique_ptr<AutoReplyManager> manager;
    FakeWeChatHandler *handler = nullptr;
    VisionReplyChain *step = nullptr;
    std::atomic<int> scans{0};
    std::atomic<int> captures{0};
    QSize captureSize{800, 600};
    // The vision read waits for it; the test takes it away while the cycle
    // may be scanning again.
    std::atomic<QSemaphore *> gate{nullptr};
    QList<VisionReplyChain::Candidate> firstScan{
        candidate(QStringLiteral("文件传输助手"), QStringLiteral("1"), QPointF(0.5, 0.1)),
        candidate(QStringLiteral("张三"), QString(), QPointF(0.5, 0.2)),
        candidate(QStringLiteral("李四"), QStringLiteral("2"), QPointF(0.5, 0.25))};

    // cloudDetection: the unread list is read by the AI service itself.
    explicit WeChatDesk(bool cloudDetection = false)
    {
        resetIni();
        weixin = desk::addClient(fake, desk::Client::Weixin);
        fake.advance(60000);
        manager = std::make_unique<AutoReplyManager>(nullptr, nullptr, nullptr, nullptr);
        AutoReplyManager &m = *manager;
        handler = new FakeWeChatHandler(fake, weixin.window);
        m.setHandler(QStringLiteral("wechat"), handler);
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [](int) {
            Script s;
            s.id = 1;
            s.plainContent = QStringLiteral("亲，在的");
            return QList<Script>{s};
        };
        source.categoryExists = [](int id) { return id == 7; };
        m.setScriptSource(source);
        m.setAddRandomEmoji(false);
        m.setIdleTimeSeconds(10);
        m.setPlatformReplyMode(QStringLiteral("wechat"), 0);
        m.setPlatformCategoryId(QStringLiteral("wechat"), 7);
        m.setPlatformEnabled(QStringLiteral("wechat"), true);
        VisionReplyChain::Hooks hooks;
        hooks.capture = [this](WindowId) {
            ++captures;
            QImage image(captureSize, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        };
        if (!cloudDetection) {
            hooks.detect = [this](const QImage &, const QString &, const QStringList &, const VisionReplyChain::CancelToken *,
                                  qint64) {
                if (QSemaphore *held = gate.load())
                    held->acquire();
                if (scans++ > 0)
                    return QList<VisionReplyChain::Candidate>();
                return firstScan;
            };
        }
        step = new VisionReplyChain(m, QStringLiteral("wechat"), hooks);
    }

    // Advances the virtual clock until cond holds; a detection on the pool
    // is waited for on its result, not on time.
    bool runUntil(const std::function<bool()> &cond, qint64 limitMs = 30000)
    {
        const qint64 end = fake.now() + limitMs;
        while (!cond()) {
            if (!step->findChildren<QFutureWatcherBase *>().isEmpty()) {
                if (!QTest::qWaitFor([&] { return step->findChildren<QFutureWatcherBase *>().isEmpty(); }, 5000))
                    return false;
                continue;
            }
            if (fake.now() >= end)
                return false;
            fake.advance(10);
        }
        return true;
    }
};

constexpr int kUser = 5401;

int insertScript(int categoryId, const QString &content, const QString &keywords = QString(), int sortOrder = 0,
                 int itemType = 0, const QString &title = QString())
{
    QSqlQuery q = tivra::test::sql::prepared(
        QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, item_type, match_keywords, sort_order) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {categoryId, title.isNull() ? QStringLiteral("") : title, content, itemType,
         keywords.isNull() ? QStringLiteral("") : keywords, sortOrder});
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The scripted cloud: what each arbitration request carried, one answer for all.
struct FakeCloud
{
    QList<QList<int>> candidateIds;
    QStringList customers;
    QStringList contexts;
    QList<bool> allowed;
    QVariantMap reply;
    QString error;
    QStringList statuses;
    QStringList errors;
    QStringList messages;  // the screenshot's customer messages
    QString fullContext;
    QString fallbackReply;
    QString visionError;
    QSemaphore *gate = nullptr;  // the screenshot read waits for it

    AutoReplyMatcher::Hooks hooks()
    {
        AutoReplyMatcher::Hooks h;
        h.arbitrate = [this](const QString &customer, const QJsonArray &candidates, const QString &, QString *err,
                             bool allow, const QString &context) {
            QList<int> ids;
            for (const QJsonValue &v : candidates)
                ids << v.toObject().value(QStringLiteral("id")).toInt();
            candidateIds << ids;
            customers << customer;
            contexts << context;
            allowed << allow;
            *err = error;
            return error.isEmpty() ? reply : QVariantMap();
        };
        h.capture = [](WindowId) { return QImage(40, 30, QImage::Format_RGB32); };
        h.extractMessages = [this](const QImage &, const QString &, QString *err, QString *context,
                                   QString *fallback) {
            if (gate)
                gate->acquire();
            *err = visionError;
            *context = fullContext;
            *fallback = fallbackReply;
            return messages;
        };
        h.status = [this](const QString &, const QString &text) { statuses << text; };
        h.error = [this](const QString &, const QString &text) { errors << text; };
        return h;
    }
};

QString mainConnection()
{
    return DatabaseManager::instance()->database().connectionName();
}

// Runs fn(db) on a worker thread with that thread's connection.
QList<Script> onWorker(const std::function<QList<Script>(const QSqlDatabase &)> &fn)
{
    return QtConcurrent::run([fn] {
               QSqlDatabase db;
               if (!DatabaseWorkerConnection::acquire(mainConnection(), db))
                   return QList<Script>();
               return fn(db);
           })
        .result();
}

QStringList contents(const QList<Script> &scripts)
{
    QStringList out;
    for (const Script &s : scripts)
        out << s.plainContent;
    return out;
}

// The account's scripts: category 5 holds three scripts that tie for one
// question, one for another and a bookmark row; category 9 holds 80 scripts,
// every eighth about invoices; category 7 serves the reply path.
struct Library
{
    QList<int> ties;
    int refund = 0;
    QList<int> knowledge;  // sort order 0..79
    QList<int> invoices;

    void fill()
    {
        for (const char *c : {"发货说明A", "多久发货：发货说明B", "发货说明C"})
            ties << insertScript(5, QString::fromUtf8(c), QStringLiteral("多久发货"), 0, 0,
                                 ties.isEmpty() ? QStringLiteral(" 发货 ") : QString());
        refund = insertScript(5, QStringLiteral("退货说明"), QStringLiteral("怎么退货"), 1);
        insertScript(5, QStringLiteral("发货书签"), QStringLiteral("多久发货"), 2, 1);
        for (int i = 0; i < 80; ++i) {
            const bool invoice = i % 8 == 3;
            const int id = insertScript(9, invoice ? QStringLiteral("本店可以开发票，请留言%1").arg(i)
                                                   : QStringLiteral("其他说明%1").arg(i),
                                        QString(), 79 - i);
            knowledge.prepend(id);  // sort order ascending
            if (invoice)
                invoices << id;
        }
        insertScript(7, QStringLiteral("退货话术"), QStringLiteral("怎么退货"));
        insertScript(7, QStringLiteral("发货话术"), QStringLiteral("什么时候发货"));
        insertScript(7, QStringLiteral("发票话术"), QStringLiteral("可以开发票吗"));
    }
};

Library &library()
{
    static Library lib;
    return lib;
}

} // namespace

class TestAutoReply : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;  // started by the first test that needs the cloud

private slots:
    void initTestCase()
    {
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
        QVERIFY(tivra::test::sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        library().fill();
        QVERIFY(!library().ties.contains(0) && library().knowledge.size() == 80);
    }
    void cleanupTestCase() { DatabaseManager::destroyInstance(); }

    // -------------------------------------------------------------- matching
    void messageRules_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("prepared");
        QTest::newRow("在吗 variants are one") << QStringList{QStringLiteral("在吗"), QStringLiteral("在吗 "),
                                                             QStringLiteral("在吗？")}
                                               << QStringList{QStringLiteral("在吗")};
        QTest::newRow("emoji-only messages are one [表情]")
            << QStringList{QStringLiteral("😀😀"), QStringLiteral(" 👍 ")} << QStringList{QStringLiteral("[表情]")};
        QTest::newRow("blank dropped, case folded, order kept")
            << QStringList{QStringLiteral("  "), QStringLiteral("Hi, 亲!"), QStringLiteral("发货?"),
                           QStringLiteral("hi亲")}
            << QStringList{QStringLiteral("Hi亲"), QStringLiteral("发货")};
    }
    void messageRules()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, prepared);
        QCOMPARE(AutoReplyMatcher::prepareMessages(messages), prepared);
    }

    void textRules()
    {
        // The LIKE fragment: the whole query below 5 characters, else the
        // middle half (10 characters: 5 from index 2).
        QCOMPARE(AutoReplyMatcher::searchFragment(QStringLiteral("开发票吗")), QStringLiteral("开发票吗"));
        QCOMPARE(AutoReplyMatcher::searchFragment(QStringLiteral("0123456789")), QStringLiteral("23456"));
        // The Jingdong toolbar artefact counts UTF-16 code units: six emoji
        // outside the basic plane are 12, five and a BMP symbol are 11.
        const QString six = QStringLiteral("😀😁😂🤣😃😄");
        QCOMPARE(six.size(), 12);
        QVERIFY(AutoReplyMatcher::isEmojiToolbarArtifact(six));
        QVERIFY(AutoReplyMatcher::isEmojiToolbarArtifact(QStringLiteral("  ") + six + QStringLiteral(" ")));
        QVERIFY(!AutoReplyMatcher::isEmojiToolbarArtifact(QStringLiteral("😀😁😂🤣😃☺")));
        QVERIFY(!AutoReplyMatcher::isEmojiToolbarArtifact(six + QStringLiteral("a")));
        QVERIFY(!AutoReplyMatcher::isEmojiToolbarArtifact(six + QStringLiteral("好")));
        QCOMPARE(AutoReplyMatcher::dropArtefactLines(QStringLiteral("[我方]好的\n\n[对方]") + six
                                                     + QStringLiteral("\n[对方]在吗")),
                 QStringLiteral("[我方]好的\n[对方]在吗"));
        QCOMPARE(AutoReplyMatcher::genericFallbackReply(QStringLiteral("  ")), QStringLiteral("在的"));
        QCOMPARE(AutoReplyMatcher::genericFallbackReply(QStringLiteral(" 您好 ")), QStringLiteral("您好"));
    }

    void matching_data()
    {
        const Library &lib = library();
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<int>>("sentIds");  // candidates of the one request; empty: no request
        QTest::addColumn<QString>("lastStatus");

        const QStringList shipping{QStringLiteral("多久发货")};
        const auto pick = [](int id, const QString &content = QString()) {
            return QVariantMap{{QStringLiteral("match_id"), id},
                               {QStringLiteral("content"), content},
                               {QStringLiteral("generated_replies"), QVariantList()}};
        };
        QTest::newRow("tie: the service names the second")
            << shipping << 5 << QString() << true << pick(lib.ties.at(1)) << QString()
            << QStringList{QStringLiteral("多久发货：发货说明B")} << lib.ties << QStringLiteral("AI 正在结合上下文选择话术…");
        QTest::newRow("tie: a failed request keeps the first")
            << shipping << 5 << QString() << true << QVariantMap() << QStringLiteral("仲裁失败")
            << QStringList{QStringLiteral("发货说明A")} << lib.ties
            << QStringLiteral("AI 消歧未成功，已按列表顺序发送靠前的话术");
        QTest::newRow("tie: an id outside the ties is refused")
            << shipping << 5 << QString() << true << pick(lib.refund) << QString()
            << QStringList{QStringLiteral("发货说明A")} << lib.ties
            << QStringLiteral("AI 消歧未成功，已按列表顺序发送靠前的话术");
        QTest::newRow("two messages, two scripts in message order")
            << QStringList{QStringLiteral("怎么退货"), QStringLiteral("多久发货")} << 5 << QString() << true
            << pick(lib.ties.at(2)) << QString()
            << QStringList{QStringLiteral("退货说明"), QStringLiteral("发货说明C")} << lib.ties
            << QStringLiteral("AI 正在结合上下文选择话术…");
        QTest::newRow("two messages, one script")
            << QStringList{QStringLiteral("怎么退货"), QStringLiteral("怎么退货呢")} << 5 << QString() << true
            << QVariantMap() << QString() << QStringList{QStringLiteral("退货说明")} << QList<int>() << QString();

        // Knowledge list: the 10 invoice scripts, then the first 40 others in sort order.
        QList<int> knowledge = lib.invoices;
        for (int id : lib.knowledge) {
            if (knowledge.size() == 50)
                break;
            if (!lib.invoices.contains(id))
                knowledge << id;
        }
        const QStringList invoice{QStringLiteral("请问可以开发票吗")};
        QTest::newRow("knowledge list: the service names a listed script")
            << invoice << 9 << QString() << false << pick(lib.invoices.at(2)) << QString()
            << QStringList{QStringLiteral("本店可以开发票，请留言19")} << knowledge
            << QStringLiteral("AI 正在对照你的话术库…");
        QTest::newRow("knowledge list: an id outside the list is refused")
            << invoice << 9 << QString() << false << pick(lib.ties.at(0)) << QString() << QStringList() << knowledge
            << QStringLiteral("没找到合适的话术");
        QTest::newRow("generated content allowed")
            << invoice << 9 << QStringLiteral("[对方]请问可以开发票吗") << true
            << pick(0, QStringLiteral(" 可以的，亲 ")) << QString() << QStringList{QStringLiteral("可以的，亲")}
            << knowledge << QStringLiteral("AI 已生成一条回复");
        QTest::newRow("generated content not allowed")
            << invoice << 9 << QString() << false << pick(0, QStringLiteral("可以的，亲")) << QString()
            << QStringList() << knowledge << QStringLiteral("没找到合适的话术");
        QVariantMap replies = pick(0, QStringLiteral("内容"));
        replies.insert(QStringLiteral("generated_replies"), QVariantList{QStringLiteral("  "), QStringLiteral("好的")});
        QTest::newRow("first non-blank generated reply")
            << invoice << 9 << QString() << true << replies << QString() << QStringList{QStringLiteral("好的")}
            << knowledge << QStringLiteral("AI 已生成一条回复");
        QTest::newRow("service error ends the selection")
            << invoice << 9 << QString() << true << QVariantMap() << QStringLiteral("未登录或 Token 无效")
            << QStringList() << knowledge << QStringLiteral("AI 正在对照你的话术库…");
        QTest::newRow("empty category: no request")
            << invoice << 42 << QString() << true << QVariantMap() << QString() << QStringList() << QList<int>()
            << QStringLiteral("AI 正在对照你的话术库…");
    }
    void matching()
    {
        QFETCH(QStringList, messages);
        QFETCH(int, category);
        QFETCH(QString, context);
        QFETCH(bool, allow);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, error);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, sentIds);
        QFETCH(QString, lastStatus);

        FakeCloud cloud;
        cloud.reply = reply;
        cloud.error = error;
        const AutoReplyMatcher matcher(cloud.hooks());
        QString matchError;
        const QList<Script> result = onWorker([&](const QSqlDatabase &db) {
            return matcher.matchScriptsForMessages(messages, category, db, &matchError, context,
                                                   QStringLiteral("pinduoduo"), allow);
        });
        QCOMPARE(contents(result), expected);
        QCOMPARE(cloud.candidateIds.size(), sentIds.isEmpty() ? 0 : 1);
        if (!sentIds.isEmpty()) {
            QCOMPARE(cloud.candidateIds.first(), sentIds);
            if (category == 5) {
                // Ties: generated replies never allowed, the message as context.
                QCOMPARE(cloud.allowed.first(), false);
                QCOMPARE(cloud.contexts.first(), QStringLiteral("多久发货"));
            } else {
                QCOMPARE(cloud.allowed.first(), allow);
                QCOMPARE(cloud.customers.first(), context.isEmpty() ? QStringLiteral("请问可以开发票吗") : context);
            }
        }
        QCOMPARE(matchError, error);
        QCOMPARE(cloud.statuses.isEmpty() ? QString() : cloud.statuses.last(), lastStatus);
        for (const Script &s : result) {
            QVERIFY(s.plainContent != QStringLiteral("发货书签"));
            QCOMPARE(s.isTemporary, s.id == 0);
        }
    }

    void tiesAgainstTheCloudStandIn_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        // The stand-in picks the candidate sharing most words with the message.
        QTest::newRow("the service chooses") << QString() << QStringLiteral("多久发货：发货说明B") << QString();
        QTest::newRow("HTTP 500: the first tie") << QStringLiteral("status") << QStringLiteral("发货说明A") << QString("*");
        QTest::newRow("no answer in time: the first tie")
            << QStringLiteral("delay") << QStringLiteral("发货说明A") << QString::fromUtf8(VisionExtractClient::kTimeoutText);
    }
    void tiesAgainstTheCloudStandIn()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        tivra::test::DevServerProcess &server = m_server;
        if (!server.isRunning())
            QVERIFY(aitest::startSignedIn(server, QStringLiteral("replier")));
        aitest::resetServer(server);
        const QString path = QStringLiteral("/api/v1/ai/auto-reply");
        if (fault == QLatin1String("status"))
            QVERIFY(server.injectFault(path, fault, QJsonObject{{"status", 500}}));
        if (fault == QLatin1String("delay")) {
            QVERIFY(server.injectFault(path, fault, QJsonObject{{"delay_ms", 60000}}));
            VisionExtractClient::setTimeScale(0.02);  // 600 ms instead of 30 s
        }
        AutoReplyMatcher::Hooks hooks;
        QStringList statuses;
        hooks.status = [&statuses](const QString &, const QString &text) { statuses << text; };
        const AutoReplyMatcher matcher(hooks);  // the real cloud client
        QString matchError;
        const QList<Script> result = onWorker([&](const QSqlDatabase &db) {
            return matcher.matchScriptsForMessages({QStringLiteral("多久发货？")}, 5, db, &matchError, QString(),
                                                   QStringLiteral("wechat"), true);
        });
        VisionExtractClient::setTimeScale(1);
        server.clearFaults();
        QCOMPARE(contents(result), QStringList{expected});
        if (error == QLatin1String("*"))
            QVERIFY(!matchError.isEmpty());
        else
            QCOMPARE(matchError, error);
        // One request with the three ties, generated replies not allowed.
        const QList<QJsonObject> sent = aitest::requestsTo(server, path);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = aitest::loggedBody(sent.first());
        QJsonArray ids;
        for (const QJsonValue &c : body.value(QStringLiteral("candidate_scripts")).toArray())
            ids.append(c.toObject().value(QStringLiteral("id")));
        QCOMPARE(ids, QJsonArray({library().ties.at(0), library().ties.at(1), library().ties.at(2)}));
        QCOMPARE(body.value(QStringLiteral("candidate_scripts")).toArray().first().toObject().value("title").toString(),
                 QStringLiteral("发货"));
        QCOMPARE(body.value(QStringLiteral("allow_generated_fallback")).toBool(true), false);
        QCOMPARE(body.value(QStringLiteral("customer_message")).toString(), QStringLiteral("多久发货"));
    }

    // ---------------------------------------------------------- chat context
    void screenshotContext_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("visionError");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("noCustomerFlag");
        QTest::addColumn<QString>("lastStatus");

        const QString pdd = QStringLiteral("pinduoduo");
        const QString six = QStringLiteral("😀😁😂🤣😃😄");
        const QString eleven = QStringLiteral("😀😁😂🤣😃☺");
        QTest::newRow("agent line last: already answered")
            << pdd << QStringList() << QStringLiteral("[对方]在吗\n[我方]在的\n") << QString() << QString() << true
            << QStringList() << 1 << QStringLiteral("会话已回复，无需兜底");
        QTest::newRow("customer line last: the generic reply")
            << pdd << QStringList() << QStringLiteral("[我方]您好\n[对方]😀") << QString() << QString() << true
            << QStringList{QStringLiteral("在的")} << 1 << QStringLiteral("未识别到消息，已发送通用回复");
        QTest::newRow("customer line last: the service's fallback reply")
            << pdd << QStringList() << QStringLiteral("[对方]😀") << QStringLiteral(" 您好，在的 ") << QString() << true
            << QStringList{QStringLiteral("您好，在的")} << 1 << QStringLiteral("未识别到消息，已发送通用回复");
        QTest::newRow("empty conversation: nothing sent")
            << pdd << QStringList() << QString() << QString() << QString() << true << QStringList() << 1 << QString();
        QTest::newRow("generated replies off: nothing sent")
            << pdd << QStringList() << QStringLiteral("[对方]😀") << QString() << QString() << false << QStringList()
            << 1 << QString();
        QTest::newRow("Jingdong: 12 code units of emoji are the toolbar")
            << QStringLiteral("jingdong") << QStringList{six} << QStringLiteral("[我方]好的\n[对方]") + six
            << QString() << QString() << true << QStringList() << 1 << QStringLiteral("会话已回复，无需兜底");
        QTest::newRow("Jingdong: 11 code units stay a message")
            << QStringLiteral("jingdong") << QStringList{eleven} << QStringLiteral("[我方]好的\n[对方]") + eleven
            << QString() << QString() << false << QStringList() << 0 << QStringLiteral("AI 正在对照你的话术库…");
        QTest::newRow("other clients keep emoji messages")
            << pdd << QStringList{six} << QStringLiteral("[我方]好的\n[对方]") + six << QString() << QString() << false
            << QStringList() << 0 << QStringLiteral("AI 正在对照你的话术库…");
        QTest::newRow("customer message matched")
            << pdd << QStringList{QStringLiteral("怎么退货")} << QStringLiteral("[对方]怎么退货") << QString()
            << QString() << true << QStringList{QStringLiteral("退货说明")} << 0 << QString();
        QTest::newRow("vision error: status and error, nothing sent")
            << pdd << QStringList{QStringLiteral("怎么退货")} << QString() << QString()
            << QStringLiteral("视觉识别失败：超时") << true << QStringList() << 0
            << QStringLiteral("视觉识别失败：超时");
    }
    void screenshotContext()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, messages);
        QFETCH(QString, context);
        QFETCH(QString, fallback);
        QFETCH(QString, visionError);
        QFETCH(bool, allow);
        QFETCH(QStringList, expected);
        QFETCH(int, noCustomerFlag);
        QFETCH(QString, lastStatus);

        FakeCloud cloud;
        cloud.messages = messages;
        cloud.fullContext = context;
        cloud.fallbackReply = fallback;
        cloud.visionError = visionError;
        cloud.error = QStringLiteral("无可用话术");
        const AutoReplyMatcher matcher(cloud.hooks());
        std::atomic<int> flag{7};
        const int logged = LogCapture::lines().size();
        QList<Script> result;
        {
            LogCapture capture;
            result = QtConcurrent::run([&] {
                         return matcher.matchFromScreenshot(5, 0x1234, key, mainConnection(), allow, &flag);
                     }).result();
        }
        // What the customer wrote never reaches the log.
        const QStringList lines = LogCapture::lines().mid(logged);
        if (noCustomerFlag == 1)
            QVERIFY(!lines.isEmpty());  // the read was logged, by lengths
        for (const QString &line : lines) {
            for (const QString &text : messages + context.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                QVERIFY2(!line.contains(text), qPrintable(line));
        }
        QCOMPARE(contents(result), expected);
        QCOMPARE(flag.load(), noCustomerFlag);
        QCOMPARE(cloud.statuses.isEmpty() ? QString() : cloud.statuses.last(), lastStatus);
        QCOMPARE(cloud.errors, visionError.isEmpty() ? QStringList() : QStringList{visionError});
        for (const Script &s : result) {
            if (noCustomerFlag == 1)
                QVERIFY(s.isTemporary && s.id == 0);
        }
    }

    void chatMessagesUseTheLastThirty()
    {
        // Line 10 asks about shipping (ties), line 40 about returns: only the
        // last 30 lines count, so no arbitration and the return script.
        QStringList lines;
        for (int i = 1; i <= 50; ++i) {
            if (i == 10)
                lines << QStringLiteral("多久发货");
            else if (i == 40)
                lines << QStringLiteral("怎么退货");
            else
                lines << QStringLiteral("第%1条留言").arg(QChar(0x4E00 + i));
        }
        FakeCloud cloud;
        const AutoReplyMatcher matcher(cloud.hooks());
        const QList<Script> result = QtConcurrent::run([&] {
                                         return matcher.matchFromChatMessages(5, lines, QString(), mainConnection(),
                                                                              true);
                                     }).result();
        QCOMPARE(contents(result), QStringList{QStringLiteral("退货说明")});
        QVERIFY(cloud.candidateIds.isEmpty());
        // Without messages or a category nothing is read.
        QVERIFY(QtConcurrent::run([&] {
                    return matcher.matchFromChatMessages(0, lines, QString(), mainConnection(), true);
                }).result().isEmpty());
    }
    // ---------------------------------------------------------------- tables
    void tablesAndHelpers()
    {
        QCOMPARE(AutoReplyManager::supportedPlatforms().size(), 12);
        QCOMPARE(AutoReplyManager::supportedPlatforms().first(), QStringLiteral("pinduoduo"));
        QCOMPARE(AutoReplyManager::supportedPlatforms().last(), QStringLiteral("dingtalk"));
        QCOMPARE(AutoReplyManager::platformDisplayName(QStringLiteral("doudian")), QStringLiteral("抖店"));
        QCOMPARE(AutoReplyManager::platformDisplayName(QStringLiteral("feige")), QStringLiteral("feige"));
        QCOMPARE(autoreply::emojiList().size(), 30);
        QCOMPARE(autoreply::emojiList().at(17), QString::fromUtf8("\u270C\uFE0F"));
        QVERIFY(autoreply::isIgnoredQQConversation(QStringLiteral(" QQ邮箱提醒(3)")));
        QVERIFY(!autoreply::isIgnoredQQConversation(QStringLiteral("QQ")));

        // The emoji rule: never the same entry twice in a row; empty text and
        // a one-entry list as specified.
        int last = -1;
        QString previous;
        for (int i = 0; i < 200; ++i) {
            const QString out = autoreply::appendEmoji(QStringLiteral("好"), autoreply::emojiList(), &last,
                                                       [] { return QRandomGenerator::global()->generate(); });
            QVERIFY(out.startsWith(QStringLiteral("好 ")));
            QVERIFY(autoreply::emojiList().contains(out.mid(2)));
            QVERIFY(out != previous);
            previous = out;
        }
        QCOMPARE(autoreply::appendEmoji(QString(), autoreply::emojiList(), &last, [] { return 0u; }), QString());
        QCOMPARE(autoreply::appendEmoji(QStringLiteral("a"), {QStringLiteral("x")}, &last, [] { return 0u; }),
                 QStringLiteral("a x"));

        // A background task that threw gives the fallback (and a warning with the tag only).
        QFutureWatcher<QList<Script>> watcher;
        watcher.setFuture(QtConcurrent::run([]() -> QList<Script> { throw std::runtime_error("boom"); }));
        QTRY_VERIFY(watcher.future().isFinished());
        QTest::ignoreMessage(QtWarningMsg,
                             "[AutoReplyManager] [selectAndSendAsync_match] QFutureWatcher::result() std::exception: boom");
        QVERIFY(safeFutureResult(&watcher, "[selectAndSendAsync_match]").isEmpty());
    }

    void randomScriptPick()
    {
        Shop shop(false);
        AutoReplyManager &m = *shop.manager;
        QCOMPARE(m.pickRandomScript(0).id, -1);
        QTest::ignoreMessage(QtWarningMsg, "[AutoReplyManager] 分类 8 下没有话术");
        QCOMPARE(m.pickRandomScript(8).id, -1);
        QCOMPARE(m.pickRandomScript(7).plainContent, QStringLiteral("亲，在的"));
        m.setAddRandomEmoji(true);
        const QString a = m.pickRandomScript(7).plainContent;
        const QString b = m.pickRandomScript(7).plainContent;
        QVERIFY(a.startsWith(QStringLiteral("亲，在的 ")));
        QVERIFY(a != b);  // two replies in a row never carry the same emoji
        // The configuration check names the first enabled platform lacking a category.
        m.setPlatformCategoryId(QStringLiteral("pinduoduo"), 9);  // no such category
        QSignalSpy changed(&m, &AutoReplyManager::configurationChanged);
        QCOMPARE(m.validateEnabledPlatformCategories(),
                 QStringLiteral("请先为 拼多多 的“随机回复”选择一个有效的话术分类。"));
        QCOMPARE(m.platformCategoryId(QStringLiteral("pinduoduo")), -1);
        QCOMPARE(changed.count(), 1);
    }

    // -------------------------------------------------------------- settings
    void settingsFileHoldsExactlyTheKeys()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        resetIni({{QStringLiteral("autoReply/smartMatchEnabled"), true},
                  {QStringLiteral("autoReply/platforms/qq/chatAreaLeftRatio"), 0.2},
                  {QStringLiteral("autoReply/platforms/qq/keywordEnabled"), true},
                  {QStringLiteral("other/untouched"), 1}});
        {
            AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
            auto *jd = new FakeClientHandler(QStringLiteral("jingdong"), fake);
            m.setHandler(QStringLiteral("jingdong"), jd);
            m.setClickXRatio(QStringLiteral("jingdong"), 0.95);  // the handler clamps
            QCOMPARE(m.clickXRatio(QStringLiteral("jingdong")), 0.9);
            QCOMPARE(m.clickYOffset(QStringLiteral("wechatstore")), 150);  // no handler: the default
        }  // the destructor saves too
        std::unique_ptr<QSettings> s(iniFile());
        QStringList expected{QStringLiteral("autoReply/checkInterval"), QStringLiteral("autoReply/addRandomEmoji"),
                             QStringLiteral("autoReply/idleTimeEnabled"), QStringLiteral("autoReply/idleTimeSeconds"),
                             QStringLiteral("autoReply/defaultsMigratedTo_5s_15s"), QStringLiteral("other/untouched")};
        for (const QString &k : AutoReplyManager::supportedPlatforms()) {
            for (const char *name : {"enabled", "categoryId", "aiReplyCategoryId", "replyMode", "aiFallbackEnabled"})
                expected << QStringLiteral("autoReply/platforms/%1/%2").arg(k, QLatin1String(name));
        }
        for (const autoreply::ClickGeometry &row : autoreply::clickGeometryTable())
            expected << QStringLiteral("autoReply/platforms/%1/postClickWaitMs").arg(row.key);
        expected << QStringLiteral("autoReply/platforms/jingdong/clickXRatio")
                 << QStringLiteral("autoReply/platforms/jingdong/clickYOffsetFromBottom");
        QStringList keys = s->allKeys();
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(s->value(QStringLiteral("autoReply/platforms/jingdong/clickXRatio")).toDouble(), 0.9);
        QCOMPARE(s->value(QStringLiteral("autoReply/platforms/qq/replyMode")).toString(), QStringLiteral("ai"));
    }

    void settingsLoad_data()
    {
        QTest::addColumn<QVariantMap>("file");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QVariant>("expected");
        const auto key = [](const char *k) { return QStringLiteral("autoReply/") + QLatin1String(k); };
        const QVariantMap old{{key("checkInterval"), 15000}, {key("idleTimeSeconds"), 30}};
        QVariantMap migrated = old;
        migrated[key("defaultsMigratedTo_5s_15s")] = true;
        QTest::newRow("migration: interval") << old << "checkInterval" << QVariant(5000);
        QTest::newRow("migration: idle") << old << "idleTimeSeconds" << QVariant(15);
        QTest::newRow("migration: marker written") << old << "file:defaultsMigratedTo_5s_15s" << QVariant(true);
        QTest::newRow("migration: file rewritten") << old << "file:checkInterval" << QVariant(5000);
        QTest::newRow("marker present: interval kept") << migrated << "checkInterval" << QVariant(15000);
        QTest::newRow("marker present: idle kept") << migrated << "idleTimeSeconds" << QVariant(30);
        QTest::newRow("interval floor") << QVariantMap{{key("checkInterval"), 200}} << "checkInterval" << QVariant(500);
        QTest::newRow("idle floor on load") << QVariantMap{{key("idleTimeSeconds"), 2}} << "idleTimeSeconds"
                                            << QVariant(5);
        QTest::newRow("idle zero on load") << QVariantMap{{key("idleTimeSeconds"), 0}} << "idleTimeSeconds"
                                           << QVariant(5);
        QTest::newRow("wait floor") << QVariantMap{{key("platforms/jingdong/postClickWaitMs"), 100}}
                                    << "wait:jingdong" << QVariant(500);
        QTest::newRow("wait ceiling") << QVariantMap{{key("platforms/jingdong/postClickWaitMs"), 20000}}
                                      << "wait:jingdong" << QVariant(10000);
        const QVariantMap keyword{{key("platforms/qq/keywordEnabled"), true},
                                  {key("platforms/qq/keywordCategoryId"), 7}};
        QTest::newRow("legacy keyword: mode") << keyword << "mode:qq" << QVariant(1);
        QTest::newRow("legacy keyword: category carried") << keyword << "ai:qq" << QVariant(7);
        QTest::newRow("legacy random") << QVariantMap{{key("platforms/qq/randomEnabled"), true}} << "mode:qq"
                                       << QVariant(0);
        QTest::newRow("mode Random") << QVariantMap{{key("platforms/qq/replyMode"), QStringLiteral("Random")}}
                                     << "mode:qq" << QVariant(0);
        QTest::newRow("mode AI") << QVariantMap{{key("platforms/qq/replyMode"), QStringLiteral("AI")}} << "mode:qq"
                                 << QVariant(0);
        QTest::newRow("mode keyword") << QVariantMap{{key("platforms/qq/replyMode"), QStringLiteral("keyword")},
                                                     {key("platforms/qq/keywordCategoryId"), 4}}
                                      << "ai:qq" << QVariant(4);
        QTest::newRow("no keys: matching mode") << QVariantMap{} << "mode:qq" << QVariant(1);
        QTest::newRow("no keys: category") << QVariantMap{} << "ai:qq" << QVariant(-1);
        QTest::newRow("no keys: fallback on") << QVariantMap{} << "fallback:qq" << QVariant(true);
        QTest::newRow("no keys: disabled") << QVariantMap{} << "enabled:qq" << QVariant(false);
    }

    void settingsLoad()
    {
        QFETCH(QVariantMap, file);
        QFETCH(QString, check);
        QFETCH(QVariant, expected);
        FakePlatform fake;
        ScopedPlatform use(fake);
        resetIni(file);
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        const QString arg = check.section(QLatin1Char(':'), 1);
        QVariant actual;
        if (check == QLatin1String("checkInterval"))
            actual = m.checkInterval();
        else if (check == QLatin1String("idleTimeSeconds"))
            actual = m.idleTimeSeconds();
        else if (check.startsWith(QLatin1String("file:")))
            actual = std::unique_ptr<QSettings>(iniFile())->value(QStringLiteral("autoReply/") + arg);
        else if (check.startsWith(QLatin1String("wait:")))
            actual = m.postClickWaitMs(arg);
        else if (check.startsWith(QLatin1String("mode:")))
            actual = m.replyMode(arg);
        else if (check.startsWith(QLatin1String("ai:")))
            actual = m.aiReplyCategoryId(arg);
        else if (check.startsWith(QLatin1String("fallback:")))
            actual = m.isAiFallbackEnabled(arg);
        else if (check.startsWith(QLatin1String("enabled:")))
            actual = m.isPlatformEnabled(arg);
        QCOMPARE(actual.toString(), expected.toString());
        // A legacy key never survives a save.
        m.saveSettings();
        QVERIFY(!std::unique_ptr<QSettings>(iniFile())->contains(QStringLiteral("autoReply/platforms/qq/keywordEnabled")));
    }

    // ------------------------------------------------------------------ loop
    void jitterBounds_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::newRow("500") << 500 << 500 << 575;
        QTest::newRow("5000") << 5000 << 4250 << 5750;
        QTest::newRow("6000") << 6000 << 5100 << 6900;
    }

    void jitterBounds()
    {
        QFETCH(int, interval);
        QFETCH(int, lo);
        QFETCH(int, hi);
        FakePlatform fake;
        ScopedPlatform use(fake);
        resetIni();
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        m.setCheckInterval(interval);
        int low = INT_MAX, high = INT_MIN;
        for (int i = 0; i < 4000; ++i) {
            const int v = m.nextCheckIntervalMs();
            low = qMin(low, v);
            high = qMax(high, v);
        }
        QVERIFY2(low >= lo && high <= hi, qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
        // Spread over the whole range, not a fixed period.
        QVERIFY(low <= lo + (hi - lo) / 10);
        QVERIFY(high >= hi - (hi - lo) / 10);
    }

    void tickOrderAndWeChatRules()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        resetIni();
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        QStringList visits;
        for (const QString &key : AutoReplyManager::supportedPlatforms()) {
            // An installed WeChat step consumes a pending flash when it scans.
            m.setPlatformStep(key, [&visits, &m, key] {
                visits << key;
                if (key == QLatin1String("wechat"))
                    m.clearWeChatImmediateCheck();
            });
            m.setPlatformEnabled(key, true);
        }
        m.enable();
        QVERIFY(m.isCheckScheduled());
        QVERIFY(fake.runUntil([&] { return visits.size() >= 24; }, 20000));
        const QStringList head{"pinduoduo", "qianniu",     "jingdong",  "doudian",  "xiaohongshu",
                               "wechatstore", "alibaba1688", "agiso_pdd", "dingtalk"};
        const QStringList first = head + QStringList{"wechat", "qq", "wecom"};
        const QStringList second = head + QStringList{"qq", "wechat", "wecom"};
        QCOMPARE(visits.mid(0, 12), first);
        QCOMPARE(visits.mid(12, 12), second);

        // A flash: WeChat is looked at 50 ms later, then only while a flash
        // is pending for the next five minutes.
        visits.clear();
        const qint64 flashAt = fake.now();
        m.triggerWeChatImmediateCheck();
        QVERIFY(!m.isCheckScheduled());
        QVERIFY(fake.runUntil([&] { return !visits.isEmpty(); }, 1000));
        QCOMPARE(fake.now() - flashAt, 50);
        QVERIFY(visits.contains(QStringLiteral("wechat")));
        visits.clear();
        QVERIFY(fake.runUntil([&] { return visits.contains(QStringLiteral("wecom")); }, 20000));
        QVERIFY(!visits.contains(QStringLiteral("wechat")));
        fake.advance(AutoReplyManager::kWeChatFlashWindowMs);
        visits.clear();
        QVERIFY(fake.runUntil([&] { return visits.contains(QStringLiteral("wecom")); }, 20000));
        QVERIFY(visits.contains(QStringLiteral("wechat")));

        // Switching every platform off stops the loop; switching one on does not restart it.
        QSignalSpy status(&m, &AutoReplyManager::statusChanged);
        for (const QString &key : AutoReplyManager::supportedPlatforms())
            m.setPlatformEnabled(key, false);
        QCOMPARE(status.count(), 1);
        QVERIFY(!m.isMonitoring());
        m.setPlatformEnabled(QStringLiteral("qq"), true);
        QVERIFY(!m.isMonitoring());
    }

    void idleTest()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        QCOMPARE(m.userIdleSeconds(), 60);
        // The user clicks: idle counts from there.
        shop.fake.userClick(QPoint(10, 10));
        shop.fake.advance(3000);
        QCOMPARE(m.userIdleSeconds(), 3);
        // The program's own input does not count as the user's: the input
        // layer knows it injected it.
        shop.fake.advance(4000);
        shop.fake.input().sendInput(desk::keyTap('A'));
        shop.fake.advance(2000);
        QCOMPARE(m.userIdleSeconds(), 9);
        // The user's input right before an injection, never polled by the
        // idle test, still counts: it is read before the injection covers it.
        shop.fake.userClick(QPoint(10, 10));
        shop.fake.advance(1000);
        shop.fake.input().sendInput(desk::keyTap('A'));
        shop.fake.advance(1000);
        QCOMPARE(m.userIdleSeconds(), 2);
        shop.fake.advance(5000);
        // A visit while the user is active reports and clicks nothing.
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        QVERIFY(shop.runUntil([&] { return status.count() > 0; }));
        QVERIFY(status.last().at(1).toString().startsWith(QStringLiteral("防打扰：用户活跃中（")));
        QVERIFY(status.last().at(1).toString().endsWith(QStringLiteral("/15 秒）")));
        QCOMPARE(shop.handler->clicks, 0);
        // Idle time equal to the threshold lets the visit go on.
        QVERIFY(shop.runUntil([&] { return shop.handler->clicks == 1; }, 30000));
        QVERIFY(m.userIdleSeconds() >= 15);
    }

    // ----------------------------------------------------------------- turn
    void sessionLockAndTurns()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        resetIni();
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        m.setPlatformEnabled(QStringLiteral("wecom"), true);
        m.enable();
        const QString pdd = QStringLiteral("pinduoduo"), qq = QStringLiteral("qq"), wecom = QStringLiteral("wecom");
        QVERIFY(m.acquireSessionLock(pdd));
        QVERIFY(!m.isCheckScheduled());
        // A second chain is refused and the holder keeps the lock.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("会话锁已被占用")));
        QVERIFY(!m.acquireSessionLock(qq));
        QCOMPARE(m.sessionLockPlatform(), pdd);
        QVERIFY(m.mustWaitForTurn(qq));
        m.releaseSessionLock(qq);  // not the holder: nothing
        QCOMPARE(m.sessionLockPlatform(), pdd);
        m.releaseSessionLock(pdd);
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(m.isCheckScheduled());
        QVERIFY(m.acquireSessionLock(qq));
        m.releaseSessionLock(QString());  // an empty key frees whatever holds it
        QVERIFY(m.sessionLockPlatform().isEmpty());

        // Sending on twice, off once.
        m.setSending(true);
        m.setSending(true);
        QVERIFY(m.mustWaitForTurn(wecom));
        m.setSending(false);
        QVERIFY(!m.isSending());
        QVERIFY(!m.isSendWatchdogActive());

        // Turn-taking: after a reply with another platform on, one wait, then go.
        m.noteReplySent(wecom);
        QVERIFY(!m.isYieldPending(wecom));  // no other platform enabled yet
        QVERIFY(!m.mustWaitForTurn(wecom));
        m.setPlatformEnabled(QStringLiteral("dingtalk"), true);
        m.noteReplySent(wecom);
        QVERIFY(m.isYieldPending(wecom));
        QVERIFY(m.mustWaitForTurn(wecom));
        QVERIFY(!m.mustWaitForTurn(wecom));
    }

    void watchdogsEndStuckChains()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        shop.handler->completes = false;
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        m.enable();
        QVERIFY(shop.runUntil([&] { return shop.handler->typed == 3; }));
        QVERIFY(m.isSending());
        QCOMPARE(m.sessionLockPlatform(), QStringLiteral("pinduoduo"));
        const qint64 sendStarted = shop.fake.now() - 300;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("发送超时\\( 15000 ms\\)")));
        QVERIFY(shop.runUntil([&] { return !m.isSending(); }, 20000));
        QCOMPARE(shop.fake.now() - sendStarted, 15000);
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QCOMPARE(shop.handler->aborts, 1);
        QVERIFY(m.isCheckScheduled());
        // A late completion of the aborted send is dropped.
        emit shop.handler->sendCompleted(true);
        QCOMPARE(sent.count(), 0);

        // A lock held without sending is released by its age limit.
        m.disable();
        m.enable();
        QVERIFY(m.acquireSessionLock(QStringLiteral("qq")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("会话锁持有超时")));
        const qint64 taken = shop.fake.now();
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty(); },
                              AutoReplyManager::kLockAgeLimitMs + 10000));
        QCOMPARE(shop.fake.now() - taken, AutoReplyManager::kLockAgeLimitMs);
    }

    // The step after the click is lost (the reply path never calls back
    // while `sending` is on). The turn watchdog ends the turn; the lost
    // step, coming back late, types nothing; the next popup is answered.
    void turnWatchdogRecoversALostStep()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        auto owned = std::make_unique<LosingReplyPath>(m);
        LosingReplyPath *path = owned.get();
        m.setReplyPath(std::move(owned));
        m.enable();
        QVERIFY(shop.runUntil([&] { return shop.handler->clicks == 1; }));
        const qint64 clickedAt = shop.fake.now();
        QVERIFY(shop.runUntil([&] { return path->handOvers == 1; }));
        QVERIFY(m.isSending());
        QVERIFY(!m.isSendWatchdogActive());  // no send began: only the turn watchdog covers it
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("会话锁持有超时")));
        QVERIFY(shop.runUntil([&] { return !m.isSending() && m.sessionLockPlatform().isEmpty(); },
                              AutoReplyManager::kLockAgeLimitMs + 10000));
        QVERIFY(qAbs(shop.fake.now() - clickedAt - AutoReplyManager::kLockAgeLimitMs) <= 10);
        QVERIFY(m.isEnabled());
        QVERIFY(m.isMonitoring());
        QVERIFY(m.isCheckScheduled());

        const qint64 recoveredAt = shop.fake.now();
        Script late;
        late.id = 1;
        late.plainContent = QStringLiteral("迟到的回复");
        path->lostSend(late);
        shop.fake.advance(1000);
        QVERIFY(shop.handler->sent.isEmpty());
        QVERIFY(shop.inputAfter(recoveredAt + 1).isEmpty());

        shop.fake.destroyWindow(shop.popup);
        shop.popup = shop.addPopup(shop.workbench.pid);
        QVERIFY(shop.runUntil([&] { return shop.handler->sent.size() == 1; }));
        QCOMPARE(shop.handler->sent.first(), qMakePair(QStringLiteral("亲，在的"), shop.workbench.window));
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty() && !m.isTurnAgeActive(); }));
    }

    // ---------------------------------------------------------- popup cycle
    void popupCycleRepliesInTheWorkbench()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        m.setPlatformEnabled(QStringLiteral("wecom"), true);  // a second platform: turn-taking applies
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        QVERIFY(shop.runUntil([&] { return !shop.handler->sent.isEmpty(); }));
        // Clicked inside the popup, bound the popup's own workbench, typed there.
        QCOMPARE(shop.handler->sent.first(), qMakePair(QStringLiteral("亲，在的"), shop.workbench.window));
        QCOMPARE(shop.fake.windows().foregroundWindow(), shop.workbench.window);
        QVERIFY(m.isSendWatchdogActive());
        QVERIFY(!m.isCheckScheduled());
        QVERIFY(shop.runUntil([&] { return sent.count() == 1; }));
        QCOMPARE(sent.first().at(1).toBool(), true);
        QCOMPARE(status.last().at(1).toString(), QStringLiteral("回复成功"));
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(m.isCheckScheduled());
        // The answered popup keeps its hold-off from the completion on.
        QCOMPARE(shop.handler->answered, 1);
        // The platform gives way once to the other enabled platform.
        status.clear();
        QVERIFY(shop.runUntil([&] { return !status.isEmpty(); }));
        QCOMPARE(status.first().at(1).toString(), QStringLiteral("等待发送完成…"));
    }

    void bindingStaysInThePopupsProcess()
    {
        // The popup belongs to shop A whose workbench is gone; shop B's
        // workbench is in front. Nothing is typed into shop B.
        Shop shop(false);
        const desk::ChatClient other = desk::addClient(shop.fake, desk::Client::Pinduoduo, {200, 200, 1400, 1000}, 9001);
        shop.fake.setForeground(other.window);
        shop.popup = shop.addPopup(4711);
        AutoReplyManager &m = *shop.manager;
        QSignalSpy errors(&m, &AutoReplyManager::errorOccurred);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("弹窗点击后约 1200 ms")));
        QTest::ignoreMessage(QtWarningMsg, "[AutoReplyManager] 拼多多：点击后无法绑定工作台窗口");
        m.enable();
        QVERIFY(shop.runUntil([&] { return errors.count() == 1; }));
        QCOMPARE(errors.first().at(1).toString(), QStringLiteral("无法绑定工作台窗口"));
        QCOMPARE(shop.handler->failed, QList<WindowId>{shop.popup});  // the failed binding backs off
        QVERIFY(shop.handler->sent.isEmpty());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QCOMPARE(shop.fake.chatInput(other.window).messageTexts(), QStringList());
    }

    void bindCandidates_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("child");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("workbench") << "pinduoduo" << "g_wszPDDWindowClass" << "拼多多工作台" << false << true;
        QTest::newRow("child of the workbench gives its root")
            << "pinduoduo" << "g_wszPDDWindowClass" << "拼多多工作台" << true << true;
        QTest::newRow("reminder class in any case") << "pinduoduo" << "msgREMINDdlg" << "拼多多工作台" << false << false;
        QTest::newRow("reminder name in the title")
            << "pinduoduo" << "g_wszPDDWindowClass" << "拼多多 MsgStrengthenRemindDlg" << false << false;
        QTest::newRow("key without a workbench") << "qq" << "g_wszPDDWindowClass" << "拼多多工作台" << false << false;
    }

    void bindCandidates()
    {
        QFETCH(QString, key);
        QFETCH(QString, cls);
        QFETCH(QString, title);
        QFETCH(bool, child);
        QFETCH(bool, accepted);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId top = fake.window()
                                 .cls(cls)
                                 .title(title)
                                 .process(desk::clientImage(desk::Client::Pinduoduo), 4711)
                                 .rect({100, 100, 1300, 900})
                                 .add();
        const WindowId candidate =
            child ? fake.window().cls(QStringLiteral("Edit")).parent(top).pid(4711).rect({110, 110, 300, 200}).add()
                  : top;
        QCOMPARE(AutoReplyManager::acceptBindCandidate(key, nullptr, candidate), accepted ? top : WindowId(0));
    }

    void missingCategoryEndsTheTurn()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        m.setPlatformCategoryId(QStringLiteral("pinduoduo"), 0);  // 0 counts as not configured
        QSignalSpy errors(&m, &AutoReplyManager::errorOccurred);
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        QTest::ignoreMessage(QtWarningMsg, "[AutoReplyManager] 拼多多自动回复终止：未配置有效的话术分类");
        m.enable();
        QVERIFY(shop.runUntil([&] { return errors.count() == 1; }));
        QCOMPARE(errors.first().at(1).toString(), QStringLiteral("未配置话术分类"));
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(!m.isSending());
        // The popup stays marked: the next visit does not click it again.
        status.clear();
        QVERIFY(shop.runUntil([&] { return !status.isEmpty(); }));
        QCOMPARE(status.first().at(1).toString(), QStringLiteral("该弹窗已处理过"));
        QCOMPARE(shop.handler->clicks, 1);
        QVERIFY(shop.handler->sent.isEmpty());
    }

    // The category a running platform replies from is deleted: the platform
    // goes off with the settings page's notice before anything more is
    // clicked or raised, and a turn under way ends. With no other platform
    // on, auto-reply goes off as a whole.
    void deletedCategorySwitchesThePlatformOff_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("otherPlatform");
        QTest::newRow("post-click wait, the library tells") << "told" << false;
        QTest::newRow("post-click wait, seen before the raise") << "unannounced" << false;
        QTest::newRow("post-click wait, another platform on") << "told" << true;
        QTest::newRow("between turns, seen at the next visit") << "between" << false;
    }

    void deletedCategorySwitchesThePlatformOff()
    {
        QFETCH(QString, when);
        QFETCH(bool, otherPlatform);
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        const QString pdd = QStringLiteral("pinduoduo");
        if (otherPlatform)
            m.setPlatformEnabled(QStringLiteral("wecom"), true);
        QSignalSpy switchedOff(&m, &AutoReplyManager::platformSwitchedOff);
        m.enable();
        if (when == QLatin1String("between")) {
            QVERIFY(shop.runUntil([&] { return shop.handler->sent.size() == 1 && m.sessionLockPlatform().isEmpty(); }));
            shop.fake.destroyWindow(shop.popup);
            shop.popup = shop.addPopup(shop.workbench.pid);
        } else {
            QVERIFY(shop.runUntil([&] { return m.isSending() && shop.handler->sent.isEmpty(); }));
        }
        const int clicks = shop.handler->clicks;
        const int sends = shop.handler->sent.size();
        const WindowId front = shop.fake.windows().foregroundWindow();
        const qint64 deletedAt = shop.fake.now();
        shop.categoryDeleted = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("话术分类已不存在")));
        if (when == QLatin1String("told"))
            m.checkPlatformCategories();
        QVERIFY(shop.runUntil([&] { return switchedOff.count() == 1; }));
        shop.fake.advance(60000);

        QCOMPARE(switchedOff.first().at(0).toString(), pdd);
        QCOMPARE(switchedOff.first().at(1).toString(), AutoReplyManager::categoryGoneNotice(pdd));
        QCOMPARE(switchedOff.count(), 1);
        QVERIFY(!m.isPlatformEnabled(pdd));
        QCOMPARE(m.platformCategoryId(pdd), -1);
        QCOMPARE(shop.handler->clicks, clicks);
        QCOMPARE(shop.handler->sent.size(), sends);
        QVERIFY(shop.inputAfter(deletedAt + 1).isEmpty());
        QCOMPARE(shop.fake.windows().foregroundWindow(), front);  // the workbench was not raised
        QVERIFY(!m.isSending());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QCOMPARE(m.isEnabled(), otherPlatform);
        QCOMPARE(m.isMonitoring(), otherPlatform);
        // The switch and the stored settings agree: a new manager finds it off.
        AutoReplyManager reloaded(nullptr, nullptr, nullptr, nullptr);
        QVERIFY(!reloaded.isPlatformEnabled(pdd));
    }

    void boundWindowGoneFailsTheTurn()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        QSignalSpy errors(&m, &AutoReplyManager::errorOccurred);
        m.enable();
        QVERIFY(shop.runUntil([&] { return m.isSending(); }));  // the post-click wait
        const qint64 closed = shop.fake.now();
        shop.fake.destroyWindow(shop.workbench.window);
        QTest::ignoreMessage(QtWarningMsg, "[AutoReplyManager] 绑定窗口无效或已销毁");
        QVERIFY(shop.runUntil([&] { return errors.count() == 1; }));
        QCOMPARE(errors.first().at(1).toString(), QStringLiteral("绑定窗口失效或无法激活"));
        QVERIFY(!m.isSending());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(shop.handler->sent.isEmpty());
        QVERIFY(shop.inputAfter(closed + 1).isEmpty());  // the click that started the turn is at "closed"
    }

    // The user comes back while a turn waits: the turn asks again after every
    // wait and gives up before it activates, clicks or types anything. The
    // activation the turn would have made injects nothing, so the user's
    // click must not be taken for the program's own input either.
    void userBackMidTurnEndsIt_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("post-click wait") << "waiting";
        QTest::newRow("between two scripts") << "between";
    }
    void userBackMidTurnEndsIt()
    {
        QFETCH(QString, when);
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        const desk::ChatClient notes = desk::addClient(shop.fake, desk::Client::Notepad, {1400, 100, 1900, 600});
        FakeCloud cloud;  // three questions: three scripts, 450 ms apart
        cloud.messages = {QStringLiteral("怎么退货"), QStringLiteral("什么时候发货"), QStringLiteral("可以开发票吗")};
        if (when == QLatin1String("between"))
            shop.useSelector(cloud.hooks());
        m.setPostClickWaitMs(QStringLiteral("pinduoduo"), 1000);
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        if (when == QLatin1String("waiting"))
            QVERIFY(shop.runUntil([&] { return m.isSending() && shop.handler->sent.isEmpty(); }));
        else
            QVERIFY(shop.runUntil([&] { return shop.handler->typed == 3; }));
        const int sends = shop.handler->sent.size();
        // A moment later the user clicks into another program and works there.
        shop.fake.advance(100);
        shop.fake.userClick(QPoint(1600, 300));
        const qint64 back = shop.fake.now();
        QCOMPARE(shop.fake.windows().foregroundWindow(), notes.window);
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }, 20000));
        shop.fake.advance(3000);
        QCOMPARE(shop.handler->sent.size(), sends);
        QCOMPARE(shop.inputAfter(back + 1).size(), 0);
        QCOMPARE(shop.fake.windows().foregroundWindow(), notes.window);
        QVERIFY(!m.isSending());
        QVERIFY(m.userIdleSeconds() < 5);
        bool toldWhy = false;
        for (const QList<QVariant> &args : status)
            toldWhy = toldWhy || args.at(1).toString().startsWith(QStringLiteral("防打扰：用户活跃中（"));
        QVERIFY(toldWhy);
    }

    // The workbench's sender types the reply; a moment after the text went
    // in the user comes back: a key in the workbench itself, or a click into
    // another program. The send stops at its next step: no Enter, no raise,
    // nothing typed after, and the turn says why.
    void userBackMidSendStopsTheSender_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("a key in the workbench") << false;
        QTest::newRow("a click into another program") << true;
    }
    void userBackMidSendStopsTheSender()
    {
        QFETCH(bool, click);
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        shop.useWorkbenchSender();
        const desk::ChatClient notes = desk::addClient(shop.fake, desk::Client::Notepad, {1400, 100, 1900, 600});
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        QVERIFY(shop.runUntil([&] { return shop.pastes() == 1; }));
        shop.fake.advance(100);  // the user is back a moment after the paste
        QCOMPARE(shop.pastes(), 1);
        const qint64 back = shop.fake.now();
        if (click) {
            shop.fake.userClick(QPoint(1600, 300));
            QCOMPARE(shop.fake.windows().foregroundWindow(), notes.window);
        } else {
            shop.fake.typeKey('B', true);
            shop.fake.typeKey('B', false);
            QCOMPARE(shop.fake.windows().foregroundWindow(), shop.workbench.window);
        }
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }, 20000));
        shop.fake.advance(3000);
        QVERIFY(shop.workbench.chat->messages().isEmpty());  // no Enter
        QCOMPARE(shop.pastes(), 1);
        QCOMPARE(shop.inputAfter(back + 1).size(), 0);
        QCOMPARE(shop.fake.journalSlice({QStringLiteral("SetForegroundWindow")}, back + 1).size(), 0);
        QVERIFY(!m.isSending());
        bool toldWhy = false;
        for (const QList<QVariant> &args : status)
            toldWhy = toldWhy || args.at(1).toString().startsWith(QStringLiteral("防打扰：用户活跃中（"));
        QVERIFY(toldWhy);
        // And what became of the reply: it waits in the input.
        bool toldWhere = false;
        for (const QList<QVariant> &args : status)
            toldWhere = toldWhere || args.at(1).toString() == AutoReplyManager::tr("回复中断，留在输入框未发出");
        QVERIFY(toldWhere);
    }

    // The workbench's sender is stopped between its paste and its Enter
    // (another program takes the keyboard; or the user is back with a key in
    // the workbench): the reply stays in the customer's input. At the next
    // reminder of that chat the customer gets the reply once when nobody
    // touched the input since; when the user typed in between, the reply is
    // withheld, the draft stays as it is and the status line names the window.
    void interruptedReplyIsNotSentTwice_data()
    {
        QTest::addColumn<bool>("userTypes");
        QTest::newRow("keyboard taken, nobody since") << false;
        QTest::newRow("the user typed in between") << true;
    }
    void interruptedReplyIsNotSentTwice()
    {
        QFETCH(bool, userTypes);
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        WorkbenchSenderHandler *h = shop.useWorkbenchSender();
        m.enable();
        QVERIFY(shop.runUntil([&] { return shop.pastes() == 1; }));
        if (userTypes) {
            shop.fake.advance(100);
            shop.fake.typeKey('B', true);
            shop.fake.typeKey('B', false);
        } else {
            shop.fake.holdKeyboardElsewhere(true);
        }
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }, 20000));
        QVERIFY(shop.workbench.chat->messages().isEmpty());
        shop.fake.holdKeyboardElsewhere(false);
        const QList<ChatPart> left = shop.workbench.chat->draft();
        QVERIFY(!left.isEmpty());

        // The customer writes again: a new reminder of the same workbench.
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        shop.fake.destroyWindow(shop.popup);
        shop.popup = shop.addPopup(shop.workbench.pid);
        QVERIFY(shop.runUntil([&] { return h->sent.size() == 2 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        if (!userTypes) {
            // The popup names no conversation, but nobody typed in the
            // workbench: the reply found there is the program's own in
            // whatever chat it is. Removed; the customer gets one reply.
            QCOMPARE(shop.workbench.chat->messageTexts(), QStringList{QStringLiteral("text:亲，在的")});
            QVERIFY(shop.workbench.chat->draft().isEmpty());
            QVERIFY(m.holdReason(QStringLiteral("pinduoduo")).isEmpty());
            return;
        }
        QVERIFY(shop.workbench.chat->messages().isEmpty());
        QCOMPARE(shop.workbench.chat->draft(), left);
        QCOMPARE(shop.pastes(), 1);
        bool told = false;  // on the client's line: its window holds the earlier reply
        for (const QList<QVariant> &args : status)
            told = told || args.at(1).toString() == QStringLiteral("输入框里有未发出的内容，暂不回复");
        QVERIFY(told);
    }

    // Each popup client's reminder, in each form it takes, draws its buyer:
    // the turn cannot name the chat its click opens. A reply stops after its
    // paste (the user clicks into another program). At the next reminder,
    // of that buyer or another, the turn finds exactly its own reply in the
    // input, and the user typed nothing in that window: it removes the reply
    // and the customer gets it once - no hold, no question; words the user
    // types in another program meanwhile change nothing, and neither does a
    // message the user typed in the workbench before and sent there with
    // Enter. Where what the user typed in the workbench may still stand in
    // a chat's input (typed and not sent, or typed after a message they
    // sent), the same text may be the user's in any chat: asked, once,
    // nothing typed. Each client's own handler finds and
    // clicks its own reminder; the click opens the chat, closes the reminder
    // and brings the workbench forward, as the clients do.
    void popupTurnRemovesItsOwnLeftover_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("next");
        // What the user typed, where: "workbench" (a word typed and taken
        // back), "sent" (a message sent there with Enter), "sent, then
        // typed" (that message, then a word typed and taken back), "notes"
        // or nothing.
        QTest::addColumn<QString>("typedIn");
        for (const PopupClient &c : popupClients()) {
            const auto row = [&](const QByteArray &name, const char *first, const char *next, const char *typed = "") {
                QTest::addRow("%s: %s", c.key, name.constData())
                    << QString::fromLatin1(c.key) << QString::fromUtf8(first) << QString::fromUtf8(next)
                    << QString::fromUtf8(typed);
            };
            const QList<ReminderForm> forms = reminderForms(QLatin1String(c.key));
            if (QLatin1String(c.key) == QLatin1String("pinduoduo")) {
                row("names the buyer exactly", "买家小王", "买家小王");
                row("another buyer", "买家小王", "买家小张");
            }
            for (const ReminderForm &f : forms)
                row(f.form, f.first, f.next);
            const ReminderForm &plain = forms.size() > 3 ? forms.at(2) : forms.first();
            row("the user typed in another program since", plain.first, plain.next, "notes");
            row("the user typed in the workbench before", plain.first, plain.next, "workbench");
            row("the user sent a message in the workbench before", plain.first, plain.next, "sent");
            row("the user typed after a message they sent there", plain.first, plain.next, "sent, then typed");
        }
    }
    void popupTurnRemovesItsOwnLeftover()
    {
        QFETCH(QString, client);
        QFETCH(QString, first);
        QFETCH(QString, next);
        QFETCH(QString, typedIn);
        const bool sentThere = typedIn.startsWith(QLatin1String("sent"));
        const bool userTyped = typedIn == QLatin1String("workbench") || typedIn == QLatin1String("sent, then typed");
        Shop shop(false, client);
        AutoReplyManager &m = *shop.manager;
        shop.useClientHandler();
        shop.remindersOpenTheirChat();
        const desk::ChatClient notes = desk::addClient(shop.fake, desk::Client::Notepad, {1400, 100, 1900, 600});
        const auto type = [&](std::initializer_list<quint32> keys) {
            for (const quint32 vk : keys) {
                shop.fake.typeKey(vk, true);
                shop.fake.typeKey(vk, false);
            }
        };
        if (sentThere || userTyped) {
            // Long before: a message the user sent in the workbench, and a
            // word typed into it and taken back.
            shop.fake.setForeground(shop.workbench.window);
            if (sentThere) {
                type({quint32('O'), quint32('K'), quint32(w32::VK_RETURN)});
                QCOMPARE(shop.workbench.chat->messageTexts(), QStringList{QStringLiteral("text:ok")});
            }
            if (userTyped)
                type({quint32('N'), quint32(w32::VK_BACK)});
            QVERIFY(shop.workbench.chat->draft().isEmpty());
            shop.fake.advance(60000);
        }
        const QStringList before = shop.workbench.chat->messageTexts();
        shop.popup = shop.addPopup(shop.workbench.pid, first);
        m.enable();
        QVERIFY(shop.userReturnsAfterThePaste(notes));
        if (typedIn == QLatin1String("notes")) {
            for (const quint32 vk : {quint32('O'), quint32('K')}) {
                shop.fake.typeKey(vk, true);
                shop.fake.typeKey(vk, false);
            }
            QCOMPARE(notes.chat->draftText(), QStringLiteral("ok"));
        }
        const QList<ChatPart> left = shop.workbench.chat->draft();
        QCOMPARE(shop.workbench.chat->draftText(), QStringLiteral("亲，在的"));
        shop.dropPopup();  // the user read that reminder

        shop.fake.advance(60000);  // the user has gone away again
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        shop.popup = shop.addPopup(shop.workbench.pid, next);
        QVERIFY(shop.runUntil([&] { return sent.size() == 1 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        shop.fake.onOperation(QString(), {});
        if (!userTyped) {
            QCOMPARE(shop.workbench.chat->messageTexts(), before + QStringList{QStringLiteral("text:亲，在的")});
            QVERIFY(shop.workbench.chat->draft().isEmpty());
            QCOMPARE(shop.pastes(), 2);
            QVERIFY2(m.holdReason(client).isEmpty(), qPrintable(m.holdReason(client)));
            QVERIFY(!m.isHeldUnreadable(client));
            return;
        }
        QCOMPARE(shop.workbench.chat->messageTexts(), before);
        QCOMPARE(shop.workbench.chat->draft(), left);
        QCOMPARE(shop.pastes(), 1);
        QCOMPARE(m.holdReason(client), AutoReplyManager::tr("输入框里的内容和未发出的回复相同，确认后删除再回复"));
    }

    // Two buyers, one chat each in a popup client's workbench, their
    // reminders in each form the client shows them, each at its own place.
    // A's reply stops after its paste; B's reminder comes, and B gets the
    // reply (A's leftover stays in A's input and is not B's); A writes
    // again: the turn finds its own reply in A's input, removes it and A
    // gets the reply once. Nothing asked, nothing glued, nothing of A's
    // said to B.
    void popupTurnsIntoTwoChats_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QStringList>("reminders");  // A's, B's, A's again
        for (const PopupClient &c : popupClients()) {
            const QString key = QString::fromLatin1(c.key);
            if (key == QLatin1String("pinduoduo")) {
                QTest::addRow("%s: names the buyer exactly", c.key)
                    << key << QStringList{"买家小王", "买家小张", "买家小王"};
                QTest::addRow("%s: with a count", c.key) << key << QStringList{"买家小王 (1)", "买家小张 (1)", "买家小王 (2)"};
                QTest::addRow("%s: with the message text", c.key)
                    << key << QStringList{"买家小王：在吗", "买家小张：几天能到", "买家小王：人呢"};
                QTest::addRow("%s: names nobody", c.key) << key << QStringList{"新消息", "新消息", "新消息"};
                QTest::addRow("%s: generic", c.key) << key << QStringList{"有新的买家咨询", "有新的买家咨询", "有新的买家咨询"};
                continue;
            }
            for (const ReminderForm &f : reminderForms(key)) {
                QTest::addRow("%s: %s", c.key, f.form)
                    << key << QStringList{QString::fromUtf8(f.first), QString::fromUtf8(f.first), QString::fromUtf8(f.next)};
            }
        }
    }
    void popupTurnsIntoTwoChats()
    {
        QFETCH(QString, client);
        QFETCH(QStringList, reminders);
        const QString reply = QStringLiteral("亲，在的");
        Shop shop(false, client);
        AutoReplyManager &m = *shop.manager;
        shop.useClientHandler();
        FakeChatInput &chat = *shop.workbench.chat;
        const desk::ChatClient notes = desk::addClient(shop.fake, desk::Client::Notepad, {1400, 100, 1900, 600});
        shop.remindersOfTwoBuyers();
        const auto remind = [&](const QString &title, const QString &buyer) { shop.remind(title, buyer); };
        const auto sentTo = [&](const QString &conversation) { return shop.sentTo(conversation); };
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);

        remind(reminders.at(0), QStringLiteral("A"));
        m.enable();
        QVERIFY(shop.userReturnsAfterThePaste(notes));
        QCOMPARE(chat.conversation(), QStringLiteral("A"));
        QCOMPARE(chat.draftText(), reply);

        remind(reminders.at(1), QStringLiteral("B"));
        QVERIFY(shop.runUntil([&] { return sent.size() == 1 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY(chat.draft(QStringLiteral("B")).isEmpty());
        QCOMPARE(chat.draft(QStringLiteral("A")).size(), 1);

        remind(reminders.at(2), QStringLiteral("A"));
        QVERIFY(shop.runUntil([&] { return sent.size() == 2 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        shop.fake.onOperation(QString(), {});
        QCOMPARE(sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY(chat.draft(QStringLiteral("A")).isEmpty());
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY2(m.holdReason(client).isEmpty(), qPrintable(m.holdReason(client)));
        QVERIFY(!m.isHeldUnreadable(client));
    }

    // The user's "仍然回复" belongs to the chat it was asked for. Two buyers
    // in one popup client's workbench, whose input cannot be read (it copies
    // in a form of its own); B's input holds the user's note. A's turn holds
    // and asks; the user answers. B's reminder comes next, at its own place:
    // its click opens B's chat, and the answer is not spent there - B's
    // turn holds as it would without one and the note stays as it is. A's
    // next reminder, where A's was: the turn takes the answer and A gets
    // the reply once.
    void popupAnswerStaysWithTheAskedChat_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("title");
        for (const PopupClient &c : popupClients()) {
            const ReminderForm plain = reminderForms(QLatin1String(c.key)).first();
            QTest::addRow("%s", c.key) << QString::fromLatin1(c.key) << QString::fromUtf8(plain.first);
        }
    }
    void popupAnswerStaysWithTheAskedChat()
    {
        QFETCH(QString, client);
        QFETCH(QString, title);
        const QString reply = QStringLiteral("亲，在的");
        Shop shop(false, client);
        AutoReplyManager &m = *shop.manager;
        shop.useClientHandler();
        FakeChatInput &chat = *shop.workbench.chat;
        chat.setCopiesOwnForm(true);
        shop.remindersOfTwoBuyers();
        const auto remind = [&](const QString &buyer) { shop.remind(title, buyer); };
        const auto sentTo = [&](const QString &conversation) { return shop.sentTo(conversation); };
        auto draftOf = [&](const QString &conversation) {
            QString text;
            for (const ChatPart &part : chat.draft(conversation))
                text += part.text;
            return text;
        };
        // The user's note in B's chat, long before.
        shop.fake.setForeground(shop.workbench.window);
        chat.setConversation(QStringLiteral("B"));
        for (const quint32 vk : {quint32('N'), quint32('O'), quint32('T'), quint32('E')}) {
            shop.fake.typeKey(vk, true);
            shop.fake.typeKey(vk, false);
        }
        QCOMPARE(chat.draftText(), QStringLiteral("note"));
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        auto replies = [&] {
            int n = 0;
            for (const QList<QVariant> &args : sent)
                n += args.at(1).toBool();
            return n;
        };

        remind(QStringLiteral("A"));
        m.enable();
        QVERIFY(shop.runUntil([&] { return m.isHeldUnreadable(client) && m.sessionLockPlatform().isEmpty(); }));
        QCOMPARE(chat.conversation(), QStringLiteral("A"));
        QCOMPARE(shop.pastes(), 0);
        // The user's word, for A's chat: a click on the program's own line.
        const WindowId line = desk::addOwnWindow(shop.fake, QStringLiteral("Tivra"), {0, 0, 400, 300});
        shop.fake.userClick(QPoint(200, 150));
        QCOMPARE(shop.fake.windows().foregroundWindow(), line);
        m.replyAnyway(client);
        QVERIFY(!m.isHeldUnreadable(client));

        remind(QStringLiteral("B"));
        QVERIFY(shop.runUntil([&] { return chat.conversation() == QLatin1String("B") && m.isHeldUnreadable(client)
                                            && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        QVERIFY(sentTo(QStringLiteral("B")).isEmpty());
        QCOMPARE(draftOf(QStringLiteral("B")), QStringLiteral("note"));
        QCOMPARE(shop.pastes(), 0);
        QCOMPARE(replies(), 0);

        remind(QStringLiteral("A"));
        QVERIFY(shop.runUntil([&] { return replies() == 1 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        shop.fake.onOperation(QString(), {});
        QCOMPARE(sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY(sentTo(QStringLiteral("B")).isEmpty());
        QCOMPARE(draftOf(QStringLiteral("B")), QStringLiteral("note"));
    }

    // A note the user left in the workbench's input before the customer
    // wrote is never sent in front of the reply: the turn reads the input,
    // types nothing and holds, and the client's line keeps saying why until
    // the input is empty again; then the next reply goes out alone.
    void usersOwnDraftHoldsTheTurn()
    {
        Shop shop(false);
        AutoReplyManager &m = *shop.manager;
        WorkbenchSenderHandler *h = shop.useWorkbenchSender();
        shop.fake.setForeground(shop.workbench.window);
        for (const quint32 vk : {quint32('N'), quint32('O'), quint32('T'), quint32('E')}) {
            shop.fake.typeKey(vk, true);
            shop.fake.typeKey(vk, false);
        }
        shop.fake.advance(60000);  // the user has gone away since
        m.enable();
        shop.popup = shop.addPopup(shop.workbench.pid);
        QVERIFY(shop.runUntil([&] { return h->sent.size() == 1 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        QVERIFY(shop.workbench.chat->messages().isEmpty());
        QCOMPARE(shop.workbench.chat->draftText(), QStringLiteral("note"));
        QCOMPARE(shop.pastes(), 0);
        const QString held = AutoReplyManager::tr("输入框里有未发出的内容，暂不回复");
        QCOMPARE(m.holdReason(QStringLiteral("pinduoduo")), held);
        shop.fake.advance(30000);
        QCOMPARE(m.holdReason(QStringLiteral("pinduoduo")), held);
        QCOMPARE(shop.workbench.chat->draftText(), QStringLiteral("note"));

        shop.workbench.chat->clear();  // the user deleted the note
        shop.fake.destroyWindow(shop.popup);
        shop.popup = shop.addPopup(shop.workbench.pid);
        QVERIFY(shop.runUntil([&] { return h->sent.size() == 2 && m.sessionLockPlatform().isEmpty(); }));
        shop.fake.advance(3000);
        QCOMPARE(shop.workbench.chat->messageTexts(), QStringList{QStringLiteral("text:亲，在的")});
        QVERIFY(m.holdReason(QStringLiteral("pinduoduo")).isEmpty());
    }

    // A visit that finds nothing new while the client's input holds its
    // replies back (the user's note there) says the hold's reason instead,
    // in every interface language: the visit is known as one that found
    // nothing, whatever its status reads in that language.
    void holdReasonReplacesNothingNew_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << QString();
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("ja_JP") << QStringLiteral("ja_JP");
    }

    void holdReasonReplacesNothingNew()
    {
        QFETCH(QString, language);
        QTranslator translator;  // removes itself when it goes
        if (!language.isEmpty()) {
            QVERIFY(translator.load(QStringLiteral(":/i18n/tivra_%1.qm").arg(language)));
            QCoreApplication::installTranslator(&translator);
        }
        WeChatDesk d;
        AutoReplyManager &m = *d.manager;
        auto *h = new WeChatSenderHandler(d.fake, d.weixin.window);
        m.setHandler(QStringLiteral("wechat"), h);
        d.handler = h;
        d.fake.setForeground(d.weixin.window);
        for (const quint32 vk : {quint32('N'), quint32('O'), quint32('T'), quint32('E')}) {
            d.fake.typeKey(vk, true);
            d.fake.typeKey(vk, false);
        }
        d.fake.advance(60000);  // the user has gone away since
        QCOMPARE(d.weixin.chat->draftText(), QStringLiteral("note"));
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        d.step->visit();
        QVERIFY(d.runUntil([&] { return !m.holdReason(QStringLiteral("wechat")).isEmpty(); }));
        const QString held = AutoReplyManager::tr("输入框里有未发出的内容，暂不回复");
        QCOMPARE(m.holdReason(QStringLiteral("wechat")), held);
        QVERIFY(d.weixin.chat->messages().isEmpty());
        QVERIFY(d.weixin.chat->draftText().startsWith(QStringLiteral("note")));  // the fake's click taps a key too
        // The scans after find nothing new.
        status.clear();
        const QString nothingNew = VisionReplyChain::tr("未见新消息");
        QVERIFY(d.runUntil([&] { return d.handler->highlightedClicks >= 1 && m.sessionLockPlatform().isEmpty(); }));
        QStringList told;
        for (const QList<QVariant> &args : std::as_const(status))
            told << args.at(1).toString();
        QVERIFY2(told.contains(held) && !told.contains(nothingNew), qPrintable(told.join(QLatin1Char('|'))));
    }

    // A workbench whose input cannot be read holds its replies: nothing is
    // typed, and the client's line says why for as long as that lasts, with
    // the "reply anyway" button beside it. The button lets the next reply go
    // without the read, once; the reply after reads again and holds again.
    // The workbench closing ends the hold.
    void unreadableInputHoldsUntilTheUserConfirms()
    {
        const QString pdd = QStringLiteral("pinduoduo");
        Shop shop(false);
        AutoReplyManager &m = *shop.manager;
        WorkbenchSenderHandler *h = shop.useWorkbenchSender();
        shop.workbench.chat->setCopiesOwnForm(true);
        auto copiesSince = [&](qint64 ms) {
            int n = 0;
            for (const ChatEvent &e : shop.workbench.chat->events())
                n += e.ms > ms && e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C");
            return n;
        };
        auto remind = [&](int turns) {
            if (shop.popup)
                shop.fake.destroyWindow(shop.popup);
            shop.popup = shop.addPopup(shop.workbench.pid);
            const bool done = shop.runUntil([&] { return h->sent.size() == turns && m.sessionLockPlatform().isEmpty(); });
            shop.fake.advance(3000);
            return done;
        };
        QLabel label;
        QPushButton button;
        AutoReplyStatusLine line(&label);
        line.setManager(&m);
        line.setReplyAnywayButton(&button);
        m.enable();
        QVERIFY(button.isHidden());
        QVERIFY(remind(1));
        QVERIFY(shop.workbench.chat->messages().isEmpty());
        QCOMPARE(shop.pastes(), 0);
        const QString held = AutoReplyManager::tr("无法读取输入框，确认后才会回复");
        QCOMPARE(m.holdReason(pdd), held);
        QVERIFY(m.isHeldUnreadable(pdd));
        shop.fake.advance(30000);
        QCOMPARE(m.holdReason(pdd), held);
        // A passing report (a visit of the popup) shows for its moment; the
        // line returns to the reason.
        QVERIFY2(shop.runUntil([&] { return label.text().contains(held); }, AutoReplyStatusLine::kOutcomeHoldMs + 100),
                 qPrintable(label.text()));
        QVERIFY(!button.isHidden());
        QCOMPARE(button.text(), AutoReplyStatusLine::tr("仍然回复"));

        button.click();
        QVERIFY(m.holdReason(pdd).isEmpty());
        QVERIFY(button.isHidden());
        QVERIFY(!label.text().contains(held));
        const qint64 confirmed = shop.fake.now();
        QSignalSpy statuses(&m, &AutoReplyManager::detectionStatus);
        QVERIFY(remind(2));
        QCOMPARE(shop.workbench.chat->messageTexts(), QStringList{QStringLiteral("text:亲，在的")});
        QCOMPARE(copiesSince(confirmed), 1);  // no read before its paste; the read-back of what arrived
        // Its read back could not read the input either: the line says the
        // reply went without its arrival known, not that it succeeded.
        const QString unchecked = SendLeftover::uncheckedMessage(shop.workbench.window);
        QVERIFY(!unchecked.isEmpty());
        QStringList told;
        for (const QList<QVariant> &status : std::as_const(statuses))
            told << status.at(1).toString();
        QVERIFY2(told.contains(unchecked) && !told.contains(AutoReplyManager::tr("回复成功")), qPrintable(told.join('|')));

        const qint64 sent = shop.fake.now();
        QVERIFY(remind(3));
        QCOMPARE(copiesSince(sent), 1);
        QCOMPARE(shop.workbench.chat->messageTexts(), QStringList{QStringLiteral("text:亲，在的")});
        QCOMPARE(m.holdReason(pdd), held);
        QVERIFY(!button.isHidden());

        shop.fake.destroyWindow(shop.workbench.window);
        QVERIFY(m.holdReason(pdd).isEmpty());
        QVERIFY(!m.isHeldUnreadable(pdd));
        shop.fake.advance(AutoReplyStatusLine::kHeartbeatMs);
        QVERIFY(button.isHidden());
    }

    // ------------------------------------------------------------------ stop
    void stopDuringEachStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("new message seen, before the click") << "detected";
        QTest::newRow("binding in flight") << "binding";
        QTest::newRow("post-click wait") << "waiting";
        QTest::newRow("typing") << "typing";
    }

    void stopDuringEachStep()
    {
        QFETCH(QString, step);
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        QSignalSpy status(&m, &AutoReplyManager::statusChanged);
        QMetaObject::Connection stopOnDetection;
        if (step == QLatin1String("detected")) {
            stopOnDetection = connect(&m, &AutoReplyManager::detectionStatus, &m,
                                      [&m](const QString &, const QString &text) {
                                          if (text == QStringLiteral("检测到新消息"))
                                              m.disable();
                                      });
        }
        m.enable();
        std::function<bool()> reached;
        if (step == QLatin1String("detected"))
            reached = [&] { return !m.isMonitoring(); };
        else if (step == QLatin1String("binding"))
            reached = [&] { return m.pendingBindCount() > 0; };
        else if (step == QLatin1String("waiting"))
            reached = [&] { return m.isSending() && shop.handler->sent.isEmpty(); };
        else
            reached = [&] { return shop.handler->typed == 1; };
        if (step == QLatin1String("binding"))
            m.onCheckTimer();  // the visit returns with its binding on the pool
        QVERIFY(shop.runUntil(reached));
        m.disable();
        const qint64 stopped = shop.fake.now();
        QVERIFY(!m.isSending());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QTRY_COMPARE(m.pendingBindCount(), 0);
        shop.fake.advance(60000);
        QCOMPARE(shop.inputAfter(stopped + 1).size(), 0);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(status.count(), 2);  // started, stopped
        QVERIFY(!m.isCheckScheduled());
        if (step == QLatin1String("detected"))
            QCOMPARE(shop.handler->clicks, 0);
        if (step == QLatin1String("typing"))
            QCOMPARE(shop.handler->aborts, 1);
        // A restart does not resume the old chain: a reply needs a new click.
        disconnect(stopOnDetection);
        const int clicks = shop.handler->clicks;
        const int sends = shop.handler->sent.size();
        m.enable();
        QSignalSpy visits(&m, &AutoReplyManager::detectionStatus);
        QVERIFY(shop.runUntil([&] { return shop.handler->clicks > clicks || visits.count() > 0; }));
        if (shop.handler->clicks == clicks) {
            shop.fake.advance(20000);
            QCOMPARE(shop.handler->sent.size(), sends);
        }
    }

    void asyncCleanup()
    {
        {
            // Nothing in flight: finished before the call returns, and again at once later.
            FakePlatform fake;
            ScopedPlatform use(fake);
            resetIni();
            AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
            QSignalSpy finished(&m, &AutoReplyManager::cleanupFinished);
            m.beginAsyncCleanup();
            QCOMPARE(finished.count(), 1);
            m.beginAsyncCleanup();
            QCOMPARE(finished.count(), 2);
        }
        // A binding in flight: the clean-up waits for it, without the time-out.
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        m.enable();
        m.onCheckTimer();
        QCOMPARE(m.pendingBindCount(), 1);
        QSignalSpy finished(&m, &AutoReplyManager::cleanupFinished);
        m.beginAsyncCleanup();
        QCOMPARE(finished.count(), 0);
        QVERIFY(shop.runUntil([&] { return finished.count() == 1; }, 3000));
        QVERIFY(shop.handler->sent.isEmpty());
    }

    // -------------------------------------------------------- reply path
    void queuedScriptsArePaced_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("sends");
        QTest::newRow("three scripts, 450 ms apart") << -1 << 3;
        QTest::newRow("the second fails: the third is dropped") << 2 << 2;
    }
    void queuedScriptsArePaced()
    {
        QFETCH(int, failAt);
        QFETCH(int, sends);
        Shop shop;
        FakeCloud cloud;
        cloud.messages = {QStringLiteral("怎么退货"), QStringLiteral("什么时候发货"), QStringLiteral("可以开发票吗")};
        shop.useSelector(cloud.hooks());
        shop.handler->failAtSend = failAt;
        AutoReplyManager &m = *shop.manager;
        QSignalSpy replies(&m, &AutoReplyManager::autoReplySent);
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        QVERIFY(shop.runUntil([&] { return replies.count() == 1; }));
        shop.fake.advance(3000);
        QCOMPARE(shop.handler->sent.size(), sends);
        QCOMPARE(shop.handler->sent.at(0).first, QStringLiteral("退货话术"));
        QCOMPARE(shop.handler->sent.at(1).first, QStringLiteral("发货话术"));
        if (sends == 3)
            QCOMPARE(shop.handler->sent.at(2).first, QStringLiteral("发票话术"));
        // Each send types for 300 ms; the next one starts 450 ms after the
        // previous one was reported sent.
        for (int i = 1; i < sends; ++i)
            QCOMPARE(shop.handler->sentAt.at(i) - shop.handler->sentAt.at(i - 1), 300 + 450);
        for (const auto &sent : shop.handler->sent)
            QCOMPARE(sent.second, shop.workbench.window);
        // One reply, reported once, at its end.
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies.first().at(1).toBool(), failAt < 0);
        QVERIFY(m.sessionLockPlatform().isEmpty() || m.sessionLockPlatform() == QStringLiteral("pinduoduo"));
        QVERIFY(status.contains(QVariantList{QStringLiteral("pinduoduo"), QStringLiteral("正在自动回复…")}));
    }

    void stopDuringMatchOrPauseSendsNothingMore()
    {
        // Stopped while the screenshot is being read: the result is dropped.
        {
            Shop shop;
            QSemaphore gate;
            FakeCloud cloud;
            cloud.gate = &gate;
            cloud.messages = {QStringLiteral("怎么退货")};
            shop.useSelector(cloud.hooks());
            AutoReplyManager &m = *shop.manager;
            m.enable();
            QVERIFY(shop.runUntil([&] { return shop.selector->hasPendingTask(); }));
            QCOMPARE(m.sessionLockPlatform(), QStringLiteral("pinduoduo"));
            // A second attempt while the match runs is refused; the running one
            // is not disturbed.
            bool secondSent = false;
            QVERIFY(m.acquireSessionLock(QStringLiteral("pinduoduo")));
            QTest::ignoreMessage(QtWarningMsg, "[AutoReplyManager] 上一个任务运行中，跳过");
            m.setPlatformReplyMode(QStringLiteral("qianniu"), 1);
            m.setPlatformAiReplyCategoryId(QStringLiteral("qianniu"), 7);
            shop.selector->selectAndSendAsync(QStringLiteral("qianniu"), shop.workbench.window,
                                              [&](const Script &) { secondSent = true; }, {}, {});
            QVERIFY(shop.selector->hasPendingTask());
            QCOMPARE(m.sessionLockPlatform(), QStringLiteral("pinduoduo"));
            m.disable();
            gate.release();
            QTRY_VERIFY(!shop.selector->hasPendingTask());
            shop.fake.advance(5000);
            QVERIFY(shop.handler->sent.isEmpty());
            QVERIFY(!secondSent);
            QVERIFY(!m.isSending());
            QVERIFY(m.sessionLockPlatform().isEmpty());
        }
        // Stopped during the pause after the first of two scripts.
        {
            Shop shop;
            FakeCloud cloud;
            cloud.messages = {QStringLiteral("怎么退货"), QStringLiteral("什么时候发货")};
            shop.useSelector(cloud.hooks());
            AutoReplyManager &m = *shop.manager;
            m.enable();
            QVERIFY(shop.runUntil([&] { return shop.handler->typed == 3; }));
            QVERIFY(shop.selector->isQueueActive());
            const qint64 stoppedAt = shop.fake.now();
            shop.fake.advance(200);
            m.disable();
            shop.fake.advance(5000);
            QCOMPARE(shop.handler->sent.size(), 1);
            QCOMPARE(shop.handler->typed, 3);
            QVERIFY(shop.inputAfter(stoppedAt + 200).isEmpty());
            QVERIFY(!shop.selector->isQueueActive());
            QVERIFY(!m.isSending());
        }
    }

    void everyNoReplyPathReleasesTheLock_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("userActive");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("status");
        const QStringList refund{QStringLiteral("怎么退货")};
        QTest::newRow("random, no category") << 0 << 0 << false << QStringList() << QStringLiteral("正在自动回复…");
        QTest::newRow("random, empty category") << 0 << 8 << false << QStringList() << QStringLiteral("正在自动回复…");
        QTest::newRow("random, user active") << 0 << 7 << true << QStringList() << QStringLiteral("用户已操作，已取消发送");
        QTest::newRow("matching, no category") << 1 << 0 << false << refund << QStringLiteral("正在自动回复…");
        QTest::newRow("matching, no customer message")
            << 1 << 7 << false << QStringList() << QStringLiteral("未识别到可回复内容，暂无法自动回复");
        QTest::newRow("matching, user active") << 1 << 7 << true << refund << QStringLiteral("用户已操作，已取消发送");
    }
    void everyNoReplyPathReleasesTheLock()
    {
        QFETCH(int, mode);
        QFETCH(int, category);
        QFETCH(bool, userActive);
        QFETCH(QStringList, messages);
        QFETCH(QString, status);
        Shop shop(false);
        FakeCloud cloud;
        cloud.messages = messages;
        cloud.fullContext = QStringLiteral("[对方]在吗\n[我方]在的");
        shop.useSelector(cloud.hooks());
        AutoReplyManager &m = *shop.manager;
        const QString key = QStringLiteral("pinduoduo");
        m.setPlatformReplyMode(key, mode);
        if (mode == 0)
            m.setPlatformCategoryId(key, category);
        else
            m.setPlatformAiReplyCategoryId(key, category);
        m.enable();
        QSignalSpy statuses(&m, &AutoReplyManager::detectionStatus);
        QVERIFY(m.acquireSessionLock(key));
        m.setSending(true);
        if (userActive)
            shop.fake.fakeClock().noteInput(FakeClock::InputDevice::User);
        bool sent = false;
        shop.selector->selectAndSendAsync(key, shop.workbench.window, [&](const Script &) { sent = true; }, {}, {});
        QTRY_VERIFY(!shop.selector->hasPendingTask());
        QCoreApplication::processEvents();
        QVERIFY(!sent);
        QVERIFY(!m.isSending());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(m.isCheckScheduled());
        QCOMPARE(statuses.last().at(1).toString(), status);
    }

    void randomModeNeverSendsABookmark()
    {
        Shop shop(false);
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [](int) {
            Script heading;
            heading.id = 1;
            heading.itemType = 1;
            heading.plainContent = QStringLiteral("售后");
            Script reply;
            reply.id = 2;
            reply.plainContent = QStringLiteral("亲，在的");
            return QList<Script>{heading, reply};
        };
        shop.manager->setScriptSource(source);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(shop.manager->pickRandomScript(7).id, 2);
    }

    // ---------------------------------------------------------------- WeChat
    void weChatCandidates()
    {
        using Step = VisionReplyChain;
        const QList<Step::Candidate> found{
            candidate(QStringLiteral("文件传输助手"), QStringLiteral("1")),
            candidate(QStringLiteral(" 公众号·新闻"), QStringLiteral("3")),
            candidate(QStringLiteral("张三"), QStringLiteral("  ")),
            candidate(QStringLiteral("李四"), QStringLiteral("2"), {}, {}, true),
            candidate(QString(), QStringLiteral("2")),
            candidate(QStringLiteral("王五"), QStringLiteral("1"), QPointF(0.5, 0.25)),
            candidate(QStringLiteral("赵六"), QStringLiteral("9+"))};
        const QList<Step::Candidate> kept = Step::eligibleCandidates(QStringLiteral("wechat"), found);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).title, QStringLiteral("王五"));
        QCOMPARE(kept.at(1).title, QStringLiteral("赵六"));
    }

    // A large capture goes to the service scaled down: its pixel points are
    // scaled back to the window, and a point outside the conversation list
    // is not clicked.
    void weChatClicksScaledPointsInTheListOnly()
    {
        WeChatDesk d;
        d.captureSize = QSize(4096, 2048);  // sent as 2048 x 1024
        d.handler->listArea = QRect(60, 60, 280, 1900);
        d.firstScan = {candidate(QStringLiteral("李四"), QStringLiteral("2"), QPointF(), QPoint(200, 300)),
                       candidate(QStringLiteral("王五"), QStringLiteral("1"), QPointF(), QPoint(100, 400))};
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return !d.handler->clicks.isEmpty(); }));
        QCOMPARE(d.handler->clicks.first(), QPoint(200, 800));
        bool counted = false;
        for (const QList<QVariant> &args : status)
            counted = counted || args.at(1).toString() == QStringLiteral("检测到 1 条消息");
        QVERIFY(counted);
    }

    void weChatScanRepliesAndRestoresTheRow()
    {
        WeChatDesk d;
        FakePlatform &fake = d.fake;
        const desk::ChatClient &weixin = d.weixin;
        AutoReplyManager &m = *d.manager;
        FakeWeChatHandler *h = d.handler;
        VisionReplyChain *step = d.step;
        std::atomic<int> &scans = d.scans;
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        QSignalSpy replies(&m, &AutoReplyManager::autoReplySent);

        // The user typed 2 s ago: no scan, the anti-disturb status.
        m.enable();
        fake.fakeClock().noteInput(FakeClock::InputDevice::User);
        fake.advance(2000);
        step->visit();
        QCOMPARE(status.last().at(1).toString(), QStringLiteral("防打扰：用户活跃中（2/10 秒）"));
        QCOMPARE(scans.load(), 0);
        const auto sawStatus = [&](const QString &text) {
            for (const QList<QVariant> &args : status)
                if (args.at(1).toString() == text)
                    return true;
            return false;
        };
        // Idle long enough: scan, click the one eligible row, reply, restore the row.
        fake.advance(10000);
        QVERIFY(d.runUntil([&] { return replies.count() == 1; }));
        QVERIFY(sawStatus(QStringLiteral("检测到 1 条消息")));
        QCOMPARE(h->sent.size(), 1);
        QCOMPARE(h->sent.first(), qMakePair(QStringLiteral("亲，在的"), weixin.window));
        QCOMPARE(h->clicks.first(), QPoint(400, 150));
        // 500 ms later the same row again; 600 ms later a scan that finds
        // nothing clicks the highlighted row and ends the turn.
        QVERIFY(d.runUntil([&] { return h->highlightedClicks == 1; }, 3000));
        QCOMPARE(h->clicks.size(), 2);
        QCOMPARE(h->clicks.at(1), QPoint(400, 150));
        QVERIFY(sawStatus(QStringLiteral("未见新消息")));
        QCOMPARE(h->highlightedClicks, 1);
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(!m.isSending());
        // The cool-down holds the next visit back (ticks about every second).
        m.setCheckInterval(1000);
        m.scheduleNextCheck();
        status.clear();
        QVERIFY(fake.runUntil([&] { return sawStatus(QStringLiteral("冷却中，稍后检测…")); }, 3000));
        QCOMPARE(scans.load(), 2);
    }

    // The vision read takes its time; the user comes back meanwhile. Its
    // result clicks nothing and the turn ends.
    void weChatUserBackDuringTheVisionRead()
    {
        WeChatDesk d;
        AutoReplyManager &m = *d.manager;
        QSemaphore gate;
        d.gate = &gate;
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        m.enable();
        QVERIFY(d.fake.runUntil([&] { return !d.step->findChildren<QFutureWatcherBase *>().isEmpty(); }, 10000));
        d.fake.userClick(QPoint(1500, 950));
        const qint64 back = d.fake.now();
        d.fake.advance(2000);
        gate.release();
        QVERIFY(d.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }));
        d.gate = nullptr;
        QCOMPARE(d.scans.load(), 1);
        QVERIFY(d.handler->clicks.isEmpty());
        QCOMPARE(d.handler->highlightedClicks, 0);
        QVERIFY(d.handler->sent.isEmpty());
        QVERIFY(d.fake.journalSlice(kInputOps, back + 1).isEmpty());
        QVERIFY(!m.isSending());
        QVERIFY(status.last().at(1).toString().startsWith(QStringLiteral("防打扰：用户活跃中（")));
    }

    void weChatStopAfterTheClickSendsNothing()
    {
        WeChatDesk d;
        AutoReplyManager &m = *d.manager;
        m.enable();
        QVERIFY(d.runUntil([&] { return d.handler->clicks.size() == 1; }));
        QVERIFY(m.isSending());  // the second before the reply
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        const qint64 stoppedAt = d.fake.now();
        m.disable();
        d.fake.advance(10000);
        QVERIFY(d.handler->sent.isEmpty());
        QCOMPARE(d.handler->clicks.size(), 1);
        QVERIFY(d.fake.journalSlice(kInputOps, stoppedAt + 1).isEmpty());
        QVERIFY(!m.isSending());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        for (const QList<QVariant> &args : status)
            QVERIFY(args.at(1).toString().isEmpty());  // only the stop's own clear
    }

    // The AI service refuses the session (HTTP 401) when it reads WeChat's
    // list: auto-reply ends at once, the refusal takes the program's way to
    // the sign-in (ApiManager's expiry), and nothing is captured, clicked or
    // uploaded again.
    void weChatRefusedSessionEndsAutoReply()
    {
        tivra::test::DevServerProcess &server = m_server;
        if (!server.isRunning())
            QVERIFY(aitest::startSignedIn(server, QStringLiteral("replier")));
        aitest::resetServer(server);
        const QString path = QStringLiteral("/api/v1/ai/vision/detect-unread-sessions");
        QVERIFY(server.injectFault(
            path, QStringLiteral("status"),
            QJsonObject{{"status", 401}, {"count", -1}, {"body", QJsonObject{{"code", 401}, {"msg", "token expired"}}}}));
        WeChatDesk d(true);
        AutoReplyManager &m = *d.manager;
        QSignalSpy expired(ApiManager::instance(), &ApiManager::authenticationExpired);
        QSignalSpy errors(&m, &AutoReplyManager::errorOccurred);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("云端拒绝了登录会话")));
        m.enable();
        QVERIFY(d.runUntil([&] { return !m.isEnabled(); }));
        QTRY_COMPARE(expired.count(), 1);
        d.fake.advance(60000);
        server.clearFaults();
        QVERIFY(!m.isMonitoring());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(1).toString(), QString::fromUtf8(VisionExtractClient::kSessionExpiredText));
        QCOMPARE(d.captures.load(), 1);
        QCOMPARE(aitest::requestsTo(server, path).size(), 1);
        QVERIFY(d.handler->clicks.isEmpty());
        QCOMPARE(d.handler->highlightedClicks, 0);
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QCOMPARE(expired.count(), 1);
    }

    void weChatFlashScanIsThrottledAfterTheReply()
    {
        // A flash makes WeChat due 50 ms later and its scan passes the
        // throttle; the follow-up scan after the reply finds the last scan
        // under 30 s old and gives the lock back without scanning.
        WeChatDesk d;
        AutoReplyManager &m = *d.manager;
        QSignalSpy status(&m, &AutoReplyManager::detectionStatus);
        QSignalSpy replies(&m, &AutoReplyManager::autoReplySent);
        m.enable();
        m.triggerWeChatImmediateCheck();
        QVERIFY(d.runUntil([&] { return d.scans.load() == 1; }, 1000));
        QVERIFY(d.runUntil([&] { return replies.count() == 1; }));
        QVERIFY(d.runUntil([&] {
            return !status.isEmpty() && status.last().at(1).toString() == QStringLiteral("Shell Hook 降频中…");
        }, 2000));
        QCOMPARE(d.scans.load(), 1);
        QCOMPARE(d.handler->clicks.size(), 2);  // the row, and the row again
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(m.isCheckScheduled());
    }

    // ----------------------------------------------------------- status line
    void statusLineIdleWording_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("seconds");
        const QString pdd = AutoReplyManager::platformDisplayName(QStringLiteral("pinduoduo"));
        const QString qn = AutoReplyManager::platformDisplayName(QStringLiteral("qianniu"));
        const QStringList one{QStringLiteral("pinduoduo")};
        const QStringList two{QStringLiteral("pinduoduo"), QStringLiteral("qianniu")};
        const QString random = pdd + QStringLiteral(" · 随机回复运行中");
        QTest::newRow("500 ms") << 500 << one << QList<int>{0} << random << 1;
        QTest::newRow("1499 ms") << 1499 << one << QList<int>{0} << random << 1;
        QTest::newRow("1500 ms") << 1500 << one << QList<int>{0} << random << 2;
        QTest::newRow("2499 ms") << 2499 << one << QList<int>{0} << random << 2;
        QTest::newRow("2500 ms, AI mode") << 2500 << one << QList<int>{1} << pdd + QStringLiteral(" · AI回复运行中") << 3;
        QTest::newRow("two clients, one mode")
            << 5000 << two << QList<int>{0, 0} << pdd + QStringLiteral("、") + qn + QStringLiteral(" · 随机回复运行中") << 5;
        QTest::newRow("two clients, two modes") << 5000 << two << QList<int>{0, 1}
                                                << random + QStringLiteral("；") + qn + QStringLiteral(" · AI回复运行中")
                                                << 5;
    }
    void statusLineIdleWording()
    {
        QFETCH(int, interval);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, modes);
        QFETCH(QString, summary);
        QFETCH(int, seconds);
        Shop shop(false);
        AutoReplyManager &m = *shop.manager;
        m.setPlatformEnabled(QStringLiteral("pinduoduo"), false);
        QLabel label;
        AutoReplyStatusLine line(&label);
        line.setManager(&m);
        m.enable();
        QVERIFY(label.isHidden());  // running without a client: the label is left alone
        m.setCheckInterval(interval);
        for (int i = 0; i < keys.size(); ++i) {
            m.setPlatformReplyMode(keys.at(i), modes.at(i));
            m.setPlatformEnabled(keys.at(i), true);
        }
        QCOMPARE(label.text(), summary + QStringLiteral("，约每 %1 秒检测一次新消息").arg(seconds));
        QVERIFY(!label.isHidden());
    }

    void statusLineReportsAndHolds()
    {
        Shop shop(false);
        AutoReplyManager &m = *shop.manager;
        const QString wechat = QStringLiteral("wechat");
        const QString pdd = QStringLiteral("pinduoduo");
        const QString weixin = QStringLiteral("[%1] ").arg(AutoReplyManager::platformDisplayName(wechat));
        const QString pddName = QStringLiteral("[%1] ").arg(AutoReplyManager::platformDisplayName(pdd));
        // An error reads its reason first, the client after it.
        const auto error = [](const QString &key, const QString &reason) {
            return QStringLiteral("%1 [%2]").arg(reason, AutoReplyManager::platformDisplayName(key));
        };
        m.setPlatformReplyMode(wechat, 1);
        m.setPlatformReplyMode(QStringLiteral("qq"), 0);
        // WeChat without a step of its own: the loop itself reports nothing.
        m.setPlatformEnabled(pdd, false);
        m.setPlatformEnabled(wechat, true);
        QLabel label;
        AutoReplyStatusLine line(&label);
        line.setManager(&m);
        m.enable();
        const QString idle = line.idleText();
        QCOMPARE(label.text(), idle);
        const auto red = [&] { return label.styleSheet().contains(QStringLiteral("#E53935")); };

        // The AI reply of a counted client counts seconds; a repeated report
        // keeps the count.
        emit m.detectionStatus(wechat, QStringLiteral("正在自动回复…"));
        QCOMPARE(label.text(), weixin + QStringLiteral("AI正在思考 0s"));
        shop.fake.advance(1000);
        QCOMPARE(label.text(), weixin + QStringLiteral("AI正在思考 1s"));
        shop.fake.advance(2400);
        emit m.detectionStatus(wechat, QStringLiteral("正在自动回复…"));
        QCOMPARE(label.text(), weixin + QStringLiteral("AI正在思考 3s"));
        // Its outcome: prefixed with AI, blue, 3 s, then the idle line.
        emit m.detectionStatus(wechat, QStringLiteral("回复成功"));
        QCOMPARE(label.text(), weixin + QStringLiteral("AI：回复成功"));
        QVERIFY(!red());
        shop.fake.advance(2000);
        QCOMPARE(label.text(), weixin + QStringLiteral("AI：回复成功"));  // the count stopped
        shop.fake.advance(1000);
        QCOMPARE(label.text(), idle);
        // Other clients: no prefix; errors red for 5 s.
        emit m.detectionStatus(pdd, QStringLiteral("回复成功"));
        QCOMPARE(label.text(), pddName + QStringLiteral("回复成功"));
        emit m.detectionStatus(pdd, QStringLiteral("发送失败"));
        QVERIFY(red());
        shop.fake.advance(3000);  // the earlier 3 s hold clears the later error
        QCOMPARE(label.text(), idle);
        shop.fake.advance(2000);  // the error's own hold passes too
        emit m.detectionStatus(pdd, QStringLiteral("发送失败"));
        shop.fake.advance(4900);
        QCOMPARE(label.text(), error(pdd, QStringLiteral("发送失败")));
        shop.fake.advance(100);
        QCOMPARE(label.text(), idle);
        QVERIFY(!red());
        // "all": the status alone; a report without a hold stays until an
        // empty report brings back the idle line.
        emit m.detectionStatus(QStringLiteral("all"), QStringLiteral("正在自动回复…"));
        QCOMPARE(label.text(), QStringLiteral("正在自动回复…"));
        shop.fake.advance(10000);
        QCOMPARE(label.text(), QStringLiteral("正在自动回复…"));
        emit m.detectionStatus(pdd, QString());
        QCOMPARE(label.text(), idle);

        // Errors: one per client within 5 s; the timed-out read in blue
        // without a clear; a hidden window always shows.
        emit m.errorOccurred(QStringLiteral("qq"), QStringLiteral("绑定失败"));
        QCOMPARE(label.text(), error(QStringLiteral("qq"), QStringLiteral("绑定失败")));
        shop.fake.advance(1000);
        emit m.errorOccurred(wechat, QStringLiteral("Operation timed out"));
        QCOMPARE(label.text(), weixin + QStringLiteral("AI 识别超时，请稍后重试"));
        QVERIFY(!red());
        shop.fake.advance(1000);
        emit m.errorOccurred(QStringLiteral("qq"), QStringLiteral("绑定失败 2"));
        QCOMPARE(label.text(), weixin + QStringLiteral("AI 识别超时，请稍后重试"));
        emit m.errorOccurred(wechat, QStringLiteral("自动回复需要微信窗口可见"));
        QCOMPARE(label.text(), error(wechat, QStringLiteral("AI：窗口不可见")));
        QVERIFY(red());
        shop.fake.advance(6000);
        emit m.errorOccurred(QStringLiteral("qq"), QStringLiteral("视觉识别失败"));
        QVERIFY(label.text().startsWith(QStringLiteral("AI 识别失败，请稍后重试")));
        // Stopped: the line goes away and stays away.
        m.disable();
        QVERIFY(label.isHidden());
        QVERIFY(label.text().isEmpty());
        shop.fake.advance(10000);
        QVERIFY(label.isHidden());
    }

    // Another program holds the keyboard: the popup is not clicked, nothing
    // at all is injected, and the status line says why, in the interface's
    // language; once the keyboard is free the popup is answered.
    void keyboardHeldElsewhereIsToldAndNothingClicked_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("zh_CN") << QString() << QStringLiteral("键盘被占用，回复失败");
        QTest::newRow("en_US") << QStringLiteral("en_US")
                               << QStringLiteral("Keyboard busy: failed");
        QTest::newRow("ja_JP") << QStringLiteral("ja_JP")
                               << QStringLiteral("キーボード使用中で失敗");
    }

    void keyboardHeldElsewhereIsToldAndNothingClicked()
    {
        QFETCH(QString, language);
        QFETCH(QString, reason);
        QTranslator translator;  // removes itself when it goes
        if (!language.isEmpty()) {
            QVERIFY(translator.load(QStringLiteral(":/i18n/tivra_%1.qm").arg(language)));
            QCoreApplication::installTranslator(&translator);
        }
        Shop shop;
        shop.fake.holdKeyboardElsewhere(true);
        QLabel label;
        AutoReplyStatusLine line(&label);
        line.setManager(shop.manager.get());
        const qint64 start = shop.fake.now();
        shop.manager->enable();
        const QString shown =
            QStringLiteral("%1 [%2]").arg(reason, AutoReplyManager::platformDisplayName(QStringLiteral("pinduoduo")));
        QVERIFY(shop.runUntil([&] { return label.text() == shown; }, 20000));
        QVERIFY(label.styleSheet().contains(QStringLiteral("#E53935")));
        shop.fake.advance(20000);
        QCOMPARE(shop.handler->clicks, 0);
        QVERIFY(shop.fake.journalSlice(kInputOps, start).isEmpty());

        shop.fake.holdKeyboardElsewhere(false);
        QVERIFY(shop.runUntil([&] { return shop.handler->sent.size() == 1; }));
        QCOMPARE(shop.handler->clicks, 1);
    }

    // Another program takes the keyboard after the turn last looked, while
    // the workbench's sender is between its paste and its Enter: the sender
    // refuses the Enter, and the status line says why the reply failed.
    void keyboardTakenMidSendIsTold()
    {
        Shop shop;
        AutoReplyManager &m = *shop.manager;
        shop.useWorkbenchSender();
        QLabel label;
        AutoReplyStatusLine line(&label);
        line.setManager(&m);
        m.enable();
        QVERIFY(shop.runUntil([&] { return shop.pastes() == 1; }));
        shop.fake.holdKeyboardElsewhere(true);
        QVERIFY(shop.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }, 20000));
        QVERIFY(shop.workbench.chat->messages().isEmpty());  // the Enter was refused
        const QString shown = QStringLiteral("%1 [%2]").arg(
            QStringLiteral("键盘被占用，回复失败"), AutoReplyManager::platformDisplayName(QStringLiteral("pinduoduo")));
        QCOMPARE(label.text(), shown);
    }

    // ----------------------------------------------------------------- flash
    void flashBridge()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient weixin = desk::addClient(fake, desk::Client::Weixin);
        const desk::ChatClient qq = desk::addClient(fake, desk::Client::QQ);
        ShellHookFlashBridge bridge;
        QSignalSpy flashed(&bridge, &ShellHookFlashBridge::flashDetected);
        QVERIFY(bridge.start());
        QVERIFY(bridge.start());
        fake.flash(weixin.window);
        fake.advance(1000);
        fake.flash(weixin.window);
        QCOMPARE(flashed.count(), 1);
        fake.advance(2000);
        fake.flash(weixin.window);
        QCOMPARE(flashed.count(), 2);
        fake.flash(qq.window);  // another program
        QCOMPARE(flashed.count(), 2);
        // After a restart the first flash counts at once.
        bridge.stop();
        QVERIFY(bridge.start());
        fake.flash(weixin.window);
        QCOMPARE(flashed.count(), 3);
        bridge.setDebounceMs(-5);
        QCOMPARE(bridge.debounceMs(), 0);
        fake.flash(weixin.window);
        QCOMPARE(flashed.count(), 4);
    }
};

TIVRA_TEST_MAIN(TestAutoReply)
#include "tst_autoreply.moc"
