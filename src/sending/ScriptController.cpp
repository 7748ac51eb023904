#include "sending/ScriptController.h"

#include "sending/senders/ClientSenders.h"
#include "sending/senders/MerchantClientSenders.h"

#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "dock/DockManager.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/ManualSendLock.h"
#include "sending/SendStrategyManager.h"
#include "sending/PasteTaken.h"
#include "sending/SendLeftover.h"
#include "sending/WindowManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace p = tivra::platform;

namespace {

ScriptController::TipHandler &tipHandler()
{
    static ScriptController::TipHandler handler;
    return handler;
}

ScriptController::QuestionHandler &questionHandler()
{
    static ScriptController::QuestionHandler handler;
    return handler;
}

} // namespace

ScriptController::ScriptController(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
    , m_categoryModel(databaseManager)
    , m_phraseModel(databaseManager)
    , m_scriptModel(databaseManager)
{
    m_windows = new WindowManager(this);
    m_clipboard = new ClipboardManager(this);
    m_strategy = new SendStrategyManager(m_windows, m_clipboard, this);
    // Each chat client with a sender of its own gets it.
    installClientSenders(m_strategy, m_clipboard, m_windows);
    installMerchantClientSenders(m_strategy, m_clipboard, m_windows);
    m_lock = new ManualSendLock(this);
    m_lock->setBusyPredicate([this] { return m_strategy->isInputHeld(); });
    connect(m_lock, &ManualSendLock::expired, this, &ScriptController::onLockExpired);
    connect(m_strategy, &SendStrategyManager::sendCompleted, this, &ScriptController::sendCompleted);
    connect(m_strategy, &SendStrategyManager::sendFinished, this, &ScriptController::onStrategyFinished);
    // A send stopped because the keyboard was elsewhere: the agent learns why
    // (a manual send's at its end, for its step may wait and go on).
    connect(m_clipboard, &ClipboardManager::keysWithheld, this, [this](const QString &reason) {
        if (!m_send.token) {
            showTip(reason, 3000);
            return;
        }
        m_send.keysWithheld = reason;
    });
    connect(&m_phraseModel, &FrequentPhraseModel::frequentPhrasesChanged, this,
            &ScriptController::frequentPhrasesChanged);
    connect(&m_phraseModel, &FrequentPhraseModel::frequentPhraseSyncFailed, this,
            &ScriptController::frequentPhraseSyncFailed);
}

ScriptController::~ScriptController()
{
    // The send engine's children may still report a completion while they
    // go; nothing of this object may answer it any more.
    if (m_strategy)
        disconnect(m_strategy, nullptr, this, nullptr);
    if (m_syncConnection)
        disconnect(m_syncConnection);
    delete m_lock;  // ends the auto-send override of a send in progress
    m_lock = nullptr;
}

void ScriptController::setSyncService(SyncService *service)
{
    m_categoryModel.setSyncService(service);
    m_phraseModel.setSyncService(service);
    m_scriptModel.setSyncService(service);
    if (m_syncConnection)
        disconnect(m_syncConnection);
    m_syncConnection = {};
    if (service)
        m_syncConnection = connect(service, &SyncService::frequentPhrasesUpdated, this,
                                   &ScriptController::notifyFrequentPhrasesChanged);
}

bool ScriptController::isDatabaseReady() const
{
    return m_databaseManager && m_databaseManager->isInitialized();
}

ScriptController::WindowId ScriptController::getLastTargetWindow() const
{
    return m_windows ? m_windows->getLastTargetWindow() : 0;
}

ImageFileManager *ScriptController::imageFileManager() const
{
    return ImageFileManager::instance();
}

void ScriptController::stopWindowTracking()
{
    if (m_windows)
        m_windows->stopTracking();
}

void ScriptController::setTipHandler(TipHandler handler)
{
    tipHandler() = std::move(handler);
}

void ScriptController::setQuestionHandler(QuestionHandler handler)
{
    questionHandler() = std::move(handler);
}

void ScriptController::askToSendUnread(WindowId target, const QString &withheld, std::function<bool(WindowId)> again)
{
    const QString name = SendLeftover::windowName(target);
    QString text = withheld + QLatin1Char('\n');
    if (SendLeftover::unsure(target)) {
        // What it found, and yes removes it, then sends.
        constexpr int kShownChars = 40;
        QString found = SendLeftover::foundText(target).simplified();
        if (found.size() > kShownChars)
            found = found.left(kShownChars - 1) + QChar(0x2026);
        if (!found.isEmpty())
            text += QStringLiteral("「%1」").arg(found) + QLatin1Char('\n');
        text += tr("确认后先删除输入框里的这段内容，再发送到「%1」").arg(name);
    } else {
        // The paste goes in behind what the input holds: the program's own
        // unsent reply, where it may still be there (the input was not
        // read), goes along with it.
        if (SendLeftover::hasLeftover(target))
            text += tr("上次未发出的回复可能还在输入框里，确认后会和这次的内容一起发出") + QLatin1Char('\n');
        text += tr("仍要发送到「%1」吗？不读取它的输入框，内容会粘贴在光标处").arg(name);
    }
    const QPointer<ScriptController> self(this);
    auto answer = [self, target, name, again = std::move(again)](bool yes) {
        if (!self || !yes)
            return;
        // Into that window or nowhere: never a target found anew.
        if (!usableWindow(target)) {
            self->showTip(tr("「%1」已关闭或最小化，未发送").arg(name), 3000);
            return;
        }
        SendLeftover::confirmUnreadable(target, false);
        // The user's yes asks for this send anew: it is no repeat of the
        // one the question held back.
        self->m_lock->forgetLastKey();
        if (!again || !again(target))
            SendLeftover::dropConfirmation(target);
    };
    if (questionHandler()) {
        questionHandler()(text, std::move(answer));
        return;
    }
    auto *box = new CustomMessageBox(CustomMessageBox::Question, tr("确认发送"), text,
                                     QMessageBox::Yes | QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setButtonText(QMessageBox::Yes, tr("仍然发送"));
    box->setButtonText(QMessageBox::No, tr("不发送"));
    connect(box, &QDialog::finished, this,
            [box, answer = std::move(answer)](int) { answer(box->clickedButton() == QMessageBox::Yes); });
    box->show();
    // The user may have been typing in the chat: an Enter meant for it
    // answers no.
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        const bool no = button->text() == tr("不发送");
        button->setAutoDefault(no);
        button->setDefault(no);
        if (no)
            button->setFocus();
    }
}

void ScriptController::tellSendEnd(const QString &text, int durationMs)
{
    showTip(text, durationMs);
    emit sendEndedShort(text);
}

void ScriptController::showTip(const QString &text, int durationMs) const
{
    if (tipHandler())
        tipHandler()(text, durationMs);
    else
        showFloatingTip(nullptr, text, durationMs);
}

// ---------------------------------------------------------------- targets

ScriptController::WindowId ScriptController::usableWindow(WindowId window)
{
    auto &windows = p::current().windows();
    return window && windows.isWindow(window) && windows.isVisible(window) && !windows.isIconic(window) ? window : 0;
}

void ScriptController::setDockManager(DockManager *dockManager)
{
    m_dockManager = dockManager;
}

ScriptController::WindowId ScriptController::getDockTargetWindow() const
{
    return m_dockManager ? m_dockManager->targetWindow() : 0;
}

ScriptController::WindowId ScriptController::resolveTargetWindow() const
{
    if (!m_windows)
        return 0;
    const WindowId last = m_windows->getLastTargetWindow();
    return usableWindow(m_windows->resolveSendTarget(getDockTargetWindow(), last, 0));
}

ScriptController::TargetChoice ScriptController::chooseTarget(WindowId given, const char *noTargetWarning)
{
    TargetChoice choice;
    choice.ready = given ? given : resolveTargetWindow();
    if (choice.ready)
        return choice;
    auto &windows = p::current().windows();
    // The docked window, else the newest external window the agent used.
    QList<WindowId> candidates{getDockTargetWindow()};
    const WindowId fg = windows.foregroundWindow();
    for (WindowId w : m_windows->recentWindows()) {
        if (w && w != fg && windows.isWindow(w) && !m_windows->isOwnProcessWindow(w)) {
            candidates << w;
            break;
        }
    }
    for (WindowId w : std::as_const(candidates)) {
        if (w && windows.isWindow(w) && windows.isIconic(w) && !m_windows->isOwnProcessWindow(w)) {
            choice.restoring = w;
            break;
        }
    }
    if (choice.restoring) {
        p::current().control().showWindow(choice.restoring, tivra::platform::w32::SW_RESTORE);
        return choice;
    }
    if (noTargetWarning)
        qWarning().noquote() << noTargetWarning;
    showTip(tr("未找到要发送的聊天窗口，请先点击一下聊天窗口"), 3000);
    return choice;
}

struct ScriptController::RestoreWait
{
    WindowId window = 0;
    qint64 start = 0;
    std::function<bool()> wanted;
    std::function<void(WindowId)> done;
};

void ScriptController::awaitRestored(WindowId window, std::function<bool()> wanted,
                                     std::function<void(WindowId)> done)
{
    auto wait = std::make_shared<RestoreWait>();
    wait->window = window;
    wait->start = p::current().clock().monotonicMs();
    wait->wanted = std::move(wanted);
    wait->done = std::move(done);
    p::current().clock().singleShot(kRestorePollMs, this, [this, wait] { pollRestored(wait); });
}

void ScriptController::pollRestored(const std::shared_ptr<RestoreWait> &wait)
{
    if (!wait->wanted()) {
        qInfo().noquote() << "ScriptController - 等待窗口还原时发送已停止:" << wait->window;
        return;
    }
    auto &platform = p::current();
    const qint64 waited = platform.clock().monotonicMs() - wait->start;
    const bool back = usableWindow(wait->window) != 0;
    const bool settled = !platform.windows().isWindow(wait->window) || waited >= kRestoreWaitMs
        || (back && (waited >= kRestoreFrontWaitMs || m_windows->isWindowForeground(wait->window)));
    if (!settled) {
        platform.clock().singleShot(kRestorePollMs, this, [this, wait] { pollRestored(wait); });
        return;
    }
    if (back) {
        qInfo().noquote() << "ScriptController - 目标窗口已最小化，已还原:" << wait->window;
        wait->done(wait->window);
        return;
    }
    qWarning().noquote() << "ScriptController - 目标窗口已最小化，还原失败:" << wait->window;
    showTip(tr("聊天窗口已最小化且无法还原，请先打开聊天窗口"), 3000);
    wait->done(0);
}

bool ScriptController::withTarget(quint64 token, WindowId given, const char *noTargetWarning,
                                  const std::function<bool(WindowId)> &begin)
{
    const TargetChoice choice = chooseTarget(given, noTargetWarning);
    if (choice.ready)
        return begin(choice.ready);
    if (!choice.restoring) {
        m_lock->end(token);
        return false;
    }
    // The send holds the lock while it waits; a release of the lock (the
    // watchdog) ends the wait, and nothing is typed.
    m_send = ActiveSend();
    m_send.token = token;
    awaitRestored(
        choice.restoring, [this, token] { return m_send.token == token && m_lock->activeToken() == token; },
        [this, begin](WindowId back) {
            if (!back) {
                finishManualSend();
                emit sendCompleted(false);
                return;
            }
            // A send that does not start has released the lock already.
            if (!begin(back))
                emit sendCompleted(false);
        });
    return true;
}

bool ScriptController::isSendableAttachment(const QString &path)
{
    return !ImageFileManager::instance()->resolveAttachmentPath(path).isEmpty();
}

bool ScriptController::isOwnWindowTitle(const QString &title)
{
    return title.contains(QLatin1String("Corvantis")) || title.contains(QLatin1String("Quenvar"))
        || title.contains(QLatin1String("MiolanAI")) || title.contains(QLatin1String("Tivra"), Qt::CaseInsensitive);
}

// ---------------------------------------------------------------- the core send

QString ScriptController::attachmentFollowUp(const Script &script, WindowId target) const
{
    if (script.attachmentFile.isEmpty())
        return QString();
    const QString path = ImageFileManager::instance()->resolveAttachmentPath(script.attachmentFile);
    if (path.isEmpty()) {
        qWarning().noquote() << "ScriptController - 附件文件不存在或不在附件目录，已跳过附件:" << script.attachmentFile;
        showTip(tr("附件文件不存在，已跳过附件"), 2500);
        return QString();
    }
    // The chat clients' own senders deliver the attachment themselves.
    using Route = SendStrategyManager::Route;
    const Route route = m_strategy->routeFor(script, target);
    switch (route) {
    case Route::WeChat:
    case Route::WeCom:
    case Route::QQ:
    case Route::WhatsAppDesktop:
    case Route::WhatsAppWeb:
    case Route::Pinduoduo:
    case Route::Feige:
    case Route::KwaishopMiolan:
    case Route::DingTalk:
    case Route::Alibaba1688:
    case Route::Jingdong:
    case Route::Qianniu:
        return m_strategy->hasClientSender(route) ? QString() : path;
    default:
        return path;
    }
}

bool ScriptController::isSending() const
{
    return m_lock->isActive();
}

bool ScriptController::startSend(const Script &script, qint32 key, WindowId target, bool forceAutoSend,
                                 int overrideMode, const char *noTargetWarning)
{
    if (!SendStrategyManager::hasSendableContent(script)) {
        // Pictures that are no stored pictures (copied files) and the like:
        // nothing would be typed, and an Enter alone would send a draft.
        qWarning().noquote() << "ScriptController - 没有可发送的内容，已取消发送";
        showTip(tr("没有可发送的内容，已取消发送"), 2500);
        return false;
    }
    const quint64 token = m_lock->tryBegin(key);
    if (!token)
        return false;
    if (overrideMode >= 0)
        m_lock->setAutoSendOverride(token, overrideMode > 0);
    auto again = [this, script, key, forceAutoSend, overrideMode](WindowId window) {
        return startSend(script, key, window, forceAutoSend, overrideMode, nullptr);
    };
    return withTarget(token, target, noTargetWarning, [this, token, script, forceAutoSend, again](WindowId window) {
        return beginScript(token, script, window, forceAutoSend, again);
    });
}

bool ScriptController::beginScript(quint64 token, const Script &script, WindowId target, bool forceAutoSend,
                                   std::function<bool(WindowId)> again)
{
    m_send = ActiveSend();
    m_send.token = token;
    m_send.target = target;
    PasteTaken::forget(target);
    m_send.again = std::move(again);
    m_send.attachment = attachmentFollowUp(script, target);
    // A forced Enter belongs to the whole send, the file's Enter included.
    m_send.attachmentEnter = forceAutoSend ? 1 : -1;
    // The completion may come before the start returns (nothing to type).
    m_send.step = m_strategy->nextTicket();
    // The send counts the user's moves from the moment they asked for it,
    // however late the program got to their input.
    const WindowManager::AskedScope asked(m_lock->askedAt(), m_lock->askedEventTime(), m_lock->askedOwnPresses());
    if (!m_strategy->sendScriptByWindowType(script, target, forceAutoSend)) {
        if (m_send.token == token)
            finishManualSend();
        return false;
    }
    if (!m_send.attachment.isEmpty() && m_send.token == token) {
        // The file follows 500 ms after the start, and never while the
        // script is still being typed: both go through the clipboard.
        p::current().clock().singleShot(500, this, [this, token] {
            if (m_send.token != token)
                return;
            m_send.attachmentDue = true;
            if (m_send.scriptDone)
                startAttachment();
        });
    }
    return true;
}

void ScriptController::onStrategyFinished(quint64 ticket, bool success)
{
    // Only the completion of this send's own step counts.
    if (!m_send.token || !ticket || ticket != m_send.step)
        return;
    m_send.step = 0;
    if (m_lock->activeToken() != m_send.token) {
        // The watchdog let the lock go; this send is over for the entries.
        m_send = ActiveSend();
        return;
    }
    const QString withheld = success ? QString() : SendLeftover::withheldMessage(m_send.target);
    const bool unread = !withheld.isEmpty() && SendLeftover::asks(m_send.target);
    if (unread) {
        // Asked once the send has let the lock go: yes starts it anew.
        const WindowId target = m_send.target;
        std::function<bool(WindowId)> again = m_send.again;
        finishManualSend();
        askToSendUnread(target, withheld, std::move(again));
        return;
    }
    const QString shortfall = success ? QString() : PasteTaken::shortfallMessage(m_send.target);
    if (!withheld.isEmpty())
        tellSendEnd(withheld, 4000);  // the window that still holds an earlier unsent reply
    else if (!success && m_strategy->sendWasInterrupted(ticket) && WindowManager::lastSendIntoHeldForManager(m_send.target))
        tellSendEnd(tr("窗口管理器没有响应，无法确认你是否切换了窗口，发送已中断"), 3000);
    else if (!success && m_strategy->sendWasInterrupted(ticket) && WindowManager::lastSendIntoTypedOver(m_send.target)
             && SendLeftover::leftInput(m_send.target))
        tellSendEnd(tr("你在聊天窗口中有输入，发送已中断，回复留在「%1」输入框").arg(SendLeftover::windowName(m_send.target)), 4000);
    else if (!success && m_strategy->sendWasInterrupted(ticket) && WindowManager::lastSendIntoTypedOver(m_send.target))
        tellSendEnd(tr("你在聊天窗口中有输入，发送已中断，未按回车"), 3000);
    else if (!success && m_strategy->sendWasInterrupted(ticket) && SendLeftover::leftInput(m_send.target))
        tellSendEnd(tr("你已切换到其他窗口，发送已中断，回复留在「%1」输入框").arg(SendLeftover::windowName(m_send.target)), 4000);
    else if (!success && m_strategy->sendWasInterrupted(ticket))
        tellSendEnd(tr("你已切换到其他窗口，发送已中断"), 3000);
    else if (!shortfall.isEmpty())
        tellSendEnd(shortfall, 4000);  // the chat did not take (all of) a paste
    else if (!success && !m_send.keysWithheld.isEmpty())
        tellSendEnd(m_send.keysWithheld, 3000);
    else if (!success)
        tellSendEnd(tr("「%1」的发送未完成，回复没有发出").arg(SendLeftover::windowName(m_send.target)), 3000);
    else if (const QString unchecked = SendLeftover::uncheckedMessage(m_send.target); !unchecked.isEmpty())
        tellSendEnd(unchecked, 4000);  // sent on the user's word, its arrival unknown
    if (m_send.attachmentRunning || !success || m_send.attachment.isEmpty()) {
        finishManualSend();
        return;
    }
    m_send.scriptDone = true;
    if (m_send.attachmentDue)
        startAttachment();
}

void ScriptController::onLockExpired(quint64 token)
{
    if (!token || token != m_send.token)
        return;
    // Whatever of this send still runs may type nothing more.
    m_strategy->abandon(m_send.step);
    m_send = ActiveSend();
}

void ScriptController::startAttachment()
{
    const QString path = m_send.attachment;
    m_send.attachment.clear();
    // The file goes where the script went, never to a target found anew: the
    // script's window is in front now, and the last-window rule passes over it.
    const WindowId target = usableWindow(m_send.target);
    m_send.attachmentRunning = true;
    m_send.step = m_strategy->nextTicket();
    const int enter = m_send.attachmentEnter;
    m_send.again = [this, path, enter](WindowId window) { return startFiles({path}, enter, window); };
    const WindowManager::AskedScope asked(m_lock->askedAt(), m_lock->askedEventTime(), m_lock->askedOwnPresses());
    if (!target || !m_strategy->sendFilesByWindowType({path}, target, m_send.attachmentEnter)) {
        qWarning().noquote() << "ScriptController - 附件发送未能开始:" << path;
        finishManualSend();
    }
}

void ScriptController::finishManualSend()
{
    const quint64 token = m_send.token;
    m_send = ActiveSend();
    if (token && m_lock->activeToken() == token) {
        qInfo().noquote() << "ScriptController - 手动发送完成，释放发送锁，dedupeKey =" << m_lock->activeKey();
        m_lock->end(token);
    }
}

// ---------------------------------------------------------------- entries

bool ScriptController::sendScriptByWindowType(const Script &script, int dedupeHint, bool forceAutoSend)
{
    return startSend(script, ManualSendLock::dedupeKey(script, dedupeHint), 0, forceAutoSend, -1,
                     "ScriptController::sendScriptByWindowType - 无法定位有效的目标窗口");
}

bool ScriptController::sendScriptWithAutoSend(const Script &script, int overrideMode)
{
    return startSend(script, ManualSendLock::dedupeKey(script), 0, false, overrideMode,
                     "ScriptController::sendScriptByWindowType - 无法定位有效的目标窗口");
}

bool ScriptController::sendTextContent(const QString &text, int dedupeHint, int overrideMode)
{
    if (text.isEmpty())
        return false;
    Script script;
    script.plainContent = text;
    script.isTemporary = true;
    return startSend(script, ManualSendLock::dedupeKey(script, dedupeHint), 0, false, overrideMode,
                     "ScriptController::sendScriptByWindowType - 无法定位有效的目标窗口");
}

bool ScriptController::sendScriptToWindow(const Script &script, WindowId window)
{
    return startSend(script, ManualSendLock::dedupeKey(script), usableWindow(window), false, -1, nullptr);
}

void ScriptController::dispatchHotkeyScripts(const QString &hotkey, WindowId window)
{
    const QList<Script> scripts = m_scriptModel.getScriptsByHotkey(hotkey);
    if (scripts.isEmpty())
        return;
    const char *warning = "ScriptController::dispatchHotkeyScripts - 无法定位有效的目标窗口";
    if (scripts.size() == 1) {
        startSend(scripts.first(), ManualSendLock::dedupeKey(scripts.first()), usableWindow(window), false, -1,
                  warning);
        return;
    }
    const TargetChoice choice = chooseTarget(usableWindow(window), warning);
    if (choice.ready) {
        emit multiScriptHotkeyTriggered(hotkey, scripts, quintptr(choice.ready));
    } else if (choice.restoring) {
        awaitRestored(choice.restoring, [] { return true; }, [this, hotkey, scripts](WindowId back) {
            if (back)
                emit multiScriptHotkeyTriggered(hotkey, scripts, quintptr(back));
        });
    }
}

bool ScriptController::sendFilesByWindowType(const QStringList &files, int overrideMode)
{
    if (files.isEmpty() || !m_strategy) {
        qWarning().noquote() << "ScriptController::sendFilesByWindowType - 文件列表无效";
        return false;
    }
    return startFiles(files, overrideMode, 0);
}

bool ScriptController::startFiles(const QStringList &files, int overrideMode, WindowId target)
{
    const quint64 token = m_lock->tryBegin(ManualSendLock::contentDedupeKey(files.join(QLatin1Char('\n'))));
    if (!token)
        return false;
    return withTarget(token, target, "ScriptController::sendFilesByWindowType - 未找到有效目标窗口",
                      [this, token, files, overrideMode](WindowId window) {
                          return beginFiles(token, files, window, overrideMode);
                      });
}

bool ScriptController::beginFiles(quint64 token, const QStringList &files, WindowId target, int overrideMode)
{
    m_send = ActiveSend();
    m_send.token = token;
    m_send.target = target;
    m_send.attachmentRunning = true;
    m_send.again = [this, files, overrideMode](WindowId window) { return startFiles(files, overrideMode, window); };
    m_send.step = m_strategy->nextTicket();
    // The Enter choice of a file send belongs to that file send alone.
    const WindowManager::AskedScope asked(m_lock->askedAt(), m_lock->askedEventTime(), m_lock->askedOwnPresses());
    if (!m_strategy->sendFilesByWindowType(files, target, overrideMode)) {
        finishManualSend();
        return false;
    }
    return true;
}

bool ScriptController::pasteTextToForegroundWindow(const QString &text)
{
    const quint64 token = m_lock->tryBegin(ManualSendLock::contentDedupeKey(text));
    if (!token)
        return false;
    auto &platform = p::current();
    const WindowId fg = platform.windows().foregroundWindow();
    const QString title = fg && m_windows ? WindowManager::getWindowTitle(fg) : QString();
    bool result = false;
    if (fg && !isOwnWindowTitle(title) && usableWindow(fg) && m_clipboard && m_clipboard->setText(text)) {
        result = m_clipboard->simulatePaste();
        platform.clock().sleepMs(100);
    }
    m_lock->end(token);
    return result;
}

bool ScriptController::pasteTextToLastTargetWindow(const QString &text, std::function<void(bool)> done)
{
    const quint64 token = m_lock->tryBegin(ManualSendLock::contentDedupeKey(text));
    if (!token)
        return false;
    auto &platform = p::current();
    const WindowId target = getLastTargetWindow();
    const char *refusal = nullptr;
    if (!target || target == platform.windows().foregroundWindow())
        refusal = "无法获取上一个活动窗口或目标窗口与当前窗口相同";
    else if (!usableWindow(target))
        refusal = "目标窗口无效、不可见或已最小化";
    const WindowManager::AskedScope asked(m_lock->askedAt(), m_lock->askedEventTime(), m_lock->askedOwnPresses());
    const WindowManager::SendId send = refusal ? 0 : WindowManager::beginSend(target);
    if (!refusal
        && !WindowManager::activateAtStart(send, [&platform, target] { return platform.control().setForegroundWindow(target); }))
        refusal = "无法激活目标窗口";
    if (refusal) {
        qWarning().noquote() << "ScriptController::pasteTextToLastTargetWindow -" << refusal;
        WindowManager::endSend(send);
        m_lock->end(token);
        return false;
    }
    WindowManager::sendActivated(send);
    if (!m_clipboard || !m_clipboard->setText(text)) {
        WindowManager::endSend(send);
        m_lock->end(token);
        return false;
    }
    // The paste goes only where it was meant to, and only while the user
    // has not moved away from there.
    const auto paste = [this, token, send, done] {
        const bool pasted = m_lock->activeToken() == token && m_windows->holdsForeground(send)
            && m_clipboard->simulatePaste();
        WindowManager::endSend(send);
        m_lock->end(token);
        if (done)
            done(pasted);
    };
    platform.clock().singleShot(100, this, [this, send, paste] { m_windows->settleFront(send, this, paste); });
    return true;
}

bool ScriptController::sendScriptToCurrentWindow(const Script &script)
{
    const WindowId fg = p::current().windows().foregroundWindow();
    if (fg) {
        const QString process = WindowManager::getProcessName(fg);
        const bool own = isOwnWindowTitle(WindowManager::getWindowTitle(fg))
            || process.contains(QLatin1String("tivra.exe"), Qt::CaseInsensitive)
            || process.contains(QLatin1String("Corvantis.exe"), Qt::CaseInsensitive)
            || (m_windows && m_windows->isOwnProcessWindow(fg));
        if (!own && usableWindow(fg))
            return sendScriptToWindow(script, fg);
    }
    return sendScriptByWindowType(script);
}

bool ScriptController::sendScriptDirectToWindow(const Script &script, WindowId window, bool forceAutoSend)
{
    const WindowId target = usableWindow(window);
    if (!target)
        return false;
    return startSend(script, ManualSendLock::dedupeKey(script), target, forceAutoSend, -1, nullptr);
}

bool ScriptController::sendScriptToResolvedTarget(const Script &script)
{
    return startSend(script, ManualSendLock::dedupeKey(script), 0, false, -1,
                     "ScriptController::sendScriptToResolvedTarget - 无法定位有效的目标窗口");
}

bool ScriptController::simulatePaste()
{
    return m_clipboard && m_clipboard->simulatePaste();
}

bool ScriptController::simulateEnter()
{
    return m_clipboard && m_clipboard->simulateEnter();
}

bool ScriptController::setClipboardText(const QString &text)
{
    return m_clipboard && m_clipboard->setText(text);
}
