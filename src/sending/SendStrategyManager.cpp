#include "sending/SendStrategyManager.h"

#include "dock/DongdongDockHandler.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendItem.h"
#include "sending/WindowInfo.h"
#include "sending/WindowManager.h"
#include "sending/senders/ChromiumSender.h"
#include "sending/senders/DefaultSender.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"

#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>

namespace p = tivra::platform;

namespace {

bool has(const QString &text, const char *needle)
{
    return text.contains(QLatin1String(needle), Qt::CaseInsensitive);
}

} // namespace

QString buildWordProcessorFragment(const Script &script)
{
    QString fragment;
    const QJsonArray items = script.contentItems();
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const int type = item.value(QStringLiteral("type")).toInt();
        const QString v = item.value(QStringLiteral("value")).toString();
        if (type == 1) {
            QString text = v;
            text.remove(QChar(0xFFFC));
            text.remove(QChar(0xFFFD));
            fragment += text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        } else if (type == 2) {
            const QString path = ImageFileManager::instance()->resolveImagePath(v);
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
                continue;
            const QString mime = v.toLower().endsWith(QLatin1String(".png")) ? QStringLiteral("image/png")
                                                                               : QStringLiteral("image/jpg");
            fragment += QStringLiteral("<img src=\"data:%1;base64,%2\">")
                            .arg(mime, QString::fromLatin1(file.readAll().toBase64()));
        }
    }
    return fragment;
}

SendStrategyManager::SendStrategyManager(WindowManager *windows, ClipboardManager *clipboard, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_clipboard(clipboard)
{
    m_chromiumSender = new ChromiumSender(clipboard, windows, this);
    connect(m_chromiumSender, &ChromiumSender::sendCompleted, this, &SendStrategyManager::sendCompleted);
    m_defaultSender = new DefaultSender(clipboard, windows, this);
    connect(m_defaultSender, &DefaultSender::sendCompleted, this, &SendStrategyManager::sendCompleted);
    connect(this, &SendStrategyManager::sendCompleted, this, &SendStrategyManager::onSendFinished);
}

SendStrategyManager::~SendStrategyManager() = default;

void SendStrategyManager::setClientSender(Route route, QObject *sender)
{
    m_clientSenders.insert(int(route), sender);
    if (sender)
        connect(sender, SIGNAL(sendCompleted(bool)), this, SIGNAL(sendCompleted(bool)));
}

SendStrategyManager::Route SendStrategyManager::routeFor(const Script &script, WindowId target) const
{
    if (!target || !m_windows)
        return Route::None;
    const WindowInfo info = WindowManager::getWindowInfo(target);
    if (!info.valid)
        return Route::None;
    const QString &cls = info.className;
    const QString &process = info.processName;

    if (WindowManager::isWhatsAppWebWindow(cls, info.title))
        return Route::WhatsAppWeb;
    if (WindowManager::isChromiumBrowserWindow(target))
        return Route::Chromium;

    const bool browserLike = has(cls, "Chrome_WidgetWin") || has(process, "msedge.exe") || has(process, "brave.exe")
        || has(process, "vivaldi.exe");
    if (browserLike && script.hasImages()) {
        const bool knownClient = has(process, "doudian") || DongdongDockHandler::isEsportsWindow(process)
            || WindowManager::isWeChatStoreWindow(target) || m_windows->isKwaishopWorkbenchWindow(target)
            || m_windows->isXiaohongshuWindow(target) || m_windows->isDongdongWindow(target)
            || WindowManager::isQQWindow(target);
        if (!knownClient)
            return Route::Chromium;
    }
    if (WindowManager::isWhatsAppDesktopWindow(target))
        return Route::WhatsAppDesktop;
    if (has(process, "Telegram"))
        return Route::Telegram;
    if (WindowManager::isWeComWindow(target))
        return Route::WeCom;
    if (WindowManager::isWeChatWindow(target))
        return Route::WeChat;
    if (WindowManager::isQQWindow(target))
        return Route::QQ;
    if (WindowManager::isDingTalkWindow(target))
        return Route::DingTalk;
    if (m_windows->isFeigeWindow(target))
        return Route::Feige;
    if (m_windows->isKwaishopWorkbenchWindow(target) || m_windows->isXiaohongshuWindow(target)
        || WindowManager::isWeChatStoreWindow(target))
        return Route::KwaishopMiolan;
    if (has(process, "AliWorkbench") && !process.contains(QLatin1String("1688"))) {
        if (WindowManager::isQianniuWindow(target))
            return Route::Qianniu;
        if (WindowManager::isAlibaba1688Window(target))
            return Route::Alibaba1688;
    } else {
        if (WindowManager::isAlibaba1688Window(target))
            return Route::Alibaba1688;
        if (WindowManager::isQianniuWindow(target))
            return Route::Qianniu;
    }
    if (WindowManager::isAgisoPddWindow(target))
        return Route::AgisoPdd;
    if (WindowManager::isPinduoduoWindow(target))
        return Route::Pinduoduo;
    if (m_windows->isJingdongWindow(target))
        return Route::Jingdong;
    if (has(cls, "OpusApp") || has(cls, "WPS") || has(cls, "Word"))
        return Route::WordProcessor;
    if (WindowManager::isPlainTextEditorWindow(cls, info.title) && !script.hasImages())
        return Route::PlainTextEditor;
    return Route::Default;
}

bool SendStrategyManager::startWithSender(QObject *sender, const Script &script, WindowId target)
{
    if (auto *fallback = qobject_cast<DefaultSender *>(sender))
        return fallback->sendScript(script, target);
    bool started = false;
    QMetaObject::invokeMethod(sender, "sendScript", Qt::DirectConnection, Q_RETURN_ARG(bool, started),
                              Q_ARG(Script, script), Q_ARG(quintptr, target));
    return started;
}

bool SendStrategyManager::sendScriptByWindowType(const Script &script, WindowId target, bool forceAutoSend)
{
    if (!target || !m_windows)
        return false;
    if (forceAutoSend) {
        m_forceAutoSend = true;
        applyForceAutoSend(true);
    }
    const Route route = routeFor(script, target);
    switch (route) {
    case Route::None:
        clearForceAutoSend();
        return false;
    case Route::WordProcessor:
        return sendUsingCfHtmlFormat(script, target);
    case Route::PlainTextEditor:
        return sendToPlainTextEditor(script, target);
    case Route::Chromium:
        return m_chromiumSender->sendScript(script, target);
    case Route::Default:
        return m_defaultSender->sendScript(script, target);
    default:
        break;
    }
    QObject *sender = m_clientSenders.value(int(route));
    if (!sender) {
        qInfo().noquote() << "SendStrategyManager::sendScriptByWindowType - no sender for" << route
                          << "yet, using the default sender";
        sender = m_defaultSender;
    }
    return startWithSender(sender, script, target);
}

void SendStrategyManager::applyForceAutoSend(bool value)
{
    m_chromiumSender->forceAutoSend = value;
    m_defaultSender->forceAutoSend = value;
    for (const QPointer<QObject> &sender : std::as_const(m_clientSenders)) {
        if (sender)
            sender->setProperty("forceAutoSend", value);
    }
}

void SendStrategyManager::clearForceAutoSend()
{
    if (!m_forceAutoSend)
        return;
    m_forceAutoSend = false;
    applyForceAutoSend(false);
}

void SendStrategyManager::onSendFinished(bool)
{
    clearForceAutoSend();
}

bool SendStrategyManager::isFeigeAttachmentDragActive() const
{
    QObject *feige = m_clientSenders.value(int(Route::Feige));
    return feige && feige->property("attachmentDragActive").toBool();
}

bool SendStrategyManager::isScriptSendRunning() const
{
    return m_defaultSender->isRunning() || m_chromiumSender->isRunning();
}

bool SendStrategyManager::pasteInto(WindowId target)
{
    if (!m_windows->isWindowForeground(target)) {
        qWarning().noquote() << "SendStrategyManager - 目标窗口不在前台，不粘贴";
        return false;
    }
    return m_clipboard->simulatePaste();
}

void SendStrategyManager::finishPaste(WindowId target, bool pasted, int enterDelayMs, int autoSendMode)
{
    if (!pasted) {
        emit sendCompleted(false);
        return;
    }
    const bool enter = autoSendMode >= 0 ? autoSendMode > 0 : SendConvention::wantsEnter(m_forceAutoSend);
    if (!enter) {
        emit sendCompleted(true);
        return;
    }
    p::current().clock().singleShot(enterDelayMs, this, [this, target] {
        const bool ok = m_windows->isWindowForeground(target) && m_clipboard->simulateEnter();
        emit sendCompleted(ok);
    });
}

bool SendStrategyManager::sendUsingCfHtmlFormat(const Script &script, WindowId target)
{
    if (!m_clipboard || !p::current().control().setForegroundWindow(target))
        return false;
    const QString plain = ScriptModel::cleanPlainText(script);
    bool hasImageItem = false;
    for (const QJsonValue &value : script.contentItems())
        hasImageItem = hasImageItem || value.toObject().value(QStringLiteral("type")).toInt() == 2;
    const QString html = hasImageItem ? ClipboardManager::cfHtmlEnvelope(buildWordProcessorFragment(script)) : QString();
    const QString text = hasImageItem ? plain : script.plainContent;

    p::current().clock().singleShot(100, this, [this, target, html, text] {
        bool written = SendConvention::clipboardAvailable();
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (written) {
            ClipboardManager::beginInternalWrite();
            ClipboardManager::rememberInternalWrite(text);
            auto *data = new QMimeData;
            data->setText(text);
            if (!html.isEmpty())
                data->setData(QStringLiteral("text/html"), html.toUtf8());
            clipboard->setMimeData(data);
            // The paste must carry what was just written, nothing older.
            written = clipboard->text() == text;
            ClipboardManager::endInternalWrite();
        }
        if (!written) {
            qWarning().noquote() << "SendStrategyManager::sendUsingCfHtmlFormat - 设置剪贴板失败";
            emit sendCompleted(false);
            return;
        }
        const bool pasted = pasteInto(target);
        p::current().clock().singleShot(100, this, [this, target, pasted] { finishPaste(target, pasted, 100); });
    });
    return true;
}

bool SendStrategyManager::sendToPlainTextEditor(const Script &script, WindowId target)
{
    if (!m_clipboard || !p::current().control().setForegroundWindow(target))
        return false;
    const QString text = script.plainContent;
    p::current().clock().singleShot(100, this, [this, target, text] {
        if (!SendConvention::clipboardAvailable() || !m_clipboard->setText(text)) {
            emit sendCompleted(false);
            return;
        }
        const bool pasted = pasteInto(target);
        p::current().clock().singleShot(100, this, [this, target, pasted] { finishPaste(target, pasted, 100); });
    });
    return true;
}

bool SendStrategyManager::sendFilesByWindowType(const QStringList &files, WindowId target, int autoSendMode)
{
    if (!target || !m_windows || !m_clipboard)
        return false;
    QStringList kept;
    for (const QString &file : files) {
        if (!file.isEmpty() && QFile::exists(file))
            kept << file;
    }
    if (kept.isEmpty())
        return false;
    const WindowInfo info = WindowManager::getWindowInfo(target);
    if (!info.valid)
        return false;
    qInfo().noquote() << "SendStrategyManager::sendFilesByWindowType - targetWindow =" << target
                      << ", className =" << info.className << ", title =" << info.title
                      << ", processName =" << info.processName << ", files =" << kept;
    if (!p::current().control().setForegroundWindow(target)) {
        qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 无法激活目标窗口";
        return false;
    }
    p::current().clock().singleShot(100, this, [this, target, kept, autoSendMode] {
        // Stop at the first failure: no paste of whatever the clipboard held
        // before, and exactly one completion.
        if (!SendConvention::clipboardAvailable() || !m_clipboard->setFiles(kept)) {
            qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 设置文件到剪贴板失败";
            emit sendCompleted(false);
            return;
        }
        if (!pasteInto(target)) {
            qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 模拟粘贴失败";
            emit sendCompleted(false);
            return;
        }
        p::current().clock().singleShot(120, this,
                                        [this, target, autoSendMode] { finishPaste(target, true, 120, autoSendMode); });
    });
    return true;
}
