#include "autoreply/AutoReplySelector.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AgisoAutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/WeChatAutoReplyHandler.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace p = tivra::platform;

AutoReplySelector::AutoReplySelector(AutoReplyManager &manager, AutoReplyMatcher::Hooks hooks)
    : m_manager(manager)
    , m_hooks(threadSafeHooks(std::move(hooks)))
{
}

AutoReplySelector::~AutoReplySelector()
{
    m_cancel->fetch_add(1);
    if (m_matchWatcher) {
        m_matchWatcher->disconnect(this);
        m_matchWatcher->waitForFinished();
        delete m_matchWatcher.data();
    }
    if (m_rowCaptureWatcher) {
        m_rowCaptureWatcher->disconnect(this);
        m_rowCaptureWatcher->waitForFinished();
        delete m_rowCaptureWatcher.data();
    }
}

AutoReplyMatcher::Hooks AutoReplySelector::threadSafeHooks(AutoReplyMatcher::Hooks hooks)
{
    // The match task reports from its worker thread: the texts are posted
    // to the manager's thread (the task never outlives the manager, whose
    // selector waits for it).
    AutoReplyManager *manager = &m_manager;
    hooks.status = [manager](const QString &key, const QString &text) {
        QMetaObject::invokeMethod(
            manager, [manager, key, text] { manager->emitDetectionStatus(key, text); }, Qt::QueuedConnection);
    };
    hooks.error = [manager](const QString &key, const QString &text) {
        QMetaObject::invokeMethod(
            manager, [manager, key, text] { manager->emitError(key, text); }, Qt::QueuedConnection);
    };
    hooks.appendEmoji = [manager](const QString &text) { return manager->appendRandomEmoji(text); };
    return hooks;
}

void AutoReplySelector::finish(const QString &key, WindowId window)
{
    // The client's window is put back only while the user leaves it alone.
    const bool userAway = window && m_manager.userIdleSeconds() > kUserActiveSeconds;
    m_manager.finishWithoutReply(key, QString(), userAway ? window : 0);
}

// ---- entry

void AutoReplySelector::selectAndSendAsync(const QString &key, WindowId window, SendFunction send,
                                           const QStringList &messages, const QString &context)
{
    m_manager.emitDetectionStatus(key, tr("正在自动回复…"));
    if (m_manager.replyMode(key) == 0) {
        const int category = m_manager.platformCategoryId(key);
        if (category <= 0) {
            finish(key, window);
            return;
        }
        const Script script = m_manager.pickRandomScript(category);
        if (script.id == -1) {
            finish(key, window);
            return;
        }
        if (m_manager.userIdleSeconds() > kUserActiveSeconds) {
            send(script);
            return;
        }
        m_manager.emitDetectionStatus(key, tr("用户已操作，已取消发送"));
        finish(key, window);
        return;
    }

    const int category = m_manager.aiReplyCategoryId(key);
    if (category <= 0) {
        finish(key, window);
        return;
    }
    if (m_matchWatcher) {
        qWarning().noquote() << "[AutoReplyManager] 上一个任务运行中，跳过";
        finish(key, window);
        return;
    }
    const bool fromMessages = key == QLatin1String("qq") && !messages.isEmpty();
    QStringList ownMessages;
    QString ownContext;
    const bool fromOwnRead = readAgisoChat(key, window, &ownMessages, &ownContext);
    const bool allowGenerated = m_manager.isAiFallbackEnabled(key);
    const QString connection = m_manager.mainConnectionName();
    const quint64 run = m_manager.currentRun();
    const qint64 startedMs = p::current().clock().monotonicMs();

    // The task sees the emoji option as it is now.
    AutoReplyMatcher::Hooks hooks = m_hooks;
    if (!m_manager.isAddRandomEmoji())
        hooks.appendEmoji = nullptr;
    AutoReplyMatcher matcher(hooks);
    matcher.setCancelToken(m_cancel.get(), m_cancel->load());
    const std::shared_ptr<AutoReplyMatcher::CancelToken> cancel = m_cancel;  // alive while the task runs
    const std::shared_ptr<std::atomic<int>> flag = m_noCustomerMessage;
    flag->store(0);

    auto *watcher = new QFutureWatcher<QList<Script>>(this);
    m_matchWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, key, window, send, run, startedMs] {
        handleMatchResult(key, window, send, run, startedMs);
    });
    if (fromOwnRead) {
        watcher->setFuture(QtConcurrent::run([matcher, cancel, category, ownMessages, ownContext, connection, key,
                                              allowGenerated] {
            return matcher.matchReadMessages(category, ownMessages, ownContext, connection, key, allowGenerated);
        }));
    } else if (fromMessages) {
        watcher->setFuture(QtConcurrent::run([matcher, cancel, category, messages, context, connection, allowGenerated] {
            return matcher.matchFromChatMessages(category, messages, context, connection, allowGenerated);
        }));
    } else {
        watcher->setFuture(QtConcurrent::run([matcher, cancel, flag, category, window, key, connection, allowGenerated] {
            return matcher.matchFromScreenshot(category, window, key, connection, allowGenerated, flag.get());
        }));
    }
}

// ---- result step

void AutoReplySelector::handleMatchResult(const QString &key, WindowId window, const SendFunction &send, quint64 run,
                                          qint64 startedMs)
{
    QFutureWatcher<QList<Script>> *watcher = m_matchWatcher.data();
    const QList<Script> scripts = safeFutureResult(watcher, "[selectAndSendAsync_match]");
    m_matchWatcher.clear();
    if (watcher)
        watcher->deleteLater();

    if (!m_manager.isCurrentRun(run)) {
        // Stopped while the match ran: the attempt ends, nothing is sent.
        finish(key, window);
        return;
    }
    if (!scripts.isEmpty()) {
        // Idle for more than 2 s, and no real input since the match started:
        // the user may have changed the conversation meanwhile.
        const int idle = m_manager.userIdleSeconds();
        const qint64 elapsed = p::current().clock().monotonicMs() - startedMs;
        const bool windowGone = window != 0 && !p::current().windows().isWindow(window);
        if (idle > kUserActiveSeconds && qint64(idle) * 1000 >= elapsed && !windowGone) {
            qInfo().noquote() << "[AutoReplyManager] 匹配成功，准备发送 platform=" << key << "scripts:" << scripts.size()
                              << "scriptId:" << scripts.first().id << "plainLen:" << scripts.first().plainContent.size();
            if (scripts.size() >= 2)
                startScriptQueue(key, scripts, send);
            else
                send(scripts.first());
            return;
        }
        qInfo().noquote() << "[AutoReplyManager] 匹配成功但用户已操作，取消发送 platform=" << key
                          << "windowGone=" << windowGone;
        m_manager.emitDetectionStatus(key, tr("用户已操作，已取消发送"));
        finish(key, window);
        return;
    }
    if (m_noCustomerMessage->load() == 1 && key == QLatin1String("pinduoduo")) {
        if (AutoReplyHandler *h = m_manager.handler(key)) {
            // The popup of a conversation without a customer message is not
            // answered again on the next visit.
            if (h->detectPopup()) {
                if (const WindowId popup = h->popupWindow())
                    h->markPopupNoReply(popup);
            }
            m_manager.emitDetectionStatus(key, tr("未识别到可回复内容，暂无法自动回复"));
        }
    }
    qInfo().noquote() << "[AutoReplyManager] 匹配无结果，跳过发送 platform=" << key;
    if (key == QLatin1String("wechat")) {
        clickHighlightedWeChatRow(key, window, [this, key, window] { finish(key, window); });
        return;
    }
    finish(key, window);
}

bool AutoReplySelector::readAgisoChat(const QString &key, WindowId window, QStringList *messages, QString *context)
{
    if (key != QLatin1String("agiso_pdd") || m_manager.isAgisoVisionRead())
        return false;
    auto *h = qobject_cast<AgisoAutoReplyHandler *>(m_manager.handler(key));
    if (!h || !window)
        return false;
    const AssistChatMessage chat = h->readChatContext(window);
    if (chat.customerMessages.isEmpty() && chat.contextText.trimmed().isEmpty())
        return false;
    *messages = AutoReplyMatcher::customerMessagesOfRead(chat.customerMessages, chat.contextText);
    *context = chat.contextText;
    return !messages->isEmpty();
}

void AutoReplySelector::clickHighlightedWeChatRow(const QString &key, WindowId window, std::function<void()> then)
{
    auto *h = qobject_cast<WeChatAutoReplyHandler *>(m_manager.handler(key));
    if (!m_manager.isMonitoring() || !h || !window || !p::current().windows().isWindow(window)
        || !m_manager.isUserAway()) {
        then();
        return;
    }
    // Reading the window from the display server takes its time: the
    // capture runs on the thread pool, the click after it asks the turn again.
    const quint64 run = m_manager.currentRun();
    const auto ownsTurn = [this, key, run] {
        return m_manager.isCurrentRun(run) && m_manager.sessionLockPlatform() == key;
    };
    auto *watcher = new QFutureWatcher<QImage>(this);
    m_rowCaptureWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, window, run, then, ownsTurn] {
        const QImage image = safeFutureResult(watcher, "[wechat_highlighted_row]");
        m_rowCaptureWatcher.clear();
        watcher->deleteLater();
        // A turn given up on the way has ended already.
        if (!ownsTurn())
            return;
        auto *h = qobject_cast<WeChatAutoReplyHandler *>(m_manager.handler(key));
        if (!h || image.isNull()) {
            then();
            return;
        }
        h->clickHighlightedRow(
            window, image, [this, key, window, run] { return m_manager.isCurrentRun(run) && m_manager.continueTurn(key, window); },
            [ownsTurn, then](bool) {
                if (ownsTurn())
                    then();
            });
    });
    const auto capture = m_hooks.capture;
    watcher->setFuture(QtConcurrent::run([capture, window] {
        return capture ? capture(window) : ScreenCaptureManager().captureWindow(window);
    }));
}

// ---- queue

void AutoReplySelector::startScriptQueue(const QString &key, const QList<Script> &scripts, const SendFunction &send)
{
    m_queueActive = true;
    m_queueKey = key;
    m_queue = scripts;
    m_queueSend = send;
    ++m_queueGeneration;
    sendNextQueuedScript();
}

void AutoReplySelector::sendNextQueuedScript()
{
    if (!m_queueActive || m_queue.isEmpty() || !m_queueSend)
        return;
    const Script next = m_queue.takeFirst();
    const SendFunction send = m_queueSend;
    send(next);
}

bool AutoReplySelector::continueScriptQueue(const QString &key, bool success)
{
    if (!m_queueActive || key != m_queueKey)
        return false;
    if (success && !m_queue.isEmpty()) {
        const quint64 generation = m_queueGeneration;
        const quint64 run = m_manager.currentRun();
        p::current().clock().singleShot(kQueuePauseMs, this, [this, generation, run] {
            if (generation != m_queueGeneration)
                return;  // cleared meanwhile
            if (m_manager.isCurrentRun(run) && m_queueActive) {
                sendNextQueuedScript();
                return;
            }
            const QString key = m_queueKey;
            dropQueue();
            finish(key, 0);
        });
        return true;
    }
    dropQueue();
    return false;
}

void AutoReplySelector::dropQueue()
{
    m_queue.clear();
    m_queueActive = false;
    m_queueKey.clear();
    m_queueSend = nullptr;
    ++m_queueGeneration;
}

void AutoReplySelector::clear()
{
    // A running match gives up its cloud requests; its result step still
    // runs and only ends the attempt.
    m_cancel->fetch_add(1);
    dropQueue();
}
