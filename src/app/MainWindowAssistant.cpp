// The main window's AI assistant glue: the assistant view's request goes to
// the agent manager (trimmed, with the dock's chat window when one is
// docked), the manager's answers drive the view, and the suggestions are
// stored as the scripts of the temporary AI category so the ordinary script
// list shows and sends them.

#include "app/MainWindow.h"

#include "ai/AIAgentManager.h"
#include "app/UIManager.h"
#include "app/widgets/AIAssistantWidget.h"
#include "core/CustomMessageBox.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"

#include <QDebug>

void MainWindow::createAiAgentManager()
{
    if (m_aiAgentManager)
        return;
    m_aiAgentManager = new AIAgentManager(m_databaseManager, this);
    m_aiAgentManager->setScriptController(m_scriptController);
    if (m_uiManager)
        connect(m_uiManager, &UIManager::aiGenerateRequested, this, &MainWindow::startAssistRequest);
    AIAgentManager *agent = m_aiAgentManager;
    connect(agent, &AIAgentManager::processingStarted, this, &MainWindow::onAssistProcessingStarted);
    connect(agent, &AIAgentManager::tempScriptsGenerated, this, &MainWindow::onTempScriptsGenerated);
    connect(agent, &AIAgentManager::contextFilled, this, &MainWindow::onAssistContextFilled);
    // The view's reactions; dropped while the view does not exist.
    const auto view = [this]() -> AIAssistantWidget * { return m_uiManager ? m_uiManager->assistantView() : nullptr; };
    connect(agent, &AIAgentManager::progressMessage, this, [view](const QString &message) {
        if (AIAssistantWidget *w = view())
            w->setStatusText(message);
    });
    connect(agent, &AIAgentManager::processingFinished, this, [view] {
        if (AIAssistantWidget *w = view())
            w->clearBusy();
    });
    connect(agent, &AIAgentManager::analysisTagsReceived, this,
            [view](const QString &intent, const QString &emotion, const QString &urgency) {
                if (AIAssistantWidget *w = view())
                    w->showRecommendation(intent, emotion, urgency);
            });
    connect(agent, &AIAgentManager::error, this, [view](const QString &message) {
        if (AIAssistantWidget *w = view())
            w->showMessage(message);
    });
    connect(agent, &AIAgentManager::requestIgnored, this, [view](const QString &message) {
        if (AIAssistantWidget *w = view())
            showFloatingTip(w, message, 2000);
    });
}

void MainWindow::startAssistRequest(const QString &text)
{
    if (!m_aiAgentManager || !m_scriptController)
        return;
    const quint64 target = quint64(m_scriptController->getDockTargetWindow());
    m_aiAgentManager->handleAssistRequest(text.trimmed(), target, m_scriptController->windowManager(),
                                          m_scriptController->clipboardManager(), target != 0);
}

void MainWindow::onAssistProcessingStarted()
{
    if (!m_scriptController)
        return;
    m_scriptController->clearTemporaryAiScripts();
    const int id = m_scriptController->getTemporaryAiCategoryId();
    if (m_scriptManager && id >= 1 && m_assistantViewActive) {
        m_scriptManager->clearCacheForCategory(id);
        m_scriptManager->loadScripts(id);
    }
}

void MainWindow::onTempScriptsGenerated(const QList<Script> &tempScripts)
{
    if (!m_scriptController)
        return;
    if (!m_scriptController->saveTemporaryAiScripts(tempScripts)) {
        qWarning().noquote() << "MainWindow: 临时话术批量保存失败 count=" << tempScripts.size();
        return;
    }
    const int id = m_scriptController->getTemporaryAiCategoryId();
    if (id > 0 && m_scriptManager) {
        m_scriptManager->clearCacheForCategory(id);
        m_scriptManager->loadScripts(id);
    }
    if (AIAssistantWidget *view = m_uiManager ? m_uiManager->assistantView() : nullptr)
        view->clearResult();
}

void MainWindow::onAssistContextFilled(const QString &displayContext)
{
    AIAssistantWidget *view = m_uiManager ? m_uiManager->assistantView() : nullptr;
    if (!view)
        return;
    if (m_scriptController && m_scriptController->getDockTargetWindow() != 0)
        view->replaceInputText(displayContext);
    else
        view->setInputText(displayContext);
}

void MainWindow::syncAssistantDocked()
{
    if (AIAssistantWidget *view = m_uiManager ? m_uiManager->assistantView() : nullptr)
        view->setDocked(m_scriptController && m_scriptController->getDockTargetWindow() != 0);
}
