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

bool recordUnconfirmedDelete(QSqlDatabase db, int phraseId, const QString &clientRequestId, const QString &content)
{
    return restore(db, Entry{phraseId, clientRequestId, kUnconfirmedCreate, content});
}

bool restore(QSqlDatabase db, const Entry &entry)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO pending_phrase_uploads (phrase_id, client_request_id, "
                             "deleted_cloud_id, content) VALUES (?, ?, ?, ?)"));
    q.addBindValue(entry.phraseId);
    q.addBindValue(entry.clientRequestId);
    q.addBindValue(entry.deletedCloudId);
    q.addBindValue(entry.content);
    if (q.exec())
        return true;
    qWarning().noquote() << "PendingPhraseUploads::restore -" << q.lastError().text();
    return false;
}

namespace {

const QString kEntryColumns =
    QStringLiteral("SELECT phrase_id, IFNULL(client_request_id, ''), deleted_cloud_id, IFNULL(content, '') "
                   "FROM pending_phrase_uploads ");

Entry entryAt(const QSqlQuery &q)
{
    return Entry{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()};
}

} // namespace

QList<Entry> entries(QSqlDatabase db)
{
    QList<Entry> out;
    QSqlQuery q(db);
    if (!q.exec(kEntryColumns + QStringLiteral("ORDER BY recorded_at, phrase_id"))) {
        qWarning().noquote() << "PendingPhraseUploads::entries -" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(entryAt(q));
    return out;
}

bool find(QSqlDatabase db, int phraseId, Entry *entry)
{
    QSqlQuery q(db);
    q.prepare(kEntryColumns + QStringLiteral("WHERE phrase_id = ?"));
    q.addBindValue(phraseId);
    if (!q.exec() || !q.next())
        return false;
    *entry = entryAt(q);
    return true;
}

QStringList unconfirmedDeletedContents(QSqlDatabase db)
{
    QStringList out;
    for (const Entry &entry : entries(db)) {
        if (entry.deletedCloudId == kUnconfirmedCreate)
            out.append(entry.content);
    }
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
