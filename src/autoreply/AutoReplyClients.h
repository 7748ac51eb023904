#pragma once

// The one place where the per-client auto-reply handlers are installed into
// a session's AutoReplyManager. Each chat client has one row in the client
// table: its platform key and the function that builds its handler (and, for
// the list and vision clients, its platform step) from the session's
// services. The session services call installAutoReplyClients once for every
// new manager; a client without a row is left to the engine's defaults (a
// popup client without a handler reports that it has none, a list client
// without a step is not visited).

#include "ai/VisionExtractClient.h"
#include "platform/Types.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ApiManager;
class AutoReplyManager;
class ClipboardManager;
class CloudService;
class DatabaseManager;
class ScreenCaptureManager;
class ScriptController;
class WindowManager;

// What a handler may take from the signed-in session. Pointers are not
// owned; they outlive the manager (the session ends the manager first).
struct AutoReplyClientServices
{
    using WindowId = tivra::platform::WindowId;
    using CancelToken = VisionExtractClient::CancelToken;

    // Senders are built from these two (a sender of a client takes the
    // clipboard and the window manager, with the handler as Qt parent).
    ClipboardManager *clipboard = nullptr;
    WindowManager *windows = nullptr;
    // The library (scripts and categories) and the send engine's facade.
    ScriptController *scripts = nullptr;
    // The account's store (the match task clones its main connection).
    DatabaseManager *database = nullptr;
    // Whole-window captures for the vision steps; owned by the session.
    ScreenCaptureManager *capture = nullptr;
    // The signed-in account and the request frame of the cloud (null when
    // the program runs without them).
    CloudService *cloud = nullptr;
    ApiManager *api = nullptr;

    // The cloud vision reads, on a worker thread. VisionExtractClient by
    // default; tests script them.
    std::function<VisionExtractClient::ChatContextResult(const QImage &image, const QString &platform,
                                                         QString *error, const CancelToken *cancel,
                                                         qint64 expected)>
        extractChatContext = &VisionExtractClient::extractChatContext;
    std::function<QList<VisionExtractClient::UnreadSessionCandidate>(
        const QImage &image, const QString &platform, const QStringList &exclusionTitles, QString *error,
        QRect *conversationListRect, const CancelToken *cancel, qint64 expected)>
        detectUnreadSessions = &VisionExtractClient::detectUnreadSessions;
};

// One client of the table: key as in autoreply::platformTable; install
// builds the client's handler with the manager as parent and hands it over
// (AutoReplyManager::setHandler), and installs the client's platform and
// completion steps where the client has its own cycle.
struct AutoReplyClientRow
{
    QString key;
    std::function<void(AutoReplyManager &manager, const AutoReplyClientServices &services)> install;
};

// The clients this build has handlers for, in installation order.
const QList<AutoReplyClientRow> &autoReplyClientTable();

// Installs every row of the table into manager; returns the keys installed.
QStringList installAutoReplyClients(AutoReplyManager &manager, const AutoReplyClientServices &services);
// The same for a given table (tests).
QStringList installAutoReplyClients(AutoReplyManager &manager, const AutoReplyClientServices &services,
                                    const QList<AutoReplyClientRow> &table);
