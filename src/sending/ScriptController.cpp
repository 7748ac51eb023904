#include "sending/ScriptController.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/ManualSendLock.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace p = tivra::platform;

ScriptController::ScriptController(QObject *parent)
    : QObject(parent)
    , m_clipboard(new ClipboardManager(this))
    , m_windows(new WindowManager(this))
    , m_strategy(new SendStrategyManager(m_windows, m_clipboard, this))
    , m_lock(new ManualSendLock(this))
{
    m_lock->setBusyPredicate([this] { return m_strategy->isFeigeAttachmentDragActive(); });
    connect(m_strategy, &SendStrategyManager::sendCompleted, this, &ScriptController::sendCompleted);
    connect(m_strategy, &SendStrategyManager::sendCompleted, this, [this](bool) {
        // Only the completion of the send that holds the lock releases it; a
        // file follow-up or a late completion of an earlier send does not.
        if (m_strategy->isScriptSendRunning())
            return;  // a file follow-up finished while the script is still being typed
        if (m_sendToken && m_lock->activeToken() == m_sendToken) {
            qInfo().noquote() << "ScriptController - 手动发送完成，释放发送锁，dedupeKey =" << m_lock->activeKey();
            m_lock->end(m_sendToken);
        }
        m_sendToken = 0;
    });
}

ScriptController::~ScriptController() = default;

ScriptController::WindowId ScriptController::resolveTargetWindow() const
{
    const WindowId last = m_windows->getLastTargetWindow();
    const WindowId candidate = m_windows->resolveSendTarget(0, last, 0);
    auto &windows = p::current().windows();
    if (!candidate || !windows.isWindow(candidate) || !windows.isVisible(candidate) || windows.isIconic(candidate))
        return 0;
    return candidate;
}

bool ScriptController::isSendableAttachment(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
    if (folder.isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile())
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = file.canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

bool ScriptController::startSend(const Script &script, qint32 key, WindowId target, bool forceAutoSend, int overrideMode)
{
    const quint64 token = m_lock->tryBegin(key);
    if (!token)
        return false;
    if (overrideMode >= 0)
        m_lock->setAutoSendOverride(token, overrideMode > 0);
    if (!target)
        target = resolveTargetWindow();
    if (!target) {
        qWarning().noquote() << "ScriptController::sendScriptByWindowType - 无法定位有效的目标窗口";
        m_lock->end(token);
        return false;
    }
    if (!script.attachmentFile.isEmpty() && !isSendableAttachment(script.attachmentFile))
        qWarning().noquote() << "ScriptController - 附件文件不存在或不在附件目录，已跳过附件:" << script.attachmentFile;
    m_sendToken = token;
    if (!m_strategy->sendScriptByWindowType(script, target, forceAutoSend)) {
        if (forceAutoSend)
            m_strategy->clearForceAutoSend();
        m_sendToken = 0;
        m_lock->end(token);
        return false;
    }
    followUpAttachment(script, target);
    return true;
}

void ScriptController::followUpAttachment(const Script &script, WindowId)
{
    if (!isSendableAttachment(script.attachmentFile))
        return;
    const QString path = script.attachmentFile;
    p::current().clock().singleShot(500, this, [this, path] { sendFileByWindowType(path); });
}

bool ScriptController::sendScriptByWindowType(const Script &script, int dedupeHint, bool forceAutoSend)
{
    return startSend(script, ManualSendLock::dedupeKey(script, dedupeHint), 0, forceAutoSend, -1);
}

bool ScriptController::sendScriptWithAutoSend(const Script &script, int overrideMode)
{
    return startSend(script, ManualSendLock::dedupeKey(script), 0, false, overrideMode);
}

bool ScriptController::sendTextContent(const QString &text, int dedupeHint, int overrideMode)
{
    if (text.isEmpty())
        return false;
    Script script;
    script.plainContent = text;
    script.isTemporary = true;
    return startSend(script, ManualSendLock::dedupeKey(script, dedupeHint), 0, false, overrideMode);
}

bool ScriptController::sendScriptToWindow(const Script &script, WindowId window)
{
    auto &windows = p::current().windows();
    const bool usable = window && windows.isWindow(window) && windows.isVisible(window) && !windows.isIconic(window);
    return startSend(script, ManualSendLock::dedupeKey(script), usable ? window : 0, false, -1);
}

bool ScriptController::sendFilesByWindowType(const QStringList &files, int overrideMode)
{
    if (files.isEmpty()) {
        qWarning().noquote() << "ScriptController::sendFilesByWindowType - 文件列表无效";
        return false;
    }
    const WindowId target = resolveTargetWindow();
    if (!target) {
        qWarning().noquote() << "ScriptController::sendFilesByWindowType - 未找到有效目标窗口";
        return false;
    }
    // A file send takes no lock. Its own Enter choice is not applied yet:
    // the override belongs to the manual send in progress.
    Q_UNUSED(overrideMode);
    return m_strategy->sendFilesByWindowType(files, target);
}
