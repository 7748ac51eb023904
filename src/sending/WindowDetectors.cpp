// Window readers and the chat-client detectors of WindowManager. Pure reads
// of the desktop through the platform layer: safe on any thread. Texts are
// compared ignoring case unless a rule says otherwise.

#include "sending/WindowManager.h"

#include "core/AppIdentity.h"
#include "dock/DongdongDockHandler.h"
#include "dock/FeigeDockHandler.h"
#include "dock/KwaishopMiolanDockHandler.h"
#include "dock/QQDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

#include <initializer_list>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using WindowId = WindowManager::WindowId;

namespace {

constexpr int kMaxTitleLength = 16384;

bool containsAny(const QString &text, std::initializer_list<const char *> words,
                 Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    for (const char *word : words) {
        if (text.contains(QString::fromUtf8(word), cs))
            return true;
    }
    return false;
}

bool isWindow(WindowId window)
{
    return window != 0 && p::current().windows().isWindow(window);
}

// The window classes of the browsers built on Chromium: on Windows every
// window Chromium's engine draws has the first, and a CEF app's browser the
// second; on X11 a browser's windows have the browser's own class (an app
// started with --class has the class it was given, an Electron app its
// own, which only its process tells).
bool hasChromiumWindowClass(const QString &cls)
{
    if (containsAny(cls, {"Chrome_WidgetWin", "CefBrowserWindow"}))
        return true;
    static const QStringList x11{QStringLiteral("Chromium"),       QStringLiteral("Chromium-browser"),
                                 QStringLiteral("Google-chrome"),  QStringLiteral("Google-chrome-beta"),
                                 QStringLiteral("Google-chrome-unstable"), QStringLiteral("Microsoft-edge"),
                                 QStringLiteral("Microsoft-edge-beta"), QStringLiteral("Microsoft-edge-dev"),
                                 QStringLiteral("Brave-browser"),  QStringLiteral("Vivaldi-stable"),
                                 QStringLiteral("Opera")};
    return x11.contains(cls, Qt::CaseInsensitive);
}

// The executable of window's process, its full path where known.
QString processImage(WindowId window)
{
    p::Platform &platform = p::current();
    const p::ProcessId pid = window ? platform.windows().threadProcess(window).pid : 0;
    if (pid == 0)
        return {};
    const p::TextResult full = platform.system().processImage(pid, p::System::ImageQuery::FullImageName, 4096);
    if (full.ok() && !full.text.isEmpty())
        return full.text;
    const p::TextResult base = platform.system().processImage(pid, p::System::ImageQuery::ModuleBaseName, 260);
    return base.ok() ? base.text : QString();
}

QString baseName(const QString &image)
{
    const int cut = std::max(image.lastIndexOf(QLatin1Char('/')), image.lastIndexOf(QLatin1Char('\\')));
    return image.mid(cut + 1);
}

// Chromium's engine runs from a folder that holds its ICU data and V8's
// start-up snapshot (CEF: its library) beside the executable: Chromium's
// and Chrome's Linux builds, every Electron app, CEF apps.
bool runsChromiumEngine(const QString &image)
{
    if (!QFileInfo(image).isAbsolute())
        return false;
    const QDir dir = QFileInfo(image).dir();
    if (!dir.exists(QStringLiteral("icudtl.dat")))
        return false;
    return dir.exists(QStringLiteral("v8_context_snapshot.bin")) || dir.exists(QStringLiteral("snapshot_blob.bin"))
           || dir.exists(QStringLiteral("libcef.so")) || dir.exists(QStringLiteral("libcef.dll"));
}

// The picture-viewer titles, built once (thread-safe static initialisation).
const QStringList &pictureViewerTitles()
{
    static const QStringList titles{QStringLiteral("图片和视频"), QStringLiteral("图片"), QStringLiteral("视频"),
                                    QStringLiteral("Photos and Videos"), QStringLiteral("Image"),
                                    QStringLiteral("Video")};
    return titles;
}

QSize windowSize(WindowId window)
{
    const std::optional<p::WinRect> rect = p::current().windows().windowRect(window);
    return rect ? QSize(rect->width(), rect->height()) : QSize(0, 0);
}

bool childTextSearch(WindowId window, const QString &text, bool directOnly)
{
    p::Windows &windows = p::current().windows();
    if (text.isEmpty() || !isWindow(window))
        return false;
    for (WindowId child : windows.descendants(window)) {
        if (directOnly && windows.related(child, p::Windows::Relation::Parent) != window)
            continue;
        // 511 characters and the terminating zero, as the buffer allows.
        const QString childText = windows.windowText(child, 512);
        if (!childText.isEmpty() && childText.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The shared procedure of the Qianniu and 1688 workbench tests.
bool isAliWorkbenchWindow(WindowId window, bool qianniu)
{
    if (!isWindow(window))
        return false;
    const WindowId root = WindowManager::getRootWindow(window);
    const QString process = WindowManager::getProcessName(root);
    const bool processMatches = qianniu ? process.contains(QLatin1String("AliWorkbench"), Qt::CaseInsensitive)
                                              && !process.contains(QLatin1String("1688"), Qt::CaseInsensitive)
                                        : process.contains(QLatin1String("1688"), Qt::CaseInsensitive);
    if (!processMatches)
        return false;
    const QString title = WindowManager::getWindowTitle(root);
    // Notification popups and the floating bar.
    if (containsAny(title, {"消息提醒", "消息通知", "悬浮条"}, Qt::CaseSensitive))
        return false;
    const QSize size = windowSize(root);
    if (size.width() > 0 && size.height() > 0 && (size.height() < 400 || size.width() < 600))
        return false;
    const bool reception = !title.isEmpty() && title.contains(QStringLiteral("接待中心"), Qt::CaseInsensitive);
    const bool qtClass = WindowManager::isQtWindowClass(WindowManager::getWindowClassName(root));
    const QString workbenchText = qianniu ? QStringLiteral("千牛工作台") : QStringLiteral("1688商家版");
    if (qtClass) {
        const bool workbenchChild = WindowManager::hasChildWindowWithText(root, workbenchText)
                                    || WindowManager::hasDescendantWindowWithText(root, workbenchText);
        if (workbenchChild || reception)
            return size.width() >= 800 && size.height() >= 600;
    }
    return size.height() >= 700 && size.width() >= 1000 && isTopLevelAppWindow(root);
}

} // namespace

// ---------------------------------------------------------------- readers ---

WindowId WindowManager::getRootWindow(WindowId window)
{
    p::Windows &windows = p::current().windows();
    if (window == 0 || !windows.isWindow(window))
        return 0;
    const WindowId root = windows.related(window, p::Windows::Relation::Root);
    return root != 0 && windows.isWindow(root) ? root : window;
}

QString WindowManager::getWindowClassName(WindowId window)
{
    if (window == 0)
        return {};
    return p::current().windows().className(window, 256);
}

QString WindowManager::getWindowTitle(WindowId window)
{
    p::Windows &windows = p::current().windows();
    if (window == 0 || !windows.isWindow(window))
        return {};
    const int length = windows.windowTextLength(window);
    if (length < 1 || length > kMaxTitleLength)
        return {};
    return windows.windowText(window, length + 1);
}

QString WindowManager::getProcessName(WindowId window)
{
    return baseName(processImage(window));
}

bool WindowManager::isChromiumBrowserProcess(const QString &processName)
{
    static const QStringList names{
        // Windows
        QStringLiteral("chrome.exe"), QStringLiteral("msedge.exe"), QStringLiteral("brave.exe"),
        QStringLiteral("vivaldi.exe"), QStringLiteral("opera.exe"),
        // Linux
        QStringLiteral("chrome"), QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
        QStringLiteral("msedge"), QStringLiteral("brave"), QStringLiteral("vivaldi-bin"), QStringLiteral("opera")};
    return names.contains(processName, Qt::CaseInsensitive);
}

bool WindowManager::isChromiumEngineWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    for (const WindowId w : {window, root}) {
        if (w && hasChromiumWindowClass(getWindowClassName(w)))
            return true;
    }
    const QString image = processImage(root ? root : window);
    return isChromiumBrowserProcess(baseName(image)) || runsChromiumEngine(image);
}

WindowInfo WindowManager::getWindowInfo(WindowId window)
{
    WindowInfo info;
    if (!isWindow(window))
        return info;
    info.hwnd = window;
    info.className = getWindowClassName(window);
    info.title = getWindowTitle(window);
    info.processName = getProcessName(window);
    info.processId = p::current().windows().threadProcess(window).pid;
    info.valid = true;
    return info;
}

// ---------------------------------------------------------------- helpers ---

bool WindowManager::isWeChatProcessName(const QString &processName)
{
    return containsAny(processName, {"Weixin.exe", "WeChat.exe", "WeChatApp.exe", "WeChatAppEx.exe"});
}

bool WindowManager::isQtWindowClass(const QString &className)
{
    return !className.isEmpty()
           && (containsAny(className, {"QWindowIcon", "QWidget"})
               || className.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive));
}

bool WindowManager::hasChildWindowWithText(WindowId window, const QString &text)
{
    return childTextSearch(window, text, true);
}

bool WindowManager::hasDescendantWindowWithText(WindowId window, const QString &text)
{
    return childTextSearch(window, text, false);
}

// -------------------------------------------------------------- detectors ---

bool WindowManager::isQQWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    return containsAny(getProcessName(window), {"QQ.exe", "QQNT.exe", "QQScLauncher.exe", "TXPlatform.exe"});
}

bool WindowManager::isWeComWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    if (getProcessName(window).contains(QLatin1String("WXWork.exe"), Qt::CaseInsensitive))
        return true;
    const QString cls = getWindowClassName(window);
    return cls == QLatin1String("WeWorkWindow") || cls == QLatin1String("WwStandaloneConversationWnd");
}

bool WindowManager::isWeComMainWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    return getProcessName(window).contains(QLatin1String("WXWork.exe"), Qt::CaseInsensitive)
           && getWindowClassName(window).compare(QLatin1String("WeWorkWindow"), Qt::CaseInsensitive) == 0;
}

bool WindowManager::isWhatsAppWebWindow(const QString &className, const QString &title)
{
    // Firefox's class is MozillaWindowClass on Windows, its own name on X11.
    if (!hasChromiumWindowClass(className) && !containsAny(className, {"MozillaWindowClass", "firefox"}))
        return false;
    if (!containsAny(title, {"WhatsApp", "web.whatsapp.com"}))
        return false;
    return !containsAny(className, {"WhatsApp", "ApplicationFrameWindow"});
}

bool WindowManager::isWhatsAppDesktopWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const QString process = getProcessName(window);
    const QString cls = getWindowClassName(window);
    if (process == QLatin1String("ApplicationFrameHost.exe") && cls == QLatin1String("ApplicationFrameWindow")
        && getWindowTitle(window).contains(QLatin1String("WhatsApp"), Qt::CaseInsensitive))
        return true;
    if (cls.contains(QLatin1String("WhatsApp"), Qt::CaseInsensitive))
        return true;
    return process.contains(QLatin1String("WhatsApp"), Qt::CaseInsensitive)
           && cls.contains(QLatin1String("WinUIDesktopWin32WindowClass"), Qt::CaseSensitive);
}

bool WindowManager::isTelegramWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    if (getProcessName(window).contains(QLatin1String("Telegram"), Qt::CaseInsensitive))
        return true;
    const QString cls = getWindowClassName(window);
    return containsAny(getWindowTitle(window), {"Telegram", "电报", "テレグラム"})
           && cls.contains(QLatin1String("Qt"), Qt::CaseInsensitive)
           && cls.contains(QLatin1String("Window"), Qt::CaseInsensitive);
}

bool WindowManager::isChromiumBrowserWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    p::Windows &windows = p::current().windows();
    const WindowId root = getRootWindow(window);
    // Chrome's and Chromium's executables on Windows and on Linux.
    static const QStringList chrome{QStringLiteral("chrome.exe"), QStringLiteral("chrome"), QStringLiteral("chromium"),
                                    QStringLiteral("chromium-browser")};
    if (!chrome.contains(getProcessName(root), Qt::CaseInsensitive) || !isChromiumEngineWindow(root))
        return false;
    if (!(windows.windowLong(root, w32::GWL_STYLE) & w32::WS_THICKFRAME))
        return false;
    if (windows.windowLong(root, w32::GWL_EXSTYLE) & w32::WS_EX_TOOLWINDOW)
        return false;
    const QString title = getWindowTitle(root);
    if (title.contains(QLatin1String("DevTools"), Qt::CaseInsensitive)
        || title.startsWith(QLatin1String("Task Manager"), Qt::CaseInsensitive)
        || title.startsWith(QStringLiteral("任务管理器"), Qt::CaseSensitive))
        return false;
    const std::optional<p::WinRect> rect = windows.windowRect(root);
    return rect && rect->width() >= 400 && rect->height() >= 300;
}

bool WindowManager::isDingTalkWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    if (getProcessName(window).startsWith(QLatin1String("DingTalk"), Qt::CaseInsensitive))
        return true;
    return containsAny(getWindowTitle(window), {"钉钉", "DingTalk"})
           && containsAny(getWindowClassName(window), {"Chrome_WidgetWin", "Qt51511QWindowIcon"});
}

bool WindowManager::isWeChatWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const QString process = getProcessName(window);
    const QString cls = getWindowClassName(window);
    const QString title = getWindowTitle(window);
    const bool toolWindow = p::current().windows().windowLong(window, w32::GWL_EXSTYLE) & w32::WS_EX_TOOLWINDOW;
    // The notes window of WeChat's browser host.
    if (process.contains(QLatin1String("WeChatAppEx.exe"), Qt::CaseInsensitive)
        && cls.contains(QLatin1String("Chrome_WidgetWin"), Qt::CaseInsensitive)
        && (title.compare(QStringLiteral("笔记"), Qt::CaseInsensitive) == 0
            || title.compare(QLatin1String("Notes"), Qt::CaseInsensitive) == 0)
        && !toolWindow)
        return true;
    if (containsAny(cls, {"Chrome", "Firefox", "Edge"}))
        return false;
    if (!isWeChatProcessName(process))
        return false;
    const bool mainMark = containsAny(cls, {"WeChatMainWndForPC", "ChatWnd", "QWindowIcon"})
                          || title == QStringLiteral("微信") || title == QLatin1String("WeChat");
    if (!mainMark)
        return false;
    if (containsAny(cls, {"ToolSaveBits", "ToolTip", "DropShadow"}) || toolWindow)
        return false;
    if (cls.contains(QLatin1String("QWindowIcon"), Qt::CaseInsensitive) && pictureViewerTitles().contains(title))
        return false;
    return true;
}

bool WindowManager::isWeChatStoreWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    if (getProcessName(window).contains(QStringLiteral("微信小店助手"), Qt::CaseInsensitive))
        return true;
    return getWindowTitle(window).contains(QStringLiteral("微信小店"), Qt::CaseInsensitive)
           && getWindowClassName(window).contains(QLatin1String("Chrome_WidgetWin"), Qt::CaseInsensitive);
}

bool WindowManager::isAgisoPddWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    if (!containsAny(getWindowTitle(root), {"拼多多自动发货助手", "拼多多自动发货"}, Qt::CaseSensitive))
        return false;
    return getWindowClassName(root).contains(QLatin1String("WindowsForms10.Window"), Qt::CaseInsensitive)
           || containsAny(getProcessName(root), {"Agiso", "AgisoPdd", "发货助手"});
}

bool WindowManager::isPinduoduoWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    const QString process = getProcessName(root);
    const QString cls = getWindowClassName(root);
    const QString title = getWindowTitle(root);
    if (isAgisoPddWindow(root))
        return false;
    if (containsAny(cls, {"MsgRemindDlg", "MsgStrengthenRemindDlg"})
        || containsAny(title, {"MsgRemindDlg", "MsgStrengthenRemindDlg"}))
        return false;
    if (containsAny(cls, {"PerryShadowWnd", "Shadow"}))
        return false;
    for (const char *menuClass : {"#32768", "tooltips_class32", "Auto-Suggest Dropdown", "ComboLBox", "EasyWndWithXml"}) {
        if (cls.compare(QLatin1String(menuClass), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (containsAny(title, {"InstillConceptFloatTip", "FloatTip"}))
        return false;
    const std::optional<p::WinRect> rect = p::current().windows().windowRect(root);
    if (rect && (rect->height() < 240 || rect->width() < 320))
        return false;
    return containsAny(process, {"PDD", "Pinduoduo"}) || containsAny(cls, {"PDD", "Pinduoduo"})
           || containsAny(title, {"拼多多", "Pinduoduo"});
}

bool WindowManager::isJingdongWindow(WindowId window) const
{
    if (!isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    const qint64 now = p::current().clock().wallMs();
    {
        QMutexLocker lock(&m_jingdongMutex);
        if (m_jingdongRoot == root && now - m_jingdongAtMs < 500 && isWindow(root))
            return m_jingdongAnswer;
    }
    const bool answer = isJingdongWorkbenchWindow(root);
    QMutexLocker lock(&m_jingdongMutex);
    m_jingdongRoot = root;
    m_jingdongAnswer = answer;
    m_jingdongAtMs = now;
    return answer;
}

bool WindowManager::isJingdongWorkbenchWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    if (!containsAny(getProcessName(root), {"JMWorkStation", "JMControlCenter", "jdm_dd_workbench", "JMCefSubProcess",
                                            "JdaWorkStation", "JingDong", "Jingmai", "JM.exe", "JMBrowser"}))
        return false;
    const QString cls = getWindowClassName(root);
    const QString title = getWindowTitle(root);
    // Notification popups are not the workbench.
    if (containsAny(cls, {"ToolSaveBits", "QWindowPopup"}) || containsAny(title, {"新消息提醒", "待回复顾客"}))
        return false;
    return cls.contains(QLatin1String("QWindowIcon"), Qt::CaseInsensitive);
}

bool WindowManager::isThisProcessWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const ProcessId pid = p::current().windows().threadProcess(window).pid;
    return pid != 0 && pid == p::current().system().currentProcessId();
}

bool WindowManager::isQianniuWindow(WindowId window)
{
    return isAliWorkbenchWindow(window, true);
}

bool WindowManager::isAlibaba1688Window(WindowId window)
{
    return isAliWorkbenchWindow(window, false);
}

bool WindowManager::isAlibaba1688ProcessWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    return getProcessName(getRootWindow(window)).contains(QLatin1String("1688"), Qt::CaseInsensitive);
}

bool WindowManager::isQianniuProcessWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    const QString process = getProcessName(getRootWindow(window));
    return process.contains(QLatin1String("AliWorkbench"), Qt::CaseInsensitive)
           && !process.contains(QLatin1String("1688"), Qt::CaseInsensitive);
}

bool WindowManager::isDoudianProcessWindow(WindowId window)
{
    if (!isWindow(window))
        return false;
    return getProcessName(window).contains(QLatin1String("doudian"), Qt::CaseInsensitive);
}

bool WindowManager::isPlainTextEditorWindow(const QString &className, const QString &title)
{
    return containsAny(className, {"Notepad", "Notepad++", "Edit", "Scintilla", "ConsoleWindowClass", "RichEdit"})
           || containsAny(title, {"记事本", "Notepad", "Notepad++", "メモ帳"});
}

// ------------------------------------------------------------- forwarders ---

bool WindowManager::isQQChatWindow(WindowId window) const
{
    return QQDockHandler::isQQChatWindow(const_cast<WindowManager *>(this), window);
}

bool WindowManager::isFeigeWindow(WindowId window) const
{
    return FeigeDockHandler::isFeigeWindow(const_cast<WindowManager *>(this), window);
}

bool WindowManager::isKwaishopWorkbenchWindow(WindowId window) const
{
    return KwaishopMiolanDockHandler::isWorkbenchWindow(const_cast<WindowManager *>(this), window);
}

bool WindowManager::isXiaohongshuWindow(WindowId window) const
{
    return XiaohongshuDockHandler::isXiaohongshuWindow(const_cast<WindowManager *>(this), window);
}

bool WindowManager::isDongdongWindow(WindowId window) const
{
    return DongdongDockHandler::isDongdongWindow(const_cast<WindowManager *>(this), window);
}

// --------------------------------------------------------- combined tests ---

bool WindowManager::isSupportedChatWindow(WindowId window) const
{
    if (!isWindow(window))
        return false;
    const WindowInfo info = getWindowInfo(window);
    if (!info.valid)
        return false;
    return isWhatsAppWebWindow(info.className, info.title) || isWhatsAppDesktopWindow(window)
           || info.processName.contains(QLatin1String("Telegram"), Qt::CaseInsensitive) || isWeComWindow(window)
           || isWeChatWindow(window) || isQQWindow(window) || isDingTalkWindow(window) || isFeigeWindow(window)
           || isKwaishopWorkbenchWindow(window) || isXiaohongshuWindow(window) || isWeChatStoreWindow(window)
           || isAlibaba1688Window(window) || isQianniuWindow(window) || isAgisoPddWindow(window)
           || isPinduoduoWindow(window) || isJingdongWindow(window);
}

bool WindowManager::isOwnOrSupportedChatWindow(WindowId window) const
{
    if (!isWindow(window))
        return false;
    return isOwnProcessWindow(window) || isSupportedChatWindow(window);
}

int WindowManager::classifyWindowKind(WindowId window)
{
    const QString cls = getWindowClassName(window);
    const QString title = getWindowTitle(window);
    if (isPlainTextEditorWindow(cls, title))
        return 1;
    if (containsAny(cls, {"OpusApp", "WPS"}) || containsAny(title, {"WPS", "金山文档"})
        || title.startsWith(QLatin1String("WPS Office"), Qt::CaseInsensitive))
        return 2;
    if (cls.contains(QLatin1String("Word"), Qt::CaseInsensitive)
        || containsAny(title, {"Word", "文档", "Document", "ドキュメント"}))
        return 2;
    if (containsAny(title, {"WhatsApp", "web.whatsapp.com"}) || containsAny(cls, {"Chrome", "Firefox", "Edge", "Explorer"})
        || containsAny(title, {"Chrome", "Firefox", "Edge", "Internet Explorer"}))
        return 3;
    return 0;
}
