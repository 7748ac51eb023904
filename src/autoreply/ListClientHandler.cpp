#include "autoreply/ListClientHandler.h"

#include "autoreply/ClickGuard.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/DingTalkSender.h"
#include "sending/senders/WeChatSender.h"
#include "sending/senders/WeComeSender.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using FirstRow = ListClientProfile::FirstRow;

namespace {

int scaled(double value, double scale)
{
    return static_cast<int>(std::lround(value * scale));  // halves away from zero
}

QRect toRect(const p::WinRect &r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}

template <typename Sender>
ScriptSender *makeSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
{
    return new Sender(clipboard, windows, parent);
}

} // namespace

namespace autoreply {

const ListClientProfile &dingTalkProfile()
{
    static const ListClientProfile profile = [] {
        ListClientProfile p;
        p.key = QStringLiteral("dingtalk");
        p.logTag = "[DingTalkAutoReply]";
        p.clientTest = &WindowManager::isDingTalkWindow;
        p.sendTest = &WindowManager::isDingTalkWindow;
        p.exeNames = {QStringLiteral("DingTalk")};
        p.exeNamePrefix = true;
        p.visibleOnly = false;
        p.needsListChild = true;
        p.showCommand = w32::SW_RESTORE;
        p.finalWaitMs = 300;
        p.firstRow = FirstRow::ListChild;
        p.makeSender = &makeSender<DingTalkSender>;
        return p;
    }();
    return profile;
}

const ListClientProfile &weComProfile()
{
    static const ListClientProfile profile = [] {
        ListClientProfile p;
        p.key = QStringLiteral("wecom");
        p.logTag = "[WeComeAutoReply]";
        p.clientTest = &WindowManager::isWeComMainWindow;
        p.sendTest = &WindowManager::isWeComWindow;
        p.exeNames = {QStringLiteral("WXWork.exe")};
        p.showCommand = w32::SW_RESTORE;
        p.titleBarClick = true;
        p.firstRow = FirstRow::WeComColumn;
        p.makeSender = &makeSender<WeComeSender>;
        return p;
    }();
    return profile;
}

const ListClientProfile &weChatProfile()
{
    static const ListClientProfile profile = [] {
        ListClientProfile p;
        p.key = QStringLiteral("wechat");
        p.logTag = "[WeChatAutoReply]";
        p.clientTest = &WindowManager::isWeChatWindow;
        p.sendTest = &WindowManager::isWeChatWindow;
        p.exeNames = {QStringLiteral("Weixin.exe"), QStringLiteral("WeChat.exe"), QStringLiteral("WeChatApp.exe")};
        p.restoreWaitMs = 300;
        p.showCommand = w32::SW_SHOW;
        p.showWaitMs = 300;
        p.titleBarClick = true;
        p.firstRow = FirstRow::WeChatColumn;
        p.clickInputFirst = true;
        p.makeSender = &makeSender<WeChatSender>;
        return p;
    }();
    return profile;
}

} // namespace autoreply

ListClientHandler::ListClientHandler(const ListClientProfile &profile, ClipboardManager *clipboard,
                                     WindowManager *windows, ScriptSender *sender, QObject *parent)
    : WeChatAutoReplyHandler(profile.key, parent)
    , m_profile(profile)
    , m_clipboard(clipboard)
    , m_windows(windows)
{
    m_sender = sender ? sender : (profile.makeSender ? profile.makeSender(clipboard, windows, this) : nullptr);
    if (auto *object = dynamic_cast<QObject *>(m_sender)) {
        object->setParent(this);
        m_senderObject = object;
    }
    if (m_sender)
        m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

ListClientHandler::~ListClientHandler()
{
    if (m_sender && !m_senderObject)
        delete m_sender;
}

// ---- main window

QList<p::WindowId> ListClientHandler::collectCandidates(p::ProcessId *firstPid) const
{
    p::Windows &w = p::current().windows();
    QList<WindowId> found;
    for (WindowId id : w.topLevelWindows()) {
        if (found.size() >= kMaxCandidates)
            break;
        if (m_profile.visibleOnly && !w.isVisible(id))
            continue;
        if (!m_profile.clientTest(id))
            continue;
        if (found.isEmpty() && firstPid)
            *firstPid = w.threadProcess(id).pid;
        found << id;
    }
    return found;
}

p::WindowId ListClientHandler::choose(const QList<WindowId> &candidates) const
{
    if (m_profile.needsListChild) {
        for (WindowId id : candidates) {
            if (findChildByTitle(id, QStringLiteral("ConvTabListView")))
                return id;
        }
        return 0;
    }
    p::Windows &w = p::current().windows();
    for (WindowId id : candidates) {
        const std::optional<p::WinRect> r = w.windowRect(id);
        if (r && r->width() > 600 && r->height() > 400)
            return id;
    }
    return candidates.isEmpty() ? 0 : candidates.first();
}

p::WindowId ListClientHandler::findMainWindow()
{
    p::Windows &w = p::current().windows();
    if (m_mainWindow && w.isWindow(m_mainWindow) && (!m_profile.visibleOnly || w.isVisible(m_mainWindow))
        && m_profile.clientTest(m_mainWindow))
        return m_mainWindow;
    m_mainWindow = choose(collectCandidates(nullptr));
    return m_mainWindow;
}

p::WindowId ListClientHandler::largestMinimised(p::ProcessId pid, bool (*test)(WindowId))
{
    p::Windows &w = p::current().windows();
    WindowId minimised = 0;
    qint64 bestArea = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (w.threadProcess(id).pid != pid || !w.isIconic(id) || !test(id))
            continue;
        const std::optional<p::WinRect> normal = w.normalRect(id);
        if (!normal || normal->width() < 200 || normal->height() < 100)
            continue;
        const qint64 area = qint64(normal->width()) * normal->height();
        if (area > bestArea) {
            bestArea = area;
            minimised = id;
        }
    }
    return minimised;
}

p::WindowId ListClientHandler::minimisedMainWindow()
{
    p::ProcessId pid = 0;
    if (choose(collectCandidates(&pid)))
        return 0;
    if (!pid) {
        for (const p::System::ProcessEntry &entry : p::current().system().processList()) {
            bool match = false;
            for (const QString &name : m_profile.exeNames) {
                match = match
                        || (m_profile.exeNamePrefix ? entry.exeName.startsWith(name, Qt::CaseInsensitive)
                                                    : entry.exeName.compare(name, Qt::CaseInsensitive) == 0);
            }
            if (match) {
                pid = entry.pid;
                break;
            }
        }
    }
    return pid ? largestMinimised(pid, m_profile.clientTest) : 0;
}

// ---- activation

void ListClientHandler::activateWindow(WindowId window, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window) || (proceed && !proceed())) {
        done(false);
        return;
    }
    raise(window, {m_profile.restoreWaitMs, m_profile.showCommand, m_profile.showWaitMs}, proceed, done,
          [this, window, proceed, done] { bringToFront(window, proceed, done); });
}

void ListClientHandler::bringToFront(WindowId window, Proceed proceed, Done done)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    if (!w.isWindow(window)) {
        done(false);
        return;
    }
    if (w.foregroundWindow() == window) {
        done(true);
        return;
    }
    // Only the target's own process may take the foreground, not any process.
    requestForeground(window, true, m_profile.titleBarClick);

    const auto settle = [this, window, proceed, done] {
        p::WindowControl &control = p::current().control();
        control.showWindowAsync(window, w32::SW_SHOWNORMAL);
        control.setWindowPos(window, static_cast<WindowId>(w32::HWND_TOP), p::WinRect(),
                             w32::SWP_NOMOVE | w32::SWP_NOSIZE | w32::SWP_NOACTIVATE);
        autoreply::after(
            this, m_profile.finalWaitMs, proceed,
            [window, done] { done(WindowManager::isForegroundInWindowTree(window)); }, done);
    };
    const std::optional<p::WinRect> r = m_profile.titleBarClick ? w.windowRect(window) : std::nullopt;
    if (!r) {
        settle();
        return;
    }
    const std::optional<QPoint> saved = platform.input().cursorPos();
    clickScreenPoint(window, QPoint((r->left + r->right) / 2, r->top + 15), "title bar", proceed,
                     [proceed, saved, settle, done](bool) {
                         if (proceed && !proceed()) {
                             done(false);
                             return;
                         }
                         if (saved)
                             p::current().input().setCursorPos(*saved);
                         settle();
                     });
}

// ---- clicks

void ListClientHandler::clickScreenPoint(WindowId target, QPoint screen, const char *what, Proceed proceed, Done done)
{
    autoreply::clickAt(this, target, screen, m_profile.logTag, what, std::move(proceed), std::move(done));
}

std::optional<QPoint> ListClientHandler::screenPoint(const QRect &reference, QPoint imagePoint)
{
    if (reference.width() < 1 || reference.height() < 1)
        return std::nullopt;
    return QPoint(reference.left() + qBound(0, imagePoint.x(), reference.width() - 1),
                  reference.top() + qBound(0, imagePoint.y(), reference.height() - 1));
}

void ListClientHandler::clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << m_profile.logTag << "按窗口坐标点击会话失败：窗口无效";
        done(false);
        return;
    }
    if (m_profile.needsListChild && !findConversationList(window)) {
        qWarning().noquote() << m_profile.logTag << "按窗口坐标点击会话失败：未找到 ConvTabListView";
        done(false);
        return;
    }
    activateWindow(window, proceed, [this, window, point, proceed, done](bool) {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        // The point is measured in a capture of the whole main window, for
        // every client alike.
        const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
        const std::optional<QPoint> screen = r ? screenPoint(toRect(*r), point) : std::nullopt;
        if (!screen) {
            qWarning().noquote() << m_profile.logTag << "按窗口坐标点击会话失败：窗口尺寸无效";
            done(false);
            return;
        }
        const QPoint at = *screen;
        clickScreenPoint(window, at, "conversation", proceed, [this, at, done](bool clicked) {
            if (!clicked)
                qWarning().noquote() << m_profile.logTag << "按窗口坐标点击会话失败 screenPoint=" << at;
            done(clicked);
        });
    });
}

std::optional<QPoint> ListClientHandler::firstConversationPoint(FirstRow kind, const QRect &window,
                                                                const QRect &list, double scale)
{
    switch (kind) {
    case FirstRow::ListChild:
        if (list.width() < 1 || list.height() < 1)
            return std::nullopt;
        return QPoint(list.left() + list.width() / 3, list.top() + scaled(36, scale));
    case FirstRow::WeComColumn: {
        if (window.width() < 1 || window.height() < 1)
            return std::nullopt;
        const int a = static_cast<int>(0.034 * window.width());
        const int b = static_cast<int>(0.208 * window.width());
        return QPoint(window.left() + a + (b - a) / 3, window.top() + scaled(80, scale));
    }
    case FirstRow::WeChatColumn: {
        if (window.width() < 1 || window.height() < 1)
            return std::nullopt;
        const int l = qBound(0, scaled(75, scale), window.width());
        const int r = qMax(qMin(scaled(280, scale), window.width()), l + 50);
        return QPoint(window.left() + l + (r - l) / 3, window.top() + scaled(105, scale));
    }
    }
    return std::nullopt;
}

void ListClientHandler::clickFirstConversation(WindowId window, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << m_profile.logTag << "切换到第一个会话失败：窗口无效";
        done(false);
        return;
    }
    QRect listRect;
    WindowId scaleWindow = window;
    if (m_profile.firstRow == FirstRow::ListChild) {
        const WindowId list = findConversationList(window);
        const std::optional<p::WinRect> r = list ? w.windowRect(list) : std::nullopt;
        if (!r) {
            qWarning().noquote() << m_profile.logTag << "切换到第一个会话失败：未找到 ConvTabListView";
            done(false);
            return;
        }
        listRect = toRect(*r);
        scaleWindow = list;
    }
    const std::optional<p::WinRect> r = w.windowRect(window);
    const std::optional<QPoint> point =
        r ? firstConversationPoint(m_profile.firstRow, toRect(*r), listRect, dpiScale(scaleWindow)) : std::nullopt;
    const auto fail = [this, done] {
        qWarning().noquote() << m_profile.logTag << "切换到第一个会话失败";
        done(false);
    };
    if (!point) {
        fail();
        return;
    }
    clickScreenPoint(window, *point, "first conversation", std::move(proceed), [fail, done](bool clicked) {
        if (clicked)
            done(true);
        else
            fail();
    });
}

QRect ListClientHandler::listColumn(FirstRow kind, const QSize &size, double scale)
{
    const int w = size.width();
    const int h = size.height();
    switch (kind) {
    case FirstRow::ListChild:
        return QRect();
    case FirstRow::WeComColumn: {
        // The navigation bar ends at 3.4 % of the width; the list takes the
        // column up to a little past the first-row measure of 20.8 %.
        const int a = static_cast<int>(0.034 * w);
        const int b = static_cast<int>(0.30 * w);
        const int top = scaled(50, scale);
        return QRect(a, top, qMax(0, b - a), qMax(0, h - top));
    }
    case FirstRow::WeChatColumn: {
        const int l = qBound(0, scaled(60, scale), w);
        const int r = qMin(w, qMax(scaled(340, scale), l + 50));
        const int top = scaled(60, scale);
        return QRect(l, top, qMax(0, r - l), qMax(0, h - top));
    }
    }
    return QRect();
}

QRect ListClientHandler::chatListArea(WindowId window)
{
    p::Windows &w = p::current().windows();
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r)
        return QRect();
    if (m_profile.firstRow == FirstRow::ListChild) {
        const WindowId list = findConversationList(window);
        const std::optional<p::WinRect> lr = list ? w.windowRect(list) : std::nullopt;
        return lr ? toRect(*lr).translated(-r->left, -r->top) : QRect();
    }
    return listColumn(m_profile.firstRow, QSize(r->width(), r->height()), dpiScale(window));
}

p::WindowId ListClientHandler::replyTarget(WindowId window)
{
    if (m_profile.key != QLatin1String("dingtalk"))
        return window;
    if (const WindowId content = findContentModule(window))
        return content;
    qWarning().noquote() << "[AutoReplyManager] 未找到钉钉聊天内容窗口(DTIMContentModule)，回退到主窗口";
    return window;
}

// ---- the green-marked row

std::optional<QPoint> ListClientHandler::greenRowPoint(const QImage &source, double s)
{
    if (source.isNull())
        return std::nullopt;
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    const int l = qBound(0, scaled(75, s), w);
    const int r = qMax(qMin(scaled(280, s), w), l + 50);
    if (r - l <= 29)
        return std::nullopt;
    const int xEnd = qMin(r - 4, w);
    int x0 = l + scaled(62, s);
    x0 = qMin(x0, qMax(r - 28, l + 5));
    x0 = qMax(x0, l + 4);
    if (x0 >= xEnd)
        return std::nullopt;
    const int yTop = qBound(0, scaled(95, s), h - 1);
    const int yEnd = qMax(h - scaled(180, s), yTop + 1);

    const auto score = [&](int y) {
        if (y < 0 || y >= h)
            return 0.0;
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int samples = 0;
        int green = 0;
        for (int x = x0; x < xEnd; x += 2) {
            const int rr = qRed(line[x]), gg = qGreen(line[x]), bb = qBlue(line[x]);
            ++samples;
            if (gg > 99 && gg - rr > 18 && gg - bb > 8 && (gg - rr) + (gg - bb) > 54)
                ++green;
        }
        return samples ? double(green) / samples : 0.0;
    };
    int best = yTop;
    double bestScore = -1.0;
    for (int y = yTop; y < yEnd; y += 4) {
        const double sc = score(y);
        if (sc > bestScore) {
            bestScore = sc;
            best = y;
        }
    }
    if (bestScore < 0.22)
        return std::nullopt;
    const int coarse = best;
    for (int y = qMax(coarse - 16, yTop); y <= qMin(coarse + 16, yEnd - 1); ++y) {
        const double sc = score(y);
        if (sc > bestScore) {
            bestScore = sc;
            best = y;
        }
    }
    return QPoint(l + (r - l) / 3, best);
}

void ListClientHandler::clickHighlightedRow(WindowId window, const QImage &image, Proceed proceed, Done done)
{
    if (m_profile.firstRow != FirstRow::WeChatColumn || !window || image.isNull()) {
        done(false);
        return;
    }
    const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
    if (!r || r->width() != image.width() || r->height() != image.height()) {
        done(false);
        return;
    }
    const std::optional<QPoint> point = greenRowPoint(image, dpiScale(window));
    if (!point) {
        done(false);
        return;
    }
    clickAtWindowPoint(window, *point, std::move(proceed), std::move(done));
}

// ---- DingTalk panes and DPI

p::WindowId ListClientHandler::findChildByTitle(WindowId window, const QString &text) const
{
    p::Windows &w = p::current().windows();
    if (!window)
        return 0;
    for (WindowId child : w.descendants(window)) {
        if (w.windowText(child, 256).contains(text, Qt::CaseSensitive))
            return child;
    }
    return 0;
}

p::WindowId ListClientHandler::findConversationList(WindowId window) const
{
    const WindowId found = findChildByTitle(window, QStringLiteral("ConvTabListView"));
    if (!found)
        qWarning().noquote() << m_profile.logTag << "未找到 ConvTabListView";
    return found;
}

p::WindowId ListClientHandler::findContentModule(WindowId window) const
{
    const WindowId found = findChildByTitle(window, QStringLiteral("DTIMContentModule"));
    if (!found)
        qWarning().noquote() << m_profile.logTag << "未找到 DTIMContentModule";
    return found;
}

double ListClientHandler::dpiScale(WindowId window)
{
    if (window) {
        if (const int dpi = p::current().windows().windowDpi(window); dpi > 0)
            return dpi / 96.0;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInchX() > 0)
            return screen->logicalDotsPerInchX() / 96.0;
    }
    return 1.0;
}

// ---- sending

void ListClientHandler::refuseSend(const QString &warning)
{
    qWarning().noquote() << m_profile.logTag << warning;
    emit sendCompleted(false);
}

void ListClientHandler::sendScript(const Script &script, WindowId window)
{
    if (script.plainContent.isEmpty() && !script.hasImages()) {
        refuseSend(QStringLiteral("话术内容为空"));
        return;
    }
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window) || !m_sender) {
        refuseSend(QStringLiteral("未提供有效的绑定窗口句柄"));
        return;
    }
    const WindowId rootOf = w.related(window, p::Windows::Relation::Root);
    const WindowId root = rootOf ? rootOf : window;
    if (!m_profile.sendTest(root)) {
        refuseSend(QStringLiteral("绑定窗口不是本客户端的桌面窗口"));
        return;
    }
    m_sender->setForceAutoSend(true);
    if (m_profile.clickInputFirst) {
        if (auto *weChat = dynamic_cast<WeChatSender *>(m_sender))
            weChat->clickInputFirst = true;
    }
    if (!m_sender->sendScript(script, root))
        emit sendCompleted(false);
}

void ListClientHandler::abortSend()
{
    if (m_sender)
        m_sender->abandon();
}
