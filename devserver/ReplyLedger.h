#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

namespace devserver {

// Replies already given to creates, per user, kind and client request id, in
// a table of their own: a create sent again is answered with its first reply.
class ReplyLedger {
public:
    // table: one of the stand-in's own table names, never outside input.
    ReplyLedger(QSqlDatabase db, const QString &table);

    // The reply given before to this request id; false when there was none
    // (or the id is empty).
    bool find(qint64 userId, const QString &kind, const QString &requestId, QJsonObject *data) const;
    // Remembers data as the reply to this request id; true for an empty id.
    bool remember(qint64 userId, const QString &kind, const QString &requestId, const QJsonObject &data);

private:
    QSqlDatabase m_db;
    QString m_table;
};

} // namespace devserver
