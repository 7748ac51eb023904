#include "ai/AIAgentManager.h"

#include "ai/AssistRecommendedScripts.h"
#include "ai/DockChatRead.h"
#include "cloud/CloudService.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QMetaObject>
#include <QTime>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace {

AIAgentManager::PipelineRunner &pipelineRunnerOverride()
{
    static AIAgentManager::PipelineRunner runner;
    return runner;
}

const char kGenerationProperty[] = "assistGeneration";
const char kTargetProperty[] = "expectedTargetHwnd";

} // namespace

// A pipeline's callbacks run on the pool thread and may outlive the manager
// (a cancel does not wait for the pipeline). They post to it under this lock,
// and the destructor cuts them off under the same lock: no callback reaches a
// manager being destroyed (a QPointer checked on another thread does not
// hold it alive).
struct AIAgentManager::CallbackGate
{
    std::mutex lock;
    AIAgentManager *manager = nullptr;

    void post(const char *method, const QString &text, quint64 generation)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (manager)
            QMetaObject::invokeMethod(manager, method, Qt::QueuedConnection, Q_ARG(QString, text),
                                      Q_ARG(quint64, generation));
    }
};

AIAgentManager::AIAgentManager(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
    , m_callbackGate(std::make_shared<CallbackGate>())
{
    m_callbackGate->manager = this;
}

AIAgentManager::~AIAgentManager()
{
    {
        const std::lock_guard<std::mutex> hold(m_callbackGate->lock);
        m_callbackGate->manager = nullptr;
    }
    cancel();
}

void AIAgentManager::setPipelineRunnerForTesting(PipelineRunner runner)
{
    pipelineRunnerOverride() = std::move(runner);
}

void AIAgentManager::setScriptController(ScriptController *controller)
{
    m_scriptController = controller;
}

void AIAgentManager::handleAssistRequest(const QString &manualText, quint64 targetWindow,
                                         WindowManager *windowManager, ClipboardManager *clipboardManager,
                                         bool dockAttached)
{
    Q_UNUSED(clipboardManager);
    const CloudService *cloud = CloudService::instance();
    // Lengths only: the customer's chat never reaches the log.
    qInfo().noquote() << "[AIAgent] handleAssistRequest" << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                      << "userId=" << (cloud ? cloud->currentUser().userId : 0) << "manualChars=" << manualText.size()
                      << "dockAttached=" << (dockAttached ? "true" : "false")
                      << "targetHwnd=" << QString::number(targetWindow, 16);

    if (m_busy) {
        emit requestIgnored(tr("请等待当前任务完成"));
        return;
    }
    const QString manual = manualText.trimmed();
    if (targetWindow == 0 && manual.isEmpty()) {
        emit error(tr("客户消息不能为空"));
        return;
    }
    DatabaseManager *db = m_databaseManager ? m_databaseManager : DatabaseManager::instance();
    if (!db || !db->database().isOpen()) {
        emit error(tr("数据库未就绪"));
        return;
    }

    const bool readWindow = targetWindow != 0 && dockAttached;
    DockAssistPipelineInput input;
    input.targetWindow = readWindow || manual.isEmpty() ? tivra::platform::WindowId(targetWindow) : 0;
    input.manualText = manual;
    input.connectionName = db->database().connectionName();
    input.readMode = readWindow ? 1 : 0;
    if (input.targetWindow)
        input.platform = detectChatReadPlatform(windowManager, input.targetWindow);

    const quint64 generation = ++m_generation;
    m_cancelCounter->store(qint64(generation));
    input.cancel = AssistCancelToken{m_cancelCounter, qint64(generation)};
    input.onStatus = [gate = m_callbackGate, generation](const QString &text) {
        gate->post("deliverProgressMessage", text, generation);
    };
    input.onChatContext = [gate = m_callbackGate, generation](const QString &text) {
        gate->post("deliverContextFilled", text, generation);
    };

    m_busy = true;
    emit processingStarted();
    startPipeline(input, quint64(input.targetWindow));
}

void AIAgentManager::startPipeline(const DockAssistPipelineInput &input, quint64 expectedTargetWindow)
{
    auto *watcher = new QFutureWatcher<DockAssistPipelineResult>(this);
    watcher->setProperty(kGenerationProperty, QVariant::fromValue<quint64>(m_generation));
    watcher->setProperty(kTargetProperty, QVariant::fromValue<quint64>(expectedTargetWindow));
    m_watcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, &AIAgentManager::onAssistFinished);
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    const PipelineRunner runner = pipelineRunnerOverride() ? pipelineRunnerOverride() : PipelineRunner(&runAssistPipeline);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [runner, input] { return runner(input); }));
}

void AIAgentManager::onAssistFinished()
{
    auto *watcher = dynamic_cast<QFutureWatcher<DockAssistPipelineResult> *>(sender());
    if (!watcher)
        return;
    if (watcher->property(kGenerationProperty).toULongLong() != m_generation)
        return;  // an older request: a cancel or a newer request came since

    const quint64 expected = watcher->property(kTargetProperty).toULongLong();
    if (expected != 0 && m_scriptController && quint64(m_scriptController->getDockTargetWindow()) != expected) {
        m_busy = false;
        m_watcher = nullptr;
        emit error(tr("吸附目标已变更，请重试"));
        emit processingFinished();
        return;
    }
    m_busy = false;
    m_watcher = nullptr;
    if (watcher->isCanceled() || watcher->future().resultCount() == 0) {
        emit processingFinished();
        return;
    }

    const DockAssistPipelineResult result = watcher->result();
    if (!result.error.isEmpty()) {
        emit error(result.error);
        emit processingFinished();
        return;
    }
    const bool hasScripts = result.recommendedScript.id >= 1 || !result.scripts.isEmpty()
                            || !result.generatedScripts.isEmpty();
    if (!result.notice.isEmpty() && !hasScripts) {
        emit error(result.notice);
        emit processingFinished();
        return;
    }
    const QList<AssistRecommendedScript> entries = buildAssistRecommendedScripts(result);
    if (entries.isEmpty()) {
        emit error(tr("未找到合适的话术"));
        emit processingFinished();
        return;
    }
    QList<Script> scripts;
    scripts.reserve(entries.size());
    for (const AssistRecommendedScript &entry : entries)
        scripts.append(entry.script);
    emit tempScriptsGenerated(scripts);
    emit analysisTagsReceived(result.customerIntent, result.customerEmotion, result.urgency);
    emit processingFinished();
}

void AIAgentManager::deliverProgressMessage(const QString &message, quint64 generation)
{
    if (generation == m_generation)
        emit progressMessage(message);
}

void AIAgentManager::deliverContextFilled(const QString &displayContext, quint64 generation)
{
    if (generation == m_generation)
        emit contextFilled(displayContext);
}

void AIAgentManager::abandonWatcher()
{
    QFutureWatcher<DockAssistPipelineResult> *watcher = m_watcher;
    m_watcher = nullptr;
    if (!watcher)
        return;
    disconnect(watcher, nullptr, this, nullptr);
    disconnect(watcher, nullptr, watcher, nullptr);
    watcher->cancel();
    delete watcher;
}

void AIAgentManager::cancel()
{
    ++m_generation;
    m_cancelCounter->store(qint64(m_generation));
    abandonWatcher();
    if (m_busy) {
        m_busy = false;
        emit processingFinished();
        emit progressMessage(tr("已取消"));
    }
}
