#pragma once

// One AI recommendation for a chat: the customer's latest question (read from
// the docked chat window and/or typed by the agent) handed to the
// recommendation step, and everything its callers show.

#include "ai/AssistRecommendation.h"
#include "platform/Types.h"

#include <QMetaType>
#include <QString>

#include <functional>

struct DockAssistPipelineInput
{
    tivra::platform::WindowId targetWindow = 0;  // the chat window to read; 0 for none
    // The chat-read platform key of targetWindow, detected by the starter
    // (detectChatReadPlatform): the worker holds nothing of the starter's, so
    // it may outlive it.
    QString platform;
    QString manualText;          // the customer's text as typed or pasted by the agent
    QString connectionName;      // main connection the worker clones its own from
    // 1: read the window even when manualText is given; otherwise only when
    // manualText is blank.
    int readMode = 0;
    std::function<void(const QString &)> onStatus;       // progress texts (worker thread)
    std::function<void(const QString &)> onChatContext;  // the chat text read (worker thread)
    AssistCancelToken cancel;  // aborts the chat read's and the recommendation's cloud requests
};

struct DockAssistPipelineResult
{
    QList<Script> scripts;
    Script recommendedScript;
    QList<Script> generatedScripts;
    QString customerIntent;
    QString customerEmotion;
    QString urgency;
    // Shown only when nothing is listed.
    QString notice;
    // Set only when no customer message was found; then everything else is empty.
    QString error;
};

Q_DECLARE_METATYPE(DockAssistPipelineResult)

// Blocking: reads the chat window, the database and the cloud. Run it only on
// a worker thread; the callbacks are called on that thread.
DockAssistPipelineResult runAssistPipeline(const DockAssistPipelineInput &input);
