#pragma once

// Reading the conversation of the docked chat window: which client the window
// belongs to, the conversation (for most clients a screenshot read by the
// cloud vision service), system notices removed, and the customer messages
// the agent has not answered yet.
//
// Runs on the assist pipeline's worker thread; keeps no state between calls.

#include "ai/AssistRecommendation.h"
#include "platform/Types.h"

#include <QString>
#include <QStringList>

class ClipboardManager;
class WindowManager;

struct DockChatReadResult
{
    QString platform;               // chat-read platform key; empty when not recognised
    QString latestCustomerMessage;  // last unanswered customer message, trimmed
    // One message a line: "[我方] text" (the agent) or "[对方] text" (the customer).
    QString transcript;
    QStringList customerMessages;   // unanswered customer messages, oldest first
    QString error;                  // for the user; empty when a message was found
};

// Blocks until the read (and, for a screenshot read, the cloud request) ends.
// On return exactly one of latestCustomerMessage and error is non-empty.
// A cancelled read fails with the AI client's cancel text.
DockChatReadResult readDockChatContext(tivra::platform::WindowId window, WindowManager *windowManager,
                                       ClipboardManager *clipboardManager,
                                       const AssistCancelToken &cancel = AssistCancelToken());
// The same read for a platform key the caller detected before
// (detectChatReadPlatform); it uses no manager, so a worker may run it after
// its starter is gone.
DockChatReadResult readDockChatContextOf(tivra::platform::WindowId window, const QString &platform,
                                         const AssistCancelToken &cancel = AssistCancelToken());

// The chat-read platform key of the window; empty for a null manager, a null
// or dead handle or a window of no known client.
QString detectChatReadPlatform(WindowManager *windowManager, tivra::platform::WindowId window);
// The display name of a key; the key itself when it is not known.
QString chatReadPlatformDisplayName(const QString &key);

// A notice of the chat client or the shop system (a pat, a recalled message,
// "new messages below", ...), recognised by the shape of the whole line.
bool isChatSystemLine(const QString &text);
// The bodies of the "[对方]" lines after the last "[我方]" line; the fallback
// when the transcript is blank or yields none.
QStringList extractUnrepliedCustomerMessages(const QString &transcript, const QStringList &fallback);
// Sets latestCustomerMessage from the customer messages, or from the
// transcript when they give none.
void finalizeDockChatRead(DockChatReadResult &result);
// Captures the window and has the cloud read it; fills transcript and
// customerMessages (system notices removed), or error. True when something
// was read.
bool readDockChatByVision(tivra::platform::WindowId window, const QString &platform, DockChatReadResult &result,
                          const AssistCancelToken &cancel = AssistCancelToken());
