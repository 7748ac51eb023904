#include "library/ScriptPreloadProcessor.h"

#include "core/Script.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

#include <exception>

namespace {

// Only the temporary AI category itself is skipped: its stored (untranslated)
// name, or that name as the interface language shows it.
bool isTemporaryAiCategory(const QString &name)
{
    return name == QStringLiteral("AI推荐 (临时)") || name == ScriptPreloadProcessor::tr("AI推荐 (临时)");
}

} // namespace

ScriptPreloadProcessor::ScriptPreloadProcessor(ScriptController *controller, ScriptManager *scriptManager,
                                               QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_scriptManager(scriptManager)
{
}

void ScriptPreloadProcessor::onSyncStateChanged(bool syncing)
{
    if (!syncing)
        QTimer::singleShot(100, this, &ScriptPreloadProcessor::preloadAllCategories);
}

void ScriptPreloadProcessor::preloadAllCategories()
{
    if (m_preloading)
        return;
    m_preloading = true;
    m_preloadedCategories = 0;
    m_preloadedScripts = 0;
    emit preloadStarted();
    try {
        QList<Category> kept;
        if (m_controller) {
            for (const Category &category : m_controller->getAllCategories()) {
                if (!isTemporaryAiCategory(category.name))
                    kept.append(category);
            }
        }
        const int total = int(kept.size());
        for (int i = 0; i < total; ++i) {
            const Category category = kept.at(i);
            emit preloadProgress(i + 1, total, category.name);
            const int count = preloadCategory(category);
            if (count > 0) {
                ++m_preloadedCategories;
                m_preloadedScripts += count;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        m_preloading = false;
        emit preloadCompleted(m_preloadedCategories, m_preloadedScripts);
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("预加载过程中发生异常: %1").arg(QString::fromLocal8Bit(e.what()));
        qWarning().noquote() << "ScriptPreloadProcessor: 预加载异常:" << message;
        m_preloading = false;
        emit preloadFailed(message);
    } catch (...) {
        const QString message = QStringLiteral("预加载过程中发生未知异常");
        qWarning().noquote() << "ScriptPreloadProcessor: 预加载未知异常:" << message;
        m_preloading = false;
        emit preloadFailed(message);
    }
}

int ScriptPreloadProcessor::preloadCategory(const Category &category)
{
    try {
        // A category the list keeps as the store has it now is not read again.
        if (m_scriptManager && m_scriptManager->hasCurrentDataCache(category.id))
            return int(m_scriptManager->cachedScripts(category.id).size());
        // What the list keeps, read as the list reads it.
        const QList<Script> scripts = m_scriptManager ? m_scriptManager->listScriptsOfCategory(category.id)
                                      : m_controller  ? m_controller->getScriptsByCategory(category.id)
                                                      : QList<Script>();
        if (!scripts.isEmpty() && m_scriptManager)
            m_scriptManager->cacheScriptsForCategory(category.id, scripts);
        return int(scripts.size());
    } catch (const std::exception &e) {
        qWarning().noquote() << "ScriptPreloadProcessor: 预加载分类 [" + category.name + "] 时发生异常:"
                             << QString::fromLocal8Bit(e.what());
    } catch (...) {
        qWarning().noquote() << "ScriptPreloadProcessor: 预加载分类 [" + category.name + "] 时发生未知异常";
    }
    return 0;
}
