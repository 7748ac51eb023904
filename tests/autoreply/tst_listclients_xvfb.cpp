// The list clients of auto-reply (DingTalk, WeCom, WeChat, the 1688
// workbench). On the fake desktop: the point maths of the handlers (moved
// windows, DPI 1.5, points scaled from the image the service saw), the
// green-row detector, the candidate filters and the whole cycle with a
// scripted vision service, including a wrong conversation opening, a stop
// mid-cycle and a slow or failing service. On a real X server: desk probes
// drawing a conversation list get their unread row opened and the reply.

#include "ai/AiTestSupport.h"
#include "support/DeskProbe.h"
#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AgisoAutoReplyHandler.h"
#include "autoreply/Alibaba1688AutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/AutoReplyMatcher.h"
#include "autoreply/AutoReplySelector.h"
#include "autoreply/ListClientHandler.h"
#include "autoreply/QQAutoReplyHandler.h"
#include "autoreply/QQCapabilityCache.h"
#include "autoreply/VisionReplyChain.h"
#include "core/AppSettings.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/LeftoverBook.h"
#include "sending/SendLeftover.h"
#include "sending/WindowManager.h"
#include "sending/senders/ScriptSender.h"

#include <sys/stat.h>

#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <condition_variable>
#include <utility>
#include <mutex>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
using tivra::test::DeskProbe;
using Candidate = VisionExtractClient::UnreadSessionCandidate;
using FirstRow = ListClientProfile::FirstRow;

Q_DECLARE_METATYPE(FirstRow)

namespace {

void resetIni()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).clear();
}

Candidate candidate(const QString &title, QPointF norm, QPoint pixel = QPoint(-1, -1), bool system = false)
{
    Candidate c;
    c.title = title;
    c.unreadCountText = QStringLiteral("1");
    c.clickPointNorm = norm;
    c.clickPoint = pixel;
    c.isSystemSession = system;
    return c;
}

// A value the test sets on the GUI thread while the cycle's vision hooks read
// it on the thread pool (or the other way round): every access under a lock.
template <class T>
class Shared
{
public:
    void set(T value)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_value = std::move(value);
    }
    T get() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};

VisionExtractClient::ChatContextResult chatTitled(const QString &title)
{
    VisionExtractClient::ChatContextResult r;
    r.chatTitle = title;
    return r;
}

// A sender that records where a reply went and completes after 100 ms of
// the platform clock (unless abandoned first).
class RecordingSender : public QObject, public ScriptSender
{
public:
    bool sendScript(const Script &script, WindowId target) override
    {
        sent << qMakePair(script.plainContent, target);
        // The conversation the turn names for this send (none: not a turn's).
        conversations << LeftoverBook::current().turnConversation(LeftoverBook::rootOf(target)).value_or(QStringLiteral("(no turn)"));
        const quint64 generation = ++m_generation;
        current().clock().singleShot(100, this, [this, generation] {
            if (generation == m_generation && m_done)
                m_done(true);
        });
        return true;
    }
    void setForceAutoSend(bool on) override { forced = on; }
    bool isRunning() const override { return false; }
    void abandon() override { ++m_generation; }
    void onCompleted(QObject *, std::function<void(bool)> done) override { m_done = std::move(done); }

    QList<QPair<QString, WindowId>> sent;
    QStringList conversations;
    bool forced = false;

private:
    std::function<void(bool)> m_done;
    quint64 m_generation = 0;
};

// The Agiso assistant's handler with a scan and a chat read the test sets
// (the real ones read nothing).
class ScannedAgisoHandler : public AgisoAutoReplyHandler
{
public:
    explicit ScannedAgisoHandler(ScriptSender *sender)
        : AgisoAutoReplyHandler(nullptr, nullptr, sender)
    {
    }
    QList<AgisoPendingSession> scanPendingSessions(WindowId window, bool *ok) override
    {
        if (!scanned)
            return AgisoAutoReplyHandler::scanPendingSessions(window, ok);
        *ok = true;
        return sessions;
    }
    AssistChatMessage readChatContext(WindowId) override { return chat; }

    bool scanned = false;
    QList<AgisoPendingSession> sessions;
    AssistChatMessage chat;
};

// Reply selection reduced to "send this one script".
class OneScriptPath : public AutoReplyReplyPath
{
public:
    void selectAndSendAsync(const QString &, WindowId window, SendFunction send, const QStringList &,
                            const QString &) override
    {
        handedOver << window;
        Script s;
        s.id = 1;
        s.plainContent = text;
        send(s);
    }
    QString text = QStringLiteral("亲，在的");
    bool continueScriptQueue(const QString &, bool) override { return false; }
    void clear() override {}

    QList<WindowId> handedOver;
};

// One list client on the fake desktop, idle for a minute, with its handler
// (recording sender), a cycle whose vision answers come from the test, and
// random replies of category 7.
struct ListDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    QString key;
    WindowId main = 0;
    FakeChatInput *input = nullptr;  // the main window's chat input (WeChat)
    // The client's own sender types the replies (realSender) into chat.
    std::unique_ptr<ClipboardManager> clipboardManager;
    std::unique_ptr<WindowManager> windowManager;
    WindowId list = 0;     // DingTalk's conversation-list child
    WindowId content = 0;  // DingTalk's chat pane
    std::unique_ptr<AutoReplyManager> manager;
    VisionListHandler *handler = nullptr;
    RecordingSender *sender = nullptr;
    OneScriptPath *path = nullptr;
    VisionReplyChain *cycle = nullptr;
    Shared<QList<Candidate>> answer;
    Shared<VisionExtractClient::ChatContextResult> chat;
    std::atomic<int> scans{0};
    std::atomic<int> reads{0};

    // scripted: the vision answers come from answer and chat; otherwise from
    // the real client (the stand-in server).
    explicit ListDesk(const QString &platform, const WinRect &rect = {100, 100, 1300, 900},
                      VisionReplyChain::Hooks hooks = VisionReplyChain::Hooks(), bool scripted = true,
                      bool realSender = false)
        : key(platform)
    {
        resetIni();
        if (key == QLatin1String("dingtalk")) {
            main = desk::addClient(fake, desk::Client::DingTalk, rect).window;
            list = fake.window().parent(main).cls(QStringLiteral("Chrome_RenderWidgetHostHWND"))
                       .title(QStringLiteral("ConvTabListView"))
                       .rect({rect.left + 60, rect.top + 60, rect.left + 340, rect.bottom}).add();
            content = fake.window().parent(main).cls(QStringLiteral("Chrome_RenderWidgetHostHWND"))
                          .title(QStringLiteral("DTIMContentModule"))
                          .rect({rect.left + 340, rect.top + 60, rect.right, rect.bottom}).add();
        } else if (key == QLatin1String("wecom")) {
            main = desk::addClient(fake, desk::Client::WeCom, rect).window;
        } else if (key == QLatin1String("wechat")) {
            const desk::ChatClient client = desk::addClient(fake, desk::Client::Weixin, rect);
            main = client.window;
            input = client.chat;
        } else if (key == QLatin1String("agiso_pdd")) {
            main = fake.window().cls(QStringLiteral("WindowsForms10.Window.8.app.0.141b42a_r6_ad1"))
                       .title(QStringLiteral("拼多多自动发货助手"))
                       .process(QStringLiteral("C:/Agiso/AgisoPdd.exe"), 4700).rect(rect).add();
        } else {
            main = fake.window().cls(QStringLiteral("Qt5QWindowIcon")).title(QStringLiteral("接待中心"))
                       .process(QStringLiteral("C:/Program Files/AliWorkbench1688/AliIM1688.exe"), 4688)
                       .rect(rect).add();
        }
        fake.window().cls(QStringLiteral("Notepad")).title(QStringLiteral("记事本"))
            .process(QStringLiteral("C:/Windows/notepad.exe"), 77).rect({1400, 0, 1900, 400}).add();
        fake.advance(60000);

        if (realSender) {
            clipboardManager = std::make_unique<ClipboardManager>();
            windowManager = std::make_unique<WindowManager>();
        }
        manager = std::make_unique<AutoReplyManager>(clipboardManager.get(), windowManager.get(), nullptr, nullptr);
        sender = realSender ? nullptr : new RecordingSender;
        if (realSender)
            handler = new ListClientHandler(key == QLatin1String("wecom") ? autoreply::weComProfile() : autoreply::weChatProfile(),
                                            clipboardManager.get(), windowManager.get());
        else if (key == QLatin1String("alibaba1688"))
            handler = new Alibaba1688AutoReplyHandler(nullptr, nullptr, sender);
        else if (key == QLatin1String("agiso_pdd"))
            handler = new ScannedAgisoHandler(sender);
        else
            handler = new ListClientHandler(key == QLatin1String("dingtalk") ? autoreply::dingTalkProfile()
                                            : key == QLatin1String("wechat") ? autoreply::weChatProfile()
                                                                              : autoreply::weComProfile(),
                                            nullptr, nullptr, sender);
        manager->setHandler(key, handler);
        auto owned = std::make_unique<OneScriptPath>();
        path = owned.get();
        manager->setReplyPath(std::move(owned));
        manager->setAddRandomEmoji(false);
        manager->setIdleTimeSeconds(15);
        manager->setPlatformReplyMode(key, 0);
        manager->setPlatformCategoryId(key, 7);
        manager->setPlatformEnabled(key, true);
        if (!hooks.capture) {
            hooks.capture = [this](WindowId w) {
                const std::optional<WinRect> r = current().windows().windowRect(w);
                return r ? QImage(r->width(), r->height(), QImage::Format_RGB32) : QImage();
            };
        }
        if (scripted && !hooks.detect) {
            hooks.detect = [this](const QImage &, const QString &, const QStringList &, const VisionReplyChain::CancelToken *,
                                  qint64) {
                ++scans;
                return answer.get();
            };
        }
        if (scripted && !hooks.readChat) {
            hooks.readChat = [this](const QImage &, const QString &, const VisionReplyChain::CancelToken *, qint64) {
                ++reads;
                return chat.get();
            };
        }
        cycle = new VisionReplyChain(*manager, key, hooks);
    }

    bool runUntil(const std::function<bool()> &cond, qint64 limitMs = 30000)
    {
        const qint64 end = fake.now() + limitMs;
        const auto working = [&] { return cycle->hasPendingRequest() || manager->hasPendingReplyTask(); };
        while (!cond()) {
            if (working()) {
                if (!QTest::qWaitFor([&] { return !working(); }, 10000))
                    return false;
                continue;
            }
            if (fake.now() >= end)
                return false;
            fake.advance(10);
        }
        return true;
    }

    QList<QPoint> cursorMoves(qint64 fromMs = 0) const
    {
        QList<QPoint> points;
        for (const JournalEntry &e : fake.journalSlice({QStringLiteral("SetCursorPos")}, fromMs)) {
            const QStringList xy = e.args.split(QLatin1Char(','));
            points << QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        }
        return points;
    }
};

// QQ on the fake desktop (QQ.exe is a real file of a temporary folder, so
// the capability cache sees its modification time), idle for a minute,
// with a recording sender, a capability file in the folder and a cycle whose
// vision answers come from the test.
struct QQDesk
{
    QTemporaryDir dir;
    FakePlatform fake;
    ScopedPlatform use{fake};
    QString exe;
    WindowId main = 0;
    std::unique_ptr<AutoReplyManager> manager;
    QQAutoReplyHandler *handler = nullptr;
    RecordingSender *sender = nullptr;
    OneScriptPath *path = nullptr;
    VisionReplyChain *cycle = nullptr;
    Shared<QList<Candidate>> answer;
    Shared<QList<VisionExtractClient::ChatContextResult>> reads;  // one per read, the last one repeats
    Shared<QStringList> sentExclusions;
    std::atomic<int> readCount{0};
    QStringList handedMessages;

    QQDesk()
    {
        resetIni();
        exe = dir.filePath(QStringLiteral("QQ.exe"));
        QFile f(exe);
        f.open(QIODevice::WriteOnly);
        f.write("qq");
        f.close();
        main = fake.window().cls(QStringLiteral("Chrome_WidgetWin_1")).title(QStringLiteral("QQ"))
                   .process(exe, 5100).rect({100, 100, 1100, 800}).add();
        fake.advance(60000);
        manager = std::make_unique<AutoReplyManager>(nullptr, nullptr, nullptr, nullptr);
        sender = new RecordingSender;
        handler = new QQAutoReplyHandler(nullptr, nullptr, sender, cacheFile());
        manager->setHandler(QStringLiteral("qq"), handler);
        auto owned = std::make_unique<OneScriptPath>();
        path = owned.get();
        manager->setReplyPath(std::move(owned));
        manager->setAddRandomEmoji(false);
        manager->setPlatformReplyMode(QStringLiteral("qq"), 0);
        manager->setPlatformCategoryId(QStringLiteral("qq"), 7);
        manager->setPlatformEnabled(QStringLiteral("qq"), true);
        VisionReplyChain::Hooks hooks;
        hooks.capture = [](WindowId w) {
            const std::optional<WinRect> r = current().windows().windowRect(w);
            return r ? QImage(r->width(), r->height(), QImage::Format_RGB32) : QImage();
        };
        hooks.detect = [this](const QImage &, const QString &, const QStringList &exclusions,
                              const VisionReplyChain::CancelToken *, qint64) {
            sentExclusions.set(exclusions);
            return answer.get();
        };
        hooks.readChat = [this](const QImage &, const QString &, const VisionReplyChain::CancelToken *, qint64) {
            const int n = readCount++;
            const QList<VisionExtractClient::ChatContextResult> all = reads.get();
            return all.isEmpty() ? VisionExtractClient::ChatContextResult() : all.value(qMin(n, int(all.size()) - 1));
        };
        cycle = new VisionReplyChain(*manager, QStringLiteral("qq"), hooks);
    }

    QString cacheFile() const { return dir.filePath(QStringLiteral("compat/qq_uia_capabilities.json")); }

    bool runUntil(const std::function<bool()> &cond, qint64 limitMs = 30000)
    {
        const qint64 end = fake.now() + limitMs;
        while (!cond()) {
            if (cycle->hasPendingRequest()) {
                if (!QTest::qWaitFor([&] { return !cycle->hasPendingRequest(); }, 10000))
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

// Any client of the chain on the fake desktop (QQ on its own desk), with
// one unread row the service points at; its main window minimised, or
// behind a notepad in front.
struct ClientDesk
{
    std::unique_ptr<ListDesk> list;
    std::unique_ptr<QQDesk> qq;

    ClientDesk(const QString &key, bool minimised)
    {
        if (key == QLatin1String("qq")) {
            qq = std::make_unique<QQDesk>();
            qq->answer.set({candidate(QStringLiteral("李四"), QPointF(0.2, 0.4))});
        } else {
            list = std::make_unique<ListDesk>(key, WinRect{300, 200, 1300, 900});
            list->answer.set({candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))});
        }
        if (minimised)
            fake().minimizeWindow(main(), true);
        else
            fake().setForeground(fake().window().cls(QStringLiteral("Notepad")).pid(79).rect({0, 0, 200, 200}).add());
    }
    FakePlatform &fake() { return qq ? qq->fake : list->fake; }
    AutoReplyManager &manager() { return qq ? *qq->manager : *list->manager; }
    WindowId main() const { return qq ? qq->main : list->main; }
    RecordingSender &sender() { return qq ? *qq->sender : *list->sender; }
    VisionReplyChain &chain() { return qq ? *qq->cycle : *list->cycle; }
    bool runUntil(const std::function<bool()> &cond) { return qq ? qq->runUntil(cond) : list->runUntil(cond); }
    void nothingNewAnyMore()
    {
        if (qq)
            qq->answer.set({});
        else
            list->answer.set({});
    }
};

// WeChat with two conversations in its one window, A and B, answered by the
// real list handler and sender: a click into the list opens the
// conversation of the row under it, and each turn is one reminder of a row.
struct TwoChats
{
    ListDesk d{QStringLiteral("wechat"), {100, 100, 1300, 900}, VisionReplyChain::Hooks(), true, true};
    const Candidate rowA = candidate(QStringLiteral("A"), QPointF(0.15, 0.3));
    const Candidate rowB = candidate(QStringLiteral("B"), QPointF(0.15, 0.5));
    std::unique_ptr<QSignalSpy> ended;
    bool enabled = false;

    explicit TwoChats(const QString &reply)
    {
        AppSettings::instance().autoSendOverrideValue = true;
        AppSettings::instance().autoSendOverrideActive = true;
        d.path->text = reply;
        d.fake.onOperation(QStringLiteral("SetCursorPos"), [this](const JournalEntry &e) {
            const QStringList xy = e.args.split(QLatin1Char(','));
            const int x = xy.value(0).toInt(), y = xy.value(1).toInt();
            if (x >= 100 + 300)
                return;  // the chat pane: its input
            d.input->setConversation(qAbs(y - 340) < 30 ? QStringLiteral("A")
                                    : qAbs(y - 500) < 30 ? QStringLiteral("B")
                                                         : QStringLiteral("first"));
        });
        ended = std::make_unique<QSignalSpy>(d.manager.get(), &AutoReplyManager::autoReplySent);
    }
    ~TwoChats()
    {
        d.fake.onOperation(QString(), {});
        AppSettings::instance().autoSendOverrideActive = false;
    }
    QStringList sentTo(const QString &conversation) const
    {
        QStringList out;
        for (const ChatMessage &m : d.input->messages()) {
            if (m.conversation == conversation)
                out << m.describe();
        }
        return out;
    }
    // The user opens conversation (a click on its row) and writes into its
    // input, then goes away.
    void userWrites(const QString &conversation, const QString &text)
    {
        d.fake.userClick(QPoint(280, conversation == QLatin1String("A") ? 340 : 500));
        d.input->setConversation(conversation);
        d.fake.advance(100);
        for (const QChar c : text) {
            const quint32 vk = c == QLatin1Char(' ') ? 0x20 : quint32(c.toUpper().unicode());
            d.fake.typeKey(vk, true);
            d.fake.typeKey(vk, false);
        }
        d.fake.advance(60000);
    }
    bool idle() const { return d.manager->sessionLockPlatform().isEmpty() && !d.manager->isSending(); }
    // One turn into row: until its send ended, then nothing new.
    bool turn(const Candidate &row)
    {
        const qsizetype before = ended->size();
        d.answer.set({row});
        if (!std::exchange(enabled, true))
            d.manager->enable();
        const bool ran = d.runUntil([&] { return ended->size() > before; }, 60000);
        d.answer.set({});
        return ran && d.runUntil([this] { return idle(); });
    }
    // A's turn stops after its paste (the keyboard taken): its reply stays
    // in A's input.
    bool turnIntoAStopsAfterItsPaste()
    {
        d.answer.set({rowA});
        if (!std::exchange(enabled, true))
            d.manager->enable();
        const bool pasted = d.runUntil([&] { return !d.input->draft(QStringLiteral("A")).isEmpty(); });
        d.fake.holdKeyboardElsewhere(true);
        const bool over = d.runUntil([this] { return idle(); });
        d.answer.set({});
        d.fake.holdKeyboardElsewhere(false);
        return pasted && over && sentTo(QStringLiteral("A")).isEmpty();
    }
};

VisionExtractClient::ChatContextResult chatRead(const QString &title, const QList<QPair<QString, QString>> &messages)
{
    VisionExtractClient::ChatContextResult r;
    r.chatTitle = title;
    for (const auto &m : messages)
        r.messages.append({m.first, m.second});
    r.fullContext = QStringLiteral("context");
    return r;
}

// Runs one step of a handler (chained by timers) on the fake clock until it
// reports; its outcome.
bool outcomeOf(FakePlatform &fake, const std::function<void(autoreply::ClickDone)> &step)
{
    std::optional<bool> outcome;
    step([&](bool ok) { outcome = ok; });
    fake.runUntil([&] { return outcome.has_value(); }, 10000);
    return outcome.value_or(false);
}

QJsonObject readJson(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QImage listImage(const QSize &size, int greenTop, int greenHeight, double scale, QColor green = QColor(7, 193, 96))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (greenHeight > 0) {
        QPainter p(&image);
        p.fillRect(QRect(qRound(75 * scale), greenTop, qRound(205 * scale), greenHeight), green);
    }
    return image;
}

} // namespace

class TestListClients : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    bool m_serverUp = false;

    bool serverUp()
    {
        if (!m_serverUp)
            m_serverUp = aitest::startSignedIn(m_server, QStringLiteral("listclients"));
        return m_serverUp;
    }

private slots:
    void init()
    {
        VisionExtractClient::setTimeScale(1.0);
        if (m_serverUp)
            aitest::resetServer(m_server);
    }

    // ---------------------------------------------------------- point maths

    // Where a candidate is clicked in capture coordinates: the normalised
    // point on the capture, else the pixel point scaled from the image the
    // service saw (a capture wider than 2048 px was sent halved); a point
    // that is neither is dropped.
    void candidatePoint_data()
    {
        QTest::addColumn<QPointF>("norm");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<QPoint>("expected");  // (-9, -9): dropped
        QTest::newRow("normalised") << QPointF(0.5, 0.25) << QPoint(-1, -1) << QSize(800, 600) << QPoint(400, 150);
        QTest::newRow("normalised corner") << QPointF(1.0, 1.0) << QPoint(-1, -1) << QSize(800, 600) << QPoint(799, 599);
        QTest::newRow("normalised x 0 takes the pixel point")
            << QPointF(0.0, 0.5) << QPoint(120, 300) << QSize(800, 600) << QPoint(120, 300);
        QTest::newRow("pixel on a halved capture")
            << QPointF() << QPoint(100, 400) << QSize(4096, 2160) << QPoint(200, 800);
        QTest::newRow("pixel beyond the sent image") << QPointF() << QPoint(2100, 10) << QSize(4096, 2160) << QPoint(-9, -9);
        QTest::newRow("no point at all") << QPointF() << QPoint(-1, -1) << QSize(800, 600) << QPoint(-9, -9);
        QTest::newRow("normalised beyond 1") << QPointF(1.4, 0.5) << QPoint(-1, -1) << QSize(800, 600) << QPoint(-9, -9);
    }

    void candidatePoint()
    {
        QFETCH(QPointF, norm);
        QFETCH(QPoint, pixel);
        QFETCH(QSize, captured);
        QFETCH(QPoint, expected);
        const std::optional<QPoint> point = VisionReplyChain::clickPoint(candidate(QStringLiteral("张三"), norm, pixel), captured);
        QCOMPARE(point.value_or(QPoint(-9, -9)), expected);
    }

    // A capture point goes to the same spot of the window wherever the
    // window is, bounded into it; the first conversation follows the DPI.
    void screenPoints_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("imagePoint");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("at the origin") << QRect(0, 0, 800, 600) << QPoint(400, 150) << QPoint(400, 150);
        QTest::newRow("moved") << QRect(350, 220, 800, 600) << QPoint(400, 150) << QPoint(750, 370);
        QTest::newRow("moved onto a left screen") << QRect(-1500, 40, 800, 600) << QPoint(10, 10) << QPoint(-1490, 50);
        QTest::newRow("(-1,-1) clamps to the corner") << QRect(350, 220, 800, 600) << QPoint(-1, -1) << QPoint(350, 220);
        QTest::newRow("beyond clamps to the last pixel") << QRect(350, 220, 800, 600) << QPoint(5000, 5000)
                                                        << QPoint(1149, 819);
    }

    void screenPoints()
    {
        QFETCH(QRect, window);
        QFETCH(QPoint, imagePoint);
        QFETCH(QPoint, expected);
        QCOMPARE(ListClientHandler::screenPoint(window, imagePoint).value_or(QPoint(-9, -9)), expected);
    }

    void firstConversationPoints_data()
    {
        QTest::addColumn<FirstRow>("kind");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("list");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("wechat 1.0") << FirstRow::WeChatColumn << QRect(100, 100, 1000, 700) << QRect() << 1.0
                                    << QPoint(100 + 75 + 68, 205);
        QTest::newRow("wechat 1.5") << FirstRow::WeChatColumn << QRect(100, 100, 1000, 700) << QRect() << 1.5
                                    << QPoint(100 + 113 + 102, 100 + 158);
        QTest::newRow("wecom 1.5") << FirstRow::WeComColumn << QRect(0, 0, 1000, 700) << QRect() << 1.5
                                   << QPoint(34 + 58, 120);
        QTest::newRow("wecom moved") << FirstRow::WeComColumn << QRect(-500, 300, 1000, 700) << QRect() << 1.0
                                     << QPoint(-500 + 34 + 58, 380);
        QTest::newRow("dingtalk list 1.5") << FirstRow::ListChild << QRect(0, 0, 1000, 700) << QRect(60, 60, 300, 640)
                                           << 1.5 << QPoint(160, 114);
    }

    void firstConversationPoints()
    {
        QFETCH(FirstRow, kind);
        QFETCH(QRect, window);
        QFETCH(QRect, list);
        QFETCH(double, scale);
        QFETCH(QPoint, expected);
        QCOMPARE(ListClientHandler::firstConversationPoint(kind, window, list, scale).value_or(QPoint()), expected);
    }

    // The handler on the fake desktop: a window moved elsewhere and at 144
    // DPI gets its click at the matching screen point, and only there.
    void handlerClicksFollowTheWindow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QPoint>("imagePoint");
        QTest::addColumn<QPoint>("expectedClick");
        QTest::addColumn<QPoint>("expectedFirstRow");
        QTest::newRow("wecom") << "wecom" << QRect(0, 0, 1000, 700) << 96 << QPoint(100, 200) << QPoint(100, 200)
                               << QPoint(92, 80);
        QTest::newRow("wecom moved, 144 dpi") << "wecom" << QRect(300, 150, 1000, 700) << 144 << QPoint(100, 200)
                                              << QPoint(400, 350) << QPoint(392, 270);
        QTest::newRow("wechat moved, 144 dpi") << "wechat" << QRect(300, 150, 1000, 700) << 144 << QPoint(150, 300)
                                               << QPoint(450, 450) << QPoint(300 + 113 + 102, 150 + 158);
        QTest::newRow("dingtalk moved: window-relative point")
            << "dingtalk" << QRect(300, 150, 1000, 700) << 96 << QPoint(150, 300) << QPoint(450, 450)
            << QPoint(360 + 93, 210 + 36);
    }

    void handlerClicksFollowTheWindow()
    {
        QFETCH(QString, key);
        QFETCH(QRect, rect);
        QFETCH(int, dpi);
        QFETCH(QPoint, imagePoint);
        QFETCH(QPoint, expectedClick);
        QFETCH(QPoint, expectedFirstRow);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WinRect r{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
        const desk::Client client = key == QLatin1String("wecom")    ? desk::Client::WeCom
                                    : key == QLatin1String("wechat") ? desk::Client::Weixin
                                                                     : desk::Client::DingTalk;
        const desk::ChatClient c = desk::addClient(fake, client, r);
        // The fixture's window at the wanted DPI (a twin of the same process).
        const WindowId main = fake.window().cls(fake.windowState(c.window)->cls).title(fake.windowState(c.window)->title)
                                  .process(desk::clientImage(client), c.pid).rect(r).dpi(dpi).add();
        fake.destroyWindow(c.window);
        if (key == QLatin1String("dingtalk"))
            fake.window().parent(main).title(QStringLiteral("ConvTabListView"))
                .rect({r.left + 60, r.top + 60, r.left + 340, r.bottom}).dpi(dpi).add();
        const ListClientProfile &profile = key == QLatin1String("wecom")    ? autoreply::weComProfile()
                                           : key == QLatin1String("wechat") ? autoreply::weChatProfile()
                                                                            : autoreply::dingTalkProfile();
        ListClientHandler handler(profile, nullptr, nullptr, new RecordingSender);
        bool restored = true;
        WindowId located = 0;
        handler.locateMainWindow(nullptr, [&](WindowId window, bool r) {
            located = window;
            restored = r;
        });
        QCOMPARE(located, main);
        QVERIFY(!restored);
        const qint64 before = fake.now();
        QVERIFY(outcomeOf(fake, [&](autoreply::ClickDone done) { handler.clickAtWindowPoint(main, imagePoint, nullptr, done); }));
        QCOMPARE(current().input().cursorPos().value_or(QPoint()), expectedClick);
        QVERIFY(outcomeOf(fake, [&](autoreply::ClickDone done) { handler.clickFirstConversation(main, nullptr, done); }));
        QCOMPARE(current().input().cursorPos().value_or(QPoint()), expectedFirstRow);
        // Each click is a move to its point, one down and one up: nothing else was pressed.
        for (const JournalEntry &e : fake.journalSlice({QStringLiteral("SendInput")}, before))
            QVERIFY2(e.result == QLatin1String("3/3") && e.args.count(QStringLiteral("down")) == 1, qPrintable(e.line()));
    }

    // A point over another program's window (a notepad on top of the
    // client) is not clicked, nor one that a window comes over while the
    // cursor settles.
    void clickRefusedOverAnotherWindow()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient wecom = desk::addClient(fake, desk::Client::WeCom, {0, 0, 1000, 700});
        fake.window().cls(QStringLiteral("Notepad")).process(QStringLiteral("C:/Windows/notepad.exe"), 77)
            .rect({50, 150, 400, 400}).add();
        ListClientHandler handler(autoreply::weComProfile(), nullptr, nullptr, new RecordingSender);
        const qint64 before = fake.now();
        const auto clickInside = [&](QPoint point) {
            return outcomeOf(fake, [&](autoreply::ClickDone done) {
                autoreply::clickAt(&handler, wecom.window, point, "[test]", "row", nullptr, done);
            });
        };
        QVERIFY(!clickInside(QPoint(100, 200)));
        QVERIFY(fake.journalSlice({QStringLiteral("SendInput")}, before).isEmpty());
        QVERIFY(clickInside(QPoint(600, 200)));

        bool covered = false;
        fake.onOperation(QStringLiteral("SetCursorPos"), [&](const JournalEntry &) {
            if (!std::exchange(covered, true))
                fake.window().cls(QStringLiteral("Notepad")).pid(78).rect({550, 150, 700, 300}).add();
        });
        const qint64 moved = fake.now();
        QVERIFY(!clickInside(QPoint(600, 200)));
        fake.onOperation(QString(), nullptr);
        QVERIFY(covered);
        QVERIFY(fake.journalSlice({QStringLiteral("SendInput")}, moved).isEmpty());
    }

    // The user takes the mouse onto their own program a moment after the
    // cursor was put on the row: nothing is pressed (not in the user's
    // window, not anywhere), and the user counts as back.
    void userTakesTheMouseWhileTheCursorSettles_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::newRow("10 ms after the move") << 10;
        QTest::newRow("30 ms after the move") << 30;
        QTest::newRow("45 ms after the move") << 45;
    }

    void userTakesTheMouseWhileTheCursorSettles()
    {
        QFETCH(int, afterMs);
        ListDesk d(QStringLiteral("dingtalk"));
        d.answer.set({candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))});
        const QPoint usersWindow(1500, 200);  // the notepad of the desk
        FakeChatInput &users = d.fake.chatInput(d.fake.windows().windowFromPoint(usersWindow));
        qint64 movedAt = -1;
        d.fake.onOperation(QStringLiteral("SetCursorPos"), [&](const JournalEntry &e) {
            if (movedAt >= 0)
                return;
            movedAt = e.ms;
            d.fake.fakeClock().post(afterMs, [&] { d.fake.userMove(usersWindow); });
        });
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return movedAt >= 0 && d.manager->sessionLockPlatform().isEmpty(); }));
        d.fake.onOperation(QString(), nullptr);
        QVERIFY(users.clicks().isEmpty());
        QVERIFY(d.fake.journalSlice({QStringLiteral("SendInput")}, movedAt).isEmpty());
        QVERIFY(d.sender->sent.isEmpty());
        QCOMPARE(d.manager->userIdleSeconds(), 0);
    }

    // Another program holds the keyboard, from the start, from the time the
    // service looks or from the row's click on: nothing more is raised or
    // clicked, nothing is handed to the sender (which would click into the
    // input before its keys), and the client's status says why.
    void keyboardHeldElsewhereClicksNothing_data()
    {
        QTest::addColumn<QString>("takenAt");
        QTest::newRow("held from the start") << "start";
        QTest::newRow("taken while the service looks") << "look";
        QTest::newRow("taken at the row's click") << "click";
    }

    void keyboardHeldElsewhereClicksNothing()
    {
        QFETCH(QString, takenAt);
        FakePlatform *desk = nullptr;
        std::atomic<int> looks{0};
        VisionReplyChain::Hooks hooks;
        hooks.detect = [&](const QImage &, const QString &, const QStringList &, const VisionReplyChain::CancelToken *,
                           qint64) {
            if (++looks == 1 && takenAt == QLatin1String("look"))
                desk->holdKeyboardElsewhere(true);
            return QList<Candidate>{candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))};
        };
        ListDesk d(QStringLiteral("wecom"), {100, 100, 1300, 900}, hooks);
        desk = &d.fake;
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        qint64 taken = -1;  // inputs from here on are forbidden
        if (takenAt == QLatin1String("start")) {
            d.fake.holdKeyboardElsewhere(true);
            taken = d.fake.now();
        } else if (takenAt == QLatin1String("look")) {
            d.fake.onOperation(QStringLiteral("KeyboardGrab"), [&](const JournalEntry &e) { taken = e.ms; });
        } else {
            d.fake.onOperation(QStringLiteral("SendInput"), [&](const JournalEntry &e) {
                if (taken < 0 && looks > 0 && e.args.contains(QStringLiteral("ldown"))) {
                    taken = e.ms + 1;  // after the row's click
                    d.fake.holdKeyboardElsewhere(true);
                }
            });
        }
        d.manager->enable();
        d.fake.advance(20000);
        QVERIFY(QTest::qWaitFor([&] { return !d.cycle->hasPendingRequest(); }, 10000));
        d.fake.advance(20000);
        d.fake.onOperation(QString(), nullptr);
        QVERIFY(taken >= 0);
        const QStringList inputs{QStringLiteral("SendInput"), QStringLiteral("SetCursorPos"),
                                 QStringLiteral("PostMessage")};
        QVERIFY(d.fake.journalSlice(inputs, taken).isEmpty());
        QVERIFY(d.sender->sent.isEmpty());
        QVERIFY(d.manager->sessionLockPlatform().isEmpty());
        QCOMPARE(status.last().at(1).toString(), QStringLiteral("键盘被占用，回复失败"));
    }

    // ---------------------------------------------------------- green rows

    void greenRow_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("greenTop");
        QTest::addColumn<int>("greenHeight");
        QTest::addColumn<QColor>("green");
        QTest::addColumn<QPoint>("expected");  // (-9, -9): none
        // The row found is the first sampled row of the band (every 4th row
        // from 95 px, scaled), refined only by a strictly greener row.
        QTest::newRow("row at 300") << 1.0 << 300 << 60 << QColor(7, 193, 96) << QPoint(75 + 68, 303);
        QTest::newRow("row at 400, 144 dpi") << 1.5 << 400 << 90 << QColor(7, 193, 96) << QPoint(113 + 102, 403);
        QTest::newRow("grey-green is no mark") << 1.0 << 300 << 60 << QColor(120, 140, 120) << QPoint(-9, -9);
        QTest::newRow("no row") << 1.0 << 0 << 0 << QColor() << QPoint(-9, -9);
        QTest::newRow("row in the ignored bottom band") << 1.0 << 600 << 30 << QColor(7, 193, 96) << QPoint(-9, -9);
    }

    void greenRow()
    {
        QFETCH(double, scale);
        QFETCH(int, greenTop);
        QFETCH(int, greenHeight);
        QFETCH(QColor, green);
        QFETCH(QPoint, expected);
        const QImage image = listImage(QSize(1000, 760), greenTop, greenHeight, scale, green);
        QCOMPARE(ListClientHandler::greenRowPoint(image, scale).value_or(QPoint(-9, -9)), expected);
    }

    // ---------------------------------------------------------- filters

    void exclusions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("kept");
        QTest::newRow("dingtalk work notice") << "dingtalk" << "工作通知（3）" << false << false;
        QTest::newRow("dingtalk clock-in") << "dingtalk" << "打卡" << false << false;
        QTest::newRow("wecom clock-in") << "wecom" << "打卡" << false << true;
        QTest::newRow("dingtalk approval") << "dingtalk" << "审批" << false << false;
        QTest::newRow("wecom approval") << "wecom" << "审批中心" << false << false;
        QTest::newRow("wecom workbench") << "wecom" << " 工作台消息" << false << false;
        QTest::newRow("1688 keeps titles") << "alibaba1688" << "审批" << false << true;
        QTest::newRow("system session") << "alibaba1688" << "张三" << true << false;
        QTest::newRow("blank title") << "wecom" << "   " << false << false;
        QTest::newRow("customer") << "dingtalk" << "张三" << false << true;
    }

    void exclusions()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(bool, system);
        QFETCH(bool, kept);
        const QList<Candidate> list{candidate(title, QPointF(0.1, 0.2), QPoint(-1, -1), system)};
        QCOMPARE(VisionReplyChain::eligibleCandidates(key, list).size(), kept ? 1 : 0);
    }

    void titlesMatch_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("match");
        QTest::newRow("same") << "张三" << " 张三 " << true;
        QTest::newRow("cut in the list") << "上海某某贸易有限…" << "上海某某贸易有限公司" << true;
        QTest::newRow("other customer") << "张三" << "李四" << false;
        QTest::newRow("nothing read") << "张三" << "" << false;
    }

    void titlesMatch()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, chat);
        QFETCH(bool, match);
        QCOMPARE(VisionReplyChain::titlesMatch(candidate, chat), match);
    }

    // ---------------------------------------------------------- the cycle

    // Each platform: the first usable candidate (after a system session, an
    // excluded title and one pointing outside the list) is clicked at its
    // point of the moved window; the reply goes to the bound window
    // (DingTalk's chat pane, sent into its root), then DingTalk and WeCom
    // switch back to the first conversation, and the lock is free.
    void cycleOpensTheUnreadRow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QPoint>("expectedClick");
        QTest::newRow("dingtalk") << "dingtalk" << QPoint(300 + 150, 200 + 300);
        QTest::newRow("wecom") << "wecom" << QPoint(300 + 150, 200 + 300);
        QTest::newRow("1688") << "alibaba1688" << QPoint(300 + 150, 200 + 300);
    }

    void cycleOpensTheUnreadRow()
    {
        QFETCH(QString, key);
        QFETCH(QPoint, expectedClick);
        ListDesk d(key, {300, 200, 1300, 900});
        const QSize size(1000, 700);
        QList<Candidate> answer = {candidate(QStringLiteral("张三"), QPointF(0.15, 0.2), QPoint(-1, -1), true),
                                   candidate(QStringLiteral("审批"), QPointF(0.15, 0.3)),
                                   candidate(QStringLiteral("王五"), QPointF(0.9, 0.5)),  // the chat pane, not the list
                                   candidate(QStringLiteral("李四"), QPointF(150.0 / size.width(), 300.0 / size.height()))};
        if (key == QLatin1String("alibaba1688"))
            answer.removeAt(1);  // 1688 has no exclusions
        d.answer.set(answer);
        QSignalSpy sent(d.manager.get(), &AutoReplyManager::autoReplySent);
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return sent.count() == 1; }));
        QCOMPARE(sent.first().at(1).toBool(), true);
        QVERIFY(d.cursorMoves().contains(expectedClick));
        bool counted = false;
        for (const QList<QVariant> &s : status)
            counted = counted || s.at(1).toString() == QStringLiteral("检测到 1 条消息");
        QVERIFY(counted);
        QCOMPARE(d.sender->sent.size(), 1);
        QCOMPARE(d.sender->sent.first().second, d.main);
        // The reply's send knows the chat it goes to: the row clicked.
        QCOMPARE(d.sender->conversations, QStringList{QStringLiteral("李四")});
        QVERIFY(d.sender->forced);
        d.answer.set({});  // nothing new afterwards
        QCOMPARE(d.path->handedOver.value(0), key == QLatin1String("dingtalk") ? d.content : d.main);
        const qint64 sentAt = d.fake.now();
        QVERIFY(d.runUntil([&] { return d.manager->sessionLockPlatform().isEmpty(); }));
        if (key == QLatin1String("alibaba1688")) {
            QVERIFY(d.cursorMoves(sentAt).isEmpty());
        } else {
            // The first conversation was clicked after the reply.
            QVERIFY(!d.cursorMoves(sentAt).isEmpty());
        }
    }

    // Matching mode reads the opened conversation first: another title gives
    // up the turn before anything is typed; the right title is answered.
    void wrongConversationGivesUpTheTurn()
    {
        ListDesk d(QStringLiteral("wecom"));
        d.manager->setPlatformReplyMode(QStringLiteral("wecom"), 1);
        d.manager->setPlatformAiReplyCategoryId(QStringLiteral("wecom"), 7);
        d.answer.set({candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))});
        d.chat.set(chatTitled(QStringLiteral("王五")));
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return d.reads == 1 && d.manager->sessionLockPlatform().isEmpty(); }));
        QVERIFY(d.path->handedOver.isEmpty());
        QVERIFY(d.sender->sent.isEmpty());
        QVERIFY(!d.manager->isSending());
        QCOMPARE(status.last().at(1).toString(), QStringLiteral("打开的会话与未读会话不一致，本轮放弃"));

        d.chat.set(chatTitled(QStringLiteral("李四")));
        QVERIFY(d.runUntil([&] { return d.sender->sent.size() == 1; }, 60000));
        QCOMPARE(d.sender->sent.first().second, d.main);
    }

    // WeChat shows two conversations in one window, and the chain opens each
    // by a click on its row. A reply to A stops after its paste (the
    // keyboard taken): its leftover waits in A's input. Then B's turn: B's
    // input is empty, or holds the user's own draft that reads exactly like
    // A's leftover. B is answered or holds on the user's words, deleting
    // nothing; and A's next turn removes its own leftover and sends its
    // reply alone: the customer of A gets one reply, never two glued.
    void twoConversationsInOneWindow_data()
    {
        QTest::addColumn<bool>("userDraftInB");
        QTest::newRow("B empty") << false;
        QTest::newRow("B holds the user's draft, the same text as A's leftover") << true;
    }
    void twoConversationsInOneWindow()
    {
        QFETCH(bool, userDraftInB);
        const QString reply = QStringLiteral("ok thanks");
        TwoChats t(reply);
        if (userDraftInB) {
            t.userWrites(QStringLiteral("B"), reply);
            QCOMPARE(t.d.input->draft(QStringLiteral("B")).size(), 1);
        }

        // A's reply stops after its paste.
        QVERIFY(t.turnIntoAStopsAfterItsPaste());

        // B's turn.
        QVERIFY(t.turn(t.rowB));
        if (userDraftInB) {
            QVERIFY(t.sentTo(QStringLiteral("B")).isEmpty());
            QCOMPARE(t.d.input->draft(QStringLiteral("B")).size(), 1);
            QCOMPARE(t.d.input->draft(QStringLiteral("B")).first().describe(), QStringLiteral("text:") + reply);
        } else {
            QCOMPARE(t.sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:") + reply});
        }

        // A's next turn: its own leftover goes, its reply goes alone.
        QVERIFY(t.turn(t.rowA));
        QCOMPARE(t.sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY(t.d.input->draft(QStringLiteral("A")).isEmpty());
    }

    // The user's answer to A's hold is A's. A's turn holds (its input could
    // not be read; or it holds exactly A's leftover after the user wrote the
    // same words into B), the user presses "reply anyway", and the chain's
    // next turn goes to B, where the user's own draft waits: B's turn takes
    // no answer of A's - it neither pastes behind the draft nor deletes it.
    // A's next turn takes the answer: its customer gets one reply.
    void answerForOneChatIsNotSpentInAnother_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("reply anyway over an input that cannot be read") << true;
        QTest::newRow("remove the text that reads like A's leftover") << false;
    }
    void answerForOneChatIsNotSpentInAnother()
    {
        QFETCH(bool, unreadable);
        const QString reply = QStringLiteral("ok thanks");
        const QString key = QStringLiteral("wechat");
        TwoChats t(reply);
        AutoReplyManager &m = *t.d.manager;
        if (unreadable) {
            t.userWrites(QStringLiteral("B"), QStringLiteral("my draft"));
            t.d.input->setCopiesOwnForm(true);
            QVERIFY(t.turn(t.rowA));
            QVERIFY(m.isHeldUnreadable(key));
            QVERIFY(t.d.input->draft(QStringLiteral("A")).isEmpty());
        } else {
            QVERIFY(t.turnIntoAStopsAfterItsPaste());
            t.userWrites(QStringLiteral("B"), reply);  // the user's keys reached the window since
            QVERIFY(t.turn(t.rowA));
            const QString question = AutoReplyManager::tr("输入框里的内容和未发出的回复相同，确认后删除再回复");
            QCOMPARE(m.holdReason(key), question);
            // B's turn before the answer holds on the user's words there;
            // the question on the line stays A's.
            QVERIFY(t.turn(t.rowB));
            QVERIFY(t.sentTo(QStringLiteral("B")).isEmpty());
            QCOMPARE(m.holdReason(key), question);
        }
        const QList<ChatPart> draftB = t.d.input->draft(QStringLiteral("B"));
        QCOMPARE(draftB.size(), 1);
        m.replyAnyway(key);

        QVERIFY(t.turn(t.rowB));
        QVERIFY(t.sentTo(QStringLiteral("B")).isEmpty());
        QCOMPARE(t.d.input->draft(QStringLiteral("B")), draftB);

        QVERIFY(t.turn(t.rowA));
        QCOMPARE(t.sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:") + reply});
        QVERIFY(t.d.input->draft(QStringLiteral("A")).isEmpty());
        QVERIFY(t.sentTo(QStringLiteral("B")).isEmpty());
        QCOMPARE(t.d.input->draft(QStringLiteral("B")), draftB);
    }

    // Switched off while the service is asked: nothing is clicked and no
    // further capture goes out; switched off during the wait before the
    // reply: nothing is typed.
    void switchedOffMidCycle()
    {
        {
            // The slow service's answer, held until the test releases it.
            std::mutex releaseLock;
            std::condition_variable released;
            bool release = false;
            VisionReplyChain::Hooks hooks;
            std::atomic<int> scans{0};
            hooks.detect = [&](const QImage &, const QString &, const QStringList &, const VisionReplyChain::CancelToken *token,
                               qint64 gen) {
                // A slow service: answers once the test releases it (the
                // cap only keeps a failed test from hanging).
                ++scans;
                Q_UNUSED(token);
                Q_UNUSED(gen);
                std::unique_lock<std::mutex> lock(releaseLock);
                released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
                return QList<Candidate>{candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))};
            };
            ListDesk d(QStringLiteral("wecom"), {100, 100, 1300, 900}, hooks);
            d.manager->enable();
            QVERIFY(d.runUntil([&] { return d.cycle->hasPendingRequest(); }));
            const qint64 stoppedAt = d.fake.now();
            d.manager->disable();
            {
                std::lock_guard<std::mutex> lock(releaseLock);
                release = true;
            }
            released.notify_all();
            QVERIFY(QTest::qWaitFor([&] { return !d.cycle->hasPendingRequest(); }, 10000));
            // The request in flight is cancelled (or never sent); none follows.
            const int scansAtStop = scans;
            QVERIFY(scansAtStop <= 1);
            d.fake.advance(20000);
            QVERIFY(d.fake.journalSlice({QStringLiteral("SendInput"), QStringLiteral("SetCursorPos")}, stoppedAt).isEmpty());
            QVERIFY(d.manager->sessionLockPlatform().isEmpty());
            QCOMPARE(int(scans), scansAtStop);
        }
        {
            ListDesk d(QStringLiteral("dingtalk"));
            d.answer.set({candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))});
            d.manager->enable();
            QVERIFY(d.runUntil([&] { return d.manager->isSending(); }));
            const int scans = d.scans;
            const qint64 stoppedAt = d.fake.now();
            d.manager->disable();
            d.fake.advance(20000);
            QVERIFY(d.sender->sent.isEmpty());
            QVERIFY(d.path->handedOver.isEmpty());
            QVERIFY(d.fake.journalSlice({QStringLiteral("SendInput"), QStringLiteral("SetCursorPos")}, stoppedAt).isEmpty());
            QCOMPARE(int(d.scans), scans);
        }
    }

    // No step of a cycle holds the GUI thread: the waits of a restore, an
    // activation, a click and the pauses between the steps are timers. Each
    // client's whole cycle, from a minimised or covered window to the reply
    // and the list put back, on the virtual clock: the GUI thread never
    // sleeps more than 100 ms within one step of its event loop.
    void cycleStepsNeverBlockTheGuiThread_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("wechat, minimised") << "wechat" << true;
        QTest::newRow("wechat, behind another window") << "wechat" << false;
        QTest::newRow("dingtalk, minimised") << "dingtalk" << true;
        QTest::newRow("wecom, minimised") << "wecom" << true;
        QTest::newRow("1688, behind another window") << "alibaba1688" << false;
        QTest::newRow("agiso") << "agiso_pdd" << false;
        QTest::newRow("qq, minimised") << "qq" << true;
    }

    void cycleStepsNeverBlockTheGuiThread()
    {
        QFETCH(QString, key);
        QFETCH(bool, minimised);
        ClientDesk d(key, minimised);
        FakePlatform &fake = d.fake();
        AutoReplyManager &m = d.manager();
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        fake.fakeClock().resetLongestGuiBlock();
        const qint64 start = fake.now();
        m.enable();
        QVERIFY(d.runUntil([&] { return sent.count() == 1; }));
        d.nothingNewAnyMore();
        QVERIFY(d.runUntil([&] { return m.sessionLockPlatform().isEmpty(); }));
        QCOMPARE(sent.first().at(1).toBool(), true);
        // The cycle did act: the client was raised and its row clicked.
        QVERIFY(!fake.windows().isIconic(d.main()));
        QVERIFY(!fake.journalSlice({QStringLiteral("SendInput")}, start).isEmpty());
        QVERIFY2(fake.fakeClock().longestGuiBlockMs() <= 100,
                 qPrintable(QStringLiteral("one step held the GUI thread %1 ms").arg(fake.fakeClock().longestGuiBlockMs())));
    }

    // Reading a whole window from the display server takes tens of
    // milliseconds on a busy desktop: every capture of a cycle (the scan, the
    // second look for WeChat's green row, the read of the opened chat, the
    // reply selection's look for the green row after no script matched) runs
    // on the thread pool, never on the GUI thread.
    void capturesRunOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("unreadRow");
        QTest::addColumn<bool>("selector");
        QTest::addColumn<int>("captures");
        QTest::newRow("wechat, nothing new: the scan and the green-row look") << "wechat" << false << false << 2;
        QTest::newRow("wecom, matching mode: the scan and the chat read") << "wecom" << true << false << 2;
        QTest::newRow("wechat, nothing matched: the scan, the match's read and the green-row look")
            << "wechat" << true << true << 3;
    }

    void capturesRunOffTheGuiThread()
    {
        QFETCH(QString, key);
        QFETCH(bool, unreadRow);
        QFETCH(bool, selector);
        QFETCH(int, captures);
        std::mutex lock;
        QList<QThread *> threads;
        const auto capture = [&](WindowId w) {
            {
                std::lock_guard<std::mutex> hold(lock);
                threads << QThread::currentThread();
            }
            const std::optional<WinRect> r = current().windows().windowRect(w);
            return r ? QImage(r->width(), r->height(), QImage::Format_RGB32) : QImage();
        };
        VisionReplyChain::Hooks hooks;
        hooks.capture = capture;
        ListDesk d(key, {100, 100, 1300, 900}, hooks);
        bool selecting = false;
        if (selector) {
            AutoReplyMatcher::Hooks matcherHooks;
            matcherHooks.capture = capture;
            matcherHooks.extractMessages = [](const QImage &, const QString &, QString *, QString *, QString *) {
                return QStringList{QStringLiteral("在吗")};
            };
            d.manager->setReplyPath(std::make_unique<AutoReplySelector>(*d.manager, matcherHooks));
            connect(d.manager.get(), &AutoReplyManager::detectionStatus, this,
                    [&](const QString &, const QString &text) {
                        selecting = selecting || text == QStringLiteral("正在自动回复…");
                    });
        }
        if (unreadRow) {
            d.manager->setPlatformReplyMode(key, 1);
            d.manager->setPlatformAiReplyCategoryId(key, 7);
            d.answer.set({candidate(QStringLiteral("李四"), QPointF(0.15, 0.3))});
            d.chat.set(chatTitled(QStringLiteral("李四")));
        }
        d.manager->enable();
        if (unreadRow) {
            QVERIFY(d.runUntil([&] { return selecting || d.sender->sent.size() == 1; }));
            d.answer.set({});  // nothing new afterwards
        }
        QVERIFY(d.runUntil([&] {
            std::lock_guard<std::mutex> hold(lock);
            return threads.size() >= captures && d.manager->sessionLockPlatform().isEmpty();
        }));
        d.manager->disable();
        if (unreadRow && !selector)
            QCOMPARE(d.reads.load(), 1);
        std::lock_guard<std::mutex> hold(lock);
        for (QThread *thread : threads)
            QVERIFY(thread != QCoreApplication::instance()->thread());
    }

    // Switched off between two chained steps (right after the action named
    // by op, before the wait that follows it ends): the chain stops there,
    // and no input reaches any window afterwards.
    void switchOffBetweenChainedSteps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<QString>("op");
        QTest::newRow("wechat: restored") << "wechat" << true << "ShowWindow";
        QTest::newRow("wechat: title bar under the cursor") << "wechat" << false << "SetCursorPos";
        QTest::newRow("wecom: brought to the front") << "wecom" << false << "SetForegroundWindow";
        QTest::newRow("dingtalk: row under the cursor") << "dingtalk" << false << "SetCursorPos";
        QTest::newRow("1688: brought to the front") << "alibaba1688" << false << "SetForegroundWindow";
        QTest::newRow("agiso: brought to the front") << "agiso_pdd" << false << "SetForegroundWindow";
        QTest::newRow("qq: restored") << "qq" << true << "ShowWindow";
        QTest::newRow("qq: first row under the cursor") << "qq" << false << "SetCursorPos";
    }

    void switchOffBetweenChainedSteps()
    {
        QFETCH(QString, key);
        QFETCH(bool, minimised);
        QFETCH(QString, op);
        ClientDesk d(key, minimised);
        FakePlatform &fake = d.fake();
        AutoReplyManager &m = d.manager();
        qint64 stoppedAt = -1;
        fake.onOperation(op, [&](const JournalEntry &e) {
            if (stoppedAt >= 0)
                return;
            stoppedAt = e.ms;
            // The switch-off click arrives as the next event.
            fake.fakeClock().post(0, [&] { m.disable(); });
        });
        m.enable();
        fake.advance(20000);
        QVERIFY(QTest::qWaitFor([&] { return !d.chain().hasPendingRequest(); }, 10000));
        fake.advance(20000);
        fake.onOperation(QString(), nullptr);
        QVERIFY2(stoppedAt >= 0, qPrintable(op + QStringLiteral(" never came")));
        QVERIFY(!m.isEnabled());
        QVERIFY(fake.journalSlice({QStringLiteral("SendInput")}, stoppedAt).isEmpty());
        QVERIFY(d.sender().sent.isEmpty());
        QVERIFY(m.sessionLockPlatform().isEmpty());
        QVERIFY(!m.isSending());
    }

    // The real vision client against the stand-in: a service slower than the
    // (shortened) time-out, an HTTP error or a malformed answer ends the turn
    // with "nothing new", the lock free and nothing clicked; WeCom then rests.
    void slowOrFailingService_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::newRow("slow") << "delay" << QJsonObject{{"delay_ms", 3000}};
        QTest::newRow("http 500") << "status" << QJsonObject{{"status", 500}};
        QTest::newRow("not json") << "nonjson" << QJsonObject();
    }

    void slowOrFailingService()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QVERIFY(serverUp());
        VisionExtractClient::setTimeScale(0.02);  // 45 s -> 900 ms
        const QString path = QStringLiteral("/api/v1/ai/vision/detect-unread-sessions");
        QVERIFY(aitest::loadVisionAnswers(m_server, QStringLiteral("detect-unread-sessions"), QStringLiteral("wecom"),
                                          QJsonArray{QJsonObject{{"unread_sessions",
                                                                  QJsonArray{QJsonObject{
                                                                      {"title", "李四"},
                                                                      {"click_point_norm",
                                                                       QJsonObject{{"x", 0.15}, {"y", 0.3}}}}}}}}));
        QVERIFY(m_server.injectFault(path, action, options));
        ListDesk d(QStringLiteral("wecom"), {100, 100, 1300, 900}, VisionReplyChain::Hooks(), false);
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return !status.isEmpty() && status.last().at(1).toString() == QStringLiteral("未见新消息"); }));
        QVERIFY(d.manager->sessionLockPlatform().isEmpty());
        QVERIFY(!d.handler->isCooldownOver());
        QCOMPARE(aitest::requestsTo(m_server, path).size(), 1);
        QVERIFY(d.sender->sent.isEmpty());
    }

    // ---------------------------------------------------------- QQ

    void qqRules()
    {
        // 144 DPI, a 1000 px wide window at (100, 50): the first row.
        QCOMPARE(QQAutoReplyHandler::firstRowPoint(QRect(100, 50, 1000, 700), 1.5), QPoint(388, 230));
        // Narrower than the list's left edge plus 50: the right edge is L + 50.
        QCOMPARE(QQAutoReplyHandler::firstRowPoint(QRect(0, 0, 100, 300), 1.0), QPoint(72 + 25, 120));
        QVERIFY(QQAutoReplyHandler::isExcludedTitle(QStringLiteral(" QQ邮箱提醒(3) ")));
        QVERIFY(!QQAutoReplyHandler::isExcludedTitle(QStringLiteral("qq邮箱")));
        QVERIFY(QQAutoReplyHandler::isExcludedTitle(QStringLiteral("群助手")));
        QVERIFY(!QQAutoReplyHandler::isExcludedTitle(QStringLiteral("张三")));
        VisionExtractClient::ChatContextResult read = chatRead(
            QStringLiteral("张三"), {{"peer", "在吗"}, {"self", "在的"}, {"peer", " 多少钱 "}, {"peer", " "}, {"peer", "包邮吗"}});
        QCOMPARE(VisionReplyChain::customerMessages(read), QStringList({"多少钱", "包邮吗"}));
        read = chatRead(QStringLiteral("张三"), {{"self", "您好"}});
        read.customerMessages = {QStringLiteral("老问题")};
        QCOMPARE(VisionReplyChain::customerMessages(read), QStringList({"老问题"}));
    }

    // The capability file: every field is checked; a file that fails is
    // unreadable as a whole.
    void qqCapabilityParse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("written by us") << QQCapabilityCache::serialize(QQCapabilityRecord()) << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("time as number") << QByteArray(R"({"exe_last_modified_ms": 1700000000000})") << true;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("broken") << QByteArray(R"({"uia_unread_known": tru)") << false;
        QTest::newRow("flag as text") << QByteArray(R"({"uia_unread_known": "yes"})") << false;
        QTest::newRow("negative time") << QByteArray(R"({"exe_last_modified_ms": "-5"})") << false;
        QTest::newRow("time with letters") << QByteArray(R"({"exe_last_modified_ms": "12ab"})") << false;
        QTest::newRow("fractional time") << QByteArray(R"({"exe_last_modified_ms": 1.5})") << false;
        QTest::newRow("time beyond 64 bits") << QByteArray(R"({"exe_last_modified_ms": 1.7e19})") << false;
        QTest::newRow("other schema") << QByteArray(R"({"schema_version": 2})") << false;
        QTest::newRow("relative path") << QByteArray(R"({"exe_path": "QQ.exe"})") << false;
        QTest::newRow("available, not known") << QByteArray(R"({"uia_chat_available": true})") << false;
    }

    void qqCapabilityParse()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QCOMPARE(QQCapabilityCache::parse(json).has_value(), readable);
    }

    // The life of the file: written with the executable's identity and the
    // capability unknown-then-unavailable; answered from memory afterwards;
    // a file saying "available" for this executable is believed; an update
    // of QQ or a damaged file starts over and rewrites it.
    void qqCapabilityFile()
    {
        QQDesk d;
        const QString file = d.cacheFile();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!d.handler->uiaUnreadCapability(d.main));
        QVERIFY(d.handler->isUnreadUnavailable());
        QJsonObject o = readJson(file);
        QCOMPARE(o.value("exe_path").toString(), d.exe);
        QCOMPARE(o.value("process_name").toString(), QStringLiteral("QQ.exe"));
        QCOMPARE(o.value("exe_last_modified_ms").toString(),
                 QString::number(QFileInfo(d.exe).lastModified().toMSecsSinceEpoch()));
        QVERIFY(o.value("detected_at").toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(o.value("uia_unread_known").toBool(), true);
        QCOMPARE(o.value("uia_unread_available").toBool(), false);
        QCOMPARE(o.value("uia_chat_known").toBool(), false);
        // From memory: removing the file changes nothing until the next record.
        QFile::remove(file);
        QVERIFY(!d.handler->uiaUnreadCapability(d.main));
        QVERIFY(!QFile::exists(file));

        {
            // A file saying the unread list is readable for this very QQ.
            o.insert("uia_unread_available", true);
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(o).toJson());
        }
        QQAutoReplyHandler fresh(nullptr, nullptr, new RecordingSender, file);
        QVERIFY(fresh.uiaUnreadCapability(d.main));
        QVERIFY(!fresh.isUnreadUnavailable());

        // QQ updated: another modification time.
        QFile exe(d.exe);
        QVERIFY(exe.open(QIODevice::ReadWrite));
        QVERIFY(exe.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
        exe.close();
        QQAutoReplyHandler updated(nullptr, nullptr, new RecordingSender, file);
        QVERIFY(!updated.uiaChatCapability(d.main));
        o = readJson(file);
        QCOMPARE(o.value("exe_last_modified_ms").toString(),
                 QString::number(QFileInfo(d.exe).lastModified().toMSecsSinceEpoch()));
        QCOMPARE(o.value("uia_chat_known").toBool(), true);
        QCOMPARE(o.value("uia_unread_known").toBool(), false);

        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[1, 2]");
        }
        QQAutoReplyHandler damaged(nullptr, nullptr, new RecordingSender, file);
        QVERIFY(!damaged.uiaUnreadCapability(d.main));
        QCOMPARE(readJson(file).value("uia_unread_known").toBool(), true);

        // A FIFO in the file's place is not waited on: taken as unreadable
        // and replaced by the record.
        QVERIFY(QFile::remove(file));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        QVERIFY(!QFileInfo(file).isFile());
        QQAutoReplyHandler inTheWay(nullptr, nullptr, new RecordingSender, file);
        QVERIFY(!inTheWay.uiaUnreadCapability(d.main));
        QVERIFY(QFileInfo(file).isFile());
        QCOMPARE(readJson(file).value("uia_unread_known").toBool(), true);
    }

    // The whole QQ cycle in matching mode: the first visit clicks the first
    // row, the service gets QQ's exclusions, an excluded and a system
    // conversation are passed over, the first chat read comes back empty and
    // is retried after a re-click, and the customer's messages after the
    // agent's last one are handed over; a chat of another title gives up the
    // turn.
    void qqCycle_data()
    {
        QTest::addColumn<QString>("chatTitle");
        QTest::addColumn<bool>("answered");
        QTest::newRow("the clicked conversation") << "李四" << true;
        QTest::newRow("another conversation") << "王五" << false;
    }

    void qqCycle()
    {
        QFETCH(QString, chatTitle);
        QFETCH(bool, answered);
        QQDesk d;
        d.manager->setPlatformReplyMode(QStringLiteral("qq"), 1);
        d.manager->setPlatformAiReplyCategoryId(QStringLiteral("qq"), 7);
        d.answer.set({candidate(QStringLiteral("QQ邮箱提醒"), QPointF(0.2, 0.2)),
                      candidate(QStringLiteral("张三"), QPointF(0.2, 0.3), QPoint(-1, -1), true),
                      candidate(QStringLiteral("李四"), QPointF(0.2, 0.4))});
        d.reads.set({VisionExtractClient::ChatContextResult(),
                     chatRead(chatTitle, {{"peer", "在吗"}, {"self", "在的"}, {"peer", "多少钱"}})});
        QSignalSpy sent(d.manager.get(), &AutoReplyManager::autoReplySent);
        d.manager->enable();
        const QPoint firstRow = QQAutoReplyHandler::firstRowPoint(QRect(100, 100, 1000, 700), 1.0);
        const QPoint unread(100 + 200, 100 + 280);
        QVERIFY(d.runUntil([&] { return d.readCount == 2; }));
        QCOMPARE(d.sentExclusions.get(), QQAutoReplyHandler::exclusionTitles());
        QList<QPoint> moves;
        for (const JournalEntry &e : d.fake.journalSlice({QStringLiteral("SetCursorPos")})) {
            const QStringList xy = e.args.split(QLatin1Char(','));
            moves << QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        }
        QCOMPARE(moves.value(0), firstRow);
        QCOMPARE(moves.mid(1, 2), QList<QPoint>({unread, unread}));  // the click and the re-click
        if (answered) {
            QVERIFY(d.runUntil([&] { return sent.count() == 1; }));
            QCOMPARE(d.sender->sent.value(0).second, d.main);
            QCOMPARE(d.path->handedOver, QList<WindowId>{d.main});
        } else {
            QVERIFY(d.runUntil([&] { return d.manager->sessionLockPlatform().isEmpty(); }));
            QVERIFY(d.path->handedOver.isEmpty());
            QVERIFY(d.sender->sent.isEmpty());
            QVERIFY(!d.manager->isSending());
        }
        // The capability file knows both readings as unavailable now.
        const QJsonObject o = readJson(d.cacheFile());
        QCOMPARE(o.value("uia_unread_known").toBool(), true);
        QCOMPARE(o.value("uia_chat_known").toBool(), true);
        QCOMPARE(o.value("uia_chat_available").toBool(), false);
    }

    // Switched off during the first check's wait: the first row is never
    // clicked and nothing is captured.
    void qqSwitchedOffDuringFirstCheck()
    {
        QQDesk d;
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return d.cycle->isFirstCheckRunning(); }));
        const qint64 stoppedAt = d.fake.now();
        d.manager->disable();
        d.fake.advance(5000);
        QVERIFY(d.fake.journalSlice({QStringLiteral("SendInput"), QStringLiteral("SetCursorPos")}, stoppedAt).isEmpty());
        QVERIFY(d.sentExclusions.get().isEmpty());
        QVERIFY(!d.cycle->isFirstCheckRunning());
    }

    // Reply selection finds nothing to send (a category without scripts):
    // the conversation clicked last is clicked again so QQ's list is back
    // in its base state before the lock is given up; not while the user is
    // at work.
    void qqNoReplyRestoresTheList_data()
    {
        QTest::addColumn<bool>("userActive");
        QTest::addColumn<int>("restoreClicks");
        QTest::newRow("user away") << false << 1;
        QTest::newRow("user at work") << true << 0;
    }

    void qqNoReplyRestoresTheList()
    {
        QFETCH(bool, userActive);
        QFETCH(int, restoreClicks);
        QQDesk d;
        d.manager->setReplyPath(std::make_unique<AutoReplySelector>(*d.manager));
        d.answer.set({candidate(QStringLiteral("李四"), QPointF(0.2, 0.4))});
        qint64 selectedAt = -1;
        connect(d.manager.get(), &AutoReplyManager::detectionStatus, this, [&](const QString &, const QString &text) {
            if (text == QStringLiteral("正在自动回复…") && selectedAt < 0) {
                selectedAt = d.fake.now();
                if (userActive)
                    d.fake.fakeClock().noteInput(FakeClock::InputDevice::User);
            }
        });
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return selectedAt >= 0 && d.manager->sessionLockPlatform().isEmpty(); }));
        QVERIFY(d.sender->sent.isEmpty());
        QVERIFY(!d.manager->isSending());
        const QList<JournalEntry> after = d.fake.journalSlice({QStringLiteral("SetCursorPos")}, selectedAt);
        QCOMPARE(after.size(), restoreClicks);
        if (restoreClicks > 0) {
            const QStringList xy = after.first().args.split(QLatin1Char(','));
            QCOMPARE(QPoint(xy.value(0).toInt(), xy.value(1).toInt()), QPoint(100 + 200, 100 + 280));
        }
    }

    // ---------------------------------------------------------- Agiso

    void agisoSessionRules()
    {
        AgisoPendingSession s;
        s.elementId = QStringLiteral(" 42 ");
        QCOMPARE(AgisoAutoReplyHandler::sessionKey(s), QStringLiteral("uia:42"));
        s = AgisoPendingSession();
        s.nickname = QStringLiteral("张三");
        s.preview = QStringLiteral("在吗");
        QCOMPARE(AgisoAutoReplyHandler::sessionKey(s), QStringLiteral("张三|在吗"));
        s.preview.clear();
        QCOMPARE(AgisoAutoReplyHandler::sessionKey(s), QStringLiteral("张三"));
        s = AgisoPendingSession{QString(), QString(), QString(), QString(), 10, 20, 109, 59};
        QCOMPARE(AgisoAutoReplyHandler::sessionKey(s), QStringLiteral("rect:10,20,100,40"));
        QCOMPARE(AgisoAutoReplyHandler::sessionClickPoint({{}, {}, {}, {}, 100, 200, 399, 259}), QPoint(200, 230));
        QCOMPARE(AgisoAutoReplyHandler::sessionClickPoint({{}, {}, {}, {}, 100, 200, 149, 215}), QPoint(124, 210));
        QVERIFY(AgisoAutoReplyHandler::textsMatch(QStringLiteral("Hello  World"), QStringLiteral("hello world")));
        QVERIFY(!AgisoAutoReplyHandler::textsMatch(QStringLiteral("abc"), QString()));

        AgisoPendingSession target{QStringLiteral("张三"), QStringLiteral("在吗"), {}, {}, 0, 0, 10, 10};
        QVERIFY(AgisoAutoReplyHandler::verifySessionSwitch(target, {{}, {}, {QStringLiteral("买家：在吗？")}}));
        QVERIFY(!AgisoAutoReplyHandler::verifySessionSwitch(target, {{}, {}, {QStringLiteral("张三")}}));
        QVERIFY(AgisoAutoReplyHandler::verifySessionSwitch({QStringLiteral("张三"), {}, {}, {}, 0, 0, 1, 1},
                                                           {{}, {}, {QStringLiteral("张三")}}));
        QCOMPARE(AgisoAutoReplyHandler::contextFingerprint({{QStringLiteral(" 多少钱 "), QString(), QStringLiteral("包邮吗")},
                                                            QStringLiteral("ctx"), {}}),
                 QStringLiteral("多少钱\n包邮吗"));

        // The memory runs on the platform clock.
        FakePlatform fake;
        ScopedPlatform use(fake);
        AgisoAutoReplyHandler h(nullptr, nullptr, new RecordingSender);
        QVERIFY(!h.shouldReplySession(QString(), QString()));
        h.markSessionHandled(QStringLiteral("k"), QStringLiteral("ctx1"));
        fake.advance(10000);
        QVERIFY(!h.shouldReplySession(QStringLiteral("k"), QStringLiteral("ctx2")));
        fake.advance(21000);
        QVERIFY(h.shouldReplySession(QStringLiteral("k"), QStringLiteral("ctx2")));
        QVERIFY(!h.shouldReplySession(QStringLiteral("k"), QStringLiteral("ctx1")));
        h.markSessionHandled(QStringLiteral("k"), QString());  // keeps ctx1
        fake.advance(40000);
        QVERIFY(!h.shouldReplySession(QStringLiteral("k"), QStringLiteral("ctx1")));
        fake.advance(AgisoAutoReplyHandler::kForgetAfterMs);
        QVERIFY(h.shouldReplySession(QStringLiteral("k"), QStringLiteral("ctx1")));
    }

    // The vision path: without a reply category nothing is captured or
    // clicked; with one, the unread row is clicked, the reply follows the
    // post-click wait and goes into the assistant's window.
    void agisoVisionPath()
    {
        ListDesk d(QStringLiteral("agiso_pdd"), {200, 100, 1200, 800});
        d.manager->setPlatformCategoryId(QStringLiteral("agiso_pdd"), -1);
        d.manager->setPostClickWaitMs(QStringLiteral("agiso_pdd"), 2000);
        d.answer.set({candidate(QStringLiteral("张三"), QPointF(0.2, 0.5))});
        QSignalSpy errors(d.manager.get(), &AutoReplyManager::errorOccurred);
        QSignalSpy sent(d.manager.get(), &AutoReplyManager::autoReplySent);
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return !errors.isEmpty(); }));
        QCOMPARE(errors.first().at(1).toString(), QStringLiteral("未配置话术分类"));
        QCOMPARE(int(d.scans), 0);
        QVERIFY(d.cursorMoves().isEmpty());

        d.manager->setPlatformCategoryId(QStringLiteral("agiso_pdd"), 7);
        QVERIFY(d.runUntil([&] { return d.manager->isSending(); }));
        const qint64 clickedAt = d.fake.now();
        QVERIFY(d.cursorMoves().contains(QPoint(200 + 200, 100 + 350)));
        QVERIFY(d.runUntil([&] { return sent.count() == 1; }));
        QVERIFY(d.fake.now() - clickedAt >= 2000);
        QCOMPARE(d.sender->sent.value(0).second, d.main);
    }

    // A scan that reports sessions: the first one not answered lately is
    // clicked, checked to be the conversation that opened, answered and
    // remembered; a chat showing another conversation gives up the turn.
    void agisoScannedSessions()
    {
        ListDesk d(QStringLiteral("agiso_pdd"), {200, 100, 1200, 800});
        auto *h = static_cast<ScannedAgisoHandler *>(d.handler);
        h->scanned = true;
        h->sessions = {AgisoPendingSession{QStringLiteral("张三"), QStringLiteral("在吗"), {}, {}, 210, 200, 509, 259}};
        h->chat = {{QStringLiteral("你好")}, QString(), {QStringLiteral("李四"), QStringLiteral("你好")}};
        QSignalSpy status(d.manager.get(), &AutoReplyManager::detectionStatus);
        QSignalSpy sent(d.manager.get(), &AutoReplyManager::autoReplySent);
        d.manager->enable();
        QVERIFY(d.runUntil([&] {
            return !status.isEmpty() && status.last().at(1).toString() == QStringLiteral("切换待回复会话失败，本轮跳过");
        }));
        QVERIFY(d.cursorMoves().contains(QPoint(310, 230)));
        QVERIFY(d.sender->sent.isEmpty());
        QVERIFY(d.manager->sessionLockPlatform().isEmpty());
        QCOMPARE(int(d.scans), 0);

        h->chat = {{QStringLiteral("在吗")}, QString(), {QStringLiteral("张三"), QStringLiteral("在吗")}};
        QVERIFY(d.runUntil([&] { return sent.count() == 1; }));
        QCOMPARE(d.sender->sent.value(0).second, d.main);
        QCOMPARE(d.sender->conversations, QStringList{QStringLiteral("张三")});  // the session clicked
        // Answered: the next visits pass the session over.
        QVERIFY(d.runUntil([&] {
            return status.last().at(1).toString() == QStringLiteral("待回复会话已处理过");
        }));
        QCOMPARE(d.sender->sent.size(), 1);
    }

    // Matching mode: a conversation opened from the assistant's own session
    // list is read through the assistant (its customer lines after our last
    // line), one opened from the vision service's reading of the list is read
    // from a screenshot only.
    void agisoReplyReadsTheChatItsStepFound_data()
    {
        QTest::addColumn<bool>("fromSessionList");
        QTest::addColumn<int>("screenshotReads");
        QTest::newRow("session list") << true << 0;
        QTest::newRow("vision reading") << false << 1;
    }

    void agisoReplyReadsTheChatItsStepFound()
    {
        QFETCH(bool, fromSessionList);
        QFETCH(int, screenshotReads);
        QCOMPARE(AutoReplyMatcher::customerMessagesOfRead({QStringLiteral("a")},
                                                          QStringLiteral("[对方]在吗\n[我方]在的\n[对方] 多少钱 \n[对方]\n")),
                 QStringList{QStringLiteral("多少钱")});
        QCOMPARE(AutoReplyMatcher::customerMessagesOfRead({QStringLiteral("a")}, QStringLiteral("[对方]在吗\n[我方]在的")),
                 QStringList{QStringLiteral("a")});

        ListDesk d(QStringLiteral("agiso_pdd"), {200, 100, 1200, 800});
        std::atomic<int> extracted{0};
        AutoReplyMatcher::Hooks hooks;
        hooks.capture = [](WindowId) { return QImage(100, 100, QImage::Format_RGB32); };
        hooks.extractMessages = [&](const QImage &, const QString &, QString *, QString *, QString *) {
            ++extracted;
            return QStringList{QStringLiteral("在吗")};
        };
        d.manager->setReplyPath(std::make_unique<AutoReplySelector>(*d.manager, hooks));
        d.manager->setPlatformReplyMode(QStringLiteral("agiso_pdd"), 1);
        d.manager->setPlatformAiReplyCategoryId(QStringLiteral("agiso_pdd"), 7);
        auto *h = static_cast<ScannedAgisoHandler *>(d.handler);
        h->chat = {{QStringLiteral("在吗")}, QStringLiteral("[对方]在吗"), {QStringLiteral("张三"), QStringLiteral("在吗")}};
        h->scanned = fromSessionList;
        h->sessions = {AgisoPendingSession{QStringLiteral("张三"), QStringLiteral("在吗"), {}, {}, 210, 200, 509, 259}};
        d.answer.set({candidate(QStringLiteral("张三"), QPointF(0.2, 0.5))});
        d.chat.set(chatTitled(QStringLiteral("张三")));
        bool selecting = false;
        connect(d.manager.get(), &AutoReplyManager::detectionStatus, this, [&](const QString &, const QString &text) {
            selecting = selecting || text == QStringLiteral("正在自动回复…");
        });
        d.manager->enable();
        QVERIFY(d.runUntil([&] { return selecting; }));
        QTRY_VERIFY(d.manager->sessionLockPlatform().isEmpty());
        QCOMPARE(extracted.load(), screenshotReads);
        QVERIFY(!d.manager->isAgisoVisionRead());
        QVERIFY(d.sender->sent.isEmpty());  // no script store: nothing matched
    }

    // ---------------------------------------------------------- X server

    // Desk probes drawing a conversation list with one unread row: each
    // client's cycle clicks that row of the right probe (the service answers
    // from the probe's drawing) and the reply arrives in that probe, not in
    // the other one on screen.
    void probeRowOpenedAndAnswered_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("title");
        QTest::newRow("wecom") << "wecom" << "WXWork.exe" << "WeWorkWindow" << "企业微信";
        QTest::newRow("1688") << "alibaba1688" << "AliIM1688.exe" << "Qt5QWindowIcon" << "接待中心";
        QTest::newRow("qq") << "qq" << "QQ.exe" << "Chrome_WidgetWin_1" << "QQ";
        QTest::newRow("agiso") << "agiso_pdd" << "AgisoPdd.exe" << "WindowsForms10.Window.8.app.0" << "拼多多自动发货助手";
    }

    void probeRowOpenedAndAnswered()
    {
        QFETCH(QString, key);
        QFETCH(QString, process);
        QFETCH(QString, cls);
        QFETCH(QString, title);
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        QVERIFY(serverUp());
        resetIni();
        AppSettings::instance().autoSendOverrideValue = false;
        AppSettings::instance().autoSendOverrideActive = true;

        DeskProbe::Options other;
        other.title = QStringLiteral("记事本");
        other.geometry = QRect(1100, 100, 500, 400);
        DeskProbe decoy;
        QVERIFY2(decoy.start(other), qPrintable(decoy.errorString()));

        DeskProbe::Options o;
        o.processName = process;
        o.resClass = cls;
        o.title = title;
        o.geometry = QRect(150, 120, 900, 640);
        o.paint = QStringLiteral("list:2");
        DeskProbe probe;
        QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        QVERIFY(decoy.focus());

        // The unread row as the probe drew it, as the service would point at it.
        const QJsonObject drawn = probe.samples().first().toObject();
        const QPoint row(drawn.value("x").toInt(), drawn.value("y").toInt());
        QVERIFY(aitest::loadVisionAnswers(
            m_server, QStringLiteral("detect-unread-sessions"), key,
            QJsonArray{QJsonObject{{"unread_sessions",
                                    QJsonArray{QJsonObject{{"title", "李四"},
                                                           {"click_point_norm",
                                                            QJsonObject{{"x", double(row.x()) / o.geometry.width()},
                                                                        {"y", double(row.y()) / o.geometry.height()}}}}}}}}));

        WindowManager windows;
        ClipboardManager clipboard;
        AutoReplyManager m(&clipboard, &windows, nullptr, nullptr);
        QTemporaryDir cacheDir;
        if (key == QLatin1String("wecom")) {
            m.setHandler(key, new ListClientHandler(autoreply::weComProfile(), &clipboard, &windows));
            new VisionReplyChain(m, key);
        } else if (key == QLatin1String("qq")) {
            m.setHandler(key, new QQAutoReplyHandler(&clipboard, &windows, nullptr, cacheDir.filePath("caps.json")));
            new VisionReplyChain(m, key);
        } else if (key == QLatin1String("agiso_pdd")) {
            m.setHandler(key, new AgisoAutoReplyHandler(&clipboard, &windows));
            new VisionReplyChain(m, key);
        } else {
            m.setHandler(key, new Alibaba1688AutoReplyHandler(&clipboard, &windows));
            new VisionReplyChain(m, key);
        }
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [](int) {
            Script s;
            s.id = 1;
            s.plainContent = QStringLiteral("亲，在的");
            s.appendTextBlock(s.plainContent);
            return QList<Script>{s};
        };
        source.categoryExists = [](int id) { return id == 7; };
        m.setScriptSource(source);
        m.setAddRandomEmoji(false);
        m.setIdleTimeEnabled(false);
        m.setCheckInterval(500);
        m.setPostClickWaitMs(key, 500);
        m.setPlatformReplyMode(key, 0);
        m.setPlatformCategoryId(key, 7);
        m.setPlatformEnabled(key, true);
        QSignalSpy sent(&m, &AutoReplyManager::autoReplySent);
        // Reply selection sends only to a user who has been away a moment.
        QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 3, 15000);
        m.enable();

        const QJsonObject click = probe.waitFor(QStringLiteral("click"), [&](const QJsonObject &e) {
            return qAbs(e.value("y").toInt() - row.y()) <= 2;
        }, 20000);
        QVERIFY2(!click.isEmpty(), "the unread row was not clicked");
        QVERIFY(qAbs(click.value("x").toInt() - row.x()) <= 2);
        const QJsonObject message = probe.waitFor(QStringLiteral("message"), {}, 20000);
        QVERIFY2(!message.isEmpty(), "no reply in the probe");
        QVERIFY(QJsonDocument(message).toJson().contains("亲，在的"));
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
        QCOMPARE(sent.first().at(1).toBool(), true);
        QVERIFY(decoy.events(QStringLiteral("message")).isEmpty());
        QVERIFY(decoy.events(QStringLiteral("click")).isEmpty());
        m.disable();
        AppSettings::instance().autoSendOverrideActive = false;
    }

    // WeChat's green mark on a real capture: the handler finds the green row
    // the probe drew and clicks it.
    void weChatGreenRowOnProbe()
    {
        DeskProbe::Options o;
        o.processName = QStringLiteral("Weixin.exe");
        o.title = QStringLiteral("微信");
        o.geometry = QRect(200, 100, 900, 700);
        o.paint = QStringLiteral("list:3");
        o.noInput = true;
        DeskProbe probe;
        QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        const QJsonObject drawn = probe.samples().first().toObject();
        ListClientHandler handler(autoreply::weChatProfile(), nullptr, nullptr, new RecordingSender);
        const WindowId window = handler.findMainWindow();
        QCOMPARE(window, WindowId(probe.windowId()));
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(!(image = ScreenCaptureManager().captureWindow(window)).isNull()
                                     && ListClientHandler::greenRowPoint(image, ListClientHandler::dpiScale(window)),
                                 10000);
        std::optional<bool> clicked;
        handler.clickHighlightedRow(window, image, nullptr, [&](bool ok) { clicked = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(clicked.has_value(), 10000);
        QVERIFY(*clicked);
        // The activation's title-bar click comes first.
        const QJsonObject click = probe.waitFor(QStringLiteral("click"), [](const QJsonObject &e) {
            return e.value("y").toInt() > 40;
        });
        QVERIFY(!click.isEmpty());
        QVERIFY2(qAbs(click.value("y").toInt() - drawn.value("y").toInt()) <= 32, qPrintable(QJsonDocument(click).toJson()));
    }

    // The same on the X server: the user moves onto their own window (a move
    // of the server's pointer, not of this program) while the cursor settles
    // on a client's row; neither window gets a press, and the user counts
    // as back.
    void userTakesTheMouseOnTheXServer()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        DeskProbe::Options mine;
        mine.title = QStringLiteral("记事本");
        mine.geometry = QRect(1100, 100, 500, 400);
        DeskProbe users;
        QVERIFY2(users.start(mine), qPrintable(users.errorString()));
        DeskProbe::Options o;
        o.processName = QStringLiteral("WXWork.exe");
        o.resClass = QStringLiteral("WeWorkWindow");
        o.title = QStringLiteral("企业微信");
        o.geometry = QRect(100, 100, 800, 600);
        DeskProbe client;
        QVERIFY2(client.start(o), qPrintable(client.errorString()));
        resetIni();
        AutoReplyManager m(nullptr, nullptr, nullptr, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 1, 15000);

        QObject context;
        std::optional<bool> clicked;
        autoreply::clickAt(&context, WindowId(client.windowId()), QPoint(400, 400), "[test]", "row",
                           [&] { return m.userIdleSeconds() >= 1; }, [&](bool ok) { clicked = ok; });
        QTimer::singleShot(10, [] {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 1300, 300, 0);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // processed
            xcb_disconnect(c);
        });
        QTRY_VERIFY_WITH_TIMEOUT(clicked.has_value(), 10000);
        QVERIFY(!*clicked);
        QVERIFY(m.userIdleSeconds() < 1);
        // A middle click into each window after the fact: the X server hands
        // each window its presses in order, so a press of the program, had
        // there been one, arrives before the marker does.
        const auto marker = [](QPoint at) {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, 2, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 2, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // processed
            xcb_disconnect(c);
        };
        const auto middle = [](const QJsonObject &e) { return e.value("button").toString() == QLatin1String("middle"); };
        for (DeskProbe *probe : {&users, &client}) {
            marker(probe->geometry().center());
            QVERIFY(!probe->waitFor(QStringLiteral("click"), middle).isEmpty());
            const QList<QJsonObject> clicks = probe->events(QStringLiteral("click"));
            QCOMPARE(clicks.size(), 1);
            QVERIFY(middle(clicks.first()));
        }
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestListClients, QGuiApplication)
#include "tst_listclients_xvfb.moc"
