// The six popup clients' auto-reply handlers.
//
// On the fake desktop: the click points of every rectangle, the popup
// searches and their scoring, the candidate filter's reasons, the workbench
// process cache, hold-off and back-off, and the refusals of sendScript.
//
// On a real X server with desk probes dressed as each client's workbench and
// reminder popup: every popup is found and clicked at its point; a decoy of
// another process with the same words is never found, clicked or typed into;
// a probe lying over the click point is never clicked (and Jingdong backs off
// at the third failed click); the posted clicks of the three filtered clients
// reach their popups; and one full cycle runs through a real AutoReplyManager
// from the popup to the reply typed into the workbench.

#include "support/DeskProbe.h"
#include "support/PopupHandlers.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/UserHands.h"
#include "../platform/X11TestServer.h"

#include "autoreply/AutoReplyManager.h"
#include "autoreply/FilteredPopupHandlers.h"
#include "autoreply/JingdongAutoReplyHandler.h"
#include "autoreply/PopupClientHandlers.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>

#include <optional>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::JournalEntry;
using tivra::test::DeskProbe;
using tivra::test::ProgramKeyWatch;
using tivra::test::UserHands;

namespace {

using tivra::test::makePopupHandler;

// A fake desktop with a window manager over it.
struct FakeDesk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<WindowManager> windows = std::make_unique<WindowManager>();
    QHash<QString, ProcessId> pids;
    QList<WindowId> added;  // in the order of the descriptions given to addAll

    // "class|title|process|WxH[+X+Y][|flag ...]", flags: child (of the first
    // window), noframe (a popup without sizing frame), hidden, iconic,
    // unreadable (the process cannot be read).
    WindowId add(const QString &description)
    {
        const QStringList f = description.split(QLatin1Char('|'));
        const QString process = f.value(2);
        const QStringList flags = f.value(4).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!pids.contains(process))
            pids.insert(process, ProcessId(7000 + pids.size()));
        const ProcessId pid = pids.value(process);
        static const QRegularExpression shape(QStringLiteral("^(\\d+)x(\\d+)(?:([+-]\\d+)([+-]\\d+))?$"));
        const QRegularExpressionMatch m = shape.match(f.value(3));
        const int x = m.captured(3).isEmpty() ? 300 : m.captured(3).toInt();
        const int y = m.captured(4).isEmpty() ? 200 : m.captured(4).toInt();
        const WinRect rect{x, y, x + m.captured(1).toInt(), y + m.captured(2).toInt()};
        auto builder = fake.window().cls(f.value(0)).title(f.value(1)).rect(rect);
        if (flags.contains(QLatin1String("unreadable")))
            builder.pid(pid);
        else
            builder.process(QStringLiteral("C:/Apps/") + process, pid);
        if (flags.contains(QLatin1String("child")))
            builder.parent(added.first()).style(w32::WS_CHILD | w32::WS_VISIBLE);
        if (flags.contains(QLatin1String("noframe")))
            builder.style(w32::WS_POPUP | w32::WS_VISIBLE);
        if (flags.contains(QLatin1String("hidden")))
            builder.visible(false);
        if (flags.contains(QLatin1String("iconic")))
            builder.iconic(true);
        const WindowId id = builder.add();
        added.append(id);
        return id;
    }
    // Adds the windows so that they enumerate in the order given (the
    // children after their parent).
    void addAll(const QStringList &specs)
    {
        QList<WindowId> ids(specs.size());
        for (int i = specs.size() - 1; i >= 0; --i) {
            if (!specs.at(i).contains(QLatin1String("|child")))
                ids[i] = add(specs.at(i));
        }
        added = ids;
        for (int i = 0; i < specs.size(); ++i) {
            if (specs.at(i).contains(QLatin1String("|child")))
                added[i] = add(specs.at(i));
        }
        added = added.mid(0, specs.size());
    }
};

// Clicks the handler's popup and waits for the outcome: on the fake's
// virtual clock when fake is given, else on the real one.
bool clickNow(AutoReplyHandler &h, FakePlatform *fake = nullptr)
{
    std::optional<bool> outcome;
    h.clickPopup([] { return true; }, [&](bool clicked) { outcome = clicked; });
    const auto finished = [&] { return outcome.has_value(); };
    if (fake ? !fake->runUntil(finished, 10000) : !QTest::qWaitFor(finished, 15000))
        return false;
    return *outcome;
}

// Every message logged while it lives.
class LogLines
{
public:
    LogLines() { m_previous = qInstallMessageHandler(&LogLines::handle); }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        store().clear();
    }
    QString text() const { return store().join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &line) { store() << line; }
    static QStringList &store()
    {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler m_previous = nullptr;
};

// A client's workbench with its reminder popup ("class|title|WxH+X+Y[|type]"),
// one process of the given executable name.
DeskProbe::Options shopOptions(const QString &process, const QString &cls, const QString &title, const QString &popup,
                               bool popupCloses = false, const QRect &geometry = QRect(100, 100, 1000, 700))
{
    DeskProbe::Options o;
    o.processName = process;
    o.resClass = cls;
    o.title = title;
    o.geometry = geometry;
    o.extraArgs = {QStringLiteral("--popup"), popup};
    if (popupCloses)
        o.extraArgs << QStringLiteral("--popup-closes");
    return o;
}

// The Pinduoduo workbench and its reminder, which a click closes (the
// workbench comes to the front).
DeskProbe::Options pinduoduoShop()
{
    return shopOptions(QStringLiteral("PddWorkbench"), QStringLiteral("PddWorkbenchFrame"), QStringLiteral("拼多多工作台"),
                       QStringLiteral("MsgRemindDlg|新消息|300x120+1500+900"), true, QRect(100, 100, 800, 600));
}

// The Pinduoduo workbench's auto-reply on the real desktop, from cleared
// settings: its own handler and sender, one reply ("亲，在的") in fixed mode,
// visits every 500 ms, replies once the user has been idle for idleSeconds.
struct PinduoduoReplies
{
    static bool clearSettings()
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"))
            .clear();
        return true;
    }

    explicit PinduoduoReplies(int idleSeconds)
    {
        const QString key = QStringLiteral("pinduoduo");
        m.setHandler(key, new PinduoduoAutoReplyHandler(&clipboard, &windows));
        AutoReplyManager::ScriptSource source;
        source.scriptsOfCategory = [](int id) {
            Script s;
            s.id = 1;
            s.categoryId = id;
            s.plainContent = QStringLiteral("亲，在的");
            return QList<Script>{s};
        };
        source.categoryExists = [](int id) { return id == 7; };
        m.setScriptSource(source);
        m.setAddRandomEmoji(false);
        m.setCheckInterval(500);
        m.setIdleTimeSeconds(idleSeconds);
        m.setPostClickWaitMs(key, 500);
        m.setPlatformReplyMode(key, 0);
        m.setPlatformCategoryId(key, 7);
        m.setPlatformEnabled(key, true);
    }

    bool cleared = clearSettings();  // before the manager reads them
    WindowManager windows;
    ClipboardManager clipboard;
    AutoReplyManager m{&clipboard, &windows, nullptr, nullptr};
};

QPoint offsetBy(QPoint p, const WinRect &r)
{
    return p - QPoint(r.left, r.top);
}

} // namespace

class TestPopupClients : public QObject
{
    Q_OBJECT

private slots:
    // ------------------------------------------------------ click points

    void jingdongClickPoints_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<QPoint>>("points");  // primary, fallback-top, fallback-middle; from the top-left
        QTest::newRow("180 px, 35 from bottom") << 180 << 35 << 0.5
                                                << QList<QPoint>{{260, 90}, {249, 60}, {249, 90}};
        QTest::newRow("60 px, 35 from bottom") << 60 << 35 << 0.5 << QList<QPoint>{{260, 25}, {249, 40}, {249, 30}};
        QTest::newRow("ratio 0.9: fallbacks at 0.48") << 180 << 35 << 0.9
                                                      << QList<QPoint>{{468, 90}, {249, 60}, {249, 90}};
        QTest::newRow("100 px, 43 from bottom") << 100 << 43 << 0.5 << QList<QPoint>{{260, 45}, {249, 55}, {249, 50}};
        QTest::newRow("300 px: distance capped at 100") << 300 << 35 << 0.5
                                                         << QList<QPoint>{{260, 200}, {249, 90}, {249, 150}};
        QTest::newRow("210 px: top point at a third") << 210 << 35 << 0.5
                                                      << QList<QPoint>{{260, 110}, {249, 70}, {249, 105}};
        QTest::newRow("40 px: bounds cross, top + 20 wins") << 40 << 50 << 0.2
                                                             << QList<QPoint>{{104, 20}, {156, 20}, {156, 20}};
    }
    void jingdongClickPoints()
    {
        QFETCH(int, height);
        QFETCH(int, offset);
        QFETCH(double, ratio);
        QFETCH(QList<QPoint>, points);
        const WinRect r{100, 200, 620, 200 + height};
        const auto got = JingdongAutoReplyHandler::clickPoints(r, ratio, offset);
        QCOMPARE(got.size(), 3);
        QCOMPARE(QByteArray(got[0].label), QByteArray("primary-bottom"));
        QCOMPARE(QByteArray(got[1].label), QByteArray("fallback-top"));
        QCOMPARE(QByteArray(got[2].label), QByteArray("fallback-middle"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(offsetBy(got[i].point, r), points[i]);
    }

    void filteredClickPoints_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("share");
        QTest::addColumn<QList<QPoint>>("points");
        QTest::newRow("WeChat store 200x100, 150 down: bottom - 20")
            << QSize(200, 100) << 0.5 << 150 << 0.48 << QList<QPoint>{{100, 80}, {70, 48}, {70, 62}};
        QTest::newRow("Douyin 300x200, ratio held at 0.9")
            << QSize(300, 200) << 0.95 << 70 << 0.45 << QList<QPoint>{{270, 70}, {105, 90}, {105, 124}};
        QTest::newRow("30 px high: the band turns round")
            << QSize(300, 30) << 0.5 << 70 << 0.45 << QList<QPoint>{{150, 20}, {105, 13}, {105, 18}};
    }
    void filteredClickPoints()
    {
        QFETCH(QSize, size);
        QFETCH(double, ratio);
        QFETCH(int, offset);
        QFETCH(double, share);
        QFETCH(QList<QPoint>, points);
        const WinRect r{40, 50, 40 + size.width(), 50 + size.height()};
        const QList<QPoint> got = FilteredPopupHandler::clickPoints(r, ratio, offset, share);
        QCOMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(offsetBy(got[i], r), points[i]);
    }

    void qianniuClickPoint_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("y");
        QTest::newRow("60 px, offset 70: bottom - 20") << 60 << 40;
        QTest::newRow("120 px, offset 70") << 120 << 70;
        QTest::newRow("30 px: top + 20") << 30 << 20;
    }
    void qianniuClickPoint()
    {
        QFETCH(int, height);
        QFETCH(int, y);
        const WinRect r{10, 10, 410, 10 + height};
        QCOMPARE(offsetBy(QianniuAutoReplyHandler::clickPoint(r, 0.5, 70), r), QPoint(200, y));
    }

    // ------------------------------------------------------ popup search

    void popupSearch_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("windows");  // in enumeration order, top first
        QTest::addColumn<int>("found");            // index into windows; -1: none
        const QString pdd = QStringLiteral("pinduoduo"), jd = QStringLiteral("jingdong"),
                      qn = QStringLiteral("qianniu"), dd = QStringLiteral("doudian"),
                      xhs = QStringLiteral("xiaohongshu"), wcs = QStringLiteral("wechatstore");
        QTest::newRow("pdd: the reminder") << pdd << QStringList{"MsgRemindDlg|新消息|PddWorkbench.exe|300x120"} << 0;
        QTest::newRow("pdd: an order notice is not, and no other is tried")
            << pdd << QStringList{"MsgRemindDlg|订单提醒|PddWorkbench.exe|300x120", "MsgRemindDlg|新消息|PDD.exe|300x120"}
            << -1;
        QTest::newRow("pdd: another process's reminder is no candidate")
            << pdd << QStringList{"MsgRemindDlg|新消息|chrome.exe|300x120", "MsgRemindDlg|新消息|PddWorkbench.exe|300x120"}
            << 1;
        QTest::newRow("pdd: an unreadable process fails")
            << pdd << QStringList{"MsgRemindDlg|新消息|PddWorkbench.exe|300x120|unreadable"} << -1;
        QTest::newRow("qianniu: 200 x 60 is found")
            << qn << QStringList{"QWindowToolSaveBits|消息提醒|AliWorkbench.exe|200x60"} << 0;
        QTest::newRow("qianniu: 1001 wide never")
            << qn << QStringList{"QWindowToolSaveBits|消息提醒|AliWorkbench.exe|1001x120"} << -1;
        QTest::newRow("qianniu: equal scores, the first wins")
            << qn
            << QStringList{"QWindowToolSaveBits|消息提醒|AliWorkbench.exe|380x120",
                           "QWindowToolSaveBits|消息提醒|AliWorkbench.exe|420x120"}
            << 0;
        QTest::newRow("jingdong: 520x180 beats 500x200")
            << jd
            << QStringList{"QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|500x200",
                           "QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|520x180"}
            << 1;
        QTest::newRow("jingdong: 520x180 beats 500x200, other order")
            << jd
            << QStringList{"QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|520x180",
                           "QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|500x200"}
            << 0;
        QTest::newRow("jingdong: 新消息提醒 alone is no reminder")
            << jd << QStringList{"QWindowToolSaveBits|新消息提醒|JMWorkStation.exe|520x180"} << -1;
        QTest::newRow("jingdong: 新消息提醒 of 咚咚")
            << jd << QStringList{"QWindowToolSaveBits|咚咚 新消息提醒|JMWorkStation.exe|520x180"} << 0;
        QTest::newRow("jingdong: 700 px high, found by the second pass")
            << jd << QStringList{"QWindowToolSaveBits|待回复顾客(3)|Jingmai.exe|520x700"} << 0;
        QTest::newRow("jingdong: the first pass beats an earlier window of any class")
            << jd
            << QStringList{"Other|待回复顾客|JMWorkStation.exe|520x180",
                           "QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|700x400"}
            << 1;
        QTest::newRow("jingdong: the same words in a browser")
            << jd << QStringList{"QWindowToolSaveBits|待回复顾客|chrome.exe|520x180"} << -1;
        const QString feige = QStringLiteral("Chrome_WidgetWin_1|抖店工作台|doudian.exe|1200x800");
        QTest::newRow("doudian: the message window beats a smaller one")
            << dd
            << QStringList{feige, "Popup|通知|doudian.exe|250x100", "Popup|商家消息窗口|doudian.exe|400x300",
                           "Popup|小|doudian.exe|260x90"}
            << 2;
        QTest::newRow("doudian: otherwise the smallest, excluded titles skipped")
            << dd
            << QStringList{feige, "Popup|A|doudian.exe|400x300", "Popup|设置|doudian.exe|250x70",
                           "Popup|B|doudian.exe|300x100"}
            << 3;
        QTest::newRow("doudian: a browser tab is no workbench")
            << dd
            << QStringList{"Chrome_WidgetWin_1|抖店工作台 - Chrome|chrome.exe|1200x800",
                           "Popup|商家消息窗口|chrome.exe|400x300"}
            << -1;
        const QString qianfan = QStringLiteral("Chrome_WidgetWin_1|千帆客服工作台|qianfan-workbench.exe|1200x800");
        QTest::newRow("xiaohongshu: a D3D child of the main window first")
            << xhs
            << QStringList{qianfan, "Intermediate D3D Window||qianfan-workbench.exe|300x120+400+400|child",
                           "Popup|新消息|qianfan-workbench.exe|300x120"}
            << 1;
        QTest::newRow("xiaohongshu: a reminder word beats the smallest")
            << xhs
            << QStringList{qianfan, "Popup|小窗|qianfan-workbench.exe|250x70", "Popup|待回复 2|qianfan-workbench.exe|400x300"}
            << 2;
        QTest::newRow("xiaohongshu: the main window alone") << xhs << QStringList{qianfan} << -1;
        QTest::newRow("xiaohongshu: a browser tab is no workbench")
            << xhs
            << QStringList{"Chrome_WidgetWin_1|小红书千帆 - Chrome|chrome.exe|1200x800", "Popup|新消息|chrome.exe|300x120"}
            << -1;
        const QString store = QStringLiteral("Chrome_WidgetWin_1|微信小店助手|微信小店助手.exe|1000x700");
        QTest::newRow("wechatstore: a frameless render host without words")
            << wcs << QStringList{store, "Chrome_RenderWidgetHostHWND|通知|微信小店助手.exe|200x100|noframe"} << 1;
        QTest::newRow("wechatstore: a framed render host without words")
            << wcs << QStringList{store, "Chrome_RenderWidgetHostHWND|通知|微信小店助手.exe|200x100"} << -1;
        QTest::newRow("wechatstore: Chrome Legacy Window")
            << wcs << QStringList{store, "Other|chrome legacy window|微信小店助手.exe|300x200"} << 1;
    }
    void popupSearch()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, windows);
        QFETCH(int, found);
        FakeDesk desk;
        desk.addAll(windows);
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, nullptr, desk.windows.get()));
        QCOMPARE(h->detectPopup(), found >= 0);
        QCOMPARE(h->popupInfo().detected, found >= 0);
        if (found >= 0) {
            QCOMPARE(h->popupInfo().popup, desk.added.at(found));
            QCOMPARE(h->popupInfo().rect, desk.fake.windowState(desk.added.at(found))->rect);
        }
    }

    // Reminder and workbench titles can name the customer: the Jingdong
    // handler logs their lengths, never the titles.
    void jingdongLogsNoTitles()
    {
        FakeDesk desk;
        desk.addAll({QStringLiteral("Qt5152QWindowIcon|京麦工作台 王小明|JMWorkStation.exe|1200x800+100+100"),
                     QStringLiteral("QWindowToolSaveBits|待回复顾客 王小明|JMWorkStation.exe|520x180+1300+800")});
        desk.fake.setForeground(desk.added.first());
        JingdongAutoReplyHandler jd(nullptr, desk.windows.get());
        LogLines logs;
        QVERIFY(jd.detectPopup());
        clickNow(jd, &desk.fake);
        const QString text = logs.text();
        QVERIFY2(text.contains(QStringLiteral("选中弹窗")) && text.contains(QStringLiteral("attempt:")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("王小明")), qPrintable(text));
    }

    // Without a window manager nothing is a client window.
    void noWindowManagerFindsNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("windows");
        QTest::newRow("pinduoduo") << "pinduoduo" << QStringList{"MsgRemindDlg|新消息|PddWorkbench.exe|300x120"};
        QTest::newRow("jingdong") << "jingdong" << QStringList{"QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|520x180"};
        QTest::newRow("xiaohongshu")
            << "xiaohongshu"
            << QStringList{"Chrome_WidgetWin_1|千帆客服工作台|qianfan-workbench.exe|1200x800",
                           "Popup|新消息|qianfan-workbench.exe|300x120"};
    }
    void noWindowManagerFindsNothing()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, windows);
        FakeDesk desk;
        desk.addAll(windows);
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, nullptr, nullptr));
        QVERIFY(!h->detectPopup());
    }

    // ------------------------------------------------------ candidate filter

    void filterReasons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("reason");  // empty: valid
        QTest::newRow("doudian 239x300") << "doudian" << "P|x|doudian.exe|239x300" << "too_small_239x300";
        QTest::newRow("doudian 601x300") << "doudian" << "P|x|doudian.exe|601x300" << "too_large_601x300";
        QTest::newRow("doudian at -32000") << "doudian" << "P|x|doudian.exe|300x200-32000-32000"
                                           << "offscreen_sentinel";
        QTest::newRow("doudian beyond the screen") << "doudian" << "P|x|doudian.exe|300x200+5000+5000"
                                                   << "outside_virtual_screen";
        QTest::newRow("doudian 30 px high") << "doudian" << "P|x|doudian.exe|300x30" << "too_small_300x30";
        QTest::newRow("doudian hidden") << "doudian" << "P|x|doudian.exe|300x200|hidden" << "not_visible";
        QTest::newRow("doudian minimised") << "doudian" << "P|x|doudian.exe|300x200|iconic" << "iconic";
        QTest::newRow("xiaohongshu 30 px high") << "xiaohongshu" << "P|x|qianfan-workbench.exe|300x30"
                                                << "too_small_300x30";
        QTest::newRow("xiaohongshu beyond the screen is fine")
            << "xiaohongshu" << "P|x|qianfan-workbench.exe|300x200+5000+5000" << "";
        QTest::newRow("xiaohongshu main window")
            << "xiaohongshu" << "Chrome_WidgetWin_1|千帆客服工作台|qianfan-workbench.exe|1200x800"
            << "is_main_desk_not_popup";
        QTest::newRow("wechatstore 120x80") << "wechatstore" << "P|x|other.exe|120x80" << "";
        QTest::newRow("wechatstore 2000x1200") << "wechatstore" << "P|待回复|微信小店助手.exe|2000x1200+0+0" << "";
        QTest::newRow("wechatstore 119x80") << "wechatstore" << "P|x|other.exe|119x80" << "too_small_119x80";
        QTest::newRow("wechatstore: any other window of the assistant")
            << "wechatstore" << "P|x|微信小店助手.exe|300x200" << "is_main_desk_not_popup";
        QTest::newRow("wechatstore: a reminder of the assistant")
            << "wechatstore" << "P|新进线|微信小店助手.exe|300x200" << "";
        QTest::newRow("wechatstore main window")
            << "wechatstore" << "Chrome_WidgetWin_1|微信小店助手|微信小店助手.exe|1000x700" << "is_main_desk_not_popup";
    }
    void filterReasons()
    {
        QFETCH(QString, key);
        QFETCH(QString, window);
        QFETCH(QString, reason);
        FakeDesk desk;
        const WindowId id = desk.add(window);
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, nullptr, desk.windows.get()));
        const FilteredPopupHandler::Verdict v = static_cast<FilteredPopupHandler *>(h.get())->filter(id);
        QCOMPARE(v.reason, reason);
        QCOMPARE(v.valid, reason.isEmpty());
    }

    // The workbench process is searched once and again when it is gone.
    void workbenchProcessIsCached()
    {
        FakeDesk desk;
        const WindowId main = desk.add(QStringLiteral("Chrome_WidgetWin_1|抖店工作台|doudian.exe|1200x800"));
        DoudianAutoReplyHandler h(nullptr, desk.windows.get());
        const ProcessId pid = desk.pids.value(QStringLiteral("doudian.exe"));
        QCOMPARE(h.workbenchProcessId(), pid);
        desk.fake.setWindowTitle(main, QStringLiteral("其他"));
        QCOMPARE(h.workbenchProcessId(), pid);  // cached while the process lives
        desk.fake.fakeSystem().removeProcess(pid);
        QCOMPARE(h.workbenchProcessId(), ProcessId(0));
    }

    // ------------------------------------------------------ hold-off

    void holdOffAndBackOff()
    {
        FakeDesk desk;
        PinduoduoAutoReplyHandler pdd(nullptr, desk.windows.get());
        QVERIFY(!pdd.shouldHandlePopup(0));
        pdd.markPopupHandled(0x42);
        QVERIFY(!pdd.shouldHandlePopup(0x42));
        QVERIFY(pdd.shouldHandlePopup(0x43));  // another popup at once
        desk.fake.advance(4999);
        QVERIFY(!pdd.shouldHandlePopup(0x42));
        desk.fake.advance(1);
        QVERIFY(pdd.shouldHandlePopup(0x42));
        pdd.markPopupNoReply(0x42);
        desk.fake.advance(299999);
        QVERIFY(!pdd.shouldHandlePopup(0x42));
        desk.fake.advance(1);
        QVERIFY(pdd.shouldHandlePopup(0x42));
        pdd.markPopupNoReply(0x42);
        pdd.markPopupHandled(0x42);  // back to the 5 s rule
        desk.fake.advance(5000);
        QVERIFY(pdd.shouldHandlePopup(0x42));
        // An answered popup keeps its hold-off from the end of the reply.
        pdd.markPopupHandled(0x42);
        desk.fake.advance(4000);
        pdd.markPopupAnswered();
        desk.fake.advance(4000);
        QVERIFY(!pdd.shouldHandlePopup(0x42));

        JingdongAutoReplyHandler jd(nullptr, desk.windows.get());
        jd.markPopupClickFailed(0x50);
        jd.markPopupClickFailed(0x50);
        desk.fake.advance(5000);
        QVERIFY(jd.shouldHandlePopup(0x50));
        QTest::ignoreMessage(QtInfoMsg, "[JingdongHandler] 弹窗点击连续失败 3 次，退避 60 秒后再试");
        jd.markPopupClickFailed(0x50);
        QVERIFY(jd.shouldHandlePopup(0x51));  // a new popup is tried at once
        desk.fake.advance(59999);
        QVERIFY(!jd.shouldHandlePopup(0x50));
        desk.fake.advance(1);
        QVERIFY(jd.shouldHandlePopup(0x50));
        jd.resetPopupTracking();
        QCOMPARE(jd.consecutiveFailures(), 0);
    }

    // ------------------------------------------------------ refusals

    void refusalsCompleteOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("window");  // a window description; "" none; "gone" a destroyed one
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("warning");
        QTest::newRow("pinduoduo: empty script") << "pinduoduo" << "" << false << "" << true
                                                 << "[PinduoduoHandler] 话术内容为空";
        QTest::newRow("jingdong: only a picture goes on to the window test")
            << "jingdong" << "" << true << "" << true << "[JingdongHandler] 未提供有效的绑定窗口句柄";
        QTest::newRow("qianniu: the window is gone") << "qianniu" << "在的" << false << "gone" << true
                                                     << "[QianniuHandler] 未提供有效的绑定窗口句柄";
        QTest::newRow("doudian: another program's window")
            << "doudian" << "在的" << false << "Notepad|无标题 - 记事本|notepad.exe|800x600" << true
            << "[DoudianHandler] 绑定窗口不是抖店飞鸽主工作台";
        QTest::newRow("doudian: no window manager")
            << "doudian" << "在的" << false << "Chrome_WidgetWin_1|抖店飞鸽|doudian.exe|1200x800" << false
            << "[DoudianHandler] 绑定窗口不是抖店飞鸽主工作台";
        QTest::newRow("xiaohongshu: a browser tab titled like the workbench")
            << "xiaohongshu" << "在的" << false << "Chrome_WidgetWin_1|小红书千帆 - Chrome|chrome.exe|1200x800" << true
            << "";
        QTest::newRow("wechatstore: empty script") << "wechatstore" << "" << false << "" << true << "";
    }
    void refusalsCompleteOnce()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(QString, window);
        QFETCH(bool, manager);
        QFETCH(QString, warning);
        FakeDesk desk;
        WindowId target = 0;
        if (window == QLatin1String("gone")) {
            target = desk.add(QStringLiteral("Qt5QWindowIcon|接待中心|AliWorkbench.exe|1200x800"));
            desk.fake.destroyWindow(target);
        } else if (!window.isEmpty()) {
            target = desk.add(window);
        }
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, nullptr, manager ? desk.windows.get() : nullptr));
        QSignalSpy done(h.get(), &AutoReplyHandler::sendCompleted);
        Script s;
        s.plainContent = text;
        if (image)
            s.imageFiles = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        h->sendScript(s, target);
        desk.fake.runUntilIdle(60000);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(desk.fake.journalSlice({QStringLiteral("SendInput")}).isEmpty());
    }

    // The click lands nowhere when another window lies over the point, and
    // never outside the popup.
    void coveredPointIsNotClicked()
    {
        FakeDesk desk;
        desk.addAll({QStringLiteral("Notepad|记事本|notepad.exe|200x200+350+230"),
                     QStringLiteral("MsgRemindDlg|新消息|PddWorkbench.exe|300x120+300+200")});
        PinduoduoAutoReplyHandler h(nullptr, desk.windows.get());
        QVERIFY(h.detectPopup());
        QVERIFY(!clickNow(h, &desk.fake));
        QVERIFY(desk.fake.journalSlice({QStringLiteral("SendInput")}).isEmpty());
        desk.fake.destroyWindow(desk.added.first());
        QVERIFY(clickNow(h, &desk.fake));
        // An offset beyond the popup is held inside it.
        h.setClickYOffset(500);
        QVERIFY(clickNow(h, &desk.fake));
        const auto cursor = desk.fake.journalSlice({QStringLiteral("SetCursorPos")});
        QCOMPARE(cursor.size(), 2);
        QCOMPARE(cursor.at(0).args, QStringLiteral("450,270"));
        QCOMPARE(cursor.at(1).args, QStringLiteral("450,319"));
    }

    // A popup click never holds the GUI thread: its waits (cursor settling,
    // looking for the workbench, between points) are timers, so no step
    // blocks for more than 100 ms, and a stop between two steps is seen
    // before the next input.
    void popupClickWaitsOnTimers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("windows");
        QTest::newRow("pinduoduo") << "pinduoduo" << QStringList{"MsgRemindDlg|新消息|PddWorkbench.exe|300x120+300+200"};
        QTest::newRow("jingdong") << "jingdong"
                                  << QStringList{"QWindowToolSaveBits|待回复顾客|JMWorkStation.exe|520x180+1300+800"};
        QTest::newRow("qianniu") << "qianniu"
                                 << QStringList{"QWindowToolSaveBits|消息提醒|AliWorkbench.exe|400x120+1400+800"};
        QTest::newRow("doudian") << "doudian"
                                 << QStringList{"Chrome_WidgetWin_1|抖店工作台|doudian.exe|1200x800+0+0",
                                                "Popup|商家消息窗口|doudian.exe|400x300+1400+700"};
    }
    void popupClickWaitsOnTimers()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, windows);
        FakeDesk desk;
        desk.addAll(windows);
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, nullptr, desk.windows.get()));
        QVERIFY(h->detectPopup());
        const qint64 start = desk.fake.now();
        clickNow(*h, &desk.fake);
        QVERIFY(!desk.fake.journalSlice({QStringLiteral("SendInput")}, start).isEmpty());
        int blocked = 0;
        for (const JournalEntry &e : desk.fake.journalSlice({QStringLiteral("Sleep")}, start)) {
            if (e.thread == QLatin1String("gui"))
                blocked += e.args.toInt();
        }
        QVERIFY2(blocked <= 100, qPrintable(QStringLiteral("the GUI thread slept %1 ms").arg(blocked)));

        // Switched off once the cursor has moved: no button goes down.
        bool on = true;
        desk.fake.onOperation(QStringLiteral("SetCursorPos"), [&](const JournalEntry &) { on = false; });
        std::optional<bool> outcome;
        const qint64 again = desk.fake.now();
        h->clickPopup([&] { return on; }, [&](bool clicked) { outcome = clicked; });
        QVERIFY(desk.fake.runUntil([&] { return outcome.has_value(); }, 10000));
        desk.fake.onOperation(QString(), nullptr);
        QCOMPARE(*outcome, false);
        QVERIFY(desk.fake.journalSlice({QStringLiteral("SendInput")}, again).isEmpty());
        desk.fake.advance(5000);
        QVERIFY(desk.fake.journalSlice({QStringLiteral("SendInput")}, again).isEmpty());
    }

    // Qianniu raises its popup before the click; the right to take the
    // foreground goes to the popup's process alone.
    void qianniuRaisesForItsOwnProcessOnly()
    {
        FakeDesk desk;
        desk.fake.setActivationPolicy(FakePlatform::ActivationPolicy::ForegroundRules);
        const WindowId own = desk.fake.window().cls(QStringLiteral("Qt6QWindowIcon")).title(QStringLiteral("Tivra"))
                                 .pid(desk.fake.system().currentProcessId()).rect({0, 0, 400, 300}).add();
        desk.fake.setForeground(own);
        const WindowId popup = desk.add(QStringLiteral("QWindowToolSaveBits|消息提醒|AliWorkbench.exe|400x120+1400+800"));
        QianniuAutoReplyHandler h(nullptr, desk.windows.get());
        QVERIFY(h.detectPopup());
        QVERIFY(clickNow(h, &desk.fake));
        const auto allowed = desk.fake.journalSlice({QStringLiteral("AllowSetForegroundWindow")});
        QCOMPARE(allowed.size(), 1);
        QCOMPARE(allowed.first().args, QString::number(desk.pids.value(QStringLiteral("AliWorkbench.exe"))));
        QCOMPARE(desk.fake.windows().foregroundWindow(), popup);
        const auto cursor = desk.fake.journalSlice({QStringLiteral("SetCursorPos")});
        QCOMPARE(cursor.size(), 1);
        QCOMPARE(cursor.first().args, QStringLiteral("1600,870"));
    }

    // A handler installed after the settings were read still gets the
    // stored click geometry, held in its client's range.
    void storedClickGeometryReachesTheHandler()
    {
        FakeDesk desk;
        {
            QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                        QStringLiteral("settings"));
            s.clear();
            s.setValue(QStringLiteral("autoReply/platforms/qianniu/clickXRatio"), 0.7);
            s.setValue(QStringLiteral("autoReply/platforms/jingdong/clickYOffsetFromBottom"), 500);
        }
        AutoReplyManager m(nullptr, desk.windows.get(), nullptr, nullptr);
        m.setHandler(QStringLiteral("qianniu"), new QianniuAutoReplyHandler(nullptr, desk.windows.get()));
        m.setHandler(QStringLiteral("jingdong"), new JingdongAutoReplyHandler(nullptr, desk.windows.get()));
        QCOMPARE(m.clickXRatio(QStringLiteral("qianniu")), 0.7);
        QCOMPARE(m.clickYOffset(QStringLiteral("jingdong")), 200);
        QCOMPARE(m.clickXRatio(QStringLiteral("jingdong")), 0.5);
    }

    // ------------------------------------------------------ on the X server

    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
    }

    void popupsAreFoundAndClicked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("mainClass");
        QTest::addColumn<QString>("mainTitle");
        QTest::addColumn<QString>("popup");  // class|title|WxH+X+Y[|type]
        QTest::addColumn<QPoint>("point");   // the first click, in the popup
        QTest::addColumn<bool>("posted");    // the popup also gets posted clicks
        QTest::newRow("pinduoduo") << "pinduoduo" << "PddWorkbench" << "PddWorkbenchFrame" << "拼多多工作台"
                                   << "MsgRemindDlg|新消息|300x120+1400+800" << QPoint(150, 70) << false;
        QTest::newRow("qianniu") << "qianniu" << "AliWorkbench" << "Qt5QWindowIcon" << "接待中心"
                                 << "QWindowToolSaveBits|消息提醒|400x120+1400+800" << QPoint(200, 70) << false;
        QTest::newRow("jingdong") << "jingdong" << "JMWorkStation" << "Qt5152QWindowIcon" << "京麦"
                                  << "QWindowToolSaveBits|待回复顾客|520x180+1300+800" << QPoint(260, 90) << false;
        QTest::newRow("doudian") << "doudian" << "doudian" << "FeigeMain" << "抖店工作台"
                                 << "FeigePopup|商家消息窗口|300x120+1400+800|utility" << QPoint(150, 70) << true;
        QTest::newRow("xiaohongshu") << "xiaohongshu" << "qianfan-workbench" << "QianfanMain" << "千帆客服工作台"
                                     << "QianfanPopup|新消息|300x120+1400+800|utility" << QPoint(150, 70) << true;
        QTest::newRow("wechatstore") << "wechatstore" << "微信小店助手" << "Chrome_WidgetWin_1" << "微信小店助手"
                                     << "Chrome_RenderWidgetHostHWND|Chrome Legacy Window|200x100+1400+800|notification"
                                     << QPoint(100, 80) << true;
    }
    void popupsAreFoundAndClicked()
    {
        QFETCH(QString, key);
        QFETCH(QString, process);
        QFETCH(QString, mainClass);
        QFETCH(QString, mainTitle);
        QFETCH(QString, popup);
        QFETCH(QPoint, point);
        QFETCH(bool, posted);
        const QStringList shape = popup.split(QLatin1Char('|'));

        DeskProbe shop;
        const DeskProbe::Options o = shopOptions(process, mainClass, mainTitle, popup, true);
        QVERIFY2(shop.start(o), qPrintable(shop.errorString()));
        const WindowId popupId = WindowId(shop.events(QStringLiteral("ready")).first().value("popup").toInteger());

        // The same windows under a browser's name, on top of the client's.
        DeskProbe decoy;
        DeskProbe::Options d = o;
        d.processName = QStringLiteral("chrome");
        d.geometry = QRect(150, 150, 1000, 700);
        QStringList decoyShape = shape;
        decoyShape[2] = QStringLiteral("%1+100+200").arg(shape.at(2).section(QLatin1Char('+'), 0, 0));
        d.extraArgs = {QStringLiteral("--popup"), decoyShape.join(QLatin1Char('|'))};
        QVERIFY2(decoy.start(d), qPrintable(decoy.errorString()));

        WindowManager windows;
        ClipboardManager clipboard;
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, &clipboard, &windows));
        QVERIFY(h->detectPopup());
        QCOMPARE(h->popupWindow(), popupId);
        QVERIFY(h->shouldHandlePopup(popupId));
        QVERIFY(clickNow(*h));
        const QJsonObject click = shop.waitFor(QStringLiteral("popup-click"));
        QVERIFY(!click.isEmpty());
        QCOMPARE(QPoint(click.value("x").toInt(), click.value("y").toInt()), point);
        if (posted) {
            const QJsonObject post = shop.waitFor(QStringLiteral("popup-click"),
                                                  [](const QJsonObject &e) { return e.value("synthetic").toBool(); });
            QVERIFY(!post.isEmpty());
            QCOMPARE(QPoint(post.value("x").toInt(), post.value("y").toInt()), point);
        }
        QCOMPARE(decoy.events(QStringLiteral("popup-click")).size(), 0);
        QCOMPARE(decoy.events(QStringLiteral("click")).size(), 0);
    }

    // A probe lying over the click point is never clicked; Jingdong's third
    // failed click in a row starts its back-off.
    void coveredPopupIsNeverClickedThrough_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QRect>("cover");  // over every click point
        QTest::newRow("pinduoduo") << "pinduoduo" << "PddWorkbench" << "MsgRemindDlg|新消息|300x120+1400+800"
                                   << QRect(1400, 800, 300, 120);
        QTest::newRow("jingdong") << "jingdong" << "JMWorkStation" << "QWindowToolSaveBits|待回复顾客|520x180+1300+800"
                                  << QRect(1300, 800, 520, 180);
        QTest::newRow("doudian") << "doudian" << "doudian" << "FeigePopup|商家消息窗口|300x120+1400+800|utility"
                                 << QRect(1400, 800, 300, 120);
    }
    void coveredPopupIsNeverClickedThrough()
    {
        QFETCH(QString, key);
        QFETCH(QString, process);
        QFETCH(QString, popup);
        QFETCH(QRect, cover);
        DeskProbe shop;
        QVERIFY2(shop.start(shopOptions(process,
                                        key == QLatin1String("jingdong") ? QStringLiteral("Qt5QWindowIcon")
                                                                         : QStringLiteral("Main"),
                                        key == QLatin1String("doudian") ? QStringLiteral("抖店工作台")
                                                                        : QStringLiteral("工作台"),
                                        popup)),
                 qPrintable(shop.errorString()));
        DeskProbe cover1;
        DeskProbe::Options c;
        c.processName = QStringLiteral("notepad");
        c.title = QStringLiteral("记事本");
        c.geometry = cover;
        QVERIFY2(cover1.start(c), qPrintable(cover1.errorString()));

        WindowManager windows;
        ClipboardManager clipboard;
        std::unique_ptr<PopupClientHandler> h(makePopupHandler(key, &clipboard, &windows));
        QVERIFY(h->detectPopup());
        const WindowId popupId = h->popupWindow();
        for (int failure = 1; failure <= 3; ++failure) {
            if (failure == 3)
                QTest::ignoreMessage(QtInfoMsg, qPrintable(h->profile().tag
                                                           + QStringLiteral(" 弹窗点击连续失败 3 次，退避 60 秒后再试")));
            QVERIFY(!clickNow(*h));
            h->markPopupClickFailed(popupId);
        }
        QVERIFY(!h->shouldHandlePopup(popupId));
        // Settle: whatever reached the probes has been reported.
        QVERIFY(shop.focus());
        QCOMPARE(cover1.events(QStringLiteral("click")).size(), 0);
        QCOMPARE(shop.events(QStringLiteral("click")).size(), 0);
        // Only the filtered client posts to the popup itself, never a real click.
        for (const QJsonObject &e : shop.events(QStringLiteral("popup-click")))
            QVERIFY(e.value("synthetic").toBool());
        QCOMPARE(shop.events(QStringLiteral("popup-click")).isEmpty(), key != QLatin1String("doudian"));
    }

    // A Jingdong click counts only when it is seen to work. With the
    // workbench in front already, a popup that stays where it is (or moves
    // by less than 4 px) gets all three points in order and the click fails;
    // one that moves by 4 px counts after the first point.
    void jingdongClickNeedsAVisibleEffect_data()
    {
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("clicked");
        QTest::addColumn<QList<QPoint>>("points");
        const QList<QPoint> all{{260, 90}, {249, 60}, {249, 90}};
        QTest::newRow("stays") << 0 << false << all;
        // The points stay where the popup was when the click began.
        QTest::newRow("moves 3 px") << 3 << false << QList<QPoint>{{260, 90}, {246, 60}, {246, 90}};
        QTest::newRow("moves 4 px") << 4 << true << QList<QPoint>{{260, 90}};
    }
    void jingdongClickNeedsAVisibleEffect()
    {
        QFETCH(int, shift);
        QFETCH(bool, clicked);
        QFETCH(QList<QPoint>, points);
        DeskProbe::Options o = shopOptions(QStringLiteral("JMWorkStation"), QStringLiteral("Qt5152QWindowIcon"),
                                           QStringLiteral("京麦"),
                                           QStringLiteral("QWindowToolSaveBits|待回复顾客|520x180+1300+800"));
        if (shift)
            o.extraArgs << QStringLiteral("--popup-shifts") << QString::number(shift);
        DeskProbe shop;
        QVERIFY2(shop.start(o), qPrintable(shop.errorString()));
        QVERIFY(shop.focus());
        WindowManager windows;
        JingdongAutoReplyHandler h(nullptr, &windows);
        QTRY_COMPARE(current().windows().foregroundWindow(), WindowId(shop.windowId()));
        QVERIFY(h.detectPopup());
        QCOMPARE(clickNow(h), clicked);
        QVERIFY(shop.focus());  // everything the probe saw has been reported
        QList<QPoint> got;
        for (const QJsonObject &e : shop.events(QStringLiteral("popup-click")))
            got << QPoint(e.value("x").toInt(), e.value("y").toInt());
        QCOMPARE(got, points);
    }

    // From the popup to the reply typed into the workbench, through the manager.
    void fullCycleRepliesIntoTheWorkbenchOnly()
    {
        DeskProbe decoy;
        QVERIFY2(decoy.start(shopOptions(QStringLiteral("chrome"), QStringLiteral("PddWorkbenchFrame"),
                                         QStringLiteral("拼多多工作台 - Chrome"),
                                         QStringLiteral("MsgRemindDlg|新消息|300x120+1500+750"), false,
                                         QRect(900, 100, 800, 600))),
                 qPrintable(decoy.errorString()));
        DeskProbe shop;
        QVERIFY2(shop.start(pinduoduoShop()), qPrintable(shop.errorString()));
        PinduoduoReplies replies(5);
        AutoReplyManager &m = replies.m;
        QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 5, 15000);
        QSignalSpy replied(&m, &AutoReplyManager::autoReplySent);
        m.enable();
        QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, 20000);
        QCOMPARE(replied.first().at(1).toBool(), true);
        const QJsonObject message = shop.waitFor(QStringLiteral("message"));
        QVERIFY(!message.isEmpty());
        QCOMPARE(tivra::test::renderMessage(message), QStringLiteral("text:亲，在的"));
        QCOMPARE(shop.events(QStringLiteral("popup-click")).first().value("x").toInt(), 150);
        m.disable();
        QVERIFY(decoy.events(QStringLiteral("key")).isEmpty());
        QVERIFY(decoy.events(QStringLiteral("popup-click")).isEmpty());
        QVERIFY(decoy.events(QStringLiteral("click")).isEmpty());
    }

    // The workbench's reminder says only that a message came. The user comes
    // back the moment the reply's paste keys went (a click into another
    // window): the reply stays in the input, unsent. At the next reminder of
    // that chat the turn finds exactly its own reply there, the user having
    // typed nothing in the workbench: it removes it and the customer gets
    // the reply once, without a question. With two chats, buyer B's
    // reminder comes between: B gets the reply, A's stays in A's input
    // until A's next reminder. Three rounds each. A message the user typed
    // in the workbench and sent there with Enter before changes nothing.
    void interruptedReplyIsSentOnceAtTheNextReminder_data()
    {
        QTest::addColumn<bool>("twoChats");
        QTest::addColumn<bool>("userSentFirst");
        QTest::newRow("one chat") << false << false;
        QTest::newRow("two chats") << true << false;
        QTest::newRow("one chat, the user sent a message there first") << false << true;
    }
    void interruptedReplyIsSentOnceAtTheNextReminder()
    {
        QFETCH(bool, twoChats);
        QFETCH(bool, userSentFirst);
        DeskProbe::Options notesOptions;
        notesOptions.title = QStringLiteral("记事本");
        notesOptions.processName = QStringLiteral("notepad");
        notesOptions.geometry = QRect(1000, 100, 500, 400);
        DeskProbe notes;
        QVERIFY2(notes.start(notesOptions), qPrintable(notes.errorString()));
        DeskProbe shop;
        QVERIFY2(shop.start(pinduoduoShop()), qPrintable(shop.errorString()));
        PinduoduoReplies replies(2);
        AutoReplyManager &m = replies.m;
        const QString key = QStringLiteral("pinduoduo");
        const QString reply = QStringLiteral("亲，在的");
        UserHands hands;
        QVERIFY(hands.ok());
        QSignalSpy replied(&m, &AutoReplyManager::autoReplySent);
        QStringList sent;  // "chat:text" of every message the workbench sent
        const auto messages = [&] {
            QStringList out;
            for (const QJsonObject &e : shop.events(QStringLiteral("message")))
                out << e.value(QStringLiteral("chat")).toString() + QLatin1Char(':') + tivra::test::renderMessage(e);
            return out;
        };
        const QJsonArray left{QJsonObject{{"type", "text"}, {"text", reply}}};
        if (userSentFirst) {
            hands.clickInto(shop.windowId(), shop.geometry().center());
            hands.type(QStringLiteral("ok\n"));
            sent << QStringLiteral(":text:ok");
            QTRY_COMPARE_WITH_TIMEOUT(messages(), sent, 10000);
        }
        for (int round = 1; round <= 3; ++round) {
            const QString a = twoChats ? QStringLiteral("A") : QString();
            {
                ProgramKeyWatch paste(0x76 /* v */, [&] {
                    hands.clickInto(notes.windowId(), notes.geometry().center());
                });
                QVERIFY(paste.ok());
                QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 2, 15000);
                if (twoChats)
                    QVERIFY(shop.setPopupChat(a));
                if (round == 1)
                    m.enable();
                else
                    QVERIFY(shop.showPopup());
                QTRY_VERIFY_WITH_TIMEOUT(paste.fired(), 20000);
            }
            QTRY_VERIFY_WITH_TIMEOUT(m.sessionLockPlatform().isEmpty() && !m.isSending(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(shop.draft(), left, 10000);
            QCOMPARE(messages(), sent);

            if (twoChats) {
                // B writes: B gets the reply; A's stays in A's input.
                const qsizetype before = replied.size();
                QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 2, 15000);
                QVERIFY(shop.setPopupChat(QStringLiteral("B")));
                QVERIFY(shop.showPopup());
                QTRY_VERIFY_WITH_TIMEOUT(replied.size() > before && m.sessionLockPlatform().isEmpty(), 20000);
                sent << QStringLiteral("B:text:") + reply;
                QTRY_COMPARE_WITH_TIMEOUT(messages(), sent, 10000);
                QVERIFY(shop.draft().isEmpty());
                QVERIFY2(m.holdReason(key).isEmpty(), qPrintable(m.holdReason(key)));
            }

            // The user has gone away; A writes again.
            const qsizetype before = replied.size();
            QTRY_VERIFY_WITH_TIMEOUT(m.userIdleSeconds() >= 2, 15000);
            if (twoChats)
                QVERIFY(shop.setPopupChat(a));
            QVERIFY(shop.showPopup());
            QTRY_VERIFY_WITH_TIMEOUT(replied.size() > before && m.sessionLockPlatform().isEmpty(), 20000);
            sent << a + QStringLiteral(":text:") + reply;
            QTRY_COMPARE_WITH_TIMEOUT(messages(), sent, 10000);
            QVERIFY(shop.draft().isEmpty());
            QVERIFY2(m.holdReason(key).isEmpty(), qPrintable(m.holdReason(key)));
        }
        m.disable();
        QVERIFY(notes.events(QStringLiteral("key")).isEmpty());
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestPopupClients, QGuiApplication)
#include "tst_popupclients_xvfb.moc"
