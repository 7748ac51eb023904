// Candidate search for the cloud arbitration: the text reductions, the
// keyword variants and the LIKE search on a real account database, with
// hostile keywords that must be matched literally.

#include "ai/AssistCandidateSearch.h"
#include "storage/DatabaseManager.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

namespace sql = tivra::test::sql;

namespace {

constexpr int kUser = 4101;

int insertScript(int categoryId, const QString &title, const QString &content, int itemType = 0,
                 const QString &keywords = QString())
{
    QSqlQuery q = sql::prepared(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, item_type, "
                                               "match_keywords) VALUES (?, ?, ?, ?, ?)"),
                                {categoryId, title, content, itemType, keywords});
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

QList<int> ids(const QJsonArray &candidates)
{
    QList<int> out;
    for (const QJsonValue &v : candidates)
        out << v.toObject().value(QStringLiteral("id")).toInt();
    return out;
}

} // namespace

class TestCandidateSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DatabaseManager::instance()->initialize(kUser)); }
    void init() { QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts"))); }
    void cleanupTestCase() { DatabaseManager::destroyInstance(); }

    void normalizeKeepsAsciiAndIdeographsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("key");
        QTest::newRow("full-width and punctuation") << QStringLiteral(" Ａ1，好的！") << QStringLiteral("1好的")
                                                    << QStringLiteral("1好的");
        QTest::newRow("case kept, key upper") << QStringLiteral("AbC 你好") << QStringLiteral("AbC你好")
                                              << QStringLiteral("ABC你好");
        QTest::newRow("emoji and punctuation only") << QStringLiteral("😀！？…①") << QString() << QString();
        QTest::newRow("ideograph outside the block") << QStringLiteral("㐀x") << QStringLiteral("x")
                                                      << QStringLiteral("X");
        QTest::newRow("line breaks and wildcards") << QStringLiteral("50%\n_折扣'") << QStringLiteral("50折扣")
                                                   << QStringLiteral("50折扣");
    }
    void normalizeKeepsAsciiAndIdeographsOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(QString, key);
        QCOMPARE(normalizeAssistQuery(text), normalized);
        Script s;
        s.plainContent = text;
        QCOMPARE(assistContentKey(s), key);
    }

    void keywordVariants_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("keywords");
        QTest::newRow("worked example") << QStringLiteral("这个的价格是什么")
                                        << QStringList{QStringLiteral("的价格是"), QStringLiteral("这个的价格是什么"),
                                                       QStringLiteral("这个的价格"), QStringLiteral("这个的价格是"),
                                                       QStringLiteral("这个"), QStringLiteral("价格是什么")};
        QTest::newRow("four characters: no middle")
            << QStringLiteral("abcd") << QStringList{QStringLiteral("abcd")};
        QTest::newRow("five characters: middle of two from index 1")
            << QStringLiteral("abcde") << QStringList{QStringLiteral("bc"), QStringLiteral("abcde")};
        QTest::newRow("suffix plus one character is not stripped")
            << QStringLiteral("车是什么") << QStringList{QStringLiteral("车是什么"), QStringLiteral("车是")};
        QTest::newRow("one character") << QStringLiteral("好") << QStringList();
        QTest::newRow("empty") << QString() << QStringList();
    }
    void keywordVariants()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, keywords);
        QCOMPARE(buildKeywordVariants(question), keywords);
    }

    void collectsEachScriptOnceInFoundOrderWithFlattenedContent()
    {
        const int a = insertScript(1, QStringLiteral("退货"), QStringLiteral("退货流程\n第二行"));
        const int b = insertScript(1, QStringLiteral("价格"), QStringLiteral("这个价格是多少"));
        insertScript(1, QStringLiteral("书签"), QStringLiteral("退货流程书签"), 1);  // bookmark row: never
        const int c = insertScript(2, QStringLiteral("其他"), QStringLiteral("无关"), 0, QStringLiteral("退货流程"));
        // "退货流程价格" gives the middle "货流程", the whole, and nothing else.
        const QJsonArray all = collectAssistCandidates(0, QStringLiteral("退货流程价格"), sql::mainDb());
        QCOMPARE(ids(all), (QList<int>{a, c}));
        QCOMPARE(all.at(0).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("退货流程 第二行"));
        // Searching twice with overlapping keywords lists each id once.
        QJsonArray array;
        QSet<int> seen;
        searchCandidatesForKeyword(0, QStringLiteral("退货"), array, seen, sql::mainDb());
        searchCandidatesForKeyword(0, QStringLiteral("流程"), array, seen, sql::mainDb());
        searchCandidatesForKeyword(0, QStringLiteral("价格"), array, seen, sql::mainDb());
        QCOMPARE(ids(array), (QList<int>{a, c, b}));
        // A category narrows the search.
        QCOMPARE(ids(collectAssistCandidates(2, QStringLiteral("退货流程"), sql::mainDb())), QList<int>{c});
        QCOMPARE(ids(collectAssistCandidates(7, QStringLiteral("退货流程"), sql::mainDb())), QList<int>());
    }

    void stopsAtFiftyCandidates()
    {
        for (int i = 0; i < 48; ++i)
            insertScript(1, QStringLiteral("t"), QStringLiteral("甲乙 %1").arg(i));
        for (int i = 0; i < 5; ++i)
            insertScript(1, QStringLiteral("t"), QStringLiteral("丙丁 %1").arg(i));
        QJsonArray array;
        QSet<int> seen;
        searchCandidatesForKeyword(0, QStringLiteral("甲乙"), array, seen, sql::mainDb());
        QCOMPARE(array.size(), 48);
        searchCandidatesForKeyword(0, QStringLiteral("丙丁"), array, seen, sql::mainDb());
        QCOMPARE(array.size(), kMaxAssistCandidates);
        searchCandidatesForKeyword(0, QStringLiteral("丙丁"), array, seen, sql::mainDb());
        QCOMPARE(array.size(), kMaxAssistCandidates);
    }

    // Keywords reach the statement only as bound values; quotes cannot end
    // the text and the LIKE wildcards and the escape character are literal.
    void hostileKeywordsMatchLiterally_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("matchedTitles");
        QTest::newRow("percent") << QStringLiteral("%%") << QStringList{QStringLiteral("pct")};
        QTest::newRow("underscore") << QStringLiteral("a_b") << QStringList{QStringLiteral("underscore")};
        QTest::newRow("backslash") << QStringLiteral("\\\\") << QStringList{QStringLiteral("backslash")};
        QTest::newRow("quote") << QStringLiteral("it's") << QStringList{QStringLiteral("quote")};
        QTest::newRow("statement break") << QStringLiteral("x'); DELETE FROM scripts; --") << QStringList();
        QTest::newRow("or-true") << QStringLiteral("' OR '1'='1") << QStringList();
    }
    void hostileKeywordsMatchLiterally()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, matchedTitles);
        insertScript(1, QStringLiteral("pct"), QStringLiteral("打折 %% 优惠"));
        insertScript(1, QStringLiteral("underscore"), QStringLiteral("code a_b here"));
        insertScript(1, QStringLiteral("plain"), QStringLiteral("aXb and 100 percent"));
        insertScript(1, QStringLiteral("backslash"), QStringLiteral("path c:\\\\dir"));
        insertScript(1, QStringLiteral("quote"), QStringLiteral("it's fine"));
        QJsonArray array;
        QSet<int> seen;
        searchCandidatesForKeyword(0, keyword, array, seen, sql::mainDb());
        QStringList titles;
        for (int id : ids(array))
            titles << sql::scalar(QStringLiteral("SELECT title FROM scripts WHERE id = ?"), {id}).toString();
        QCOMPARE(titles, matchedTitles);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 5);
    }

    void closedConnectionContributesNothing()
    {
        insertScript(1, QStringLiteral("t"), QStringLiteral("退货流程"));
        QSqlDatabase closed;
        QCOMPARE(collectAssistCandidates(0, QStringLiteral("退货流程"), closed).size(), 0);
    }
};

TIVRA_TEST_MAIN_CORE(TestCandidateSearch)
#include "tst_candidatesearch.moc"
