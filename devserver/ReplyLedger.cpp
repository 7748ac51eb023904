#include "ReplyLedger.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {

ReplyLedger::ReplyLedger(QSqlDatabase db, const QString &table)
    : m_db(db)
    , m_table(table)
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (user_id INTEGER NOT NULL, kind TEXT NOT NULL,"
                          " client_request_id TEXT NOT NULL, reply TEXT NOT NULL,"
                          " PRIMARY KEY (user_id, kind, client_request_id))")
               .arg(m_table));
}

bool ReplyLedger::find(qint64 userId, const QString &kind, const QString &requestId, QJsonObject *data) const
{
    if (requestId.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT reply FROM %1 WHERE user_id = ? AND kind = ? AND client_request_id = ?")
                  .arg(m_table));
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(requestId);
    if (!q.exec() || !q.next())
        return false;
    *data = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    return true;
}

bool ReplyLedger::remember(qint64 userId, const QString &kind, const QString &requestId, const QJsonObject &data)
{
    if (requestId.isEmpty())
        return true;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (user_id, kind, client_request_id, reply) VALUES (?, ?, ?, ?)")
                  .arg(m_table));
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(requestId);
    q.addBindValue(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    return q.exec();
}

} // namespace devserver
