#pragma once

// Runs the main window's AI recommendation, one request at a time: the
// customer's message typed by the agent or read from the docked chat window
// goes through the assist pipeline on a worker thread, and the suggestions
// come back as temporary scripts and analysis tags. A result that belongs to
// an older request (a cancel or a newer request came since) or to a dock
// target that changed meanwhile is dropped.

#include "ai/DockAssistPipeline.h"
#include "core/Script.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class ClipboardManager;
class DatabaseManager;
class ScriptController;
class WindowManager;

class AIAgentManager : public QObject
{
    Q_OBJECT

public:
    using PipelineRunner = std::function<DockAssistPipelineResult(const DockAssistPipelineInput &)>;

    // databaseManager: the source of the main connection's name; null means
    // the process-wide one.
    explicit AIAgentManager(DatabaseManager *databaseManager, QObject *parent = nullptr);
    ~AIAgentManager() override;

    void setScriptController(ScriptController *controller);

    // Starts a request, or refuses it (error / requestIgnored). targetWindow
    // is the dock's chat window (0 without a dock).
    void handleAssistRequest(const QString &manualText, quint64 targetWindow, WindowManager *windowManager,
                             ClipboardManager *clipboardManager, bool dockAttached);

    // Drops the request in flight. Never waits for the worker: its cloud
    // calls are cut short through the cancel token, it holds nothing of the
    // manager's, and its late result is stale.
    void cancel();

    bool isBusy() const { return m_busy; }
    quint64 generation() const { return m_generation; }

    // Tests run a scripted pipeline instead of the real one.
    static void setPipelineRunnerForTesting(PipelineRunner runner);

signals:
    void tempScriptsGenerated(const QList<Script> &tempScripts);
    void analysisTagsReceived(const QString &intent, const QString &emotion, const QString &urgency);
    void contextFilled(const QString &displayContext);
    void processingStarted();
    void processingFinished();
    void progressMessage(const QString &message);
    void error(const QString &errorMessage);
    void requestIgnored(const QString &message);

private slots:
    void onAssistFinished();
    void deliverProgressMessage(const QString &message, quint64 generation);
    void deliverContextFilled(const QString &displayContext, quint64 generation);

private:
    void startPipeline(const DockAssistPipelineInput &input, quint64 expectedTargetWindow);
    void abandonWatcher();

    DatabaseManager *m_databaseManager = nullptr;
    QPointer<ScriptController> m_scriptController;
    QPointer<QFutureWatcher<DockAssistPipelineResult>> m_watcher;
    quint64 m_generation = 0;
    // Holds the current generation; a request's token is cancelled once it moves on.
    std::shared_ptr<std::atomic<qint64>> m_cancelCounter = std::make_shared<std::atomic<qint64>>(0);
    // What a pipeline's callbacks on the pool thread reach of this manager.
    struct CallbackGate;
    std::shared_ptr<CallbackGate> m_callbackGate;
    bool m_busy = false;
};
