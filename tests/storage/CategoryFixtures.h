#pragma once

// Rows for category model tests, written straight into the open account's
// database (the main connection of DatabaseManager), and read back the same
// way, so that each test sees exactly what the model wrote.

#include "storage/DatabaseManager.h"
#include "support/SqlFixtures.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QSignalSpy>
#include <QTest>

namespace categorytest {

inline QSqlDatabase db()
{
    return tivra::test::sql::mainDb();
}

inline bool exec(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::exec("fixture statement failed:", sql, values);
}

inline QVariant value(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::scalar(sql, values);
}

inline QStringList column(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::column(QStringLiteral("NULL"), sql, values);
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

// Makes userId's database the open one again, for a test that switched away.
inline bool reopenAccount(int userId)
{
    DatabaseManager *manager = DatabaseManager::instance();
    return manager->currentUserId() == userId || manager->reopenForUser(userId);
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
