#include "dock/DockLibrary.h"

#include "sending/ScriptController.h"
#include "storage/SearchHistoryStore.h"

ControllerDockLibrary::ControllerDockLibrary(ScriptController *controller, QObject *parent)
    : DockLibrary(parent)
    , m_controller(controller)
{
    if (controller) {
        connect(controller, &ScriptController::frequentPhrasesChanged, this, &DockLibrary::frequentPhrasesChanged);
        connect(controller, &ScriptController::frequentPhraseSyncFailed, this,
                &DockLibrary::frequentPhraseSyncFailed);
    }
}

QList<int> ControllerDockLibrary::searchScriptIds(const QString &keyword)
{
    return m_controller ? m_controller->searchScriptIds(keyword) : QList<int>();
}

QList<Script> ControllerDockLibrary::searchRecords(const QList<int> &ids)
{
    return m_controller ? m_controller->searchRecords(ids) : QList<Script>();
}

Script ControllerDockLibrary::getScriptById(int id)
{
    return m_controller ? m_controller->getScriptById(id) : Script();
}

QList<FrequentPhrase> ControllerDockLibrary::getFrequentPhrases()
{
    return m_controller ? m_controller->getFrequentPhrases() : QList<FrequentPhrase>();
}

bool ControllerDockLibrary::addFrequentPhrase(const QString &text)
{
    return m_controller && m_controller->addFrequentPhrase(text);
}

bool ControllerDockLibrary::updateFrequentPhrase(int id, const QString &text)
{
    return m_controller && m_controller->updateFrequentPhrase(id, text);
}

bool ControllerDockLibrary::deleteFrequentPhrase(int id)
{
    return m_controller && m_controller->deleteFrequentPhrase(id);
}

bool ControllerDockLibrary::moveFrequentPhraseUp(int id)
{
    return m_controller && m_controller->moveFrequentPhraseUp(id);
}

bool ControllerDockLibrary::moveFrequentPhraseDown(int id)
{
    return m_controller && m_controller->moveFrequentPhraseDown(id);
}

QString ControllerDockLibrary::lastError() const
{
    return m_controller ? m_controller->lastError() : QString();
}

bool ControllerDockLibrary::recordQuery(const QString &query) { return SearchHistoryStore::recordQueryLater(query); }
QStringList ControllerDockLibrary::recentQueries(int limit) { return SearchHistoryStore::recentQueries(limit); }
bool ControllerDockLibrary::removeQuery(const QString &query) { return SearchHistoryStore::removeQuery(query); }
bool ControllerDockLibrary::clearQueries() { return SearchHistoryStore::clear(); }
