#include "storage/PendingPhraseUploads.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace PendingPhraseUploads {

namespace {

bool run(QSqlDatabase db, const QString &sql, int phraseId, const char *where)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(phraseId);
    if (q.exec())
        return true;
    qWarning().noquote() << "PendingPhraseUploads::" << where << "-" << q.lastError().text();
    return false;
}

} // namespace

bool record(QSqlDatabase db, int phraseId, const QString &clientRequestId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO pending_phrase_uploads (phrase_id, client_request_id) "
                             "VALUES (?, ?)"));
    q.addBindValue(phraseId);
    q.addBindValue(clientRequestId);
    if (q.exec())
        return true;
    qWarning().noquote() << "PendingPhraseUploads::record -" << q.lastError().text();
    return false;
}

bool clear(QSqlDatabase db, int phraseId)
{
    return run(db, QStringLiteral("DELETE FROM pending_phrase_uploads WHERE phrase_id = ?"), phraseId, "clear");
}

bool recordDelete(QSqlDatabase db, int phraseId, int cloudId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO pending_phrase_uploads (phrase_id, deleted_cloud_id) "
                             "VALUES (?, ?)"));
    q.addBindValue(phraseId);
    q.addBindValue(cloudId);
    if (q.exec())
        return true;
    qWarning().noquote() << "PendingPhraseUploads::recordDelete -" << q.lastError().text();
    return false;
}

QList<Entry> entries(QSqlDatabase db)
{
    QList<Entry> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT phrase_id, IFNULL(client_request_id, ''), deleted_cloud_id "
                               "FROM pending_phrase_uploads ORDER BY recorded_at, phrase_id"))) {
        qWarning().noquote() << "PendingPhraseUploads::entries -" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(Entry{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    return out;
}

QList<int> deletedCloudIds(QSqlDatabase db)
{
    QList<int> out;
    for (const Entry &entry : entries(db)) {
        if (entry.deletedCloudId > 0)
            out.append(entry.deletedCloudId);
    }
    return out;
}

QList<int> ids(QSqlDatabase db)
{
    QList<int> out;
    for (const Entry &entry : entries(db))
        out.append(entry.phraseId);
    return out;
}

bool isPending(QSqlDatabase db, int phraseId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pending_phrase_uploads WHERE phrase_id = ?"));
    q.addBindValue(phraseId);
    return q.exec() && q.next();
}

} // namespace PendingPhraseUploads
