#pragma once

// The list the agent sees for one AI recommendation: the script the cloud
// chose, the related local scripts and the replies the cloud wrote, in that
// order, without duplicates, each titled with where it comes from.

#include "ai/DockAssistPipeline.h"

#include <QList>
#include <QSet>
#include <QString>

enum class AssistScriptSource : qint32 {
    Matched = 1,    // the cloud's choice
    Candidate = 2,  // a related local script
    Generated = 3,  // a reply the cloud wrote
};

struct AssistRecommendedScript
{
    Script script;  // a copy titled with its label
    AssistScriptSource source = AssistScriptSource::Candidate;
};

QString assistEntryLabel(const QString &title, AssistScriptSource source, int number);

void addAssistRecommendedScript(QList<AssistRecommendedScript> &list, QSet<int> &takenIds,
                                QSet<QString> &takenKeys, Script script, AssistScriptSource source,
                                int number);

QList<AssistRecommendedScript> buildAssistRecommendedScripts(const DockAssistPipelineResult &result);
