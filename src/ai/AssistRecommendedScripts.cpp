#include "ai/AssistRecommendedScripts.h"

#include "ai/AssistCandidateSearch.h"

#include <QCoreApplication>

QString assistEntryLabel(const QString &title, AssistScriptSource source, int number)
{
    switch (source) {
    case AssistScriptSource::Matched:
    case AssistScriptSource::Candidate:
        if (title.isEmpty())
            return QCoreApplication::translate("AssistRecommendedScripts", "【AI推荐】");
        return QCoreApplication::translate("AssistRecommendedScripts", "【AI推荐】 %1").arg(title);
    case AssistScriptSource::Generated:
        return QCoreApplication::translate("AssistRecommendedScripts", "✨ AI生成 %1").arg(number);
    }
    return title;
}

void addAssistRecommendedScript(QList<AssistRecommendedScript> &list, QSet<int> &takenIds,
                                QSet<QString> &takenKeys, Script script, AssistScriptSource source,
                                int number)
{
    if (script.plainContent.trimmed().isEmpty())
        return;
    const QString key = assistContentKey(script);
    if (script.id != 0 && takenIds.contains(script.id))
        return;
    if (takenKeys.contains(key))
        return;
    if (script.id != 0)
        takenIds.insert(script.id);
    takenKeys.insert(key);
    script.title = assistEntryLabel(script.title, source, number);
    if (source == AssistScriptSource::Generated) {
        if (script.id >= 0)
            script.id = aiGeneratedScriptId(number);
        script.isTemporary = true;
    }
    list.append(AssistRecommendedScript{script, source});
}

QList<AssistRecommendedScript> buildAssistRecommendedScripts(const DockAssistPipelineResult &result)
{
    QList<AssistRecommendedScript> list;
    QSet<int> ids;
    QSet<QString> keys;
    if (result.recommendedScript.id >= 1 || !result.recommendedScript.plainContent.trimmed().isEmpty())
        addAssistRecommendedScript(list, ids, keys, result.recommendedScript, AssistScriptSource::Matched, 0);
    for (const Script &script : result.scripts)
        addAssistRecommendedScript(list, ids, keys, script, AssistScriptSource::Candidate, 0);
    int number = 1;
    for (const Script &script : result.generatedScripts)
        addAssistRecommendedScript(list, ids, keys, script, AssistScriptSource::Generated, number++);
    return list;
}
