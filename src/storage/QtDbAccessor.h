#pragma once

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// Small helpers for SQL on the manager's main connection (GUI thread only):
// a transaction guard that rolls back unless committed, and a query that
// logs a failed execution together with its statement.
namespace QtDbAccessor {

// The main connection, or an invalid handle while no account's database is
// open.
inline QSqlDatabase database()
{
    DatabaseManager *manager = DatabaseManager::instance();
    if (manager && manager->isInitialized())
        return manager->database();
    qCritical().noquote() << "QtDbAccessor::database - DatabaseManager未初始化";
    return QSqlDatabase();
}

class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &connection) : m_db(connection)
    {
        m_active = m_db.transaction();
        if (!m_active)
            qWarning().noquote() << "QtDbAccessor::Transaction - 开始事务失败:"
                                 << ('"' + m_db.lastError().text() + '"');
    }

    ~Transaction()
    {
        if (m_active && !m_finished) {
            m_finished = true;
            if (!m_db.rollback())
                qWarning().noquote() << "QtDbAccessor::Transaction - 回滚事务失败:"
                                     << ('"' + m_db.lastError().text() + '"');
        }
    }

    bool isActive() const { return m_active; }

    bool commit()
    {
        if (!m_active)
            return false;
        m_finished = true;
        if (m_db.commit())
            return true;
        qWarning().noquote() << "QtDbAccessor::Transaction - 提交事务失败:" << ('"' + m_db.lastError().text() + '"');
        return false;
    }

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    Transaction(Transaction &&) = delete;
    Transaction &operator=(Transaction &&) = delete;

private:
    QSqlDatabase m_db;
    bool m_active = false;
    bool m_finished = false;
};

class Query
{
public:
    // Binds to the connection that is current now; after a switch of account
    // this query keeps failing rather than reaching the new account's file.
    Query() : m_db(QtDbAccessor::database()), m_query(m_db)
    {
        if (!m_db.isValid() || !m_query.driver())
            qCritical().noquote() << "QtDbAccessor::Query - 无法获取有效的数据库连接";
    }

    QSqlQuery &query() { return m_query; }

    bool exec(const QString &label = QString())
    {
        if (m_query.exec())
            return true;
        const QString tag = label.isEmpty() ? QString() : QStringLiteral("(%1)").arg(label);
        qWarning().noquote() << "QtDbAccessor::Query::exec - 执行失败" << ('"' + tag + '"') << "错误:"
                             << ('"' + m_query.lastError().text() + '"') << "SQL:"
                             << ('"' + m_query.lastQuery() + '"');
        return false;
    }

private:
    QSqlDatabase m_db;
    QSqlQuery m_query;
};

} // namespace QtDbAccessor
