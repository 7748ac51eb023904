#include "sending/SendStrategyManager.h"

#include "dock/DongdongDockHandler.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendItem.h"
#include "sending/WindowInfo.h"
#include "sending/WindowManager.h"
#include "sending/senders/ChromiumSender.h"
#include "sending/senders/DefaultSender.h"
#include "sending/senders/ScriptSender.h"
#include "sending/senders/StepWaits.h"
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
    plugSender(m_chromiumSender);
    m_defaultSender = new DefaultSender(clipboard, windows, this);
    plugSender(m_defaultSender);
}

SendStrategyManager::~SendStrategyManager() = default;

void SendStrategyManager::plugSender(ScriptSender *sender)
{
    // A sender's completion ends the send only while that sender runs it.
    sender->onCompleted(this, [this, sender](bool success) {
        if (m_activeSender == sender)
            complete(m_activeTicket, success);
    });
}

void SendStrategyManager::setClientSender(Route route, ScriptSender *sender)
{
    if (!sender) {
        m_clientSenders.remove(int(route));
        return;
    }
    m_clientSenders.insert(int(route), sender);
    plugSender(sender);
}

quint64 SendStrategyManager::beginSend(const char *entry)
{
    if (m_activeTicket) {
        qInfo().noquote() << "SendStrategyManager::" << entry << "- 上一次发送仍在进行，拒绝新的发送";
        return 0;
    }
    if (isInputHeld()) {
        qInfo().noquote() << "SendStrategyManager::" << entry << "- 附件拖放进行中，拒绝新的发送";
        return 0;
    }
    m_activeTicket = ++m_lastTicket;
    m_activeSender = nullptr;
    m_pasteTaken.reset();
    return m_activeTicket;
}

void SendStrategyManager::complete(quint64 ticket, bool success)
{
    if (!ticket || ticket != m_activeTicket)
        return;
    const quint64 hold = m_activeSender ? m_activeSender->currentSend() : m_directSend;
    if (!success && WindowManager::sendInterrupted(hold))
        m_interruptedTicket = ticket;
    m_activeTicket = 0;
    m_activeSender = nullptr;
    endDirectSend();
    onSendFinished(success);
    emit sendFinished(ticket, success);
    emit sendCompleted(success);
}

void SendStrategyManager::abandon(quint64 ticket)
{
    if (!ticket || ticket != m_activeTicket)
        return;
    qWarning().noquote() << "SendStrategyManager::abandon - 放弃未完成的发送";
    ScriptSender *sender = m_activeSender;
    m_activeTicket = 0;
    m_activeSender = nullptr;
    endDirectSend();
    if (sender)
        sender->abandon();
    clearForceAutoSend();
}

void SendStrategyManager::later(quint64 ticket, int ms, std::function<void()> fn)
{
    p::current().clock().singleShot(ms, this, [this, ticket, fn = std::move(fn)] {
        if (ticket != m_activeTicket)
            return;
        if (!m_directSend) {
            fn();
            return;
        }
        m_windows->settleFront(m_directSend, this, [this, ticket, fn] {
            if (ticket == m_activeTicket)
                fn();
        });
    });
}

bool SendStrategyManager::beginDirectSend(WindowId target)
{
    m_directSend = WindowManager::beginSend(target);
    m_directTarget = target;
    if (WindowManager::activateAtStart(
            m_directSend, [target] { return p::current().control().setForegroundWindow(target); })) {
        WindowManager::sendActivated(m_directSend);
        return true;
    }
    endDirectSend();
    return false;
}

void SendStrategyManager::endDirectSend()
{
    if (m_directSend)
        WindowManager::endSend(m_directSend);
    m_directSend = 0;
}

bool SendStrategyManager::hasSendableContent(const Script &script, bool withAttachment)
{
    QString text = script.plainContent;
    text.remove(SendConvention::segmentMarker());
    text.remove(QChar(0xFFFC));
    if (!text.trimmed().isEmpty())
        return true;
    ImageFileManager *images = ImageFileManager::instance();
    QStringList pictures = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QJsonValue &value : script.contentItems()) {
        const QJsonObject item = value.toObject();
        const QString v = item.value(QStringLiteral("value")).toString();
        const int type = item.value(QStringLiteral("type")).toInt();
        if (type == 1 && !QString(v).remove(SendConvention::segmentMarker()).trimmed().isEmpty())
            return true;
        if (type == 2)
            pictures << v;
    }
    for (const QString &name : std::as_const(pictures)) {
        if (images->imageExists(name))
            return true;
    }
    return withAttachment && !script.attachmentFile.isEmpty()
           && !images->resolveAttachmentPath(script.attachmentFile).isEmpty();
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

    const bool browserLike = WindowManager::isChromiumEngineWindow(target);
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

bool SendStrategyManager::startWithSender(ScriptSender *sender, const Script &script, WindowId target)
{
    m_activeSender = sender;
    return sender->sendScript(script, target);
}

bool SendStrategyManager::sendScriptByWindowType(const Script &script, WindowId target, bool forceAutoSend)
{
    if (!target || !m_windows)
        return false;
    if (!hasSendableContent(script)) {
        qWarning().noquote() << "SendStrategyManager::sendScriptByWindowType - 没有可发送的内容，不发送";
        return false;
    }
    const quint64 ticket = beginSend("sendScriptByWindowType");
    if (!ticket)
        return false;
    if (forceAutoSend) {
        m_forceAutoSend = true;
        applyForceAutoSend(true);
    }
    const Route route = routeFor(script, target);
    bool started = false;
    switch (route) {
    case Route::None:
        break;
    case Route::WordProcessor:
        started = sendUsingCfHtmlFormat(script, target);
        break;
    case Route::PlainTextEditor:
        started = sendToPlainTextEditor(script, target);
        break;
    case Route::Chromium:
        started = startWithSender(m_chromiumSender, script, target);
        break;
    case Route::Default:
        started = startWithSender(m_defaultSender, script, target);
        break;
    default: {
        ScriptSender *sender = clientSender(route);
        if (!sender) {
            qInfo().noquote() << "SendStrategyManager::sendScriptByWindowType - no sender for" << route
                              << "yet, using the default sender";
            sender = m_defaultSender;
        }
        started = startWithSender(sender, script, target);
        break;
    }
    }
    if (!started && m_activeTicket == ticket) {
        // Nothing started: no completion comes, and the send is over.
        m_activeTicket = 0;
        m_activeSender = nullptr;
        clearForceAutoSend();
    }
    return started;
}

void SendStrategyManager::applyForceAutoSend(bool value)
{
    m_chromiumSender->setForceAutoSend(value);
    m_defaultSender->setForceAutoSend(value);
    for (ScriptSender *sender : std::as_const(m_clientSenders))
        sender->setForceAutoSend(value);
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
    const ScriptSender *feige = clientSender(Route::Feige);
    return feige && feige->holdsInput();
}

bool SendStrategyManager::isInputHeld() const
{
    for (const ScriptSender *sender : m_clientSenders) {
        if (sender->holdsInput())
            return true;
    }
    return false;
}

bool SendStrategyManager::pasteInto()
{
    if (!m_windows->holdsForeground(m_directSend)) {
        qWarning().noquote() << "SendStrategyManager -" << WindowManager::whyStopped(m_directSend);
        return false;
    }
    return m_pasteTaken.paste(m_clipboard, m_directTarget);
}

void SendStrategyManager::finishPaste(quint64 ticket, bool pasted, int enterDelayMs, int autoSendMode)
{
    if (!pasted) {
        complete(ticket, false);
        return;
    }
    // Neither the Enter nor the success (after which the next send may
    // replace the clipboard) before the target took what was pasted. The
    // wait for that counts toward the Enter's (StepWaits).
    const qint64 from = m_pasteTaken.pending() ? p::current().clock().monotonicMs() : -1;
    const auto enterOrDone = [this, ticket, enterDelayMs, autoSendMode, from] {
        const bool enter = autoSendMode >= 0 ? autoSendMode > 0 : SendConvention::wantsEnter(m_forceAutoSend);
        if (!enter) {
            complete(ticket, true);
            return;
        }
        const qint64 waited = from >= 0 ? StepWaits::countedPasteWait(p::current().clock().monotonicMs() - from) : 0;
        later(ticket, int(std::max<qint64>(0, enterDelayMs - waited)), [this, ticket] {
            const bool ok = m_windows->holdsForeground(m_directSend) && m_clipboard->simulateEnter();
            complete(ticket, ok);
        });
    };
    m_pasteTaken.then(
        this, "SendStrategyManager", [this, ticket] { return ticket == m_activeTicket; }, enterOrDone,
        [this, ticket] { complete(ticket, false); });
}

bool SendStrategyManager::sendUsingCfHtmlFormat(const Script &script, WindowId target)
{
    if (!m_clipboard || !beginDirectSend(target))
        return false;
    const QString plain = ScriptModel::cleanPlainText(script);
    bool hasImageItem = false;
    for (const QJsonValue &value : script.contentItems())
        hasImageItem = hasImageItem || value.toObject().value(QStringLiteral("type")).toInt() == 2;
    const QString html = hasImageItem ? ClipboardManager::cfHtmlEnvelope(buildWordProcessorFragment(script)) : QString();
    const QString text = hasImageItem ? plain : script.plainContent;

    const quint64 ticket = m_activeTicket;
    later(ticket, 100, [this, ticket, html, text] {
        bool written = SendConvention::clipboardAvailable();
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (written) {
            ClipboardManager::beginInternalWrite();
            ClipboardManager::rememberInternalWrite(text);
            auto *data = new QMimeData;
            data->setText(text);
            if (!html.isEmpty())
                data->setData(QStringLiteral("text/html"), html.toUtf8());
            ClipboardManager::placeOwn(data);
            // The paste must carry what was just written, nothing older.
            written = clipboard->text() == text;
            ClipboardManager::endInternalWrite();
        }
        if (!written) {
            qWarning().noquote() << "SendStrategyManager::sendUsingCfHtmlFormat - 设置剪贴板失败";
            complete(ticket, false);
            return;
        }
        const bool pasted = pasteInto();
        later(ticket, 100, [this, ticket, pasted] { finishPaste(ticket, pasted, 100); });
    });
    return true;
}

bool SendStrategyManager::sendToPlainTextEditor(const Script &script, WindowId target)
{
    if (!m_clipboard || !beginDirectSend(target))
        return false;
    const QString text = script.plainContent;
    const quint64 ticket = m_activeTicket;
    later(ticket, 100, [this, ticket, text] {
        if (!SendConvention::clipboardAvailable() || !m_clipboard->setText(text)) {
            complete(ticket, false);
            return;
        }
        const bool pasted = pasteInto();
        later(ticket, 100, [this, ticket, pasted] { finishPaste(ticket, pasted, 100); });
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
    const quint64 ticket = beginSend("sendFilesByWindowType");
    if (!ticket)
        return false;
    qInfo().noquote() << "SendStrategyManager::sendFilesByWindowType - targetWindow =" << target
                      << ", className =" << info.className << ", title =" << info.title
                      << ", processName =" << info.processName << ", files =" << kept;
    if (!beginDirectSend(target)) {
        qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 无法激活目标窗口";
        m_activeTicket = 0;
        return false;
    }
    later(ticket, 100, [this, ticket, kept, autoSendMode] {
        // Stop at the first failure: no paste of whatever the clipboard held
        // before, and exactly one completion.
        if (!SendConvention::clipboardAvailable() || !m_clipboard->setFiles(kept)) {
            qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 设置文件到剪贴板失败";
            complete(ticket, false);
            return;
        }
        if (!pasteInto()) {
            qWarning().noquote() << "SendStrategyManager::sendFilesByWindowType - 模拟粘贴失败";
            complete(ticket, false);
            return;
        }
        later(ticket, 120, [this, ticket, autoSendMode] { finishPaste(ticket, true, 120, autoSendMode); });
    });
    return true;
}
