#pragma once

// The recommendation step of the dock assist pipeline: the agent's own
// library searched locally, and the cloud asked to choose among keyword
// candidates or to write replies of its own, merged into one record without
// duplicates.

#include "core/Script.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Progress phases of the recommendation step.
enum class DockAssistStatusPhase {
    Searching = 0,     // the local search begins
    AiGenerating = 1,  // the cloud request begins
};

// Lets the starter of a blocking assist request cut its cloud requests short:
// they are aborted (within the AI client's poll interval) once the counter no
// longer holds the expected value. The counter is shared, so it outlives a
// starter that goes away while the worker still runs. An empty token never
// cancels.
struct AssistCancelToken
{
    std::shared_ptr<const std::atomic<qint64>> counter;
    qint64 expected = 0;

    bool isCancelled() const { return counter && counter->load() != expected; }
};

// What the pipeline hands to the recommendation step.
struct DockAssistRequest
{
    QString platformKey;          // chat-read platform key; empty without a read
    QString customerMessage;      // the latest customer message
    QString chatContext;          // transcript of the conversation; empty without a read
    QStringList customerMessages; // unanswered customer messages, oldest first
    int categoryId = 0;           // 0: all categories
    QString connectionName;       // main connection the worker clones its own from
    std::function<void(DockAssistStatusPhase)> onPhase;
    AssistCancelToken cancel;
};

// The answer of the recommendation step.
struct DockAssistRecommendation
{
    QList<Script> scripts;           // related local scripts (at most 2)
    Script recommendedScript;        // the cloud's choice; id 0 when none
    QList<Script> generatedScripts;  // replies the cloud wrote (ids -10001, -10002, ...)
    QString customerIntent;
    QString customerEmotion;
    QString urgency;
    QString notice;                  // failure or "nothing found" text for the user
};

// Id of the n-th AI-written reply (n from 1): -10001, -10002, ...
inline constexpr int aiGeneratedScriptId(int number) { return -10000 - (number < 1 ? 1 : number); }

// A temporary script holding an AI-written reply: never stored.
Script makeAiGeneratedScript(int number, const QString &text);

// Blocking: reads the database and waits for the cloud. Worker thread only;
// onPhase is called on that thread.
DockAssistRecommendation recommendAssistScripts(const DockAssistRequest &request);
