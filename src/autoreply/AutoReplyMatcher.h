#pragma once

// Turns what a customer wrote into the scripts auto-reply sends. Runs inside
// the background match task on a worker thread, with a database connection
// of that thread.
//
//  - Local stage: every distinct customer message is scored against the
//    scripts of the AI reply category; when several scripts tie for the best
//    score the cloud chooses among them (one request per such message).
//  - AI selection: when no message found a script, the cloud chooses from a
//    knowledge list of at most 50 scripts of the category or, when the
//    platform allows it, writes a reply that is sent as a temporary script.
//  - Chat context: the messages a caller read itself (QQ), or the customer
//    messages the vision service reads from a screenshot of the chat window.
//
// The cloud's answer is the cloud's word only: a script id it names is taken
// only when it was one of the candidates sent. Bookmark rows are never
// candidates. Chat texts and customer names never reach the log (lengths and
// counts only).

#include "core/Script.h"
#include "platform/Types.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

class AutoReplyMatcher
{
    Q_DECLARE_TR_FUNCTIONS(AutoReplyMatcher)

public:
    using WindowId = tivra::platform::WindowId;

    static constexpr int kCandidateLimit = 30;   // local candidates per message
    static constexpr int kKnowledgeLimit = 50;   // scripts offered to the cloud
    static constexpr int kMessageLimit = 30;     // customer lines of a QQ read
    static constexpr int kArtefactMinLength = 12;

    // What the matcher asks of the world; an empty hook means the real service.
    struct Hooks
    {
        // The cloud's choice among candidates (VisionExtractClient::matchScript).
        std::function<QVariantMap(const QString &customer, const QJsonArray &candidates, const QString &platform,
                                  QString *error, bool allowGenerated, const QString &chatContext)>
            arbitrate;
        // A whole-window capture (ScreenCaptureManager::captureWindow).
        std::function<QImage(WindowId)> capture;
        // The customer messages of a screenshot (VisionExtractClient::extractMessages).
        std::function<QStringList(const QImage &, const QString &platform, QString *error, QString *fullContext,
                                  QString *fallbackReply)>
            extractMessages;
        // Appends the random emoji (null: the option is off).
        std::function<QString(const QString &)> appendEmoji;
        // Progress texts and errors of a platform (any thread).
        std::function<void(const QString &key, const QString &text)> status;
        std::function<void(const QString &key, const QString &text)> error;
    };

    using CancelToken = std::atomic<qint64>;

    explicit AutoReplyMatcher(Hooks hooks = Hooks());
    // The cloud requests of this matcher give up once token moves away from
    // expected (the task was superseded or auto-reply stopped).
    void setCancelToken(const CancelToken *token, qint64 expected);
    bool isCancelled() const;

    // ---- the task bodies
    // Messages the caller has read (the QQ step): the customer lines among
    // them (the last 30) are matched on a connection of this thread.
    QList<Script> matchFromChatMessages(int categoryId, const QStringList &messages, const QString &context,
                                        const QString &connectionName, bool allowGenerated) const;
    // Customer messages a client's own chat read has found (the Agiso
    // assistant), with the conversation text as context, matched for key.
    QList<Script> matchReadMessages(int categoryId, const QStringList &customer, const QString &context,
                                    const QString &connectionName, const QString &key, bool allowGenerated) const;
    // The customer messages of an own chat read: the customer lines of the
    // conversation text after the agent's last line take the place of
    // messages when there are any; otherwise messages as read.
    static QStringList customerMessagesOfRead(const QStringList &messages, const QString &conversation);
    // The conversation read from a screenshot of window. noCustomerMessage is
    // set to 1 when the screenshot shows no customer message.
    QList<Script> matchFromScreenshot(int categoryId, WindowId window, const QString &key,
                                      const QString &connectionName, bool allowGenerated,
                                      std::atomic<int> *noCustomerMessage) const;

    // ---- matching
    QList<Script> matchScriptsForMessages(const QStringList &messages, int categoryId, const QSqlDatabase &db,
                                          QString *errorMessage, const QString &chatContext, const QString &key,
                                          bool allowGenerated) const;

    // ---- rules
    // Each message reduced to its letters, digits and ideographs ("[表情]"
    // when nothing else is left), duplicates and empty messages dropped.
    static QStringList prepareMessages(const QStringList &messages);
    // The LIKE fragment of a query: the whole text below 5 characters, else
    // its middle half.
    static QString searchFragment(const QString &query);
    // {"id","content"} of at most 50 ordinary scripts of the category: those
    // containing the fragment first, then the others in sort order.
    static QJsonArray knowledgeList(int categoryId, const QSqlDatabase &db, const QString &query);
    // A misread emoji toolbar of the Jingdong input box: 12 or more code
    // units without a letter, digit or ideograph.
    static bool isEmojiToolbarArtifact(const QString &text);
    // The conversation text without the customer lines that are artefacts.
    static QString dropArtefactLines(const QString &fullContext);
    static QString genericFallbackReply(const QString &serverReply);
    // A reply of the cloud sent as a temporary script (never stored).
    Script makeGeneratedScript(const QString &text) const;

private:
    void matchSingleMessage(const QString &message, int categoryId, const QSqlDatabase &db, QString *errorMessage,
                            const QString &chatContext, const QString &key, QList<Script> &result,
                            QSet<int> &chosen) const;
    QList<Script> selectFromKnowledgeList(const QString &lastMessage, int categoryId, const QSqlDatabase &db,
                                          QString *errorMessage, const QString &chatContext, const QString &key,
                                          bool allowGenerated) const;
    Script withEmoji(Script script) const;
    QVariantMap arbitrate(const QString &customer, const QJsonArray &candidates, const QString &platform,
                          QString *error, bool allowGenerated, const QString &chatContext) const;
    void status(const QString &key, const QString &text) const;

    Hooks m_hooks;
    const CancelToken *m_cancel = nullptr;
    qint64 m_expected = 0;
};
