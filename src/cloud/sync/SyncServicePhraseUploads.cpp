// The frequent-phrase writes of this device that the cloud has not
// confirmed yet, sent again before a sync downloads anything.

#include "cloud/sync/SyncService.h"

#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "core/CreateRequestIds.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"

#include <QDebug>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTimer>

bool SyncService::retryPendingPhrases()
{
    if (!m_databaseManager || !m_phraseHandler)
        return true;
    QSqlDatabase db = m_databaseManager->database();
    const QList<PendingPhraseUploads::Entry> pending = PendingPhraseUploads::entries(db);
    if (pending.isEmpty())
        return true;
    const int userId = m_databaseManager->currentUserId();
    for (const PendingPhraseUploads::Entry &entry : pending) {
        const int phraseId = entry.phraseId;
        if (phraseId == PendingPhraseUploads::kOrderMark) {
            if (!sendPendingPhraseOrder())
                break;
            if (m_databaseManager->currentUserId() != userId)
                return false;
            continue;
        }
        if (entry.deletedCloudId == PendingPhraseUploads::kUnconfirmedCreate) {
            // Deleted here before the cloud answered its create: the create
            // again (same request id) names what the cloud made, which goes.
            FrequentPhrase create;
            create.id = phraseId;
            create.content = entry.content;
            create.clientRequestId = entry.clientRequestId;
            FrequentPhrase made;
            const bool answered = sendPendingPhraseSave(create, &made);
            if (m_databaseManager->currentUserId() != userId)
                return false;
            if (!answered || made.cloudId < 1) {
                qWarning() << "SyncService::retryPendingPhrases - 常用短语的本地删除仍未上传，ID:" << phraseId;
                break;
            }
            PendingPhraseUploads::Entry known = entry;
            known.deletedCloudId = made.cloudId;
            if (!PendingPhraseUploads::restore(db, known) || !sendPendingPhraseDelete(known))
                break;
            if (m_databaseManager->currentUserId() != userId)
                return false;
            continue;
        }
        if (entry.deletedCloudId > 0) {
            if (!sendPendingPhraseDelete(entry))
                break;
            if (m_databaseManager->currentUserId() != userId)
                return false;
            continue;
        }
        FrequentPhrase phrase;
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id, cloud_id, content, sort_order FROM frequent_phrases WHERE id = ?"));
            q.addBindValue(phraseId);
            if (!q.exec() || !q.next()) {
                // Deleted locally since: nothing left to send.
                PendingPhraseUploads::clear(db, phraseId);
                continue;
            }
            phrase.id = q.value(0).toInt();
            phrase.cloudId = q.value(1).toInt();
            phrase.content = q.value(2).toString();
            phrase.sortOrder = q.value(3).toInt();
        }
        // A create the cloud may have made already carries the id of the
        // first try, so the cloud answers with the phrase it made.
        if (phrase.cloudId < 1)
            phrase.clientRequestId = !entry.clientRequestId.isEmpty()
                ? entry.clientRequestId
                : CreateRequestIds::instance().idFor(QStringLiteral("phrase"), userId, {phrase.content});
        FrequentPhrase answer;
        const bool accepted = sendPendingPhraseSave(phrase, &answer);
        if (m_databaseManager->currentUserId() != userId) {
            qWarning() << "SyncService::retryPendingPhrases - 等待云端期间用户已切换";
            return false;
        }
        if (!accepted) {
            qWarning() << "SyncService::retryPendingPhrases - 常用短语的本地修改仍未上传，ID:" << phraseId;
            break;
        }
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE frequent_phrases SET cloud_id = ?, sort_order = ? WHERE id = ?"));
        update.addBindValue(answer.cloudId > 0 ? answer.cloudId : phrase.cloudId);
        update.addBindValue(answer.sortOrder > 0 ? answer.sortOrder : phrase.sortOrder);
        update.addBindValue(phraseId);
        if (update.exec())
            PendingPhraseUploads::clear(db, phraseId);
    }
    return true;
}

bool SyncService::sendPendingPhraseSave(const FrequentPhrase &phrase, FrequentPhrase *answer)
{
    // Request ids of their own, far from the phrase model's: its answers
    // are not taken for one of these, nor the other way round.
    static qint64 serial = qint64(1) << 40;
    const qint64 requestId = ++serial;
    bool finished = false;
    bool accepted = false;
    QEventLoop loop;
    QMetaObject::Connection done = connect(
        m_phraseHandler, &FrequentPhraseSyncHandler::saveCompleted, &loop,
        [&](qint64 id, int, bool success, const FrequentPhrase &saved, const QString &) {
            if (id != requestId)
                return;
            finished = true;
            accepted = success;
            *answer = saved;
            loop.quit();
        });
    if (m_phraseHandler->savePhrase(phrase, phrase.id, requestId) && !finished) {
        // The handler ends every request with an answer or its own
        // time-out; this bound only keeps a lost answer from holding the sync.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(done);
    return accepted;
}

bool SyncService::sendPendingPhraseOrder()
{
    QList<FrequentPhrase> phrases;
    {
        QSqlQuery q(m_databaseManager->database());
        if (!q.exec(QStringLiteral("SELECT id, cloud_id, sort_order FROM frequent_phrases ORDER BY sort_order, id")))
            return false;
        while (q.next()) {
            FrequentPhrase phrase;
            phrase.id = q.value(0).toInt();
            phrase.cloudId = q.value(1).toInt();
            phrase.sortOrder = q.value(2).toInt();
            phrases.append(phrase);
        }
    }
    static qint64 serial = qint64(3) << 40;
    const qint64 requestId = ++serial;
    bool finished = false;
    bool accepted = false;
    QEventLoop loop;
    QMetaObject::Connection done =
        connect(m_phraseHandler, &FrequentPhraseSyncHandler::reorderCompleted, &loop,
                [&](qint64 id, bool success, const QList<FrequentPhrase> &, const QString &) {
                    if (id != requestId)
                        return;
                    finished = true;
                    accepted = success;
                    loop.quit();
                });
    if (m_phraseHandler->reorderPhrases(phrases, requestId) && !finished) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(done);
    if (!accepted) {
        qWarning() << "SyncService::retryPendingPhrases - 常用短语的本地排序仍未上传";
        return false;
    }
    PendingPhraseUploads::clear(m_databaseManager->database(), PendingPhraseUploads::kOrderMark);
    return true;
}

bool SyncService::sendPendingPhraseDelete(const PendingPhraseUploads::Entry &entry)
{
    static qint64 serial = qint64(1) << 41;
    const qint64 requestId = ++serial;
    bool finished = false;
    bool accepted = false;
    QEventLoop loop;
    QMetaObject::Connection done =
        connect(m_phraseHandler, &FrequentPhraseSyncHandler::deleteCompleted, &loop,
                [&](qint64 id, int, int, bool success, const QString &) {
                    if (id != requestId)
                        return;
                    finished = true;
                    accepted = success;
                    loop.quit();
                });
    if (m_phraseHandler->deletePhrase(entry.phraseId, entry.deletedCloudId, requestId) && !finished) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(done);
    if (!accepted) {
        qWarning() << "SyncService::retryPendingPhrases - 常用短语的本地删除仍未上传，云端ID:" << entry.deletedCloudId;
        return false;
    }
    PendingPhraseUploads::clear(m_databaseManager->database(), entry.phraseId);
    return true;
}
