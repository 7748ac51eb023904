#pragma once

// One client_request_id per user action until the cloud takes it.
//
// A create that times out may still have reached the cloud. When the user
// tries the same create again, it must carry the same id, so the cloud answers
// with the record it already made instead of making a second one. The id is
// kept under a key that names the action (kind, account and the values the
// user chose) and dropped once a create with it succeeds, so a later,
// deliberate create of the same values gets an id of its own.
//
// Thread-safe; kept for the life of the process only.

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

class CreateRequestIds
{
public:
    static CreateRequestIds &instance();

    // The id for the action: the one of an earlier, unfinished attempt, or a new one.
    QString idFor(const QString &kind, int userId, const QStringList &values);
    // The create went through: the next attempt of the same values is a new action.
    void succeeded(const QString &kind, int userId, const QStringList &values);

private:
    static QString keyOf(const QString &kind, int userId, const QStringList &values);

    QMutex m_lock;
    QHash<QString, QString> m_ids;
};
