// The main window's AI question search against the stand-in cloud and a real
// account database: the chosen script first, a chosen script read from the
// database, an id that was never offered, cloud failures with the local
// results, and the AI's own reply as one temporary script.

#include "AiTestSupport.h"

#include "ai/CustomerQuestionSearch.h"
#include "storage/DatabaseManager.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

namespace sql = tivra::test::sql;

namespace {

constexpr int kUser = 4103;

int insertScript(const QString &title, const QString &content, const QString &keywords, int sortOrder)
{
    QSqlQuery q = sql::prepared(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, "
                                               "match_keywords, sort_order) VALUES (1, ?, ?, ?, ?)"),
                                {title, content, keywords, sortOrder});
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QList<int> idsOf(const QList<Script> &scripts)
{
    QList<int> ids;
    for (const Script &s : scripts)
        ids << s.id;
    return ids;
}

MainWindowSemanticSearchResult search(const QString &question, const QString &connection = QString())
{
    const QString name = connection.isEmpty() ? DatabaseManager::instance()->database().connectionName() : connection;
    return aitest::onWorker([&] { return searchScriptsForCustomerQuestion(question, name); });
}

} // namespace

class TestCustomerSearch : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    QList<int> m_local;  // retrieved for "退货运费发票", in this order
    int m_answer = 0;    // the only candidate of that question

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QVERIFY(aitest::signIn(m_server, QStringLiteral("asker")));
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }
    void init()
    {
        m_server.clearRequestLog();
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        m_local = {insertScript(QStringLiteral("甲"), QStringLiteral("甲甲甲"), QStringLiteral("退货运费"), 1),
                   insertScript(QStringLiteral("乙"), QStringLiteral("乙乙乙"), QStringLiteral("退货运费"), 2)};
        m_answer = insertScript(QStringLiteral("丙"), QStringLiteral("退货运费发票说明"), QString(), 3);
    }
    void cleanupTestCase() { DatabaseManager::destroyInstance(); }

    void chosenScriptComesFirst()
    {
        // The answer is a keyword script as well: it is retrieved third and
        // moves to the front, the others keep their order.
        QVERIFY(sql::exec("kw", QStringLiteral("UPDATE scripts SET match_keywords = '运费发票' WHERE id = ?"), {m_answer}));
        MainWindowSemanticSearchResult r = search(QStringLiteral(" 退货运费发票 "));
        QVERIFY(r.error.isEmpty());
        QCOMPARE(r.matchedScriptId, m_answer);
        QCOMPARE(idsOf(r.scripts), (QList<int>{m_answer, m_local[0], m_local[1]}));

        // Not retrieved (no keywords): read from the database and shown first.
        QVERIFY(sql::exec("kw", QStringLiteral("UPDATE scripts SET match_keywords = '' WHERE id = ?"), {m_answer}));
        r = search(QStringLiteral("退货运费发票"));
        QCOMPARE(r.matchedScriptId, m_answer);
        QCOMPARE(idsOf(r.scripts), (QList<int>{m_answer, m_local[0], m_local[1]}));
        QCOMPARE(r.scripts.first().plainContent, QStringLiteral("退货运费发票说明"));
        QVERIFY(!r.scripts.first().isTemporary);
    }

    void outcomesWithoutAChoice_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("local");
        // An id that was never offered is no choice, and nothing was written.
        QTest::newRow("id never offered") << QStringLiteral("退货运费发票的[[dev:unknown-id]]") << QString() << false;
        QTest::newRow("cloud failure") << QStringLiteral("退货运费 [[dev:fail]]") << QStringLiteral("仲裁失败：模拟故障")
                                       << true;
        QTest::newRow("blank question") << QStringLiteral("   ") << QStringLiteral("请输入要搜索的顾客问法") << false;
    }
    void outcomesWithoutAChoice()
    {
        QFETCH(QString, question);
        QFETCH(QString, error);
        QFETCH(bool, local);
        const MainWindowSemanticSearchResult r = search(question);
        QCOMPARE(r.error, error);
        QCOMPARE(r.matchedScriptId, 0);
        QCOMPARE(idsOf(r.scripts), local ? m_local : QList<int>());
        if (question.trimmed().isEmpty())
            QVERIFY(m_server.requestLog().isEmpty());
    }

    void aiReplyWhenNothingFits()
    {
        const MainWindowSemanticSearchResult r = search(QStringLiteral("你好在吗"));
        QVERIFY(r.error.isEmpty());
        QCOMPARE(r.scripts.size(), 1);
        const Script ai = r.scripts.first();
        QCOMPARE(ai.id, -10001);
        QVERIFY(ai.isTemporary);
        QCOMPARE(ai.title, QStringLiteral("✨ AI生成"));
        QCOMPARE(ai.color, QStringLiteral("#E6A23C"));
        QCOMPARE(ai.plainContent, QStringLiteral("【自动回复1】已收到您的消息：你好在吗"));
        const QJsonObject body = aitest::loggedBody(aitest::requestsTo(m_server, QStringLiteral("/api/v1/ai/auto-reply")).first());
        QVERIFY(!body.contains("generated_reply_count"));
        QVERIFY(!body.contains("platform_id"));
        QVERIFY(!body.contains("chat_context"));
    }

    void noConnectionAndBadIds()
    {
        QCOMPARE(search(QStringLiteral("退货"), QStringLiteral("no_such_connection")).error,
                 QStringLiteral("数据库连接失败"));
        QSqlDatabase closed;
        QCOMPARE(loadScriptById(0, sql::mainDb()).id, 0);
        QCOMPARE(loadScriptById(-3, sql::mainDb()).id, 0);
        QCOMPARE(loadScriptById(m_answer, closed).id, 0);
        QCOMPARE(loadScriptById(m_answer, sql::mainDb()).title, QStringLiteral("丙"));
    }
};

TIVRA_TEST_MAIN_CORE(TestCustomerSearch)
#include "tst_customersearch.moc"
