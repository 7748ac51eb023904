#include "dock/DockLibrary.h"

#include "storage/FrequentPhraseModel.h"
#include "storage/ScriptModel.h"
#include "storage/SearchHistoryStore.h"

#include <algorithm>

ModelDockLibrary::ModelDockLibrary(ScriptModel *scripts, FrequentPhraseModel *phrases, QObject *parent)
    : DockLibrary(parent)
    , m_scripts(scripts)
    , m_phrases(phrases)
{
    if (phrases) {
        connect(phrases, &FrequentPhraseModel::frequentPhrasesChanged, this, &DockLibrary::frequentPhrasesChanged);
        connect(phrases, &FrequentPhraseModel::frequentPhraseSyncFailed, this,
                &DockLibrary::frequentPhraseSyncFailed);
    }
}

QList<Script> ModelDockLibrary::searchScripts(const QString &keyword)
{
    return m_scripts ? m_scripts->searchScripts(keyword) : QList<Script>();
}

Script ModelDockLibrary::getScriptById(int id)
{
    return m_scripts ? m_scripts->getScriptById(id) : Script();
}

QList<FrequentPhrase> ModelDockLibrary::getFrequentPhrases()
{
    if (!m_phrases)
        return {};
    QList<FrequentPhrase> list = m_phrases->getAllFrequentPhrases();
    std::stable_sort(list.begin(), list.end(), [](const FrequentPhrase &a, const FrequentPhrase &b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
    });
    return list;
}

bool ModelDockLibrary::phraseResult(bool ok)
{
    if (!ok && m_phrases)
        m_lastError = m_phrases->lastError();
    return ok;
}

bool ModelDockLibrary::addFrequentPhrase(const QString &text)
{
    m_lastError.clear();
    return m_phrases && phraseResult(m_phrases->addFrequentPhrase(text));
}

bool ModelDockLibrary::updateFrequentPhrase(int id, const QString &text)
{
    m_lastError.clear();
    return m_phrases && phraseResult(m_phrases->updateFrequentPhrase(id, text));
}

bool ModelDockLibrary::deleteFrequentPhrase(int id)
{
    m_lastError.clear();
    return m_phrases && phraseResult(m_phrases->deleteFrequentPhrase(id));
}

bool ModelDockLibrary::moveFrequentPhraseUp(int id)
{
    m_lastError.clear();
    return m_phrases && phraseResult(m_phrases->moveFrequentPhraseUp(id));
}

bool ModelDockLibrary::moveFrequentPhraseDown(int id)
{
    m_lastError.clear();
    return m_phrases && phraseResult(m_phrases->moveFrequentPhraseDown(id));
}

bool ModelDockLibrary::recordQuery(const QString &query) { return SearchHistoryStore::recordQuery(query); }
QStringList ModelDockLibrary::recentQueries(int limit) { return SearchHistoryStore::recentQueries(limit); }
bool ModelDockLibrary::removeQuery(const QString &query) { return SearchHistoryStore::removeQuery(query); }
bool ModelDockLibrary::clearQueries() { return SearchHistoryStore::clear(); }
