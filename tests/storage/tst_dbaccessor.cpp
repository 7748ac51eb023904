#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/QtDbAccessor.h"

#include <QCoreApplication>

using namespace storagetest;

class TestDbAccessor : public QObject
{
    Q_OBJECT

private:
    QStringList names() { return mainColumn(QtDbAccessor::database(), QStringLiteral("SELECT name FROM categories")); }

    bool insert(const QString &name)
    {
        QtDbAccessor::Query q;
        q.query().prepare(QStringLiteral("INSERT INTO categories (name) VALUES (:name)"));
        q.query().bindValue(QStringLiteral(":name"), name);
        return q.exec(QStringLiteral("插入"));
    }

private slots:
    // Runs first, while no account's database is open.
    void queryBeforeInitializeFails()
    {
        QTest::ignoreMessage(QtCriticalMsg, "QtDbAccessor::database - DatabaseManager未初始化");
        QTest::ignoreMessage(QtCriticalMsg, "QtDbAccessor::Query - 无法获取有效的数据库连接");
        QtDbAccessor::Query q;
        q.query().prepare(QStringLiteral("SELECT 1"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("执行失败")));
        QVERIFY(!q.exec());
    }

    void transactionOnInvalidConnection()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QtDbAccessor::Transaction - 开始事务失败:")));
        QtDbAccessor::Transaction tx{QSqlDatabase()};
        QVERIFY(!tx.isActive());
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!tx.commit());
    }

    void transactionCommitsOrRollsBack()
    {
        removeAccount(3);
        QVERIFY(DatabaseManager::instance()->initialize(3));
        {
            QtDbAccessor::Transaction tx(QtDbAccessor::database());
            QVERIFY(tx.isActive());
            QVERIFY(insert(QStringLiteral("kept")));
            QVERIFY(tx.commit());
        }
        {
            QtDbAccessor::Transaction tx(QtDbAccessor::database());
            QVERIFY(insert(QStringLiteral("dropped")));
        }
        QCOMPARE(names(), QStringList{QStringLiteral("kept")});
    }

    void failedCommitIsNotRolledBackAgain()
    {
        QVERIFY(DatabaseManager::instance()->initialize(3));
        QtDbAccessor::Transaction *tx = new QtDbAccessor::Transaction(QtDbAccessor::database());
        QVERIFY(tx->isActive());
        QVERIFY(insert(QStringLiteral("inside")));
        // Something else ends the transaction underneath the guard: its
        // commit fails, and its destructor must not try to roll back.
        QVERIFY(DatabaseManager::instance()->rollbackTransaction());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QtDbAccessor::Transaction - 提交事务失败:")));
        QVERIFY(!tx->commit());
        QTest::failOnWarning(QRegularExpression(QStringLiteral("回滚事务失败")));
        delete tx;
        QVERIFY(!names().contains(QStringLiteral("inside")));
    }

    void execFailureNamesLabelAndStatement_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expectedTag");
        QTest::newRow("label") << QStringLiteral("获取最大排序号") << QStringLiteral("\"(获取最大排序号)\"");
        QTest::newRow("no label") << QString() << QStringLiteral("\"\"");
    }

    void execFailureNamesLabelAndStatement()
    {
        QFETCH(QString, label);
        QFETCH(QString, expectedTag);
        QVERIFY(DatabaseManager::instance()->initialize(3));
        QtDbAccessor::Query q;
        QVERIFY(q.query().prepare(QStringLiteral("SELECT MAX(sort_order) FROM scripts WHERE category_id = ?")));
        // Make the prepared statement fail at execution: bind nothing to a
        // statement on a connection that has since been closed.
        QSqlDatabase db = QtDbAccessor::database();
        db.close();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^QtDbAccessor::Query::exec - 执行失败 %1 错误: \".*\" SQL: \"SELECT "
                                              "MAX\\(sort_order\\) FROM scripts WHERE category_id = \\?\"$")
                                   .arg(QRegularExpression::escape(expectedTag))));
        QVERIFY(!q.exec(label));
    }

    void queryKeepsItsConnectionAcrossSwitch()
    {
        removeAccount(4);
        removeAccount(5);
        QVERIFY(DatabaseManager::instance()->initialize(4));
        QVERIFY(insert(QStringLiteral("four")));
        QtDbAccessor::Query q;
        QVERIFY(DatabaseManager::instance()->reopenForUser(5));
        q.query().prepare(QStringLiteral("SELECT name FROM categories"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("执行失败")));
        QVERIFY(!q.exec());
        QVERIFY(names().isEmpty());
    }
};

TIVRA_TEST_MAIN_CORE(TestDbAccessor)
#include "tst_dbaccessor.moc"
