#pragma once

// Rows for category model tests, written straight into the open account's
// database (the main connection of DatabaseManager), and read back the same
// way, so that each test sees exactly what the model wrote.

#include "storage/DatabaseManager.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QtTest/QtTest>

namespace categorytest {

inline QSqlDatabase db()
{
    return DatabaseManager::instance()->database();
}

inline bool exec(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "fixture statement failed:" << sql << q.lastError().text();
        return false;
    }
    return true;
}

inline QVariant value(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec() && q.next())
        return q.value(0);
    return QVariant();
}

inline QStringList column(const QString &sql, const QVariantList &values = {})
{
    QStringList result;
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec()) {
        while (q.next())
            result << (q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString());
    }
    return result;
}

inline int count(const QString &table)
{
    return value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

inline QVariant nullable(int v)
{
    return v > 0 ? QVariant(v) : QVariant(QMetaType::fromType<int>());
}

inline int insertGroup(const QString &name, int sortOrder, int cloudId = 0, int teamId = 0)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO category_groups (name, sort_order, cloud_id, team_id, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, '2020-01-01 00:00:00', '2020-01-01 00:00:00')"));
    q.addBindValue(name);
    q.addBindValue(sortOrder);
    q.addBindValue(nullable(cloudId));
    q.addBindValue(nullable(teamId));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int insertCategory(const QString &name, const QVariant &groupId, int sortOrder, int cloudId = 0,
                          int teamId = 0)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, cloud_id, team_id, "
                             "created_at, updated_at) VALUES (?, '#112233', ?, ?, ?, ?, '2020-01-01 00:00:00', "
                             "'2020-01-01 00:00:00')"));
    q.addBindValue(name);
    q.addBindValue(groupId);
    q.addBindValue(sortOrder);
    q.addBindValue(nullable(cloudId));
    q.addBindValue(nullable(teamId));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int insertScript(int categoryId, int teamId = 0)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, team_id, created_at, updated_at) "
                             "VALUES (?, 'script', ?, '2020-01-01 00:00:00', '2020-01-01 00:00:00')"));
    q.addBindValue(categoryId);
    q.addBindValue(nullable(teamId));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

// Empties the library tables of the open account.
inline bool resetLibrary()
{
    return exec(QStringLiteral("DROP TRIGGER IF EXISTS fail_delete")) && exec(QStringLiteral("DROP TRIGGER IF EXISTS fail_update"))
           && exec(QStringLiteral("DELETE FROM scripts")) && exec(QStringLiteral("DELETE FROM categories"))
           && exec(QStringLiteral("DELETE FROM category_groups"));
}

// Makes every statement of the given kind on the table fail, so that the
// step of a multi-statement write that reaches it can be seen to roll back.
inline bool failOn(const QString &operation, const QString &table)
{
    const QString name = operation == QLatin1String("DELETE") ? QStringLiteral("fail_delete")
                                                              : QStringLiteral("fail_update");
    return exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                    .arg(name, operation, table));
}

} // namespace categorytest
